// The object model of a store: entities with their attributes and to-one
// relations, read from a model resource of our own format (a property list
// holding the model's identifier and the SQL that creates its tables), and
// the mapping from one model version to the next.
//
// Model resource (".mom"): {"Identifier": "QXStoreModel 2", "Schema": [SQL ...],
//   "VersionAttributes": {entity: attribute}, "UniqueKeys": {entity: [attribute ...]}}.
// Every table of the schema is an entity: "Z_PK INTEGER PRIMARY KEY" and one
// column per attribute, whose declared type (TEXT, INTEGER, REAL, BOOLEAN,
// DATE, BLOB) says how its values read; a column "REFERENCES Other (Z_PK)"
// is a to-one relation. A version attribute guards saves (a row is only
// written when its version in the file is still the one read); a unique key
// makes an insert of an existing key update that row instead.
//
// Mapping resource (".cdm"): {"SourceModel": id, "DestinationModel": id,
//   "Statements": [SQL ...]}: statements run in a new file of the
// destination model, with the old file attached as "source".
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "eventstore/detail/Sqlite.h"
#include "foundation/error.h"
#include "foundation/value.h"

namespace ledgora::store {

struct Attribute {
  std::string name;
  ValueKind kind = ValueKind::Text;
  // For a to-one relation, the destination entity (the column holds its Z_PK).
  std::string destination;
  bool isRelation() const { return !destination.empty(); }
};

struct Entity {
  std::string name;
  std::vector<Attribute> attributes;  // in the table's column order, Z_PK left out
  std::string versionAttribute;       // empty: none
  std::vector<std::string> uniqueKey;  // empty: none

  const Attribute* attribute(std::string_view name) const;
};

// What a store file says about itself (its Z_METADATA table).
struct StoreMetadata {
  std::string modelIdentifier;
  std::string storeType;  // "SQLite"
  std::string storeUUID;
};

class Model {
 public:
  // Reads a model resource; nothing (and an error) when it is missing or
  // malformed, or its schema names something this layer cannot map.
  static std::shared_ptr<const Model> load(const std::string& path, foundation::Error* error = nullptr);

  const std::string& identifier() const { return identifier_; }
  const std::vector<std::string>& schema() const { return schema_; }
  const std::vector<Entity>& entities() const { return entities_; }
  const Entity* entity(std::string_view name) const;

  // Whether a file with this metadata was made for this model.
  bool isCompatible(const StoreMetadata& metadata) const;

 private:
  std::string identifier_;
  std::vector<std::string> schema_;
  std::vector<Entity> entities_;
};

struct Mapping {
  std::string sourceModel;
  std::string destinationModel;
  std::vector<std::string> statements;

  static std::optional<Mapping> load(const std::string& path, foundation::Error* error = nullptr);
};

}  // namespace ledgora::store

// Loading models and mappings.
#include "eventstore/detail/StoreModel.h"

#include "eventstore/detail/StoreErrors.h"
#include "foundation/property_list.h"
#include "foundation/strings.h"

namespace ledgora::store {

namespace {

std::optional<ValueKind> kindOfDeclaredType(const std::string& declared) {
  // The whole trimmed, uppercased name must match, unlike SQLite's looser type affinity: "integer"
  // gives Integer, but "INT" or "VARCHAR(20)" gives nothing, and describeEntities then rejects the
  // model.
  std::string type = foundation::uppercase(foundation::trimmed(declared));
  if (type == "TEXT") return ValueKind::Text;
  if (type == "INTEGER") return ValueKind::Integer;
  if (type == "REAL") return ValueKind::Real;
  if (type == "BOOLEAN") return ValueKind::Boolean;
  if (type == "DATE") return ValueKind::Date;
  if (type == "BLOB") return ValueKind::Data;
  return std::nullopt;
}

bool fail(foundation::Error* error, const std::string& path, const std::string& why) {
  foundation::setError(error, storeError(foundation::kFileReadCorruptFileError,
                                         "The model \"" + path + "\" cannot be used: " + why));
  return false;
}

// Items that are not strings are dropped, and a value that is not an array gives an empty list,
// which the loaders below reject.
std::vector<std::string> stringList(const foundation::Value& value) {
  std::vector<std::string> out;
  if (auto* list = value.array())
    for (auto& item : *list)
      if (auto* s = item.string()) out.push_back(*s);
  return out;
}

// Reads the entities from the tables that the schema makes.
bool describeEntities(const std::vector<std::string>& schema, std::vector<Entity>& entities, std::string& why) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    // SQLite usually hands back a handle even when the open fails, and it must still be closed;
    // closing null does nothing.
    sqlite3_close(db);
    why = "no memory database";
    return false;
  }
  // Declared before the statements below, so it is destroyed after them on every return:
  // sqlite3_close refuses a connection that still has unfinalized statements.
  struct Closer {
    sqlite3* db;
    ~Closer() { sqlite3_close(db); }
  } closer{db};
  for (const auto& statement : schema)
    if (execute(db, statement) != SQLITE_OK) {
      why = std::string(sqlite3_errmsg(db)) + " in: " + statement;
      return false;
    }
  Statement tables(db, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY rowid");
  std::vector<std::string> names;
  while (tables.step() == SQLITE_ROW) {
    std::string name = *tables.columnText(0);
    if (foundation::hasPrefix(name, "Z_") || foundation::hasPrefix(name, "sqlite_")) continue;
    names.push_back(name);
  }
  for (const auto& name : names) {
    if (!isPlainIdentifier(name)) {
      why = "table name " + name;
      return false;
    }
    Entity entity{name, {}, {}, {}};
    Statement columns(db, "SELECT name, type, pk FROM pragma_table_info(?)");
    columns.bind(1, foundation::Value(name));
    bool hasPrimaryKey = false;
    while (columns.step() == SQLITE_ROW) {
      std::string column = *columns.columnText(0);
      std::string type = columns.columnText(1).value_or("");
      if (column == "Z_PK") {
        // pk is the column's one-based place in the primary key, or 0 when it is not part of it.
        hasPrimaryKey = columns.columnInteger(2) == 1 && foundation::uppercase(type) == "INTEGER";
        continue;
      }
      auto kind = kindOfDeclaredType(type);
      if (!isPlainIdentifier(column) || !kind) {
        why = "column " + name + "." + column;
        return false;
      }
      entity.attributes.push_back({column, *kind, {}});
    }
    if (!hasPrimaryKey) {
      why = "table " + name + " has no Z_PK";
      return false;
    }
    Statement keys(db, "SELECT \"from\", \"table\" FROM pragma_foreign_key_list(?)");
    keys.bind(1, foundation::Value(name));
    while (keys.step() == SQLITE_ROW) {
      std::string from = *keys.columnText(0);
      std::string to = *keys.columnText(1);
      for (auto& attribute : entity.attributes)
        if (attribute.name == from) attribute.destination = to;
    }
    entities.push_back(std::move(entity));
  }
  // Done once all tables are read, since a table may refer to itself or to one created later. The
  // column must be INTEGER because it holds the other row's Z_PK.
  for (const auto& entity : entities)
    for (const auto& attribute : entity.attributes)
      if (attribute.isRelation()) {
        bool known = false;
        for (const auto& other : entities) known = known || other.name == attribute.destination;
        if (!known || attribute.kind != ValueKind::Integer) {
          why = "relation " + entity.name + "." + attribute.name;
          return false;
        }
      }
  return true;
}

}  // namespace

// The match is case-sensitive, and the pointer goes into the vector, so it lasts only while the
// attributes stay unchanged.
const Attribute* Entity::attribute(std::string_view name) const {
  for (const auto& a : attributes)
    if (a.name == name) return &a;
  return nullptr;
}

const Entity* Model::entity(std::string_view name) const {
  for (const auto& e : entities_)
    if (e.name == name) return &e;
  return nullptr;
}

bool Model::isCompatible(const StoreMetadata& metadata) const {
  return metadata.storeType == "SQLite" && metadata.modelIdentifier == identifier_;
}

std::shared_ptr<const Model> Model::load(const std::string& path, foundation::Error* error) {
  foundation::Error readError;
  auto plist = foundation::readPropertyListFile(path, &readError);
  if (!plist || !plist->isDictionary()) {
    // When the file was read but holds no dictionary, the call below replaces this error with one
    // that says so.
    foundation::setError(error, readError);
    if (plist) fail(error, path, "not a dictionary");
    return nullptr;
  }
  auto model = std::make_shared<Model>();
  model->identifier_ = (*plist)["Identifier"].stringValue();
  model->schema_ = stringList((*plist)["Schema"]);
  if (model->identifier_.empty() || model->schema_.empty()) {
    fail(error, path, "no identifier or schema");
    return nullptr;
  }
  std::string why;
  if (!describeEntities(model->schema_, model->entities_, why)) {
    fail(error, path, why);
    return nullptr;
  }
  if (auto* versions = (*plist)["VersionAttributes"].dictionary())
    for (auto [name, attribute] : *versions) {
      // Casting const away is sound here: the model was created non-const above and is not shared
      // until it is returned.
      auto* entity = const_cast<Entity*>(model->entity(name));
      const Attribute* a = entity ? entity->attribute(attribute.stringValue()) : nullptr;
      if (!a || a->kind != ValueKind::Integer) {
        fail(error, path, "version attribute of " + name);
        return nullptr;
      }
      entity->versionAttribute = a->name;
    }
  if (auto* unique = (*plist)["UniqueKeys"].dictionary())
    for (auto [name, keys] : *unique) {
      auto* entity = const_cast<Entity*>(model->entity(name));
      std::vector<std::string> key = stringList(keys);
      bool ok = entity && !key.empty();
      // Once ok is false the rest is skipped, so a null entity is never dereferenced. One unknown
      // name or relation rejects the whole key.
      for (auto& k : key) ok = ok && entity->attribute(k) && !entity->attribute(k)->isRelation();
      if (!ok) {
        fail(error, path, "unique key of " + name);
        return nullptr;
      }
      entity->uniqueKey = key;
    }
  return model;
}

std::optional<Mapping> Mapping::load(const std::string& path, foundation::Error* error) {
  auto plist = foundation::readPropertyListFile(path, error);
  if (!plist) return std::nullopt;
  Mapping mapping{(*plist)["SourceModel"].stringValue(), (*plist)["DestinationModel"].stringValue(),
                  stringList((*plist)["Statements"])};
  // Only presence is checked here: the statements are not run, and the two identifiers are not
  // compared with any model.
  if (mapping.sourceModel.empty() || mapping.destinationModel.empty() || mapping.statements.empty()) {
    fail(error, path, "no source, destination or statements");
    return std::nullopt;
  }
  return mapping;
}

}  // namespace ledgora::store

// The object layer over one SQLite connection: a context with a transaction
// lock and table operations, row objects described by an entity description
// (property name to column type), and the row object of the
// model-information tables (name, XML).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/modelinfo/ADMSQLConnection.h"
#include "foundation/key_value.h"

// Column types of an entity description; 0 is no type and never stored.
enum : std::int32_t {
  kDMSQLTypeBinary = 1,
  kDMSQLTypeText = 2,
  kDMSQLTypeString = 3,
  kDMSQLTypeInteger = 4,
};

class ADMSQLObjectDescription {
 public:
  // The property names, in the order they were first given a type.
  std::vector<std::string> properties() const;
  // Ignored for type 0 or an empty name.
  void setType(std::int32_t type, std::string_view property);
  // 0 for an unknown property.
  std::int32_t typeForProperty(std::string_view property) const;

 private:
  std::vector<std::pair<std::string, std::int32_t>> propertiesMap_;
};

class ADMSQLObjectContext;

// A row object: its values are read by key (key-value coding).
class ADMSQLObject : public foundation::Object {
 public:
  std::shared_ptr<const ADMSQLObjectDescription> entityDescription() const;
  void setEntityDescription(std::shared_ptr<const ADMSQLObjectDescription> description);
  // Not retained.
  std::shared_ptr<ADMSQLObjectContext> objectContext() const { return objectContext_.lock(); }
  void setObjectContext(const std::shared_ptr<ADMSQLObjectContext>& context) { objectContext_ = context; }
  bool isUpdated() const { return updated_; }
  void setUpdated(bool updated) { updated_ = updated; }

 private:
  mutable std::mutex lock_;
  std::shared_ptr<const ADMSQLObjectDescription> entityDescription_;
  std::weak_ptr<ADMSQLObjectContext> objectContext_;
  bool updated_ = false;
};

// One record of a model-information table; its description has the text
// columns name and XML.
class ADMSQLModelInfoObject final : public ADMSQLObject {
 public:
  ADMSQLModelInfoObject();
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  const std::string& XML() const { return XML_; }
  void setXML(std::string xml) { XML_ = std::move(xml); }

  // The shared description: name and XML, both text.
  static std::shared_ptr<const ADMSQLObjectDescription> modelInfoDescription();

  const foundation::KeyValueClass& keyValueClass() const override;

 private:
  std::string name_;
  std::string XML_;
};

// Contract.
// - lock takes the context's lock (not recursive) and begins a transaction;
//   unlock commits it and releases the lock. Every use of the connection by
//   a table store runs between the two.
// - Table and column names are written as quoted identifiers; values are
//   bound parameters.
class ADMSQLObjectContext {
 public:
  // None without a connection.
  static std::shared_ptr<ADMSQLObjectContext> initWithSQLConnection(std::unique_ptr<ADMSQLConnection> connection);
  ~ADMSQLObjectContext();
  ADMSQLObjectContext(const ADMSQLObjectContext&) = delete;
  ADMSQLObjectContext& operator=(const ADMSQLObjectContext&) = delete;

  void lock();
  void unlock();

  // Creates the table from the object's description when missing and adds a
  // row with each property's value bound by its column type. False for no
  // object, no table name, a description without properties or a failed
  // statement.
  bool insertObject(const ADMSQLObject* object, std::string_view table);
  // The names of all tables, read once and then kept up to date by
  // createTableIfNeededWithName.
  std::vector<std::string> tableNames();
  bool createTableIfNeededWithName(std::string_view name, const ADMSQLObjectDescription* description);

  ADMSQLCommand* beginCommand();
  ADMSQLCommand* commitCommand();
  ADMSQLConnection* connection() const { return connection_.get(); }

 private:
  explicit ADMSQLObjectContext(std::unique_ptr<ADMSQLConnection> connection);
  bool runTransactionCommand(std::unique_ptr<ADMSQLCommand>& command, const char* query);

  std::unique_ptr<ADMSQLConnection> connection_;
  std::mutex lock_;
  std::unique_ptr<ADMSQLCommand> beginCommand_;
  std::unique_ptr<ADMSQLCommand> commitCommand_;
  std::optional<std::set<std::string>> tableMap_;
};

// The object layer over one SQLite connection.
#include "core/modelinfo/ADMSQLObjectContext.h"

#include <algorithm>

#include "foundation/strings.h"

// MARK: - Entity descriptions

std::vector<std::string> ADMSQLObjectDescription::properties() const {
  std::vector<std::string> names;
  names.reserve(propertiesMap_.size());
  for (const auto& [name, type] : propertiesMap_) names.push_back(name);
  return names;
}

void ADMSQLObjectDescription::setType(std::int32_t type, std::string_view property) {
  if (type == 0 || property.empty()) return;
  for (auto& [name, existing] : propertiesMap_)
    if (name == property) {
      existing = type;
      return;
    }
  propertiesMap_.emplace_back(std::string(property), type);
}

std::int32_t ADMSQLObjectDescription::typeForProperty(std::string_view property) const {
  for (const auto& [name, type] : propertiesMap_)
    if (name == property) return type;
  return 0;
}

// MARK: - Row objects

std::shared_ptr<const ADMSQLObjectDescription> ADMSQLObject::entityDescription() const {
  std::lock_guard<std::mutex> guard(lock_);
  return entityDescription_;
}

void ADMSQLObject::setEntityDescription(std::shared_ptr<const ADMSQLObjectDescription> description) {
  std::lock_guard<std::mutex> guard(lock_);
  entityDescription_ = std::move(description);
}

ADMSQLModelInfoObject::ADMSQLModelInfoObject() { setEntityDescription(modelInfoDescription()); }

std::shared_ptr<const ADMSQLObjectDescription> ADMSQLModelInfoObject::modelInfoDescription() {
  static const std::shared_ptr<const ADMSQLObjectDescription> description = [] {
    auto d = std::make_shared<ADMSQLObjectDescription>();
    d->setType(kDMSQLTypeText, "name");
    d->setType(kDMSQLTypeText, "XML");
    return d;
  }();
  return description;
}

const foundation::KeyValueClass& ADMSQLModelInfoObject::keyValueClass() const {
  using T = ADMSQLModelInfoObject;
  static const auto cls = foundation::KeyValueClass::describe<T>(Object::keyValueClass(), [](auto& c) {
    c.property("name", &T::name, &T::setName);
    c.property("XML", &T::XML, &T::setXML);
  });
  return cls;
}

// MARK: - Object context

ADMSQLObjectContext::ADMSQLObjectContext(std::unique_ptr<ADMSQLConnection> connection)
    : connection_(std::move(connection)) {}

ADMSQLObjectContext::~ADMSQLObjectContext() {
  // Statements go before the connection that they belong to.
  beginCommand_.reset();
  commitCommand_.reset();
  if (connection_) connection_->close();
}

std::shared_ptr<ADMSQLObjectContext> ADMSQLObjectContext::initWithSQLConnection(
    std::unique_ptr<ADMSQLConnection> connection) {
  if (!connection) return nullptr;
  return std::shared_ptr<ADMSQLObjectContext>(new ADMSQLObjectContext(std::move(connection)));
}

ADMSQLCommand* ADMSQLObjectContext::beginCommand() {
  if (!beginCommand_) beginCommand_ = ADMSQLCommand::initWithQuery("BEGIN", connection_.get());
  return beginCommand_.get();
}

ADMSQLCommand* ADMSQLObjectContext::commitCommand() {
  if (!commitCommand_) commitCommand_ = ADMSQLCommand::initWithQuery("COMMIT", connection_.get());
  return commitCommand_.get();
}

void ADMSQLObjectContext::lock() {
  lock_.lock();
  if (ADMSQLCommand* begin = beginCommand()) {
    begin->execute();
    begin->reset();
  }
}

void ADMSQLObjectContext::unlock() {
  if (ADMSQLCommand* commit = commitCommand()) {
    commit->execute();
    commit->reset();
  }
  lock_.unlock();
}

std::vector<std::string> ADMSQLObjectContext::tableNames() {
  if (!tableMap_) {
    std::set<std::string> names;
    if (auto command =
            ADMSQLCommand::initWithQuery("SELECT name FROM sqlite_master WHERE type='table'", connection_.get())) {
      while (std::optional<foundation::Array> row = command->read())
        if (const std::string* name = row->back().string()) names.insert(*name);
    }
    tableMap_ = std::move(names);
  }
  return std::vector<std::string>(tableMap_->begin(), tableMap_->end());
}

bool ADMSQLObjectContext::createTableIfNeededWithName(std::string_view name,
                                                      const ADMSQLObjectDescription* description) {
  std::vector<std::string> existing = tableNames();
  if (std::find(existing.begin(), existing.end(), name) != existing.end()) return true;
  if (!description) return false;
  std::string columns;
  for (const std::string& property : description->properties()) {
    switch (description->typeForProperty(property)) {
      case kDMSQLTypeText:
      case kDMSQLTypeString:
        columns += ", " + DMQuotedSQLIdentifier(property) + " text";
        break;
      case kDMSQLTypeInteger:
        columns += ", " + DMQuotedSQLIdentifier(property) + " integer";
        break;
      case kDMSQLTypeBinary:
        columns += ", " + DMQuotedSQLIdentifier(property) + " binary";
        break;
      default:
        break;
    }
  }
  std::string query = "CREATE TABLE " + DMQuotedSQLIdentifier(name) + " (\"pk\" integer primary key" + columns + ")";
  auto command = ADMSQLCommand::initWithQuery(query, connection_.get());
  bool ok = command && command->execute();
  if (ok) tableMap_->insert(std::string(name));
  return ok;
}

bool ADMSQLObjectContext::insertObject(const ADMSQLObject* object, std::string_view table) {
  if (!object || table.empty()) return false;
  std::shared_ptr<const ADMSQLObjectDescription> description = object->entityDescription();
  if (!description || !createTableIfNeededWithName(table, description.get())) return false;
  std::vector<std::string> properties = description->properties();
  if (properties.empty()) return false;
  std::vector<std::string> names, marks;
  for (const std::string& property : properties) {
    names.push_back(DMQuotedSQLIdentifier(property));
    marks.push_back("?");
  }
  std::string query = "INSERT INTO " + DMQuotedSQLIdentifier(table) + " (" + foundation::join(names, ",") +
                      ") VALUES(" + foundation::join(marks, ",") + ")";
  auto command = ADMSQLCommand::initWithQuery(query, connection_.get());
  if (!command) return false;
  for (const std::string& property : properties) {
    foundation::PropertyValue value = object->valueForKey(property);
    const foundation::Value& plain = value.toValue();
    bool bound = false;
    switch (description->typeForProperty(property)) {
      case kDMSQLTypeText:
      case kDMSQLTypeString:
        bound = command->bindText(plain.isNull() ? std::string() : (plain.isString() ? *plain.string()
                                                                                      : plain.description()));
        break;
      case kDMSQLTypeInteger:
        bound = plain.isNumber() || plain.isString() ? command->bindInteger(plain.integerValue()) : command->bindNull();
        break;
      case kDMSQLTypeBinary:
        if (const foundation::Data* data = plain.data()) bound = command->bindData(*data);
        else if (const std::string* text = plain.string()) bound = command->bindData(foundation::Data(text->begin(), text->end()));
        else bound = command->bindNull();
        break;
      default:
        bound = command->bindNull();
        break;
    }
    if (!bound) return false;
  }
  return command->execute();
}

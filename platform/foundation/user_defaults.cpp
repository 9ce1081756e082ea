// User defaults stored as one property list per domain.
#include "foundation/user_defaults.h"

#include <sys/stat.h>

#include "foundation/bundle.h"
#include "foundation/file_manager.h"
#include "foundation/property_list.h"
#include "foundation/path_utils.h"
#include "foundation/standard_paths.h"
#include "foundation/string_table.h"
#include "foundation/strings.h"

namespace foundation {

namespace {
std::mutex& standardMutex() {
  static std::mutex m;
  return m;
}
std::unique_ptr<UserDefaults>& standardSlot() {
  static std::unique_ptr<UserDefaults> slot;
  return slot;
}

std::string defaultDomain() {
  if (auto main = Bundle::mainBundle()) {
    if (auto id = main->bundleIdentifier(); !id.empty()) return id;
  }
  return processName();
}
}  // namespace

UserDefaults& UserDefaults::standard() {
  std::lock_guard<std::mutex> g(standardMutex());
  if (!standardSlot()) standardSlot() = std::make_unique<UserDefaults>(defaultDomain());
  return *standardSlot();
}

void UserDefaults::resetStandard(const std::string& domain) {
  std::lock_guard<std::mutex> g(standardMutex());
  standardSlot() = std::make_unique<UserDefaults>(domain.empty() ? defaultDomain() : domain);
}

UserDefaults::UserDefaults(std::string domain) : domain_(std::move(domain)) {}

std::string UserDefaults::pathForDomain(const std::string& domain) {
  if (!path::isSingleFileName(domain)) return {};
  return standard_paths::preferencesDirectory() + "/" + domain + ".plist";
}

namespace {
// The file of a domain that is to be written, or empty with the error.
std::string writablePathForDomain(const std::string& domain, Error* error) {
  std::string file = UserDefaults::pathForDomain(domain);
  if (file.empty())
    setError(error, Error(kCocoaErrorDomain, kFileWriteInvalidFileNameError,
                          {{kLocalizedDescriptionKey,
                            "The defaults domain \"" + domain + "\" is no file name inside the preferences folder"}}));
  return file;
}
}  // namespace

void UserDefaults::setArguments(int argc, const char* const* argv) {
  std::lock_guard<std::mutex> g(mutex_);
  arguments_.clear();
  for (int i = 1; i + 1 < argc; ++i) {
    std::string key = argv[i];
    if (key.size() < 2 || key[0] != '-' || key[1] == '-') continue;
    std::string text = argv[i + 1];
    std::optional<Value> parsed;
    // Values may be given as property-list text: old-style "(a, b)" and
    // "{k = v;}", or an XML element such as "<integer>3</integer>".
    if (hasPrefix(text, "(") || hasPrefix(text, "{")) {
      parsed = parseOldStylePropertyList(text);
    } else if (hasPrefix(text, "<?xml") || hasPrefix(text, "<plist")) {
      parsed = readPropertyList(text);
    } else if (hasPrefix(text, "<")) {
      parsed = readPropertyList("<plist version=\"1.0\">" + text + "</plist>");
    }
    arguments_.set(key.substr(1), parsed ? *parsed : Value(text));
    ++i;
  }
}

void UserDefaults::registerDefaults(const Dictionary& defaults) {
  std::lock_guard<std::mutex> g(mutex_);
  registered_.merge(defaults);
}

void UserDefaults::loadLocked() {
  if (loaded_) return;
  loaded_ = true;
  auto value = readPropertyListFile(pathForDomain(domain_));
  if (value && value->isDictionary()) persistent_ = *value->dictionary();
}

Value UserDefaults::objectForKey(const std::string& key) {
  std::lock_guard<std::mutex> g(mutex_);
  if (auto* v = arguments_.find(key)) return *v;
  loadLocked();
  if (auto* v = persistent_.find(key)) return *v;
  if (auto* v = registered_.find(key)) return *v;
  return Value();
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) {
  Value v = objectForKey(key);
  if (auto* s = v.string()) return *s;
  if (v.isNumber()) return v.isReal() ? format("%g", v.doubleValue()) : std::to_string(v.integerValue());
  return std::nullopt;
}

std::int64_t UserDefaults::integerForKey(const std::string& key) { return objectForKey(key).integerValue(); }
double UserDefaults::doubleForKey(const std::string& key) { return objectForKey(key).doubleValue(); }
bool UserDefaults::boolForKey(const std::string& key) { return objectForKey(key).boolValue(); }

std::optional<Array> UserDefaults::arrayForKey(const std::string& key) {
  Value v = objectForKey(key);
  if (auto* a = v.array()) return *a;
  return std::nullopt;
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(const std::string& key) {
  Value v = objectForKey(key);
  if (auto* d = v.dictionary()) return *d;
  return std::nullopt;
}

std::optional<Data> UserDefaults::dataForKey(const std::string& key) {
  Value v = objectForKey(key);
  if (auto* d = v.data()) return *d;
  return std::nullopt;
}

void UserDefaults::setObject(const Value& value, const std::string& key) {
  if (value.isNull()) return removeObject(key);
  std::lock_guard<std::mutex> g(mutex_);
  loadLocked();
  persistent_.set(key, value);
  changed_.set(key, value);
  removed_.erase(key);
  dirty_ = true;
}

void UserDefaults::removeObject(const std::string& key) {
  std::lock_guard<std::mutex> g(mutex_);
  loadLocked();
  persistent_.erase(key);
  changed_.erase(key);
  removed_.insert(key);
  dirty_ = true;
}

std::optional<Dictionary> UserDefaults::persistentDomain(const std::string& name) {
  if (name == domain_) {
    std::lock_guard<std::mutex> g(mutex_);
    loadLocked();
    return persistent_;
  }
  auto value = readPropertyListFile(pathForDomain(name));
  if (value && value->isDictionary()) return *value->dictionary();
  return std::nullopt;
}

bool UserDefaults::setPersistentDomain(const Dictionary& domain, const std::string& name, Error* error) {
  if (name == domain_) {
    std::lock_guard<std::mutex> g(mutex_);
    loaded_ = true;
    persistent_ = domain;
    changed_.clear();
    removed_.clear();
    dirty_ = true;
    return writeLocked(error);
  }
  std::string file = writablePathForDomain(name, error);
  if (file.empty()) return false;
  if (!FileManager::defaultManager().createDirectory(standard_paths::preferencesDirectory(), true, error)) return false;
  return writePropertyListFile(file, Value(domain), PropertyListFormat::XML, error);
}

bool UserDefaults::writeLocked(Error* error) {
  std::string file = writablePathForDomain(domain_, error);
  if (file.empty()) return false;
  if (!FileManager::defaultManager().createDirectory(standard_paths::preferencesDirectory(), true, error)) return false;
  if (!writePropertyListFile(file, Value(persistent_), PropertyListFormat::XML, error)) return false;
  dirty_ = false;
  return true;
}

bool UserDefaults::synchronize(Error* error) {
  std::lock_guard<std::mutex> g(mutex_);
  if (dirty_) {
    auto onDisk = readPropertyListFile(pathForDomain(domain_));
    persistent_ = onDisk && onDisk->isDictionary() ? *onDisk->dictionary() : Dictionary{};
    persistent_.merge(changed_);
    for (auto& key : removed_) persistent_.erase(key);
    if (!writeLocked(error)) return false;
    changed_.clear();
    removed_.clear();
    return true;
  }
  loaded_ = false;
  persistent_.clear();
  loadLocked();
  return true;
}

}  // namespace foundation

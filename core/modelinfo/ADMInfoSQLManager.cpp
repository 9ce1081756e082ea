// Records of one model-information database, by name.
#include "core/modelinfo/ADMInfoSQLManager.h"

#include <unistd.h>

#include "core/modelinfo/ADMSQLiteBridgeVFS.h"
#include "core/modelinfo/detail/DMModelInfoTesting.h"
#include "foundation/bundle.h"
#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "core/modelinfo/DMModelInfoKeys.h"
#include "foundation/strings.h"

namespace {

std::mutex& coreOverrideLock() {
  static std::mutex lock;
  return lock;
}
std::optional<std::string>& coreOverride() {
  static std::optional<std::string> path;
  return path;
}

// The compressed file system is registered once per process, on first use.
void registerFileSystem() {
  static std::once_flag once;
  std::call_once(once, [] { ADMSQLiteBridgeVFS::registerVFS(); });
}

}  // namespace

void DMSetCoreInfoDataPathForTesting(std::optional<std::string> path) {
  std::lock_guard<std::mutex> guard(coreOverrideLock());
  coreOverride() = std::move(path);
}

std::string DMCompressedDatabaseURI(const std::string& path) {
  std::string absolute = foundation::path::absolutePath(path);
  std::string escaped;
  for (char c : absolute) {
    if (c == '%') escaped += "%25";
    else if (c == '?') escaped += "%3F";
    else if (c == '#') escaped += "%23";
    else escaped += c;
  }
  return foundation::format("file://%@?vfs=%s", escaped, kDMCompressedVFSName);
}

std::shared_ptr<ADMInfoSQLManager> ADMInfoSQLManager::coreInfoDataManager() {
  std::optional<std::string> file;
  {
    std::lock_guard<std::mutex> guard(coreOverrideLock());
    file = coreOverride();
  }
  if (!file) {
    auto bundle = foundation::Bundle::bundleForAddress(reinterpret_cast<const void*>(&registerFileSystem));
    if (!bundle) return nullptr;
    file = foundation::path::appendingPathComponent(bundle->resourcePath(), "core.dmi");
  }
  return initWithPath(foundation::path::deletingPathExtension(*file));
}

std::shared_ptr<ADMInfoSQLManager> ADMInfoSQLManager::initWithPath(const std::optional<std::string>& path) {
  if (!path) return nullptr;
  std::string file = foundation::path::appendingPathExtension(*path, "dmi");
  if (!isValidDatabaseLocation(file)) return nullptr;
  registerFileSystem();
  return std::make_shared<ADMInfoSQLManager>(std::move(file));
}

bool ADMInfoSQLManager::isValidDatabaseLocation(const std::optional<std::string>& path) {
  if (!path) return false;
  bool isDirectory = false;
  const auto& files = foundation::FileManager::defaultManager();
  return files.fileExists(*path, &isDirectory) && !isDirectory && files.isReadableFile(*path);
}

std::shared_ptr<ADMSQLObjectContext> ADMInfoSQLManager::database() {
  std::lock_guard<std::mutex> guard(lock_);
  if (database_) return database_;
  auto connection = std::make_unique<ADMSQLConnection>();
  if (!connection->connect(DMCompressedDatabaseURI(path_))) return nullptr;
  auto context = ADMSQLObjectContext::initWithSQLConnection(std::move(connection));
  if (!context) return nullptr;
  std::vector<std::string> families;
  if (auto command = ADMSQLCommand::initWithQuery("SELECT name FROM familyname", context->connection())) {
    while (std::optional<foundation::Array> row = command->read()) {
      if (const std::string* name = row->back().string()) families.push_back(*name);
    }
  }
  setFamilies(families.empty() ? std::nullopt : std::optional(std::move(families)));
  database_ = context;
  return database_;
}

std::optional<foundation::Data> ADMInfoSQLManager::loadDataForModel(std::string_view name) {
  std::vector<std::string> parts = foundation::split(DMStoredRecordName(name), "/");
  if (parts.empty()) return std::nullopt;
  std::string table = parts.size() == 1 ? "main" : parts.front();
  const std::string& row = parts.back();
  std::shared_ptr<ADMSQLObjectContext> context = database();
  if (!context) return std::nullopt;
  std::optional<foundation::Data> data;
  context->lock();
  if (auto command = ADMSQLCommand::initWithQuery(
          "SELECT XML FROM " + DMQuotedSQLIdentifier(table) + " WHERE name = ?", context->connection())) {
    command->bindText(row);
    if (std::optional<foundation::Array> values = command->read())
      if (const std::string* text = values->back().string()) data = foundation::Data(text->begin(), text->end());
  }
  context->unlock();
  return data;
}

std::optional<std::vector<std::string>> ADMInfoSQLManager::supportedNames() {
  std::shared_ptr<ADMSQLObjectContext> context = database();
  if (!context) return std::nullopt;
  std::vector<std::string> names;
  context->lock();
  for (const std::string& table : context->tableNames()) {
    auto command = ADMSQLCommand::initWithQuery("SELECT name FROM " + DMQuotedSQLIdentifier(table),
                                                context->connection());
    if (!command) continue;
    while (std::optional<foundation::Array> row = command->read())
      if (const std::string* name = row->back().string())
        names.push_back(foundation::path::appendingPathComponent(table, *name));
  }
  context->unlock();
  if (names.empty()) return std::nullopt;
  return names;
}

std::optional<std::vector<std::string>> ADMInfoSQLManager::supportedFamilies() {
  if (!families()) preloadDatabase();
  return families();
}

void ADMInfoSQLManager::preloadDatabase() {
  std::shared_ptr<ADMSQLObjectContext> context = database();
  if (!context) return;
  context->lock();
  context->unlock();
}

std::optional<std::vector<std::string>> ADMInfoSQLManager::families() const {
  std::lock_guard<std::mutex> guard(familiesLock_);
  return families_;
}

void ADMInfoSQLManager::setFamilies(std::optional<std::vector<std::string>> families) {
  std::lock_guard<std::mutex> guard(familiesLock_);
  families_ = std::move(families);
}

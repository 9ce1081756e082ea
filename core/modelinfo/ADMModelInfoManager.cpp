// The table registry, the handler cache and the family lookup.
#include "core/modelinfo/ADMModelInfoManager.h"

#include "core/modelinfo/ADMInfoFileManager.h"
#include "core/modelinfo/ADMInfoSQLManager.h"
#include "core/modelinfo/ADMModelInfoImp.h"
#include "core/modelinfo/detail/DMModelInfoTesting.h"
#include "core/runtime/ADMLogger.h"
#include "foundation/notification_center.h"
#include "foundation/path_utils.h"
#include "core/modelinfo/DMModelInfoKeys.h"
#include "foundation/strings.h"

void DMResetModelInfoManagerForTesting() { ADMBaseObject::destroySharedInstance<ADMPrivateModelInfoManager>(); }

std::shared_ptr<IDMModelInfoManager> ADMModelInfoManager::sharedManager() {
  return ADMPrivateModelInfoManager::sharedManager();
}

std::shared_ptr<ADMPrivateModelInfoManager> ADMPrivateModelInfoManager::sharedManager() {
  std::lock_guard<std::recursive_mutex> guard(DMClassLock(DMClassOwner<ADMPrivateModelInfoManager>()));
  if (auto existing = sharedInstance<ADMPrivateModelInfoManager>()) return existing;
  // Without Core's database there is no manager; the next call tries again.
  std::shared_ptr<ADMInfoSQLManager> core = ADMInfoSQLManager::coreInfoDataManager();
  if (!core) return nullptr;
  auto manager = std::make_shared<ADMPrivateModelInfoManager>(std::move(core));
  associateSharedInstance<ADMPrivateModelInfoManager>(manager);
  return manager;
}

ADMPrivateModelInfoManager::ADMPrivateModelInfoManager(std::shared_ptr<IDMInfoDataManager> coreStore) {
  infoManagers_[kDMFKey] = std::move(coreStore);
}

std::shared_ptr<ADMCoreModelInfo> ADMPrivateModelInfoManager::modelInfoWithModelName(
    std::optional<std::string_view> modelName) {
  return ADMModelInfoImp::modelInfoWithModelName(modelName);
}

std::shared_ptr<IDMInfoDataManager> ADMPrivateModelInfoManager::storeForTable(std::string_view table) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = infoManagers_.find(table);
  return it == infoManagers_.end() ? nullptr : it->second;
}

std::optional<std::vector<std::string>> ADMPrivateModelInfoManager::supportedNamesInTable(std::string_view table) {
  std::shared_ptr<IDMInfoDataManager> store = storeForTable(table);
  return store ? store->supportedNames() : std::nullopt;
}

std::shared_ptr<ADMModelInfoHandler> ADMPrivateModelInfoManager::acquireModelInfoHandlerForFile(
    std::optional<std::string_view> file, std::optional<std::string_view> table) {
  if (!file || !table) {
    if (DMIsLoggingEnabled())
      DMFLog("errors",
             "ModelInfo: model info manager cannot create a mode info handler for unknown file or table (file '%@', "
             "table '%@')",
             file ? foundation::FormatArg(*file) : foundation::FormatArg(nullptr),
             table ? foundation::FormatArg(*table) : foundation::FormatArg(nullptr));
    return nullptr;
  }
  std::string name = DMStoredRecordName(*file);
  std::string tableName(*table);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto cached = infoHandlerCache_.find(tableName);
  if (cached != infoHandlerCache_.end()) {
    auto hit = cached->second.find(name);
    if (hit != cached->second.end()) {
      acquireModelInfoHandler(hit->second);
      return hit->second;
    }
  }
  std::shared_ptr<ADMModelInfoHandler> handler;
  auto store = infoManagers_.find(tableName);
  if (store != infoManagers_.end()) {
    // A missing record is reported below, not as a record of unknown format.
    if (std::optional<foundation::Data> data = store->second->loadDataForModel(name))
      handler = ADMModelInfoHandlerFactory::handlerForData(&*data, &tableName);
  }
  if (!handler) {
    if (DMIsLoggingEnabled())
      DMFLog("errors", "ModelInfo: cannot get an info file handler for file '%@' in '%@' table", *file, tableName);
    return nullptr;
  }
  handler->setOwner(std::static_pointer_cast<ADMPrivateModelInfoManager>(shared_from_this()), name);
  infoHandlerCache_[tableName][name] = handler;
  acquireModelInfoHandler(handler);
  return handler;
}

void ADMPrivateModelInfoManager::acquireModelInfoHandler(const std::shared_ptr<ADMModelInfoHandler>& handler) {
  if (!handler) return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  ++handlersCounter_[handler.get()];
}

void ADMPrivateModelInfoManager::relinquishModelInfoHandler(const std::shared_ptr<ADMModelInfoHandler>& handler) {
  if (!handler) return;
  // Released after the lock: a handler that goes hands back its parent.
  std::vector<std::shared_ptr<ADMModelInfoHandler>> released;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto count = handlersCounter_.find(handler.get());
    if (count == handlersCounter_.end()) return;
    if (--count->second > 0) return;
    handlersCounter_.erase(count);
    auto table = infoHandlerCache_.find(handler->table());
    if (table == infoHandlerCache_.end()) return;
    for (auto it = table->second.begin(); it != table->second.end();) {
      if (it->second == handler) {
        released.push_back(std::move(it->second));
        it = table->second.erase(it);
      } else {
        ++it;
      }
    }
  }
}

bool ADMPrivateModelInfoManager::registerTable(std::optional<std::string> table, std::optional<std::string> location) {
  if (!table || !location) {
    if (DMIsLoggingEnabled()) DMFLog("errors", "ModelInfo: Invalid parameters for registering table location");
    return false;
  }
  if (*table == kDMFKey) {
    if (DMIsLoggingEnabled()) DMFLog("warnings", "ModelInfo: attempt to register location of table with the reserved name.");
    return false;
  }
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto current = infoManagers_.find(*table);
    if (current != infoManagers_.end() &&
        foundation::path::standardizingPath(foundation::path::deletingLastPathComponent(current->second->path())) ==
            foundation::path::standardizingPath(*location))
      return true;
    std::shared_ptr<IDMInfoDataManager> store =
        managerForPath(foundation::path::appendingPathComponent(*location, *table));
    if (!store) {
      if (DMIsLoggingEnabled())
        DMFLog("warnings", "ModelInfo: attempt to register invalid location '%@' of the table '%@'", *location, *table);
      return false;
    }
    infoManagers_[*table] = std::move(store);
  }
  postTableLocationChangeNotification(*table);
  return true;
}

std::shared_ptr<IDMInfoDataManager> ADMPrivateModelInfoManager::managerForPath(const std::string& path) {
  if (auto database = ADMInfoSQLManager::initWithPath(path)) return database;
  if (auto folder = ADMInfoFileManager::initWithPath(path)) return folder;
  return nullptr;
}

std::optional<std::string> ADMPrivateModelInfoManager::familyNameForModel(std::optional<std::string_view> modelName) {
  if (!modelName) return std::nullopt;
  std::string lowered = DMStoredRecordName(*modelName);
  if (std::shared_ptr<IDMInfoDataManager> core = storeForTable(kDMFKey)) {
    if (std::optional<std::vector<std::string>> families = core->supportedFamilies())
      for (const std::string& family : *families)
        if (foundation::containsIgnoringCase(lowered, family)) return family;
  }
  if (DMIsLoggingEnabled()) DMFLog("debug", "ModelInfo: unknown family name of device '%@'", lowered);
  return std::nullopt;
}

void ADMPrivateModelInfoManager::postTableLocationChangeNotification(const std::string& table) {
  foundation::NotificationCenter::defaultCenter().postNotificationName(
      kDMModelInfoTableLocationDidChangeNotification, nullptr, {{kDMModelInfoChangedTableKey, table}});
}

std::vector<std::string> ADMPrivateModelInfoManager::cachedRecordNames(std::string_view table) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::vector<std::string> names;
  auto it = infoHandlerCache_.find(table);
  if (it != infoHandlerCache_.end())
    for (const auto& [name, handler] : it->second) names.push_back(name);
  return names;
}

std::uint64_t ADMPrivateModelInfoManager::countForHandler(const ADMModelInfoHandler* handler) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = handlersCounter_.find(handler);
  return it == handlersCounter_.end() ? 0 : it->second;
}

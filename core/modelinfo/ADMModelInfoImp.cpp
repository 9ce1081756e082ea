// Per-model information: the model's records, their fallback candidates and
// the views of the core record.
#include "core/modelinfo/ADMModelInfoImp.h"

#include "core/modelinfo/ADMFunctionalInfo.h"
#include "core/modelinfo/ADMModelInfoManager.h"
#include "core/modelinfo/ADMTransportInfo.h"
#include "core/runtime/ADMLogger.h"
#include "foundation/strings.h"

namespace {

// The position of the first occurrence of an ASCII needle ignoring ASCII
// case, or npos: positions in the name itself, whatever script it is in.
std::size_t findIgnoringCase(std::string_view haystack, std::string_view needle) {
  if (needle.size() > haystack.size()) return std::string_view::npos;
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i)
    if (foundation::equalsIgnoringCase(haystack.substr(i, needle.size()), needle)) return i;
  return std::string_view::npos;
}

// Hands a handler back to the manager it came from; does nothing for a null handler or once that
// manager is gone.
void relinquish(const std::shared_ptr<ADMModelInfoHandler>& handler) {
  if (!handler) return;
  if (auto manager = handler->manager()) manager->relinquishModelInfoHandler(handler);
}

}  // namespace

std::shared_ptr<ADMModelInfoImp> ADMModelInfoImp::modelInfoWithModelName(std::optional<std::string_view> modelName) {
  if (!modelName) return nullptr;
  auto info = std::make_shared<ADMModelInfoImp>(std::string(*modelName));
  // Registration uses shared_from_this, which needs an owning shared pointer. It therefore cannot
  // happen in the constructor, and an object made without this function does not hear of table
  // changes.
  info->observeTableChanges();
  return info;
}

std::shared_ptr<ADMModelInfoImp> ADMModelInfoImp::genericModelInfo() { return modelInfoWithModelName("Common"); }

// Removes the first "QX " wherever it stands, then cuts the name at the first " (" and at the
// first "_BT"; the letters match in either case. "QX 40 (Lab)" becomes "40 (Lab)" and then "40",
// and "Pro_bt12" becomes "Pro". A name that starts with one of the cut marks ends up empty.
std::string ADMModelInfoImp::normalizeModelName(std::string_view modelName) {
  std::string name(modelName);
  if (std::size_t at = findIgnoringCase(name, "QX "); at != std::string::npos) name.erase(at, 3);
  if (std::size_t at = name.find(" ("); at != std::string::npos) name.erase(at);
  if (std::size_t at = findIgnoringCase(name, "_BT"); at != std::string::npos) name.erase(at);
  return name;
}

ADMModelInfoImp::ADMModelInfoImp(std::string modelName) : modelName_(std::move(modelName)) {}

void ADMModelInfoImp::observeTableChanges() {
  foundation::NotificationCenter::defaultCenter().addObserver<ADMModelInfoImp>(
      shared_from_this(), [](ADMModelInfoImp& self, const foundation::Notification& n) { self.tableLocationDidChange(n); },
      kDMModelInfoTableLocationDidChangeNotification);
}

ADMModelInfoImp::~ADMModelInfoImp() {
  // The observer is removed before the cache is emptied, while all members still exist for a
  // notification that might arrive.
  foundation::NotificationCenter::defaultCenter().removeObserver(this);
  invalidateModelInfoCache();
}

// MARK: - Tables

std::shared_ptr<ADMInfo> ADMModelInfoImp::infoFromTable(std::optional<std::string_view> table) {
  // kDMFKey is the key under which the core table is cached and read here. Callers must ask for
  // that table as kDMFTableName; the key itself is refused without a log line.
  if (!table || *table == kDMFKey) return nullptr;
  const bool core = *table == kDMFTableName;
  const std::string key = core ? kDMFKey : std::string(*table);
  std::shared_ptr<ADMInfo> found;
  {
    // The lock is recursive because information and functionalInfo call this function while they
    // already hold it.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Only handlers that have answered a tree enter the cache, so a hit is answered straight from
    // the tree its handler keeps.
    if (auto cached = modelInfoCache_.find(key); cached != modelInfoCache_.end()) return cached->second->info();
    std::shared_ptr<ADMPrivateModelInfoManager> manager = ADMPrivateModelInfoManager::sharedManager();
    if (manager) {
      const std::string m = normalizeModelName(modelName_);
      const std::string modelPrefix = std::string(kDMModelName) + "/";
      std::vector<std::string> candidates;
      // The core table goes from the specific to the general: the model's own record, the record
      // of its family if the manager knows one, then the default model. For "QX 40 (Lab)" of a
      // family "F" these are "40" under the model prefix, "F" under the family prefix, and the
      // default name under the model prefix.
      if (core) {
        candidates.push_back(modelPrefix + m);
        if (std::optional<std::string> family = manager->familyNameForModel(m))
          candidates.push_back(std::string(kDMFamilyName) + "/" + *family);
        candidates.push_back(modelPrefix + kDMDefaultModelName);
      } else {
        // Other tables try the bare names first and the prefixed ones after them, so a bare
        // default record wins over a prefixed record of the model. The family is not consulted.
        candidates = {m, kDMDefaultModelName, modelPrefix + m, modelPrefix + kDMDefaultModelName};
      }
      // The first candidate that yields a tree wins and the later ones are not read. Candidates
      // are alternatives; merging records is left to the handlers.
      for (const std::string& candidate : candidates) {
        std::shared_ptr<ADMModelInfoHandler> handler = manager->acquireModelInfoHandlerForFile(candidate, key);
        if (!handler) continue;
        if (std::shared_ptr<ADMInfo> tree = handler->info()) {
          // The handler is cached, not just its tree, because it has to be handed back to the
          // manager later. A failed search leaves no entry, so the next call searches again.
          modelInfoCache_[key] = handler;
          found = tree;
          break;
        }
        // The record exists but gave no tree. Its handler is handed back at once, since nothing
        // else here would remember it.
        relinquish(handler);
      }
    }
  }
  if (!found && DMIsLoggingEnabled())
    DMFLog("errors", "ModelInfo: not found %@ model info for device '%@'", key, modelName_);
  return found;
}

void ADMModelInfoImp::tableLocationDidChange(const foundation::Notification& notification) {
  // The name is compared with the cache's keys, so a change of the core table is matched under
  // kDMFKey. A notification without a table name is ignored.
  std::string table = notification.userInfo().get(kDMModelInfoChangedTableKey).stringValue();
  if (table.empty()) return;
  std::shared_ptr<ADMModelInfoHandler> dropped;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto it = modelInfoCache_.find(table);
    if (it == modelInfoCache_.end()) return;
    // Moved out under the lock but handed back after its release, so the manager, and whatever the
    // handler's end sets off, does not run while this object is locked.
    dropped = std::move(it->second);
    modelInfoCache_.erase(it);
  }
  relinquish(dropped);
}

void ADMModelInfoImp::invalidateModelInfoCache() {
  std::map<std::string, std::shared_ptr<ADMModelInfoHandler>, std::less<>> handlers;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The swap leaves an empty cache in one step, and the handlers are then handed back without
    // the lock held. A lookup made meanwhile fills the new cache and is not disturbed.
    handlers.swap(modelInfoCache_);
  }
  for (const auto& [table, handler] : handlers) relinquish(handler);
}

ADMInfoList ADMModelInfoImp::infoForPath(std::optional<std::string_view> path, std::optional<std::string_view> table) {
  std::shared_ptr<ADMInfo> tree = infoFromTable(table);
  return tree ? tree->infoForPath(path) : ADMInfoList{};
}

foundation::Value ADMModelInfoImp::valueForInfoPath(std::optional<std::string_view> path,
                                                    std::optional<std::string_view> table) {
  ADMInfoList nodes = infoForPath(path, table);
  // When a path leads to several nodes, only the first one's value is answered; the rest can be
  // had through infoForPath.
  return nodes.empty() ? foundation::Value() : nodes.front()->value();
}

// MARK: - Identity strings

std::shared_ptr<ADMInfo> ADMModelInfoImp::information() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Only a node that was found is kept. While the core record or its "Information" node is
  // missing, each call looks for it again.
  if (!information_)
    if (std::shared_ptr<ADMInfo> core = infoFromTable(kDMFTableName)) information_ = core->infoNamed("Information");
  return information_;
}

std::optional<std::string> ADMModelInfoImp::informationString(const char* key) {
  std::shared_ptr<ADMInfo> node = information();
  return node ? DMInfoStringValue(node->infoNamed(key)) : std::nullopt;
}

std::optional<std::string> ADMModelInfoImp::vendorName() { return informationString("VendorName"); }
std::optional<std::string> ADMModelInfoImp::familyName() { return informationString("Family"); }
std::optional<std::string> ADMModelInfoImp::pathToIcon() { return informationString("IconPath"); }
std::optional<std::string> ADMModelInfoImp::utilityName() { return informationString("UtilityName"); }
std::optional<std::string> ADMModelInfoImp::utilitySignature() { return informationString("UtilitySignature"); }
std::optional<std::string> ADMModelInfoImp::modelCodeName() { return informationString("ModelCodeName"); }
std::optional<std::string> ADMModelInfoImp::modelId() { return informationString("ModelId"); }

// MARK: - Functional interfaces

std::shared_ptr<ADMInfo> ADMModelInfoImp::functionalInterfaceInfoWithName(
    std::optional<std::string_view> interfaceName) {
  if (!interfaceName) return nullptr;
  // The split is at the last dot, so "a.b.c" means the interface "c" of the device class "a.b".
  // Names without a dot, or with nothing on one side of it, such as ".c" or "a.", are refused.
  std::size_t dot = interfaceName->rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == interfaceName->size()) return nullptr;
  // Both parts are lower-cased before the lookup, so the caller's spelling of "Class.Interface"
  // makes no difference to the search.
  std::string deviceClass = foundation::lowercase(interfaceName->substr(0, dot));
  std::string interface = foundation::lowercase(interfaceName->substr(dot + 1));
  std::shared_ptr<ADMInfo> core = infoFromTable(kDMFTableName);
  if (!core) return nullptr;
  std::shared_ptr<ADMInfo> classNode = core->infoNamed("DeviceClass", deviceClass, kDMName);
  return classNode ? classNode->infoNamed("FunctionalInterface", interface, kDMName) : nullptr;
}

std::shared_ptr<ADMFunctionalInfo> ADMModelInfoImp::functionalInfo(std::optional<std::string_view> interfaceName,
                                                                   std::optional<std::string_view> connectionType) {
  if (!interfaceName || !connectionType) return nullptr;
  std::shared_ptr<ADMFunctionalInfo> info;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The cache is keyed by the caller's exact spelling, so "A.B" and "a.b" get separate entries
    // even though both lead to the same node. The inner map is created here even if the lookup
    // then fails.
    auto& perInterface = functionalInfoCache_[std::string(*interfaceName)];
    if (auto hit = perInterface.find(*connectionType); hit != perInterface.end()) return hit->second;
    info = ADMFunctionalInfo::initWithInfo(functionalInterfaceInfoWithName(interfaceName), connectionType);
    // Only successes are kept; an interface that was not found is looked up again, and logged
    // again, on the next call.
    if (info) perInterface[std::string(*connectionType)] = info;
  }
  if (!info && DMIsLoggingEnabled())
    DMFLog("debug", "ModelInfo: the model info file of device '%@' doesn't contain the functional info '%@' for '%@' "
           "connection", modelName_, *interfaceName, *connectionType);
  return info;
}

std::optional<std::vector<std::string>> ADMModelInfoImp::availableFunctionalInterfacesForServiceName(
    std::optional<std::string_view> serviceName) {
  std::vector<std::string> names;
  names.reserve(4);
  std::shared_ptr<ADMInfo> core = serviceName ? infoFromTable(kDMFTableName) : nullptr;
  // The service name is used as the name of a device class, lower-cased for the lookup. A null
  // service name leaves the core record unread and ends in the same answer as an unknown class.
  if (std::shared_ptr<ADMInfo> classNode =
          core ? core->infoNamed("DeviceClass", foundation::lowercase(*serviceName), kDMName) : nullptr) {
    // The class node's count serves as the upper limit for the index among its
    // "FunctionalInterface" entries. An index that yields no name adds nothing to the list.
    for (std::uint64_t i = 0; i < classNode->count(); ++i)
      if (auto name = DMInfoPropertyValue(classNode->infoNamed(std::optional<std::string_view>("FunctionalInterface"), i), kDMName))
        names.push_back(*name);
  }
  // A missing class and a class without named interfaces give the same answer: none, not an empty
  // list.
  if (names.empty()) {
    if (DMIsLoggingEnabled())
      DMFLog("debug", "ModelInfo: the model info file of device '%@' doesn't contain functional interfaces for '%@' "
             "service", modelName_, serviceName ? foundation::FormatArg(*serviceName) : foundation::FormatArg(nullptr));
    return std::nullopt;
  }
  return names;
}

std::optional<std::vector<std::string>> ADMModelInfoImp::availableProtocolsForFunctionalInterface(
    std::optional<std::string_view> interfaceName) {
  std::vector<std::string> names;
  names.reserve(5);
  std::shared_ptr<ADMInfo> core = interfaceName ? infoFromTable(kDMFTableName) : nullptr;
  if (core) {
    std::string interface = foundation::lowercase(*interfaceName);
    // Classes are visited in the record's order and their services appended without removing
    // duplicates. If two classes offer the interface and both list the service "s", the answer
    // holds "s" twice.
    for (const std::shared_ptr<ADMInfo>& classNode : core->allInfos()) {
      // The core record has other children besides device classes, such as "Information", and
      // these are passed over.
      if (classNode->name() != "DeviceClass") continue;
      std::shared_ptr<ADMInfo> node = classNode->infoNamed("FunctionalInterface", interface, kDMName);
      std::shared_ptr<ADMInfo> services = node ? node->infoNamed(kDMServiceListKey) : nullptr;
      // A class that lacks the interface, or whose interface has no service list, is skipped and
      // the search goes on with the next one.
      if (!services) continue;
      for (const std::shared_ptr<ADMInfo>& service : services->allInfos())
        if (auto name = DMInfoPropertyValue(service, kDMName)) names.push_back(*name);
    }
  }
  if (names.empty()) {
    if (DMIsLoggingEnabled())
      DMFLog("debug", "ModelInfo: the functional interface '%@' of device '%@' doesn't contain available protocols",
             interfaceName ? foundation::FormatArg(*interfaceName) : foundation::FormatArg(nullptr), modelName_);
    return std::nullopt;
  }
  return names;
}

std::shared_ptr<ADMTransportInfo> ADMModelInfoImp::transportInfo() {
  std::shared_ptr<ADMInfo> core = infoFromTable(kDMFTableName);
  // The result is not kept here, so each call asks initWithInfo anew. That function is also called
  // with null when the core record is missing, so it decides the answer in that case.
  return ADMTransportInfo::initWithInfo(core ? core->infoNamed(kDMTransportKey) : nullptr);
}

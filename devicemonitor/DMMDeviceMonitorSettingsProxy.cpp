// The settings proxy: pending layers, the generic read and write, the typed
// accessors of the features, commits and discards, and the return to the
// manager's pool.
#include "devicemonitor/DMMDeviceMonitorSettingsProxy.h"

#include "desktop/log.h"
#include "devicemonitor/DMMDeviceMonitorManager.h"
#include "foundation/class_registry.h"
#include "foundation/percent_escape.h"
#include "foundation/strings.h"
#include "security/secret_store.h"

using foundation::Array;
using foundation::Dictionary;
using foundation::Value;

namespace {

// Each text serves both as the key in a pending layer and as the key asked of the manager, so a
// getter and its setter must use the same constant. Values kept under an old text are no longer
// found once the text changes.
constexpr const char* kDisplaysAlertsKey = "displaysAlerts";
// The accessors of this key say "Virtual" where the key says "Cloud"; the key's text is what the
// manager is asked for, so renaming the methods must leave it alone.
constexpr const char* kDisplaysCloudAlertsKey = "displaysCloudAlerts";
constexpr const char* kAlertCategoryToDisplayKey = "alertCategoryToDisplay";
constexpr const char* kAutodismissesAlertsKey = "autodismissesAlerts";
constexpr const char* kAlertCategoryToAutodismissKey = "alertCategoryToAutodismiss";
constexpr const char* kAutodismissalTimeIntervalKey = "autodismissalTimeInterval";
constexpr const char* kSendsEmailAlertsKey = "sendsEmailAlerts";
constexpr const char* kEmailAlertRecipientsKey = "emailAlertRecipients";
constexpr const char* kScansToComputerKey = "scansToComputer";
constexpr const char* kConfiguredForNetworkConnectionsKey = "configuredForNetworkConnections";
constexpr const char* kScanToComputerActionParametersKey = "scanToComputerActionParameters";
constexpr const char* kArchivesFaxesKey = "archivesFaxes";
constexpr const char* kFaxArchiveDestinationURLKey = "faxArchiveDestinationURL";
constexpr const char* kFaxArchiveDestinationPasswordUUIDKey = "faxArchiveDestinationPasswordUUID";
constexpr const char* kNotifiesOfArchivedFaxesKey = "notifiesOfArchivedFaxes";
constexpr const char* kAddsMetadataToArchivedFaxesKey = "addsMetadataToArchivedFaxes";
constexpr const char* kFaxArchiveDestinationRetryTimeIntervalKey = "faxArchiveDestinationRetryTimeInterval";
constexpr const char* kNotifiesForRapidSnapshotsKey = "notifiesForRapidSnapshots";
constexpr const char* kModelNameKey = "modelName";

// Registered during static initialisation under the name that other deliverables bind at run time.
// Nothing else here refers to the constant, yet removing it would take the class out of the
// registry.
const foundation::ClassRegistration<DMMDeviceMonitorSettingsProxy> kSettingsProxyClass{
    {.name = kDMMDeviceMonitorSettingsProxyClassName, .protocols = {"DMMDeviceMonitorSettingsProxy"}}};

// What the agent or a layer gave: a null marker reads as no value.
std::optional<Value> present(std::optional<Value> value) {
  // Callers test only whether a value is there. Without this step a setting cleared with the null
  // marker would still count as present, for instance in hasScanToComputerSettings.
  if (value && value->isNull()) return std::nullopt;
  return value;
}

// The URL's text without the password of its user information.
std::string withoutPassword(const foundation::Url& url) {
  const std::string& text = url.absoluteString();
  std::size_t start = text.find("//");
  if (!url.passwordRaw() || start == std::string::npos) return text;
  start += 2;
  // The authority ends at the first "/", "?" or "#". Bounding the search here keeps an "@" in the
  // path or query from being taken for the end of the user information.
  std::size_t end = text.find_first_of("/?#", start);
  if (end == std::string::npos) end = text.size();
  std::size_t at = text.rfind('@', end);
  std::size_t colon = text.find(':', start);
  if (at == std::string::npos || at < start || colon == std::string::npos || colon > at) return text;
  return text.substr(0, colon) + text.substr(at);
}

}  // namespace

DMMDeviceMonitorSettingsProxy::~DMMDeviceMonitorSettingsProxy() = default;

// Ends a proxy's use: it is emptied of everything tied to its device, then handed to the manager
// for pooling, or deleted when it has no manager. A proxy from the pool therefore starts without
// the pending changes or serial number of its last user.
void DMMDeviceMonitorSettingsProxy::lastReleased(DMMDeviceMonitorSettingsProxy* proxy) {
  {
    std::lock_guard guard(proxy->modifiedSettingsLock_);
    proxy->modifiedSettings_.reset();  // dropped, never sent
  }
  proxy->serialNumber_.clear();
  // Moved out, not copied: a pooled proxy that still held its manager would form an ownership
  // cycle with it. The local pointer keeps the manager alive during the call below. A reused proxy
  // needs its manager set again, because the reads and commits dereference it unchecked.
  std::shared_ptr<DMMDeviceMonitorManager> manager = std::move(proxy->manager_);
  // Ownership passes with this call. The proxy may be pooled or gone afterwards, so nothing may
  // touch it from here on.
  if (manager)
    manager->reuseSettingsProxy(proxy);
  else
    delete proxy;
}

// ---- generic operations

std::optional<Value> DMMDeviceMonitorSettingsProxy::settingForKey(const std::string& key, const std::string& feature,
                                                                  const std::optional<Value>& defaultValue) {
  {
    // The lock covers only the search of the layers and is released before the manager is asked,
    // so a slow agent does not hold up other threads that set or read pending values.
    std::lock_guard guard(modifiedSettingsLock_);
    if (modifiedSettings_) {
      if (auto it = modifiedSettings_->find(feature); it != modifiedSettings_->end())
        for (const auto& layer : it->second)
          if (const Value* value = layer->find(key)) return present(*value);
    }
  }
  return manager_->settingForKey(key, feature, serialNumber_, defaultValue);
}

// Writes to the newest layer only. An empty optional and a null Value differ: the first erases the
// pending entry, so an older layer or the agent shows through again; the second stores a marker
// that hides both.
void DMMDeviceMonitorSettingsProxy::setSetting(std::optional<Value> value, const std::string& key,
                                               const std::string& feature) {
  std::lock_guard guard(modifiedSettingsLock_);
  if (!modifiedSettings_) modifiedSettings_.emplace();
  Layers& layers = (*modifiedSettings_)[feature];
  // Creating the first layer together with the feature's entry keeps the rule that an entry has a
  // front layer, on which discardChangesForFeature relies.
  if (layers.empty()) layers.push_back(std::make_shared<Dictionary>());
  if (value)
    layers.front()->set(key, std::move(*value));
  else
    layers.front()->erase(key);
}

// Drops the changes in the newest layer only; older layers of the feature and other features keep
// theirs. The layer is replaced, not cleared, so whoever still shares the old dictionary sees it
// unchanged.
void DMMDeviceMonitorSettingsProxy::discardChangesForFeature(const std::string& feature) {
  std::lock_guard guard(modifiedSettingsLock_);
  if (!modifiedSettings_) return;
  if (auto it = modifiedSettings_->find(feature); it != modifiedSettings_->end())
    it->second.front() = std::make_shared<Dictionary>();
}

// With nothing ever set on this proxy, the commit succeeds at once without asking the manager, and
// error is left as it was.
bool DMMDeviceMonitorSettingsProxy::commitFeature(const char* feature, foundation::Error* error) {
  {
    // This scope must close before commitSettings is called: the manager receives the same mutex
    // to lock for itself, and a std::mutex cannot be locked twice by one thread.
    std::lock_guard guard(modifiedSettingsLock_);
    if (!modifiedSettings_) return true;
  }
  return manager_->commitSettings(modifiedSettings_, feature, serialNumber_, modifiedSettingsLock_, error);
}

// whenAbsent covers a missing value as well as one that does not convert to a boolean. With
// startsAgent false the manager is handed false as its default, which can come back as if it were
// stored, so such callers must also pass whenAbsent false.
bool DMMDeviceMonitorSettingsProxy::readBoolean(const char* key, const char* feature, bool whenAbsent,
                                                bool startsAgent) {
  // A read that passes a default never starts the agent.
  std::optional<Value> value =
      present(settingForKey(key, feature, startsAgent ? std::nullopt : std::optional<Value>(Value(false))));
  return value ? value->boolValue(whenAbsent) : whenAbsent;
}

// ---- "alertSettings"

bool DMMDeviceMonitorSettingsProxy::displaysAlerts() {
  return readBoolean(kDisplaysAlertsKey, kDMMAlertSettingsFeature, false, false);
}
void DMMDeviceMonitorSettingsProxy::setDisplaysAlerts(bool displays) {
  setSetting(Value(displays), kDisplaysAlertsKey, kDMMAlertSettingsFeature);
}
bool DMMDeviceMonitorSettingsProxy::displaysVirtualAlerts() {
  return readBoolean(kDisplaysCloudAlertsKey, kDMMAlertSettingsFeature, false, true);
}
// Tells "never set" from "set to false", which displaysVirtualAlerts reports alike. A pending
// false already counts as having the setting.
bool DMMDeviceMonitorSettingsProxy::hasVirtualAlertsSettings() {
  return present(settingForKey(kDisplaysCloudAlertsKey, kDMMAlertSettingsFeature, std::nullopt)).has_value();
}
void DMMDeviceMonitorSettingsProxy::setDisplaysVirtualAlerts(bool displays) {
  setSetting(Value(displays), kDisplaysCloudAlertsKey, kDMMAlertSettingsFeature);
}
std::string DMMDeviceMonitorSettingsProxy::alertCategoryToDisplay() {
  auto value = present(settingForKey(kAlertCategoryToDisplayKey, kDMMAlertSettingsFeature, std::nullopt));
  return value && value->string() ? *value->string() : kDMMAllAlertsCategory;
}
// Passing nothing withdraws the pending choice and stores no marker. After "error" and then
// nothing, the getter falls back to an older layer or the agent, and to "all" only if those have
// no text.
void DMMDeviceMonitorSettingsProxy::setAlertCategoryToDisplay(std::optional<std::string> category) {
  setSetting(category ? std::optional<Value>(Value(*category)) : std::nullopt, kAlertCategoryToDisplayKey,
             kDMMAlertSettingsFeature);
}
bool DMMDeviceMonitorSettingsProxy::autodismissesAlerts() {
  return readBoolean(kAutodismissesAlertsKey, kDMMAlertSettingsFeature, false, true);
}
void DMMDeviceMonitorSettingsProxy::setAutodismissesAlerts(bool autodismisses) {
  setSetting(Value(autodismisses), kAutodismissesAlertsKey, kDMMAlertSettingsFeature);
}
std::string DMMDeviceMonitorSettingsProxy::alertCategoryToAutodismiss() {
  auto value = present(settingForKey(kAlertCategoryToAutodismissKey, kDMMAlertSettingsFeature, std::nullopt));
  return value && value->string() ? *value->string() : kDMMInformationalAlertsCategory;
}
void DMMDeviceMonitorSettingsProxy::setAlertCategoryToAutodismiss(std::optional<std::string> category) {
  setSetting(category ? std::optional<Value>(Value(*category)) : std::nullopt, kAlertCategoryToAutodismissKey,
             kDMMAlertSettingsFeature);
}
// Seconds. A missing or non-numeric value reads as 5; a stored 0 is a number and is returned as 0.
double DMMDeviceMonitorSettingsProxy::autodismissalTimeInterval() {
  auto value = present(settingForKey(kAutodismissalTimeIntervalKey, kDMMAlertSettingsFeature, std::nullopt));
  return value && value->isNumber() ? value->doubleValue() : 5.0;
}
void DMMDeviceMonitorSettingsProxy::setAutodismissalTimeInterval(double seconds) {
  setSetting(Value(seconds), kAutodismissalTimeIntervalKey, kDMMAlertSettingsFeature);
}
void DMMDeviceMonitorSettingsProxy::discardAlertSettingsChanges() { discardChangesForFeature(kDMMAlertSettingsFeature); }
bool DMMDeviceMonitorSettingsProxy::commitAlertSettingsChangesWithError(foundation::Error* error) {
  return commitFeature(kDMMAlertSettingsFeature, error);
}

// ---- "emailAlertSettings"

bool DMMDeviceMonitorSettingsProxy::sendsEmailAlerts() {
  return readBoolean(kSendsEmailAlertsKey, kDMMEmailAlertSettingsFeature, false, false);
}
void DMMDeviceMonitorSettingsProxy::setSendsEmailAlerts(bool sends) {
  setSetting(Value(sends), kSendsEmailAlertsKey, kDMMEmailAlertSettingsFeature);
}
std::optional<Array> DMMDeviceMonitorSettingsProxy::emailAlertRecipients() {
  auto value = present(settingForKey(kEmailAlertRecipientsKey, kDMMEmailAlertSettingsFeature, std::nullopt));
  return value && value->array() ? std::optional(*value->array()) : std::nullopt;
}
// Passing nothing stores the null marker, unlike the alert category setters, so the getter reports
// no recipients even while the agent still has a list. An empty array is a value of its own and
// reads back as an empty array.
void DMMDeviceMonitorSettingsProxy::setEmailAlertRecipients(std::optional<Array> recipients) {
  setSetting(recipients ? Value(std::move(*recipients)) : Value(nullptr), kEmailAlertRecipientsKey,
             kDMMEmailAlertSettingsFeature);
}
void DMMDeviceMonitorSettingsProxy::discardEmailAlertSettingsChanges() {
  discardChangesForFeature(kDMMEmailAlertSettingsFeature);
}
bool DMMDeviceMonitorSettingsProxy::commitEmailAlertSettingsChangesWithError(foundation::Error* error) {
  return commitFeature(kDMMEmailAlertSettingsFeature, error);
}

// ---- "scanToComputerSettings"

bool DMMDeviceMonitorSettingsProxy::scansToComputer() {
  return readBoolean(kScansToComputerKey, kDMMScanToComputerSettingsFeature, false, false);
}
bool DMMDeviceMonitorSettingsProxy::hasScanToComputerSettings() {
  return present(settingForKey(kScansToComputerKey, kDMMScanToComputerSettingsFeature, std::nullopt)).has_value();
}
void DMMDeviceMonitorSettingsProxy::setScansToComputer(bool scans) {
  setSetting(Value(scans), kScansToComputerKey, kDMMScanToComputerSettingsFeature);
}
bool DMMDeviceMonitorSettingsProxy::configuredForNetworkConnections() {
  return readBoolean(kConfiguredForNetworkConnectionsKey, kDMMScanToComputerSettingsFeature, false, true);
}
void DMMDeviceMonitorSettingsProxy::setConfiguredForNetworkConnections(bool configured) {
  setSetting(Value(configured), kConfiguredForNetworkConnectionsKey, kDMMScanToComputerSettingsFeature);
}

// Resolves one action at a time, where settingForKey would return the newest layer's whole
// dictionary. If the agent knows actions "A" and "B" and only "A" is pending, asking for "B"
// passes the layers by and reaches the agent.
std::optional<Dictionary> DMMDeviceMonitorSettingsProxy::parametersForScanToComputerAction(const std::string& action) {
  {
    std::lock_guard guard(modifiedSettingsLock_);
    if (modifiedSettings_) {
      if (auto it = modifiedSettings_->find(kDMMScanToComputerSettingsFeature); it != modifiedSettings_->end()) {
        // The newest layer that holds the action decides.
        for (const auto& layer : it->second) {
          const Dictionary* actions = layer->get(kScanToComputerActionParametersKey).dictionary();
          const Value* parameters = actions ? actions->find(action) : nullptr;
          // Only a missing action moves on to the next layer. A null marker is found, so it
          // reaches the return below and yields nothing, which keeps a removed action from
          // reappearing out of an older layer.
          if (!parameters) continue;
          return parameters->dictionary() ? std::optional(*parameters->dictionary()) : std::nullopt;
        }
      }
    }
  }
  // Asks the manager directly, as this proxy's settingForKey would stop at a pending dictionary
  // that lacks the action.
  auto actions = present(
      manager_->settingForKey(kScanToComputerActionParametersKey, kDMMScanToComputerSettingsFeature, serialNumber_,
                              std::nullopt));
  const Value& parameters = actions ? (*actions)[action] : Value::null();
  return parameters.dictionary() ? std::optional(*parameters.dictionary()) : std::nullopt;
}

// Does its own locking instead of calling setSetting, because reading the actions, changing one
// and writing them back must happen under one lock; otherwise two threads setting different
// actions could lose one of them.
void DMMDeviceMonitorSettingsProxy::setParameters(std::optional<Dictionary> parameters, const std::string& action) {
  Value value = parameters ? Value(std::move(*parameters)) : Value(nullptr);
  std::lock_guard guard(modifiedSettingsLock_);
  if (!modifiedSettings_) modifiedSettings_.emplace();
  Layers& layers = (*modifiedSettings_)[kDMMScanToComputerSettingsFeature];
  if (layers.empty()) layers.push_back(std::make_shared<Dictionary>());
  Dictionary& layer = *layers.front();
  // Starts from the actions already pending in the newest layer, so setting "B" after "A" keeps
  // both. Actions known only to older layers or the agent are not copied in;
  // parametersForScanToComputerAction finds them there.
  Dictionary actions =
      layer.get(kScanToComputerActionParametersKey).dictionary() ? *layer.get(kScanToComputerActionParametersKey).dictionary()
                                                                : Dictionary{};
  actions.set(action, std::move(value));
  layer.set(kScanToComputerActionParametersKey, std::move(actions));
}

void DMMDeviceMonitorSettingsProxy::discardScanToComputerSettingsChanges() {
  discardChangesForFeature(kDMMScanToComputerSettingsFeature);
}
bool DMMDeviceMonitorSettingsProxy::commitScanToComputerSettingsChangesWithError(foundation::Error* error) {
  return commitFeature(kDMMScanToComputerSettingsFeature, error);
}

// ---- "digitalFaxArchiveSettings"

bool DMMDeviceMonitorSettingsProxy::archivesFaxes() {
  return readBoolean(kArchivesFaxesKey, kDMMDigitalFaxArchiveSettingsFeature, false, false);
}
void DMMDeviceMonitorSettingsProxy::setArchivesFaxes(bool archives) {
  setSetting(Value(archives), kArchivesFaxesKey, kDMMDigitalFaxArchiveSettingsFeature);
}

std::optional<foundation::Url> DMMDeviceMonitorSettingsProxy::faxArchiveDestinationURL() {
  auto value = present(settingForKey(kFaxArchiveDestinationURLKey, kDMMDigitalFaxArchiveSettingsFeature, std::nullopt));
  if (!value || !value->string()) return std::nullopt;
  std::optional<std::string> escaped = foundation::addPercentEscapes(*value->string());
  return escaped ? foundation::Url::fromString(*escaped) : std::nullopt;
}

void DMMDeviceMonitorSettingsProxy::setFaxArchiveDestinationURL(std::optional<foundation::Url> url) {
  if (url && url->passwordRaw()) {
    // The password never reaches the agent: it goes to the keyring, the
    // settings keep the identifier of its item.
    std::string identifier = foundation::newUUIDString();
    // Built while the URL still has its password, so this must precede the stripping below. The
    // new identifier goes into authenticationType, and the same text goes into the settings, which
    // ties the two together. A URL without a port gives 0.
    security::InternetPassword item{.server = url->host().value_or(""),
                                    .account = url->user().value_or(""),
                                    .password = url->password().value_or(""),
                                    .protocol = url->scheme(),
                                    .authenticationType = identifier,
                                    .port = url->port().value_or(0)};
    auto store = security::SecretStore::shared();
    if (!identifier.empty() && store && store->add(item))
      setFaxArchiveDestinationPasswordUUID(identifier);
    else
      desktop::log(4, "Velmont: the fax archive's password could not be kept in the keyring; it was not stored.");
    url = foundation::Url::fromString(withoutPassword(*url));
  }
  // An absent URL, or one whose escapes cannot be removed, ends as the null marker, so the getter
  // then reports no destination instead of the agent's.
  std::optional<std::string> text = url ? foundation::removePercentEscapes(url->absoluteString()) : std::nullopt;
  setSetting(text ? Value(*text) : Value(nullptr), kFaxArchiveDestinationURLKey, kDMMDigitalFaxArchiveSettingsFeature);
}

std::optional<std::string> DMMDeviceMonitorSettingsProxy::faxArchiveDestinationPasswordUUID() {
  auto value = present(
      settingForKey(kFaxArchiveDestinationPasswordUUIDKey, kDMMDigitalFaxArchiveSettingsFeature, std::nullopt));
  return value && value->string() ? std::optional(*value->string()) : std::nullopt;
}
void DMMDeviceMonitorSettingsProxy::setFaxArchiveDestinationPasswordUUID(std::optional<std::string> identifier) {
  setSetting(identifier ? Value(*identifier) : Value(nullptr), kFaxArchiveDestinationPasswordUUIDKey,
             kDMMDigitalFaxArchiveSettingsFeature);
}
bool DMMDeviceMonitorSettingsProxy::notifiesOfArchivedFaxes() {
  // The one boolean here that is true when absent. It has to use the read without a default: the
  // other form would pass false, and a setting never stored could look switched off.
  return readBoolean(kNotifiesOfArchivedFaxesKey, kDMMDigitalFaxArchiveSettingsFeature, true, true);
}
void DMMDeviceMonitorSettingsProxy::setNotifiesOfArchivedFaxes(bool notifies) {
  setSetting(Value(notifies), kNotifiesOfArchivedFaxesKey, kDMMDigitalFaxArchiveSettingsFeature);
}
bool DMMDeviceMonitorSettingsProxy::addsMetadataToArchivedFaxes() {
  return readBoolean(kAddsMetadataToArchivedFaxesKey, kDMMDigitalFaxArchiveSettingsFeature, false, true);
}
void DMMDeviceMonitorSettingsProxy::setAddsMetadataToArchivedFaxes(bool adds) {
  setSetting(Value(adds), kAddsMetadataToArchivedFaxesKey, kDMMDigitalFaxArchiveSettingsFeature);
}
double DMMDeviceMonitorSettingsProxy::faxArchiveDestinationRetryTimeInterval() {
  auto value = present(
      settingForKey(kFaxArchiveDestinationRetryTimeIntervalKey, kDMMDigitalFaxArchiveSettingsFeature, std::nullopt));
  return value && value->isNumber() ? value->doubleValue() : 120.0;
}
void DMMDeviceMonitorSettingsProxy::setFaxArchiveDestinationRetryTimeInterval(double seconds) {
  setSetting(Value(seconds), kFaxArchiveDestinationRetryTimeIntervalKey, kDMMDigitalFaxArchiveSettingsFeature);
}
// The destination and its password identifier belong to the same feature, so pending changes to
// both are dropped together here.
void DMMDeviceMonitorSettingsProxy::discardDigitalFaxArchiveSettingsChanges() {
  discardChangesForFeature(kDMMDigitalFaxArchiveSettingsFeature);
}
bool DMMDeviceMonitorSettingsProxy::commitDigitalFaxArchiveSettingsChangesWithError(foundation::Error* error) {
  return commitFeature(kDMMDigitalFaxArchiveSettingsFeature, error);
}

// ---- "productResearchSettings"

bool DMMDeviceMonitorSettingsProxy::notifiesForRapidSnapshots() {
  return readBoolean(kNotifiesForRapidSnapshotsKey, kDMMProductResearchSettingsFeature, false, false);
}
void DMMDeviceMonitorSettingsProxy::setNotifiesForRapidSnapshots(bool notifies) {
  setSetting(Value(notifies), kNotifiesForRapidSnapshotsKey, kDMMProductResearchSettingsFeature);
}
void DMMDeviceMonitorSettingsProxy::discardProductResearchSettingsChanges() {
  discardChangesForFeature(kDMMProductResearchSettingsFeature);
}
bool DMMDeviceMonitorSettingsProxy::commitProductResearchSettingsChangesWithError(foundation::Error* error) {
  return commitFeature(kDMMProductResearchSettingsFeature, error);
}

// ---- "deviceInformation"

std::optional<std::string> DMMDeviceMonitorSettingsProxy::modelName() {
  // The null marker as default: this read never starts the agent.
  auto value = present(settingForKey(kModelNameKey, kDMMDeviceInformationFeature, Value(nullptr)));
  // The null default, if it comes back, has been turned into no value by present, so callers
  // cannot mistake it for a name.
  return value && value->string() ? std::optional(*value->string()) : std::nullopt;
}

// Goes straight to the agent without a commit, and does not start it when it is unreachable. The
// outcome is not reported, and the changes pending in this proxy stay as they are.
void DMMDeviceMonitorSettingsProxy::disableAllFeatures() {
  std::string serialNumber = serialNumber_;
  manager_->launchMonitorIfNeeded(false, true, nullptr, [&](TVKDistantDeviceEventHandling& agent) {
    return agent.disableAllFeaturesForDeviceWithSerialNumber(serialNumber);
  });
}

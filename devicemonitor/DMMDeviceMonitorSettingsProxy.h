// The settings of one device as the device monitor agent keeps them, for
// plug-ins: reads look at the caller's pending changes first (newest layer
// first), then at the agent through the manager's 10 ms cache; writes go
// only into pending layers, which a commit sends to the agent a feature at
// a time and a discard drops. Proxies come from
// DMMDeviceMonitorManager::settingsProxyForDevice and are let go after use.
//
// Every operation is virtual, so that a plug-in that binds Velmont at run
// time (DMMVelmontBinding.h) can use a proxy without linking it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/key_value.h"
#include "foundation/url.h"
#include "foundation/value.h"

class DMMDeviceMonitorManager;

// The features, one settings dictionary each at the agent.
inline constexpr const char* kDMMAlertSettingsFeature = "alertSettings";
inline constexpr const char* kDMMEmailAlertSettingsFeature = "emailAlertSettings";
inline constexpr const char* kDMMScanToComputerSettingsFeature = "scanToComputerSettings";
inline constexpr const char* kDMMDigitalFaxArchiveSettingsFeature = "digitalFaxArchiveSettings";
inline constexpr const char* kDMMProductResearchSettingsFeature = "productResearchSettings";
inline constexpr const char* kDMMDeviceInformationFeature = "deviceInformation";

class DMMDeviceMonitorSettingsProxy : public foundation::Object {
 public:
  // A feature's pending layers, index 0 the newest (where writes go); a
  // list, once made, is never empty.
  using Layers = std::vector<std::shared_ptr<foundation::Dictionary>>;
  using PendingSettings = std::map<std::string, Layers, std::less<>>;

  ~DMMDeviceMonitorSettingsProxy() override;

  // ---- "alertSettings"
  virtual bool displaysAlerts();
  virtual void setDisplaysAlerts(bool displays);
  virtual bool displaysVirtualAlerts();
  virtual bool hasVirtualAlertsSettings();
  virtual void setDisplaysVirtualAlerts(bool displays);
  virtual std::string alertCategoryToDisplay();
  virtual void setAlertCategoryToDisplay(std::optional<std::string> category);
  virtual bool autodismissesAlerts();
  virtual void setAutodismissesAlerts(bool autodismisses);
  virtual std::string alertCategoryToAutodismiss();
  virtual void setAlertCategoryToAutodismiss(std::optional<std::string> category);
  virtual double autodismissalTimeInterval();
  virtual void setAutodismissalTimeInterval(double seconds);
  virtual void discardAlertSettingsChanges();
  virtual bool commitAlertSettingsChangesWithError(foundation::Error* error = nullptr);

  // ---- "emailAlertSettings"
  virtual bool sendsEmailAlerts();
  virtual void setSendsEmailAlerts(bool sends);
  virtual std::optional<foundation::Array> emailAlertRecipients();
  virtual void setEmailAlertRecipients(std::optional<foundation::Array> recipients);
  virtual void discardEmailAlertSettingsChanges();
  virtual bool commitEmailAlertSettingsChangesWithError(foundation::Error* error = nullptr);

  // ---- "scanToComputerSettings"
  virtual bool scansToComputer();
  virtual bool hasScanToComputerSettings();
  virtual void setScansToComputer(bool scans);
  virtual bool configuredForNetworkConnections();
  virtual void setConfiguredForNetworkConnections(bool configured);
  virtual std::optional<foundation::Dictionary> parametersForScanToComputerAction(const std::string& action);
  virtual void setParameters(std::optional<foundation::Dictionary> parameters, const std::string& action);
  virtual void discardScanToComputerSettingsChanges();
  virtual bool commitScanToComputerSettingsChangesWithError(foundation::Error* error = nullptr);

  // ---- "digitalFaxArchiveSettings"
  virtual bool archivesFaxes();
  virtual void setArchivesFaxes(bool archives);
  virtual std::optional<foundation::Url> faxArchiveDestinationURL();
  // A password in the URL goes to the user's keyring (never into the
  // settings): its item is found by the URL's host, user, scheme and port
  // with the item's identifier, which goes under
  // "faxArchiveDestinationPasswordUUID", as its authentication type.
  virtual void setFaxArchiveDestinationURL(std::optional<foundation::Url> url);
  virtual std::optional<std::string> faxArchiveDestinationPasswordUUID();
  virtual void setFaxArchiveDestinationPasswordUUID(std::optional<std::string> identifier);
  virtual bool notifiesOfArchivedFaxes();
  virtual void setNotifiesOfArchivedFaxes(bool notifies);
  virtual bool addsMetadataToArchivedFaxes();
  virtual void setAddsMetadataToArchivedFaxes(bool adds);
  virtual double faxArchiveDestinationRetryTimeInterval();
  virtual void setFaxArchiveDestinationRetryTimeInterval(double seconds);
  virtual void discardDigitalFaxArchiveSettingsChanges();
  virtual bool commitDigitalFaxArchiveSettingsChangesWithError(foundation::Error* error = nullptr);

  // ---- "productResearchSettings"
  virtual bool notifiesForRapidSnapshots();
  virtual void setNotifiesForRapidSnapshots(bool notifies);
  virtual void discardProductResearchSettingsChanges();
  virtual bool commitProductResearchSettingsChangesWithError(foundation::Error* error = nullptr);

  // ---- "deviceInformation" (read only)
  virtual std::optional<std::string> modelName();

  // Asks the agent to switch off every feature of the device.
  virtual void disableAllFeatures();

  // ---- the generic operations under the typed ones
  // The newest pending value (the null marker reads as nothing), else the
  // agent's through the manager (the default when the agent cannot be
  // asked; the agent may be started only without a default).
  virtual std::optional<foundation::Value> settingForKey(const std::string& key, const std::string& feature,
                                                         const std::optional<foundation::Value>& defaultValue);
  // Into layer 0; nothing removes the key from layer 0 only.
  virtual void setSetting(std::optional<foundation::Value> value, const std::string& key, const std::string& feature);
  // Empties layer 0 of the feature; older layers stay.
  virtual void discardChangesForFeature(const std::string& feature);

  const std::shared_ptr<DMMDeviceMonitorManager>& manager() const { return manager_; }
  const std::string& serialNumber() const { return serialNumber_; }
  std::mutex& modifiedSettingsLock() { return modifiedSettingsLock_; }
  // Guarded by modifiedSettingsLock(); nothing until the first write.
  std::optional<PendingSettings>& modifiedSettings() { return modifiedSettings_; }

 private:
  friend class DMMDeviceMonitorManager;
  DMMDeviceMonitorSettingsProxy() = default;
  bool commitFeature(const char* feature, foundation::Error* error);
  bool readBoolean(const char* key, const char* feature, bool whenAbsent, bool startsAgent);
  // The last reference went: pending layers are dropped, and the proxy goes
  // back to its manager's pool.
  static void lastReleased(DMMDeviceMonitorSettingsProxy* proxy);

  std::mutex modifiedSettingsLock_;
  std::shared_ptr<DMMDeviceMonitorManager> manager_;
  std::string serialNumber_;
  std::optional<PendingSettings> modifiedSettings_;
};

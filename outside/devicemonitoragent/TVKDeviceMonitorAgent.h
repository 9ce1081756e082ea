// The stand-in device monitor agent's root object: the settings it keeps per
// device serial number and feature in one property-list file of its user
// (mode 0600, written whole and atomically after each change), the alert
// observers of each device, and a log of the messages it handled.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/notification_center.h"
#include "foundation/value.h"
#include "ipc/distant_object.h"

class TVKDeviceMonitorAgent final : public ipc::DistantTarget, public std::enable_shared_from_this<TVKDeviceMonitorAgent> {
 public:
  // $XDG_DATA_HOME/com.qx.devicemonitor/DeviceSettings.plist.
  static std::string defaultSettingsPath();

  // Reads the settings file; one that cannot be read is set aside (".damaged")
  // and the agent starts empty. Observes the end of connections, whose
  // observers it drops.
  static std::shared_ptr<TVKDeviceMonitorAgent> create(std::string settingsPath);
  ~TVKDeviceMonitorAgent();

  bool handle(const std::string& selector, const ipc::DistantArguments& arguments, ipc::DistantValue* answer,
              ipc::DistantConnection& connection) override;

  // The settings of one feature of a device, or nothing.
  std::optional<foundation::Dictionary> settings(const std::string& feature, const std::string& serialNumber) const;
  std::size_t observerCount(const std::string& serialNumber) const;

 private:
  struct Observer {
    std::shared_ptr<ipc::DistantObject> proxy;
    foundation::Array alerts;  // the alert IDs it asked for; none or "all": every alert
  };
  explicit TVKDeviceMonitorAgent(std::string settingsPath) : path_(std::move(settingsPath)) {}
  void load();
  bool save();
  void setSettings(const foundation::Dictionary& changes, const std::string& feature, const std::string& serialNumber);
  void disableAllFeatures(const std::string& serialNumber);
  void resolveLegacySettings(const foundation::Dictionary& urisBySerialNumber);
  void reportAlerts(const foundation::Array& alerts, const std::string& serialNumber);
  void dropObserversOfEndedConnections();

  const std::string path_;
  mutable std::mutex lock_;  // guards what follows
  // {"devices": {serial or older URI: {feature: settings}}, "serialNumbers": {URI: serial}}
  foundation::Dictionary store_;
  std::map<std::string, std::vector<Observer>> observers_;
  bool setupAssistantRunning_ = false;
  foundation::ObserverToken connectionDeaths_;
};

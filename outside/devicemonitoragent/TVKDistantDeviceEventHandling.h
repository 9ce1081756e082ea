// The device monitor agent as its clients reach it: its login-item label,
// the distant connection it serves for each user, the messages of its root
// object (TVKDistantDeviceEventHandling) and of the alert observers it calls
// back (TVKProductStatusAlertsObserver), and the control messages of the
// stand-in that tests use.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/value.h"
#include "ipc/distant_object.h"

inline constexpr const char* kTVKDeviceMonitorLabel = "com.qx.devicemonitor";
inline constexpr const char* kTVKDeviceMonitorConnectionBaseName = "com.qx.printerutility.devicemonitorconnection";

// "<base name>.<user name>", the user name's characters that cannot stand
// in a service name written as "_" and two hexadecimal digits; nothing for
// an empty user name.
std::optional<std::string> TVKDeviceMonitorConnectionName(const std::string& userName);

// The messages of the root object.
inline constexpr const char* kTVKResolveLegacySettingsMessage = "resolveLegacySettingsFromDeviceURIsToSerialNumbers:";
inline constexpr const char* kTVKSettingsForFeatureMessage = "settingsForFeature:forDeviceWithSerialNumber:";
inline constexpr const char* kTVKSetSettingsMessage = "setSettings:forFeature:forDeviceWithSerialNumber:";
inline constexpr const char* kTVKDisableAllFeaturesMessage = "disableAllFeaturesForDeviceWithSerialNumber:";
inline constexpr const char* kTVKDisableAllFeaturesExcludedMessage = "disableAllFeaturesForDevicesExcludedFromSet:";
inline constexpr const char* kTVKSerialNumberForDeviceMessage = "serialNumberForDeviceWithURI:";
inline constexpr const char* kTVKNoteSetupAssistantMessage = "noteSetupAssistantIsRunning:";
inline constexpr const char* kTVKAddObserverMessage = "addObserver:device:alerts:";
inline constexpr const char* kTVKRemoveAlertsObserverMessage = "removeAlertsObserver:device:";
// The one message of an alert observer: the device's current alerts (an
// array of dictionaries with the kDMMDeviceAlert… keys) and its serial
// number.
inline constexpr const char* kTVKProductStatusAlertsDidChangeMessage =
    "productStatusAlertsDidChange:forDeviceWithSerialNumber:";
// Control messages of the stand-in: report these alerts of the device to
// its observers; learn the serial number of a device URI.
inline constexpr const char* kTVKReportAlertsMessage = "reportAlerts:forDeviceWithSerialNumber:";
inline constexpr const char* kTVKLearnSerialNumberMessage = "setSerialNumber:forDeviceWithURI:";

// The agent's root object in a client: each message answers how it went;
// the two questions give their answer (nothing when the agent has none).
class TVKDistantDeviceEventHandling {
 public:
  explicit TVKDistantDeviceEventHandling(std::shared_ptr<ipc::DistantObject> proxy) : proxy_(std::move(proxy)) {}

  ipc::PortFailure resolveLegacySettingsFromDeviceURIsToSerialNumbers(const foundation::Dictionary& urisBySerialNumber);
  ipc::PortFailure settingsForFeature(const std::string& feature, const std::string& serialNumber,
                                      std::optional<foundation::Dictionary>* settings);
  ipc::PortFailure setSettings(const foundation::Dictionary& settings, const std::string& feature,
                               const std::string& serialNumber);
  ipc::PortFailure disableAllFeaturesForDeviceWithSerialNumber(const std::string& serialNumber);
  // The set travels as an array of its members.
  ipc::PortFailure disableAllFeaturesForDevicesExcludedFromSet(const foundation::Array& serialNumbers);
  ipc::PortFailure serialNumberForDeviceWithURI(const std::string& uri, std::optional<std::string>* serialNumber);
  ipc::PortFailure noteSetupAssistantIsRunning(bool running);
  ipc::PortFailure addObserver(const std::shared_ptr<ipc::DistantTarget>& observer, const std::string& serialNumber,
                               const foundation::Array& alerts);
  ipc::PortFailure removeAlertsObserver(const std::shared_ptr<ipc::DistantTarget>& observer,
                                        const std::string& serialNumber);

  const std::shared_ptr<ipc::DistantObject>& proxy() const { return proxy_; }

 private:
  std::shared_ptr<ipc::DistantObject> proxy_;
};

// What an alert observer implements; its messages come on the run loops
// registered with the client's connection.
class TVKProductStatusAlertsObserver {
 public:
  virtual ~TVKProductStatusAlertsObserver() = default;
  virtual void productStatusAlertsDidChange(const foundation::Array& alerts, const std::string& serialNumber) = 0;
};

// Exports an observer by reference: the distant object that carries its
// message to it. One adapter per observer keeps the agent's proxies of it
// one object.
class TVKProductStatusAlertsObserverExport final : public ipc::DistantTarget {
 public:
  explicit TVKProductStatusAlertsObserverExport(std::weak_ptr<TVKProductStatusAlertsObserver> observer)
      : observer_(std::move(observer)) {}
  bool handle(const std::string& selector, const ipc::DistantArguments& arguments, ipc::DistantValue* answer,
              ipc::DistantConnection& connection) override;

 private:
  std::weak_ptr<TVKProductStatusAlertsObserver> observer_;
};

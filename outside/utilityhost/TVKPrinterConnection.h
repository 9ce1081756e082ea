// The host's connection to the device of one device window: the (resolved)
// service description the plug-ins hand to the umbrella, what the host
// knows of the device (names, address, serial number), its connection type,
// whether it is online, the status interfaces made for it and a cache of
// features the plug-ins read.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/device/ADMServiceInfo.h"
#include "core/runtime/DMProtocolHelpers.h"
#include "foundation/key_value.h"
#include "foundation/value.h"

// Connection types.
enum : int { kTVKConnectionTypeUSB = 1, kTVKConnectionTypeNetwork = 2, kTVKConnectionTypeOther = 3 };

// Keys of deviceInfo().
inline constexpr const char* kTVKDeviceInfoModelNameKey = "TVKDeviceInfoModelName";
inline constexpr const char* kTVKDeviceInfoNameKey = "TVKDeviceInfoName";
inline constexpr const char* kTVKDeviceInfoSerialNumberKey = "TVKDeviceInfoSerialNumber";
inline constexpr const char* kTVKDeviceInfoAddressKey = "TVKDeviceInfoAddress";

// Contract.
// - lock() is the connection object's own lock (recursive): every member
//   takes it, and a caller holds it to make several calls at once (as the
//   reachability checker does when it asks for a status interface).
// - Values the device must be asked for (a model or serial number the
//   description lacks) are read once, through the device status (within its
//   time limit), and kept. The description's own values are read as they
//   stand: Core's fallbacks for a missing name or model ask the device
//   without such a limit.
class TVKPrinterConnection : public foundation::Object {
 public:
  // Online when `resolved`; nothing without a description.
  static std::shared_ptr<TVKPrinterConnection> connectionWithServiceInfo(std::shared_ptr<ADMServiceInfo> serviceInfo,
                                                                         bool resolved);

  std::shared_ptr<ADMServiceInfo> resolvedServiceInfo() const;
  // The description's device name, when it has one.
  std::optional<std::string> deviceName() const;
  // The description's model name, else the one the device reports.
  std::optional<std::string> modelName() const;
  // The description's device name, else its Bonjour service name, else its
  // host name, else the model name.
  std::optional<std::string> printerName() const;
  // The description's serial number, else the one the device reports.
  std::optional<std::string> serialNumber() const;
  // The device's URI.
  std::optional<std::string> deviceAddress() const;
  // The model name, printer name, serial number and address that are known.
  foundation::Dictionary deviceInfo() const;
  // 1 USB; 2 network (IPP, Bonjour, socket, LPD); 3 anything else.
  int connectionType() const;

  bool isOnline() const;
  void setOnline(bool online);

  // The status interface for the protocol, made with the umbrella's status
  // factory on first request and kept; nothing when the device has none.
  std::shared_ptr<foundation::Object> statusInterfaceForProtocol(const DMObjCProtocol* protocol) const;

  void cacheFeature(const foundation::Value& feature, const std::string& key);
  std::optional<foundation::Value> cachedFeatureForKey(const std::string& key) const;

  std::recursive_mutex& lock() const { return lock_; }

  std::string description() const override;

 private:
  // A text of the description's own dictionary.
  std::optional<std::string> specText(const char* key) const;
  // The device status's answer, read once.
  std::optional<std::string> deviceValue(std::optional<std::optional<std::string>>& cache, bool serial) const;

  std::shared_ptr<ADMServiceInfo> serviceInfo_;
  bool online_ = false;
  mutable std::recursive_mutex lock_;
  mutable std::map<std::string, std::shared_ptr<foundation::Object>> interfaces_;
  mutable std::optional<std::optional<std::string>> deviceModel_;
  mutable std::optional<std::optional<std::string>> deviceSerial_;
  foundation::Dictionary features_;
};

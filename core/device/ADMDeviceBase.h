// The base of device plug-ins' device objects: answers model, vendor, name
// and serial number from what the service dictionary told it, else from the device's
// IEEE 1284 device ID, which subclasses read from the device.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/device/IDMDevice.h"
#include "foundation/key_value.h"

class ADMCoreModelInfo;

// Contract.
// - The fields are guarded by one lock, never held while the device is asked
//   for its ID, so a device may be used from several threads.
// - isReachable() waits at most reachabilityTimeout() seconds (a setting, 5.0
//   by default) for the device ID.
class ADMDeviceBase : public foundation::Object, public IDMDevice {
 public:
  // How long cachedDeviceID() and isReachable() wait by default, in seconds.
  static constexpr double kDMDefaultDeviceIDTimeout = 5.0;

  // The model from "modelName" and the vendor from "vendorName"; a service dictionary with
  // a model and no vendor gives vendor "QX". False for no service dictionary. The handler
  // is not kept.
  bool initFromInfo(const std::optional<foundation::Dictionary>& serviceSpec, IDMDeviceHandler* handler) override;
  // None here; subclasses answer the device's parameters.
  std::optional<foundation::Dictionary> retrieveParameters(const std::optional<std::vector<std::string>>& parameters,
                                                           IDMDeviceHandler* handler) override;
  // True when the device gives its ID within reachabilityTimeout().
  bool isReachable() override;
  // None here; subclasses read the device ID from the device.
  std::optional<std::string> newRetrievedDeviceIDWithTimeout(double seconds) override;

  // The stored ID, else one read with 5.0 seconds (stored when there is one).
  std::optional<std::string> cachedDeviceID();
  // The model information of model(), cached.
  std::shared_ptr<ADMCoreModelInfo> modelInfo();

  // Stored values, else from the cached device ID (keys "MODEL:"/"MDL:",
  // "MANUFACTURER:"/"MFG:", "DESCRIPTION:"/"DES:", "SERN:"/"SN:"), stored
  // when found. name() falls back to the stored model.
  std::optional<std::string> model() override;
  std::optional<std::string> vendor();
  std::optional<std::string> name() override;
  std::optional<std::string> serialNumber();
  // Whether the value is stored, without reading the device.
  bool hasModel() const;
  bool hasVendor() const;
  bool hasName() const;
  bool hasSerialNumber() const;

  void setModel(std::optional<std::string> model);
  void setVendor(std::optional<std::string> vendor);
  void setName(std::optional<std::string> name);
  void setSerialNumber(std::optional<std::string> serialNumber);
  std::optional<std::string> deviceID() const;
  void setDeviceID(std::optional<std::string> deviceID);

  double reachabilityTimeout() const;
  void setReachabilityTimeout(double seconds);

 private:
  // The stored field, else the value of the keys in the cached device ID,
  // stored when found.
  std::optional<std::string> storedOrFromDeviceID(std::optional<std::string> ADMDeviceBase::*field, const char* key,
                                                  const char* secondKey);

  mutable std::recursive_mutex lock_;
  std::optional<std::string> model_;
  std::optional<std::string> vendor_;
  std::shared_ptr<ADMCoreModelInfo> modelInfo_;
  std::optional<std::string> deviceID_;
  std::optional<std::string> name_;
  std::optional<std::string> serialNumber_;
  double reachabilityTimeout_ = kDMDefaultDeviceIDTimeout;
};

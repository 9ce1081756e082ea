// The device object of the "IP" plug-in: a network device at the spec's host
// name or address, asked over SNMP for its IEEE 1284 device ID, from which
// it answers its model, vendor, name and serial number.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "core/device/IDMDevice.h"
#include "foundation/key_value.h"

class ADMIPDevice final : public foundation::Object, public IDMDevice {
 public:
  // The spec's "params" must name the device by "HostName", "IPAddress" or
  // "AllIPAddresses".
  bool initFromInfo(const std::optional<foundation::Dictionary>& spec, IDMDeviceHandler* handler) override;
  // "modelName", "vendorName" and "deviceName" and the "SerialNumber" of
  // "params", from the device ID; none when the device gives no ID within the
  // time limit (the handler is asked about cancellation between requests).
  std::optional<foundation::Dictionary> retrieveParameters(const std::optional<std::vector<std::string>>& parameters,
                                                           IDMDeviceHandler* handler) override;
  // Whether the device gives its ID within the time limit setting.
  bool isReachable() override;
  // Asks for at most the time limit setting.
  std::optional<std::string> newRetrievedDeviceIDWithTimeout(double seconds) override;
  std::optional<std::string> name() override;
  std::optional<std::string> model() override;

  std::string description() const override;

 private:
  std::optional<std::string> deviceID(double seconds, IDMDeviceHandler* handler);

  std::string host_;
  std::mutex lock_;
  std::optional<std::string> model_;
  std::optional<std::string> deviceID_;  // the last ID read
};

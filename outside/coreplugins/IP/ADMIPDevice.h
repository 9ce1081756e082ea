// The device object of the "IP" plug-in: a network device at the service dictionary's host
// name or address, asked over SNMP for its IEEE 1284 device ID, from which
// the device base answers its model, vendor, name and serial number.
#pragma once

#include <optional>
#include <string>

#include "core/device/ADMDeviceBase.h"

class ADMIPDevice final : public ADMDeviceBase {
 public:
  // The service dictionary's "params" must name the device by "HostName", "IPAddress" or
  // "AllIPAddresses". Unless the service dictionary's "DMSkipReachabilityCheckKey" is YES,
  // the device must give its ID within the time limit.
  bool initFromInfo(const std::optional<foundation::Dictionary>& serviceInfo, IDMDeviceHandler* handler) override;
  // "modelName", "vendorName" and "deviceName" and the "SerialNumber" of
  // "params" (values told by the service dictionary win over the device ID's); none when
  // the device gives no ID within the time limit (the handler is asked about
  // cancellation between requests).
  std::optional<foundation::Dictionary> retrieveParameters(const std::optional<std::vector<std::string>>& parameters,
                                                           IDMDeviceHandler* handler) override;
  // Asks for at most the time limit setting.
  std::optional<std::string> newRetrievedDeviceIDWithTimeout(double seconds) override;
  // The name the device reports now (a network device may be renamed), else
  // what the base answers.
  std::optional<std::string> name() override;

  std::string description() const override;

 private:
  std::optional<std::string> readDeviceID(double seconds, IDMDeviceHandler* handler);

  std::string host_;
};

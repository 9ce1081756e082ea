// The status of a printer reached by IPP: a Get-Printer-Attributes request
// through the provider registry's IDMIPPPrinter answers availability, the
// serial number and the model.
#pragma once

#include <optional>
#include <string>

#include "core/device/ADMFunctionalService.h"
#include "devicemodel/ADMDeviceStatus.h"
#include "ipp/ADMIPPInterfaces.h"

// Contract.
// - Each read sends one request for "printer-make-and-model",
//   "printer-uuid" and "printer-device-id" on a printer object of its own,
//   scheduled on the calling thread's run loop in the status read mode, with
//   the status time limit as its timeout; a request still open at the limit
//   is cancelled.
// - Available: the printer answered without an error. Serial number: the
//   "SN" of "printer-device-id", else "printer-uuid". Model:
//   "printer-make-and-model".
class ADMIPPDeviceStatus final : public ADMServiceInterfaceImp, public ADMDeviceStatus {
 public:
  // Whether the description's printer is reached by IPP: connection type or
  // service name "IPP", or an "ipp", "ipps" or "ippusb" URI.
  static bool servesServiceInfo(const ADMServiceInfo& serviceInfo);

  bool initWithServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo) override;

  bool isAvailable() const override;
  std::optional<std::string> deviceSerialNumber() override;
  std::optional<std::string> humanReadableModelName() override;

  // The serial number of a device ID ("SN:" or "SERN:"), nothing without one.
  static std::optional<std::string> serialNumberOfDeviceID(const std::string& deviceID);

 private:
  // One answer of the printer; nothing when it did not answer in time or
  // answered with an error.
  std::optional<DMIPPAttributes> readAttributes() const;
};

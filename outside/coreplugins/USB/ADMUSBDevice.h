// The device object of the "USB" plug-in: a USB device found in the machine's
// registry of USB device nodes by its location (the image-capture layer's
// encoding), with the vendor and product IDs it must have.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/device/ADMDeviceBase.h"
#include "usb/registry.h"

class ADMUSBDevice final : public ADMDeviceBase {
 public:
  // The service dictionary's "params" must hold "USBLocationID"; "USBVendorID" and
  // "USBProductID", when given, must match the device found there.
  bool initFromInfo(const std::optional<foundation::Dictionary>& serviceInfo, IDMDeviceHandler* handler) override;
  // The product name as "modelName", the vendor name as "vendorName" and the
  // serial number, the IDs and the location in "params"; none when no
  // matching device is at the location.
  std::optional<foundation::Dictionary> retrieveParameters(const std::optional<std::vector<std::string>>& parameters,
                                                           IDMDeviceHandler* handler) override;
  bool isReachable() override;
  // The device ID of the device's printer interface; the request's own time
  // limit bounds it.
  std::optional<std::string> newRetrievedDeviceIDWithTimeout(double seconds) override;
  // The model: from the service dictionary, else the device's product name.
  std::optional<std::string> name() override;
  std::optional<std::string> model() override;

  std::string description() const override;

  // The device's printer interface claimed for bulk transfers; null when
  // the device is gone, has no printer interface or cannot be claimed.
  std::unique_ptr<usb::PrinterPipe> newPrinterPipe() const;

 private:
  // The node at the location whose IDs match, with its properties.
  std::optional<usb::Registry::Node> findNode() const;

  std::uint32_t locationID_ = 0;
  std::optional<std::uint16_t> vendorID_;
  std::optional<std::uint16_t> productID_;
};

// The discovery session of the "USB" plug-in: the maker's devices among the
// machine's USB device nodes, read again on the kernel's device events and
// at an interval, on the shared discovery thread.
#pragma once

#include <cstdlib>

#include "core/device/ADMServiceDiscoveryBase.h"

// QX_DMF_USB_DISCOVERY_INTERVAL: seconds between two reads of the device
// nodes besides those the kernel's device events cause (default 5).
inline double DMUSBDiscoveryInterval() {
  if (const char* text = std::getenv("QX_DMF_USB_DISCOVERY_INTERVAL"); text && *text) {
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (!*end && value >= 0.01 && value <= 86400) return value;
  }
  return 5.0;
}

// Contract.
// - Each read lists the registry's device nodes; a node whose vendor name
//   is an accepted one is reported, with what the USB device answers
//   (vendorName, modelName, as asked deviceName, the product, and params
//   USBLocationID, USBVendorID, USBProductID, SerialNumber). With
//   "DMSkipReachabilityCheckKey" NO the device must also answer isReachable.
// - A reported device missing from a later read is reported removed.
class ADMUSBServiceDiscovery final : public ADMServiceDiscoveryBase {
 public:
  bool initWithServiceName(const std::string& serviceName, const std::string& connectionType,
                           const foundation::Dictionary& parameters) override;
};

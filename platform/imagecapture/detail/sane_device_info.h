// What the suite knows of a device SANE lists: its name, maker and model from
// SANE's record, its transport and identity from the device name (the USB bus
// address, looked up in sysfs), or, for network scanners on a generic
// backend, from the device itself (its DNS-SD announcement, which the Avahi
// daemon gives where one runs, and its eSCL capabilities), and the driver
// that serves it. An optional "qx-devices.plist" overrides the result.
#pragma once

#include <string>

#include "imagecapture/device.h"

namespace imagecapture::detail {

// One entry of SANE's device list.
struct SaneDeviceRecord {
  std::string name;  // "backend:device"
  std::string vendor;
  std::string model;
  std::string type;
};

// The device described by a SANE record; USB details are read under
// usbSysfsRoot, the backend module is looked up beside libsane, and the
// description file of the SANE configuration folder is applied last.
DeviceInfo deviceInfoForSaneRecord(const SaneDeviceRecord& record, const std::string& usbSysfsRoot);

}  // namespace imagecapture::detail

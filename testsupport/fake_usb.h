// Fake sysfs trees of USB device nodes (/sys/bus/usb/devices), for the
// tests of everything that reads the machine's USB devices.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "testsupport/testsupport.h"

namespace testsupport {

struct FakeUSBNode {
  std::string name;  // the sysfs entry, "1-4.2"
  unsigned bus = 1;
  unsigned device = 2;
  std::string portPath;  // "4.2"
  std::uint16_t vendorID = 0;  // idVendor and idProduct; 0: not written
  std::uint16_t productID = 0;
  std::optional<std::string> manufacturer, product, serial;  // sysfs's strings
  // String indexes of the device descriptor (0: none).
  std::uint8_t manufacturerIndex = 0, productIndex = 0, serialIndex = 0;
};

// A temporary sysfs folder of USB nodes.
class FakeUSBSysfs {
 public:
  FakeUSBSysfs();
  const std::string& root() const { return root_; }
  // The node's attributes and its device descriptor ("descriptors").
  void add(const FakeUSBNode& node);
  // An interface entry, which readers of devices skip.
  void addInterface(const std::string& name);
  // A printer interface entry ("1-4:1.0") with its bulk endpoints
  // (addresses; 0: none).
  void addPrinterInterface(const std::string& name, std::uint8_t number, std::uint8_t bulkOut, std::uint8_t bulkIn);

 private:
  TempDir dir_{"qx-sysfs"};
  std::string root_;
};

}  // namespace testsupport

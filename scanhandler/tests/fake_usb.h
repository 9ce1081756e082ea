// A fake sysfs tree of USB devices and a registry over it whose devices
// answer string requests from a table, for the device-identity tests.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "scanhandler/SHUSBRegistry.h"
#include "testsupport/fake_usb.h"

namespace shtest {

struct FakeUSBDevice {
  std::string name;  // the sysfs entry, "1-4.2"
  unsigned bus = 1;
  unsigned device = 2;
  std::string portPath;  // "4.2"
  std::optional<std::string> manufacturer, product, serial;  // sysfs attributes
  // Device descriptor string indexes (0: none) and the string descriptors
  // the device returns, by index, as raw reply bytes.
  std::uint8_t manufacturerIndex = 0, productIndex = 0, serialIndex = 0;
  std::map<std::uint8_t, std::vector<std::uint8_t>> strings;
};

// A string descriptor reply for ASCII text.
std::vector<std::uint8_t> stringDescriptor(const std::string& ascii);

class FakeUSBTree {
 public:
  const std::string& root() const { return sysfs_.root(); }
  void add(const FakeUSBDevice& device);
  // An interface entry, which the registry must skip.
  void addInterface(const std::string& name);
  // A registry over the tree whose device requests answer from the table.
  std::shared_ptr<SHUSBRegistry> registry();
  // Control requests made so far: "usbfs path value".
  std::vector<std::string> requests() const { return *requests_; }

 private:
  testsupport::FakeUSBSysfs sysfs_;
  std::shared_ptr<std::map<std::string, FakeUSBDevice>> byNodePath_ = std::make_shared<std::map<std::string, FakeUSBDevice>>();
  std::shared_ptr<std::vector<std::string>> requests_ = std::make_shared<std::vector<std::string>>();
};

}  // namespace shtest

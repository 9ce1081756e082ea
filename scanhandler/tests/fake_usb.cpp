// The fake sysfs tree and its scripted devices.
#include "fake_usb.h"

#include <cstdio>
#include <cstring>

namespace shtest {

namespace {

// Tests read USB devices through a real registry class whose control requests are answered from a
// table. FakeUSBTree::add puts each device both into the fake sysfs tree and into a map keyed by
// its usbfs path, and the interfaces made by the registry look their replies up in that map. Map
// and request log are shared by pointer, so a device added after the registry was made still
// answers, and the tree sees each request made.
class ScriptedInterface final : public SHUSBDeviceInterface {
 public:
  ScriptedInterface(foundation::Data descriptor, std::string nodePath,
                    std::shared_ptr<std::map<std::string, FakeUSBDevice>> devices,
                    std::shared_ptr<std::vector<std::string>> requests)
      : SHUSBDeviceInterface(std::move(descriptor)),
        nodePath_(std::move(nodePath)),
        devices_(std::move(devices)),
        requests_(std::move(requests)) {}

  std::optional<std::size_t> deviceRequest(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                           std::uint16_t index, std::uint8_t* buffer,
                                           std::uint16_t length) override {
    char text[96];
    std::snprintf(text, sizeof text, "%s %02X %u %04X %04X %u", nodePath_.c_str(), requestType, request, value,
                  index, length);
    // Logged before the lookups, so a request that gets no answer is recorded too, for example as
    // "/usbfs/001/002 80 6 0302 0409 255".
    requests_->push_back(text);
    auto device = devices_->find(nodePath_);
    if (device == devices_->end()) return std::nullopt;
    // The low byte of the value is the string index: 0x0302 asks for string 2. The other request
    // fields are logged but not checked.
    auto reply = device->second.strings.find(static_cast<std::uint8_t>(value & 0xFF));
    if (reply == device->second.strings.end()) return std::nullopt;
    // A reply longer than the buffer is cut: 10 bytes asked for with length 2 give 2.
    std::size_t n = std::min<std::size_t>(reply->second.size(), length);
    std::memcpy(buffer, reply->second.data(), n);
    return n;
  }

 private:
  std::string nodePath_;
  std::shared_ptr<std::map<std::string, FakeUSBDevice>> devices_;
  std::shared_ptr<std::vector<std::string>> requests_;
};

class ScriptedRegistry final : public SHUSBRegistry {
 public:
  ScriptedRegistry(std::string root, std::shared_ptr<std::map<std::string, FakeUSBDevice>> devices,
                   std::shared_ptr<std::vector<std::string>> requests)
      : SHUSBRegistry(std::move(root), "/usbfs"), devices_(std::move(devices)), requests_(std::move(requests)) {}

 protected:
  std::unique_ptr<SHUSBDeviceInterface> makeDeviceInterface(foundation::Data descriptor,
                                                            const std::string& nodePath) const override {
    return std::make_unique<ScriptedInterface>(std::move(descriptor), nodePath, devices_, requests_);
  }

 private:
  std::shared_ptr<std::map<std::string, FakeUSBDevice>> devices_;
  std::shared_ptr<std::vector<std::string>> requests_;
};

}  // namespace

std::vector<std::uint8_t> stringDescriptor(const std::string& ascii) {
  // The length byte counts itself, the type byte 3 and two bytes per character, so "QX" starts
  // with 6. It holds texts of up to 126 characters (254 bytes).
  std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(2 + 2 * ascii.size()), 3};
  for (char c : ascii) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(0);
  }
  return bytes;
}

void FakeUSBTree::add(const FakeUSBDevice& device) {
  sysfs_.add({.name = device.name,
              .bus = device.bus,
              .device = device.device,
              .portPath = device.portPath,
              .manufacturer = device.manufacturer,
              .product = device.product,
              .serial = device.serial,
              .manufacturerIndex = device.manufacturerIndex,
              .productIndex = device.productIndex,
              .serialIndex = device.serialIndex});
  char nodePath[32];
  // The key must equal the node path the registry passes on, hence the same "/usbfs" prefix as in
  // ScriptedRegistry. Bus 1, device 2 gives "/usbfs/001/002"; a second device with the same
  // numbers replaces the first in the table.
  std::snprintf(nodePath, sizeof nodePath, "/usbfs/%03u/%03u", device.bus, device.device);
  (*byNodePath_)[nodePath] = device;
}

void FakeUSBTree::addInterface(const std::string& name) { sysfs_.addInterface(name); }

std::shared_ptr<SHUSBRegistry> FakeUSBTree::registry() {
  return std::make_shared<ScriptedRegistry>(sysfs_.root(), byNodePath_, requests_);
}

}  // namespace shtest

// The device ID of a USB printer interface, asked of a scripted device.
#include <gtest/gtest.h>

#include <cstring>

#include "testsupport/fake_usb.h"
#include "usb/registry.h"

namespace {

// Checks the device ID lookup against a scripted device. The registry under test finds its nodes
// in a fake sysfs tree, and its overridden factory hands out a device that answers the control
// request with prepared bytes. Registry and device each copy the reply, but the copies share one
// pointer to the request log, so the test can read what was asked; the log must outlive both.
struct Reply {
  std::vector<std::uint8_t> bytes;
  std::vector<std::string>* requests;
};

class ScriptedDevice final : public usb::DeviceInterface {
 public:
  ScriptedDevice(foundation::Data descriptor, const Reply& reply) : DeviceInterface(std::move(descriptor)), reply_(reply) {}
  std::optional<std::size_t> deviceRequest(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                           std::uint16_t index, std::uint8_t* buffer, std::uint16_t length) override {
    char text[64];
    std::snprintf(text, sizeof text, "%02X %u %u %04X %u", requestType, request, value, index, length);
    reply_.requests->push_back(text);
    // The request is logged before this refusal, so a device that refuses still shows what it was
    // asked.
    if (reply_.bytes.empty()) return std::nullopt;
    std::size_t n = std::min<std::size_t>(reply_.bytes.size(), length);
    std::memcpy(buffer, reply_.bytes.data(), n);
    return n;
  }

 private:
  Reply reply_;
};

class ScriptedRegistry final : public usb::Registry {
 public:
  ScriptedRegistry(std::string root, Reply reply) : Registry(std::move(root), "/nowhere"), reply_(std::move(reply)) {}

 protected:
  std::unique_ptr<usb::DeviceInterface> makeDeviceInterface(foundation::Data descriptor,
                                                            const std::string&) const override {
    return std::make_unique<ScriptedDevice>(std::move(descriptor), reply_);
  }

 private:
  Reply reply_;
};

// Prefixes the ID with a two-byte length that counts itself. The 29 characters used below give 31,
// so 00 1F, or 1F 00 with the bytes swapped.
std::vector<std::uint8_t> withLength(const std::string& id, bool bigEndian = true) {
  std::size_t n = id.size() + 2;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(n);
  bytes.push_back(static_cast<std::uint8_t>(bigEndian ? n >> 8 : n & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(bigEndian ? n & 0xFF : n >> 8));
  bytes.insert(bytes.end(), id.begin(), id.end());
  return bytes;
}

TEST(USBPrinterDeviceID, AskedOfThePrinterInterface) {
  testsupport::FakeUSBSysfs sysfs;
  sysfs.add({.name = "1-4", .bus = 1, .device = 5, .portPath = "4"});
  sysfs.addInterface("1-4:1.0");  // a scanner interface (class 6)
  testsupport::makeDirectories(sysfs.root() + "/1-4:1.1");
  testsupport::writeFile(sysfs.root() + "/1-4:1.1/bInterfaceClass", "07\n");
  testsupport::writeFile(sysfs.root() + "/1-4:1.1/bInterfaceNumber", "01\n");
  testsupport::writeFile(sysfs.root() + "/1-4:1.1/bAlternateSetting", " 0\n");
  // Nodes come in name order with interfaces left out, so 1-4 is element 0 and 1-5 element 1.
  sysfs.add({.name = "1-5", .bus = 1, .device = 6, .portPath = "5"});  // no printer interface
  const std::string id = "MFG:QX;MDL:Office 100;SN:CN1;";

  struct Case {
    std::vector<std::uint8_t> reply;
    std::optional<std::string> id;
  };
  const Case cases[] = {
      {withLength(id), id},
      {withLength(id, false), id},
      {{0x00}, std::nullopt},           // too short
      {{}, std::nullopt},               // refused
      {{0x7F, 0x7F, 'A', 'B'}, "AB"},   // a length past the reply: what came
  };
  for (const Case& c : cases) {
    std::vector<std::string> requests;
    ScriptedRegistry registry(sysfs.root(), {c.reply, &requests});
    auto nodes = registry.devices();
    ASSERT_TRUE(nodes && nodes->size() == 2);
    EXPECT_EQ(registry.printerDeviceID((*nodes)[0]), c.id);
    // Exactly one request, without a retry after a bad answer. Index 0100 holds interface 1 in its
    // high byte and alternate setting 0 in its low byte, which shows that interface 0 was passed
    // over.
    EXPECT_EQ(requests, std::vector<std::string>{"A1 0 0 0100 1024"});
    requests.clear();
    EXPECT_FALSE(registry.printerDeviceID((*nodes)[1]));
    EXPECT_TRUE(requests.empty());
  }
}

}  // namespace

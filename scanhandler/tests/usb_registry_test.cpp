// USB string descriptors on byte arrays, location IDs, and the device nodes of
// a fake sysfs tree with strings read from the devices.
#include <gtest/gtest.h>

#include "fake_usb.h"
#include "scanhandler/SHUSBRegistry.h"

using foundation::Value;

namespace {

TEST(USBStringDescriptor, ReadsTheUnitsTheHeaderAndTheReplyAllow) {
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    Bytes bytes;
    std::size_t received;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {{0x0A, 3, 'A', 0, 'B', 0, 'C', 0, 'D', 0}, 10, "ABCD"},
      {{0x0A, 3, 'A', 0, 'B', 0, 'C', 0, 'D', 0}, 6, "AB"},       // short reply
      {{0x0A, 3, 'A', 0, 'B', 0, 'C', 0, 'D', 0}, 7, "AB"},       // half a unit is none
      {{0x07, 3, 'A', 0, 'B', 0, 'C', 0}, 8, "AB"},               // odd length: 7/2 - 1 units
      {{0x0A, 3, 'A', 0, 'B', 0, 0, 0, 0, 0}, 10, "AB"},          // trailing zero units dropped
      {{0x0A, 3, 0, 0, 'B', 0, 0, 0, 0, 0}, 10, std::string("\0B", 2)},
      {{0x01, 3, 'A', 0}, 4, ""},
      {{0x00}, 1, ""},
      {{0x0A}, 1, ""},
      {{0x06, 3, 0xE9, 0x00, 0x3D, 0xD8}, 6, std::nullopt},       // unpaired surrogate
      {{0x08, 3, 0xE9, 0x00, 0x3D, 0xD8, 0xA8, 0xDD}, 8, "\xC3\xA9\xF0\x9F\x96\xA8"},
      {{0x0A, 3, 'A', 0}, 0, std::nullopt},                        // nothing received
  };
  for (const Case& c : cases) EXPECT_EQ(SHUSBStringFromDescriptor(c.bytes.data(), c.received), c.text);

  Bytes full(256, 'x');
  full[0] = 0xFF;
  for (std::size_t i = 3; i < full.size(); i += 2) full[i] = 0;
  EXPECT_EQ(SHUSBStringFromDescriptor(full.data(), full.size()), std::string(126, 'x'));
}

TEST(USBLocationID, BusInTheTopByteThenAPortANibble) {
  struct Case {
    unsigned bus;
    const char* path;
    std::optional<std::uint32_t> location;
  };
  const Case cases[] = {
      {1, "4", 0x01400000},      {1, "4.2", 0x01420000},    {3, "1.2.3.4.5.6", 0x03123456},
      {1, "0", 0x01000000},      {20, "1", 0x14100000},     {1, "1.2.3.4.5.6.7", std::nullopt},
      {256, "1", std::nullopt},  {1, "16", std::nullopt},   {1, "x", std::nullopt},
      {1, "1..2", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(SHUSBLocationID(c.bus, c.path), c.location) << c.bus << " " << c.path;
}

class USBRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.add({.name = "usb1", .bus = 1, .device = 1, .portPath = "0", .manufacturer = "Linux xhci-hcd",
              .product = "xHCI Host Controller"});
    tree.add({.name = "1-4", .bus = 1, .device = 5, .portPath = "4", .manufacturer = "QX",
              .product = "Ossa 300", .serial = "A1B2"});
    // The kernel did not keep the serial number: the device gives it.
    tree.add({.name = "1-4.2", .bus = 1, .device = 7, .portPath = "4.2", .manufacturer = "QX",
              .product = "Brindle 10", .manufacturerIndex = 1, .productIndex = 2, .serialIndex = 3,
              .strings = {{3, shtest::stringDescriptor("SN-77")}}});
    // Nothing in sysfs, and the device refuses the product string.
    tree.add({.name = "3-1", .bus = 3, .device = 2, .portPath = "1", .manufacturerIndex = 1, .productIndex = 2,
              .strings = {{1, shtest::stringDescriptor("Orvan")}}});
    tree.addInterface("1-4:1.0");
  }
  shtest::FakeUSBTree tree;
};

TEST_F(USBRegistry, ListsDevicesWithTheirLocationsAndSkipsInterfaces) {
  auto nodes = tree.registry()->devices();
  ASSERT_TRUE(nodes);
  ASSERT_EQ(nodes->size(), 4u);
  EXPECT_EQ((*nodes)[0].sysfsPath, tree.root() + "/1-4");
  EXPECT_EQ((*nodes)[0].properties,
            (foundation::Dictionary{{kSHUSBLocationIDKey, 0x01400000}, {kSHUSBVendorNameKey, "QX"},
                                    {kSHUSBProductNameKey, "Ossa 300"}, {kSHUSBSerialNumberKey, "A1B2"}}));
  EXPECT_EQ((*nodes)[1].properties.get(kSHUSBLocationIDKey), Value(0x01420000));
  EXPECT_EQ((*nodes)[3].sysfsPath, tree.root() + "/usb1");
  EXPECT_FALSE(SHUSBRegistry(tree.root() + "/missing").devices());
}

TEST_F(USBRegistry, ReadsMissingStringsFromTheDevice) {
  auto registry = tree.registry();
  auto complete = registry->propertiesForLocationID(0x01400000);
  ASSERT_TRUE(complete);
  EXPECT_EQ(complete->get(kSHUSBSerialNumberKey), Value("A1B2"));
  EXPECT_TRUE(tree.requests().empty());  // sysfs had all three

  auto filled = registry->propertiesForLocationID(0x01420000);
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->get(kSHUSBSerialNumberKey), Value("SN-77"));
  EXPECT_EQ(filled->get(kSHUSBProductNameKey), Value("Brindle 10"));  // the refused product keeps sysfs's text
  // Serial number, product, manufacturer, each a get-descriptor request in US English.
  const std::vector<std::string> expected{"/usbfs/001/007 80 6 0303 0409 256", "/usbfs/001/007 80 6 0302 0409 256",
                                          "/usbfs/001/007 80 6 0301 0409 256"};
  EXPECT_EQ(tree.requests(), expected);

  auto partial = registry->propertiesForLocationID(0x03100000);
  ASSERT_TRUE(partial);
  // No serial index: nothing asked for it; the refused product stays absent.
  EXPECT_EQ(*partial, (foundation::Dictionary{{kSHUSBLocationIDKey, 0x03100000}, {kSHUSBVendorNameKey, "Orvan"}}));

  EXPECT_FALSE(registry->propertiesForLocationID(0x05100000));
}

}  // namespace

// The USB device nodes of a fake sysfs tree: their IDs, and the shared
// registry that tests replace. (Tolvane's tests cover strings and locations.)
#include "usb/registry.h"

#include <gtest/gtest.h>

#include "testsupport/fake_usb.h"

using foundation::Dictionary;

namespace {

// Checks what the registry makes of a fake sysfs tree, and that the process-wide shared registry
// can be swapped and restored. The first part compares whole property dictionaries, so an extra
// property fails as much as a missing one.
TEST(USBRegistry, ReadsVendorAndProductIDs) {
  testsupport::FakeUSBSysfs sysfs;
  sysfs.add({.name = "1-4", .bus = 1, .device = 5, .portPath = "4", .vendorID = 0x0a5f, .productID = 0x00d1,
             .manufacturer = "QX", .product = "Ossa 300", .serial = "A1B2"});
  sysfs.add({.name = "2-1", .bus = 2, .device = 3, .portPath = "1"});
  testsupport::writeFile(sysfs.root() + "/2-1/idVendor", "zz\n");  // unreadable: left out
  auto nodes = usb::Registry(sysfs.root()).devices();
  ASSERT_TRUE(nodes);
  ASSERT_EQ(nodes->size(), 2u);
  // Location 0x01400000 is bus 1 in the top byte and port 4 in the nibble at bit 20.
  EXPECT_EQ((*nodes)[0].properties,
            (Dictionary{{usb::kLocationIDKey, 0x01400000},
                        {usb::kVendorIDKey, 0x0a5f},
                        {usb::kProductIDKey, 0x00d1},
                        {usb::kVendorNameKey, "QX"},
                        {usb::kProductNameKey, "Ossa 300"},
                        {usb::kSerialNumberKey, "A1B2"}}));
  EXPECT_EQ((*nodes)[1].properties, (Dictionary{{usb::kLocationIDKey, 0x02100000}}));
}

TEST(USBRegistry, SharedRegistryCanBeReplaced) {
  auto machine = usb::Registry::shared();
  // Holds only while QX_USB_SYSFS_ROOT does not point elsewhere.
  EXPECT_EQ(machine->sysfsRoot(), "/sys/bus/usb/devices");
  auto fake = std::make_shared<usb::Registry>("/nowhere");
  usb::Registry::setShared(fake);
  EXPECT_EQ(usb::Registry::shared(), fake);
  // Null brings the machine's registry back, which also keeps the fake from leaking into later
  // tests in the process.
  usb::Registry::setShared(nullptr);
  EXPECT_EQ(usb::Registry::shared()->sysfsRoot(), "/sys/bus/usb/devices");
}

}  // namespace

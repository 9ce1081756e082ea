// The "USB" plug-in's discovery session through Core's discovery, over a
// fake sysfs tree of USB device nodes (which sends no kernel events: the
// reads at the interval see its changes).
#include "coreplugins/USB/ADMUSBServiceDiscovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "core/device/ADMBaseDiscovery.h"
#include "core/device/DMServiceKeys.h"
#include "coreplugins/tests/discovery_events.h"
#include "testsupport/fake_usb.h"
#include "testsupport/main_loop.h"
#include "usb/registry.h"

using foundation::Dictionary;

namespace {

// Both devices are in the fake tree, and the shared registry reads that tree, before the session
// is created. Members are destroyed in reverse order, so the session object is released before the
// tree and the interval setting.
class USBDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    // The location ID follows from bus and port path: bus 1 and port 4 give the 0x01400000
    // expected below.
    sysfs.add({.name = "1-4", .bus = 1, .device = 5, .portPath = "4", .vendorID = 0x0a5f, .productID = 0x00d1,
               .manufacturer = "QX", .product = "Office 100", .serial = "CN9"});
    // Another maker's device in the same tree. The tests expect exactly one service, so the
    // session has to leave this one out.
    sysfs.add({.name = "1-5", .bus = 1, .device = 6, .portPath = "5", .vendorID = 0x1234, .productID = 0x0001,
               .manufacturer = "Acme", .product = "Z", .serial = "9"});
    usb::Registry::setShared(std::make_shared<usb::Registry>(sysfs.root(), usbfs.path()));
    discovery = ADMBaseDiscovery::initWithChannelNames(std::vector<std::string>{"Print"});
    discovery->setParameters(Dictionary{{kDMSkipReachabilityCheckProp, false}});
    discovery->setDelegate(events);
  }
  void TearDown() override {
    // The session ends while the registry it was set up with is still the shared one.
    discovery->invalidate();
    usb::Registry::setShared(nullptr);
  }

  testsupport::ScopedEnv interval{"QX_DMF_USB_DISCOVERY_INTERVAL", "0.05"};
  testsupport::FakeUSBSysfs sysfs;
  testsupport::TempDir usbfs;
  std::shared_ptr<ADMBaseDiscovery> discovery;
  std::shared_ptr<DMDiscoveryEvents> events = std::make_shared<DMDiscoveryEvents>();
  const std::vector<std::string> usbOnly{kUSBConnectionType};
};

TEST_F(USBDiscovery, FindsTheMakersDeviceAndRemovesItAtTheReadAfterItLeft) {
  // USB sessions are asked for no parameters by default: they report all.
  auto found = discovery->performDiscoveryForConnectionTypes(usbOnly, 0.2);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  const auto& service = found->front();
  EXPECT_EQ(service->connectionType(), "USB");
  EXPECT_EQ(service->vendorName(), "QX");
  EXPECT_EQ(service->modelName(), "Office 100");
  EXPECT_EQ(service->deviceName(), "Office 100");
  Dictionary params = service->connectionParams();
  EXPECT_EQ(params.get(kSerialNumberParam).stringValue(), "CN9");
  EXPECT_EQ(params.get(kUSBVendorIDParam).integerValue(), 0x0a5f);
  EXPECT_EQ(params.get(kUSBLocationIDParam).integerValue(), 0x01400000);
  // The space in the product name is escaped as %20.
  EXPECT_EQ(service->uri(), "usb://QX/Office%20100?serial=CN9");

  // The first half returned its services directly. From here they arrive through the delegate
  // while the main loop runs.
  discovery->scheduleInRunLoop(foundation::RunLoop::main(), foundation::kDefaultRunLoopMode);
  // Drops whatever the first pass reported, so that the counts awaited below start from zero.
  events->clear();
  discovery->scheduleDiscoveryForConnectionTypes(usbOnly);
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return events->found().size() == 1; }));
  std::filesystem::remove_all(std::filesystem::path(sysfs.root()) / "1-4");
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return events->removed().size() == 1; }));
  // Compared by content, since the removed service need not be the same object as the found one.
  EXPECT_TRUE(events->removed().front()->isEqual(events->found().front().get()));
  // A device that comes back is found again.
  sysfs.add({.name = "1-4", .bus = 1, .device = 7, .portPath = "4", .vendorID = 0x0a5f, .productID = 0x00d1,
             .manufacturer = "QX", .product = "Office 100", .serial = "CN9"});
  // The events were not cleared, so the second find brings the count to 2. The device returns with
  // number 7 instead of 5, on the same port.
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return events->found().size() == 2; }));
}

TEST_F(USBDiscovery, OnlyTheParametersAskedForAreFilledIn) {
  // An empty list is not the same as setting none: the serial number is now left out, while the
  // model name is still filled in.
  discovery->setParametersToResolve(std::vector<std::string>{}, kUSBConnectionType);
  auto found = discovery->performDiscoveryForConnectionTypes(usbOnly, 0.2);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_FALSE(found->front()->connectionParams().contains(kSerialNumberParam));
  EXPECT_EQ(found->front()->modelName(), "Office 100");
}

}  // namespace

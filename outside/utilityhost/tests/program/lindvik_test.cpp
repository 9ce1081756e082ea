// Lindvik headless: device windows open for the device URIs of its command
// line and of "qxutility" URLs delivered with qx-open-url, one per device,
// through the scheme it registered; a second start hands its URIs over.
#include "desktop/application_registry.h"
#include "lindvik_fixture.h"

using namespace lindvik_test;

TEST_F(LindvikTest, OpensOneWindowPerDeviceFromItsCommandLineAndFromURLs) {
  const std::string office = simulatedDevice("office", "QX Ossa 5000");
  const std::string plotter = simulatedDevice("plotter", "QX Plotwell T500");
  start({office});
  ASSERT_TRUE(waitForLog("The window of " + office + " is open")) << errors();
  ASSERT_TRUE(waitUntilListening());

  // The scheme is Lindvik's now: qx-open-url finds it without being told.
  auto handler = desktop::ApplicationRegistry::shared().defaultApplicationForURLScheme(kTVKUtilityURLScheme);
  ASSERT_TRUE(handler);
  EXPECT_EQ(handler->bundleIdentifier, kTVKUtilityHostBundleIdentifier);
  EXPECT_EQ(openDevice(plotter), 0);
  ASSERT_TRUE(waitForLog("The window of " + plotter + " is open")) << errors();

  // Once per device: asked again, the open window comes to the front.
  EXPECT_EQ(openDevice(office, kTVKUtilityHostBundleIdentifier), 0);
  // A second start with a device URI hands it to the running Lindvik.
  auto second = testsupport::run({lindvikProgram(), office});
  EXPECT_EQ(second.exitCode, 0);
  // Something later to wait for, so the earlier deliveries have been handled.
  const std::string last = simulatedDevice("last", "QX Office 100");
  EXPECT_EQ(openDevice(last, kTVKUtilityHostBundleIdentifier), 0);
  ASSERT_TRUE(waitForLog("The window of " + last + " is open")) << errors();
  EXPECT_EQ(logCount("The window of " + office + " is open"), 1u) << errors();
  EXPECT_TRUE(lindvik.running());
}

TEST_F(LindvikTest, TextsThatAreNoDeviceAddressesOpenNothing) {
  start({});
  ASSERT_TRUE(waitUntilListening());
  auto sent = testsupport::run({QX_OPEN_URL_TOOL, "-b", kTVKUtilityHostBundleIdentifier,
                               "qxutility://?uri=nothing%20at%20all&action=scan"});
  EXPECT_EQ(sent.exitCode, 0) << sent.output << errors();
  EXPECT_EQ(testsupport::run({QX_OPEN_URL_TOOL, "-b", kTVKUtilityHostBundleIdentifier, "qxutility://?qid=Office"}).exitCode,
            0);
  ASSERT_TRUE(waitForLog("\"nothing at all\" is no device address")) << errors();
  ASSERT_TRUE(waitForLog("names no device")) << errors();
  EXPECT_NE(errors().find("item \"action=scan\" is ignored"), std::string::npos) << errors();
  EXPECT_EQ(errors().find("is open"), std::string::npos);
  EXPECT_TRUE(lindvik.running());
}

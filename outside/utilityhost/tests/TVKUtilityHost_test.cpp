// The host: device URIs from "qxutility" URLs (other items ignored), one
// window per device URI, opened offline when the device does not resolve,
// the monitor from its plug-ins, an alert for a text that is no device
// address, and a closed window let go.
#include <gtest/gtest.h>

#include "simulated_device.h"
#include "utilityhost/testhost/TVKTestHost.h"

using foundation::Dictionary;

// Items are split at "&" before they are unescaped, several "uri" items keep their order, and the
// scheme matches in capitals too. "uri=", a bare "uri" and empty items give no URI, and neither
// does another scheme.
TEST(TVKUtilityHost, DeviceURIsOfUtilityURLs) {
  TVKTestHost host;
  struct Case {
    std::string url;
    std::vector<std::string> uris;
  };
  for (const Case& c : {Case{"qxutility://?uri=usb%3A%2F%2Fx", {"usb://x"}},
                        Case{"qxutility://?uri=usb%3A%2F%2Fx&action=scan&params=a&params=b", {"usb://x"}},
                        Case{"QXUTILITY://?uri=a%3A%2F%2F1&uri=b%3A%2F%2F2", {"a://1", "b://2"}},
                        Case{"qxutility://?qid=Office", {}},
                        Case{"qxutility://?uri=&uri&&", {}},
                        Case{"qxevent://?uri=usb%3A%2F%2Fx", {}}}) {
    SCOPED_TRACE(c.url);
    auto url = foundation::Url::fromString(c.url);
    ASSERT_TRUE(url);
    EXPECT_EQ(TVKUtilityHost::deviceURIsOfUtilityURL(*url), c.uris);
  }
  // Checked after all cases have run; just one of them carries this item, so it must have been
  // logged once.
  EXPECT_EQ(host.logLinesContaining("action=scan"), 1u) << "other items are logged";

  // Holds the characters that would break the URL if left bare: "&x=1" would become an item of its
  // own and "#f" the fragment. Escaped, they must come back unchanged.
  const std::string device = "ipp://127.0.0.1:8631/ipp/print?waitjob=false&x=1#f";
  const std::string url = TVKUtilityHost::utilityURLForDeviceURI(device);
  EXPECT_EQ(url, "qxutility://?uri=ipp%3A%2F%2F127.0.0.1%3A8631%2Fipp%2Fprint%3Fwaitjob%3Dfalse%26x%3D1%23f");
  EXPECT_EQ(TVKUtilityHost::deviceURIsOfUtilityURL(*foundation::Url::fromString(url)),
            std::vector<std::string>{device});
}

TEST(TVKUtilityHost, OpensOneWindowPerDeviceURI) {
  TVKTestHost host;
  SimulatedDevices devices;
  const std::string uri = devices.write("office", Dictionary{{"ModelName", "QX Ossa 5000"}});
  // No plug-ins, so no monitor can be made and the window must open without one.
  auto utility = host.makeHost({});
  utility->openDeviceURI(uri);
  // The loop has not turned yet, so the first request is still pending and this one must join it
  // rather than start another.
  utility->openDeviceURI(uri);
  EXPECT_EQ(utility->pendingResolutionCount(), 1u) << "resolved once";
  // The default wait of 10 seconds leaves room for the resolve timeout, which is 5 unless set.
  ASSERT_TRUE(TVKTestHost::runUntil([&] { return utility->windowForDeviceURI(uri) != nullptr; }));
  auto controller = utility->windowForDeviceURI(uri);
  EXPECT_FALSE(controller->printerConnection()->isOnline()) << "a simulated device does not resolve";
  EXPECT_TRUE(controller->window()->isVisible());
  EXPECT_FALSE(controller->monitor()) << "no plug-in, no monitor";
  EXPECT_EQ(host.logLinesContaining("did not resolve"), 1u);
  // The window is open now, so this must start no resolution and add no second window.
  utility->openDeviceURI(uri);
  EXPECT_EQ(utility->pendingResolutionCount(), 0u);
  EXPECT_EQ(utility->deviceWindows().size(), 1u);

  // Watches the controller without keeping it alive, to show that nobody holds it after the close.
  std::weak_ptr<TVKDeviceWindowController> weak = controller;
  controller->window()->close();
  // The test's own reference has to go first, or the weak pointer could never expire.
  controller.reset();
  // Read without running the loop: the host must drop the window while it closes. The controller
  // itself may be released a little later, so its end is waited for.
  EXPECT_TRUE(utility->deviceWindows().empty());
  ASSERT_TRUE(TVKTestHost::runUntil([&] { return weak.expired(); }));
}

TEST(TVKUtilityHost, ATextThatIsNoDeviceAddressOpensNothing) {
  TVKTestHost host;
  auto utility = host.makeHost({});
  // The text is turned down within the call, so the checks below need no run loop.
  utility->openDeviceURI("no device");
  EXPECT_TRUE(utility->deviceWindows().empty());
  EXPECT_EQ(utility->pendingResolutionCount(), 0u);
  // Must hold before the first shown alert is read below. The test host's scripted responder
  // receives the alert, so nobody has to answer it.
  ASSERT_EQ(host.alerts().shownCount(), 1u);
  EXPECT_EQ(host.alerts().shown()[0].messageText, "The device cannot be opened.");
}

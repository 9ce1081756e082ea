// Edit requests of scanners: the current scanner's pane at once (also during
// a scan), the busy alert for another scanner during a scan or a test, the
// found scanner made current, and the offline alert after the search.
#include "appkit/alert_responder.h"
#include "foundation/clock.h"
#include "lumiro/app/SCScanTasksEditRequestHandlerImpl.h"
#include "pane_test_support.h"

namespace {

using pane_test::PaneTest;

// Each test drives the handler directly and reads the outcome from the pane in Preferences, the
// alerts recorded by the responder, and handler->deviceURL(), which is set while a request waits
// for a scanner's capabilities. main, preferences, application and responder are inherited from
// PaneTest.
class EditRequestTest : public PaneTest {
 protected:
  void SetUp() override {
    PaneTest::SetUp();
    handler = SCScanTasksEditRequestHandlerImpl::create();
    handler->setDelegate(application);
  }
  void request(const std::string& url, const std::string& serial = "TEST0") {
    handler->handleEditShortcutsForDeviceURL(foundation::Url::fromString(url),
                                             foundation::Dictionary{{"serial-number", serial}});
  }
  // The order of the conditions matters: the controller is checked for null before view() is
  // called on it. Comparing the views as well catches a toolbar that has selected the item while
  // another pane is still displayed.
  bool showsScanToComputer() {
    auto window = preferences->window();
    return window->isVisible() && preferences->toolbar()->selectedItemIdentifier() == "Scan to Computer" &&
           preferences->scanWorkflowPreferenceController() &&
           preferences->paneView() == preferences->scanWorkflowPreferenceController()->view();
  }

  std::shared_ptr<SCScanTasksEditRequestHandlerImpl> handler;
};

TEST_F(EditRequestTest, TheCurrentScannersRequestShowsItsPaneAtOnceAlsoDuringAScan) {
  main->setCurrentScanDevice(testScanner());
  // The same flag leads to the busy alert in the next test. Here it must not, because the scanner
  // asked for is already the current one.
  main->scanning = true;
  request(pane_test::kDevice);
  // Finishes pending animations so that the checks below see the final state, not a pane switch
  // halfway through.
  appkit::AnimationContext::finishAllForTesting();
  EXPECT_TRUE(showsScanToComputer());
  EXPECT_EQ(responder->shownCount(), 0u);
  EXPECT_FALSE(handler->deviceURL());
}

TEST_F(EditRequestTest, AnotherScannerDuringAScanOrATaskTestIsBusy) {
  main->setCurrentScanDevice(preferences_test::scanner());
  main->scanning = true;
  request(pane_test::kDevice);
  ASSERT_EQ(responder->shownCount(), 1u);
  auto busy = responder->shown()[0];
  EXPECT_EQ(busy.messageText, "Scan tasks cannot be edited.");
  EXPECT_EQ(busy.informativeText, "Scan to Computer tasks cannot be edited while a scan is in progress.");
  EXPECT_EQ(busy.style, appkit::Alert::Style::Critical);
  EXPECT_FALSE(busy.sheet);
  // isWindowLoaded() is asked first, so window() is not called on a controller whose window was
  // not loaded. Both "not loaded" and "loaded but hidden" pass.
  EXPECT_FALSE(preferences->isWindowLoaded() && preferences->window()->isVisible());
  EXPECT_EQ(main->currentScanDevice()->uri(), "usb://QX/Model5?serial=SN1");

  // No scan, but a task test under way in Preferences.
  main->scanning = false;
  auto testedScanner = testScanner();
  auto pane = showPane(testedScanner);
  ASSERT_TRUE(pane);
  pane->setTestingWorkflow(true);
  // Makes sure that the request again names a scanner other than the current one. scanning is
  // false by now, so the task test is what makes the handler busy.
  main->setCurrentScanDevice(preferences_test::scanner());
  request(pane_test::kDevice);
  // The responder's count is cumulative: one alert from the scan above and one from this request,
  // which is therefore at index 1.
  ASSERT_EQ(responder->shownCount(), 2u);
  EXPECT_EQ(responder->shown()[1].messageText, "Scan tasks cannot be edited.");
  pane->setTestingWorkflow(false);
}

TEST_F(EditRequestTest, AFoundScannerBecomesCurrentAndItsPaneShows) {
  main->setCurrentScanDevice(preferences_test::scanner());
  testScanner();  // the device list knows it
  request(pane_test::kDevice);
  ASSERT_TRUE(main->currentScanDevice());
  EXPECT_EQ(main->currentScanDevice()->deviceName(), "QX Ossa Test");
  // The scanner's capabilities arrive: the main window says so.
  if (handler->deviceURL()) {
    // Reached while the request still waits. If it has already finished, deviceURL() is empty and
    // the test goes straight to the pane checks. The URL is built from the current device, so the
    // handler must be waiting for the very scanner it made current.
    EXPECT_TRUE(handler->isHandlingRequestOfDeviceURL(*foundation::Url::fromString(main->currentScanDevice()->uri())));
    handler->completeHandlingRequestForDevice(main->currentScanDevice());
    EXPECT_FALSE(handler->deviceURL());
  }
  appkit::AnimationContext::finishAllForTesting();
  EXPECT_TRUE(showsScanToComputer());
  EXPECT_EQ(responder->shownCount(), 0u);
}

TEST_F(EditRequestTest, AScannerThatCannotBeFoundIsOfflineAfterTenSearchSlices) {
  auto clock = std::make_shared<foundation::ManualClock>(foundation::Date::now(), true);
  foundation::setCurrentClock(clock);
  const foundation::Date start = clock->now();
  request("dnssd://QX%20Missing._uscan._tcp.local./?bidi", "M1");
  const double searched = clock->now().timeIntervalSince(start);
  // The manual clock is taken out before the first check, because a failing ASSERT leaves the test
  // body and would otherwise leave the clock in place for later tests.
  foundation::setCurrentClock(nullptr);
  EXPECT_GE(searched, 10 * 0.5);
  // Ten slices of 0.5 s make 5 s. The bounds accept 5.0 up to but not including 6.0, so one slice
  // more (5.5) still passes and two more (6.0) fail.
  EXPECT_LT(searched, 10 * 0.5 + 1);
  ASSERT_EQ(responder->shownCount(), 1u);
  auto offline = responder->shown()[0];
  EXPECT_EQ(offline.messageText, "The scanner cannot be found");
  // No device object exists for this scanner, so the name has to come from the URL: "QX%20Missing"
  // before the service type, with the escape decoded.
  EXPECT_NE(offline.informativeText.find("\"QX Missing\""), std::string::npos) << offline.informativeText;
  EXPECT_EQ(offline.style, appkit::Alert::Style::Critical);
  EXPECT_FALSE(main->currentScanDevice());
}

TEST_F(EditRequestTest, OnlyTheWaitingScannersEndCountsAndACancelledSwitchShowsNothing) {
  auto other = preferences_test::scanner();
  handler->startHandlingRequestForDevice(testScanner());
  ASSERT_TRUE(handler->deviceURL());
  handler->completeHandlingRequestForDevice(other);  // not the one waited for
  EXPECT_TRUE(handler->deviceURL());
  handler->cancelHandlingRequestForDevice(main->currentScanDevice());
  EXPECT_FALSE(handler->deviceURL());
  EXPECT_FALSE(preferences->isWindowLoaded() && preferences->window()->isVisible());
  // Capabilities without a table: offline, by the device's name.
  handler->startHandlingRequestForDevice(other);
  // This is the same device that was ignored above. Now it is the one waited for, so its
  // completion counts, and without a table it leads to the alert.
  handler->completeHandlingRequestForDevice(other);
  ASSERT_EQ(responder->shownCount(), 1u);
  EXPECT_NE(responder->shown()[0].informativeText.find("\"QX Model 5\""), std::string::npos);
}

}  // namespace

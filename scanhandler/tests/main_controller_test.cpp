// The main controller in process, with the real resolver, task model and
// frameworks over fake scanners of the maker, on a manual clock: the idle
// quit 15.0 s after the last task, one controller per canonical device, the
// refusal of a test on a busy device, an unresolvable device, and failures
// (a jam, a failing save) and a silent serial-number query that all bring
// the task count back to 0 with the quit scheduled.
#include <gtest/gtest.h>

#include "main_controller_support.h"
#include "scanhandler/SHErrorAdditions.h"
#include "scanhandler/SHPMainController.h"

using namespace shtest;
using imagecapture::FakeScanners;

namespace {

TEST_F(MainControllerTest, ALaunchWithoutARequestQuitsAfter15Seconds) {
  expectQuitScheduled();
  clock->advance(14.9);
  spinFor(std::chrono::milliseconds(20));
  EXPECT_FALSE(appkit::Application::shared()->isTerminated());
  clock->advance(0.2);
  ASSERT_TRUE(spinUntil([] { return appkit::Application::shared()->isTerminated(); }));
  // An extra completion is refused, never below 0.
  main->noteTaskCompleted();
  EXPECT_EQ(main->activeTasksCount(), 0u);
  EXPECT_TRUE(logged(4, "Tolvane: Tasks completed is not balanced with tasks started, ignoring extra completion"));
}

TEST_F(MainControllerTest, AnActionOfNoTaskIsRefusedBeforeAnyDeviceIsLookedFor) {
  FakeScanners::add(networkScanner());
  request("com.qx.dmf.action.scan.NoSuchTask");
  EXPECT_TRUE(logged(3, "Tolvane: Scan task not found for action ID 'com.qx.dmf.action.scan.NoSuchTask'"));
  EXPECT_FALSE(logged(7, "Tolvane: Starting to resolve device URL"));
  EXPECT_TRUE(main->deviceURLToScanDeviceControllerMap().empty());
  ASSERT_TRUE(waitForPosted(kQXScanTaskDidFailNotification));
  expectQuitScheduled();
}

TEST_F(MainControllerTest, ScansOfOneDeviceShareItsControllerAndSucceed) {
  FakeScanners::add(networkScanner());
  request("ScanToFile");
  auto alias = *foundation::Url::fromString("dnssd://QX%20Fake._scanner._tcp.local./?bidi");
  request("ScanToFile", {}, alias);  // another form of the same canonical URL
  ASSERT_EQ(main->deviceURLToScanDeviceControllerMap().size(), 1u);
  auto controller = main->deviceURLToScanDeviceControllerMap().begin()->second;
  EXPECT_EQ(controller->deviceURL(), kDevice);
  EXPECT_EQ(controller->jobQueue().size(), 2u);
  EXPECT_EQ(main->timeoutQueue()->scheduledBlocksCount(), 0u);  // the request dropped the quit
  ASSERT_TRUE(waitForPosted(kQXScanTaskDidSucceedNotification, 2));
  EXPECT_EQ(postedCount(kQXScanTaskDidFailNotification), 0u);
  expectQuitScheduled();
  EXPECT_EQ(savedFiles().size(), 0u);  // the task saves into its default folder, the Pictures folder
  std::size_t pictures = 0;
  for (const auto& e : std::filesystem::directory_iterator(desktop.home().home() + "/Pictures"))
    pictures += e.path().extension() == ".jpg";
  EXPECT_EQ(pictures, 2u);
}

TEST_F(MainControllerTest, ATestOnABusyDeviceIsRefusedAndCountsAsAFailure) {
  auto spec = networkScanner();
  spec.pageDelaySeconds = 0.5;  // on the manual clock: the page waits until the test moves it
  FakeScanners::add(spec);
  request("ScanToFile");
  auto controller = main->deviceURLToScanDeviceControllerMap().begin()->second;
  ASSERT_TRUE(spinUntil([&] { return controller->hasRunningJob(); }));
  request("ScanToFile", {{"test-mode", "yes"}});
  EXPECT_TRUE(logged(7, "Scanner is in use"));
  ASSERT_TRUE(waitForPosted(kQXScanTaskDidFailNotification));
  // The device is looked for again, and found at once.
  EXPECT_TRUE(controller->scanDevice());
  // The page's wait ends once the clock has moved past it.
  ASSERT_TRUE(spinUntil([&] {
    if (main->activeTasksCount() != 0) clock->advance(0.1);
    return postedCount(kQXScanTaskDidSucceedNotification) == 1;
  }));
  expectQuitScheduled();
}

TEST_F(MainControllerTest, AnUnresolvableDeviceFailsAfterFiveSeconds) {
  request("ScanToFile", {}, *foundation::Url::fromString("dnssd://Nobody._uscan._tcp.local./?bidi"));
  EXPECT_EQ(main->activeTasksCount(), 1u);
  clock->advance(4.9);
  spinFor(std::chrono::milliseconds(20));
  EXPECT_EQ(postedCount(kQXScanTaskDidFailNotification), 0u);
  clock->advance(0.2);
  ASSERT_TRUE(waitForPosted(kQXScanTaskDidFailNotification));
  EXPECT_TRUE(main->deviceURLToScanDeviceControllerMap().empty());
  EXPECT_TRUE(logged(7, "StatusReporter: reporting 'Scan failed' of 'error' with 'Scanner communication cannot be established.'"));
  expectQuitScheduled();
  // Configure requests and unreadable URLs count nothing.
  request("ScanToFile", {{"configure", "yes"}, {"model-name", "QX Fake"}, {"serial-number", "S1"}});
  main->handleGetURLEvent(desktop::GetURLEvent(foundation::Data{'x', ':'}, 0, 0));
  EXPECT_TRUE(logged(3, "Tolvane: Errorneous URL."));
  expectQuitScheduled();
}

TEST_F(MainControllerTest, TestPressedTwiceForAnOfflineScannerStillEndsIdle) {
  auto offline = *foundation::Url::fromString("dnssd://Nobody._uscan._tcp.local./?bidi");
  request("ScanToFile", {{"test-mode", "yes"}}, offline);
  clock->advance(1.0);
  // The second test is refused (the first waits in the queue) and the device
  // is looked for again: the same pending resolution, counted once.
  request("ScanToFile", {{"test-mode", "yes"}}, offline);
  EXPECT_EQ(main->activeTasksCount(), 1u);
  clock->advance(5.0);
  ASSERT_TRUE(waitForPosted(kQXScanTaskDidFailNotification, 2));
  expectQuitScheduled();
  clock->advance(15.1);
  ASSERT_TRUE(spinUntil([] { return appkit::Application::shared()->isTerminated(); }));
}

TEST_F(MainControllerTest, FailuresEndInAReportAndTheCountReturnsToZero) {
  // A jam on the first page.
  auto jam = networkScanner();
  jam.faultAfterPages = 0;
  FakeScanners::add(jam);
  request("ScanToFile");
  ASSERT_TRUE(waitForPosted(kQXScanTaskDidFailNotification));
  EXPECT_TRUE(logged(7, "StatusReporter: reporting 'Scan failed' of 'error'"));
  ASSERT_TRUE(spinUntil([&] { return main->activeTasksCount() == 0; }));  // the new resolution ends too
  expectQuitScheduled();

  // A save into a folder that cannot be made.
  FakeScanners::removeAll();
  clearLoggedLines();
  std::filesystem::remove_all(desktop.home().home() + "/Pictures");
  testsupport::writeFile(desktop.home().home() + "/Pictures", "not a folder");
  FakeScanners::add(networkScanner());
  request("ScanToFile");
  ASSERT_TRUE(waitForPosted(kQXScanTaskDidFailNotification, 2));
  EXPECT_TRUE(logged(7, "StatusReporter: reporting 'Scan failed' of 'error'"));
  ASSERT_TRUE(spinUntil([&] { return main->activeTasksCount() == 0; }));
  expectQuitScheduled();
}

TEST_F(MainControllerTest, AfterAFailureTheDeviceIsFoundAsAtFirstAndTheNextScanRunsAtOnce) {
  // A network scanner of the maker on the system's generic driver: found
  // through the fallback, after its 2.0 s wait.
  auto spec = networkScanner();
  spec.modulePath = "/usr/lib/sane/libsane-airscan.so.1";
  spec.systemNetworkDriver = true;
  spec.vendorName = "QX";
  spec.bonjourTXTRecord = foundation::Dictionary{{"mfg", foundation::Data{'Q', 'X'}}};
  FakeScanners::add(spec);
  // The first save fails: the task's folder cannot be made.
  std::string pictures = desktop.home().home() + "/Pictures";
  std::filesystem::remove_all(pictures);
  testsupport::writeFile(pictures, "not a folder");
  request("ScanToFile");
  auto controller = main->deviceURLToScanDeviceControllerMap().begin()->second;
  EXPECT_FALSE(controller->scanDevice());
  clock->advance(2.1);
  ASSERT_TRUE(waitForPosted(kQXScanTaskDidFailNotification));
  // Looked for again as at first, and found at once: no timeout to wait out.
  EXPECT_TRUE(controller->scanDevice());
  EXPECT_EQ(main->activeTasksCount(), 0u);

  std::filesystem::remove(pictures);
  testsupport::makeDirectories(pictures);
  request("ScanToFile");
  ASSERT_TRUE(waitForPosted(kQXScanTaskDidSucceedNotification));
  EXPECT_EQ(postedCount(kQXScanTaskDidFailNotification), 1u);
  EXPECT_FALSE(logged(4, "cannot be resolved"));
  expectQuitScheduled();
}

TEST_F(MainControllerTest, AFailureIsReportedOnceWhenTheDeviceIsThenGone) {
  auto spec = networkScanner();
  spec.pageDelaySeconds = 0.5;  // on the manual clock: the page waits until the test moves it
  auto device = FakeScanners::add(spec);
  request("ScanToFile");
  auto controller = main->deviceURLToScanDeviceControllerMap().begin()->second;
  ASSERT_TRUE(spinUntil([&] { return controller->hasRunningJob(); }));
  FakeScanners::remove(device);  // the scan fails: the device left
  ASSERT_TRUE(waitForPosted(kQXScanTaskDidFailNotification));
  clock->advance(5.1);
  ASSERT_TRUE(spinUntil([&] { return main->activeTasksCount() == 0; }));
  EXPECT_TRUE(logged(4, "cannot be resolved"));
  EXPECT_TRUE(logged(7, "Tolvane: No job waits for the device; its failure was reported already"));
  spinFor(std::chrono::milliseconds(20));
  EXPECT_EQ(postedCount(kQXScanTaskDidFailNotification), 1u);
  expectQuitScheduled();
}

TEST_F(MainControllerTest, ASilentSerialNumberQueryLetsTheScanGoOnWithTheDefaults) {
  auto spec = networkScanner();
  spec.serialNumber.clear();
  spec.silentMessages.insert(kSHPSerialNumberMessageCode);
  auto device = FakeScanners::add(spec);
  request("ScanToFile");
  ASSERT_TRUE(spinUntil([&] { return FakeScanners::messagesReceived(device) == 1; }));
  clock->advance(10.5);
  ASSERT_TRUE(waitForPosted(kQXScanTaskDidSucceedNotification));
  EXPECT_TRUE(logged(7, "ScanJob: fetch operation did fetch serial number: (null)"));
  expectQuitScheduled();
}

}  // namespace

namespace {

TEST_F(MainControllerTest, ScriptingAccessKeepsBlocksPerDeviceAndParkedControllersOnce) {
  const auto nobody = *foundation::Url::fromString("dnssd://Nobody._uscan._tcp.local./?bidi");
  std::vector<std::string> answers;
  auto record = [&](const char* tag) {
    return [&answers, tag](const std::shared_ptr<SRUVozoDeviceController>& c) {
      answers.push_back(std::string(tag) + (c ? " controller" : " none"));
    };
  };
  auto first = main->deviceControllerWithURL(nobody, record("pending"));
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isKeepingCompletedJobs());
  EXPECT_TRUE(answers.empty());
  // Another device's resolution answers only its own block.
  FakeScanners::add(networkScanner());
  auto fake = main->deviceControllerWithURL(kDevice, record("fake"));
  ASSERT_TRUE(fake);
  EXPECT_EQ(answers, (std::vector<std::string>{"fake controller"}));
  // A second request for the device answers the replaced block at once, and
  // its own with the known controller.
  EXPECT_EQ(main->deviceControllerWithURL(nobody, record("again")), first);
  EXPECT_EQ(answers, (std::vector<std::string>{"fake controller", "pending none", "again controller"}));
  clock->advance(5.1);
  ASSERT_TRUE(spinUntil([&] { return !main->notResolvedDeviceControllersMap().empty(); }));
  EXPECT_EQ(answers.size(), 3u);
  EXPECT_EQ(main->notResolvedDeviceControllersMap().size(), 1u);
  // Taken back, it leaves the parked controllers and is listed once.
  EXPECT_EQ(main->deviceControllerWithURL(nobody, nullptr), first);
  EXPECT_TRUE(main->notResolvedDeviceControllersMap().empty());
  auto all = main->deviceControllers();
  EXPECT_EQ(std::count(all.begin(), all.end(), first), 1);
  EXPECT_EQ(std::count(all.begin(), all.end(), fake), 1);
}

}  // namespace

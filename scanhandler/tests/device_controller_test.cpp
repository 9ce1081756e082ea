// Device controllers: which job takes a request, refusals of tests and
// scripts on a busy device, the start of the first job once the device is
// set, the balance of started and finished tasks, and the progress window.
#include <gtest/gtest.h>

#include "job_support.h"
#include "scanhandler/SHErrorAdditions.h"
#include "scanhandler/SRUVozoDeviceController.h"
#include "foundation/strings.h"

using namespace shtest;

namespace {

// Each finish adds one entry to errors, so errors.back() belongs to the latest finished task. It
// may be read only once finished is above zero.
struct ActivityRecorder : SRUVozoDeviceControllerDelegate {
  int started = 0, finished = 0;
  std::vector<std::optional<foundation::Error>> errors;
  void scanDeviceControllerWillStartActivity(SRUVozoDeviceController&) override { ++started; }
  void scanDeviceController(SRUVozoDeviceController&, const foundation::Error* e) override {
    ++finished;
    // The error is copied out of the callback's pointer, so an entry can still be read after the
    // call returns. An empty optional stands for a task that ended without error.
    errors.push_back(e ? std::optional<foundation::Error>(*e) : std::nullopt);
  }
};

// Each test starts with a controller that knows its URL but has no device. Tests that scan add a
// fake scanner and hand it over with setScanDevice().
class DeviceControllerTest : public ScanFixture {
 protected:
  void SetUp() override {
    ScanFixture::SetUp();
    controller = SRUVozoDeviceController::scanDeviceControllerWithDeviceURL(deviceURL);
    controller->setDelegate(activity);
  }
  // The defaults make an ordinary device scan. Mode 0 makes an event for a job that is already
  // running: type 1 asks for the next page, and the pages-complete action asks for the finish.
  std::shared_ptr<TestSettings> request(unsigned mode = kSHScanModeDeviceRequest, std::uint64_t type = 0,
                                        std::optional<std::string> action = std::nullopt) {
    auto s = settings();
    s->mode = mode;
    s->type = type;
    // Without an argument the action that settings() chose is left as it is.
    if (action) s->action = action;
    return s;
  }
  foundation::Url deviceURL = *foundation::Url::fromString("usb://QX/Ossa%20200?serial=1");
  std::shared_ptr<SRUVozoDeviceController> controller;
  std::shared_ptr<ActivityRecorder> activity = std::make_shared<ActivityRecorder>();
};

TEST_F(DeviceControllerTest, RequestsOnAnEmptyOrUnresolvedController) {
  EXPECT_FALSE(SRUVozoDeviceController::scanDeviceControllerWithDeviceURL(std::nullopt));
  // An event never creates a job. With nothing running, the finish, the next page and the type 7
  // request all come back null.
  EXPECT_FALSE(controller->scheduleJobWithSettings(request(0, 0, kSHScanPagesCompleteActionID)));
  EXPECT_FALSE(controller->scheduleJobWithSettings(request(0, 1)));
  EXPECT_FALSE(controller->scheduleJobWithSettings(request(0, 7)));
  EXPECT_FALSE(controller->scheduleJobWithSettings(nullptr));
  // Without a device the job waits in the queue.
  auto job = controller->scheduleJobWithSettings(request());
  ASSERT_TRUE(job);
  EXPECT_EQ(controller->jobQueue().size(), 1u);
  EXPECT_FALSE(job->isRunning());
  EXPECT_EQ(activity->started, 0);
  EXPECT_TRUE(logged(7, "ScanDeviceController: No scan to start yet (scanner: none yet, jobs queued: 1)"));
  // Finish and next-page events wait for nobody while no job runs: the
  // queued job is neither ended nor failed, and nothing is counted.
  EXPECT_FALSE(controller->scheduleJobWithSettings(request(0, 0, kSHScanPagesCompleteActionID)));
  EXPECT_FALSE(controller->scheduleJobWithSettings(request(0, 1)));
  EXPECT_EQ(activity->started, 0);
  EXPECT_EQ(activity->finished, 0);
  EXPECT_EQ(job->completionRequest(), kSRUVozoJobNoCompletionRequest);
  EXPECT_EQ(controller->jobQueue().size(), 1u);
}

TEST_F(DeviceControllerTest, BusyDeviceQueuesScansAndRefusesTestsAndScripts) {
  auto spec = makerScanner();
  // The slow page keeps the first scan busy while the requests below are made.
  spec.pageDelaySeconds = 0.3;
  auto device = imagecapture::FakeScanners::add(spec);
  controller->setScanDevice(device);
  auto first = controller->scheduleJobWithSettings(request());
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isRunning());
  EXPECT_EQ(activity->started, 1);
  EXPECT_EQ(first->device(), device);

  for (unsigned mode : {kSHScanModeTest, kSHScanModeScripting}) {
    auto refused = controller->scheduleJobWithSettings(request(mode));
    // A refused request still returns a job, so a non-null result does not mean that the scan was
    // accepted. The refusal is reported to the delegate before scheduleJobWithSettings() returns,
    // which is why no run-loop spin is needed here.
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->isRunning());
    ASSERT_TRUE(activity->errors.back());
    EXPECT_TRUE(sd_isEqualToErrorWithDomain(*activity->errors.back(), kSHErrorDomain, kSHErrorScannerInUse));
    EXPECT_EQ(activity->errors.back()->localizedDescription(), "Scanner is in use");
  }
  // A refusal counts as a start and as a finish: 1 running scan + 2 refusals = 3 started, against
  // 2 finished. The difference of one is the scan still under way.
  EXPECT_EQ(activity->started, 3);
  EXPECT_EQ(activity->finished, 2);
  // Only the running scan is in the queue; the refused jobs did not enter it.
  EXPECT_EQ(controller->jobQueue().size(), 1u);
  EXPECT_TRUE(controller->completedJobs().empty());

  auto second = controller->scheduleJobWithSettings(request());
  EXPECT_EQ(controller->jobQueue().size(), 2u);
  EXPECT_FALSE(second->isRunning());
  // The same device again starts nothing new.
  controller->setScanDevice(device);
  // A fourth start here would mean that the second job had been sent to a device still busy with
  // the first.
  EXPECT_EQ(activity->started, 3);

  // The first completes, leaves the queue, and the second starts.
  ASSERT_TRUE(spinUntil([&] { return activity->finished == 3; }));
  // The two refusals brought finished to 2, so the third finish is the first scan's own, and its
  // entry holds no error.
  EXPECT_FALSE(activity->errors.back());
  EXPECT_TRUE(second->isRunning());
  EXPECT_EQ(activity->started, 4);
  ASSERT_TRUE(spinUntil([&] { return activity->finished == 4; }));
  EXPECT_TRUE(controller->jobQueue().empty());
  EXPECT_EQ(activity->started, activity->finished);
  // One file for each of the two scans that ran; the refused jobs left none.
  EXPECT_EQ(savedFiles().size(), 2u);
}

TEST_F(DeviceControllerTest, NextPageAndFinishGoToTheRunningJobNotTheLastQueued) {
  auto device = imagecapture::FakeScanners::add(makerScanner());
  // Set before any job ends, so that the order of completion can be read from completedJobs()
  // below.
  controller->setKeepsCompletedJobs(true);
  controller->setScanDevice(device);
  auto multi = request();
  multi->multiPage = true;
  // Long enough that the finish request ends the wait, not the timeout.
  multi->nextPageTimeout = 1000;
  // PDF can hold several pages in one file, so the page count of each file shows which job
  // received the next page.
  multi->output = {{kCurrentSelectedFileFormat, kDestImagePDFType}};
  auto job = controller->scheduleJobWithSettings(multi);
  ASSERT_TRUE(spinUntil([&] { return job->state() == kSRUVozoJobWaitingForNextPage; }));
  // The window was shown for the page and closed once it was scanned.
  ASSERT_TRUE(controller->progressWindowController());
  EXPECT_FALSE(controller->progressWindowController()->isWindowVisible());
  // A second scan event queues behind the waiting job; the next page and the
  // finish still belong to the first.
  auto single = request();
  single->output = multi->output;
  auto queued = controller->scheduleJobWithSettings(single);
  ASSERT_TRUE(queued);
  EXPECT_FALSE(queued->isRunning());
  // An event returns the job it was delivered to, so comparing pointers shows that it went to the
  // running job and not to the one queued last.
  EXPECT_EQ(controller->scheduleJobWithSettings(request(0, 1)), job);
  ASSERT_TRUE(spinUntil([&] { return job->state() == kSRUVozoJobWaitingForNextPage; }));
  EXPECT_EQ(controller->scheduleJobWithSettings(request(0, 0, kSHScanPagesCompleteActionID)), job);
  // The second finish needs no further request: once the first job is done, the queued one runs by
  // itself.
  ASSERT_TRUE(spinUntil([&] { return activity->finished == 2; }));
  EXPECT_EQ(activity->started, 2);
  for (const auto& e : activity->errors) EXPECT_FALSE(e) << e->description();
  ASSERT_EQ(controller->completedJobs().size(), 2u);
  EXPECT_EQ(controller->completedJobs()[0], job);
  EXPECT_EQ(controller->completedJobs()[1], queued);
  auto files = savedFiles();
  ASSERT_EQ(files.size(), 2u);
  std::vector<std::string> pages;
  for (const auto& f : files) {
    auto info = testsupport::run({"pdfinfo", f});
    auto at = info.output.find("Pages:");
    ASSERT_NE(at, std::string::npos) << info.output;
    // "Pages:" is six characters long, so the text from at + 6 up to the line end is the padded
    // number. For "Pages:   2" trimming leaves "2".
    pages.push_back(foundation::trimmed(info.output.substr(at + 6, info.output.find('\n', at) - at - 6)));
  }
  // Sorting makes the check independent of the order in which the files are listed. Had the next
  // page gone to the queued job, the counts would not be split as one and two.
  std::sort(pages.begin(), pages.end());
  EXPECT_EQ(pages, (std::vector<std::string>{"1", "2"}));
}

TEST_F(DeviceControllerTest, TheProgressWindowsCancelStopsTheRunningJob) {
  auto spec = makerScanner();
  spec.pageDelaySeconds = 0.3;
  controller->setScanDevice(imagecapture::FakeScanners::add(spec));
  auto job = controller->scheduleJobWithSettings(request());
  // The cancel has to arrive during the scan, and the page delay leaves time for that.
  ASSERT_TRUE(spinUntil([&] { return job->state() == kSRUVozoJobScanning; }));
  auto progress = controller->progressWindowController();
  EXPECT_TRUE(progress->isWindowVisible());
  EXPECT_EQ(progress->scanProgressTitle(), "Preparing to scan\u2026");
  progress->cancelScan();
  // The title changes within cancelScan(), while the job itself ends later on the run loop. That
  // is why the finish is waited for.
  EXPECT_EQ(progress->scanProgressTitle(), "Stopping\u2026");
  ASSERT_TRUE(spinUntil([&] { return activity->finished == 1; }));
  ASSERT_TRUE(activity->errors.back());
  EXPECT_TRUE(SRUVozoJob::isCancelError(*activity->errors.back()));
  EXPECT_FALSE(progress->isWindowVisible());
}

}  // namespace

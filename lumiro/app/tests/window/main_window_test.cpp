// Lumiro's main window from the program's layout builder with SANE's test
// scanner: flatbed pages with the next-page question, the manual-duplex
// interleave, Stop, errors, New Scan, vanished page files (one alert per quiet
// time, on the controllable clock), preview sizes and
// the coalesced preview requests of zoom steps.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "appkit/alert_responder.h"
#include "appkit/button.h"
#include "appkit/pop_up_button.h"
#include "appkit/tooltip.h"
#include "appkit/view_rendering.h"
#include "appkit/tests/appkit_fixture.h"
#include "appkit/tests/drawing_fixture.h"
#include "foundation/bundle.h"
#include "foundation/clock.h"
#include "foundation/run_loop.h"
#include "foundation/undo_manager.h"
#include "imagecapture/fake_scanner.h"
#include "imagecapture/scanner_device.h"
#include "imaging/image_file.h"
#include "lumiro/app/SCMainWindowController.h"
#include "lumiro/app/SCProgressIndicator.h"
#include "lumiro/app/SCScanTasksEditRequestHandler.h"
#include "lumiro/pages/SCImage.h"
#include "lumiro/pages/SCImageProcessingAttributes.h"
#include "lumiro/pages/SCScanDocument.h"
#include "lumiro/pages/SSLog.h"
#include "scancapture/SCPConstants.h"
#include "scancapture/SCPDeviceBrowser.h"
#include "testsupport/main_loop.h"
#include "testsupport/testsupport.h"
#include "window_test_support.h"

namespace {

// The log lines of this program, caught where Lumiro writes its log.
std::mutex logMutex;
// Guarded by logMutex. An entry is the level, a space and the formatted message; the vector lives
// as long as the process, so a test that counts lines clears it first.
std::vector<std::string> logLines;

}  // namespace

// Defined with C linkage outside the unnamed namespace so that the linker can match it with the
// program's calls. A null argument pointer is formatted as an empty argument list.
extern "C" void SSLogvImpl(std::int32_t level, const char* format, const SSLogArguments* arguments) {
  std::lock_guard<std::mutex> g(logMutex);
  logLines.push_back(std::to_string(level) + " " + foundation::formatArgs(format, arguments ? *arguments : SSLogArguments{}));
}
// Lines go straight into logLines without buffering, so a flush has nothing to do.
extern "C" void SSLogFlushImpl(void) {}

namespace {

using appkit::AlertRecord;
using appkit::ModalResponse;
using foundation::Size;

using window_test::ProbingResponder;
using window_test::spinFor;
using window_test::spinUntil;
using window_test::text;

// Gives a test its own window and controller, connected to the scanner whose driver name is
// "test:0". Scans run asynchronously on the main loop, so tests start one with requestScan and
// then spin until a state is reached before they check the result.
class MainWindowTest : public appkit::testing::AppKitTest {
 protected:
  // The order matters: the responder is installed before the controller exists, the browser must
  // have finished its enumeration before its list is searched, and the backend options are reset
  // before the scan device is made current. A failed ASSERT here skips the test body, but TearDown
  // still runs.
  void SetUp() override {
    AppKitTest::SetUp();
    appkit::setAlertResponder(responder);
    window = appkit::Window::create(foundation::Rect(0, 0, 1024, 700));
    controller = SCMainWindowController::create(window, SCBuildMainWindowLayout(*window));
    controller->awakeFromNib();
    auto browser = SCPDeviceBrowser::sharedBrowser();
    ASSERT_TRUE(spinUntil([&] { return browser->didEnumerateLocalDevices(); }));
    // The cast leaves ic null when the matching entry is not a ScannerDevice, and ic also stays
    // null when no driver name matches; the ASSERT after the loop catches both.
    for (const auto& d : browser->prioritizedDevices())
      if (d->info().driverName == "test:0") ic = std::dynamic_pointer_cast<imagecapture::ScannerDevice>(d);
    ASSERT_TRUE(ic);
    // The test backend keeps its options across the sessions of a process.
    ic->setVendorOptions({{"read-return-value", "Default"}, {"read-delay", false}, {"read-limit", false}});
    device = SCPScanDevice::scanDeviceWithICDevice(ic);
    controller->setCurrentScanDevice(device);
    auto banner = controller->scanBannerController();
    // Both conditions are needed: a banner that is not connecting may still hold no device or
    // another one, and a scan request must come after the switch to this device has ended.
    ASSERT_TRUE(spinUntil([&] { return !banner->isConnecting() && banner->currentScanDevice() == device; }));
    pages = controller->documentManager();
  }
  // The controller is torn down and released before the base fixture takes down what lies beneath
  // it. The pages pointer shares ownership of the document manager, so the manager itself can
  // outlive the controller.
  void TearDown() override {
    controller->teardown();
    controller.reset();
    AppKitTest::TearDown();
  }

  // Resolution 25 in greyscale keeps the amount of image data small, and no crop is applied.
  // Manual duplex has to be asked for, as duplex is off by default.
  static std::shared_ptr<SCPScanPreset> preset(int source, int duplex = kSCMDuplexOff) {
    return SCPScanPreset::presetWithParameters({{kSCMSourceOptionName, source},
                                                {kSCMResolutionOptionName, 25},
                                                {kSCMModeOptionName, kSCMModeGrayscale},
                                                {kSCMCropOptionName, kSCMCropSizeNone},
                                                {kSCMDuplexOptionName, duplex}});
  }
  // Enters through the callback that the banner itself uses for its scan request, so no button
  // press is needed. It returns while the job is still running.
  void requestScan(const std::shared_ptr<SCPScanPreset>& p) {
    controller->scanBannerControllerDidRequestScanFromDevice(*controller->scanBannerController(), device, p);
  }
  // Waits for the controller's job as well as the capture controller's scan, since either may end
  // first. Call it after requestScan, which has already set the in-progress state when it returns;
  // with no job running it succeeds at once. The result is false if the wait runs out, so callers
  // assert it.
  bool waitForJobEnd() {
    return spinUntil([&] { return !controller->isScanInProgress() && !controller->scanCaptureController()->isScanning(); });
  }
  // Pages from image files, as if opened by the user.
  std::vector<std::shared_ptr<SCScanDocument>> openPages(std::initializer_list<const char*> names) {
    // The returned documents are in the order of the names and are the same objects the controller
    // shows, so a test can change or delete one and watch the window react. A name used twice in
    // one test writes the same file again.
    std::vector<std::shared_ptr<SCScanDocument>> opened;
    for (const char* name : names) {
      const std::string path = files.path() + "/" + name + ".png";
      // EXPECT is used because gtest's ASSERT macros return without a value and so cannot stand in
      // a function that returns one.
      EXPECT_TRUE(imaging::writeImage(path, imaging::Image{appkit::testing::solidBitmap(40, 30, {200, 30, 30, 255}), {}}));
      opened.push_back(SCScanDocument::documentWithURL(foundation::Url::fileURL(path)));
      EXPECT_TRUE(opened.back());
    }
    controller->openScanDocuments(opened);
    return opened;
  }
  // Identifies a page by its file name without folder and extension, so ".../A.png" gives "A". It
  // works for scanned pages too, as their original images also have a file path.
  static std::string nameOf(const std::shared_ptr<SCScanDocument>& page) {
    return std::filesystem::path(page->originalImage()->URL()->path()).stem().string();
  }
  std::vector<std::string> pageNames() const {
    std::vector<std::string> names;
    for (const auto& p : pages->scanDocuments()) names.push_back(nameOf(p));
    return names;
  }
  // Compares pointers, not file names. The result is a zero-based position in the document list,
  // or -1 when the current document is null or not in that list.
  long selectedIndex() const {
    const auto& list = pages->scanDocuments();
    auto it = std::find(list.begin(), list.end(), pages->currentDocument());
    return it == list.end() ? -1 : long(it - list.begin());
  }
  // Checks that the view sits directly in the banner container, which tells which of the scanner
  // and progress banners is in place.
  bool bannerShows(const std::shared_ptr<appkit::View>& view) const {
    return view->superviewPointer() == controller->layout().bannerContainer.get();
  }

  std::shared_ptr<ProbingResponder> responder = std::make_shared<ProbingResponder>();
  std::shared_ptr<appkit::Window> window;
  std::shared_ptr<SCMainWindowController> controller;
  std::shared_ptr<SCScanDocumentManager> pages;
  std::shared_ptr<imagecapture::ScannerDevice> ic;
  // Wraps ic, so options set on ic during a test apply to the scans requested through this device.
  std::shared_ptr<SCPScanDevice> device;
  // Folder for the image files that openPages writes. Declared last, it is the first member to be
  // destroyed.
  testsupport::TempDir files{"lumiro-window"};
};

// Checks the state right after SetUp: a scanner is connected, no page is open and the scanner
// banner is up.
TEST_F(MainWindowTest, StartsWithTheScannerBannerAndADisabledFooter) {
  EXPECT_EQ(controller->currentWorkMode(), kSCDeviceInteractionMode);
  EXPECT_TRUE(bannerShows(controller->scanBannerController()->view()));
  EXPECT_TRUE(controller->layout().isBannerAreaShown());
  EXPECT_EQ(controller->layout().bannerContainer->frame().height(), 81);
  EXPECT_FALSE(controller->layout().assistingView->isHidden());
  // The names come in footer order, and other tests rely on it: index 1 is delete and index 3 is
  // rotate. The "_D" ending belongs to the disabled look; with a page open index 1 reads
  // "BB_Delete".
  EXPECT_EQ(controller->footerImageNames(),
            (std::vector<std::string>{"BB_Add_D", "BB_Delete_D", "BB_Batch_D", "BB_Rotate_L_D", "BB_Edit_D",
                                      "BB_Info_D", "BB_Send_D"}));
  EXPECT_FALSE(controller->layout().removeButton->isEnabled());
  EXPECT_EQ(window->title(), controller->scanWindowTitle());
  EXPECT_NE(window->title().find(" - " + device->deviceName()), std::string::npos);
  EXPECT_TRUE(controller->isDeviceSelected());
}

// The banner's pop-ups and the footer's delete and rotate buttons show their
// tool tips under the pointer; the rotate button's follows the direction.
TEST_F(MainWindowTest, TheBannerAndTheFooterShowTheirToolTips) {
  // Finds the tip by position: the middle of the view's bounds is converted to window coordinates
  // (null as the target view) and the window is asked what it shows there. No tip gives an empty
  // string, so a missing one fails the comparison.
  auto tipOver = [&](const appkit::View* view) {
    const auto f = view->convertRectToView(view->bounds(), nullptr);
    return appkit::toolTipAtWindowPoint(*window, {f.midX(), f.midY()}).value_or("");
  };
  auto banner = controller->scanBannerController();
  EXPECT_EQ(tipOver(banner->scannerPopUp().get()), text("Choose a scanning device"));
  EXPECT_EQ(tipOver(banner->presetPopUp().get()), text("Choose a preset"));
  EXPECT_EQ(controller->layout().removeButton->toolTip(), text("TOOLTIP_DELETE"));
  EXPECT_EQ(controller->layout().rotateButton->toolTip(), text("TOOLTIP_ROTATE_L"));
  // The preference is written first and updateRotateImage called afterwards, so that the button
  // takes on the new direction.
  foundation::UserDefaults::standard().setObject(foundation::Value(std::int64_t(1)), "SelectedRotationTag");
  controller->updateRotateImage();
  EXPECT_EQ(controller->layout().rotateButton->toolTip(), text("TOOLTIP_ROTATE_R"));
  // The standard defaults are shared beyond this controller, so the tag goes back to 0, the value
  // the left-rotation checks expect.
  foundation::UserDefaults::standard().setObject(foundation::Value(std::int64_t(0)), "SelectedRotationTag");
}

TEST_F(MainWindowTest, TheRotateImageAndTheCanvasGreyFollowPreferences) {
  foundation::UserDefaults::standard().setObject(foundation::Value(std::int64_t(1)), "SelectedRotationTag");
  controller->updateRotateImage();
  EXPECT_EQ(controller->footerImageNames()[3], "BB_Rotate_R_D");
  EXPECT_EQ(controller->rotateButtonTooltip(), text("TOOLTIP_ROTATE_R"));
  foundation::UserDefaults::standard().setObject(foundation::Value(std::int64_t(0)), "SelectedRotationTag");
  controller->updateRotateImage();
  EXPECT_EQ(controller->footerImageNames()[3], "BB_Rotate_L_D");

  // Two different grey levels are set one after the other, so a colour that stuck at the first
  // value would be noticed.
  controller->changeBackgroundColor(200);
  EXPECT_EQ(controller->layout().canvasContainerView->backgroundColor(), SCCanvasBackgroundColor(200));
  controller->changeBackgroundColor(10);
  EXPECT_EQ(controller->layout().canvasContainerView->backgroundColor(), SCCanvasBackgroundColor(10));
}

TEST_F(MainWindowTest, FlatbedNextPageThreeTimesThenDoneGivesFourPagesEachSelected) {
  // The state is recorded inside the alert callback because the page count and the selection of
  // the earlier questions can no longer be seen once the job has ended.
  std::vector<std::pair<std::size_t, long>> atQuestion;  // pages and selection at each question
  std::vector<bool> inProgress;
  int asked = 0;
  responder->answer = [&](const AlertRecord& alert) {
    EXPECT_EQ(alert.messageText, text("SCAN_COMPLETED_BANNER_TITLE"));
    EXPECT_EQ(alert.buttonTitles(), (std::vector<std::string>{text("BUTTON_SCAN_NEXT_ITEM"), text("BUTTON_DONE")}));
    atQuestion.emplace_back(pages->scanDocuments().size(), selectedIndex());
    inProgress.push_back(controller->isScanInProgress());
    // The counter rises before the comparison: questions 1, 2 and 3 get the first button (next
    // page) and question 4 gets the second (done). The question follows a scanned page, so four
    // questions mean four pages.
    return ++asked <= 3 ? appkit::kAlertFirstButtonReturn : appkit::kAlertSecondButtonReturn;
  };
  requestScan(preset(kSCMSourceFlatbed));
  EXPECT_TRUE(controller->isScanInProgress());
  EXPECT_EQ(controller->scanDocumentList(), 2);
  EXPECT_TRUE(bannerShows(controller->scanProgressWC()->view()));
  // Waiting for asked == 4 alone would return while the job is still finishing after the last
  // answer. The second condition holds back the checks below until the controller has closed the
  // job.
  ASSERT_TRUE(spinUntil([&] { return asked == 4 && !controller->isScanInProgress(); }));

  // The selection counts from 0, so {3, 2} means that the third page was already in the list and
  // selected when its question came up.
  EXPECT_EQ(atQuestion, (std::vector<std::pair<std::size_t, long>>{{1, 0}, {2, 1}, {3, 2}, {4, 3}}));
  EXPECT_EQ(inProgress, (std::vector<bool>{true, true, true, true}));
  EXPECT_EQ(pages->scanDocuments().size(), 4u);
  EXPECT_EQ(selectedIndex(), 3);
  // From here on the checks cover the end of the job: the window has changed from the banner to
  // the pages, the footer works and the unsaved pages mark the window as edited.
  EXPECT_EQ(controller->scanJobStatus(), kSCScanJobStatusFlatbedPage);
  EXPECT_EQ(controller->currentWorkMode(), kSCImageInteractionMode);
  EXPECT_FALSE(controller->layout().isBannerAreaShown());
  EXPECT_TRUE(controller->layout().removeButton->isEnabled());
  EXPECT_EQ(controller->footerImageNames()[1], "BB_Delete");
  EXPECT_TRUE(window->isDocumentEdited());
  EXPECT_TRUE(controller->layout().canvasView->drawer());
  EXPECT_TRUE(controller->layout().assistingView->isHidden());
}

// Runs the job twice, once continuing with the backs and once stopping after the fronts. Two pages
// are open beforehand to show that the sorting leaves earlier pages alone and starts after them.
TEST_F(MainWindowTest, ManualDuplexPutsEachBackAfterItsFrontAndSelectsTheFirstFront) {
  struct Case {
    ModalResponse answer;
    bool backs;
  };
  for (const Case& c : {Case{appkit::kAlertFirstButtonReturn, true}, Case{appkit::kAlertSecondButtonReturn, false}}) {
    SCOPED_TRACE(c.backs ? "Continue" : "Stop Scanning");
    // Drops the pages of the previous case, so the counts and positions below start from an empty
    // list both times.
    controller->startNewSession();
    auto opened = openPages({"A", "B"});
    std::vector<std::string> firstPass, secondPass;
    // Set when the question to turn the stack comes up. The observer below uses it to tell the two
    // passes apart: pages inserted before it are fronts, later ones are backs.
    bool asked = false;
    std::size_t pagesAtQuestion = 0;
    responder->answer = [&](const AlertRecord& alert) {
      EXPECT_EQ(alert.messageText, text("ASSISTED_DUPLEX_MESSAGE"));
      asked = true;
      pagesAtQuestion = pages->scanDocuments().size();
      return c.answer;
    };
    // Registered after openPages, so A and B are not recorded. Changes other than insertions are
    // skipped, because a reordering or removal brings no new page.
    auto watch = pages->observe("scanDocuments", foundation::ObservingOptions::New, [&](const foundation::KeyValueChange& ch) {
      if (ch.kind != foundation::KeyValueChangeKind::Insertion) return;
      // The page is looked up and named during the notification, since a later insertion or
      // reordering can put another page at that index.
      const auto& page = pages->scanDocuments()[ch.indexes->first()];
      (asked ? secondPass : firstPass).push_back(nameOf(page));
    });
    requestScan(preset(kSCMSourceDocumentFeeder, kSCMDuplexManual));
    EXPECT_EQ(controller->scanDocumentList(), 1);
    ASSERT_TRUE(waitForJobEnd());
    ASSERT_TRUE(asked);
    ASSERT_EQ(firstPass.size(), 10u);  // the test feeder's ten sheets
    // The 2 opened pages and the 10 fronts are all in the list by the time of the question.
    EXPECT_EQ(pagesAtQuestion, 12u);

    std::vector<std::string> expected{"A", "B"};
    // Builds the expected list behind A and B. With ten sheets, front 0 pairs with secondPass[9],
    // front 1 with secondPass[8] and so on to front 9 with secondPass[0]. The checked at() throws
    // if fewer backs than fronts arrived, where an index would read past the end.
    for (std::size_t i = 0; i < firstPass.size(); ++i) {
      expected.push_back(firstPass[i]);
      // The second pass comes last sheet first.
      if (c.backs) expected.push_back(secondPass.at(secondPass.size() - 1 - i));
    }
    EXPECT_EQ(secondPass.size(), c.backs ? 10u : 0u);
    EXPECT_EQ(pageNames(), expected);
    // With backs the selection goes to the first front, at index 2 right after A and B. Without
    // them it stays on the last of the 12 pages, index 11.
    EXPECT_EQ(selectedIndex(), c.backs ? 2 : 11);
    EXPECT_FALSE(controller->isScanInProgress());
  }
}

TEST_F(MainWindowTest, StopDuringASlowPassStopsSilently) {
  // The pass has to last long enough for Stop to be pressed in the middle of it. A delay on the
  // reads, and a limit of 1024 bytes to a read, stretch it out; resolution 150 in the request
  // below adds more data than the usual 25.
  ic->setVendorOptions({{"read-return-value", "Default"}, {"read-delay", true}, {"read-delay-duration", 20000},
                        {"read-limit", true}, {"read-limit-size", 1024}});
  auto progress = controller->scanProgressWC();
  requestScan(SCPScanPreset::presetWithParameters({{kSCMSourceOptionName, kSCMSourceFlatbed}, {kSCMResolutionOptionName, 150}}));
  EXPECT_EQ(progress->scanProgressTitle(), text("Preparing to scan…"));
  EXPECT_FALSE(progress->isEnableCancelButton());
  // Stop comes with the scanner's first progress report.
  ASSERT_TRUE(spinUntil([&] { return progress->isEnableCancelButton(); }));
  EXPECT_EQ(progress->scanProgressTitle(), text("Scanning…"));
  EXPECT_FALSE(progress->scanProgressIndicator()->isIndeterminate());
  // Saves a picture of the window during the scan when the environment variable names a folder.
  // Nothing is checked here, and without the variable the step is skipped.
  if (const char* keep = std::getenv("QX_SCREENSHOT_DIR"))
    if (auto shot = appkit::renderWindow(*window)) imaging::writeImage(std::string(keep) + "/scanning.png", imaging::Image{*shot, {}});

  // Goes through the button, so its connection to the controller is tested as well. The title and
  // the disabled button must change at once, before the scanner has really stopped.
  progress->cancelButton()->performClick();
  EXPECT_EQ(progress->scanProgressTitle(), text("Stopping…"));
  EXPECT_FALSE(progress->isEnableCancelButton());
  EXPECT_FALSE(progress->cancelButton()->isEnabled());
  controller->cancelScanning();  // a second press does nothing
  ASSERT_TRUE(waitForJobEnd());
  // A stop by the user raises no alert, leaves no partly scanned page behind and brings the
  // scanner banner back.
  EXPECT_TRUE(responder->shown.empty());
  EXPECT_TRUE(pages->scanDocuments().empty());
  EXPECT_EQ(controller->currentWorkMode(), kSCDeviceInteractionMode);
  EXPECT_TRUE(bannerShows(controller->scanBannerController()->view()));
  // The options would outlast this test in the backend. SetUp switches both off as well, which
  // covers a return through a failed ASSERT above.
  ic->setVendorOptions({{"read-delay", false}, {"read-limit", false}});
}

TEST_F(MainWindowTest, ScannerErrorsAlertUnlessTheScanWasCancelledAndTheWindowIsUsableAgain) {
  struct Case {
    const char* status;
    int source;
    bool alert;
  };
  // A jam in the feeder has to be reported, while a cancelled status from the scanner counts as a
  // stop and stays silent. Both must end without a page and with the scanner banner showing.
  for (const Case& c : {Case{"SANE_STATUS_JAMMED", kSCMSourceDocumentFeeder, true}, Case{"SANE_STATUS_CANCELLED", kSCMSourceFlatbed, false}}) {
    SCOPED_TRACE(c.status);
    // Cleared so that the alert count below belongs to this case alone.
    responder->shown.clear();
    ic->setVendorOptions({{"read-return-value", c.status}});
    requestScan(preset(c.source));
    ASSERT_TRUE(waitForJobEnd());
    // An ASSERT, because the checks below read shown[0] and must not run on an empty list.
    ASSERT_EQ(responder->shown.size(), c.alert ? 1u : 0u);
    if (c.alert) {
      // Titled with the error's "SCMErrorTitle", the description below.
      EXPECT_EQ(responder->shown[0].messageText, "The scan could not be completed.");
      EXPECT_FALSE(responder->shown[0].informativeText.empty());
      EXPECT_NE(responder->shown[0].messageText, responder->shown[0].informativeText);
    }
    EXPECT_EQ(controller->currentWorkMode(), kSCDeviceInteractionMode);
    EXPECT_TRUE(bannerShows(controller->scanBannerController()->view()));
    EXPECT_TRUE(pages->scanDocuments().empty());
  }
  // A scan after the errors works.
  ic->setVendorOptions({{"read-return-value", "Default"}});
  // A successful flatbed scan asks for the next page. Answering with the second button ends the
  // job after one page; the first would keep it scanning.
  responder->answer = [](const AlertRecord&) { return appkit::kAlertSecondButtonReturn; };
  requestScan(preset(kSCMSourceFlatbed));
  ASSERT_TRUE(spinUntil([&] { return !controller->isScanInProgress() && pages->scanDocuments().size() == 1; }));
}

TEST_F(MainWindowTest, NewScanAnswers) {
  struct Case {
    ModalResponse answer;
    std::size_t pagesLeft;
  };
  // The "other" answer keeps both pages and the edited mark, and the "alternate" answer discards
  // them. The keeping case runs first, so its two pages are still there for the second.
  for (const Case& c : {Case{appkit::kAlertOtherReturn, 2}, Case{appkit::kAlertAlternateReturn, 0}}) {
    SCOPED_TRACE(c.answer);
    // Opens pages just when none are left, so the count is 2 at the start of both cases.
    if (pages->scanDocuments().empty()) openPages({"A", "B"});
    ASSERT_EQ(controller->currentWorkMode(), kSCImageInteractionMode);
    responder->shown.clear();
    responder->answer = [&](const AlertRecord&) { return c.answer; };
    controller->scanNewItem();
    // The alert is a sheet. Its record appears before the answer has been carried out, so the wait
    // also covers the sheet leaving the window.
    ASSERT_TRUE(spinUntil([&] { return !responder->shown.empty() && !window->attachedSheet(); }));
    EXPECT_EQ(responder->shown[0].messageText, text("QUIT_ALERT_TITLE"));
    EXPECT_EQ(pages->scanDocuments().size(), c.pagesLeft);
    if (c.pagesLeft) {
      EXPECT_TRUE(window->isDocumentEdited());
      EXPECT_TRUE(controller->layout().removeButton->isEnabled());
      continue;
    }
    EXPECT_FALSE(window->isDocumentEdited());
    // The scanner banner comes back a moment later.
    EXPECT_EQ(controller->currentWorkMode(), kSCImageInteractionMode);
    // The mode does not change together with the removal of the pages: the check above still finds
    // the image mode, and the loop has to run for a short time before the scanner mode returns.
    spinFor(0.15);
    EXPECT_EQ(controller->currentWorkMode(), kSCDeviceInteractionMode);
    EXPECT_TRUE(bannerShows(controller->scanBannerController()->view()));
    EXPECT_FALSE(controller->layout().assistingView->isHidden());
  }
}

TEST_F(MainWindowTest, VanishedPageFilesGoWithOneAlertPerFiveSeconds) {
  auto opened = openPages({"A", "B", "C", "D"});
  ASSERT_EQ(pages->scanDocuments().size(), 4u);
  // Virtual time stands still while the run loop takes the file events; the
  // loop is run without waiting so no timed wait needs the clock to move.
  auto clock = std::make_shared<foundation::ManualClock>(foundation::Date::now());
  // Replaces the current clock beyond this test's own objects, so it has to be put back before the
  // test can return.
  foundation::setCurrentClock(clock);
  auto loop = foundation::RunLoop::main();
  // Runs the loop until the given number of pages is left. The 30 second limit uses the steady
  // clock, because the manual clock stands still and would never end the wait. The 20 further
  // passes give a surplus removal or a second alert the chance to show up before the caller
  // counts. False means that the count was not reached or did not hold.
  auto settle = [&](std::size_t left) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (pages->scanDocuments().size() != left && std::chrono::steady_clock::now() < end)
      loop->runMode(foundation::kDefaultRunLoopMode, foundation::Date::distantPast());
    for (int i = 0; i < 20; ++i) loop->runMode(foundation::kDefaultRunLoopMode, foundation::Date::distantPast());
    return pages->scanDocuments().size() == left;
  };
  // Two files vanish with no time passing on the manual clock, so both pages go but a single alert
  // covers them.
  std::filesystem::remove(opened[3]->originalImage()->URL()->path());
  std::filesystem::remove(opened[1]->originalImage()->URL()->path());
  EXPECT_TRUE(settle(2));
  EXPECT_EQ(pageNames(), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(responder->shown.size(), 1u);

  clock->advance(4.9);  // still within the quiet time: gone without a word
  std::filesystem::remove(opened[2]->originalImage()->URL()->path());
  EXPECT_TRUE(settle(1));
  EXPECT_EQ(responder->shown.size(), 1u);

  // Now 9.9 seconds after the first alert and 5 after the silent removal, so the quiet time is
  // over and the last page brings the second alert.
  clock->advance(5);
  std::filesystem::remove(opened[0]->originalImage()->URL()->path());
  EXPECT_TRUE(settle(0));
  // Put back before the ASSERT, which would otherwise leave the manual clock installed when it
  // fails.
  foundation::setCurrentClock(nullptr);
  ASSERT_EQ(responder->shown.size(), 2u);
  EXPECT_EQ(responder->shown[0].messageText, text("One or more images will be removed from the list"));
  EXPECT_EQ(responder->shown[0].style, appkit::Alert::Style::Critical);
}

TEST_F(MainWindowTest, PreviewSizesAreCappedAndZoomStepsAskOnce) {
  {
    // Removes the lines logged during SetUp, so that exactly the two lines of the next call are
    // counted. The lock sits in its own block because SSLogvImpl takes the same non-recursive
    // mutex; holding it across a call that logs would deadlock.
    std::lock_guard<std::mutex> g(logMutex);
    logLines.clear();
  }
  // With the other sizes zero the request starts from the original, 10000 x 10000 or 100,000,000
  // pixels. The limit is 7,734,104, so both sides shrink by the square root of 0.07734104, about
  // 0.2781, to roughly 2781.03.
  const Size capped = SCMainWindowController::previewRequestSize({10000, 10000}, {}, {}, {}, 1, false);
  EXPECT_NEAR(capped.width, 2781.03, 0.01);
  EXPECT_NEAR(capped.height, 2781.03, 0.01);
  EXPECT_NEAR(capped.width * capped.height, kSCMaxPreviewPixelCount, 1e-3);
  {
    std::lock_guard<std::mutex> g(logMutex);
    ASSERT_EQ(logLines.size(), 2u);
    EXPECT_NE(logLines[0].find("larger than max allowed 7734104"), std::string::npos) << logLines[0];
    EXPECT_NE(logLines[1].find("Using adjusted preview size"), std::string::npos) << logLines[1];
  }
  struct Case {
    Size original, preview, crop, visible;
    double zoom;
    Size expected;
  };
  // In the first case the 4000 x 3000 crop fits 1440 x 900 at min(0.36, 0.3) = 0.3, giving 1200 x
  // 900; zoom 2 doubles both sides. In the third, the 500 x 400 crop covers 125 x 100 preview
  // pixels, is raised to 256 x 256 and fits the 256 x 256 area at scale 1, so the preview size
  // 1000 x 750 stays.
  for (const Case& c : {
           // The crop area fills the screen.
           Case{{4000, 3000}, {1000, 750}, {4000, 3000}, {1440, 900}, 1, {1200, 900}},
           Case{{4000, 3000}, {1000, 750}, {4000, 3000}, {1440, 900}, 2, {2400, 1800}},
           // A crop smaller than 256 preview pixels counts as that square.
           Case{{4000, 3000}, {1000, 750}, {500, 400}, {256, 256}, 1, {1000, 750}},
           // A zero dimension gives the original size.
           Case{{800, 600}, {0, 0}, {800, 600}, {1440, 900}, 1, {800, 600}},
           Case{{800, 600}, {400, 300}, {0, 600}, {1440, 900}, 1, {800, 600}},
       }) {
    const Size r = SCMainWindowController::previewRequestSize(c.original, c.preview, c.crop, c.visible, c.zoom, true);
    EXPECT_NEAR(r.width, c.expected.width, 0.01);
    EXPECT_NEAR(r.height, c.expected.height, 0.01);
  }

  openPages({"A"});
  ASSERT_TRUE(spinUntil([&] { return controller->currentWorkMode() == kSCImageInteractionMode; }));
  // Lets the requests caused by opening the page go out first, so they are not counted with those
  // of the zoom steps.
  spinFor(0.05);
  const std::size_t before = controller->previewRequestCount();
  // Zooms from 1.1 to 2.0 without running the loop in between. The ten changes are still pending
  // together when it runs next, and one request serves them all.
  for (int i = 1; i <= 10; ++i) controller->layout().canvasView->setZoomValue(1 + i * 0.1);
  spinFor(0.05);
  EXPECT_EQ(controller->previewRequestCount(), before + 1);
}

TEST_F(MainWindowTest, ASettingOfTheCurrentPageMarksTheWindowAndFollowsTheSelection) {
  auto opened = openPages({"A", "B"});
  ASSERT_EQ(pages->currentDocument(), opened[1]);
  // Opening pages marks the window as edited, so the mark is cleared for the setting alone to
  // bring it back.
  window->setDocumentEdited(false);
  spinFor(0.05);
  const std::size_t reloads = controller->thumbnailReloadCount();
  opened[1]->colorAdjustmentSettings()->setExposureValue(0.5);
  // The mark is set during the setter call, while the thumbnail reload comes later from the loop,
  // hence the short spin before the next check. The reload check asks for an increase and not for
  // an exact number.
  EXPECT_TRUE(window->isDocumentEdited());
  spinFor(0.05);
  EXPECT_GT(controller->thumbnailReloadCount(), reloads);
  // The page left behind is no longer followed; the new current one is.
  pages->selectDocumentAtIndex(0);
  // Cleared again after the selection change. 0.7 differs from the 0.5 set before, so the page
  // left behind really changes and the unedited window shows that it is not followed.
  window->setDocumentEdited(false);
  opened[1]->colorAdjustmentSettings()->setExposureValue(0.7);
  EXPECT_FALSE(window->isDocumentEdited());
  opened[0]->colorAdjustmentSettings()->setExposureValue(0.7);
  EXPECT_TRUE(window->isDocumentEdited());
}

TEST_F(MainWindowTest, FocusLossKeepsTheFooterStateAndUndoMarksTheWindow) {
  openPages({"A"});
  ASSERT_TRUE(controller->enableBottomBarButtons());
  // The window callbacks are called directly, with an empty notification, so the test does not
  // depend on real focus changes.
  foundation::Notification note("", nullptr);
  controller->windowDidResignKey(note);
  EXPECT_FALSE(controller->layout().removeButton->isEnabled());
  EXPECT_FALSE(controller->layout().addButton->isEnabled());
  controller->windowDidBecomeKey(note);
  EXPECT_TRUE(controller->layout().removeButton->isEnabled());
  EXPECT_TRUE(controller->layout().addButton->isEnabled());

  // Undo back to nothing after a save leaves the window unedited; a redo
  // marks it again.
  auto undo = window->undoManager();
  ASSERT_TRUE(undo);
  int value = 0;
  // Registers itself again whenever it runs: during an undo that becomes the redo action, and
  // during a redo the next undo action.
  std::function<void()> flip = [&] {
    value = 1 - value;
    undo->registerUndo(&value, flip);
  };
  // Groups are opened and closed by hand, so the action can be undone at once without waiting for
  // the loop to end an event.
  undo->setGroupsByEvent(false);
  undo->beginUndoGrouping();
  // Registered without running flip, so value is still 0 here. The undo turns it to 1 and the redo
  // back to 0, the value checked below.
  undo->registerUndo(&value, flip);
  undo->endUndoGrouping();
  // Stands for the save: with this set, an undo that empties the stack leaves the window unedited.
  controller->setIsScanDocSave(true);
  undo->undo();
  EXPECT_FALSE(window->isDocumentEdited());
  undo->redo();
  EXPECT_TRUE(window->isDocumentEdited());
  EXPECT_EQ(value, 0);
  // The window's undo manager outlives this function, and its actions refer to the local value and
  // flip, so they are removed before those go out of scope.
  undo->removeAllActions();
  undo->setGroupsByEvent(true);
}

TEST_F(MainWindowTest, ClosingTheEditedWindowAsks) {
  struct Case {
    ModalResponse answer;
    bool quitWithoutSaving;
    int terminations;
  };
  for (const Case& c : {Case{appkit::kAlertOtherReturn, false, 0}, Case{appkit::kAlertAlternateReturn, true, 1}}) {
    SCOPED_TRACE(c.answer);
    int terminations = 0;
    SCMainWindowNeighbours neighbours;
    // Counts the request to quit in place of ending the program.
    neighbours.terminate = [&] { ++terminations; };
    auto other = appkit::Window::create(foundation::Rect(0, 0, 800, 600));
    auto closing = SCMainWindowController::create(other, SCBuildMainWindowLayout(*other), neighbours);
    closing->awakeFromNib();
    closing->setDocumentEdited(true);
    responder->answer = [&](const AlertRecord&) { return c.answer; };
    // The close is refused for both answers, because the answer arrives later through the sheet.
    // The "alternate" answer then quits by way of terminate, and the "other" answer leaves the
    // window open.
    EXPECT_FALSE(closing->windowShouldClose(*other));
    ASSERT_TRUE(spinUntil([&] { return !other->attachedSheet(); }));
    EXPECT_EQ(closing->quitWithoutSaving(), c.quitWithoutSaving);
    EXPECT_EQ(closing->canTerminateApplication(), c.quitWithoutSaving);
    EXPECT_EQ(terminations, c.terminations);
    // Done in every round, while the counter that the terminate callback refers to still exists.
    closing->teardown();
  }
}

// A pending scan-task edit request for one scanner, as the handler holds it.
struct RecordingEditHandler : SCScanTasksEditRequestHandler {
  // Address of the one device with a pending request; the test sets it before it switches
  // scanners.
  std::string pendingURL;
  // Finished requests in order, as the outcome and the device name, for example "complete Slow".
  std::vector<std::string> calls;
  void setDelegate(const std::weak_ptr<SCScanTasksEditRequestHandlerDelegate>&) override {}
  void handleEditShortcutsForDeviceURL(const std::optional<foundation::Url>&,
                                       const std::optional<foundation::Dictionary>&) override {}
  // Compares the full text of the address, so a request counts for exactly the pending device.
  bool isHandlingRequestOfDeviceURL(const foundation::Url& url) override { return url.absoluteString() == pendingURL; }
  void completeHandlingRequestForDevice(const std::shared_ptr<SCPScanDevice>& d) override {
    calls.push_back("complete " + d->deviceName());
  }
  void cancelHandlingRequestForDevice(const std::shared_ptr<SCPScanDevice>& d) override {
    calls.push_back("cancel " + d->deviceName());
  }
};

// A scanner switch for a pending edit request while pages show: the
// connecting banner comes up over the pages and goes when the switch ends;
// the request completes, or is dropped when the switch is cancelled.
TEST_F(MainWindowTest, SwitchingScannersForAnEditRequestShowsTheConnectionOverThePages) {
  auto handler = std::make_shared<RecordingEditHandler>();
  SCMainWindowNeighbours neighbours;
  // Supplies the recording handler to the controller, so the test can see how a request ends.
  neighbours.scanTasksEditRequestHandler = [&]() -> std::shared_ptr<SCScanTasksEditRequestHandler> { return handler; };
  auto other = appkit::Window::create(foundation::Rect(0, 0, 1024, 700));
  auto editing = SCMainWindowController::create(other, SCBuildMainWindowLayout(*other), neighbours);
  editing->awakeFromNib();
  auto banner = editing->scanBannerController();
  const std::string path = files.path() + "/A.png";
  ASSERT_TRUE(imaging::writeImage(path, imaging::Image{appkit::testing::solidBitmap(40, 30, {20, 30, 200, 255}), {}}));
  editing->openScanDocuments({SCScanDocument::documentWithURL(foundation::Url::fileURL(path))});
  ASSERT_EQ(editing->currentWorkMode(), kSCImageInteractionMode);

  struct Case {
    const char* name;
    bool cancel;
    const char* call;
  };
  // The first switch runs to its end and completes the request; the second is cancelled while it
  // connects and drops it. Both must lead back to the open page.
  for (const Case& c : {Case{"Slow", false, "complete Slow"}, Case{"Slower", true, "cancel Slower"}}) {
    SCOPED_TRACE(c.name);
    imagecapture::FakeScannerSpec spec;
    spec.name = c.name;
    spec.widthMM = spec.heightMM = 20;
    spec.resolutions = {50};
    spec.defaultResolution = 50;
    // Opening takes 0.3 seconds, which leaves time to see the connecting state and to cancel it.
    spec.openDelaySeconds = 0.3;
    auto fake = imagecapture::FakeScanners::add(spec);
    ASSERT_TRUE(spinUntil(
        [&] { return SCPDeviceBrowser::sharedBrowser()->deviceMatchingURL(canonicalDeviceURI(*fake)) != nullptr; }));
    auto scanner = SCPScanDevice::scanDeviceWithICDevice(fake);
    // Set before the switch starts, so the handler already reports this device as pending when the
    // controller asks.
    handler->pendingURL = scanner->uri();
    handler->calls.clear();
    editing->setCurrentScanDevice(scanner);
    ASSERT_TRUE(banner->isConnecting());
    EXPECT_TRUE(editing->isHandlingScanTaskEditRequest());
    EXPECT_EQ(editing->currentWorkMode(), kSCDeviceInteractionMode);
    EXPECT_TRUE(editing->layout().isBannerAreaShown());
    EXPECT_FALSE(editing->layout().addButton->isEnabled());
    if (c.cancel) banner->cancelDeviceUpdating();
    // The handler's call marks the end of the switch. Comparing the whole list afterwards also
    // rules out a second call or a mix of complete and cancel.
    ASSERT_TRUE(spinUntil([&] { return !handler->calls.empty(); }));
    EXPECT_EQ(handler->calls, std::vector<std::string>{c.call});
    EXPECT_FALSE(editing->isHandlingScanTaskEditRequest());
    EXPECT_EQ(editing->currentWorkMode(), kSCImageInteractionMode);
    EXPECT_FALSE(editing->layout().isBannerAreaShown());
  }
  editing->teardown();
  // The fake scanners are registered outside this test's objects, so they are removed for the
  // tests that follow.
  imagecapture::FakeScanners::removeAll();
}

}  // namespace

TEST_F(MainWindowTest, TheThumbnailListShowsTheScannedPagesAndIsLockedDuringTheJob) {
  auto table = controller->scanThumbnailView();
  ASSERT_TRUE(table);
  // The list has one row more than there are pages: with none open it has row 0 alone, and the
  // page at index i sits in row i + 1.
  EXPECT_EQ(table->numberOfRows(), 1);
  std::vector<std::pair<long, bool>> atQuestion;  // rows and enabling at each question
  int asked = 0;
  responder->answer = [&](const AlertRecord&) {
    atQuestion.emplace_back(table->numberOfRows(), table->isEnabled());
    return ++asked <= 1 ? appkit::kAlertFirstButtonReturn : appkit::kAlertSecondButtonReturn;
  };
  requestScan(preset(kSCMSourceFlatbed));
  ASSERT_TRUE(spinUntil([&] { return asked == 2 && !controller->isScanInProgress(); }));
  // At the first question one page makes 2 rows, at the second two pages make 3. The list stays
  // disabled both times because the job is still running.
  EXPECT_EQ(atQuestion, (std::vector<std::pair<long, bool>>{{2, false}, {3, false}}));

  // The job's end selects the last page, enables the list and focuses it.
  EXPECT_EQ(table->numberOfRows(), 3);
  // Row 2 is the second and last page, at index 1 in the document list.
  EXPECT_EQ(table->selectedRow(), 2);
  EXPECT_TRUE(table->isEnabled());
  EXPECT_FALSE(table->allowsEmptySelection());
  EXPECT_EQ(window->firstResponder().get(), static_cast<appkit::Responder*>(table.get()));
  EXPECT_FALSE(controller->layout().thumbnailColumn->isHidden());
  EXPECT_GT(table->frame().width(), 100);
  EXPECT_DOUBLE_EQ(table->rectOfRow(1).height(), table->frame().width() * 0.75);

  // A click on the first thumbnail makes its page current; the requested
  // reloads come together in one.
  const foundation::Point p = table->convertPointToView(
      foundation::Point{table->rectOfRow(1).midX(), table->rectOfRow(1).midY()}, nullptr);
  // Press and release are both sent through the window at the middle of row 1, in window
  // coordinates, so the click takes the normal event path to the list. Row 1 is the page at index
  // 0.
  window->sendEvent(appkit::Event::mouseEvent(appkit::EventType::LeftMouseDown, p, 0, window));
  window->sendEvent(appkit::Event::mouseEvent(appkit::EventType::LeftMouseUp, p, 0, window));
  EXPECT_EQ(selectedIndex(), 0);
  // Once the page's new preview is in (its arrival asks for a reload too).
  std::size_t settled = controller->thumbnailReloadCount();
  // Waits for five checks in a row, 0.05 seconds apart, without a reload. A new reload sets the
  // count back to 0, so a late preview cannot slip into the measurement below.
  for (int quiet = 0; quiet < 5;) {
    spinFor(0.05);
    quiet = controller->thumbnailReloadCount() == settled ? quiet + 1 : 0;
    settled = controller->thumbnailReloadCount();
  }
  const std::size_t reloads = controller->thumbnailReloadCount();
  // The loop does not run between the three calls, so they merge into a single reload.
  for (int i = 0; i < 3; ++i) controller->updateThumbnails();
  spinFor(0.05);
  EXPECT_EQ(controller->thumbnailReloadCount(), reloads + 1);
}

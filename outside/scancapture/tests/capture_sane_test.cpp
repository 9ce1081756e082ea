// Scanning for real through the capture framework with SANE's test device:
// listing, a feeder pass with its callbacks in order and one completion,
// saving the pages through the output framework, faults and stop.
#include <algorithm>
#include <filesystem>

#include "capture_support.h"
#include "imagecapture/errors.h"
#include "imaging/image_file.h"
#include "scancapture/SCPDeviceBrowser.h"
#include "scanoutput/SOConstants.h"
#include "scanoutput/SOFileNameGenerator.h"
#include "scanoutput/SOMainController.h"
#include "testsupport/testsupport.h"

using namespace capture_test;

namespace {

// Drives the SANE test device, picked from the browser by its driver name test:0, and steers it
// through vendor options: normal pages, a forced read status, or slow small reads. Each test runs
// a capture controller with a CaptureRecorder and checks the events, codes and page files it
// leaves. The first test also hands scanned pages to the output framework through save(), which
// spins the run loop until SaveRecorder has caught the end of the save. Vendor options outlast a
// session, so SetUp() puts the common ones back before each test.
struct SaveRecorder : SOSaveUpdatesDelegate {
  bool ended = false;
  SOSaveResult result;
  void didEndSave(SOMainController&, const SOSaveResult& r) override {
    ended = true;
    result = r;
  }
};

class CaptureSaneTest : public ::testing::Test {
 protected:
  // A failed ASSERT in here keeps the test body from running, so tests may use ic and device
  // unchecked. A device of that name that is no ScannerDevice leaves ic null and fails the same
  // way.
  void SetUp() override {
    auto browser = SCPDeviceBrowser::sharedBrowser();
    ASSERT_TRUE(spinUntil([&] { return browser->didEnumerateLocalDevices(); }));
    for (const auto& d : browser->prioritizedDevices())
      if (d->info().driverName == "test:0") ic = std::dynamic_pointer_cast<imagecapture::ScannerDevice>(d);
    ASSERT_TRUE(ic);
    device = SCPScanDevice::scanDeviceWithICDevice(ic);
    // The test backend keeps options across sessions of one process.
    ic->setVendorOptions({{"read-return-value", "Default"}, {"read-delay", false}});
  }

  std::shared_ptr<SCPScanPreset> feederPreset(int dpi = 50) {
    auto preset = SCPScanPreset::presetWithParameters(
        {{kSCMSourceOptionName, kSCMSourceDocumentFeeder}, {kSCMResolutionOptionName, dpi}, {kSCMModeOptionName, kSCMModeGrayscale},
         {kSCMCropOptionName, kSCMCropSizeNone}});
    return preset;
  }

  // Allows 60 seconds instead of the usual 30, then spins on for 50 ms to catch a second
  // completion.
  void runPass(const std::shared_ptr<SCPScanCaptureController>& c) {
    c->setDelegate(recorder);
    c->capture();
    ASSERT_TRUE(spinUntil([&] { return recorder->completions > 0; }, std::chrono::seconds(60)));
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(recorder->completions, 1);
  }

  // Saves with a new output controller and blocks until its delegate hears the end. If the wait
  // runs out, the expectation fails and a default SOSaveResult comes back.
  SOSaveResult save(const char* format, const std::vector<std::string>& pages, const std::string& dir) {
    auto out = SOMainController::create();
    auto r = std::make_shared<SaveRecorder>();
    out->setSaveUpdateDelegate(r);
    out->setParametersDictionary({{kCurrentSelectedFileFormat, format}});
    out->initiateSaveOperationForImagesFromURLs(pages, dir);
    EXPECT_TRUE(spinUntil([&] { return r->ended; }));
    return r->result;
  }

  std::shared_ptr<imagecapture::ScannerDevice> ic;
  std::shared_ptr<SCPScanDevice> device;
  std::shared_ptr<CaptureRecorder> recorder = std::make_shared<CaptureRecorder>();
};

TEST_F(CaptureSaneTest, FeederPassThenSavedInEveryFormatWithItsSizeAndResolution) {
  auto browser = SCPDeviceBrowser::sharedBrowser();
  EXPECT_GE(browser->prioritizedDevices().size(), 2u);
  EXPECT_EQ(browser->deviceMatchingURL(device->uri()), ic);

  auto controller = SCPScanCaptureController::initWithScanPreset(feederPreset(), device);
  controller->setShouldRemoveOriginalScans(true);
  runPass(controller);
  ASSERT_FALSE(recorder->error) << recorder->error->description();
  // SANE's test feeder holds ten sheets.
  ASSERT_EQ(recorder->images.size(), 10u);
  std::vector<std::string> expected{"willBegin", "didStartScan"};
  for (int i = 0; i < 10; ++i) {
    expected.push_back("processing");
    expected.push_back("image");
  }
  // A feeder pass ends with one didEndScanJob for the whole stack, not one per sheet.
  expected.push_back("end 4");
  expected.push_back("complete");
  EXPECT_EQ(recorder->events, expected);
  // 3 is the feeder's unit type.
  EXPECT_EQ(recorder->info.get(kSCMUsedSourceKey).integerValue(), 3);
  EXPECT_FALSE(recorder->info.get(kSCMInitiateScanErrorKey).boolValue());

  auto pages = recorder->pagePaths();
  auto folder = std::filesystem::path(pages[0]).parent_path();
  // rfind() with position 0 can match only at the start, so this tests for the prefix.
  EXPECT_EQ(folder.filename().string().rfind(kSOSaveDirectoryPrefix, 0), 0u);
  // The mask drops the special bits; what remains must be exactly 0700, nothing for group or
  // others.
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  // Page files sort in the order they were scanned.
  auto name = [](const std::string& p) { return std::filesystem::path(p).stem().string(); };
  EXPECT_EQ(SOFileNameGenerator::sharedFileNameGenerator().compareUniqueScanName(name(pages[0]), name(pages[1])), -1);
  auto scanned = imaging::readImageProperties(pages[0]);
  ASSERT_TRUE(scanned);
  EXPECT_NEAR(scanned->dpiWidth, 50, 0.01);
  // 200 mm / 25.4 * 50 dpi is about 393.7 pixels, with 2 pixels allowed for rounding.
  EXPECT_NEAR(scanned->pixelWidth, 200 / 25.4 * 50, 2);  // the backend's whole 200 mm

  testsupport::TempDir out{"qx-capture-out"};
  std::vector<std::string> two{pages[0], pages[1]};
  auto pdf = save(kDestImagePDFType, two, out.path());
  ASSERT_EQ(pdf.saveErrorCode(), 0);
  auto info = testsupport::run({"pdfinfo", pdf.finalSavedPaths()[0]});
  EXPECT_NE(info.output.find("Pages:           2"), std::string::npos) << info.output;
  for (const char* format : {kDestImageTIFFType, kDestImagePNGType, kDestImageJPEGType}) {
    SCOPED_TRACE(format);
    auto result = save(format, two, out.path());
    ASSERT_EQ(result.saveErrorCode(), 0);
    auto saved = result.finalSavedPaths();
    ASSERT_FALSE(saved.empty());
    // A format either puts both pages into one file, where the second page is image 1, or writes a
    // file per page, where it is image 0 of the last file. Either way the second page is looked
    // at; it can be compared with the first because all sheets scan to one size.
    auto props = imaging::readImageProperties(saved.back(), saved.size() == 1 ? 1 : 0);
    ASSERT_TRUE(props);
    EXPECT_EQ(props->pixelWidth, scanned->pixelWidth);
    EXPECT_EQ(props->pixelHeight, scanned->pixelHeight);
    // Formats round resolution: PNG stores whole pixels per metre, so 50 dpi becomes 1969 per
    // metre, or 50.01 dpi.
    EXPECT_NEAR(props->dpiWidth, scanned->dpiWidth, 0.5);
  }
}

TEST_F(CaptureSaneTest, JammedAndEmptyFeedersCompleteWithAnError) {
  struct Case {
    const char* status;
    imagecapture::ErrorCode code;
  };
  for (const Case& c : {Case{"SANE_STATUS_JAMMED", imagecapture::kErrorPaperJam},
                        Case{"SANE_STATUS_NO_DOCS", imagecapture::kErrorNoDocuments}}) {
    SCOPED_TRACE(c.status);
    recorder = std::make_shared<CaptureRecorder>();
    // Replaces the status of the previous case. The last one stays set when the test ends; SetUp()
    // of the next test clears it.
    ic->setVendorOptions({{"read-return-value", c.status}});
    auto controller = SCPScanCaptureController::initWithScanPreset(feederPreset(), device);
    runPass(controller);
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->domain(), imagecapture::kErrorDomain);
    EXPECT_EQ(recorder->error->code(), c.code);
    EXPECT_FALSE(recorder->error->userInfo().get(kSCMErrorTitleKey).stringValue().empty());
    EXPECT_EQ(recorder->events.back(), "complete");
    // A failed pass still reports the end of its job before it completes.
    EXPECT_EQ(recorder->ends.back().get(kSCMScanJobStatusKey).integerValue(), kSCMScanJobStatusFailed);
  }
}

TEST_F(CaptureSaneTest, StopDuringAPassCompletesWith1013) {
  // Small, delayed reads at 300 dpi stretch the page out, so that stop() lands in the middle of
  // it. runPass() is of no use here, since it returns only after the completion.
  ic->setVendorOptions({{"read-return-value", "Default"}, {"read-delay", true}, {"read-delay-duration", 20000},
                        {"read-limit", true}, {"read-limit-size", 1024}});
  auto preset = SCPScanPreset::presetWithParameters({{kSCMSourceOptionName, kSCMSourceFlatbed}, {kSCMResolutionOptionName, 300}});
  auto controller = SCPScanCaptureController::initWithScanPreset(preset, device);
  controller->setDelegate(recorder);
  controller->capture();
  ASSERT_TRUE(spinUntil([&] { return !recorder->events.empty() && recorder->events.back() == "didStartScan"; }));
  spinFor(std::chrono::milliseconds(100));
  controller->stop();
  ASSERT_TRUE(spinUntil([&] { return recorder->completions > 0; }, std::chrono::seconds(20)));
  ASSERT_TRUE(recorder->error);
  EXPECT_EQ(recorder->error->domain(), "QXScanCaptureManagerErrorDomain");
  EXPECT_EQ(recorder->error->code(), 1013);
  auto cancel = std::find(recorder->events.begin(), recorder->events.end(), "willCancel");
  EXPECT_NE(cancel, recorder->events.end());
  // The page broken off by stop() must not be delivered.
  EXPECT_TRUE(recorder->images.empty());
  spinFor(std::chrono::milliseconds(50));
  EXPECT_EQ(recorder->completions, 1);
  // SetUp() does not touch read-limit, so it has to be switched off here or later tests would read
  // in small pieces.
  ic->setVendorOptions({{"read-return-value", "Default"}, {"read-delay", false}, {"read-limit", false}});
}

}  // namespace

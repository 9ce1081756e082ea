// A page from a real scan: one flatbed pass of SANE's test scanner through
// the capture framework, whose per-image dictionary makes the page.
#include <gtest/gtest.h>

#include "foundation/value.h"
#include "lumiro/pages/SCGeometrySettings.h"
#include "lumiro/pages/SCScanDocument.h"
#include "page_test_support.h"
#include "scancapture/SCPConstants.h"
#include "scancapture/SCPDeviceBrowser.h"
#include "scancapture/SCPScanCaptureController.h"
#include "testsupport/main_loop.h"

using foundation::Rect;
using testsupport::runMainLoopUntil;

namespace {

struct ImageRecorder : SCPScanUpdatesDelegate {
  std::vector<foundation::Dictionary> images;
  bool completed = false;
  std::optional<foundation::Error> error;
  void didScanImage(SCPScanCaptureController&, const foundation::Dictionary& info) override { images.push_back(info); }
  void scanCaptureControllerDidCompleteScanWithError(SCPScanCaptureController&, const foundation::Error* e,
                                                    const foundation::Dictionary&) override {
    completed = true;
    if (e) error = *e;
  }
};

class PageCaptureTest : public page_test::PageTest {
 protected:
  // Before the shared device browser starts, once per test program.
  testsupport::SaneTestBackend sane_;
};

TEST_F(PageCaptureTest, APerImageDictionaryOfARealPassMakesAPage) {
  auto browser = SCPDeviceBrowser::sharedBrowser();
  ASSERT_TRUE(runMainLoopUntil([&] { return browser->didEnumerateLocalDevices(); }, std::chrono::seconds(30)));
  std::shared_ptr<imagecapture::ScannerDevice> scanner;
  for (const auto& d : browser->prioritizedDevices())
    if (d->info().driverName == "test:0") scanner = std::dynamic_pointer_cast<imagecapture::ScannerDevice>(d);
  ASSERT_TRUE(scanner);
  auto preset = SCPScanPreset::presetWithParameters({{kSCMSourceOptionName, kSCMSourceFlatbed},
                                                     {kSCMResolutionOptionName, 50},
                                                     {kSCMModeOptionName, kSCMModeGrayscale},
                                                     {kSCMCropOptionName, kSCMCropSizeNone}});
  auto controller = SCPScanCaptureController::initWithScanPreset(preset, SCPScanDevice::scanDeviceWithICDevice(scanner));
  auto recorder = std::make_shared<ImageRecorder>();
  controller->setDelegate(recorder);
  controller->capture();
  ASSERT_TRUE(runMainLoopUntil([&] { return recorder->completed; }, std::chrono::seconds(60)));
  ASSERT_FALSE(recorder->error) << recorder->error->description();
  ASSERT_EQ(recorder->images.size(), 1u);
  const foundation::Dictionary& info = recorder->images[0];
  ASSERT_EQ(info.get(kSCAnalysisOriginalImagePathKey), info.get(kSCAnalysisScanImageFilePathKey));

  auto page = SCScanDocument::documentWithAnalysisData(info);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->originalImage()->URL()->path(), info.get(kSCAnalysisOriginalImagePathKey).stringValue());
  EXPECT_FALSE(page->autoProcessedImage());
  EXPECT_EQ(page->isEnabledOCR(), info.get(kSCAnalysisScannedByOCRSupportedDeviceKey).boolValue());
  ASSERT_TRUE(page->previewImage());
  auto size = page->originalImage()->properties()->sizeRespectingOrientation();
  EXPECT_GT(size.width, 0);
  EXPECT_TRUE(Rect(0, 0, size.width, size.height) == page->geometrySettings()->cropRect());
  EXPECT_TRUE(page->isValid());
}

}  // namespace

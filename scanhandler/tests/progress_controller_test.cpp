// The headless progress window: its texts and cancel button through a real
// scan of a fake scanner whose unit reports its percentage.
#include <gtest/gtest.h>

#include "appkit/application.h"
#include "appkit/window.h"
#include "imagecapture/fake_scanner.h"
#include "imagecapture/tests/recorder.h"
#include "imagecapture/tests/spin.h"
#include "scanhandler/SHScanProgressController.h"
#include "testsupport/testsupport.h"

using imagecapture_test::spinUntil;

namespace {

// The delegate only counts the call and stops nothing, so a scan under way keeps running after the
// window reports a cancel.
struct CancelRecorder : SHScanProgressControllerDelegate {
  int cancels = 0;
  void scanProgressWindowControllerDidCancelScan(SHScanProgressController&) override { ++cancels; }
};

TEST(ScanProgressController, StatesAndTextsThroughAScan) {
  // Declared first, so it is in force before the fake scanner is added and is destroyed after
  // every other local of the test.
  testsupport::ScopedEnv noSane("QX_IMAGECAPTURE_SANE", "0");
  testsupport::TempDir folder("qx-progress");
  imagecapture::FakeScannerSpec spec;
  // A page that took no time could finish before the test sees the "Scanning…" title, so each page
  // is given 50 milliseconds.
  spec.pageDelaySeconds = 0.05;
  auto device = imagecapture::FakeScanners::add(spec);
  auto scanRecorder = std::make_shared<imagecapture_test::Recorder>();
  device->setDelegate(scanRecorder);
  device->setDownloadsDirectory(folder.path());
  device->requestOpenSession();
  ASSERT_TRUE(spinUntil([&] { return scanRecorder->ready; }));

  auto controller = SHScanProgressController::create();
  auto cancels = std::make_shared<CancelRecorder>();
  controller->setDelegate(cancels);
  std::vector<bool> indeterminate;
  // The callback writes into the local vector by reference, so the observation must end before the
  // vector does.
  auto observation = controller->observe("progressIndicatorIndeterminate", foundation::ObservingOptions::New,
                                         [&](const foundation::KeyValueChange& change) {
                                           indeterminate.push_back(change.newValue.as<bool>());
                                         });
  EXPECT_TRUE(controller->isProgressIndicatorIndeterminate());  // no scanner yet
  EXPECT_FALSE(controller->isWindowVisible());

  controller->setScannerDevice(device);
  controller->startAnimation();
  controller->showWindow();
  EXPECT_EQ(controller->scanProgressTitle(), "Preparing to scan\u2026");
  EXPECT_TRUE(controller->isEnableCancelButton());
  EXPECT_TRUE(controller->isWindowVisible());
  EXPECT_EQ(controller->window()->level(), appkit::kFloatingWindowLevel);
  // Waited for rather than checked at once, so the test does not depend on the animation running
  // as soon as startAnimation returns.
  ASSERT_TRUE(spinUntil([&] { return controller->scanProgressIndicator()->isAnimating(); }));

  // Clears the recorder before the request, so that the completed flag awaited at the end belongs
  // to this scan.
  scanRecorder->resetScan();
  device->requestScan();
  ASSERT_TRUE(spinUntil([&] { return controller->scanProgressTitle() == "Scanning\u2026"; }));
  EXPECT_FALSE(controller->scanProgressIndicator()->isIndeterminate());
  EXPECT_FALSE(controller->isProgressIndicatorIndeterminate());
  // Fatal, because back() on an empty vector is undefined. It also proves that observers were told
  // of the change, which the getters above cannot show.
  ASSERT_FALSE(indeterminate.empty());
  EXPECT_FALSE(indeterminate.back());

  controller->updateStatusTextForAnalyzing();
  EXPECT_EQ(controller->scanProgressTitle(), "Processing\u2026");
  EXPECT_FALSE(controller->isEnableCancelButton());
  EXPECT_TRUE(controller->scanProgressIndicator()->isIndeterminate());

  // Called directly although the button is disabled by now: the title, the clicked flag and the
  // delegate call follow all the same.
  controller->cancelScan();
  EXPECT_EQ(controller->scanProgressTitle(), "Stopping\u2026");
  EXPECT_TRUE(controller->isCancelButtonClicked());
  EXPECT_FALSE(controller->isEnableCancelButton());
  EXPECT_TRUE(controller->isProgressIndicatorIndeterminate());  // clicked, whatever the percentage
  EXPECT_EQ(cancels->cancels, 1);
  ASSERT_TRUE(spinUntil([&] { return scanRecorder->completed; }));

  controller->close();
  controller->stopAnimation();
  EXPECT_FALSE(controller->isWindowVisible());
  EXPECT_FALSE(controller->scanProgressIndicator()->isAnimating());
  // Ended by hand while the controller and the vector still exist; after that the registry of fake
  // scanners and the shared application, which outlive this test, are cleared for the next one.
  observation.reset();
  imagecapture::FakeScanners::removeAll();
  appkit::Application::shared()->resetForTesting();
}

}  // namespace

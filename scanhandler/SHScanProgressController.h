// SHScanProgressController: the small floating window of a running scan, as a
// headless presenter: its status line, the cancel button's state, the
// progress indicator (determinate once the scanner reports a percentage) and
// whether it is shown. Every change of the status line is logged.
#pragma once

#include <memory>
#include <string>

#include "appkit/progress_indicator.h"
#include "appkit/window_controller.h"
#include "foundation/key_value.h"
#include "imagecapture/scanner_device.h"

class SHScanProgressController;

class SHScanProgressControllerDelegate {
 public:
  virtual ~SHScanProgressControllerDelegate() = default;
  virtual void scanProgressWindowControllerDidCancelScan(SHScanProgressController& controller) { (void)controller; }
};

// The status texts (keys of the main bundle's string table).
inline constexpr const char* kSHPreparingToScanText = "Preparing to scan\u2026";
inline constexpr const char* kSHScanningText = "Scanning\u2026";
inline constexpr const char* kSHProcessingText = "Processing\u2026";
inline constexpr const char* kSHStoppingText = "Stopping\u2026";

// Contract.
// - Main thread only.
// - Observable: "scanProgressTitle", "enableCancelButton",
//   "cancelButtonClicked", "scannerDevice" and the computed
//   "progressIndicatorIndeterminate", which follows "cancelButtonClicked" and
//   "scannerDevice.selectedFunctionalUnit.scanProgressPercentDone".
// - The window (nib "ScanProgress") is built on first use: centred, floating,
//   with the indicator as its content; awakeFromNib runs once it is built.
class SHScanProgressController : public appkit::WindowController, public foundation::KeyValueObserver {
 public:
  static std::shared_ptr<SHScanProgressController> create();
  ~SHScanProgressController() override;

  void setDelegate(std::weak_ptr<SHScanProgressControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<SHScanProgressControllerDelegate> delegate() const { return delegate_.lock(); }

  const std::shared_ptr<imagecapture::ScannerDevice>& scannerDevice() const { return scannerDevice_; }
  void setScannerDevice(std::shared_ptr<imagecapture::ScannerDevice> device);
  const std::string& scanProgressTitle() const { return scanProgressTitle_; }
  void setScanProgressTitle(std::string title);
  bool isEnableCancelButton() const { return enableCancelButton_; }
  void setEnableCancelButton(bool enable);
  bool isCancelButtonClicked() const { return cancelButtonClicked_; }
  void setCancelButtonClicked(bool clicked);
  // YES while the scanner reports no percentage (or there is no scanner),
  // else whether the cancel button was clicked.
  bool isProgressIndicatorIndeterminate() const;

  // The indicator (not retained by the caller's side: the window holds it).
  appkit::ProgressIndicator* scanProgressIndicator() const { return indicator_.get(); }
  bool isWindowVisible() const;

  void awakeFromNib();
  // Before a page: "Preparing to scan…", cancel enabled, the window loaded
  // and the animation started.
  void startAnimation();
  void startProgressAnimation();
  void stopAnimation();
  // The cancel button's action.
  void cancelScan(const void* sender = nullptr);
  void updateStatusTextForAnalyzing();
  void updateStatusTextForCanceling();

  void observeValueForKeyPath(const std::string& keyPath, foundation::Object* object,
                              const foundation::KeyValueChange& change,
                              const foundation::ObservationContext& context) override;
  const foundation::KeyValueClass& keyValueClass() const override;

  SHScanProgressController();  // use create()

 protected:
  void loadWindow() override;
  void windowDidLoad() override;

 private:
  std::weak_ptr<SHScanProgressControllerDelegate> delegate_;
  std::shared_ptr<imagecapture::ScannerDevice> scannerDevice_;
  std::shared_ptr<appkit::ProgressIndicator> indicator_;
  std::string scanProgressTitle_;
  bool enableCancelButton_ = false;
  bool cancelButtonClicked_ = false;
  bool observingIndicator_ = false;
};

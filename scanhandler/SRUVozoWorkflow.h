// SRUVozoWorkflow: one request's pair of outside controllers, the capture
// controller that scans the pages and the output controller that saves them,
// with the page files in between and the delivery of what was saved.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/url.h"
#include "scancapture/SCPScanCaptureController.h"
#include "scancapture/SCPScanUpdatesDelegate.h"
#include "scanhandler/ISHPSettings.h"
#include "scanoutput/SOMainController.h"


// In the user information of a failed save's error: the folder where the
// scanned pages were kept.
inline constexpr const char* kSHKeptPagesFolderKey = "SHKeptPagesFolder";

class SRUVozoWorkflow;

// Every operation is optional.
class SRUVozoWorkflowDelegate {
 public:
  virtual ~SRUVozoWorkflowDelegate() = default;
  virtual void scanWorkflowWillScan(SRUVozoWorkflow& workflow) { (void)workflow; }
  virtual void scanWorkflowDidStartScan(SRUVozoWorkflow& workflow) { (void)workflow; }
  virtual void scanWorkflowDidStartProcessingImage(SRUVozoWorkflow& workflow) { (void)workflow; }
  // scanWorkflow:didScanFromSource:withError: (the unit type used)
  virtual void scanWorkflowDidScanFromSource(SRUVozoWorkflow& workflow, std::int64_t source,
                                             const foundation::Error* error) {
    (void)workflow, (void)source, (void)error;
  }
  // scanWorkflow:didPublishScannedImagesWithError:
  virtual void scanWorkflowDidPublishScannedImages(SRUVozoWorkflow& workflow, const foundation::Error* error) {
    (void)workflow, (void)error;
  }
  virtual void scanWorkflowDidFallbackToFlatbed(SRUVozoWorkflow& workflow) { (void)workflow; }
  // scanWorkflow:didFallbackToDirectory:
  virtual void scanWorkflowDidFallbackToDirectory(SRUVozoWorkflow& workflow, const foundation::Url& directory) {
    (void)workflow, (void)directory;
  }
};

// Contract.
// - Main thread. The delegate is not retained; the wrapper gives up being
//   the controllers' delegate when released.
// - A save's follow-up (removing the page files, the destination check,
//   delivery, the delegate's call) runs as one block on the main queue.
// - A save that reports failure completes with the output framework's error,
//   or with handler error 1 when it gave none: never as a success.
class SRUVozoWorkflow : public SCPScanUpdatesDelegate,
                        public SOSaveUpdatesDelegate,
                        public SOMainControllerDelegate,
                        public std::enable_shared_from_this<SRUVozoWorkflow> {
 public:
  // Nothing without a device, or unless the settings give a scan preset and
  // an output preset.
  static std::shared_ptr<SRUVozoWorkflow> scanWorkflowWithDevice(const std::shared_ptr<SCPScanDevice>& device,
                                                                 const std::shared_ptr<ISHPSettings>& settings);
  ~SRUVozoWorkflow() override;

  const std::shared_ptr<ISHPSettings>& settings() const { return settings_; }
  const std::shared_ptr<SCPScanCaptureController>& scanCaptureController() const { return scanCaptureController_; }
  // Made on first use.
  const std::shared_ptr<SOMainController>& scanOutputController();
  const std::vector<foundation::Url>& scannedImagesURLs() const { return scannedImagesURLs_; }
  std::size_t scannedImagesCount() const { return scannedImagesURLs_.size(); }
  const std::vector<std::string>& savedImagePathes() const { return savedImagePathes_; }
  void setDelegate(std::weak_ptr<SRUVozoWorkflowDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<SRUVozoWorkflowDelegate> delegate() const { return delegate_.lock(); }
  bool isScanning() const { return scanning_; }

  void requestForScan();
  void requestForPublishScans();
  void cancelRequestedTask();
  // Validates the task's destination; YES when its folder had to be
  // replaced by the default folder.
  bool adjustDestination();
  std::string description() const;

  // Capture framework.
  void willBeginScanJob(SCPScanCaptureController& controller) override;
  void scanCaptureControllerDidStartScan(SCPScanCaptureController& controller) override;
  void scanCaptureControllerDidStartProcessingImage(SCPScanCaptureController& controller) override;
  void didScanImage(SCPScanCaptureController& controller, const foundation::Dictionary& info) override;
  std::optional<bool> scanCaptureControllerShouldFallbackToFlatbed(SCPScanCaptureController& controller) override;
  void scanCaptureControllerDidFallbackToFlatbed(SCPScanCaptureController& controller) override;
  std::optional<bool> scanCaptureControllerShouldValidatePreset(SCPScanCaptureController& controller) override;
  void scanCaptureControllerDidCompleteScanWithError(SCPScanCaptureController& controller,
                                                    const foundation::Error* error,
                                                    const foundation::Dictionary& info) override;
  // Output framework.
  void didEndSave(SOMainController& controller, const SOSaveResult& result) override;
  std::optional<bool> outputManagerControllerShouldSuppressAlerts(SOMainController& controller) override;
  std::optional<std::string> clientApplicationName(SOMainController& controller) override;

  explicit SRUVozoWorkflow(std::shared_ptr<ISHPSettings> settings);  // use scanWorkflowWithDevice

 private:
  void finishSave(const SOSaveResult& result);

  std::shared_ptr<ISHPSettings> settings_;
  std::shared_ptr<SCPScanCaptureController> scanCaptureController_;
  std::shared_ptr<SOMainController> scanOutputController_;
  std::vector<foundation::Url> scannedImagesURLs_;
  std::vector<std::string> savedImagePathes_;
  std::weak_ptr<SRUVozoWorkflowDelegate> delegate_;
  bool scanning_ = false;
};

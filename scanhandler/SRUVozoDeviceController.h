// SRUVozoDeviceController: one device's queue of scan jobs. It hands each
// request to a new job or to the last one (a next page, the end of a
// multi-page scan), refuses tests and scripts on a busy device, starts the
// first job once the device is known, and shows the progress window.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/key_value.h"
#include "foundation/url.h"
#include "imagecapture/scanner_device.h"
#include "scanhandler/ISHPSettings.h"
#include "scanhandler/SHScanProgressController.h"
#include "scanhandler/SRUVozoJob.h"
#include "scripting/object_specifier.h"

namespace scripting {
class ScriptCommand;
}

class SRUVozoDeviceController;

inline constexpr const char* kSHScanPagesCompleteActionID = "com.qx.dmf.action.scan.ScanPagesComplete";
// A request's scan type: a scan, or one more page of the last one.
inline constexpr std::uint64_t kSHScanTypeScanRequested = 0;
inline constexpr std::uint64_t kSHScanTypeNewPageRequested = 1;

// Both optional.
class SRUVozoDeviceControllerDelegate {
 public:
  virtual ~SRUVozoDeviceControllerDelegate() = default;
  // A task on this device begins.
  virtual void scanDeviceControllerWillStartActivity(SRUVozoDeviceController& controller) { (void)controller; }
  // scanDeviceController:didFinishActivityWithError: a task ended (no error:
  // success).
  virtual void scanDeviceController(SRUVozoDeviceController& controller, const foundation::Error* error) {
    (void)controller, (void)error;
  }
};

// Contract.
// - Main thread. The delegate is not retained.
// - Only the first job of the queue ever runs; a job leaves the queue when
//   it completes. Every task started through the delegate ends through it.
// - Scripts reach it as an element of the application's scanners by its ID,
//   and its jobs as its elements (SRUVozoDeviceControllerScripting.cpp).
class SRUVozoDeviceController : public foundation::Object,
                                public scripting::ScriptableObject,
                                public SRUVozoJobDelegate,
                                public SHScanProgressControllerDelegate {
 public:
  // Nothing without a device URL.
  static std::shared_ptr<SRUVozoDeviceController> scanDeviceControllerWithDeviceURL(
      const std::optional<foundation::Url>& deviceURL);
  ~SRUVozoDeviceController() override;

  // As the first request gave it (not canonical).
  const foundation::Url& deviceURL() const { return deviceURL_; }
  const std::shared_ptr<imagecapture::ScannerDevice>& scanDevice() const { return scanDevice_; }
  // A different device (or none) replaces the current one and may start the
  // next job; the same device again changes nothing.
  void setScanDevice(std::shared_ptr<imagecapture::ScannerDevice> device);
  const std::vector<std::shared_ptr<SRUVozoJob>>& jobQueue() const { return jobQueue_; }
  const std::vector<std::shared_ptr<SRUVozoJob>>& completedJobs() const { return completedJobs_; }
  const std::shared_ptr<SHScanProgressController>& progressWindowController();
  void setDelegate(std::weak_ptr<SRUVozoDeviceControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<SRUVozoDeviceControllerDelegate> delegate() const { return delegate_.lock(); }
  bool isKeepingCompletedJobs() const { return keepsCompletedJobs_; }
  void setKeepsCompletedJobs(bool keeps) { keepsCompletedJobs_ = keeps; }
  const std::string& ID() const;
  // Whether the first job of the queue runs.
  bool hasRunningJob() const;

  void dispatchScanActionWithSettings(const std::shared_ptr<ISHPSettings>& settings);
  // The job that took the request, or nothing.
  std::shared_ptr<SRUVozoJob> scheduleJobWithSettings(const std::shared_ptr<ISHPSettings>& settings);
  // Every queued job reports the failure; they stay queued.
  void reportError(const foundation::Error* error);
  // The program is about to end: jobs that have not started are dropped, and
  // the running one is asked to finish, so the pages it has are saved.
  void finishForTermination();
  void tryInitiateScanIfNeeded();
  void notifyWillStartActivity();
  void notifyDidFinishActivityWithError(const foundation::Error* error);
  void showProgressWindowForDevice(const std::shared_ptr<imagecapture::ScannerDevice>& device);
  void hideProgressWindow();

  // Job delegate.
  void scanJobWillScan(SRUVozoJob& job) override;
  void scanJobDidStartProcessingImage(SRUVozoJob& job) override;
  void scanJobDidScan(SRUVozoJob& job) override;
  void scanJob(SRUVozoJob& job, const foundation::Error* error) override;
  // Progress window delegate.
  void scanProgressWindowControllerDidCancelScan(SHScanProgressController& controller) override;

  // ---- scripting (SRUVozoDeviceControllerScripting.cpp)
  std::optional<scripting::ObjectSpecifier> objectSpecifier() const override;
  bool onlineForScripting() const { return scanDevice_ != nullptr; }
  // The scanner's name, else the name guessed from the device URL.
  std::string deviceNameForScripting() const;
  std::string deviceURLForScripting() const { return deviceURL_.absoluteString(); }
  // The completed jobs (oldest first), then the queued ones.
  std::vector<std::shared_ptr<SRUVozoJob>> jobsForScripting() const;
  // Starts a scan with the command's "scanParameters" and "saveParameters"
  // records; the new job, or none.
  foundation::PropertyValue scanForScripting(scripting::ScriptCommand& command);
  static const foundation::KeyValueClass& keyValueDescription();
  const foundation::KeyValueClass& keyValueClass() const override;

  explicit SRUVozoDeviceController(foundation::Url deviceURL);  // use scanDeviceControllerWithDeviceURL

 private:
  std::shared_ptr<SRUVozoDeviceController> self() {
    return std::static_pointer_cast<SRUVozoDeviceController>(shared_from_this());
  }
  std::weak_ptr<SRUVozoDeviceController> weakSelf() { return self(); }

  foundation::Url deviceURL_;
  std::shared_ptr<imagecapture::ScannerDevice> scanDevice_;
  std::vector<std::shared_ptr<SRUVozoJob>> jobQueue_;
  std::vector<std::shared_ptr<SRUVozoJob>> completedJobs_;
  std::shared_ptr<SHScanProgressController> progressWindowController_;
  std::weak_ptr<SRUVozoDeviceControllerDelegate> delegate_;
  bool keepsCompletedJobs_ = false;
  mutable std::string ID_;
};

// SRUVozoJob: one request carried out on one resolved scanner: its page
// requests, the wait for a next page, finishing and cancelling, saving and
// delivery through its workflow wrapper, the serial-number fetch when the
// task needs it, status reports of what went wrong, and one completion.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/key_value.h"
#include "foundation/run_loop.h"
#include "foundation/url.h"
#include "imagecapture/scanner_device.h"
#include "scanhandler/ISHPSettings.h"
#include "scanhandler/SHPSerialNumberFetchOperation.h"
#include "scanhandler/SHStatusReporter.h"
#include "scanhandler/SRUVozoWorkflow.h"
#include "scripting/object_specifier.h"

namespace scripting {
class ScriptCommand;
}

class SRUVozoJob;

// Every operation is optional.
class SRUVozoJobDelegate {
 public:
  virtual ~SRUVozoJobDelegate() = default;
  virtual void scanJobWillScan(SRUVozoJob& job) { (void)job; }
  virtual void scanJobDidStartProcessingImage(SRUVozoJob& job) { (void)job; }
  virtual void scanJobDidScan(SRUVozoJob& job) { (void)job; }
  // scanJob:didCompleteWithError:
  virtual void scanJob(SRUVozoJob& job, const foundation::Error* error) { (void)job, (void)error; }
};

enum SRUVozoJobState : std::uint64_t {
  kSRUVozoJobIdle = 0,
  kSRUVozoJobPageRequested = 1,
  kSRUVozoJobScanning = 2,
  kSRUVozoJobWaitingForNextPage = 3,
  kSRUVozoJobSaving = 4,
};

enum SRUVozoJobCompletionRequest : std::uint64_t {
  kSRUVozoJobNoCompletionRequest = 0,
  kSRUVozoJobFinishRequested = 1,
  kSRUVozoJobCancelRequested = 2,
};

// Contract.
// - Main thread and run loop. The delegate is not retained.
// - Exactly one completion per run (from the first scan to saving's end or a
//   failure), then state 0 again.
// - The next-page timer runs in the current run loop's default mode and
//   holds the job until it fires or is stopped.
// - A cancel during the next-page wait (state 3) leaves the wait running:
//   the pages scanned so far are saved when it ends, as a finish would.
// - Completion waiters (suspended script commands) are each called once:
//   with no error at the completion, or with an error when the job goes
//   away without completing (dropped from its queue, or at the quit).
// - Scripts reach it as the element of its device controller's jobs by its
//   ID (SRUVozoJobScripting.cpp), also once it has completed.
class SRUVozoJob : public foundation::Object,
                   public scripting::ScriptableObject,
                   public SRUVozoWorkflowDelegate,
                   public SHPSerialNumberFetchOperationDelegate {
 public:
  // Nothing without settings.
  static std::shared_ptr<SRUVozoJob> jobWithSettings(std::shared_ptr<ISHPSettings> settings,
                                                     const std::optional<foundation::Url>& deviceURL);
  ~SRUVozoJob() override;

  const std::shared_ptr<ISHPSettings>& scanSettings() const { return scanSettings_; }
  const std::optional<foundation::Url>& deviceURL() const { return deviceURL_; }
  const std::shared_ptr<imagecapture::ScannerDevice>& device() const { return device_; }
  // Built on demand; nothing while the task's presets are missing.
  std::shared_ptr<SRUVozoWorkflow> scanWorkflow();
  // Built on first use for the device.
  std::shared_ptr<SHPSerialNumberFetchOperation> operation();
  // Built on first use from the device URL, the action ID and the serial
  // number the settings hold at that moment.
  std::shared_ptr<SHStatusReporter> statusReporter();
  const std::optional<foundation::Error>& error() const { return error_; }
  const std::string& ID() const;
  std::uint64_t numberOfScanRequests() const { return numberOfScanRequests_; }
  std::uint64_t state() const { return state_; }
  std::uint64_t completionRequest() const { return completionRequest_; }
  bool isRunning() const { return state_ != kSRUVozoJobIdle; }
  // Whether the job has completed (or was refused); a job still queued, or
  // running, has not.
  bool hasCompleted() const { return completed_; }
  void setDelegate(std::weak_ptr<SRUVozoJobDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<SRUVozoJobDelegate> delegate() const { return delegate_.lock(); }

  // NO, and nothing changes, when the job has a device already.
  bool appointForDevice(std::shared_ptr<imagecapture::ScannerDevice> device);
  void scan();
  void finishScan();
  void cancelScan();
  // The failure's status report ("Scan failed", or "Scan canceled" for a
  // cancel); nothing without an error.
  void reportError(const foundation::Error* error);
  // A request the device controller refused (a busy scanner): the job keeps
  // the error as its own, reports it and counts as completed.
  void refuseWithError(const foundation::Error& error);
  // Script commands waiting for the completion: each is resumed (called)
  // once, with no error at the completion, else with the reason it never
  // comes.
  using CompletionWaiter = std::function<void(const foundation::Error* error)>;
  void addCompletionWaiter(CompletionWaiter waiter) { completionWaiters_.push_back(std::move(waiter)); }
  std::size_t completionWaiterCount() const { return completionWaiters_.size(); }
  std::string description() const override;

  // ---- scripting (SRUVozoJobScripting.cpp)
  // The device controller whose jobs list this job, kept beyond the
  // completion (unlike the delegate), so scripts can still name the job.
  void setScriptingContainer(std::weak_ptr<scripting::ScriptableObject> container) {
    scriptingContainer_ = std::move(container);
  }
  std::optional<scripting::ObjectSpecifier> objectSpecifier() const override;
  // The paths of the files the job saved; none before a successful save.
  foundation::Array scannedDocumentsForScripting() const;
  bool successfulForScripting() const { return !error_; }
  // Empty without an error, else "title" and "description".
  foundation::Dictionary errorForScripting() const;
  foundation::PropertyValue awaitCompletionForScripting(scripting::ScriptCommand& command);
  // The job's error as the handler maps it for reports and scripts (a
  // cancel of the capture framework is a cancel); none without an error.
  std::optional<foundation::Error> mappedError() const;
  static const foundation::KeyValueClass& keyValueDescription();
  const foundation::KeyValueClass& keyValueClass() const override;

  // A cancel of the capture framework, of image capture, or of the handler.
  static bool isCancelError(const foundation::Error& error);

  // Workflow delegate.
  void scanWorkflowWillScan(SRUVozoWorkflow& workflow) override;
  void scanWorkflowDidStartScan(SRUVozoWorkflow& workflow) override;
  void scanWorkflowDidStartProcessingImage(SRUVozoWorkflow& workflow) override;
  void scanWorkflowDidScanFromSource(SRUVozoWorkflow& workflow, std::int64_t source,
                                     const foundation::Error* error) override;
  void scanWorkflowDidPublishScannedImages(SRUVozoWorkflow& workflow, const foundation::Error* error) override;
  void scanWorkflowDidFallbackToFlatbed(SRUVozoWorkflow& workflow) override;
  void scanWorkflowDidFallbackToDirectory(SRUVozoWorkflow& workflow, const foundation::Url& directory) override;
  // Serial-number fetch delegate.
  void operation(SHPSerialNumberFetchOperation& operation, const std::optional<std::string>& serialNumber,
                 const std::shared_ptr<imagecapture::Device>& device, const foundation::Error* error) override;

  SRUVozoJob(std::shared_ptr<ISHPSettings> settings, std::optional<foundation::Url> deviceURL);  // use jobWithSettings

 private:
  void tryScan();
  void tryPublishScans();
  void initiateDeferredScanPublishing();
  void cancelDefferedScanPublishing();
  void deferredScanPublishingTimerDidFire();
  void handleCompletionWithError(const foundation::Error* error);
  void completeWithHandlerError(std::int64_t code);
  std::shared_ptr<SRUVozoJob> self() { return std::static_pointer_cast<SRUVozoJob>(shared_from_this()); }
  std::weak_ptr<SRUVozoJob> weakSelf() { return self(); }

  std::shared_ptr<ISHPSettings> scanSettings_;
  std::optional<foundation::Url> deviceURL_;
  std::shared_ptr<imagecapture::ScannerDevice> device_;
  std::shared_ptr<SRUVozoWorkflow> scanWorkflow_;
  std::shared_ptr<SHPSerialNumberFetchOperation> operation_;
  std::shared_ptr<SHStatusReporter> statusReporter_;
  foundation::PerformHandle deferredScanPublishingTimer_;
  std::optional<foundation::Error> error_;
  mutable std::string ID_;
  std::vector<CompletionWaiter> completionWaiters_;
  std::weak_ptr<scripting::ScriptableObject> scriptingContainer_;
  bool completed_ = false;
  std::uint64_t numberOfScanRequests_ = 0;
  // Pages scanned before the scan failed (they are saved), and the folder a
  // failed save of them kept them in.
  std::size_t pagesBeforeFailure_ = 0;
  std::optional<std::string> keptPagesFolder_;
  std::weak_ptr<SRUVozoJobDelegate> delegate_;
  std::uint64_t state_ = kSRUVozoJobIdle;
  std::uint64_t completionRequest_ = kSRUVozoJobNoCompletionRequest;
};

// The state machine of one scan request.
#include "scanhandler/SRUVozoJob.h"

#include "foundation/bundle.h"
#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "lumiro/app/SHPDestinationPreset.h"
#include "lumiro/pages/SSLog.h"
#include "lumiro/pages/StringAdditions.h"
#include "lumiro/pages/URLAdditions.h"
#include "scancapture/SCPConstants.h"
#include "scancapture/SCPScanDevice.h"
#include "scanhandler/SHErrorAdditions.h"
#include "scanhandler/SHScanSessionRecovery.h"
#include "scanhandler/detail/image_capture_errors.h"

using foundation::Error;
using foundation::Url;
using foundation::Value;

namespace {

std::string localized(const std::string& key) { return foundation::Bundle::mainBundle()->localizedString(key); }

// Lets a log format take a missing error: null becomes an empty Value.
Value orNull(const Error* error) { return error ? Value(error->description()) : Value(); }

// An error as reports and scripts show it: the handler's mapping, with the
// capture framework's own cancel a cancel too, not a failed scan.
std::optional<Error> mapError(const Error& error) {
  return sd_isEqualToErrorWithDomain(error, kSCMScanCaptureManagerErrorDomain, kSCMScanCanceledErrorCode)
             ? sd_errorWithCode(kSHErrorScanCanceled, &error, std::nullopt, foundation::Bundle::mainBundle())
             : sd_errorForError(error, foundation::Bundle::mainBundle());
}

}  // namespace

SRUVozoJob::SRUVozoJob(std::shared_ptr<ISHPSettings> settings, std::optional<Url> deviceURL)
    : scanSettings_(std::move(settings)), deviceURL_(std::move(deviceURL)) {}

// Null settings give no job. The other methods use scanSettings_ without a check, so this test is
// what they rely on.
std::shared_ptr<SRUVozoJob> SRUVozoJob::jobWithSettings(std::shared_ptr<ISHPSettings> settings,
                                                        const std::optional<Url>& deviceURL) {
  if (!settings) return nullptr;
  return std::make_shared<SRUVozoJob>(std::move(settings), deviceURL);
}

SRUVozoJob::~SRUVozoJob() {
  if (scanWorkflow_) scanWorkflow_->setDelegate({});
  if (operation_) operation_->setDelegate({});
  deferredScanPublishingTimer_.cancel();
  // Scripts waiting for a completion that will never come learn so.
  if (!completionWaiters_.empty()) {
    SSLog(7, "[%p] ScanJob: released before it completed; informing AE waiters", static_cast<const void*>(this));
    // This error lives only until the destructor ends, so a waiter must copy what it wants to
    // keep. A normal completion passes null instead.
    foundation::Error gone(kSHErrorDomain, kSHErrorScanFailed,
                           foundation::Dictionary{{foundation::kLocalizedDescriptionKey,
                                                   localized("The scan job ended before it completed.")}});
    auto waiters = std::move(completionWaiters_);
    for (auto& waiter : waiters)
      if (waiter) waiter(&gone);
  }
}

// Made on first use and then kept, so the job has one ID for life. If no UUID could be made, the
// next call tries again.
const std::string& SRUVozoJob::ID() const {
  if (ID_.empty()) ID_ = sd_UUIDString().value_or("");
  return ID_;
}

std::string SRUVozoJob::description() const {
  return foundation::format("%@: {Scan settings: %@\nScan workflow: %@; of pages to scan: %ld}",
                            foundation::format("<SRUVozoJob: %p>", static_cast<const void*>(this)),
                            foundation::format("<settings: %p>", static_cast<const void*>(scanSettings_.get())),
                            scanWorkflow_ ? scanWorkflow_->description() : std::string("none yet"),
                            numberOfScanRequests_);
}

// A job takes one device: once it has one, later calls return false and change nothing. A null
// device is accepted but leaves the job open for a later one. A serial number already in the
// settings wins over the device's own.
bool SRUVozoJob::appointForDevice(std::shared_ptr<imagecapture::ScannerDevice> device) {
  if (device_) return false;
  device_ = std::move(device);
  // A device without a serial number tells an empty one: that is none.
  if (device_ && !scanSettings_->deviceSerialNumber() && !device_->serialNumberString().empty())
    scanSettings_->setDeviceSerialNumber(device_->serialNumberString());
  return true;
}

// Builds the workflow on first use and then returns the same one; without a device there is none
// yet. The device's gaps are filled first, because both updateForDevice and the new workflow
// receive that device. A null result is not remembered, so a later call tries again.
std::shared_ptr<SRUVozoWorkflow> SRUVozoJob::scanWorkflow() {
  if (scanWorkflow_ || !device_) return scanWorkflow_;
  auto scanDevice = SCPScanDevice::scanDeviceWithICDevice(device_);
  if (!scanDevice) return nullptr;
  if (!scanDevice->serialNumber()) scanDevice->setSerialNumber(scanSettings_->deviceSerialNumber());
  if (!scanDevice->modelName()) {
    // The name guessed from the URL comes first; the fixed name serves when there is no URL or the
    // guess is empty.
    std::string guessed = deviceURL_ ? sd_guessedDeviceName(*deviceURL_) : std::string();
    scanDevice->setModelName(guessed.empty() ? std::string("QX Scanner") : guessed);
  }
  // Must come before the workflow is made, which takes these settings.
  if (scanSettings_->implementsUpdateForDevice()) scanSettings_->updateForDevice(scanDevice);
  scanWorkflow_ = SRUVozoWorkflow::scanWorkflowWithDevice(scanDevice, scanSettings_);
  if (!scanWorkflow_) return nullptr;
  // The job owns the workflow, so it hands over a weak pointer; a strong one would keep both alive
  // for good.
  scanWorkflow_->setDelegate(weakSelf());
  // What the session folder records, so that a later start can take whole
  // pages of an interrupted job to its task's folder and say so.
  foundation::Dictionary session;
  // Each key is set only when its value exists, so a missing key means that the job did not know
  // it.
  if (auto destination = scanSettings_->destinationPreset()) session.set(kSHSessionDestinationKey, destination->directory().path());
  if (deviceURL_) session.set(kSHSessionDeviceURLKey, deviceURL_->absoluteString());
  if (auto action = scanSettings_->actionID()) session.set(kSHSessionActionIDKey, *action);
  if (auto serial = scanSettings_->deviceSerialNumber()) session.set(kSHSessionSerialNumberKey, *serial);
  if (auto output = scanSettings_->outputPreset()) session.set(kSHSessionOutputPresetKey, *output);
  scanWorkflow_->scanCaptureController()->setSessionInfo(std::move(session));
  return scanWorkflow_;
}

// One fetch per job: the operation is kept, and repeated calls return the same one. Without a
// device the result is null.
std::shared_ptr<SHPSerialNumberFetchOperation> SRUVozoJob::operation() {
  if (!operation_ && device_) {
    operation_ = SHPSerialNumberFetchOperation::initWithDevice(device_);
    if (operation_) operation_->setDelegate(weakSelf());
  }
  return operation_;
}

std::shared_ptr<SHStatusReporter> SRUVozoJob::statusReporter() {
  // The action ID and serial number are passed once, when the first report or fallback notice
  // needs the reporter.
  if (!statusReporter_)
    statusReporter_ = SHStatusReporter::statusReporterForDeviceURL(deviceURL_, scanSettings_->actionID(),
                                                                  scanSettings_->deviceSerialNumber());
  return statusReporter_;
}

// ---- page requests

void SRUVozoJob::scan() {
  // Once a finish is requested, no page can be added, so the count of open requests can only fall
  // to zero and let the job save.
  if (completionRequest_ == kSRUVozoJobFinishRequested) {
    SSLog(4, "ScanJob: Finish scan requested. Ignoring request for scan.");
    return;
  }
  state_ = kSRUVozoJobPageRequested;
  // Counted before the early return below, so a page asked for during a pass is not lost. Two
  // requests make 2; the first pass ends and leaves 1, which starts another pass; the second
  // leaves 0 and the job moves on.
  ++numberOfScanRequests_;
  if (scanWorkflow_ && scanWorkflow_->isScanning()) return;  // served when the current pass ends
  if (scanWorkflow()) {
    tryScan();
  } else if (device_ && isQXICADevice(*device_)) {
    // The scan continues later, in the operation callback, once the fetch has answered.
    if (auto op = operation()) op->executeOperation();
  } else {
    SSLog(3, "ScanJob: There is no serial number, default settings will be used");
    // An empty serial number, unlike an unset one, says that the question is settled. tryScan then
    // asks for the workflow once more and completes the job with an error if there is still none.
    scanSettings_->setDeviceSerialNumber(std::string());
    tryScan();
  }
}

void SRUVozoJob::operation(SHPSerialNumberFetchOperation&, const std::optional<std::string>& serialNumber,
                           const std::shared_ptr<imagecapture::Device>&, const Error* error) {
  SSLog(7, "ScanJob: fetch operation did fetch serial number: %@ with error: %@",
        serialNumber ? Value(*serialNumber) : Value(), orNull(error));
  // A failed fetch does not stop the scan: the error is only logged, and a missing number becomes
  // an empty one.
  scanSettings_->setDeviceSerialNumber(serialNumber.value_or(std::string()));
  tryScan();
}

void SRUVozoJob::tryScan() {
  // A new page ends the wait for it. Were the timer left running, it would start saving in the
  // middle of the scan.
  cancelDefferedScanPublishing();
  if (auto workflow = scanWorkflow()) {
    state_ = kSRUVozoJobPageRequested;
    workflow->requestForScan();
    return;
  }
  SSLog(3, "ScanJob: Error occured on performing scan using device: '%@'. Scan workflow is nil.",
        device_ ? Value(device_->description()) : Value());
  completeWithHandlerError(kSHErrorInstallationProblem);
}

// Only the first request counts, and a finish does not replace a cancel. With pages still open the
// request is just noted, and scanWorkflowDidScanFromSource saves after the last one without
// waiting for more. With none open, as during the wait for a next page, saving starts at once.
void SRUVozoJob::finishScan() {
  if (completionRequest_ != kSRUVozoJobNoCompletionRequest) return;
  completionRequest_ = kSRUVozoJobFinishRequested;
  if (numberOfScanRequests_ > 0) {
    SSLog(7, "ScanJob: %ld scan requests are in progress. Delaying finishing scan", numberOfScanRequests_);
    return;
  }
  SSLog(7, "ScanJob: No scan in progress. Requesting to complete scan workfow");
  tryPublishScans();
}

void SRUVozoJob::cancelScan() {
  // Replaces an earlier finish request. If the pass has not begun yet, the note is all that
  // happens here, and scanWorkflowDidStartScan passes the cancel on.
  completionRequest_ = kSRUVozoJobCancelRequested;
  if ((state_ == kSRUVozoJobScanning || state_ == kSRUVozoJobSaving) && scanWorkflow_)
    scanWorkflow_->cancelRequestedTask();
}

// ---- the wait for the next page

void SRUVozoJob::initiateDeferredScanPublishing() {
  double interval = scanSettings_->scanNextPageTimeout();
  // A timeout of 0.01 or less, zero and negative ones included, counts as not set: 0 becomes 60,
  // while 30 stays 30.
  if (interval <= 0.01) interval = 60.0;
  SSLog(7, "ScanWorkflow: Starting timer to defer publishing of scans");
  state_ = kSRUVozoJobWaitingForNextPage;
  // Stops an earlier timer, so that one wait at most is running.
  deferredScanPublishingTimer_.cancel();
  // The timer holds the job until it fires or is stopped.
  deferredScanPublishingTimer_ = foundation::RunLoop::current()->performAfterDelay(
      interval, [self = self()] { self->deferredScanPublishingTimerDidFire(); },
      {foundation::kDefaultRunLoopMode});
}

void SRUVozoJob::cancelDefferedScanPublishing() {
  if (!deferredScanPublishingTimer_.isPending()) return;
  SSLog(7, "ScanWorkflow: Canceling timer previously scheduled for deferred publishing of scans");
  deferredScanPublishingTimer_.cancel();
  deferredScanPublishingTimer_ = {};
}

void SRUVozoJob::deferredScanPublishingTimerDidFire() {
  // The timer is spent, so its handle is cleared before tryPublishScans looks for a pending one.
  deferredScanPublishingTimer_ = {};
  SSLog(7, "ScanWorkflow: Deferred publish scans timer did fire. Starting to publish scans.");
  tryPublishScans();
}

// ---- saving

void SRUVozoJob::tryPublishScans() {
  // The job stays in this state until handleCompletionWithError resets it, so a second request
  // during a save is dropped and the pages are not saved twice.
  if (state_ == kSRUVozoJobSaving) return;
  cancelDefferedScanPublishing();
  if (scanWorkflow_) {
    // Set before the call: if the workflow answered from within it, setting the state afterwards
    // would overwrite the idle state of a completed job.
    state_ = kSRUVozoJobSaving;
    scanWorkflow_->requestForPublishScans();
    return;
  }
  SSLog(3, "ScanJob: Error occured on publishing scans. Scan workflow is nil.");
  completeWithHandlerError(kSHErrorInstallationProblem);
}

// ---- workflow callbacks

void SRUVozoJob::scanWorkflowWillScan(SRUVozoWorkflow&) {
  if (auto d = delegate()) d->scanJobWillScan(*this);
}

void SRUVozoJob::scanWorkflowDidStartScan(SRUVozoWorkflow&) {
  state_ = kSRUVozoJobScanning;
  // Serves a cancel that came after the page request but before the scan began, when cancelScan
  // had nothing to stop.
  if (completionRequest_ == kSRUVozoJobCancelRequested && scanWorkflow_) scanWorkflow_->cancelRequestedTask();
}

void SRUVozoJob::scanWorkflowDidStartProcessingImage(SRUVozoWorkflow&) {
  if (auto d = delegate()) d->scanJobDidStartProcessingImage(*this);
}

// Decides what follows each pass. A failure with pages in hand saves them, and one without
// completes the job. After a good pass, open requests start the next scan; otherwise the job waits
// for another page or saves.
void SRUVozoJob::scanWorkflowDidScanFromSource(SRUVozoWorkflow& workflow, std::int64_t source, const Error* error) {
  auto keep = self();  // the delegate may let go of the job
  if (numberOfScanRequests_ == 0) {
    SSLog(4, "ScanJob: Inconsistency of page counter. Counter with zero value was tried to be decremented. Last scan "
             "seems to be performed errorneously.");
  } else {
    --numberOfScanRequests_;
  }
  SSLog(7, "ScanJob: Scan workflow finished scanning page. Number of pages left to scan: %ld", numberOfScanRequests_);
  // Code 0 in the capture framework's domain counts as success, so such an error does not end the
  // job.
  if (error && !sd_isEqualToErrorWithDomain(*error, shdetail::kImageCaptureErrorDomain, 0)) {
    if (workflow.scannedImagesCount() > 0) {
      // The pages before the failure are saved; the report says after which
      // one the scan stopped.
      if (!error_) {
        // Kept because the save that follows may succeed and report no error. If the scan fails
        // with 3 pages taken, pagesBeforeFailure_ is 3, the pages are saved, and completion still
        // reports this failure.
        error_ = *error;
        pagesBeforeFailure_ = workflow.scannedImagesCount();
      }
      if (auto d = delegate()) d->scanJobDidScan(*this);
      tryPublishScans();
    } else {
      SSLog(7, "ScanJob: Error occured while scanning");
      handleCompletionWithError(error);
    }
    return;
  }
  if (auto d = delegate()) d->scanJobDidScan(*this);
  if (numberOfScanRequests_ > 0) {
    tryScan();
  } else if (completionRequest_ != kSRUVozoJobFinishRequested && scanSettings_->isMultiPageScan() &&
             source != static_cast<std::int64_t>(imagecapture::FunctionalUnitType::DocumentFeeder)) {
    // Only a multi-page scan from a source other than the document feeder waits, and only while no
    // finish is requested. The next scan() stops the timer; otherwise its firing saves the pages.
    initiateDeferredScanPublishing();
  } else {
    tryPublishScans();
  }
}

void SRUVozoJob::scanWorkflowDidPublishScannedImages(SRUVozoWorkflow&, const Error* error) {
  SSLog(7, "ScanJob: Complete saving images with error: %@", orNull(error));
  // Also reached after a failed scan whose pages were saved. A null error here means that the save
  // worked, not that the job did.
  handleCompletionWithError(error);
}

void SRUVozoJob::scanWorkflowDidFallbackToFlatbed(SRUVozoWorkflow&) {
  // Only a notice: the job's state is left alone and the scan goes on.
  if (auto reporter = statusReporter())
    reporter->reportStatus(localized("Scan Completed from Alternate Source"), kSHStatusSeverityWarning,
                           localized("Automatic Document Feeder is not loaded"));
}

void SRUVozoJob::scanWorkflowDidFallbackToDirectory(SRUVozoWorkflow&, const Url& directory) {
  std::string name = foundation::FileManager::defaultManager().displayName(directory.path());
  if (name.empty()) name = directory.lastPathComponent();
  if (auto reporter = statusReporter())
    reporter->reportStatus(
        foundation::format(localized("Destination folder changed to %@"), name), kSHStatusSeverityInfo,
        foundation::format(
            localized("Scanned items will be saved to your %@ folder, since the previously chosen location is unavailable."),
            name));
}

// ---- completion and reports

void SRUVozoJob::completeWithHandlerError(std::int64_t code) {
  auto error = sd_errorWithCode(code, foundation::Bundle::mainBundle());
  handleCompletionWithError(error ? &*error : nullptr);
}

// The one way out for a job that ran. State and flags are reset before any callback, so waiters
// and the delegate see a completed job. The delegate comes last, since it may let go of the job;
// the local reference keeps it alive until the end.
void SRUVozoJob::handleCompletionWithError(const Error* error) {
  auto keep = self();
  state_ = kSRUVozoJobIdle;
  completed_ = true;
  completionRequest_ = kSRUVozoJobNoCompletionRequest;
  cancelDefferedScanPublishing();
  // The first error wins, and a null one does not clear it: a scan failure followed by a good save
  // still ends as a failure.
  if (error && !error_) error_ = *error;
  // A save that failed after a scan that failed keeps the pages: the report
  // of the scan's failure names their folder.
  if (error && error_ && error != &*error_)
    if (const std::string* kept = error->userInfo().get(kSHKeptPagesFolderKey).string()) keptPagesFolder_ = *kept;
  if (!completionWaiters_.empty()) {
    SSLog(7, "[%p] ScanJob: informing AE waiters about job completion", static_cast<const void*>(this));
    // Moved to a local list first, so a waiter that registers another during its call cannot
    // disturb the loop.
    auto waiters = std::move(completionWaiters_);
    completionWaiters_.clear();
    // Null even when the job failed: it says only that the job completed. The failure itself stays
    // in error_, which mappedError translates.
    for (auto& waiter : waiters)
      if (waiter) waiter(nullptr);
  }
  reportError(error_ ? &*error_ : nullptr);
  if (auto d = delegate()) d->scanJob(*this, error_ ? &*error_ : nullptr);
}

std::optional<Error> SRUVozoJob::mappedError() const { return error_ ? mapError(*error_) : std::nullopt; }

// For a job turned down before it runs: it is marked completed and the reason is reported, but
// neither waiters nor the delegate are called. An error stored earlier stays, though the report
// uses the one passed in.
void SRUVozoJob::refuseWithError(const Error& error) {
  if (!error_) error_ = error;
  completed_ = true;
  reportError(&error);
}

// A cancel can come from three domains: the capture manager, the capture framework and the handler
// itself. reportError asks with the mapped error, so it also catches what mapError turned into the
// handler's own cancel.
bool SRUVozoJob::isCancelError(const Error& error) {
  return sd_isEqualToErrorWithDomain(error, kSCMScanCaptureManagerErrorDomain, kSCMScanCanceledErrorCode) ||
         sd_isEqualToErrorWithDomain(error, shdetail::kImageCaptureErrorDomain,
                                     shdetail::kImageCaptureScanOperationCanceled) ||
         sd_isEqualToErrorWithDomain(error, kSHErrorDomain, kSHErrorScanCanceled);
}

void SRUVozoJob::reportError(const Error* error) {
  // Success is silent: a job that ends without an error sends no report from here.
  if (!error) {
    SSLog(7, "ScanJob: error is nil - no status to report");
    return;
  }
  std::optional<Error> mapped = mapError(*error);
  if (!mapped) {
    SSLog(7, "ScanJob: translated error is nil - no status to report");
    return;
  }
  SSLog(7, "ScanJob: Reporting status with error: %@", mapped->description());
  bool canceled = isCancelError(*mapped);
  // Read from the original error, not from the mapped one. Only this error's own folder changes
  // the headline, so a failed scan whose save failed too still reads "Scan failed";
  // keptPagesFolder_ joins in further down.
  const std::string* kept = error->userInfo().get(kSHKeptPagesFolderKey).string();
  // A save that failed after the scan is no failed scan: the pages are whole
  // and the user learns where they are.
  std::string message = localized(canceled ? "Scan canceled" : kept ? "The scan could not be saved" : "Scan failed");
  std::int64_t severity = canceled ? kSHStatusSeverityInfo : kSHStatusSeverityError;
  std::string reason = mapped->localizedDescription();
  // Compares addresses, not contents: the page count belongs to the job's stored error, so an
  // error passed from elsewhere, as by refuseWithError, gets the plain reason. Cancels keep the
  // plain reason too.
  if (!canceled && pagesBeforeFailure_ > 0 && error_ && error == &*error_) {
    // The scan failed after pages that were saved: which page came last, why
    // the scan stopped, and where the pages are.
    std::string cause = error->localizedFailureReason().value_or(error->localizedDescription());
    while (!cause.empty() && cause.back() == '.') cause.pop_back();
    // The format ends with its own full stop, which is why those of the cause were removed. After
    // 3 pages, "Paper jam." gives "The scan stopped after page 3: Paper jam."
    reason = foundation::format(localized("The scan stopped after page %@: %@."), pagesBeforeFailure_, cause);
    // A folder noted from the failed save takes the place of the saved-pages sentence, so the user
    // is told of one location, not two. Without it, the folder of the first saved image is named.
    if (!kept && keptPagesFolder_) kept = &*keptPagesFolder_;
    if (!kept && scanWorkflow_ && !scanWorkflow_->savedImagePathes().empty())
      reason += " " + foundation::format(localized("The saved pages are in \"%@\"."),
                                         foundation::path::deletingLastPathComponent(scanWorkflow_->savedImagePathes().front()));
  }
  // After a failed save the user learns where the scanned pages are.
  if (kept) reason += " " + foundation::format(localized("The scanned pages were kept in \"%@\"."), *kept);
  if (auto reporter = statusReporter()) reporter->reportStatus(message, severity, reason);
}

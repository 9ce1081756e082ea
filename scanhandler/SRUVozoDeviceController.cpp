// A device's queue of scan jobs.
#include "scanhandler/SRUVozoDeviceController.h"

#include <algorithm>

#include "foundation/bundle.h"
#include "foundation/release_pool.h"
#include "lumiro/pages/SSLog.h"
#include "lumiro/pages/StringAdditions.h"
#include "lumiro/pages/URLAdditions.h"
#include "scanhandler/SHErrorAdditions.h"
#include "scanhandler/SHScannerID.h"

using foundation::Error;
using foundation::Url;

SRUVozoDeviceController::SRUVozoDeviceController(Url deviceURL) : deviceURL_(std::move(deviceURL)) {}

std::shared_ptr<SRUVozoDeviceController> SRUVozoDeviceController::scanDeviceControllerWithDeviceURL(
    const std::optional<Url>& deviceURL) {
  if (!deviceURL) return nullptr;
  return std::make_shared<SRUVozoDeviceController>(*deviceURL);
}

SRUVozoDeviceController::~SRUVozoDeviceController() {
  for (auto& job : jobQueue_) job->setDelegate({});
  for (auto& job : completedJobs_) job->setDelegate({});
  if (progressWindowController_) progressWindowController_->setDelegate({});
}

const std::string& SRUVozoDeviceController::ID() const {
  // The same for the device in every run: derived from its canonical URL.
  if (ID_.empty())
    if (auto canonical = sd_canonicalDeviceURL(deviceURL_)) ID_ = SHScannerIDForCanonicalDeviceURL(*canonical);
  if (ID_.empty()) ID_ = sd_UUIDString().value_or("");
  return ID_;
}

bool SRUVozoDeviceController::hasRunningJob() const { return !jobQueue_.empty() && jobQueue_.front()->isRunning(); }

const std::shared_ptr<SHScanProgressController>& SRUVozoDeviceController::progressWindowController() {
  if (!progressWindowController_) {
    progressWindowController_ = SHScanProgressController::create();
    progressWindowController_->setDelegate(weakSelf());
    progressWindowController_->window();
  }
  return progressWindowController_;
}

void SRUVozoDeviceController::dispatchScanActionWithSettings(const std::shared_ptr<ISHPSettings>& settings) {
  scheduleJobWithSettings(settings);
}

std::shared_ptr<SRUVozoJob> SRUVozoDeviceController::scheduleJobWithSettings(
    const std::shared_ptr<ISHPSettings>& settings) {
  if (!settings) return nullptr;
  // Next-page and finish events belong to the job that waits for them: the
  // running one at the head of the queue. A job still queued behind it has
  // not scanned anything and must not be finished or fed a page.
  if (settings->actionID() == std::optional<std::string>(kSHScanPagesCompleteActionID)) {
    SSLog(7, "ScanDeviceController: Finish scan for %@", deviceURL_);
    if (!hasRunningJob()) return nullptr;
    auto job = jobQueue_.front();
    job->finishScan();
    return job;
  }
  if (settings->scanType() == kSHScanTypeNewPageRequested) {
    SSLog(7, "ScanDeviceController: Continue scan for %@", deviceURL_);
    if (!hasRunningJob()) return nullptr;
    auto job = jobQueue_.front();
    job->scan();
    return job;
  }
  if (settings->scanType() != kSHScanTypeScanRequested) return nullptr;

  SSLog(7, "ScanDeviceController: Enqueueing job for %@", deviceURL_);
  auto job = SRUVozoJob::jobWithSettings(settings, deviceURL_);
  if (!job) return nullptr;
  job->setDelegate(weakSelf());
  job->setScriptingContainer(weakSelf());
  unsigned mode = settings->scanMode();
  if ((mode == kSHScanModeTest || mode == kSHScanModeScripting) && !jobQueue_.empty()) {
    notifyWillStartActivity();
    auto busy = sd_errorWithCode(kSHErrorScannerInUse,
                                 foundation::Bundle::mainBundle()->localizedString("Scanner is in use"));
    if (keepsCompletedJobs_) completedJobs_.push_back(job);
    // The refused job keeps the error, so a script that holds it sees the
    // refusal rather than a success.
    if (busy) job->refuseWithError(*busy);
    notifyDidFinishActivityWithError(busy ? &*busy : nullptr);
    return job;
  }
  jobQueue_.push_back(job);
  tryInitiateScanIfNeeded();
  return job;
}

void SRUVozoDeviceController::reportError(const Error* error) {
  auto jobs = jobQueue_;
  for (auto& job : jobs) job->reportError(error);
}

void SRUVozoDeviceController::finishForTermination() {
  std::shared_ptr<SRUVozoJob> running = hasRunningJob() ? jobQueue_.front() : nullptr;
  for (auto& job : jobQueue_)
    if (job != running) job->setDelegate({});
  jobQueue_.clear();
  if (!running) return;
  jobQueue_.push_back(running);
  SSLog(7, "ScanDeviceController: Finishing job '%@' before the program ends", running->description());
  running->finishScan();
}

void SRUVozoDeviceController::setScanDevice(std::shared_ptr<imagecapture::ScannerDevice> device) {
  if (device == scanDevice_) return;
  scanDevice_ = std::move(device);
  tryInitiateScanIfNeeded();
}

void SRUVozoDeviceController::tryInitiateScanIfNeeded() {
  if (jobQueue_.empty() || !scanDevice_) {
    // Not a failure: the scanner or the job is still to come.
    SSLog(7, "ScanDeviceController: No scan to start yet (scanner: %@, jobs queued: %lu)",
          scanDevice_ ? foundation::Value(scanDevice_->description()) : foundation::Value("none yet"), jobQueue_.size());
    return;
  }
  auto job = jobQueue_.front();
  if (job->isRunning()) return;
  SSLog(7, "ScanDeviceController: Initiating scan with job: %@", job->description());
  job->appointForDevice(scanDevice_);
  notifyWillStartActivity();
  job->scan();
}

void SRUVozoDeviceController::notifyWillStartActivity() {
  if (auto d = delegate()) d->scanDeviceControllerWillStartActivity(*this);
}

void SRUVozoDeviceController::notifyDidFinishActivityWithError(const Error* error) {
  if (auto d = delegate()) d->scanDeviceController(*this, error);
}

void SRUVozoDeviceController::showProgressWindowForDevice(const std::shared_ptr<imagecapture::ScannerDevice>& device) {
  auto& progress = progressWindowController();
  progress->setScannerDevice(device);
  progress->showWindow();
  progress->startAnimation();
}

void SRUVozoDeviceController::hideProgressWindow() {
  if (!progressWindowController_) return;
  progressWindowController_->close();
  progressWindowController_->stopAnimation();
}

void SRUVozoDeviceController::scanJobWillScan(SRUVozoJob& job) { showProgressWindowForDevice(job.device()); }

void SRUVozoDeviceController::scanJobDidStartProcessingImage(SRUVozoJob& job) {
  SSLog(7, "ScanDeviceController: Scan job: '%@' did start processing the image", job.description());
  progressWindowController()->updateStatusTextForAnalyzing();
}

void SRUVozoDeviceController::scanJobDidScan(SRUVozoJob& job) {
  SSLog(7, "ScanDeviceController: Scan job: '%@' did scan", job.description());
  hideProgressWindow();
}

void SRUVozoDeviceController::scanJob(SRUVozoJob& job, const Error* error) {
  auto keep = self();  // the delegate may let go of this controller
  if (error) {
    hideProgressWindow();
    SSLog(3, "ScanDeviceController: Error: %@ occured while performing scan job: '%@'", error->description(),
          job.description());
  } else {
    SSLog(7, "ScanDeviceController: Scan job completed: '%@'", job.description());
  }
  auto retained = std::static_pointer_cast<SRUVozoJob>(job.shared_from_this());
  job.setDelegate({});
  foundation::ReleasePool::autorelease(retained);
  if (keepsCompletedJobs_) completedJobs_.push_back(retained);
  jobQueue_.erase(std::remove(jobQueue_.begin(), jobQueue_.end(), retained), jobQueue_.end());
  notifyDidFinishActivityWithError(error);
  tryInitiateScanIfNeeded();
}

void SRUVozoDeviceController::scanProgressWindowControllerDidCancelScan(SHScanProgressController&) {
  if (!jobQueue_.empty()) jobQueue_.front()->cancelScan();
}

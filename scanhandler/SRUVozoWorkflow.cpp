// The capture and output controllers of one request.
#include "scanhandler/SRUVozoWorkflow.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/bundle.h"
#include "foundation/dispatch.h"
#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "lumiro/app/SHPDestinationPreset.h"
#include "lumiro/pages/SSLog.h"
#include "scancapture/SCPConstants.h"
#include "scanhandler/SHDestination.h"
#include "scanhandler/SHErrorAdditions.h"
#include "scanoutput/SOConstants.h"

using foundation::Url;

// Carries one request through two phases: captures append page files to scannedImagesURLs_, then a
// save hands their paths to the output controller and turns its result into a delivery and a call
// to the delegate. scanning_ keeps the phases apart: it is set before a capture, cleared by the
// completion callback, and while it is set neither another capture nor a save starts. Several
// captures may come before one save, since the page list grows until a save succeeds. The save's
// result is moved to the main queue before the list is touched.
SRUVozoWorkflow::SRUVozoWorkflow(std::shared_ptr<ISHPSettings> settings) : settings_(std::move(settings)) {}

// Everything that can be missing is checked here, so a workflow from this factory has a capture
// controller and the other methods use it without a null check.
std::shared_ptr<SRUVozoWorkflow> SRUVozoWorkflow::scanWorkflowWithDevice(const std::shared_ptr<SCPScanDevice>& device,
                                                                         const std::shared_ptr<ISHPSettings>& settings) {
  if (!device || !settings) return nullptr;
  auto scanPreset = settings->scanPreset();
  if (!scanPreset || !settings->outputPreset()) return nullptr;
  auto workflow = std::make_shared<SRUVozoWorkflow>(settings);
  workflow->scanCaptureController_ = SCPScanCaptureController::initWithScanPreset(scanPreset, device);
  if (!workflow->scanCaptureController_) return nullptr;
  // Set here and not in the constructor, because no shared pointer to the workflow exists until
  // make_shared returns.
  workflow->scanCaptureController_->setDelegate(workflow);
  workflow->scanCaptureController_->setShouldRemoveOriginalScans(true);
  return workflow;
}

SRUVozoWorkflow::~SRUVozoWorkflow() {
  if (scanCaptureController_) scanCaptureController_->setDelegate({});
  // Null when nothing was saved and nobody asked for the controller, as it is made on first use.
  if (scanOutputController_) {
    scanOutputController_->setSaveUpdateDelegate({});
    scanOutputController_->setDelegate({});
  }
}

const std::shared_ptr<SOMainController>& SRUVozoWorkflow::scanOutputController() {
  if (!scanOutputController_) scanOutputController_ = SOMainController::create();
  return scanOutputController_;
}

std::string SRUVozoWorkflow::description() const {
  return foundation::format("%@: {Scan capture controller: %@\n}",
                            foundation::format("<SRUVozoWorkflow: %p>", static_cast<const void*>(this)),
                            foundation::format("<SCPScanCaptureController: %p>",
                                               static_cast<const void*>(scanCaptureController_.get())));
}

void SRUVozoWorkflow::requestForScan() {
  if (scanning_) {
    SSLog(7, "ScanWorkflow: Failed to scan next page: scanning is in progress");
    return;
  }
  SSLog(7, "ScanWorkflow: starting to scan");
  // Set before capture() so that a completion reported from inside that call can clear it. Set
  // afterwards, the flag would stay on and block later pages and the save.
  scanning_ = true;
  scanCaptureController_->capture();
}

void SRUVozoWorkflow::cancelRequestedTask() {
  // Only asks the capture to stop: scanning_ stays set until the completion callback arrives. A
  // save under way is not affected.
  if (scanning_) scanCaptureController_->stop();
}

// A refusal during a capture is only logged and the delegate is not called, so the caller has to
// wait for the capture's completion before asking.
void SRUVozoWorkflow::requestForPublishScans() {
  if (scanning_) {
    SSLog(3, "ScanWorkflow: saving cannot be performed: scan is in progress");
    return;
  }
  SSLog(7, "ScanWorkflow: Requesting to save scanned images");
  auto& output = scanOutputController();
  output->setSaveUpdateDelegate(weak_from_this());
  output->setDelegate(weak_from_this());
  auto device = scanCaptureController_->device();
  output->setEnableOCR(device && device->isOCRSupported());
  foundation::Dictionary parameters = settings_->outputPreset().value_or(foundation::Dictionary());
  // Parameters that carry the edited key are passed on without the system language being filled
  // in.
  if (!parameters.contains(kParametersEdited)) SOMainController::updateParametersWithOSLangaugeForOCRFormats(parameters);
  output->setParametersDictionary(parameters);
  std::vector<std::string> pages;
  // Pages go out in the order in which they were scanned.
  for (const Url& url : scannedImagesURLs_) pages.push_back(url.path());
  std::optional<std::string> directory;
  // Without a destination preset the directory stays unset, and the output controller is given
  // none.
  if (auto destination = settings_->destinationPreset()) {
    directory = destination->directory().path();
    // The default folder (Pictures) is made on its first use; a folder the
    // user chose is never made again behind their back.
    auto& fm = foundation::FileManager::defaultManager();
    if (destination->destinationDirectoryType() != SHPDestinationDirectoryChosen && !fm.isDirectory(*directory)) {
      foundation::Error error;
      if (!fm.createDirectory(*directory, true, &error))
        SSLog(4, "ScanWorkflow: Cannot make the folder '%@': %@", *directory, error.localizedDescription());
    }
  }
  output->initiateSaveOperationForImagesFromURLs(pages, directory);
}

bool SRUVozoWorkflow::adjustDestination() {
  if (!settings_->implementsValidate()) return false;
  auto destination = settings_->destinationPreset();
  // Read before validate(), which may change the destination: the answer describes the destination
  // as it stood before validation.
  unsigned type = destination ? destination->destinationDirectoryType() : 0;
  settings_->validate();
  return type == SHPDestinationDirectoryDefaultStandIn;
}

// ---- capture

void SRUVozoWorkflow::willBeginScanJob(SCPScanCaptureController&) {
  // The local shared pointer keeps the delegate alive during the call; if it is already gone, the
  // event is dropped. The other forwarding methods do the same.
  if (auto d = delegate()) d->scanWorkflowWillScan(*this);
}

void SRUVozoWorkflow::scanCaptureControllerDidStartScan(SCPScanCaptureController&) {
  if (auto d = delegate()) d->scanWorkflowDidStartScan(*this);
}

void SRUVozoWorkflow::scanCaptureControllerDidStartProcessingImage(SCPScanCaptureController&) {
  if (auto d = delegate()) d->scanWorkflowDidStartProcessingImage(*this);
}

void SRUVozoWorkflow::didScanImage(SCPScanCaptureController&, const foundation::Dictionary& info) {
  SSLog(7, "ScanWorkflow: Did scan image with info: %@", info);
  const auto& path = info.get(kSCMScanImageFilePathKey);
  // An info record without a usable path adds no page, so scannedImagesCount() counts files, not
  // callbacks.
  if (path.isString() && !path.stringValue().empty()) scannedImagesURLs_.push_back(Url::fileURL(path.stringValue()));
}

// Agrees to the flatbed without asking the delegate, which hears of the switch through the next
// callback.
std::optional<bool> SRUVozoWorkflow::scanCaptureControllerShouldFallbackToFlatbed(SCPScanCaptureController&) {
  return true;
}

void SRUVozoWorkflow::scanCaptureControllerDidFallbackToFlatbed(SCPScanCaptureController&) {
  if (auto d = delegate()) d->scanWorkflowDidFallbackToFlatbed(*this);
}

std::optional<bool> SRUVozoWorkflow::scanCaptureControllerShouldValidatePreset(SCPScanCaptureController&) {
  return settings_->scanMode() == kSHScanModeScripting;
}

void SRUVozoWorkflow::scanCaptureControllerDidCompleteScanWithError(SCPScanCaptureController&,
                                                                   const foundation::Error* error,
                                                                   const foundation::Dictionary& info) {
  // Cleared before the delegate is called, so that it can request the next page or the save from
  // within its callback.
  scanning_ = false;
  std::int64_t source = info.get(kSCMUsedSourceKey).integerValue(0);
  if (auto d = delegate()) d->scanWorkflowDidScanFromSource(*this, source, error);
}

// ---- output

void SRUVozoWorkflow::didEndSave(SOMainController&, const SOSaveResult& result) {
  SSLog(7, "ScanWorkflow: Output manager did finish saving with results: %@", result.dictionary);
  // The list of pages belongs to the main thread: the whole follow-up runs
  // there, whichever thread the output framework reports on.
  foundation::DispatchQueue::main()->async([self = shared_from_this(), result] { self->finishSave(result); });
}

void SRUVozoWorkflow::finishSave(const SOSaveResult& result) {
  std::int64_t code = result.saveErrorCode();
  bool succeeded = code == kSOMSaveSucceeded || code == kSOMSaveNotSaved;
  // The pages are given up only once every file was written. After a failure
  // they stay in their session folder, which the report names.
  std::optional<std::string> keptIn;
  if (succeeded) {
    std::vector<std::string> folders;
    for (const Url& page : scannedImagesURLs_) {
      // A page file that is already gone counts as removed. Other failures are logged and the loop
      // goes on to the next page.
      if (::unlink(page.path().c_str()) != 0 && errno != ENOENT)
        SSLog(4, "ScanWorkflow: Cannot remove temporary file: '%@'. Error: %@", page.path(), std::strerror(errno));
      std::string folder = foundation::path::deletingLastPathComponent(page.path());
      // Each folder is listed once: pages a/1, a/2 and b/1 give a and b. Removal waits until the
      // loop is over, when the folders have lost their pages.
      if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    // A session folder goes with its last page.
    for (const auto& folder : folders) SCPScanSession::removeFolderIfEmpty(folder);
    // A later save then starts with new pages only. After a failure the list is kept, so another
    // save would include the same pages again.
    scannedImagesURLs_.clear();
  } else if (!scannedImagesURLs_.empty()) {
    keptIn = foundation::path::deletingLastPathComponent(scannedImagesURLs_.front().path());
    SSLog(4, "ScanWorkflow: Saving failed; the scanned pages stay in '%@'", *keptIn);
  }

  // What was written is delivered, also when a later file failed.
  savedImagePathes_ = result.finalSavedPaths();
  // The paths stored above replace those of an earlier save; they are what the job later lists for
  // scripts.
  std::vector<Url> saved;
  for (const auto& path : savedImagePathes_) saved.push_back(Url::fileURL(path));

  if (adjustDestination())
    if (auto d = delegate())
      if (auto destination = settings_->destinationPreset()) d->scanWorkflowDidFallbackToDirectory(*this, destination->directory());
  // Fetched again because validate(), run inside adjustDestination(), may have changed the
  // destination.
  auto destination = settings_->destinationPreset();
  SHDestination::destinationWithPreset(destination.get())->deliverURLs(saved);

  std::optional<foundation::Error> error = result.outputError;
  // A failure without an error of its own gets the handler's general one, so the delegate cannot
  // take it for a success.
  if (!succeeded && !error) error = sd_errorWithCode(kSHErrorScanFailed);
  if (error && keptIn) error->userInfo().set(kSHKeptPagesFolderKey, *keptIn);
  // Comes last, so the saved paths are in place and delivery has been requested when the delegate
  // reacts.
  if (auto d = delegate()) d->scanWorkflowDidPublishScannedImages(*this, error ? &*error : nullptr);
}

// Failures reach the delegate through finishSave instead of an alert.
std::optional<bool> SRUVozoWorkflow::outputManagerControllerShouldSuppressAlerts(SOMainController&) { return true; }

std::optional<std::string> SRUVozoWorkflow::clientApplicationName(SOMainController&) {
  auto bundle = foundation::Bundle::mainBundle();
  for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
    // A lookup that finds nothing can hand back the key itself, hence the comparison below. With
    // neither key giving a name, the process name is used.
    auto name = bundle->localizedString(key, bundle->objectForInfoDictionaryKey(key).stringValue(), "InfoPlist");
    if (!name.empty() && name != key) return name;
  }
  return foundation::processName();
}

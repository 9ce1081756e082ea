// The capture pass: session, unit choice with the flatbed fallback, scan,
// page files renamed to unique scan names in the user's scan folder, manual
// duplex, and one completion per pass.
#include "scancapture/SCPScanCaptureController.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "foundation/bundle.h"
#include "foundation/dispatch.h"
#include "foundation/standard_paths.h"
#include "foundation/strings.h"
#include "imagecapture/errors.h"
#include "imaging/image_file.h"
#include "imaging/tiff_stream.h"
#include "scancapture/SCPConstants.h"
#include "scanoutput/SOConstants.h"
#include "scanoutput/SOFileNameGenerator.h"

namespace {

// Maps the preset's crop size to the scanner's document type; tabloid goes to the ledger type. A
// crop without a case of its own, such as the unspecified one, takes the default.
int documentTypeForCrop(std::int64_t crop) {
  switch (crop) {
    case kSCMMetricCropSizeA3: return imagecapture::kDocumentTypeA3;
    case kSCMMetricCropSizeA4: return imagecapture::kDocumentTypeA4;
    case kSCMMetricCropSizeA5: return imagecapture::kDocumentTypeA5;
    case kSCMUSCropSizeUSLetter: return imagecapture::kDocumentTypeUSLetter;
    case kSCMUSCropSizeUSLegal: return imagecapture::kDocumentTypeUSLegal;
    case kSCMUSCropSizeTabloid: return imagecapture::kDocumentTypeUSLedger;
    case kSCMCropSize4x6: return imagecapture::kDocumentType4x6;
    case kSCMCropSize5x7: return imagecapture::kDocumentType5x7;
    case kSCMCropSize8x10: return imagecapture::kDocumentType8x10;
    default: return imagecapture::kDocumentTypeDefault;  // the whole area
  }
}

constexpr const char* kErrorTitle = "The scan could not be completed.";

}  // namespace

// A missing preset is replaced here, so preset_ is never null and the rest of the class reads it
// unchecked. The device may be null; capture() then ends its pass with the no-device error.
std::shared_ptr<SCPScanCaptureController> SCPScanCaptureController::initWithScanPreset(
    std::shared_ptr<SCPScanPreset> preset, std::shared_ptr<SCPScanDevice> device) {
  if (!preset) preset = SCPScanPreset::create();
  // The constructor is private, so std::make_shared can't reach it. The controller must live in a
  // shared_ptr, since later() and endPass() rely on weak_from_this() and shared_from_this().
  return std::shared_ptr<SCPScanCaptureController>(new SCPScanCaptureController(std::move(preset), std::move(device)));
}

// Gives back what a dropped controller still holds, without telling the delegate. endPass() can't
// do this: its shared_from_this() would throw during destruction.
SCPScanCaptureController::~SCPScanCaptureController() {
  sessionTimer_.cancel();
  if (scanner_) {
    // A scan is cancelled only if this controller's pass is running, so a scan of another user of
    // the scanner goes on.
    if (scanner_->isScanning() && passActive_) scanner_->cancelScan();
    if (ownsSession_ && scanner_->hasOpenSession()) scanner_->requestCloseSession();
  }
  // The session folder goes once its pages were saved or given up; pages
  // still in it (a failed save) keep it, and a later start finds them.
  if (!directory_.empty()) SCPScanSession::removeFolderIfEmpty(directory_);
}

foundation::Error SCPScanCaptureController::captureError(std::int64_t code, const std::string& text) const {
  foundation::Dictionary info;
  info.set(foundation::kLocalizedDescriptionKey, text);
  info.set(kSCMErrorTitleKey, kErrorTitle);
  return foundation::Error(kSCMScanCaptureManagerErrorDomain, code, std::move(info));
}

// Runs fn from the main queue, not inside the caller. The queue holds only a weak reference: a
// call still waiting when the controller goes is dropped, while one that runs keeps the controller
// alive to its end.
void SCPScanCaptureController::later(std::function<void(SCPScanCaptureController&)> fn) {
  std::weak_ptr<SCPScanCaptureController> weak = weak_from_this();
  foundation::DispatchQueue::main()->async([weak, fn = std::move(fn)] {
    if (auto self = weak.lock()) fn(*self);
  });
}

// Passes of one controller share a folder while it stays writable. If it was deleted or locked in
// between, a new session and folder replace it, so scanDirectory() can change from one capture to
// the next.
bool SCPScanCaptureController::ensureDirectory(foundation::Error* error) {
  if (session_ && ::access(directory_.c_str(), W_OK) == 0) return true;
  std::string owner = foundation::Bundle::mainBundle()->bundleIdentifier();
  if (owner.empty()) owner = foundation::processName();
  auto session = SCPScanSession::create(owner, sessionInfo_, error);
  if (!session) return false;
  session_ = std::move(session);
  directory_ = session_->directory();
  return true;
}

void SCPScanCaptureController::capture() {
  if (passActive_) {
    // The refused call gets a completion but no didEndScanJob, and none of the running pass's
    // state is touched.
    later([](SCPScanCaptureController& self) {
      auto e = self.captureError(kSCMScanInProgressErrorCode, "A scan is already in progress.");
      foundation::Dictionary info{{kSCMInitiateScanErrorKey, true}};
      if (auto d = self.delegate_.lock()) d->scanCaptureControllerDidCompleteScanWithError(self, &e, info);
    });
    return;
  }
  // Set at once, not in the queued block, so isScanning() holds as soon as capture() returns and a
  // second call before the block runs is refused.
  passActive_ = true;
  stopRequested_ = false;
  manualDuplex_ = false;
  pagesThisPass_ = firstPassPages_ = 0;
  triedFlatbedInstead_ = false;
  stage_ = Stage::Opening;
  later([](SCPScanCaptureController& self) {
    if (!self.passActive_) return;
    if (auto d = self.delegate_.lock()) d->willBeginScanJob(self);
    // The delegate may have called stop() in willBeginScanJob. The block queued by stop() then
    // ends the pass, so nothing more is started here.
    if (!self.passActive_ || self.stopRequested_) return;
    self.scanner_ = self.device_ ? self.device_->icDeviceRep() : nullptr;
    if (!self.scanner_ || self.scanner_->isRemoved())
      return self.endPass(self.captureError(kSCMNoDeviceErrorCode, "The scanner is not available."),
                          kSCMScanJobStatusFailed, true);
    foundation::Error error;
    if (!self.ensureDirectory(&error)) {
      auto e = self.captureError(kSCMSaveFolderErrorCode, "The scan folder could not be made: " + error.localizedDescription());
      e.setUnderlyingError(std::make_shared<foundation::Error>(error));
      return self.endPass(e, kSCMScanJobStatusFailed, true);
    }
    // Must come before the session request, whose answers arrive through this delegate.
    self.scanner_->setDelegate(self.shared_from_this());
    // The session is open and the units are known, so there is no ready callback to wait for.
    // Somebody else opened it, so it is marked as not owned and endPass() leaves it open.
    if (self.scanner_->hasOpenSession() && !self.scanner_->functionalUnits().empty()) {
      self.ownsSession_ = false;
      return self.deviceReady();
    }
    // Set before the request because didOpenSession reads it. A session that is open but lists no
    // units yet isn't owned either; the pass still waits for deviceDidBecomeReady.
    self.ownsSession_ = !self.scanner_->hasOpenSession();
    std::weak_ptr<SCPScanCaptureController> weak = self.weak_from_this();
    // The limit covers the whole way to deviceReady(), not just the opening: a session that opens
    // but never becomes ready also times out. The stage check keeps a late timer from ending a
    // pass that has moved on.
    self.sessionTimer_ = foundation::RunLoop::main()->performAfterDelay(
        self.sessionTimeout_,
        [weak] {
          if (auto s = weak.lock(); s && s->stage_ == Stage::Opening)
            s->endPass(imagecapture::icError(imagecapture::kErrorCommunicationTimedOut, "The scanner did not answer."),
                       kSCMScanJobStatusFailed, true);
        },
        {foundation::kCommonRunLoopModes});
    self.scanner_->requestOpenSession();
  });
}

// Success needs no action here, since the pass goes on in deviceDidBecomeReady once the units are
// known. Only a failure ends the pass.
void SCPScanCaptureController::didOpenSession(imagecapture::Device&, const foundation::Error* error) {
  if (!passActive_) {
    // A pass stopped while the session was opening: give the session back.
    if (ownsSession_ && scanner_ && scanner_->hasOpenSession()) scanner_->requestCloseSession();
    ownsSession_ = false;
    return;
  }
  if (stage_ != Stage::Opening || !error) return;
  foundation::Error e = *error;
  e.userInfo().set(kSCMErrorTitleKey, kErrorTitle);
  // Nothing was opened, so there is nothing to close. It is cleared here because endPass() leaves
  // the flag alone while the stage is Opening.
  ownsSession_ = false;
  endPass(e, kSCMScanJobStatusFailed, true);
}

// Once the stage has moved past Opening, a repeated ready report is ignored and can't select a
// unit twice.
void SCPScanCaptureController::deviceDidBecomeReady(imagecapture::Device&) {
  if (passActive_ && stage_ == Stage::Opening) deviceReady();
}

// Picks the unit from the preset, the paper sensor and the delegate's answers, then requests it;
// didSelectFunctionalUnit carries on. The delegate may end the pass while it is being asked, hence
// the passActive_ checks after the questions.
void SCPScanCaptureController::deviceReady() {
  sessionTimer_.cancel();
  using imagecapture::FunctionalUnitType;
  std::shared_ptr<imagecapture::FunctionalUnit> flatbed, feeder;
  for (const auto& u : scanner_->functionalUnits()) {
    if (u->type() == FunctionalUnitType::Flatbed) flatbed = u;
    if (u->type() == FunctionalUnitType::DocumentFeeder) feeder = u;
  }
  // Automatic: the feeder when it holds paper (or there is no flatbed).
  const auto source = preset_->valueOf(kSCMSourceOptionName).integerValue(kSCMSourceFlatbed);
  // Automatic with a loaded feeder takes the feeder. With an empty feeder and a flatbed it takes
  // the flatbed without asking the delegate. With an empty feeder and no flatbed it still wants
  // the feeder, and the pass ends below as feeder empty.
  bool wantFeeder = source == kSCMSourceDocumentFeeder ||
                    (source == kSCMSourceAutomatic && feeder && (feeder->documentLoaded() || !flatbed));
  auto delegate = delegate_.lock();
  // The answer is optional, and none counts as no. A flatbed preset on a scanner with only a
  // feeder passes this check and is scanned from the feeder.
  if (delegate && delegate->scanCaptureControllerShouldValidatePreset(*this).value_or(false)) {
    if ((wantFeeder && !feeder) || (!wantFeeder && !flatbed && !feeder))
      return endPass(captureError(kSCMInvalidPresetErrorCode, "The preset asks for a source the scanner lacks."),
                     kSCMScanJobStatusFailed, true);
  }
  bool fallback = false;
  if (wantFeeder && (!feeder || !feeder->documentLoaded())) {
    bool allowed = delegate && delegate->scanCaptureControllerShouldFallbackToFlatbed(*this).value_or(false);
    if (!passActive_) return;
    if (!allowed || !flatbed)
      return endPass(captureError(kSCMFeederEmptyErrorCode, "The document feeder is empty."), kSCMScanJobStatusFailed,
                     true);
    fallback = true;
  }
  // Example: the preset asks for the feeder, it is empty and the delegate allows the fallback, so
  // wantFeeder and fallback are both true and the flatbed is chosen.
  unitType_ = wantFeeder && !fallback ? FunctionalUnitType::DocumentFeeder
              : flatbed                ? FunctionalUnitType::Flatbed
                                       : FunctionalUnitType::DocumentFeeder;
  if (fallback)
    if (auto d = delegate_.lock()) d->scanCaptureControllerDidFallbackToFlatbed(*this);
  if (!passActive_) return;
  // Set before the request, since didSelectFunctionalUnit ignores answers that arrive in another
  // stage.
  stage_ = Stage::Selecting;
  scanner_->requestSelectFunctionalUnit(unitType_);
}

// Reached once for the first unit and again when an automatic pass moves from the feeder to the
// flatbed.
void SCPScanCaptureController::didSelectFunctionalUnit(imagecapture::ScannerDevice&, imagecapture::FunctionalUnit*,
                                                       const foundation::Error* error) {
  if (!passActive_ || stage_ != Stage::Selecting) return;
  if (error) {
    foundation::Error e = *error;
    e.userInfo().set(kSCMErrorTitleKey, kErrorTitle);
    return endPass(e, kSCMScanJobStatusFailed, true);
  }
  // stop() leaves a pass in the Selecting stage alone, so the cancellation is completed here, when
  // the answer arrives.
  if (stopRequested_) return endPass(captureError(kSCMScanCanceledErrorCode, "The scan was cancelled."),
                                     kSCMScanJobStatusCanceled, false);
  configureAndScan();
}

// Writes the preset into the selected unit and starts the scan. It runs anew for the flatbed
// retry, because the settings belong to the unit and duplex depends on its type.
void SCPScanCaptureController::configureAndScan() {
  auto unit = scanner_->selectedFunctionalUnit();
  unit->setResolution(int(preset_->valueOf(kSCMResolutionOptionName).integerValue(150)));
  switch (preset_->valueOf(kSCMModeOptionName).integerValue()) {
    case kSCMModeBlackAndWhite:
      unit->setPixelDataType(imagecapture::PixelDataType::BlackAndWhite);
      unit->setBitDepth(1);
      break;
    case kSCMModeGrayscale:
      unit->setPixelDataType(imagecapture::PixelDataType::Gray);
      unit->setBitDepth(8);
      break;
    default:
      unit->setPixelDataType(imagecapture::PixelDataType::RGB);
      unit->setBitDepth(8);
      break;
  }
  unit->setDocumentType(documentTypeForCrop(preset_->valueOf(kSCMCropOptionName).integerValue(kSCMCropSizeNotSpecified)));
  auto duplex = preset_->valueOf(kSCMDuplexOptionName).integerValue();
  bool feeder = unit->type() == imagecapture::FunctionalUnitType::DocumentFeeder;
  // Duplex applies only to the feeder. "On" lets the device scan both sides; "manual" scans one
  // side and makes didCompleteScan ask for a second pass. On the flatbed both are off.
  unit->setDuplexScanningEnabled(feeder && duplex == kSCMDuplexOn);
  manualDuplex_ = feeder && duplex == kSCMDuplexManual;
  // The scanner writes straight into the session folder, so the later rename to the unique name
  // stays within one directory.
  scanner_->setDownloadsDirectory(directory_);
  scanner_->setDocumentUTI(imagecapture::kDocumentUTITIFF);
  scanner_->setDocumentName("Scan");
  stage_ = Stage::Scanning;
  // The flatbed scan after an empty automatic feeder continues the pass the
  // delegate already saw start.
  if (!triedFlatbedInstead_)
    if (auto d = delegate_.lock()) d->scanCaptureControllerDidStartScan(*this);
  if (!passActive_) return;
  // The delegate may have called stop() in the call above. No scan has been requested yet, so
  // there is nothing to cancel on the scanner.
  if (stopRequested_)
    return endPass(captureError(kSCMScanCanceledErrorCode, "The scan was cancelled."), kSCMScanJobStatusCanceled, false);
  scanner_->requestScan();
}

void SCPScanCaptureController::didScanToURL(imagecapture::ScannerDevice&, const std::string& path,
                                            const imaging::ImageProperties& properties) {
  // A page that arrives after its pass ended is deleted: it will not be reported, and left behind
  // it would keep the session folder from being removed.
  if (!passActive_) {
    ::unlink(path.c_str());
    return;
  }
  if (auto d = delegate_.lock()) d->scanCaptureControllerDidStartProcessingImage(*this);
  if (!passActive_) {
    ::unlink(path.c_str());
    return;
  }
  // The page takes a unique scan name, so pages sort in the order scanned.
  std::string name = SOFileNameGenerator::sharedFileNameGenerator().uniqueScanName();
  std::string page = directory_ + "/" + name + "." + imaging::fileExtension(imaging::ImageFormat::TIFF);
  // If the rename fails, the page keeps the scanner's file name and is still reported, so it isn't
  // lost.
  if (std::rename(path.c_str(), page.c_str()) != 0) page = path;
  auto props = properties;
  // A landscape page is turned a quarter upright: the orientation travels
  // in the file (EXIF 6), the pixels stay as scanned.
  constexpr int kQuarterTurnOrientation = 6;
  // The reported orientation changes only when the file itself could be marked, so the properties
  // and the file agree.
  if (preset_->valueOf(kSCMOrientationOptionName).integerValue(kSCMOrientationPortrait) == kSCMOrientationLandscape &&
      imaging::setTiffOrientation(page, kQuarterTurnOrientation))
    props.orientation = kQuarterTurnOrientation;
  // Counted before the delegate hears of the page. A count above zero also rules out the flatbed
  // retry.
  ++pagesThisPass_;
  foundation::Dictionary info;
  info.set(kSCMOriginalImagePathKey, page);
  // No processing of our own: the processed image is the page itself, so
  // there is no separate original to remove.
  info.set(kSCMScanImageFilePathKey, page);
  info.set(kSCMScannedByOCRSupportedDeviceKey, device_ && device_->isOCRSupported());
  info.set(kSCMImagePropertiesKey, props.dictionaryRepresentation());
  if (auto d = delegate_.lock()) d->didScanImage(*this, info);
}

// The order of the checks matters. A stop comes first, so an error caused by cancelling is
// reported as cancelled and not as failed; the empty-feeder retry must come before the general
// error, which would end the pass.
void SCPScanCaptureController::didCompleteScan(imagecapture::ScannerDevice&, const foundation::Error* error) {
  if (!passActive_ || (stage_ != Stage::Scanning && stage_ != Stage::SecondPass)) return;
  if (stopRequested_)
    return endPass(captureError(kSCMScanCanceledErrorCode, "The scan was cancelled."), kSCMScanJobStatusCanceled, false);
  if (error && shouldScanFlatbedInstead(*error)) {
    // Automatic took the feeder, whose first read found it empty: the page
    // is on the glass.
    triedFlatbedInstead_ = true;
    unitType_ = imagecapture::FunctionalUnitType::Flatbed;
    stage_ = Stage::Selecting;
    scanner_->requestSelectFunctionalUnit(unitType_);
    return;
  }
  if (error) {
    foundation::Error e = *error;
    e.userInfo().set(kSCMErrorTitleKey, kErrorTitle);
    return endPass(e, kSCMScanJobStatusFailed, false);
  }
  if (stage_ == Stage::SecondPass) return endPass(std::nullopt, kSCMScanJobStatusSecondPassDone, false);
  // A refusal of the second pass is no error: the pass falls through and ends as done with the
  // pages it has.
  if (manualDuplex_) {
    auto d = delegate_.lock();
    bool second = d && d->scanCaptureControllerShouldStartManualDuplexSecondPassScan(*this).value_or(false);
    if (!passActive_) return;
    if (second && !stopRequested_) {
      // The page count isn't reset for the second pass. With three fronts, this didEndScanJob
      // reports 3; after three backs the final one reports 6.
      firstPassPages_ = pagesThisPass_;
      if (auto dd = delegate_.lock())
        dd->didEndScanJob(*this, {{kSCMScanJobStatusKey, kSCMScanJobStatusFirstPassDone},
                                  {kSCMScanPageCountKey, firstPassPages_}});
      if (!passActive_) return;
      // The same unit stays selected and configured, so the scan is requested directly. The new
      // stage also keeps the next completion from asking for another pass.
      stage_ = Stage::SecondPass;
      scanner_->requestScan();
      return;
    }
    if (stopRequested_)
      return endPass(captureError(kSCMScanCanceledErrorCode, "The scan was cancelled."), kSCMScanJobStatusCanceled,
                     false);
  }
  endPass(std::nullopt,
          unitType_ == imagecapture::FunctionalUnitType::Flatbed ? kSCMScanJobStatusFlatbedPageDone : kSCMScanJobStatusDone,
          false);
}

// True only for the first empty read of a feeder that Automatic chose. An empty feeder after one
// page, an explicit feeder preset or a second attempt all give false, so the pass can't loop
// between the units.
bool SCPScanCaptureController::shouldScanFlatbedInstead(const foundation::Error& error) const {
  if (triedFlatbedInstead_ || stage_ != Stage::Scanning || pagesThisPass_ > 0 ||
      unitType_ != imagecapture::FunctionalUnitType::DocumentFeeder || error.domain() != imagecapture::kErrorDomain ||
      error.code() != imagecapture::kErrorNoDocuments)
    return false;
  if (preset_->valueOf(kSCMSourceOptionName).integerValue(kSCMSourceFlatbed) != kSCMSourceAutomatic) return false;
  const auto types = scanner_->availableFunctionalUnitTypes();
  return std::find(types.begin(), types.end(), imagecapture::FunctionalUnitType::Flatbed) != types.end();
}

// While opening or selecting, no didCompleteScan is due, so the pass has to end here.
void SCPScanCaptureController::didRemoveDevice(imagecapture::Device&) {
  if (passActive_ && stage_ != Stage::Scanning && stage_ != Stage::SecondPass)
    endPass(imagecapture::icError(imagecapture::kErrorDeviceNotFound, {}), kSCMScanJobStatusFailed, stage_ != Stage::Scanning);
  // A running scan ends through didCompleteScan with the device's error.
}

// The flag is set at once, so the running steps see it; the rest waits for the main queue. A
// second stop() does nothing, so willCancelScan comes once.
void SCPScanCaptureController::stop() {
  if (!passActive_ || stopRequested_) return;
  stopRequested_ = true;
  later([](SCPScanCaptureController& self) {
    if (!self.passActive_) return;
    if (auto d = self.delegate_.lock()) d->willCancelScan(self);
    if (!self.passActive_) return;
    // A running scan is cancelled and ends in didCompleteScan; a pending selection ends in
    // didSelectFunctionalUnit. In the other cases no such callback is due, so the pass ends here.
    if ((self.stage_ == Stage::Scanning || self.stage_ == Stage::SecondPass) && self.scanner_ && self.scanner_->isScanning())
      self.scanner_->cancelScan();  // didCompleteScan ends the pass
    else if (self.stage_ != Stage::Selecting)
      self.endPass(self.captureError(kSCMScanCanceledErrorCode, "The scan was cancelled."), kSCMScanJobStatusCanceled,
                   false);
  });
}

// The single way out of a pass; a second call does nothing, which keeps the completion to one per
// pass. The state is cleared before the delegate is called, so the delegate may call capture()
// from there; the new pass starts from the queue, after this completion.
void SCPScanCaptureController::endPass(std::optional<foundation::Error> error, int status, bool initiateError) {
  if (!passActive_) return;
  passActive_ = false;
  Stage was = stage_;
  stage_ = Stage::Idle;
  sessionTimer_.cancel();
  // A pass ended while Opening keeps the scanner's delegate and ownsSession_, so that a session
  // which opens later still reaches didOpenSession and is closed there.
  if (scanner_ && was != Stage::Opening) {
    // Cleared only if it is still this controller; another one may have taken over the scanner.
    if (scanner_->delegate().get() == this) scanner_->setDelegate({});
    if (ownsSession_ && scanner_->hasOpenSession()) scanner_->requestCloseSession();
    ownsSession_ = false;
  }
  // Copied because a capture() made by the delegate resets the counter at once.
  int pages = pagesThisPass_;
  auto keepAlive = shared_from_this();  // a delegate may drop the controller
  if (auto d = delegate_.lock())
    d->didEndScanJob(*this, {{kSCMScanJobStatusKey, status}, {kSCMScanPageCountKey, pages}});
  foundation::Dictionary info{{kSCMUsedSourceKey, int(unitType_)}, {kSCMInitiateScanErrorKey, initiateError}};
  // The delegate is locked anew, as it may have gone or been replaced during didEndScanJob. The
  // error pointer is valid only during this call.
  if (auto d = delegate_.lock()) d->scanCaptureControllerDidCompleteScanWithError(*this, error ? &*error : nullptr, info);
}

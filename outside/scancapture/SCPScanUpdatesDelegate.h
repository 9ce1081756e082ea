// What a capture controller tells its delegate about a pass, on the main
// thread. Questions answer std::nullopt when the delegate does not implement
// them; the framework's default answer then applies.
#pragma once

#include <optional>

#include "foundation/error.h"
#include "foundation/value.h"

class SCPScanCaptureController;

class SCPScanUpdatesDelegate {
 public:
  virtual ~SCPScanUpdatesDelegate() = default;
  virtual void willBeginScanJob(SCPScanCaptureController& controller) { (void)controller; }
  virtual void scanCaptureControllerDidStartScan(SCPScanCaptureController& controller) { (void)controller; }
  virtual void scanCaptureControllerDidStartProcessingImage(SCPScanCaptureController& controller) { (void)controller; }
  // The per-image dictionary: "OriginalImagePath", "SCAN_IMAGE_FILE_PATH"
  // (a page file the receiver then owns), "scannedByOCRSupportedDevice".
  virtual void didScanImage(SCPScanCaptureController& controller, const foundation::Dictionary& info) {
    (void)controller, (void)info;
  }
  // Default: no (the pass ends after the first side).
  virtual std::optional<bool> scanCaptureControllerShouldStartManualDuplexSecondPassScan(SCPScanCaptureController& controller) {
    (void)controller;
    return std::nullopt;
  }
  // Default: no (an empty or missing feeder fails the pass).
  virtual std::optional<bool> scanCaptureControllerShouldFallbackToFlatbed(SCPScanCaptureController& controller) {
    (void)controller;
    return std::nullopt;
  }
  virtual void scanCaptureControllerDidFallbackToFlatbed(SCPScanCaptureController& controller) { (void)controller; }
  // Default: no. YES checks the preset against the device before scanning.
  virtual std::optional<bool> scanCaptureControllerShouldValidatePreset(SCPScanCaptureController& controller) {
    (void)controller;
    return std::nullopt;
  }
  virtual void willCancelScan(SCPScanCaptureController& controller) { (void)controller; }
  // "Scan_Job_Status" (3 flatbed page, 4 done, 5 first duplex pass, 6 second
  // pass, 1 failed, 2 cancelled) and, with 5, "Scan_Page_Count".
  virtual void didEndScanJob(SCPScanCaptureController& controller, const foundation::Dictionary& info) {
    (void)controller, (void)info;
  }
  // Exactly once per pass, last: error or none; info "usedSource" (the unit
  // type) and "initiateScanError" (the pass never began scanning).
  virtual void scanCaptureControllerDidCompleteScanWithError(SCPScanCaptureController& controller,
                                                            const foundation::Error* error,
                                                            const foundation::Dictionary& info) {
    (void)controller, (void)error, (void)info;
  }
};

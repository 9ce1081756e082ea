// One scan pass at a time with a preset and a device: the session, the
// functional unit (with the flatbed fallback), the scan, and the pages
// written into this user's scan folder, each reported to the delegate.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/run_loop.h"
#include "imagecapture/scanner_device.h"
#include "scancapture/SCPScanDevice.h"
#include "scancapture/SCPScanPreset.h"
#include "scancapture/SCPScanSession.h"
#include "scancapture/SCPScanUpdatesDelegate.h"

// Contract.
// - Main thread only; every delegate call arrives there, from the main run
//   loop (never from inside capture() or stop()). The delegate is not retained.
// - capture() starts one pass; the pass ends with didEndScanJob and then
//   exactly one scanCaptureControllerDidCompleteScanWithError. A capture()
//   while a pass runs is refused (completed at once with an error, the
//   running pass goes on).
// - Source "Automatic" takes the feeder when it holds paper (as far as its
//   sensor tells), else the flatbed; a feeder whose first read finds no
//   paper is followed by one flatbed scan in the same pass.
// - Order: willBeginScanJob, [fallback question], scanCaptureControllerDidStartScan,
//   then per page scanCaptureControllerDidStartProcessingImage and
//   didScanImage, [manual duplex question and second pass], didEndScanJob,
//   completion.
// - Pages are TIFF files named by SOFileNameGenerator in a folder of this
//   user (mode 0700) whose name begins with kSOSaveDirectoryPrefix.
// - stop() cancels: willCancelScan, then the pass ends with
//   "QXScanCaptureManagerErrorDomain" code 1013.
class SCPScanCaptureController : public imagecapture::ScannerDeviceDelegate,
                                 public std::enable_shared_from_this<SCPScanCaptureController> {
 public:
  static std::shared_ptr<SCPScanCaptureController> initWithScanPreset(std::shared_ptr<SCPScanPreset> preset,
                                                                      std::shared_ptr<SCPScanDevice> device);
  ~SCPScanCaptureController() override;

  void setDelegate(std::weak_ptr<SCPScanUpdatesDelegate> delegate) { delegate_ = std::move(delegate); }
  void setShouldRemoveOriginalScans(bool remove) { removeOriginals_ = remove; }
  bool shouldRemoveOriginalScans() const { return removeOriginals_; }
  std::shared_ptr<SCPScanDevice> device() const { return device_; }
  std::shared_ptr<SCPScanPreset> scanPreset() const { return preset_; }
  bool isScanning() const { return passActive_; }
  // The folder the pages are written into (made by the first capture), a
  // session folder held while the controller lives (see SCPScanSession).
  const std::string& scanDirectory() const { return directory_; }
  // What the session's manifest records of the scan (for finding its pages
  // again after a crash); set before the first capture.
  void setSessionInfo(foundation::Dictionary info) { sessionInfo_ = std::move(info); }
  // How long opening the scanner's session may take.
  void setSessionTimeout(double seconds) { sessionTimeout_ = seconds; }

  void capture();
  void stop();

  // Image-capture callbacks.
  void didOpenSession(imagecapture::Device& device, const foundation::Error* error) override;
  void deviceDidBecomeReady(imagecapture::Device& device) override;
  void didSelectFunctionalUnit(imagecapture::ScannerDevice& scanner, imagecapture::FunctionalUnit* unit,
                               const foundation::Error* error) override;
  void didScanToURL(imagecapture::ScannerDevice& scanner, const std::string& path,
                    const imaging::ImageProperties& properties) override;
  void didCompleteScan(imagecapture::ScannerDevice& scanner, const foundation::Error* error) override;
  void didRemoveDevice(imagecapture::Device& device) override;

 private:
  enum class Stage { Idle, Opening, Selecting, Scanning, SecondPass };
  SCPScanCaptureController(std::shared_ptr<SCPScanPreset> preset, std::shared_ptr<SCPScanDevice> device)
      : preset_(std::move(preset)), device_(std::move(device)) {}

  void deviceReady();
  // The source is automatic and the feeder it took was empty at its first
  // read (a feeder without a document sensor): the flatbed is scanned once.
  bool shouldScanFlatbedInstead(const foundation::Error& error) const;
  void configureAndScan();
  void endPass(std::optional<foundation::Error> error, int status, bool initiateError);
  bool ensureDirectory(foundation::Error* error);
  foundation::Error captureError(std::int64_t code, const std::string& text) const;
  void later(std::function<void(SCPScanCaptureController&)> fn);

  std::shared_ptr<SCPScanPreset> preset_;
  std::shared_ptr<SCPScanDevice> device_;
  std::weak_ptr<SCPScanUpdatesDelegate> delegate_;
  std::shared_ptr<imagecapture::ScannerDevice> scanner_;
  std::string directory_;
  std::unique_ptr<SCPScanSession> session_;
  foundation::Dictionary sessionInfo_;
  bool removeOriginals_ = false;
  bool passActive_ = false;
  bool stopRequested_ = false;
  bool ownsSession_ = false;
  bool manualDuplex_ = false;
  bool triedFlatbedInstead_ = false;
  Stage stage_ = Stage::Idle;
  imagecapture::FunctionalUnitType unitType_ = imagecapture::FunctionalUnitType::Flatbed;
  int pagesThisPass_ = 0;
  int firstPassPages_ = 0;
  double sessionTimeout_ = 60.0;
  foundation::PerformHandle sessionTimer_;
};

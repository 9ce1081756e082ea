// The current scan device of a program: switching to a device reads its
// capabilities (a session with the scanner, on the main run loop, never
// blocking), and the choice is remembered across runs.
#pragma once

#include <memory>
#include <optional>

#include "foundation/error.h"
#include "foundation/key_value.h"
#include "foundation/run_loop.h"
#include "scancapture/SCPScanDevice.h"

class SCPDeviceManager;

class SCPDeviceManagerDelegate {
 public:
  virtual ~SCPDeviceManagerDelegate() = default;
  virtual void deviceManagerWillUpdateDevice(SCPDeviceManager& manager, const std::shared_ptr<SCPScanDevice>& device) {
    (void)manager, (void)device;
  }
  // error: none on success; kSCMDeviceManagerErrorDomain /
  // kSCMDeviceUpdateCanceledErrorCode when a switch abandoned the read.
  virtual void deviceManagerDidUpdateDevice(SCPDeviceManager& manager, const std::shared_ptr<SCPScanDevice>& device,
                                            const foundation::Error* error) {
    (void)manager, (void)device, (void)error;
  }
};

// Contract: main thread only; the delegate is not retained. Observable:
// "currentDevice". A new manager starts with the device stored by
// storeCurrentDevice (in this user's framework defaults), or none.
class SCPDeviceManager : public foundation::Object,
                         public imagecapture::ScannerDeviceDelegate {
 public:
  static std::shared_ptr<SCPDeviceManager> create();
  ~SCPDeviceManager() override;

  void setDelegate(std::weak_ptr<SCPDeviceManagerDelegate> delegate) { delegate_ = std::move(delegate); }

  std::shared_ptr<SCPScanDevice> currentDevice() const { return current_; }
  // Makes the device current; when it needs an update, its capabilities are
  // read (willUpdate now, didUpdate when done). A read still running for the
  // previous device is abandoned and reported as cancelled.
  void setCurrentDevice(const std::shared_ptr<SCPScanDevice>& device);
  void storeCurrentDevice();
  // YES until the device's capabilities were read.
  static bool deviceNeedsUpdate(const std::shared_ptr<SCPScanDevice>& device);

  // How long a capability read may take before it fails.
  double updateTimeout() const { return updateTimeout_; }
  void setUpdateTimeout(double seconds) { updateTimeout_ = seconds; }

  const foundation::KeyValueClass& keyValueClass() const override;

  // Image-capture callbacks of the device being read.
  void didOpenSession(imagecapture::Device& device, const foundation::Error* error) override;
  void deviceDidBecomeReady(imagecapture::Device& device) override;
  void didSelectFunctionalUnit(imagecapture::ScannerDevice& scanner, imagecapture::FunctionalUnit* unit,
                               const foundation::Error* error) override;
  void didRemoveDevice(imagecapture::Device& device) override;

 private:
  SCPDeviceManager() = default;
  void startUpdate();
  void finishUpdate(std::optional<foundation::Error> error, bool closeSession = true);

  std::weak_ptr<SCPDeviceManagerDelegate> delegate_;
  std::shared_ptr<SCPScanDevice> current_;
  // The read in progress.
  std::shared_ptr<SCPScanDevice> updating_;
  std::shared_ptr<imagecapture::ScannerDevice> updatingScanner_;
  foundation::PerformHandle timeout_;
  double updateTimeout_ = 30.0;
  bool ownsSession_ = false;
};

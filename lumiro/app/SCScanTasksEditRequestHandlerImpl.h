// Lumiro's handler of a scanner's request to edit its Scan to Computer
// tasks: the scanner is found (searched for up to 10 times 0.5 s while the
// user interface goes on) and made the main window's current scanner, and
// once its capabilities arrived the Scan to Computer pane shows; a scan or
// a task test under way, or a scanner that cannot be found, gives an alert.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "lumiro/app/SCScanTasksEditRequestHandler.h"

class SCApplicationController;

// Contract.
// - Idle (no deviceURL), or waiting for the capabilities of the scanner of
//   deviceURL after it asked the delegate to switch to it; a new request
//   replaces the waiting one; completion or cancellation for that scanner
//   makes it idle.
// - The search runs nested slices of the current run loop on the main
//   thread. The busy and offline alerts are critical application-modal ones.
// - The delegate is not retained. Main thread only.
class SCScanTasksEditRequestHandlerImpl : public SCScanTasksEditRequestHandler {
 public:
  static constexpr int kSearchAttempts = 10;
  static constexpr double kSearchSliceSeconds = 0.5;

  static std::shared_ptr<SCScanTasksEditRequestHandlerImpl> create();

  void setDelegate(const std::weak_ptr<SCScanTasksEditRequestHandlerDelegate>& delegate) override {
    delegate_ = delegate;
  }
  void handleEditShortcutsForDeviceURL(const std::optional<foundation::Url>& deviceURL,
                                       const std::optional<foundation::Dictionary>& parameters) override;
  bool isHandlingRequestOfDeviceURL(const foundation::Url& deviceURL) override;
  void completeHandlingRequestForDevice(const std::shared_ptr<SCPScanDevice>& device) override;
  void cancelHandlingRequestForDevice(const std::shared_ptr<SCPScanDevice>& device) override;

  const std::optional<foundation::Url>& deviceURL() const { return deviceURL_; }
  std::shared_ptr<SCPScanDevice> currentDevice();

  void switchCurrentDeviceToDeviceWithURL(const foundation::Url& deviceURL, const std::optional<std::string>& serialNumber);
  // The maker's device for the URL, or nullptr after the last attempt.
  std::shared_ptr<SCPScanDevice> resolveDeviceWithURL(const foundation::Url& deviceURL);
  void startHandlingRequestForDevice(const std::shared_ptr<SCPScanDevice>& device);
  void notifyDidRequestForSwitchingToDevice(const std::shared_ptr<SCPScanDevice>& device);

  bool isScanInProgress();
  bool isTestingScanTask();
  void showScanToComputerPreferences();
  void reportDeviceOffline(const std::string& deviceName);
  void reportDeviceBusy();
  void showAlertModalWithMessage(const std::string& message, const std::string& informativeText);

 private:
  std::shared_ptr<SCApplicationController> applicationController() const;
  // Whether the device is the one whose request waits.
  bool isHandlingDevice(const std::shared_ptr<SCPScanDevice>& device);

  std::optional<foundation::Url> deviceURL_;
  std::weak_ptr<SCScanTasksEditRequestHandlerDelegate> delegate_;
};

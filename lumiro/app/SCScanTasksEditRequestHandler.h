// The handler of "configurescantocomputer" requests that reach Lumiro as
// "qxscan" URLs (SCScanTasksEditRequestHandler), and the delegate through
// which it switches the main window to a scanner. The handler itself comes
// with the Scan to Computer pane; this is what the application shell uses.
#pragma once

#include <memory>
#include <optional>

#include "foundation/url.h"
#include "foundation/value.h"

class SCPScanDevice;
class SCScanTasksEditRequestHandler;

class SCScanTasksEditRequestHandlerDelegate {
 public:
  virtual ~SCScanTasksEditRequestHandlerDelegate() = default;
  // The handler wants the main window to show this scanner.
  virtual void scanTasksEditRequestHandlerDidRequestForSwitchingToDevice(
      SCScanTasksEditRequestHandler& handler, const std::shared_ptr<SCPScanDevice>& device) = 0;
  // The scanner the main window shows now.
  virtual std::shared_ptr<SCPScanDevice> currentDeviceForScanTasksEditRequestHandler(
      SCScanTasksEditRequestHandler& handler) = 0;
};

class SCScanTasksEditRequestHandler {
 public:
  virtual ~SCScanTasksEditRequestHandler() = default;

  // The delegate is not retained.
  virtual void setDelegate(const std::weak_ptr<SCScanTasksEditRequestHandlerDelegate>& delegate) = 0;
  // The device URL and parameters read from the request's action URL
  // (nothing where the URL held none).
  virtual void handleEditShortcutsForDeviceURL(const std::optional<foundation::Url>& deviceURL,
                                               const std::optional<foundation::Dictionary>& parameters) = 0;
  // Whether a pending request waits for the main window to switch to the
  // scanner of this URL.
  virtual bool isHandlingRequestOfDeviceURL(const foundation::Url& deviceURL) = 0;
  // The main window's switch to the scanner ended: the request goes on with
  // it, or (the switch was cancelled) is dropped.
  virtual void completeHandlingRequestForDevice(const std::shared_ptr<SCPScanDevice>& device) = 0;
  virtual void cancelHandlingRequestForDevice(const std::shared_ptr<SCPScanDevice>& device) = 0;
};

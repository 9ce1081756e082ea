// A browser and device delegate that records every callback, for tests.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "imagecapture/device_browser.h"

namespace imagecapture_test {

// Turns browser and device callbacks into plain fields that a test can poll while it spins.
// Callbacks append a line to events, which keeps their order across both interfaces, and most also
// store what they were given in a field of their own. One recorder can serve a browser and several
// devices at once, so its lists and flags mix their results.
struct Recorder : imagecapture::DeviceBrowserDelegate, imagecapture::ScannerDeviceDelegate {
  std::vector<std::string> events;
  std::vector<std::shared_ptr<imagecapture::Device>> added, removed;
  bool enumerated = false;
  bool ready = false;
  // Set for a failed open as well; ready is the flag that tells of a usable session.
  bool opened = false;
  std::optional<foundation::Error> openError, completeError;
  bool completed = false;
  // Counts completions over the recorder's whole life; resetScan leaves it alone.
  int completions = 0;
  std::vector<std::string> pages;
  std::vector<imaging::ImageProperties> pageProperties;

  void didAddDevice(imagecapture::DeviceBrowser&, const std::shared_ptr<imagecapture::Device>& d, bool) override {
    added.push_back(d);
    events.push_back("add " + d->name());
  }
  void didRemoveDevice(imagecapture::DeviceBrowser&, const std::shared_ptr<imagecapture::Device>& d, bool) override {
    removed.push_back(d);
    events.push_back("remove " + d->name());
  }
  void didEnumerateLocalDevices(imagecapture::DeviceBrowser&) override {
    enumerated = true;
    events.push_back("enumerated");
  }
  void didOpenSession(imagecapture::Device&, const foundation::Error* e) override {
    opened = true;
    // The error is copied, so it can be checked after the callback has returned.
    if (e) openError = *e;
    events.push_back("open");
  }
  void deviceDidBecomeReady(imagecapture::Device&) override {
    ready = true;
    events.push_back("ready");
  }
  // The device's own notice of removal. It stays out of removed, which the browser's callback of
  // the same name fills.
  void didRemoveDevice(imagecapture::Device&) override { events.push_back("device removed"); }
  void didSelectFunctionalUnit(imagecapture::ScannerDevice&, imagecapture::FunctionalUnit*, const foundation::Error*) override {
    events.push_back("select");
  }
  void didScanToURL(imagecapture::ScannerDevice&, const std::string& path, const imaging::ImageProperties& p) override {
    pages.push_back(path);
    pageProperties.push_back(p);
    events.push_back("page");
  }
  void didCompleteScan(imagecapture::ScannerDevice&, const foundation::Error* e) override {
    completed = true;
    ++completions;
    if (e) completeError = *e;
    events.push_back("complete");
  }
  // Belongs before a new scan request. It clears the scan's results but keeps events, the session
  // flags and the device lists.
  void resetScan() {
    completed = false;
    completeError.reset();
    pages.clear();
    pageProperties.clear();
  }
};

}  // namespace imagecapture_test

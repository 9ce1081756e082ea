// The capture framework's shared device browser: the scanners that the
// image-capture browser finds, as the observable "prioritizedDevices".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/key_value.h"
#include "imagecapture/device_browser.h"

// Main thread only. The browser starts on first use (sharedBrowser) and keeps
// browsing for the process.
class SCPDeviceBrowser : public foundation::Object, public imagecapture::DeviceBrowserDelegate {
 public:
  static std::shared_ptr<SCPDeviceBrowser> sharedBrowser();

  // The scanners found, sorted by name (then model, then connection type).
  const std::vector<std::shared_ptr<imagecapture::Device>>& prioritizedDevices() const { return devices_; }
  // The device whose canonical URI equals the URL's text; nullptr when none.
  std::shared_ptr<imagecapture::Device> deviceMatchingURL(const std::string& url) const;
  bool didEnumerateLocalDevices() const { return enumerated_; }

  void didAddDevice(imagecapture::DeviceBrowser&, const std::shared_ptr<imagecapture::Device>& device, bool) override;
  void didRemoveDevice(imagecapture::DeviceBrowser&, const std::shared_ptr<imagecapture::Device>& device, bool) override;
  void didEnumerateLocalDevices(imagecapture::DeviceBrowser&) override;

  const foundation::KeyValueClass& keyValueClass() const override;

 private:
  void start();
  std::shared_ptr<imagecapture::DeviceBrowser> browser_;
  std::vector<std::shared_ptr<imagecapture::Device>> devices_;
  bool enumerated_ = false;
};

// The shared device browser over the image-capture browser.
#include "scancapture/SCPDeviceBrowser.h"

#include <algorithm>

#include "foundation/strings.h"
#include "scancapture/SCPScanDevice.h"

// Keeps one process-wide list of scanners in step with the image-capture browser and publishes it
// as an observable property. The first call creates the object and starts browsing; from then on
// the add and remove callbacks edit the list between change notices, and deviceMatchingURL
// searches whatever has been found so far. Starting is a separate step after construction because
// shared_from_this works only once a shared_ptr owns the object.
std::shared_ptr<SCPDeviceBrowser> SCPDeviceBrowser::sharedBrowser() {
  static std::shared_ptr<SCPDeviceBrowser> shared = [] {
    auto b = std::make_shared<SCPDeviceBrowser>();
    b->start();
    return b;
  }();
  return shared;
}

void SCPDeviceBrowser::start() {
  browser_ = imagecapture::DeviceBrowser::create();
  browser_->setBrowsedDeviceTypeMask(imagecapture::kDeviceTypeMaskScanner | imagecapture::kDeviceLocationTypeMaskLocal |
                                     imagecapture::kDeviceLocationTypeMaskBonjour);
  // Set before the browser starts, so that no early device callback is missed.
  browser_->setDelegate(std::static_pointer_cast<SCPDeviceBrowser>(shared_from_this()));
  browser_->start();
}

std::shared_ptr<imagecapture::Device> SCPDeviceBrowser::deviceMatchingURL(const std::string& url) const {
  for (const auto& d : devices_)
    if (canonicalDeviceURI(*d) == url) return d;
  return nullptr;
}

void SCPDeviceBrowser::didAddDevice(imagecapture::DeviceBrowser&, const std::shared_ptr<imagecapture::Device>& device,
                                    bool) {
  willChangeValueForKey("prioritizedDevices");
  devices_.push_back(device);
  // Names compare without regard to case; equal names fall back to the transport type's number,
  // and full ties keep their order of arrival.
  std::stable_sort(devices_.begin(), devices_.end(), [](const auto& a, const auto& b) {
    int byName = foundation::caseInsensitiveCompare(a->name(), b->name());
    if (byName != 0) return byName < 0;
    return int(a->transportType()) < int(b->transportType());
  });
  didChangeValueForKey("prioritizedDevices");
}

void SCPDeviceBrowser::didRemoveDevice(imagecapture::DeviceBrowser&, const std::shared_ptr<imagecapture::Device>& device,
                                       bool) {
  auto it = std::find(devices_.begin(), devices_.end(), device);
  // A device that is not listed causes no change notice.
  if (it == devices_.end()) return;
  willChangeValueForKey("prioritizedDevices");
  devices_.erase(it);
  didChangeValueForKey("prioritizedDevices");
}

void SCPDeviceBrowser::didEnumerateLocalDevices(imagecapture::DeviceBrowser&) { enumerated_ = true; }

const foundation::KeyValueClass& SCPDeviceBrowser::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<SCPDeviceBrowser>(Object::keyValueClass(), [](auto& c) {
    c.property("prioritizedDevices", &SCPDeviceBrowser::prioritizedDevices);
  });
  return cls;
}

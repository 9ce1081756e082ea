// The device browser: finds scanners (SANE's devices and the in-process fake
// scanners) and tells its delegate, on the main run loop, as they come and go.
#pragma once

#include <memory>
#include <vector>

#include "imagecapture/scanner_device.h"

namespace imagecapture {

class DeviceBrowser;

// Type and location bits of the browsed-device mask.
inline constexpr unsigned kDeviceTypeMaskCamera = 0x00000001;
inline constexpr unsigned kDeviceTypeMaskScanner = 0x00000002;
inline constexpr unsigned kDeviceLocationTypeMaskLocal = 0x00000100;
inline constexpr unsigned kDeviceLocationTypeMaskShared = 0x00000200;
inline constexpr unsigned kDeviceLocationTypeMaskBonjour = 0x00000400;
inline constexpr unsigned kDeviceLocationTypeMaskRemote = 0x0000FE00;

class DeviceBrowserDelegate {
 public:
  virtual ~DeviceBrowserDelegate() = default;
  virtual void didAddDevice(DeviceBrowser& browser, const std::shared_ptr<Device>& device, bool moreComing) {
    (void)browser, (void)device, (void)moreComing;
  }
  virtual void didRemoveDevice(DeviceBrowser& browser, const std::shared_ptr<Device>& device, bool moreGoing) {
    (void)browser, (void)device, (void)moreGoing;
  }
  // The devices present when browsing started have all been reported.
  virtual void didEnumerateLocalDevices(DeviceBrowser& browser) { (void)browser; }
};

// Contract.
// - Used on the main thread; callbacks arrive there from the main run loop
//   (common modes), never from inside start().
// - start() lists the devices (SANE's listing runs on its own queue, so the
//   caller never waits for it), reports each matching device with
//   didAddDevice, then didEnumerateLocalDevices. Fake scanners added or
//   removed later are reported as they come and go; refresh() lists SANE's
//   devices again and reports the differences.
// - Every browser sees the same Device objects.
// - SANE is listed unless the environment sets QX_IMAGECAPTURE_SANE=0.
// - The delegate is not retained.
class DeviceBrowser : public std::enable_shared_from_this<DeviceBrowser> {
 public:
  static std::shared_ptr<DeviceBrowser> create();
  ~DeviceBrowser();

  void setDelegate(std::weak_ptr<DeviceBrowserDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<DeviceBrowserDelegate> delegate() const { return delegate_.lock(); }
  unsigned browsedDeviceTypeMask() const { return mask_; }
  void setBrowsedDeviceTypeMask(unsigned mask) { mask_ = mask; }

  void start();
  void stop();
  bool isBrowsing() const { return browsing_; }
  void refresh();
  // The matching devices reported so far, in the order they came.
  std::vector<std::shared_ptr<Device>> devices() const { return devices_; }

  // For the device registry: a device came or went.
  void deviceAdded(const std::shared_ptr<Device>& device, bool moreComing);
  void deviceRemoved(const std::shared_ptr<Device>& device, bool moreGoing);
  void enumerationEnded();

 private:
  DeviceBrowser() = default;
  bool matches(const Device& device) const;

  std::weak_ptr<DeviceBrowserDelegate> delegate_;
  unsigned mask_ = kDeviceTypeMaskScanner | kDeviceLocationTypeMaskLocal | kDeviceLocationTypeMaskBonjour;
  bool browsing_ = false;
  bool enumerated_ = false;
  std::vector<std::shared_ptr<Device>> devices_;
};

}  // namespace imagecapture

// The process's one list of devices that every browser shares: the devices
// SANE lists and the fake scanners tests add. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "imagecapture/device_browser.h"

namespace imagecapture::detail {

class DeviceRegistry {
 public:
  static DeviceRegistry& shared();

  std::vector<std::shared_ptr<ScannerDevice>> devices() const { return devices_; }
  // Adds or removes one device and tells every browsing browser.
  void add(const std::shared_ptr<ScannerDevice>& device);
  void remove(const std::shared_ptr<ScannerDevice>& device);
  // Browsers that started; start() triggers a SANE listing whose end calls
  // enumerationEnded on every browser waiting for it.
  void attach(const std::shared_ptr<DeviceBrowser>& browser);
  void detach(const DeviceBrowser* browser);
  void refreshSane();

 private:
  void saneListed(std::vector<DeviceInfo> infos);

  std::vector<std::shared_ptr<ScannerDevice>> devices_;
  std::vector<std::weak_ptr<DeviceBrowser>> browsers_;
  std::vector<std::weak_ptr<DeviceBrowser>> waiting_;
  bool listing_ = false;
  bool relist_ = false;
};

// SANE's side, in sane_driver.cpp.
bool saneEnabled();
// Lists SANE's devices on the SANE queue and calls done there.
void listSaneDevices(std::function<void(std::vector<DeviceInfo>)> done);
std::shared_ptr<Driver> makeSaneDriver(const DeviceInfo& info);

}  // namespace imagecapture::detail

// The device browser and the registry of devices that all browsers share.
#include "imagecapture/device_browser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/dispatch.h"
#include "foundation/strings.h"
#include "imagecapture/detail/device_registry.h"
#include "imagecapture/detail/driver.h"

namespace imagecapture {

// ---- DeviceBrowser

std::shared_ptr<DeviceBrowser> DeviceBrowser::create() { return std::shared_ptr<DeviceBrowser>(new DeviceBrowser()); }

// By now the weak pointers to this browser have expired, so detach() drops its entries as dead
// ones rather than by comparing addresses.
DeviceBrowser::~DeviceBrowser() { detail::DeviceRegistry::shared().detach(this); }

// Without the scanner bit nothing matches. Mask 0x102 (scanner and local) takes a USB device but
// refuses a TCPIP one, which needs the Bonjour or Shared bit. The mask is read as a device
// arrives, so changing it leaves devices_ as it was.
bool DeviceBrowser::matches(const Device& device) const {
  if (!(mask_ & kDeviceTypeMaskScanner)) return false;
  bool network = device.transportType() == TransportType::TCPIP;
  return network ? (mask_ & kDeviceLocationTypeMaskBonjour) || (mask_ & kDeviceLocationTypeMaskShared)
                 : (mask_ & kDeviceLocationTypeMaskLocal) != 0;
}

void DeviceBrowser::start() {
  if (browsing_) return;
  browsing_ = true;
  enumerated_ = false;
  detail::DeviceRegistry::shared().attach(shared_from_this());
}

void DeviceBrowser::stop() {
  if (!browsing_) return;
  browsing_ = false;
  detail::DeviceRegistry::shared().detach(this);
}

void DeviceBrowser::refresh() {
  if (browsing_) detail::DeviceRegistry::shared().refreshSane();
}

void DeviceBrowser::deviceAdded(const std::shared_ptr<Device>& device, bool moreComing) {
  if (!browsing_ || !matches(*device)) return;
  // A device can be offered twice: add() may report it before the block queued by attach() walks
  // the whole list.
  if (std::find(devices_.begin(), devices_.end(), device) != devices_.end()) return;
  devices_.push_back(device);
  if (auto d = delegate()) d->didAddDevice(*this, device, moreComing);
}

void DeviceBrowser::deviceRemoved(const std::shared_ptr<Device>& device, bool moreGoing) {
  auto it = std::find(devices_.begin(), devices_.end(), device);
  if (it == devices_.end()) return;
  // Erased before the delegate hears of it, so devices() no longer holds it during the callback.
  devices_.erase(it);
  // A delegate may stop this browser while forEachBrowser() still walks its copy of the list, so
  // the flag is tested here too.
  if (browsing_)
    if (auto d = delegate()) d->didRemoveDevice(*this, device, moreGoing);
}

void DeviceBrowser::enumerationEnded() {
  if (!browsing_ || enumerated_) return;
  enumerated_ = true;
  if (auto d = delegate()) d->didEnumerateLocalDevices(*this);
}

namespace detail {

// ---- DeviceRegistry

DeviceRegistry& DeviceRegistry::shared() {
  static DeviceRegistry* registry = new DeviceRegistry();  // lives for the process
  return *registry;
}

template <class F>
static void forEachBrowser(std::vector<std::weak_ptr<DeviceBrowser>>& list, F&& fn) {
  // Callbacks may start or stop browsers and so change the list; the walk therefore uses a copy,
  // and lock() keeps each browser alive during its call.
  auto copy = list;
  for (auto& weak : copy)
    if (auto b = weak.lock()) fn(*b);
  list.erase(std::remove_if(list.begin(), list.end(), [](auto& w) { return w.expired(); }), list.end());
}

void DeviceRegistry::add(const std::shared_ptr<ScannerDevice>& device) {
  if (std::find(devices_.begin(), devices_.end(), device) != devices_.end()) return;
  devices_.push_back(device);
  forEachBrowser(browsers_, [&](DeviceBrowser& b) { b.deviceAdded(device, false); });
}

void DeviceRegistry::remove(const std::shared_ptr<ScannerDevice>& device) {
  auto it = std::find(devices_.begin(), devices_.end(), device);
  if (it == devices_.end()) return;
  devices_.erase(it);
  // Marked before the browsers are told, so their delegates meet a device that already counts as
  // removed.
  device->markRemoved();
  forEachBrowser(browsers_, [&](DeviceBrowser& b) { b.deviceRemoved(device, false); });
}

void DeviceRegistry::attach(const std::shared_ptr<DeviceBrowser>& browser) {
  browsers_.push_back(browser);
  waiting_.push_back(browser);
  std::weak_ptr<DeviceBrowser> weak = browser;
  // Report what is known already, never from inside start().
  foundation::DispatchQueue::main()->async([this, weak] {
    auto b = weak.lock();
    if (!b || !b->isBrowsing()) return;
    auto known = devices_;
    // With three known devices the flag passed is true, true, false.
    for (std::size_t i = 0; i < known.size(); ++i) b->deviceAdded(known[i], i + 1 < known.size());
    // With SANE off no listing will come to end the enumeration, so it ends here and the browser
    // leaves waiting_.
    if (!saneEnabled()) {
      waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(),
                                    [&](auto& w) { return w.expired() || w.lock() == b; }),
                     waiting_.end());
      b->enumerationEnded();
    }
  });
  // Comes after the block above is queued, so the result of a listing started here reaches the
  // main queue behind the known devices.
  if (saneEnabled()) refreshSane();
}

void DeviceRegistry::detach(const DeviceBrowser* browser) {
  auto drop = [browser](std::vector<std::weak_ptr<DeviceBrowser>>& list) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [browser](auto& w) {
                                auto b = w.lock();
                                return !b || b.get() == browser;
                              }),
               list.end());
  };
  drop(browsers_);
  drop(waiting_);
}

void DeviceRegistry::refreshSane() {
  if (!saneEnabled()) return;
  // One listing runs at a time. However many calls arrive meanwhile, they add up to a single
  // further listing, started by saneListed().
  if (listing_) {
    relist_ = true;
    return;
  }
  listing_ = true;
  listSaneDevices([this](std::vector<DeviceInfo> infos) {
    // The registry's lists have no lock, so the result is handed to the main queue before it
    // touches them.
    foundation::DispatchQueue::main()->async([this, infos = std::move(infos)]() mutable { saneListed(std::move(infos)); });
  });
}

void DeviceRegistry::saneListed(std::vector<DeviceInfo> infos) {
  listing_ = false;
  // Devices that SANE no longer lists have gone; new ones are added.
  std::vector<std::shared_ptr<ScannerDevice>> gone;
  // Only collects, because remove() erases from devices_ and would upset this loop. If A and B are
  // known and B and C are listed, A goes, B keeps its object and C is added.
  for (const auto& d : devices_) {
    if (foundation::hasPrefix(d->info().driverName, "fake:")) continue;  // not SANE's
    bool still = std::any_of(infos.begin(), infos.end(), [&](const DeviceInfo& i) { return i.uuid == d->UUIDString(); });
    if (!still) gone.push_back(d);
  }
  for (const auto& d : gone) remove(d);
  for (const auto& info : infos) {
    bool known = std::any_of(devices_.begin(), devices_.end(),
                             [&](const auto& d) { return d->UUIDString() == info.uuid; });
    if (!known) add(std::make_shared<ScannerDevice>(info, makeSaneDriver(info)));
  }
  // Comes after the additions, so waiting browsers have been offered the listed devices before
  // their enumeration ends.
  forEachBrowser(waiting_, [](DeviceBrowser& b) { b.enumerationEnded(); });
  waiting_.clear();
  if (relist_) {
    relist_ = false;
    refreshSane();
  }
}

bool saneEnabled() {
  // Only the exact value "0" turns SANE off; unset, empty or "00" leave it on.
  const char* v = std::getenv("QX_IMAGECAPTURE_SANE");
  return !(v && std::strcmp(v, "0") == 0);
}

}  // namespace detail
}  // namespace imagecapture

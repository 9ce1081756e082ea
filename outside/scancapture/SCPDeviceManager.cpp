// The device manager: capability reads through a short session with the
// scanner, cancelled by a switch, timed on the main run loop.
#include "scancapture/SCPDeviceManager.h"

#include "foundation/dispatch.h"
#include "foundation/user_defaults.h"
#include "scancapture/SCPConstants.h"
#include "scancapture/SCPDeviceBrowser.h"
#include "scancapture/detail/defaults.h"

namespace {

// Holds the current scan device and fills in its capabilities through a brief session with the
// scanner. setCurrentDevice cancels a running read, switches, and calls startUpdate when
// capabilities are missing; the image-capture callbacks, the timeout and queued blocks then end
// the read through finishUpdate. updating_ and updatingScanner_ describe the read in progress, and
// callbacks that find them empty do nothing. ownsSession_ records whether this object asked for
// the session, since only then may it close it.
foundation::Error managerError(std::int64_t code, const std::string& text) {
  foundation::Dictionary info;
  info.set(foundation::kLocalizedDescriptionKey, text);
  return foundation::Error(kSCMDeviceManagerErrorDomain, code, std::move(info));
}

}  // namespace

std::shared_ptr<SCPDeviceManager> SCPDeviceManager::create() {
  auto m = std::shared_ptr<SCPDeviceManager>(new SCPDeviceManager());
  // Restored straight into current_, so creation starts no read, even when the stored device has
  // no capabilities.
  if (auto stored = scancapture_detail::frameworkDefaults().dictionaryForKey("CurrentDevice"))
    m->current_ = SCPScanDevice::initWithArchive(*stored);
  return m;
}

SCPDeviceManager::~SCPDeviceManager() {
  timeout_.cancel();
  if (updatingScanner_ && ownsSession_) updatingScanner_->requestCloseSession();
}

bool SCPDeviceManager::deviceNeedsUpdate(const std::shared_ptr<SCPScanDevice>& device) {
  return device && device->capabilities().empty();
}

void SCPDeviceManager::setCurrentDevice(const std::shared_ptr<SCPScanDevice>& device) {
  // Compared by pointer: a second object for the same scanner counts as a switch.
  if (device == current_) return;
  if (updating_) {
    auto abandoned = updating_;
    // Runs while current_ is still the old device, so the delegate hears of the cancellation
    // before currentDevice changes.
    finishUpdate(managerError(kSCMDeviceUpdateCanceledErrorCode, "The device update was cancelled."));
    (void)abandoned;
  }
  setAutomatically("currentDevice", current_, device);
  // A null device clears the choice and starts nothing, as deviceNeedsUpdate is false for null.
  if (deviceNeedsUpdate(device)) startUpdate();
}

void SCPDeviceManager::storeCurrentDevice() {
  auto& defaults = scancapture_detail::frameworkDefaults();
  if (current_) defaults.setObject(current_->propertyListRepresentation(), "CurrentDevice");
  else defaults.removeObject("CurrentDevice");
  defaults.synchronize();
}

void SCPDeviceManager::startUpdate() {
  updating_ = current_;
  if (auto d = delegate_.lock()) d->deviceManagerWillUpdateDevice(*this, updating_);
  if (!updating_ || updating_ != current_) return;  // the delegate switched again
  updatingScanner_ = updating_->icDeviceRep();
  if (!updatingScanner_) {
    auto device = updating_;
    auto error = managerError(kSCMDeviceUpdateFailedErrorCode, "The scanner is not available.");
    // Reported from the run loop, like every other outcome of a read.
    std::weak_ptr<Object> weak = weak_from_this();
    foundation::DispatchQueue::main()->async([weak, device, error] {
      auto self = std::static_pointer_cast<SCPDeviceManager>(weak.lock());
      if (self && self->updating_ == device) self->finishUpdate(error, false);
    });
    return;
  }
  std::weak_ptr<Object> weak = weak_from_this();
  // Armed before the session is requested, so a scanner that never answers still ends the read, by
  // default after 30 seconds. The weak pointer keeps the pending timer from prolonging the
  // manager's life.
  timeout_ = foundation::RunLoop::main()->performAfterDelay(
      updateTimeout_,
      [weak] {
        if (auto self = std::static_pointer_cast<SCPDeviceManager>(weak.lock()))
          if (self->updating_)
            self->finishUpdate(managerError(kSCMDeviceUpdateFailedErrorCode, "The scanner did not answer in time."));
      },
      {foundation::kCommonRunLoopModes});
  updatingScanner_->setDelegate(std::static_pointer_cast<SCPDeviceManager>(shared_from_this()));
  // A session that is already open, with its units known, is reused and left open afterwards.
  // deviceDidBecomeReady is queued, not called here, so the result reaches the delegate after
  // setCurrentDevice has returned.
  if (updatingScanner_->hasOpenSession() && !updatingScanner_->functionalUnits().empty()) {
    ownsSession_ = false;
    auto scanner = updatingScanner_;
    foundation::DispatchQueue::main()->async([weak, scanner] {
      if (auto self = std::static_pointer_cast<SCPDeviceManager>(weak.lock()))
        if (self->updatingScanner_ == scanner) self->deviceDidBecomeReady(*scanner);
    });
    return;
  }
  ownsSession_ = true;
  updatingScanner_->requestOpenSession();
}

void SCPDeviceManager::finishUpdate(std::optional<foundation::Error> error, bool closeSession) {
  timeout_.cancel();
  auto device = updating_;
  auto scanner = updatingScanner_;
  // Cleared before the delegate is told, so a delegate that sets another device from didUpdate
  // does not find the finished read still running.
  updating_.reset();
  updatingScanner_.reset();
  if (scanner) {
    if (scanner->delegate().get() == this) scanner->setDelegate({});
    if (closeSession && ownsSession_ && scanner->hasOpenSession()) scanner->requestCloseSession();
  }
  ownsSession_ = false;
  if (auto d = delegate_.lock()) d->deviceManagerDidUpdateDevice(*this, device, error ? &*error : nullptr);
}

// Success needs no action: the read goes on when deviceDidBecomeReady arrives. After a failed
// opening there is no session to close, hence the false.
void SCPDeviceManager::didOpenSession(imagecapture::Device&, const foundation::Error* error) {
  if (error && updating_) {
    auto e = managerError(kSCMDeviceUpdateFailedErrorCode, error->localizedDescription());
    e.setUnderlyingError(std::make_shared<foundation::Error>(*error));
    finishUpdate(e, false);
  }
}

void SCPDeviceManager::didSelectFunctionalUnit(imagecapture::ScannerDevice&, imagecapture::FunctionalUnit*,
                                               const foundation::Error* error) {
  if (error && updating_) {
    auto e = managerError(kSCMDeviceUpdateFailedErrorCode, error->localizedDescription());
    e.setUnderlyingError(std::make_shared<foundation::Error>(*error));
    // Here a session may already be open; finishUpdate closes it if this object owns it.
    finishUpdate(e);
  }
}

void SCPDeviceManager::deviceDidBecomeReady(imagecapture::Device& device) {
  // The identity test drops a late callback from a scanner whose read was abandoned.
  if (!updating_ || &device != updatingScanner_.get()) return;
  updating_->setICDeviceRep(updatingScanner_);
  // Once these are non-empty, deviceNeedsUpdate is false and selecting the device again later
  // starts no new read.
  updating_->setCapabilities(SCPScanDevice::capabilitiesOfScanner(*updatingScanner_));
  if (updating_->deviceName().empty()) updating_->setDeviceName(updatingScanner_->name());
  finishUpdate(std::nullopt);
}

void SCPDeviceManager::didRemoveDevice(imagecapture::Device& device) {
  if (updating_ && &device == updatingScanner_.get())
    finishUpdate(managerError(kSCMDeviceUpdateFailedErrorCode, "The scanner is no longer available."), false);
}

const foundation::KeyValueClass& SCPDeviceManager::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<SCPDeviceManager>(Object::keyValueClass(), [](auto& c) {
    c.property("currentDevice", &SCPDeviceManager::currentDevice);
  });
  return cls;
}

// Device sessions and vendor messages: driver work on the driver's queue,
// every answer brought back to the main thread.
#include "imagecapture/device.h"

#include "foundation/dispatch.h"
#include "foundation/run_loop.h"
#include "foundation/strings.h"
#include "imagecapture/detail/driver.h"
#include "imagecapture/errors.h"

namespace imagecapture {

const char* transportTypeName(TransportType type) {
  switch (type) {
    case TransportType::USB: return "USB";
    case TransportType::FireWire: return "FireWire";
    case TransportType::TCPIP: return "TCP/IP";
    case TransportType::Other: return "Other";
  }
  // Reached only by a value outside the enum; the switch has no default, so compilers can warn
  // about a new transport left out.
  return "Other";
}

Device::Device(DeviceInfo info, std::shared_ptr<detail::Driver> driver)
    : info_(std::move(info)), driver_(std::move(driver)) {}

Device::~Device() = default;

std::string Device::description() const {
  return foundation::format("<Device %@ (%@, %@)>", info_.name, transportTypeName(info_.transport), info_.uuid);
}

const foundation::KeyValueClass& Device::keyValueClass() const {
  // Built once, on first use, and shared by all devices; it extends the base class's description.
  // The "hasOpenSession" key must stay the same as the one passed to setAutomatically() below.
  static const auto cls = foundation::KeyValueClass::describe<Device>(Object::keyValueClass(), [](auto& c) {
    c.property("name", &Device::name);
    c.property("hasOpenSession", &Device::hasOpenSession);
    c.property("UUIDString", &Device::UUIDString);
    c.property("serialNumberString", &Device::serialNumberString);
    // The keys the scanner browser lists, filters and sorts by.
    c.property("deviceName", &Device::name);
    c.property("modelName", &Device::modelName);
    c.property("connectionType", &Device::connectionType);
    c.property("connectionInfo", &Device::connectionInfo);
  });
  return cls;
}

std::string Device::modelName() const {
  if (!info_.modelName.empty()) return info_.modelName;
  return info_.usbProductName;
}

// An announced service wins over the transport, here and in connectionInfo(), so a USB device with
// a service name counts as "bonjour".
std::string Device::connectionType() const {
  if (info_.bonjourServiceName) return "bonjour";
  if (info_.transport == TransportType::USB) return "usb";
  return {};
}

std::string Device::connectionInfo() const {
  if (info_.bonjourServiceName)
    return *info_.bonjourServiceName + (info_.bonjourServiceType ? " (" + *info_.bonjourServiceType + ")" : "");
  if (info_.transport == TransportType::USB) {
    // The separator is added only after earlier text, so a missing vendor or product leaves no
    // stray space: an empty vendor, "Scan 5" and "A12" give "Scan 5 A12".
    std::string out = info_.usbVendorName;
    if (!info_.usbProductName.empty()) out += (out.empty() ? "" : " ") + info_.usbProductName;
    if (!info_.usbSerialNumber.empty()) out += (out.empty() ? "" : " ") + info_.usbSerialNumber;
    return out;
  }
  return info_.driverName;
}

void Device::onMain(std::function<void(Device&)> fn) {
  // The block holds only a weak reference, so a waiting answer neither keeps the device alive nor
  // reaches a destroyed one; it is dropped instead. Callbacks use the Device they are passed and
  // need not capture this.
  std::weak_ptr<Object> weak = weak_from_this();
  foundation::DispatchQueue::main()->async([weak, fn = std::move(fn)] {
    if (auto self = std::static_pointer_cast<Device>(weak.lock())) fn(*self);
  });
}

void Device::requestOpenSession() {
  if (sessionOpen_ || opening_) {
    onMain([](Device& self) {
      if (self.opening_) return;  // the running open answers
      if (auto d = self.delegate()) d->didOpenSession(self, nullptr);
    });
    return;
  }
  if (removed_) {
    onMain([](Device& self) {
      auto error = icError(kErrorDeviceNotFound, {});
      if (auto d = self.delegate()) d->didOpenSession(self, &error);
    });
    return;
  }
  // Set before the work is queued, so a second request made meanwhile does not open the driver
  // again.
  opening_ = true;
  std::weak_ptr<Object> weak = weak_from_this();
  // The driver is held strongly, the device weakly: the driver outlives the queued work even when
  // the device goes away first.
  auto driver = driver_;
  driver->queue()->async([weak, driver] {
    foundation::Error error;
    bool ok = driver->open(&error);
    // The device's state belongs to the main thread, so the driver's queue passes on only the
    // result and the error.
    foundation::DispatchQueue::main()->async([weak, ok, error] {
      auto self = std::static_pointer_cast<Device>(weak.lock());
      if (!self) return;
      // Cleared before the delegate is called, so a delegate that hears of a failed open can
      // request another from its callback.
      self->opening_ = false;
      if (!ok) {
        if (auto d = self->delegate()) d->didOpenSession(*self, &error);
        return;
      }
      if (self->removed_) {
        auto gone = icError(kErrorDeviceNotFound, {});
        if (auto d = self->delegate()) d->didOpenSession(*self, &gone);
        return;
      }
      self->setAutomatically("hasOpenSession", self->sessionOpen_, true);
      if (auto d = self->delegate()) d->didOpenSession(*self, nullptr);
      self->sessionDidOpen();
    });
  });
}

void Device::requestCloseSession() {
  if (!sessionOpen_) {
    onMain([](Device& self) {
      if (auto d = self.delegate()) d->didCloseSession(self, nullptr);
    });
    return;
  }
  // The hook runs while the session still counts as open. The flag then drops before the driver
  // has closed, so messages requested from here on are refused.
  sessionWillClose();
  setAutomatically("hasOpenSession", sessionOpen_, false);
  std::weak_ptr<Object> weak = weak_from_this();
  auto driver = driver_;
  driver->queue()->async([weak, driver] {
    // The close gives no result to check, so the delegate is told of it without an error.
    driver->close();
    foundation::DispatchQueue::main()->async([weak] {
      if (auto self = std::static_pointer_cast<Device>(weak.lock()))
        if (auto d = self->delegate()) d->didCloseSession(*self, nullptr);
    });
  });
}

void Device::requestSendMessage(std::uint32_t code, foundation::Data outData, std::size_t maxReturnedDataSize,
                                MessageCompletion completion) {
  // Without a completion the message is not sent at all.
  if (!completion) return;
  // The completion runs once: whichever of the reply and the time limit comes
  // first takes it (both run on the main thread).
  auto pending = std::make_shared<MessageCompletion>(std::move(completion));
  // Holds the completion but not the device, so the caller is answered even if the device is
  // destroyed meanwhile.
  auto finish = [pending](const foundation::Data& reply, const foundation::Error* error) {
    if (!*pending) return;
    // Taken out and cleared before it runs, so the shared slot is already empty if the completion
    // leads back here. The explicit null is needed because a moved-from std::function need not be
    // empty.
    auto fn = std::move(*pending);
    *pending = nullptr;
    fn(reply, error);
  };
  if (!sessionOpen_ || removed_) {
    // Removal is tested first, because markRemoved() also ends the session and the error would
    // otherwise only say that none is open.
    auto error = icError(removed_ ? kErrorDeviceNotFound : kErrorSessionNotOpen, {});
    foundation::DispatchQueue::main()->async([finish, error] { finish({}, &error); });
    return;
  }
  // The clock starts with the request, so time spent waiting in the driver's queue counts towards
  // the limit.
  auto timeout = foundation::RunLoop::main()->performAfterDelay(
      messageTimeout_,
      [finish] {
        auto error = icError(kErrorCommunicationTimedOut, "The device did not answer the message in time.");
        finish({}, &error);
      },
      {foundation::kCommonRunLoopModes});
  auto driver = driver_;
  driver->queue()->async([driver, code, outData = std::move(outData), maxReturnedDataSize, finish, timeout] {
    driver->sendMessage(code, outData, maxReturnedDataSize,
                        [finish, timeout, maxReturnedDataSize](std::optional<foundation::Data> reply,
                                                               std::optional<foundation::Error> error) mutable {
                          // The taking of the completion has no lock, so the reply must come to
                          // the main thread, where the timer runs too.
                          foundation::DispatchQueue::main()->async(
                              [finish, timeout, maxReturnedDataSize, reply = std::move(reply), error]() mutable {
                                // If the timer has already fired, the completion is gone and the
                                // finish below does nothing.
                                timeout.cancel();
                                if (error) return finish({}, &*error);
                                // Neither a reply nor an error counts as success with empty data.
                                // A longer reply is cut: with a limit of 64, 100 bytes become 64.
                                foundation::Data data = reply ? std::move(*reply) : foundation::Data{};
                                if (data.size() > maxReturnedDataSize) data.resize(maxReturnedDataSize);
                                finish(data, nullptr);
                              });
                        });
  });
}

void Device::markRemoved() {
  // A repeated call does nothing, so the delegate hears of the removal once.
  if (removed_) return;
  removed_ = true;
  // A session ended by removal brings no didCloseSession, only didRemoveDevice, which does not
  // wait for the driver to finish closing.
  if (sessionOpen_) {
    sessionWillClose();
    setAutomatically("hasOpenSession", sessionOpen_, false);
    auto driver = driver_;
    driver->queue()->async([driver] { driver->close(); });
  }
  if (auto d = delegate()) d->didRemoveDevice(*this);
}

}  // namespace imagecapture

// Image-capture devices: what a browsed device tells about itself (name,
// identity, transport, USB and Bonjour details, driver module), its session,
// and the vendor message with its four-character code. Scanners add their
// functional units and scanning in scanner_device.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/error.h"
#include "foundation/four_char_code.h"
#include "foundation/key_value.h"
#include "foundation/value.h"

namespace imagecapture {

namespace detail {
class Driver;
}

class Device;
class ScannerDevice;
class FunctionalUnit;

enum class TransportType { USB, FireWire, TCPIP, Other };
// "USB", "FireWire", "TCP/IP", "Other".
const char* transportTypeName(TransportType type);

// Vendor message codes (see foundation/four_char_code.h).
using foundation::fourCharCode;

// The sysfs folder of USB device nodes: $QX_USB_SYSFS_ROOT (tests point it
// at a fake tree), else "/sys/bus/usb/devices".
std::string usbSysfsRoot();

// What a device tells about itself when it is listed.
struct DeviceInfo {
  std::string name;
  // The maker and model as the driver reports them (SANE's vendor and model);
  // empty when the driver does not know the maker.
  std::string vendorName;
  std::string modelName;
  std::string serialNumber;   // empty when the device gives none
  std::string uuid;           // upper-case UUID text, stable for the same device
  TransportType transport = TransportType::Other;
  std::uint32_t usbLocationID = 0;  // bus in the top byte, then one port number a nibble
  std::string usbVendorName;        // the USB string descriptors, when known
  std::string usbProductName;
  std::string usbSerialNumber;
  std::uint16_t usbVendorID = 0;    // the device descriptor's IDs, 0 when unknown
  std::uint16_t usbProductID = 0;
  std::uint64_t fwGUID = 0;
  std::optional<std::string> bonjourServiceName;  // only network devices answer these
  std::optional<std::string> bonjourServiceType;
  std::optional<foundation::Dictionary> bonjourTXTRecord;  // key -> data
  std::string modulePath;  // the driver that serves the device
  // The eSCL root ("http://host:port/eSCL") at which a generic network
  // driver reaches the device, when known: where the device is asked who it
  // is and whether it is free.
  std::string esclURL;
  // The driver is a generic network one that serves any maker's scanners
  // (the system's driver), not one written for the device.
  bool systemNetworkDriver = false;
  std::string iconPath;    // an image file of the device, or empty
  std::string driverName;  // the driver's own name for the device ("test:0")
  // The device's Scan to Computer table (group name ID -> action ID ->
  // shortcut name ID), when its description gives one.
  std::optional<foundation::Dictionary> scanShortcutInfo;
};

// Callbacks of a device, all on the main thread. Every one is optional.
class DeviceDelegate {
 public:
  virtual ~DeviceDelegate() = default;
  virtual void didOpenSession(Device& device, const foundation::Error* error) { (void)device, (void)error; }
  virtual void deviceDidBecomeReady(Device& device) { (void)device; }
  virtual void didCloseSession(Device& device, const foundation::Error* error) { (void)device, (void)error; }
  virtual void didRemoveDevice(Device& device) { (void)device; }
};

// The answer to a vendor message: the reply bytes (at most the size asked
// for) or an error.
using MessageCompletion = std::function<void(const foundation::Data& reply, const foundation::Error* error)>;

// Contract.
// - Devices are made by the device browser (or the fake scanners) and shared
//   by every browser; they live on the main thread: call them there, and
//   every callback and completion arrives there, from the main run loop in
//   the common modes.
// - Work with the device itself (sessions, messages, scans) runs on a queue
//   of the device's driver, never on the caller's thread.
// - The delegate is not retained.
class Device : public foundation::Object {
 public:
  ~Device() override;

  const DeviceInfo& info() const { return info_; }
  const std::string& name() const { return info_.name; }
  // The driver's model, else the USB product string.
  std::string modelName() const;
  // "bonjour" for network devices that announce a service, "usb" for USB
  // devices, else empty.
  std::string connectionType() const;
  // The Bonjour service (name and type), the USB strings, or the driver's
  // name for the device.
  std::string connectionInfo() const;
  const std::string& serialNumberString() const { return info_.serialNumber; }
  const std::string& UUIDString() const { return info_.uuid; }
  TransportType transportType() const { return info_.transport; }
  std::uint32_t usbLocationID() const { return info_.usbLocationID; }
  std::uint64_t fwGUID() const { return info_.fwGUID; }
  const std::optional<std::string>& bonjourServiceName() const { return info_.bonjourServiceName; }
  const std::optional<std::string>& bonjourServiceType() const { return info_.bonjourServiceType; }
  const std::optional<foundation::Dictionary>& bonjourTXTRecord() const { return info_.bonjourTXTRecord; }
  const std::string& modulePath() const { return info_.modulePath; }
  const std::string& iconPath() const { return info_.iconPath; }
  // True once the device has left (unplugged, or gone from the network).
  bool isRemoved() const { return removed_; }

  std::shared_ptr<DeviceDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<DeviceDelegate> delegate) { delegate_ = std::move(delegate); }

  bool hasOpenSession() const { return sessionOpen_; }
  // Opens a session; didOpenSession follows, and after a successful open the
  // device reads its capabilities and says deviceDidBecomeReady.
  void requestOpenSession();
  // didCloseSession follows (at once when no session is open).
  void requestCloseSession();

  // Sends a vendor message: `code` (see fourCharCode), the data to send and
  // the largest reply accepted. The completion runs exactly once: with the
  // reply, with the device's error, or with kErrorCommunicationTimedOut when
  // no answer came within messageTimeout() seconds (on the current clock).
  void requestSendMessage(std::uint32_t code, foundation::Data outData, std::size_t maxReturnedDataSize,
                          MessageCompletion completion);
  double messageTimeout() const { return messageTimeout_; }
  void setMessageTimeout(double seconds) { messageTimeout_ = seconds; }

  std::string description() const override;
  const foundation::KeyValueClass& keyValueClass() const override;

  // For the layer itself: the device has left its browsers.
  void markRemoved();

 protected:
  Device(DeviceInfo info, std::shared_ptr<detail::Driver> driver);

  // Hooks of the scanner device around a session.
  virtual void sessionDidOpen() {}
  virtual void sessionWillClose() {}
  // Runs fn on the main queue while the device still exists.
  void onMain(std::function<void(Device&)> fn);

  DeviceInfo info_;
  std::shared_ptr<detail::Driver> driver_;
  std::weak_ptr<DeviceDelegate> delegate_;
  bool sessionOpen_ = false;
  bool opening_ = false;
  bool removed_ = false;
  double messageTimeout_ = 30.0;
};

}  // namespace imagecapture

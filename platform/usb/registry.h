// The USB device nodes of the machine and the strings their devices give,
// read the Linux way: sysfs (/sys/bus/usb/devices) stands in for the
// registry of USB device nodes, and a usbfs control request reads a string
// descriptor from a device whose strings sysfs does not show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/value.h"

namespace usb {

// Property names of a USB device node, as device URLs and the USB device
// plug-in read them.
inline constexpr const char* kLocationIDKey = "locationID";
inline constexpr const char* kVendorNameKey = "USB Vendor Name";
inline constexpr const char* kProductNameKey = "USB Product Name";
inline constexpr const char* kSerialNumberKey = "USB Serial Number";
inline constexpr const char* kVendorIDKey = "idVendor";
inline constexpr const char* kProductIDKey = "idProduct";

// The text of a string descriptor as a device returned it: byte 0 is the
// descriptor's length L, the text is the UTF-16 little-endian code units after
// the two header bytes, L/2 - 1 of them (none when L < 2, never more than
// were received), with trailing zero units dropped. Nothing when no byte was
// received or the units are no UTF-16 text.
std::optional<std::string> stringFromDescriptor(const std::uint8_t* bytes, std::size_t received);

// The 32-bit location of a device in the encoding the image-capture layer
// reports: the bus number in the top byte, then each port of the port path
// ("1.4.2", sysfs's "devpath") one nibble, from bit 20 downwards. Nothing for
// a bus or port that does not fit, or a path that is no list of numbers.
std::optional<std::uint32_t> locationID(unsigned busNumber, std::string_view portPath);

// A USB device's interface for control requests on its default pipe, with
// the string indexes of its device descriptor.
class DeviceInterface {
 public:
  // The 18 bytes of the device descriptor (more are ignored).
  explicit DeviceInterface(foundation::Data deviceDescriptor);
  virtual ~DeviceInterface();

  // The string indexes of the descriptor; nothing when the descriptor is
  // short or the device names no such string (index 0).
  std::optional<std::uint8_t> serialNumberStringIndex() const;
  std::optional<std::uint8_t> productStringIndex() const;
  std::optional<std::uint8_t> manufacturerStringIndex() const;

  // One control request; the number of bytes transferred into buffer, or
  // nothing when the request failed.
  virtual std::optional<std::size_t> deviceRequest(std::uint8_t requestType, std::uint8_t request,
                                                   std::uint16_t value, std::uint16_t index, std::uint8_t* buffer,
                                                   std::uint16_t length) = 0;

 private:
  std::optional<std::uint8_t> indexAt(std::size_t offset) const;
  foundation::Data descriptor_;
};

// Reads string descriptor `index` in US English: request type 0x80, get
// descriptor (6), value 0x0300 | index, language 0x0409, up to 256 bytes.
// Nothing when the request fails or transfers no bytes.
std::optional<std::string> requestString(DeviceInterface& interface, std::uint8_t index);

// A printer-class interface (7) of a device, as sysfs shows it in its
// current alternate setting, with its bulk endpoints (addresses).
struct PrinterInterface {
  std::uint8_t number = 0;
  std::uint8_t alternateSetting = 0;
  std::optional<std::uint8_t> bulkOut;  // to the device
  std::optional<std::uint8_t> bulkIn;   // from it: a bidirectional interface
};

// The outcome of one bulk transfer.
struct BulkTransfer {
  std::size_t count = 0;  // bytes moved
  // 0, ETIMEDOUT (the wait ended; count may still be above 0), ENODEV or
  // ENOENT (the device went away), or the errno of another failure.
  int error = 0;
};

// The bulk pipes of a claimed printer interface. Reads and writes may run on
// two threads at once.
class PrinterPipe {
 public:
  virtual ~PrinterPipe();
  virtual bool canRead() const = 0;
  // One bulk transfer of at most `length` bytes, waiting at most
  // `milliseconds` (at least 1). A read ends with the first short packet.
  virtual BulkTransfer write(const std::uint8_t* bytes, std::size_t length, unsigned milliseconds) = 0;
  virtual BulkTransfer read(std::uint8_t* buffer, std::size_t length, unsigned milliseconds) = 0;
};

// The sysfs folder of the machine's USB device nodes: $QX_USB_SYSFS_ROOT
// (tests point it at a fake tree), else "/sys/bus/usb/devices".
std::string machineSysfsRoot();

// The USB device nodes under a sysfs root. Tests point one at a fake tree
// and install it as the shared registry.
class Registry {
 public:
  struct Node {
    std::string sysfsPath;  // the node's folder
    unsigned busNumber = 0;
    unsigned deviceNumber = 0;
    // kLocationIDKey (integer) and, where sysfs shows them, the vendor and
    // product IDs (integers) and the three string properties.
    foundation::Dictionary properties;
  };

  explicit Registry(std::string sysfsRoot = "/sys/bus/usb/devices", std::string usbfsRoot = "/dev/bus/usb");
  virtual ~Registry();

  // The registry that device URLs read: the machine's (under
  // machineSysfsRoot()) unless replaced.
  static std::shared_ptr<Registry> shared();
  // Replaces it (null restores the machine's).
  static void setShared(std::shared_ptr<Registry> registry);

  const std::string& sysfsRoot() const { return sysfsRoot_; }

  // Every USB device node (interfaces left out), in name order; nothing when
  // the root cannot be listed.
  std::optional<std::vector<Node>> devices() const;

  // The properties of the node at the location, with the strings sysfs lacks
  // read from the device itself (serial number, then product, then
  // manufacturer; a failure leaves a property as it was). Nothing when no
  // node has that location.
  std::optional<foundation::Dictionary> propertiesForLocationID(std::uint32_t locationID) const;

  // The IEEE 1284 device ID that a printer interface (class 7) of the node's
  // device gives to the printer class request GET_DEVICE_ID; nothing when
  // the device has no printer interface or no answer.
  std::optional<std::string> printerDeviceID(const Node& node) const;

  // The node's printer interface: the first bidirectional one, else the
  // first one; nothing when the device has none.
  std::optional<PrinterInterface> printerInterface(const Node& node) const;

  // The node's printer interface claimed for bulk transfers (its kernel
  // driver, when one is bound, detached meanwhile); null when the device
  // has no printer interface with a bulk OUT endpoint or cannot be claimed.
  std::unique_ptr<PrinterPipe> openPrinterPipe(const Node& node) const;

  // The interface for string requests to the node's device: its device
  // descriptor from sysfs ("descriptors") and control requests through usbfs
  // (<usbfsRoot>/BBB/DDD). Null when the descriptor cannot be read.
  std::unique_ptr<DeviceInterface> deviceInterface(const Node& node) const;

 protected:
  // Makes the interface for a device descriptor and the device's usbfs node
  // path; tests answer with a scripted device.
  virtual std::unique_ptr<DeviceInterface> makeDeviceInterface(foundation::Data deviceDescriptor,
                                                                    const std::string& usbfsNodePath) const;
  // Claims the interface of the device's usbfs node; tests answer with a
  // stand-in device.
  virtual std::unique_ptr<PrinterPipe> makePrinterPipe(const PrinterInterface& interface,
                                                       const std::string& usbfsNodePath) const;

 private:
  std::string usbfsNodePath(const Node& node) const;

  std::string sysfsRoot_;
  std::string usbfsRoot_;
};

}  // namespace usb

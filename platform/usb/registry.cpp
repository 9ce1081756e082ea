// USB device nodes from sysfs, string descriptors through usbfs.
#include "usb/registry.h"

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <mutex>

#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "foundation/strings.h"

namespace usb {

using foundation::Data;
using foundation::Dictionary;

namespace {

// Fields of the USB device descriptor.
constexpr std::size_t kDeviceDescriptorLength = 18;
// These three offsets each hold a one-byte string index, not text: the text itself has to be asked
// of the device with requestString, and index 0 means the device has no such string.
constexpr std::size_t kManufacturerIndexOffset = 14;
constexpr std::size_t kProductIndexOffset = 15;
constexpr std::size_t kSerialNumberIndexOffset = 16;

// Applies to each control request separately, so reading several strings from a silent device can
// take this long for each of them.
constexpr unsigned kControlTimeoutMilliseconds = 1000;

// The printer class and the room its device ID may take.
constexpr std::uint16_t kPrinterInterfaceClass = 7;
// Also the length asked for in printerDeviceID, so a longer ID arrives cut to this size.
constexpr std::size_t kDeviceIDBufferLength = 1024;
// usbfs moves at most this much in one bulk request by default.
constexpr std::size_t kLargestBulkTransfer = 16 * 1024;

// Decimal, and the whole text must be the number: "12" gives 12, while "", "12a", " 12" and a
// value too large for unsigned give nothing. Callers trim attribute text first, because from_chars
// does not skip leading spaces.
std::optional<unsigned> parseUnsigned(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// A 16-bit ID as sysfs writes it: four hexadecimal digits.
std::optional<std::uint16_t> parseHexID(std::string_view text) {
  // Parsed into a wider type so that a value over 0xFFFF can be told apart and refused instead of
  // being cut. "04b8" gives 0x04B8; "0x04b8" gives nothing, since parsing stops at the x.
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// A sysfs attribute: its text without the line end sysfs adds; nothing
// when the file is missing.
std::optional<std::string> readAttribute(const std::string& folder, const char* name) {
  auto bytes = foundation::FileManager::defaultManager().contentsOfFile(foundation::path::appendingPathComponent(folder, name));
  if (!bytes) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  // Takes off one line end only. Other white space stays, which is why the numeric callers trim
  // and the string properties keep their text as the device gave it.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Control requests on the default pipe of a device's usbfs node.
class USBFSDeviceInterface final : public DeviceInterface {
 public:
  // Opens nothing yet: the node is opened anew for each request, so an instance can be made, and
  // its string indexes read, without access to usbfs.
  USBFSDeviceInterface(Data descriptor, std::string nodePath)
      : DeviceInterface(std::move(descriptor)), nodePath_(std::move(nodePath)) {}

  // Returns the number of bytes moved, which may be less than length, or nothing when the node
  // can't be opened or the request fails. The buffer must have room for length bytes, as the
  // kernel is given that size unchecked.
  std::optional<std::size_t> deviceRequest(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                                           std::uint16_t index, std::uint8_t* buffer,
                                           std::uint16_t length) override {
    int fd = ::open(nodePath_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    usbdevfs_ctrltransfer transfer{};
    transfer.bRequestType = requestType;
    transfer.bRequest = request;
    transfer.wValue = value;
    transfer.wIndex = index;
    transfer.wLength = length;
    transfer.timeout = kControlTimeoutMilliseconds;
    transfer.data = buffer;
    int transferred;
    do {
      // A signal can interrupt the call before the request is done; it is then sent again, with
      // the full timeout.
      transferred = ::ioctl(fd, USBDEVFS_CONTROL, &transfer);
    } while (transferred < 0 && errno == EINTR);
    ::close(fd);
    if (transferred < 0) return std::nullopt;
    return static_cast<std::size_t>(transferred);
  }

 private:
  std::string nodePath_;
};

// Bulk transfers on a claimed interface of a device's usbfs node.
class USBFSPrinterPipe final : public PrinterPipe {
 public:
  // Gives a pipe only once the interface is claimed and in its alternate setting. The order
  // matters: the kernel driver has to let go before the claim can succeed, and the setting is
  // changed only on an interface already claimed.
  static std::unique_ptr<PrinterPipe> open(const PrinterInterface& interface, const std::string& nodePath) {
    int fd = ::open(nodePath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // A printer driver of the kernel holding the interface lets go of it
    // until the pipe is closed; without one the request fails harmlessly.
    usbdevfs_ioctl command{.ifno = interface.number, .ioctl_code = USBDEVFS_DISCONNECT, .data = nullptr};
    // Success means a driver really was detached. The pipe remembers this, so that its destructor
    // reattaches a driver only where one was taken off.
    const bool detached = ::ioctl(fd, USBDEVFS_IOCTL, &command) == 0;
    unsigned int number = interface.number;
    if (::ioctl(fd, USBDEVFS_CLAIMINTERFACE, &number) != 0) {
      ::close(fd);
      return nullptr;
    }
    // Setting 0 is the one an interface starts with, so only another one has to be selected.
    if (interface.alternateSetting != 0) {
      usbdevfs_setinterface setting{.interface = interface.number, .altsetting = interface.alternateSetting};
      if (::ioctl(fd, USBDEVFS_SETINTERFACE, &setting) != 0) {
        ::ioctl(fd, USBDEVFS_RELEASEINTERFACE, &number);
        ::close(fd);
        return nullptr;
      }
    }
    return std::unique_ptr<PrinterPipe>(new USBFSPrinterPipe(fd, interface, detached));
  }

  // Undoes open in reverse: the interface is released first, because a kernel driver can't bind to
  // it while it is still claimed here, and the descriptor is closed last, because both requests go
  // through it.
  ~USBFSPrinterPipe() override {
    unsigned int number = interface_.number;
    ::ioctl(fd_, USBDEVFS_RELEASEINTERFACE, &number);
    if (detached_) {
      usbdevfs_ioctl command{.ifno = interface_.number, .ioctl_code = USBDEVFS_CONNECT, .data = nullptr};
      ::ioctl(fd_, USBDEVFS_IOCTL, &command);
    }
    ::close(fd_);
  }

  bool canRead() const override { return interface_.bulkIn.has_value(); }
  BulkTransfer write(const std::uint8_t* bytes, std::size_t length, unsigned milliseconds) override {
    // Needs bulkOut to be set and does not check it; openPrinterPipe gives no pipe for an
    // interface without one. The cast is there because the usbfs structure has a single non-const
    // pointer for both directions; for an OUT endpoint the kernel only reads from it.
    return transfer(*interface_.bulkOut, const_cast<std::uint8_t*>(bytes), length, milliseconds);
  }
  BulkTransfer read(std::uint8_t* buffer, std::size_t length, unsigned milliseconds) override {
    // A printer may have no way back to the host. The caller gets an error code here, and can ask
    // canRead beforehand.
    if (!interface_.bulkIn) return {0, EOPNOTSUPP};
    return transfer(*interface_.bulkIn, buffer, length, milliseconds);
  }

 private:
  // Takes over the open descriptor and the claim on the interface; the destructor gives both back.
  // Private, so that pipes come only from open.
  USBFSPrinterPipe(int fd, const PrinterInterface& interface, bool detached)
      : fd_(fd), interface_(interface), detached_(detached) {}

  // Moves one piece at most and reports how much, so callers must loop for longer data: 40000
  // bytes take at least three calls, of 16384, 16384 and 7232.
  BulkTransfer transfer(std::uint8_t endpoint, std::uint8_t* data, std::size_t length, unsigned milliseconds) {
    usbdevfs_bulktransfer bulk{};
    bulk.ep = endpoint;
    bulk.len = static_cast<unsigned>(std::min<std::size_t>(length, kLargestBulkTransfer));
    // A timeout of 0 would mean waiting without limit to usbfs, so 0 becomes one millisecond.
    bulk.timeout = std::max(milliseconds, 1u);
    bulk.data = data;
    int moved;
    do {
      moved = ::ioctl(fd_, USBDEVFS_BULK, &bulk);
    } while (moved < 0 && errno == EINTR);
    // The error, a timeout included, is handed on as the errno value, with a count of 0; an error
    // of 0 therefore means success, even when no bytes moved.
    if (moved < 0) return {0, errno};
    return {static_cast<std::size_t>(moved), 0};
  }

  int fd_;
  PrinterInterface interface_;
  bool detached_;
};

// Guards gShared, which is both created on demand and replaced from outside.
std::mutex gSharedMutex;
std::shared_ptr<Registry> gShared;

}  // namespace

// Nothing when no bytes came; a reply with a header but no text goes through the conversion with
// zero units instead.
std::optional<std::string> stringFromDescriptor(const std::uint8_t* bytes, std::size_t received) {
  if (!bytes || received == 0) return std::nullopt;
  const std::size_t length = bytes[0];
  // The first byte is the descriptor's length in bytes, its two header bytes included: 10 gives 10
  // / 2 - 1 = 4 UTF-16 units. Lengths 0 and 1 are caught first, because the subtraction would wrap
  // around for them.
  std::size_t units = length < 2 ? 0 : length / 2 - 1;
  // The device's stated length is not relied on beyond what arrived: a length of 255 with 8 bytes
  // received gives min(126, 3) = 3 units. An odd last byte is dropped.
  units = std::min(units, received < 2 ? 0 : (received - 2) / 2);
  // Zero units at the end are padding from the device and are dropped below; those between other
  // characters stay.
  const std::uint8_t* text = bytes + 2;
  while (units > 0 && text[2 * (units - 1)] == 0 && text[2 * (units - 1) + 1] == 0) --units;
  return foundation::utf16BytesToUTF8(text, units, false);
}

// Packs the bus into the top 8 bits and each port on the way to the device into 4 bits below,
// nearest the bus first. Bus 1 with path "2.3" gives 0x01000000 | 0x00200000 | 0x00030000 =
// 0x01230000.
std::optional<std::uint32_t> locationID(unsigned busNumber, std::string_view portPath) {
  if (busNumber > 0xFF) return std::nullopt;
  std::uint32_t location = static_cast<std::uint32_t>(busNumber) << 24;
  int shift = 20;
  for (const std::string& port : foundation::split(portPath, ".")) {
    auto number = parseUnsigned(port);
    // A port over 15 would spill into its neighbour's bits. Six ports use up the shifts 20 to 0; a
    // seventh finds shift at -4 and is refused before anything is shifted by a negative amount.
    if (!number || *number > 0xF || shift < 0) return std::nullopt;
    location |= static_cast<std::uint32_t>(*number) << shift;
    shift -= 4;
  }
  return location;
}

PrinterPipe::~PrinterPipe() = default;

DeviceInterface::DeviceInterface(Data deviceDescriptor) : descriptor_(std::move(deviceDescriptor)) {}
DeviceInterface::~DeviceInterface() = default;

std::optional<std::uint8_t> DeviceInterface::indexAt(std::size_t offset) const {
  // The length is checked before the offset is read, so a short descriptor counts as having no
  // strings.
  if (descriptor_.size() < kDeviceDescriptorLength || descriptor_[offset] == 0) return std::nullopt;
  return descriptor_[offset];
}

std::optional<std::uint8_t> DeviceInterface::serialNumberStringIndex() const {
  return indexAt(kSerialNumberIndexOffset);
}
std::optional<std::uint8_t> DeviceInterface::productStringIndex() const { return indexAt(kProductIndexOffset); }
std::optional<std::uint8_t> DeviceInterface::manufacturerStringIndex() const {
  return indexAt(kManufacturerIndexOffset);
}

std::optional<std::string> requestString(DeviceInterface& interface, std::uint8_t index) {
  std::uint8_t buffer[256] = {};
  // The string index goes into the low byte of the value: index 2 asks with 0x0302. A descriptor
  // states its length in one byte, so at most 255, and 256 bytes hold any of them.
  auto transferred = interface.deviceRequest(0x80, 6, static_cast<std::uint16_t>(0x0300 | index), 0x0409, buffer,
                                             sizeof buffer);
  if (!transferred || *transferred == 0) return std::nullopt;
  // The count comes from a virtual call, so it is capped at the buffer's size before the reader
  // relies on it.
  return stringFromDescriptor(buffer, std::min<std::size_t>(*transferred, sizeof buffer));
}

std::string machineSysfsRoot() {
  const char* root = std::getenv("QX_USB_SYSFS_ROOT");
  // An empty variable counts as unset.
  return root && *root ? root : "/sys/bus/usb/devices";
}

Registry::Registry(std::string sysfsRoot, std::string usbfsRoot)
    : sysfsRoot_(std::move(sysfsRoot)), usbfsRoot_(std::move(usbfsRoot)) {}
Registry::~Registry() = default;

std::shared_ptr<Registry> Registry::shared() {
  std::lock_guard lock(gSharedMutex);
  // Created on first use, under the lock, so that two threads asking at once get the same
  // registry.
  if (!gShared) gShared = std::make_shared<Registry>(machineSysfsRoot());
  return gShared;
}

void Registry::setShared(std::shared_ptr<Registry> registry) {
  std::lock_guard lock(gSharedMutex);
  // Callers that already hold the former registry keep it alive and go on using it. After setting
  // null, the next shared() makes a new one for the machine's root.
  gShared = std::move(registry);
}

// Reads sysfs afresh on every call. Nothing means the folder could not be listed; an empty vector
// means it was listed and held no usable device.
std::optional<std::vector<Registry::Node>> Registry::devices() const {
  auto names = foundation::FileManager::defaultManager().namesInDirectory(sysfsRoot_);
  if (!names) return std::nullopt;
  std::vector<Node> nodes;
  for (const std::string& name : *names) {
    Node node;
    node.sysfsPath = foundation::path::appendingPathComponent(sysfsRoot_, name);
    // Interfaces ("1-2:1.0") have no bus or device number: only devices do.
    auto bus = readAttribute(node.sysfsPath, "busnum");
    auto device = readAttribute(node.sysfsPath, "devnum");
    auto portPath = readAttribute(node.sysfsPath, "devpath");
    // Also passes over a device unplugged during the scan, whose attributes can no longer be read.
    if (!bus || !device || !portPath) continue;
    auto busNumber = parseUnsigned(foundation::trimmed(*bus));
    auto deviceNumber = parseUnsigned(foundation::trimmed(*device));
    if (!busNumber || !deviceNumber) continue;
    auto location = locationID(*busNumber, foundation::trimmed(*portPath));
    // A device whose place can't be expressed as a location ID is left out, since lookups go by
    // that ID.
    if (!location) continue;
    node.busNumber = *busNumber;
    node.deviceNumber = *deviceNumber;
    node.properties.set(kLocationIDKey, static_cast<std::int64_t>(*location));
    // From here on attributes are optional: a missing or malformed one leaves its key unset and
    // the node is still listed.
    for (const auto& [attribute, key] : {std::pair{"idVendor", kVendorIDKey}, std::pair{"idProduct", kProductIDKey}})
      if (auto id = readAttribute(node.sysfsPath, attribute))
        if (auto value = parseHexID(foundation::trimmed(*id))) node.properties.set(key, static_cast<std::int64_t>(*value));
    if (auto text = readAttribute(node.sysfsPath, "manufacturer")) node.properties.set(kVendorNameKey, *text);
    if (auto text = readAttribute(node.sysfsPath, "product")) node.properties.set(kProductNameKey, *text);
    if (auto text = readAttribute(node.sysfsPath, "serial")) node.properties.set(kSerialNumberKey, *text);
    nodes.push_back(std::move(node));
  }
  return nodes;
}

std::optional<Dictionary> Registry::propertiesForLocationID(std::uint32_t locationID) const {
  auto nodes = devices();
  if (!nodes) return std::nullopt;
  for (const Node& node : *nodes) {
    // Stored as a signed 64-bit value, so the ID is brought back to 32 unsigned bits for the
    // comparison; buses from 128 up set its top bit.
    if (static_cast<std::uint32_t>(node.properties.get(kLocationIDKey).integerValue()) != locationID) continue;
    Dictionary properties = node.properties;
    // Asking the device costs an open and a control request for each string, so it is done only
    // when sysfs lacks at least one of the three.
    if (!properties.contains(kSerialNumberKey) || !properties.contains(kProductNameKey) ||
        !properties.contains(kVendorNameKey)) {
      if (auto interface = deviceInterface(node)) {
        const std::pair<std::optional<std::uint8_t>, const char*> strings[] = {
            {interface->serialNumberStringIndex(), kSerialNumberKey},
            {interface->productStringIndex(), kProductNameKey},
            {interface->manufacturerStringIndex(), kVendorNameKey},
        };
        // All three strings are asked for, not just the missing ones, and an answer replaces what
        // sysfs gave. A string without an index or without an answer leaves the property as it
        // was.
        for (const auto& [index, key] : strings) {
          if (!index) continue;
          if (auto text = requestString(*interface, *index)) properties.set(key, *text);
        }
      }
    }
    return properties;
  }
  return std::nullopt;
}

// Prefers the first printer interface with bulk endpoints in both directions; failing that, gives
// the first printer interface found, which may lack either endpoint. Callers must check bulkOut
// before using it.
std::optional<PrinterInterface> Registry::printerInterface(const Node& node) const {
  // Interfaces are entries "<device>:<configuration>.<interface>" beside the
  // device, their endpoints folders "ep_<address>" inside them.
  const std::string prefix = foundation::path::lastPathComponent(node.sysfsPath) + ":";
  auto names = foundation::FileManager::defaultManager().namesInDirectory(sysfsRoot_);
  if (!names) return std::nullopt;
  std::optional<PrinterInterface> first;
  for (const std::string& name : *names) {
    // The colon in the prefix keeps out devices further down the same port: "1-2:" matches
    // "1-2:1.0" but not "1-2.3:1.0".
    if (!foundation::hasPrefix(name, prefix)) continue;
    const std::string folder = foundation::path::appendingPathComponent(sysfsRoot_, name);
    auto interfaceClass = readAttribute(folder, "bInterfaceClass");
    // Text that is no hexadecimal number yields an empty optional, which is unequal to the class
    // and so is skipped as well.
    if (!interfaceClass || parseHexID(foundation::trimmed(*interfaceClass)) != kPrinterInterfaceClass) continue;
    auto number = readAttribute(folder, "bInterfaceNumber");
    auto alternate = readAttribute(folder, "bAlternateSetting");
    auto interfaceNumber = number ? parseHexID(foundation::trimmed(*number)) : std::nullopt;
    // A missing attribute counts as setting 0, but one that is there and can't be parsed rules the
    // interface out. This number is read as decimal, the interface number above as hexadecimal.
    auto alternateSetting = alternate ? parseUnsigned(foundation::trimmed(*alternate)) : std::optional<unsigned>(0);
    if (!interfaceNumber || !alternateSetting || *interfaceNumber > 0xFF || *alternateSetting > 0xFF) continue;
    PrinterInterface found{.number = static_cast<std::uint8_t>(*interfaceNumber),
                           .alternateSetting = static_cast<std::uint8_t>(*alternateSetting)};
    auto entries = foundation::FileManager::defaultManager().namesInDirectory(folder);
    for (const std::string& entry : entries.value_or(std::vector<std::string>{})) {
      if (!foundation::hasPrefix(entry, "ep_")) continue;
      const std::string endpoint = foundation::path::appendingPathComponent(folder, entry);
      auto type = readAttribute(endpoint, "type");
      auto address = readAttribute(endpoint, "bEndpointAddress");
      auto value = address ? parseHexID(foundation::trimmed(*address)) : std::nullopt;
      if (!type || foundation::trimmed(*type) != "Bulk" || !value || *value > 0xFF) continue;
      // The top bit of an endpoint address gives its direction: 0x81 goes to bulkIn, 0x02 to
      // bulkOut. The first endpoint listed for a direction is kept.
      auto& slot = (*value & 0x80) ? found.bulkIn : found.bulkOut;
      if (!slot) slot = static_cast<std::uint8_t>(*value);
    }
    if (found.bulkOut && found.bulkIn) return found;
    if (!first) first = found;
  }
  return first;
}

std::optional<std::string> Registry::printerDeviceID(const Node& node) const {
  auto printer = printerInterface(node);
  if (!printer) return std::nullopt;
  auto interface = deviceInterface(node);
  if (!interface) return std::nullopt;
  std::uint8_t buffer[kDeviceIDBufferLength] = {};
  // The interface number goes in the high byte and the alternate setting in the low one: interface
  // 1, setting 0 gives 0x0100.
  const auto index = static_cast<std::uint16_t>(printer->number << 8 | printer->alternateSetting);
  auto received = interface->deviceRequest(0xA1, 0, 0, index, buffer, sizeof buffer);
  if (!received || *received < 2) return std::nullopt;
  // The first two bytes give the length, themselves included, most
  // significant first; some devices write it the other way round.
  std::size_t length = static_cast<std::size_t>(buffer[0]) << 8 | buffer[1];
  // A length that can't be right leads to the other byte order. With 107 bytes received, 6B 00
  // reads as 27392 first, which is too many, and then as 107.
  if (length > *received || length < 2) length = static_cast<std::size_t>(buffer[1]) << 8 | buffer[0];
  // When neither order fits, as with an ID cut at the buffer's end, everything received is taken.
  // At least 2 bytes came, so the subtraction below can't wrap around.
  if (length > *received || length < 2) length = *received;
  return std::string(reinterpret_cast<const char*>(buffer + 2), length - 2);
}

std::unique_ptr<PrinterPipe> Registry::openPrinterPipe(const Node& node) const {
  auto printer = printerInterface(node);
  // Printing needs the way out; the way back is optional, as canRead tells.
  if (!printer || !printer->bulkOut) return nullptr;
  return makePrinterPipe(*printer, usbfsNodePath(node));
}

std::unique_ptr<PrinterPipe> Registry::makePrinterPipe(const PrinterInterface& interface,
                                                       const std::string& usbfsNodePath) const {
  return USBFSPrinterPipe::open(interface, usbfsNodePath);
}

std::string Registry::usbfsNodePath(const Node& node) const {
  char nodeName[16];
  // Both numbers are padded to three digits, as usbfs names its nodes: bus 1, device 5 gives
  // "001/005". For nodes from devices() the bus is at most 255, so even a ten-digit device number
  // fits in the 16 bytes.
  std::snprintf(nodeName, sizeof nodeName, "%03u/%03u", node.busNumber, node.deviceNumber);
  return foundation::path::appendingPathComponent(usbfsRoot_, nodeName);
}

std::unique_ptr<DeviceInterface> Registry::deviceInterface(const Node& node) const {
  auto descriptors = foundation::FileManager::defaultManager().contentsOfFile(
      foundation::path::appendingPathComponent(node.sysfsPath, "descriptors"));
  // The file starts with the device descriptor. One too short to hold it gives no interface, so
  // callers must expect null.
  if (!descriptors || descriptors->size() < kDeviceDescriptorLength) return nullptr;
  return makeDeviceInterface(std::move(*descriptors), usbfsNodePath(node));
}

std::unique_ptr<DeviceInterface> Registry::makeDeviceInterface(Data deviceDescriptor,
                                                                         const std::string& usbfsNodePath) const {
  return std::make_unique<USBFSDeviceInterface>(std::move(deviceDescriptor), usbfsNodePath);
}

}  // namespace usb

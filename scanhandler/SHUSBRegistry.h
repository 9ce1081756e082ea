// Tolvane's names for the USB device nodes of the machine, which the USB
// layer of the platform (usb/registry.h) reads from sysfs and usbfs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "usb/registry.h"

inline constexpr const char* kSHUSBLocationIDKey = usb::kLocationIDKey;
inline constexpr const char* kSHUSBVendorNameKey = usb::kVendorNameKey;
inline constexpr const char* kSHUSBProductNameKey = usb::kProductNameKey;
inline constexpr const char* kSHUSBSerialNumberKey = usb::kSerialNumberKey;

inline std::optional<std::string> SHUSBStringFromDescriptor(const std::uint8_t* bytes, std::size_t received) {
  return usb::stringFromDescriptor(bytes, received);
}
inline std::optional<std::uint32_t> SHUSBLocationID(unsigned busNumber, std::string_view portPath) {
  return usb::locationID(busNumber, portPath);
}

using SHUSBDeviceInterface = usb::DeviceInterface;
inline std::optional<std::string> requestStringFrom(SHUSBDeviceInterface& interface, std::uint8_t index) {
  return usb::requestString(interface, index);
}

using SHUSBRegistry = usb::Registry;

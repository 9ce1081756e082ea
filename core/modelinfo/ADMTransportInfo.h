// The transport section of a model's core record: its I/O channels with
// their entries' attributes, and its Dot4 locations.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/modelinfo/ADMInfo.h"

class ADMTransportInfo {
 public:
  // Over the Transport node; none for none.
  static std::shared_ptr<ADMTransportInfo> initWithInfo(std::shared_ptr<ADMInfo> info);
  explicit ADMTransportInfo(std::shared_ptr<ADMInfo> info) : info_(std::move(info)) {}

  ADMInfoList dot4Locations() const;
  // The entries of the IOChannel of that name.
  ADMInfoList ioChannelInfos(std::string_view channelName) const;
  // The names of the IOChannel children in order, up to the first without one.
  std::vector<std::string> availableIOChannelNames() const;
  const std::shared_ptr<ADMInfo>& info() const { return info_; }

  // The attributes of one channel entry; integers are read from the text and
  // cut to the result's width.
  static std::uint8_t usbClass(const std::shared_ptr<ADMInfo>& entry);      // 0 when absent
  static std::uint8_t usbSubclass(const std::shared_ptr<ADMInfo>& entry);   // 0
  static std::uint8_t usbProtocol(const std::shared_ptr<ADMInfo>& entry);   // 0
  static std::int16_t usbAlternate(const std::shared_ptr<ADMInfo>& entry);  // -1
  static std::uint16_t port(const std::shared_ptr<ADMInfo>& entry);         // 0
  static std::uint16_t profileUUID(const std::shared_ptr<ADMInfo>& entry);  // 0
  static std::string portOverride(const std::shared_ptr<ADMInfo>& entry);   // "never"
  static std::string verifiable(const std::shared_ptr<ADMInfo>& entry);     // "true"
  static std::string ignored(const std::shared_ptr<ADMInfo>& entry);        // "false"
  static std::optional<std::string> protocol(const std::shared_ptr<ADMInfo>& entry);
  static std::optional<std::string> channel(const std::shared_ptr<ADMInfo>& entry);
  static std::optional<std::string> ianaService(const std::shared_ptr<ADMInfo>& entry);
  static std::optional<std::string> dnssdService(const std::shared_ptr<ADMInfo>& entry);

 private:
  std::shared_ptr<ADMInfo> info_;
};

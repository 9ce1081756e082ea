// The transport section and its I/O channel entries.
#include "core/modelinfo/ADMTransportInfo.h"

#include "core/modelinfo/DMModelInfoKeys.h"
#include "foundation/strings.h"

namespace {

std::int64_t integerAttribute(const std::shared_ptr<ADMInfo>& entry, std::string_view name, std::int64_t absent) {
  std::optional<std::string> text = DMInfoPropertyValue(entry, name);
  return text ? foundation::stringIntegerValue(*text) : absent;
}

std::string textAttribute(const std::shared_ptr<ADMInfo>& entry, std::string_view name, std::string_view absent) {
  return DMInfoPropertyValue(entry, name).value_or(std::string(absent));
}

}  // namespace

std::shared_ptr<ADMTransportInfo> ADMTransportInfo::initWithInfo(std::shared_ptr<ADMInfo> info) {
  if (!info) return nullptr;
  return std::make_shared<ADMTransportInfo>(std::move(info));
}

ADMInfoList ADMTransportInfo::dot4Locations() const {
  std::shared_ptr<ADMInfo> locations = info_->infoNamed("Dot4Locations");
  return locations ? locations->allInfos() : ADMInfoList{};
}

ADMInfoList ADMTransportInfo::ioChannelInfos(std::string_view channelName) const {
  std::shared_ptr<ADMInfo> channel = info_->infoNamed(kDMIOChannelKey, channelName, kDMName);
  return channel ? channel->allInfos() : ADMInfoList{};
}

std::vector<std::string> ADMTransportInfo::availableIOChannelNames() const {
  std::vector<std::string> names;
  for (std::uint64_t i = 0;; ++i) {
    std::optional<std::string> name =
        DMInfoPropertyValue(info_->infoNamed(std::optional<std::string_view>(kDMIOChannelKey), i), kDMName);
    if (!name) break;
    names.push_back(*name);
  }
  return names;
}

std::uint8_t ADMTransportInfo::usbClass(const std::shared_ptr<ADMInfo>& e) {
  return static_cast<std::uint8_t>(integerAttribute(e, "class", 0));
}
std::uint8_t ADMTransportInfo::usbSubclass(const std::shared_ptr<ADMInfo>& e) {
  return static_cast<std::uint8_t>(integerAttribute(e, "subclass", 0));
}
std::uint8_t ADMTransportInfo::usbProtocol(const std::shared_ptr<ADMInfo>& e) {
  return static_cast<std::uint8_t>(integerAttribute(e, "protocol", 0));
}
std::int16_t ADMTransportInfo::usbAlternate(const std::shared_ptr<ADMInfo>& e) {
  return static_cast<std::int16_t>(integerAttribute(e, "alternate", -1));
}
std::uint16_t ADMTransportInfo::port(const std::shared_ptr<ADMInfo>& e) {
  return static_cast<std::uint16_t>(integerAttribute(e, "port", 0));
}
std::uint16_t ADMTransportInfo::profileUUID(const std::shared_ptr<ADMInfo>& e) {
  return static_cast<std::uint16_t>(integerAttribute(e, "profile", 0));
}
std::string ADMTransportInfo::portOverride(const std::shared_ptr<ADMInfo>& e) {
  return textAttribute(e, "port-override", kDMPortOverrideNever);
}
std::string ADMTransportInfo::verifiable(const std::shared_ptr<ADMInfo>& e) { return textAttribute(e, "verifiable", "true"); }
std::string ADMTransportInfo::ignored(const std::shared_ptr<ADMInfo>& e) { return textAttribute(e, "ignored", "false"); }
std::optional<std::string> ADMTransportInfo::protocol(const std::shared_ptr<ADMInfo>& e) {
  return DMInfoPropertyValue(e, "protocol");
}
std::optional<std::string> ADMTransportInfo::channel(const std::shared_ptr<ADMInfo>& e) {
  return DMInfoPropertyValue(e, "channel");
}
std::optional<std::string> ADMTransportInfo::ianaService(const std::shared_ptr<ADMInfo>& e) {
  return e ? DMInfoStringValue(e->infoNamed("IANAService")) : std::nullopt;
}
std::optional<std::string> ADMTransportInfo::dnssdService(const std::shared_ptr<ADMInfo>& e) {
  return e ? DMInfoStringValue(e->infoNamed("DNS-SD")) : std::nullopt;
}

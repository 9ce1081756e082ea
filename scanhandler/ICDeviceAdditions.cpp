// Device URLs and the maker test of image-capture devices.
#include "scanhandler/ICDeviceAdditions.h"

#include "foundation/bundle.h"
#include "foundation/strings.h"
#include "lumiro/pages/StringAdditions.h"
#include "scancapture/SCPScanDevice.h"
#include "scanhandler/SHUSBRegistry.h"

using foundation::Url;

namespace {

// Builds a device URL from what a browsed device reports for its transport, and decides which
// driver serves a device of the maker. The USB strings and the Bonjour name are percent-escaped
// before they enter the URL, and a missing part yields no URL instead of one with a gap. The
// driver test asks for the maker's own module first and the system's network driver second, and
// sd_isQXDevice accepts either.
std::optional<std::string> escaped(const foundation::Value& v) {
  const std::string* text = v.string();
  if (!text) return std::nullopt;
  return sd_stringByAddingPercentEscapesUsingEncoding(*text, "");
}

}  // namespace

bool sd_isLocalDeviceURL(const Url& url) { return url.scheme() == "usb" || url.scheme() == "firewire"; }

std::optional<foundation::Dictionary> sd_IORegistryProperties(const imagecapture::Device& device) {
  return SHUSBRegistry::shared()->propertiesForLocationID(device.usbLocationID());
}

std::optional<Url> sd_deviceURL(const imagecapture::Device& device) {
  std::string text;
  switch (device.transportType()) {
    case imagecapture::TransportType::USB: {
      auto properties = sd_IORegistryProperties(device);
      if (!properties) return std::nullopt;
      auto vendor = escaped(properties->get(kSHUSBVendorNameKey));
      auto product = escaped(properties->get(kSHUSBProductNameKey));
      auto serial = escaped(properties->get(kSHUSBSerialNumberKey));
      if (!vendor || !product || !serial) return std::nullopt;
      text = foundation::format("%@://%@/%@?serial=%@", "usb", *vendor, *product, *serial);
      break;
    }
    case imagecapture::TransportType::FireWire:
      text = foundation::format("%@://%lu", "firewire", device.fwGUID());
      break;
    case imagecapture::TransportType::TCPIP: {
      const auto& type = device.bonjourServiceType();
      const auto& name = device.bonjourServiceName();
      if (!type || !name) return std::nullopt;
      auto escapedName = sd_stringByAddingPercentEscapesUsingEncoding(*name, "");
      if (!escapedName) return std::nullopt;
      text = foundation::format("%@://%@.%@local./?bidi", "dnssd", *escapedName, *type);
      break;
    }
    default:
      return std::nullopt;
  }
  return Url::fromString(text);
}

bool sd_isQXModelName(std::string_view name) {
  const std::string lower = foundation::lowercase(name);
  // The two brand names count only at the start, while a family name counts anywhere: "QX 100" and
  // "My Ossa 5000" pass, "Best QX" does not.
  if (foundation::hasPrefix(lower, "qx") || foundation::hasPrefix(lower, "orvan")) return true;
  for (const char* family : {"ossa", "brindle", "plenar", "tabor", "ferrant", "glimmer", "broadleaf", "plotwell"})
    if (foundation::containsIgnoringCase(name, family)) return true;
  return false;
}

bool sd_isQXDeviceDrivenByVendorICADM(const imagecapture::Device& device) { return isQXICADevice(device); }

bool sd_isQXDeviceDrivenBySystemICADM(const imagecapture::Device& device) {
  if (device.modulePath().empty() || device.transportType() != imagecapture::TransportType::TCPIP) return false;
  // Only a different type ends the test here; a device that reports no type goes on to its TXT
  // record.
  if (device.bonjourServiceType() && *device.bonjourServiceType() != "_uscan._tcp.") return false;
  const auto& txt = device.bonjourTXTRecord();
  if (!txt) return false;
  // "ty" counts only when there is no "mfg" at all.
  const foundation::Value* entry = txt->find("mfg");
  if (!entry) entry = txt->find("ty");
  if (!entry) return false;
  std::string text;
  if (const foundation::Data* bytes = entry->data())
    text.assign(bytes->begin(), bytes->end());
  else if (const std::string* s = entry->string())
    text = *s;
  else
    return false;
  // The TXT bytes were copied as they came, so they must prove to be valid UTF-8 before the name
  // is compared.
  return foundation::isValidUTF8(text) && sd_isQXModelName(text);
}

unsigned ICADMType(const imagecapture::Device& device) {
  // The order decides for a device that meets both tests: it counts as driven by the maker's
  // module.
  if (sd_isQXDeviceDrivenByVendorICADM(device)) return kSHICADMTypeVendor;
  if (sd_isQXDeviceDrivenBySystemICADM(device)) return kSHICADMTypeSystem;
  return kSHICADMTypeNone;
}

bool sd_isQXDevice(const imagecapture::Device& device) { return ICADMType(device) != kSHICADMTypeNone; }

// Device descriptions from SANE's device records, sysfs and the optional
// description file.
#include "imagecapture/detail/sane_device_info.h"

#include <dlfcn.h>
#include <sane/sane.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/property_list.h"
#include "imagecapture/detail/dnssd_txt.h"
#include "foundation/strings.h"
#include "usb/registry.h"

namespace imagecapture::detail {

namespace {

// A stable UUID text for a name (two FNV-1a hashes), so that the same device
// has the same identifier in every run.
std::string stableUUID(const std::string& name) {
  auto fnv = [&](std::uint64_t h) {
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    return h;
  };
  std::uint64_t a = fnv(14695981039346656037ull), b = fnv(0x9E3779B97F4A7C15ull);
  a = (a & ~0xF000ull) | 0x5000ull;  // version 5 style
  b = (b & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;
  char text[40];
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", unsigned(a >> 32), unsigned((a >> 16) & 0xFFFF),
                unsigned(a & 0xFFFF), unsigned(b >> 48), (unsigned long long)(b & 0xFFFFFFFFFFFFull));
  return text;
}

// USB details from the machine's USB device nodes for a SANE name holding
// "libusb:BBB:DDD" (the form of every backend that reaches USB through
// SANE's USB layer).
void fillUSB(DeviceInfo& info, const std::string& saneName, const std::string& root) {
  auto pos = saneName.find("libusb:");
  if (pos == std::string::npos) return;
  auto parts = foundation::split(saneName.substr(pos + 7), ":");
  if (parts.size() < 2) return;
  long bus = std::strtol(parts[0].c_str(), nullptr, 10), dev = std::strtol(parts[1].c_str(), nullptr, 10);
  auto nodes = usb::Registry(root).devices();
  if (!nodes) return;
  for (const usb::Registry::Node& node : *nodes) {
    if (static_cast<long>(node.busNumber) != bus || static_cast<long>(node.deviceNumber) != dev) continue;
    const foundation::Dictionary& properties = node.properties;
    info.usbVendorName = properties.get(usb::kVendorNameKey).stringValue();
    info.usbProductName = properties.get(usb::kProductNameKey).stringValue();
    info.usbSerialNumber = properties.get(usb::kSerialNumberKey).stringValue();
    info.usbVendorID = static_cast<std::uint16_t>(properties.get(usb::kVendorIDKey).integerValue());
    info.usbProductID = static_cast<std::uint16_t>(properties.get(usb::kProductIDKey).integerValue());
    info.usbLocationID = static_cast<std::uint32_t>(properties.get(usb::kLocationIDKey).integerValue());
    if (info.serialNumber.empty()) info.serialNumber = info.usbSerialNumber;
    if (info.vendorName.empty()) info.vendorName = info.usbVendorName;
    return;
  }
}

std::string backendModulePath(const std::string& backend) {
  Dl_info dl{};
  if (!dladdr(reinterpret_cast<void*>(&sane_init), &dl) || !dl.dli_fname) return {};
  auto path = std::filesystem::path(dl.dli_fname).parent_path() / "sane" / ("libsane-" + backend + ".so.1");
  std::error_code ec;
  return std::filesystem::exists(path, ec) ? path.string() : std::string();
}

// The network backends that serve any maker's eSCL or WSD scanners: the
// system's driver, as opposed to one written for the device.
bool isGenericNetworkBackend(const std::string& backend) { return backend == "airscan" || backend == "escl"; }

// What a device's module says of a device beyond SANE's listing: the file
// "qx-devices.plist" of the SANE configuration folder ($SANE_CONFIG_DIR),
// a dictionary from SANE device names ("test:0") to dictionaries of "name",
// "serialNumber", "transport" ("USB" or "TCP/IP"), "bonjourServiceName",
// "bonjourServiceType", "modulePath" and "scanShortcutInfo" (the device's
// Scan to Computer table, a dictionary of dictionaries). It lets a backend without USB or
// network identity (SANE's test backend) stand for a known device.
void applyDeviceDescription(DeviceInfo& info) {
  const char* folder = std::getenv("SANE_CONFIG_DIR");
  if (!folder || !*folder) return;
  // SANE reads a list of folders separated by ':'; the first one holds ours.
  std::string first = foundation::split(folder, ":").front();
  auto all = foundation::readPropertyListFile(first + "/qx-devices.plist");
  if (!all || !all->dictionary()) return;
  const foundation::Value& entry = all->dictionary()->get(info.driverName);
  const foundation::Dictionary* d = entry.dictionary();
  if (!d) return;
  auto text = [&](const char* key) -> const std::string* { return d->get(key).string(); };
  if (auto v = text("name")) info.name = *v;
  if (auto v = text("serialNumber")) info.serialNumber = *v;
  if (auto v = text("modulePath")) info.modulePath = *v;
  if (auto v = text("transport")) {
    if (*v == "TCP/IP") info.transport = TransportType::TCPIP;
    else if (*v == "USB") info.transport = TransportType::USB;
  }
  if (auto v = text("bonjourServiceName")) info.bonjourServiceName = *v;
  if (auto v = text("bonjourServiceType")) info.bonjourServiceType = *v;
  if (const auto* table = d->get("scanShortcutInfo").dictionary()) info.scanShortcutInfo = *table;
}

foundation::Data bytesOf(const std::string& text) { return foundation::Data(text.begin(), text.end()); }

}  // namespace

DeviceInfo deviceInfoForSaneRecord(const SaneDeviceRecord& record, const std::string& sysfsRoot) {
  DeviceInfo info;
  info.driverName = record.name;
  // SANE's test backend, and backends that cannot tell, name no maker.
  info.vendorName = foundation::equalsIgnoringCase(record.vendor, "Noname") ? std::string() : record.vendor;
  info.modelName = record.model;
  info.name = info.vendorName.empty() ? record.model : info.vendorName + " " + record.model;
  if (foundation::trimmed(info.name).empty()) info.name = info.driverName;
  info.uuid = stableUUID("sane:" + info.driverName);
  const std::string backend = info.driverName.substr(0, info.driverName.find(':'));
  info.modulePath = backendModulePath(backend);
  info.systemNetworkDriver = isGenericNetworkBackend(backend);
  if (info.driverName.find("libusb:") != std::string::npos) {
    info.transport = TransportType::USB;
    fillUSB(info, info.driverName, sysfsRoot);
  } else if (backend == "airscan") {
    // "airscan:e0:<DNS-SD instance name>" for eSCL, "airscan:w0:..." for WSD.
    info.transport = TransportType::TCPIP;
    std::string rest = info.driverName.substr(std::min(info.driverName.size(), backend.size() + 1));
    auto colon = rest.find(':');
    std::string instance = colon == std::string::npos ? rest : rest.substr(colon + 1);
    info.bonjourServiceName = instance.empty() ? info.name : instance;
    if (!rest.empty() && rest[0] == 'e') info.bonjourServiceType = "_uscan._tcp.";
  } else if (backend == "escl") {
    // "escl:http://host:port": the instance name is the model the device announces.
    info.transport = TransportType::TCPIP;
    info.bonjourServiceName = record.model.empty() ? info.name : record.model;
    info.bonjourServiceType = "_uscan._tcp.";
  } else if (backend == "net") {
    info.transport = TransportType::TCPIP;
    info.bonjourServiceName = info.name;
  }
  if (info.systemNetworkDriver) {
    // The device's own announcement, from the Avahi daemon where one runs;
    // else the maker and model that the generic backends took from it stand
    // for its "mfg" and "ty".
    if (info.bonjourServiceName && info.bonjourServiceType)
      info.bonjourTXTRecord = resolveDNSSDTXTRecord(*info.bonjourServiceName, *info.bonjourServiceType);
    if (!info.bonjourTXTRecord) {
      foundation::Dictionary txt;
      if (!info.vendorName.empty()) txt.set("mfg", bytesOf(info.vendorName));
      if (!record.model.empty()) txt.set("ty", bytesOf(record.model));
      info.bonjourTXTRecord = txt;
    }
  }
  applyDeviceDescription(info);
  return info;
}

}  // namespace imagecapture::detail

std::string imagecapture::usbSysfsRoot() { return usb::machineSysfsRoot(); }

// Device descriptions from SANE's device records, sysfs and the optional
// description file.
#include "imagecapture/detail/sane_device_info.h"

#include <dlfcn.h>
#include <sane/sane.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/property_list.h"
#include "imagecapture/detail/airscan_config.h"
#include "imagecapture/detail/dnssd_txt.h"
#include "imagecapture/detail/escl_client.h"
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

// What the generic network backends put where a device's maker belongs: the
// protocol they speak to it.
bool isProtocolName(const std::string& vendor) {
  for (const char* protocol : {"eSCL", "WSD", "AirScan", "airscan", "Noname"})
    if (foundation::equalsIgnoringCase(vendor, protocol)) return true;
  return vendor.empty();
}

std::string txtText(const foundation::Dictionary& txt, const char* key) {
  const foundation::Data* bytes = txt.get(key).data();
  std::string text = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  return foundation::isValidUTF8(text) ? foundation::trimmed(text) : std::string();
}

// A UUID text in upper case, braces and a "urn:uuid:" prefix dropped; empty
// for anything that is no UUID.
std::string normalizedUUID(std::string text) {
  text = foundation::trimmed(text);
  if (foundation::hasPrefix(foundation::lowercase(text), "urn:uuid:")) text = text.substr(9);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36) return {};
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return {};
  }
  return foundation::uppercase(text);
}

// The eSCL root of a resolved service: its address, port and "rs" path.
std::string esclRootOf(const DNSSDService& service, bool secure) {
  if (service.address.empty() || service.port <= 0) return {};
  std::string path = txtText(service.txt, "rs");
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "eSCL";
  std::string host = service.address.find(':') != std::string::npos ? "[" + service.address + "]" : service.address;
  return foundation::format("%@://%@:%@/%@", secure ? "https" : "http", host, service.port, path);
}

// A network scanner on a generic backend (airscan, escl): SANE's record names
// the protocol and the device's network name, not its maker, model or serial
// number. Those come from the device itself: its DNS-SD announcement (from
// the Avahi daemon where one runs) and, where that lacks them, its eSCL
// capabilities, asked at the URL the backend uses (from airscan.conf, the
// device name or the resolved service). WSD devices keep what the backend
// says, which is their name alone.
void fillNetworkIdentity(DeviceInfo& info, const SaneDeviceRecord& record, const std::string& backend) {
  info.transport = TransportType::TCPIP;
  std::string rest = info.driverName.substr(std::min(info.driverName.size(), backend.size() + 1));
  std::string instance, root;
  bool wsd = false;
  if (backend == "airscan") {
    // "e0:<name>" (eSCL) or "w0:<name>" (WSD) as listed; "escl:<name>:<url>"
    // or "wsd:<name>:<url>" when the user named the device by its URL.
    std::string lower = foundation::lowercase(rest);
    if (foundation::hasPrefix(lower, "escl:") || foundation::hasPrefix(lower, "wsd:")) {
      wsd = lower[0] == 'w';
      std::string named = rest.substr(rest.find(':') + 1);
      auto colon = named.find(':');
      instance = named.substr(0, colon);
      if (colon != std::string::npos && !wsd) root = named.substr(colon + 1);
    } else {
      auto colon = rest.find(':');
      instance = colon == std::string::npos ? rest : rest.substr(colon + 1);
      wsd = !rest.empty() && rest[0] == 'w';
    }
    if (root.empty() && !wsd)
      if (auto configured = airscanConfiguredDevice(instance); configured && configured->protocol == "escl")
        root = configured->url;
  } else {
    // "escl:http://host:port": the backend's own eSCL root is the URL's /eSCL.
    instance = record.model;
    root = rest;
    auto scheme = root.find("://");
    if (scheme != std::string::npos && root.find('/', scheme + 3) == std::string::npos) root += "/eSCL";
  }
  if (instance.empty()) instance = record.model.empty() ? info.driverName : record.model;
  info.bonjourServiceName = instance;
  const std::string vendor = isProtocolName(record.vendor) ? std::string() : record.vendor;
  info.vendorName = vendor;
  info.modelName = record.model;
  info.name = record.model.empty() ? instance : record.model;
  if (wsd) return;
  info.bonjourServiceType = "_uscan._tcp.";

  // The announcement is asked for only when the device was not written down
  // by hand: an unknown name costs the daemon's whole time limit.
  std::optional<DNSSDService> service;
  if (root.empty()) {
    service = resolveDNSSDService(instance, "_uscan._tcp");
    if (service) root = esclRootOf(*service, false);
  }
  foundation::Dictionary txt = service ? service->txt : foundation::Dictionary();
  std::string mfg = txtText(txt, "mfg"), makeAndModel = txtText(txt, "ty"), uuid = normalizedUUID(txtText(txt, "uuid"));
  if (makeAndModel.empty() && !txtText(txt, "mdl").empty())
    makeAndModel = mfg.empty() ? txtText(txt, "mdl") : mfg + " " + txtText(txt, "mdl");
  std::optional<EsclIdentity> capabilities;
  if (!root.empty()) capabilities = cachedEsclIdentity(root);
  if (capabilities) {
    // The device's own make and model, as it says them in every way it is
    // found, so a task is found under the same model name.
    if (!capabilities->makeAndModel.empty()) makeAndModel = capabilities->makeAndModel;
    info.serialNumber = capabilities->serialNumber;
    if (uuid.empty()) uuid = normalizedUUID(capabilities->uuid);
  }
  info.esclURL = root;
  if (mfg.empty()) mfg = vendor;
  if (mfg.empty() && !makeAndModel.empty()) mfg = makeAndModel.substr(0, makeAndModel.find(' '));
  info.vendorName = mfg;
  if (!makeAndModel.empty()) info.name = info.modelName = makeAndModel;
  if (!uuid.empty()) info.uuid = uuid;
  if (!service) {
    // Without an announcement, the identity read from the device stands for
    // its "mfg" and "ty".
    if (!mfg.empty()) txt.set("mfg", bytesOf(mfg));
    if (!makeAndModel.empty()) txt.set("ty", bytesOf(makeAndModel));
  }
  info.bonjourTXTRecord = txt;
}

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
  } else if (info.systemNetworkDriver) {
    fillNetworkIdentity(info, record, backend);
  } else if (backend == "net") {
    info.transport = TransportType::TCPIP;
    info.bonjourServiceName = info.name;
  }
  applyDeviceDescription(info);
  return info;
}

}  // namespace imagecapture::detail

std::string imagecapture::usbSysfsRoot() { return usb::machineSysfsRoot(); }

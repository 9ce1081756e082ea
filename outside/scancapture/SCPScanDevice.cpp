// Scan devices: identity from the image-capture device, capabilities from
// its functional units, and the archive form.
#include "scancapture/SCPScanDevice.h"

#include "foundation/bundle.h"
#include "foundation/percent_escape.h"
#include "foundation/strings.h"
#include "scancapture/SCPConstants.h"
#include "scancapture/SCPDeviceBrowser.h"
#include "scancapture/detail/defaults.h"

#include <algorithm>
#include <cstdlib>

// Turns an image-capture scanner into a device record with a URI, capabilities and a table of scan
// shortcuts, and converts that record to and from a dictionary for storage. The URI is the
// identity that ties it together: it is derived from the live device, stored in the archive,
// compared by isEqual and used to find the live device again through the browser. The live device
// itself is held only weakly. The vendor checks decide whether OCR is marked as supported and
// which devices get the built-in shortcut table.
bool isQXVendorName(std::string_view vendor) {
  // Case and surrounding blanks don't matter, but only the start of the name is compared, so a
  // longer word that begins with one of the prefixes matches too.
  std::string lower = foundation::lowercase(foundation::trimmed(vendor));
  return foundation::hasPrefix(lower, "qx") || foundation::hasPrefix(lower, "orvan");
}

// Reads the extra USB vendor IDs from the defaults on each call. A missing or non-array setting
// gives an empty list, and matching by ID then finds nothing.
std::vector<std::uint16_t> QXUSBVendorIDs() {
  std::vector<std::uint16_t> ids;
  const foundation::Value setting = scancapture_detail::frameworkDefaults().objectForKey(kSCMUSBVendorIDsKey);
  const foundation::Array* list = setting.array();
  if (!list) return ids;
  for (const foundation::Value& v : *list) {
    const std::string* text = v.string();
    // Base 0 lets text entries be hexadecimal or decimal: "0x1234" gives 4660. A leading zero
    // means octal, so "010" gives 8. Text that is no number gives 0 and is dropped below.
    long long id = text ? std::strtoll(text->c_str(), nullptr, 0) : static_cast<long long>(v.integerValue(0));
    // The range is checked before narrowing to 16 bits; otherwise 65537 would turn into 1. Zero is
    // left out because isQXICADevice takes it as "no vendor ID".
    if (id > 0 && id <= 0xFFFF) ids.push_back(static_cast<std::uint16_t>(id));
  }
  return ids;
}

// The order decides: a matching module identifier wins even for a device on the system's network
// driver, while that driver rules out the name and USB checks after it.
bool isQXICADevice(const imagecapture::Device& device) {
  if (!device.modulePath().empty()) {
    auto bundle = foundation::Bundle::bundleWithPath(device.modulePath());
    if (bundle && foundation::hasPrefix(bundle->bundleIdentifier(), "com.qx.")) return true;
  }
  // A SANE device of the maker is served by a backend for the maker's
  // devices, unless only a generic network backend (the system's driver)
  // drives it.
  const auto& info = device.info();
  if (info.systemNetworkDriver) return false;
  if (isQXVendorName(info.vendorName)) return true;
  // What follows relies on USB descriptors, so a network device whose vendor name didn't match
  // ends here.
  if (device.transportType() != imagecapture::TransportType::USB) return false;
  if (isQXVendorName(info.usbVendorName)) return true;
  auto ids = QXUSBVendorIDs();
  return info.usbVendorID != 0 && std::find(ids.begin(), ids.end(), info.usbVendorID) != ids.end();
}

// Builds the identity from the most lasting data there is: USB names with serial number, then the
// Bonjour service, then the device's UUID. Archives store this text and isEqual compares it, so a
// change of format would separate stored devices from live ones.
std::string canonicalDeviceURI(const imagecapture::Device& device) {
  const auto& info = device.info();
  // Separators inside a name are escaped, so a serial number such as "A/1" can't be read as a
  // further part of the path. If escaping fails, the raw text is used.
  auto esc = [](const std::string& s) { return foundation::addPercentEscapes(s, "/?&=#:").value_or(s); };
  // All three parts are needed. Without a serial number, two units of one model would get the same
  // URI.
  if (device.transportType() == imagecapture::TransportType::USB && !info.usbVendorName.empty() &&
      !info.usbProductName.empty() && !info.usbSerialNumber.empty())
    return foundation::format("usb://%@/%@?serial=%@", esc(info.usbVendorName), esc(info.usbProductName),
                              esc(info.usbSerialNumber));
  if (device.transportType() == imagecapture::TransportType::TCPIP && device.bonjourServiceName() &&
      device.bonjourServiceType())
    return foundation::format("dnssd://%@.%@local./?bidi", esc(*device.bonjourServiceName()), *device.bonjourServiceType());
  return "icdevice://" + device.UUIDString();
}

// Group ID to action ID to shortcut name ID, the same shape that setWorkflowGroups builds. The
// table is made once and lives until the program ends.
const foundation::Dictionary& driverlessScanShortcutInfo() {
  static const foundation::Dictionary table{
      {"GroupScanToComputer", foundation::Dictionary{{"ScanToFile", "NameScanToFile"},
                                                     {"ScanToPDF", "NameScanToPDF"},
                                                     {"ScanPhoto", "NameScanPhoto"},
                                                     {"ScanToEmail", "NameScanToEmail"},
                                                     {"ScanToApplication", "NameScanToApplication"}}}};
  return table;
}

std::shared_ptr<SCPScanDevice> SCPScanDevice::create() { return std::make_shared<SCPScanDevice>(); }

std::shared_ptr<SCPScanDevice> SCPScanDevice::scanDeviceWithICDevice(const std::shared_ptr<imagecapture::Device>& device) {
  auto scanner = std::dynamic_pointer_cast<imagecapture::ScannerDevice>(device);
  // A device that isn't a scanner gives null, so callers must check the result.
  if (!scanner) return nullptr;
  auto d = create();
  d->uri_ = canonicalDeviceURI(*scanner);
  d->deviceName_ = scanner->name();
  d->modelName_ = scanner->info().usbProductName.empty() ? scanner->name() : scanner->info().usbProductName;
  // An unknown serial number stays unset instead of empty, and the archive then leaves it out.
  if (!scanner->serialNumberString().empty()) d->serialNumber_ = scanner->serialNumberString();
  d->icon_ = scanner->iconPath();
  d->ocrSupported_ = isQXICADevice(*scanner);
  d->icDevice_ = scanner;
  // Without functional units the capabilities stay empty. capabilitiesOfScanner would return a
  // non-empty dictionary even then, and it would look like a real answer.
  if (!scanner->functionalUnits().empty()) d->capabilities_ = capabilitiesOfScanner(*scanner);
  d->scanShortcutInfo_ = shortcutInfoOfDevice(*scanner);
  return d;
}

// Looks in three places: the device's own table, the built-in one for the maker's scanners on the
// system's network driver, then the module's Info.plist. No value means no tasks.
std::optional<foundation::Dictionary> SCPScanDevice::shortcutInfoOfDevice(const imagecapture::Device& device) {
  auto usable = [](const foundation::Dictionary& table) -> std::optional<foundation::Dictionary> {
    // Only groups of action tables count; an empty table means no tasks.
    foundation::Dictionary groups;
    // Entries that aren't dictionaries, and groups without actions, are dropped.
    for (const auto& [groupID, actions] : table)
      if (const auto* a = actions.dictionary(); a && !a->empty()) groups.set(groupID, *a);
    if (groups.empty()) return std::nullopt;
    return groups;
  };
  // The device's own table is final. If it holds no usable group, the result is "no tasks" and the
  // later sources aren't tried.
  if (const auto& info = device.info().scanShortcutInfo) return usable(*info);
  // The maker's network scanners reached without the maker's module (a
  // generic eSCL or WSD driver) offer the standard Scan to Computer tasks.
  if (device.info().systemNetworkDriver && isQXVendorName(device.info().vendorName)) return driverlessScanShortcutInfo();
  // A device module that knows the maker's models says so in its Info.plist.
  if (device.modulePath().empty()) return std::nullopt;
  auto bundle = foundation::Bundle::bundleWithPath(device.modulePath());
  if (!bundle) return std::nullopt;
  // Kept in a local because dictionary() returns a pointer into this value.
  const foundation::Value table = bundle->objectForInfoDictionaryKey(kSCPScanShortcutInfoKey);
  if (const auto* dictionary = table.dictionary()) return usable(*dictionary);
  return std::nullopt;
}

// Without a matching device the result carries only the URI, and icDeviceRep can still find the
// scanner later.
std::shared_ptr<SCPScanDevice> SCPScanDevice::scanDeviceWithURI(const std::string& uri) {
  if (auto ic = SCPDeviceBrowser::sharedBrowser()->deviceMatchingURL(uri)) return scanDeviceWithICDevice(ic);
  auto d = create();
  d->uri_ = uri;
  return d;
}

// Uses the remembered device while it exists and isn't removed; otherwise asks the browser by URI
// on each call, without remembering the answer. Null means that no scanner is available now.
std::shared_ptr<imagecapture::ScannerDevice> SCPScanDevice::icDeviceRep() const {
  if (auto d = icDevice_.lock(); d && !d->isRemoved()) return d;
  if (uri_.empty()) return nullptr;
  return std::dynamic_pointer_cast<imagecapture::ScannerDevice>(SCPDeviceBrowser::sharedBrowser()->deviceMatchingURL(uri_));
}

// Only the device and its OCR flag change; the URI, names and capabilities stay. A null device
// also leaves the OCR flag as it was.
void SCPScanDevice::setICDeviceRep(const std::shared_ptr<imagecapture::ScannerDevice>& device) {
  icDevice_ = device;
  if (device) ocrSupported_ = isQXICADevice(*device);
}

// Rebuilds the shortcut table from the groups and replaces the one held before, even one the
// device gave. Groups without an ID or actions are kept in workflowGroups_ but left out of the
// table.
void SCPScanDevice::setWorkflowGroups(foundation::Array groups) {
  workflowGroups_ = std::move(groups);
  // The shortcut table: group name ID -> action ID -> shortcut name ID.
  foundation::Dictionary info;
  for (const auto& g : workflowGroups_) {
    const auto* group = g.dictionary();
    if (!group) continue;
    std::string groupID = group->get("groupNameID").stringValue();
    const auto* actions = group->get("actions").dictionary();
    if (groupID.empty() || !actions) continue;
    info.set(groupID, *actions);
  }
  // Stays unset when no group is usable, so readers see "no table" and not an empty one.
  std::optional<foundation::Dictionary> value;
  if (!info.empty()) value = std::move(info);
  // The key must match the property name declared in keyValueClass.
  setAutomatically("scanShortcutInfo", scanShortcutInfo_, std::move(value));
}

// The source list comes from the available unit types and the details from the units themselves,
// so a source can be listed without an entry of its own.
foundation::Dictionary SCPScanDevice::capabilitiesOfScanner(const imagecapture::ScannerDevice& scanner) {
  foundation::Dictionary caps;
  foundation::Array sources;
  // Values made in place: GCC 12 misreads the move of a temporary Value here.
  for (auto type : scanner.availableFunctionalUnitTypes()) {
    if (type == imagecapture::FunctionalUnitType::Flatbed) sources.emplace_back(kSCMSourceFlatbed);
    if (type == imagecapture::FunctionalUnitType::DocumentFeeder) sources.emplace_back(kSCMSourceDocumentFeeder);
  }
  for (const auto& unit : scanner.functionalUnits()) {
    auto type = unit->type();
    if (type != imagecapture::FunctionalUnitType::Flatbed && type != imagecapture::FunctionalUnitType::DocumentFeeder)
      continue;
    foundation::Dictionary entry;
    foundation::Array res, depths, docs;
    for (int r : unit->supportedResolutions()) res.emplace_back(r);
    for (int b : unit->supportedBitDepths()) depths.emplace_back(b);
    for (int t : unit->supportedDocumentTypes()) docs.emplace_back(t);
    entry.set(kSCMCapabilityDuplexSupported, unit->supportsDuplexScanning());
    entry.set(kSCMCapabilityResolutions, res);
    entry.set(kSCMCapabilityBitDepths, depths);
    entry.set(kSCMCapabilityDocumentTypes, docs);
    // There is one entry per unit type; a second unit of the same type would replace the first.
    caps.set(type == imagecapture::FunctionalUnitType::Flatbed ? kSCMCapabilityFlatBed : kSCMCapabilityDocumentFeeder,
             entry);
  }
  caps.set(kSCMCapabilitySupportedScanSources, sources);
  return caps;
}

// Optional and empty fields are left out, and initWithArchive reads a missing key as unset. Groups
// and the shortcut table are alternatives: the table follows from the groups, so it is stored only
// when there are none.
foundation::Dictionary SCPScanDevice::propertyListRepresentation() const {
  foundation::Dictionary d;
  d.set("uri", uri_);
  d.set("deviceName", deviceName_);
  if (modelName_) d.set("modelName", *modelName_);
  if (serialNumber_) d.set("serialNumber", *serialNumber_);
  if (!icon_.empty()) d.set("icon", icon_);
  d.set("OCRSupported", ocrSupported_);
  if (!capabilities_.empty()) d.set("capabilities", capabilities_);
  if (!workflowGroups_.empty()) d.set("workflowGroups", workflowGroups_);
  // A table the device itself gave, without groups in archive form.
  else if (scanShortcutInfo_) d.set("scanShortcutInfo", *scanShortcutInfo_);
  return d;
}

// No live device is attached; icDeviceRep finds it by URI when needed.
std::shared_ptr<SCPScanDevice> SCPScanDevice::initWithArchive(const foundation::Dictionary& archive) {
  auto d = create();
  d->uri_ = archive.get("uri").stringValue();
  d->deviceName_ = archive.get("deviceName").stringValue();
  if (const auto* s = archive.get("modelName").string()) d->modelName_ = *s;
  if (const auto* s = archive.get("serialNumber").string()) d->serialNumber_ = *s;
  d->icon_ = archive.get("icon").stringValue();
  d->ocrSupported_ = archive.get("OCRSupported").boolValue();
  if (const auto* c = archive.get("capabilities").dictionary()) d->capabilities_ = *c;
  // Goes through the setter so that the shortcut table, which isn't stored beside the groups, is
  // built again.
  if (const auto* g = archive.get("workflowGroups").array()) d->setWorkflowGroups(*g);
  else if (const auto* table = archive.get("scanShortcutInfo").dictionary()) d->scanShortcutInfo_ = *table;
  return d;
}

bool SCPScanDevice::isEqual(const SCPScanDevice& other) const {
  // One URI is enough to decide: a device with a URI never equals one without. Only when both are
  // empty are the live devices compared, and two records with neither count as equal.
  if (!uri_.empty() || !other.uri_.empty()) return uri_ == other.uri_;
  return icDevice_.lock() == other.icDevice_.lock();
}

std::string SCPScanDevice::description() const {
  return foundation::format("<SCPScanDevice %@ (%@)>", deviceName_, uri_);
}

const foundation::KeyValueClass& SCPScanDevice::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<SCPScanDevice>(Object::keyValueClass(), [](auto& c) {
    c.property("uri", &SCPScanDevice::uri);
    c.property("deviceName", &SCPScanDevice::deviceName);
    c.property("capabilities", &SCPScanDevice::capabilities);
    // Needs its own getter because the table is optional: an unset one is returned as no value
    // instead of an empty dictionary.
    c.property("scanShortcutInfo", std::function<foundation::PropertyValue(const SCPScanDevice&)>(
                                       [](const SCPScanDevice& d) -> foundation::PropertyValue {
                                         if (!d.scanShortcutInfo_) return {};
                                         return foundation::Value(*d.scanShortcutInfo_);
                                       }));
  });
  return cls;
}

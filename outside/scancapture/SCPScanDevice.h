// A scan device as the capture framework knows it: identity (URI, names,
// serial number), the image-capture device behind it, and the capabilities
// read from it, with an archive form that tasks and settings store.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/key_value.h"
#include "foundation/value.h"
#include "imagecapture/scanner_device.h"

// YES when the maker's own image-capture device module drives the device: its
// module path is a bundle whose identifier begins with "com.qx.", or it is a
// device of the maker (by the vendor its driver reports, or by its USB
// manufacturer or vendor ID) that no generic network driver serves.
bool isQXICADevice(const imagecapture::Device& device);
// The maker's names as drivers report them: beginning "QX" or "Orvan".
bool isQXVendorName(std::string_view vendor);
// The maker's USB vendor IDs: the capture framework's setting
// kSCMUSBVendorIDsKey (integers, or texts such as "0x1234"); none by default,
// so USB devices are known by their manufacturer string alone.
inline constexpr const char* kSCMUSBVendorIDsKey = "QXUSBVendorIDs";
std::vector<std::uint16_t> QXUSBVendorIDs();

// The canonical URI of an image-capture device: "usb://<vendor>/<product>?serial=<serial>"
// for USB devices with their strings, "dnssd://<name>.<type>local./?bidi" for
// network devices, else "icdevice://<UUID>".
std::string canonicalDeviceURI(const imagecapture::Device& device);

// The key of a device module's Info.plist that holds the Scan to Computer
// table of the devices it drives.
inline constexpr const char* kSCPScanShortcutInfoKey = "QXScanShortcutInfo";

// The Scan to Computer table of the maker's network scanners that a generic
// network driver serves (no module of the maker describes them): the group
// "GroupScanToComputer" with the standard tasks.
const foundation::Dictionary& driverlessScanShortcutInfo();

// Keys of capabilities().
inline constexpr const char* kSCMCapabilityFlatBed = "FlatBed";
inline constexpr const char* kSCMCapabilityDocumentFeeder = "DocumentFeeder";
inline constexpr const char* kSCMCapabilityDuplexSupported = "duplexSupported";
inline constexpr const char* kSCMCapabilitySupportedScanSources = "supportedScanSources";
inline constexpr const char* kSCMCapabilityResolutions = "supportedResolutions";
inline constexpr const char* kSCMCapabilityBitDepths = "supportedBitDepths";
inline constexpr const char* kSCMCapabilityDocumentTypes = "supportedDocumentTypes";

// Observable: "capabilities", "scanShortcutInfo", "deviceName".
// Main thread only.
class SCPScanDevice : public foundation::Object {
 public:
  static std::shared_ptr<SCPScanDevice> create();  // "new": no URI yet
  static std::shared_ptr<SCPScanDevice> scanDeviceWithICDevice(const std::shared_ptr<imagecapture::Device>& device);
  static std::shared_ptr<SCPScanDevice> scanDeviceWithURI(const std::string& uri);
  // An equal, separate device from propertyListRepresentation().
  static std::shared_ptr<SCPScanDevice> initWithArchive(const foundation::Dictionary& archive);
  foundation::Dictionary propertyListRepresentation() const;

  const std::string& uri() const { return uri_; }
  void setUri(std::string uri) { uri_ = std::move(uri); }
  const std::string& deviceName() const { return deviceName_; }
  void setDeviceName(std::string name) { setAutomatically("deviceName", deviceName_, std::move(name)); }
  // None (empty optional) when the device gave none.
  const std::optional<std::string>& modelName() const { return modelName_; }
  void setModelName(std::optional<std::string> name) { modelName_ = std::move(name); }
  const std::optional<std::string>& serialNumber() const { return serialNumber_; }
  void setSerialNumber(std::optional<std::string> serial) { serialNumber_ = std::move(serial); }
  // The path of the device's picture, or empty.
  const std::string& icon() const { return icon_; }
  // The image-capture scanner, when one is known for the URI.
  std::shared_ptr<imagecapture::ScannerDevice> icDeviceRep() const;
  void setICDeviceRep(const std::shared_ptr<imagecapture::ScannerDevice>& device);
  bool isOCRSupported() const { return ocrSupported_; }

  // Empty until read (see SCPDeviceManager).
  const foundation::Dictionary& capabilities() const { return capabilities_; }
  void setCapabilities(foundation::Dictionary capabilities) {
    setAutomatically("capabilities", capabilities_, std::move(capabilities));
  }
  // Group name ID -> action ID -> shortcut name ID; none without tasks.
  // Read from the image-capture device (its description, else its device
  // module's Info.plist key kSCPScanShortcutInfoKey, else the standard table
  // for the maker's scanners on a generic network driver) when the device is
  // made.
  const std::optional<foundation::Dictionary>& scanShortcutInfo() const { return scanShortcutInfo_; }
  const foundation::Array& workflowGroups() const { return workflowGroups_; }
  void setWorkflowGroups(foundation::Array groups);
  // The task groups the application built from the shortcut table, as its
  // own objects. Setting them leaves scanShortcutInfo alone (the application
  // builds them when that changes). They are not retained: their tasks hold
  // the device, so the application keeps them. Observable
  // "workflowGroupObjects".
  std::vector<std::shared_ptr<foundation::Object>> workflowGroupObjects() const {
    std::vector<std::shared_ptr<foundation::Object>> groups;
    for (const auto& g : workflowGroupObjects_)
      if (auto strong = g.lock()) groups.push_back(std::move(strong));
    return groups;
  }
  void setWorkflowGroupObjects(const std::vector<std::shared_ptr<foundation::Object>>& groups) {
    std::vector<std::weak_ptr<foundation::Object>> weak(groups.begin(), groups.end());
    setAutomatically("workflowGroupObjects", workflowGroupObjects_, std::move(weak));
  }

  // The Scan to Computer table the image-capture layer knows for the device.
  static std::optional<foundation::Dictionary> shortcutInfoOfDevice(const imagecapture::Device& device);
  // The capabilities dictionary of a scanner whose session has read its units.
  static foundation::Dictionary capabilitiesOfScanner(const imagecapture::ScannerDevice& scanner);

  // Same URI (and, without URIs, the same image-capture device).
  bool isEqual(const SCPScanDevice& other) const;
  std::string description() const override;
  const foundation::KeyValueClass& keyValueClass() const override;

 private:
  std::string uri_;
  std::string deviceName_;
  std::optional<std::string> modelName_;
  std::optional<std::string> serialNumber_;
  std::string icon_;
  std::weak_ptr<imagecapture::ScannerDevice> icDevice_;
  bool ocrSupported_ = false;
  foundation::Dictionary capabilities_;
  std::optional<foundation::Dictionary> scanShortcutInfo_;
  foundation::Array workflowGroups_;
  std::vector<std::weak_ptr<foundation::Object>> workflowGroupObjects_;
};

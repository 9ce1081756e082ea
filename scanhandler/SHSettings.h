// SHSettings: the typed record of every action-URL parameter, with its value
// maps, its round trip to a parameter dictionary, and the two resources it
// knows ("ScanActionDefaults" and "DocumentTypeToSizeMap").
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/geometry.h"
#include "foundation/index_set.h"
#include "foundation/value.h"
#include "scanhandler/SHDictionaryAdditions.h"

namespace imagecapture {
class ScannerDevice;
class FunctionalUnit;
}  // namespace imagecapture

// Document formats as type identifiers.
inline constexpr const char* kUTTypeTIFF = "public.tiff";
inline constexpr const char* kUTTypeJPEG = "public.jpeg";
inline constexpr const char* kUTTypePDF = "com.adobe.pdf";

// The resolution that stands for the device's default.
inline constexpr std::uint64_t kSHDeviceDefaultResolution = std::numeric_limits<std::uint64_t>::max();

// A value: copies are independent. Getters of format, documentUTI and path
// fill in their derived value on first read and keep it, as the record did
// when it was read.
class SHSettings {
 public:
  SHSettings();

  // A record with the "ScanActionDefaults" entry of the action applied (the
  // defaults when there is none).
  static SHSettings defaultSettingsForActionID(const std::string& actionID);
  // The whole "ScanActionDefaults" dictionary; empty when it cannot be read
  // (tried again on the next call).
  static foundation::Dictionary presetsDictionary();

  // Fills the record from parameters (see the .cpp for each key's rule).
  void applySettingsFromDictinary(const foundation::Dictionary& parameters);
  void applySettings(const SHSettings& other);
  // The parameter dictionary; applying it to a fresh record rebuilds an
  // equal record.
  foundation::Dictionary settingsDictionary() const;
  // A new record made by applying this one.
  SHSettings copy() const;

  bool operator==(const SHSettings& other) const { return settingsDictionary() == other.settingsDictionary(); }
  std::size_t hash() const;
  std::string description() const;

  // The page size that "DocumentTypeToSizeMap" holds for documentType, or
  // the zero size.
  foundation::Size scanAreaSize() const;

  // ---- the scripting forms (SHSettingsScripting.cpp): a record whose
  // "source" and "format" are four-character codes

  // "source" and "format" through their scripting maps (absent or unknown:
  // -1 and "jpeg"); the destination "none"; an integer "resolution" (below 1
  // the device default); "path" the path of a file URL; "name"; and
  // "duplexForScripting" as plex mode 1 or 0.
  void applySettingsFromAEDictionary(const foundation::Dictionary& record);
  // The record back: codes ("SFUd", "SDEF" for values outside the maps),
  // the destination as settingsDictionary writes it, the resolution as a
  // number (300 for the device default), the path as a file URL, the name,
  // and "duplexForScripting".
  foundation::Dictionary settingsDictionaryForScripting() const;
  static SHValueMap sourceReadMapForScripting();
  static SHValueMap sourceWriteMapForScripting();
  static SHValueMap formatReadMapForScripting();
  static SHValueMap formatWriteMapForScripting();

  // ---- validation against an image-capture scanner (SHSettingsDevice.cpp)

  // A copy fitted to the device's selected functional unit: source, document
  // format, resolution, colour mode, document type, name and plex mode.
  SHSettings adjustedSettingsForDevice(const imagecapture::ScannerDevice& device) const;
  // The unit type to scan with for `source` (3 feeder, 0 flatbed, -1 auto),
  // stored as source except for an automatic pick of a feeder that is not
  // the selected unit.
  std::int64_t preferredFunctionalUnitTypeForDevice(const imagecapture::ScannerDevice& device);
  // The record's own type identifier; for format "auto" JPEG on a flatbed,
  // PDF on a feeder; else the device's.
  std::string preferredDocumentUTIForDevice(const imagecapture::ScannerDevice& device) const;
  // Black-and-white only where the unit offers 1-bit depth, and always where
  // it offers nothing else.
  std::uint64_t validatedColorModeForDevice(const imagecapture::ScannerDevice& device) const;
  // A type the unit supports, else 0 (a feeder without a flatbed beside it:
  // its largest type).
  std::uint64_t validatedDocumentTypeForDevice(const imagecapture::ScannerDevice& device) const;
  // The largest size-map type the feeder supports, else its first supported
  // type (0 when it lists none).
  static std::uint64_t documentTypeOfLargestSizeForADFUnit(const imagecapture::FunctionalUnit& unit);

  // ---- fields
  std::int64_t source() const { return source_; }
  void setSource(std::int64_t source) { source_ = source; }
  // "default" unless set; cleared by setDocumentUTI.
  std::optional<std::string> format() const;
  void setFormat(std::optional<std::string> format);
  // Derived from format unless set; cleared by setFormat.
  std::optional<std::string> documentUTI() const;
  void setDocumentUTI(std::optional<std::string> documentUTI);
  // The user's Pictures folder unless set; a leading "~" is expanded.
  std::optional<std::string> path() const;
  void setPath(std::optional<std::string> path);
  const std::optional<std::string>& name() const { return name_; }
  void setName(std::optional<std::string> name) { name_ = std::move(name); }
  const std::optional<std::string>& destination() const { return destination_; }
  void setDestination(std::optional<std::string> destination) { destination_ = std::move(destination); }
  std::uint64_t resolution() const { return resolution_; }
  void setResolution(std::uint64_t resolution) { resolution_ = resolution; }
  double scanNextPageTimeout() const { return scanNextPageTimeout_; }
  void setScanNextPageTimeout(double seconds) { scanNextPageTimeout_ = seconds; }
  std::uint64_t scanType() const { return scanType_; }
  void setScanType(std::uint64_t type) { scanType_ = type; }
  bool isMultiPageScan() const { return multiPageScan_; }
  void setMultiPageScan(bool on) { multiPageScan_ = on; }
  std::uint64_t plexMode() const { return plexMode_; }
  void setPlexMode(std::uint64_t mode) { plexMode_ = mode; }
  const std::optional<std::string>& deviceSerialNumber() const { return deviceSerialNumber_; }
  void setDeviceSerialNumber(std::optional<std::string> serial) { deviceSerialNumber_ = std::move(serial); }
  bool isTestModeEnabled() const { return testModeEnabled_; }
  void setTestModeEnabled(bool on) { testModeEnabled_ = on; }
  bool isConfigurationModeEnabled() const { return configurationModeEnabled_; }
  void setConfigurationModeEnabled(bool on) { configurationModeEnabled_ = on; }
  const std::optional<std::string>& deviceModelName() const { return deviceModelName_; }
  void setDeviceModelName(std::optional<std::string> name) { deviceModelName_ = std::move(name); }
  std::uint64_t colorMode() const { return colorMode_; }
  void setColorMode(std::uint64_t mode) { colorMode_ = mode; }
  std::uint64_t documentType() const { return documentType_; }
  void setDocumentType(std::uint64_t type) { documentType_ = type; }
  const std::optional<std::string>& applicationID() const { return applicationID_; }
  void setApplicationID(std::optional<std::string> id) { applicationID_ = std::move(id); }
  const std::optional<std::string>& deviceUUID() const { return deviceUUID_; }
  void setDeviceUUID(std::optional<std::string> uuid) { deviceUUID_ = std::move(uuid); }

  // ---- value maps (built fresh on every call; write maps are the exact inverses)
  static SHValueMap sourceReadMap();
  static SHValueMap sourceWriteMap();
  static SHValueMap scanTypeReadMap();
  static SHValueMap scanTypeWriteMap();
  static SHValueMap plexModeReadMap();
  static SHValueMap plexModeWriteMap();
  static SHValueMap colorModeReadMap();
  static SHValueMap colorModeWriteMap();
  static SHValueSet supportedFormats();
  static SHValueSet supportedDestinations();
  static SHValueMap formatToUTIMap();
  static SHValueMap UTIToFormatMap();

  // "DocumentTypeToSizeMap": document type to its size text "{w, h}"
  // (millimetres), loaded once; empty when unreadable.
  static const std::map<std::uint64_t, std::string>& documentTypeToSizeMap();
  // Its types, largest area first (equal areas by type).
  static const std::vector<std::uint64_t>& supportedDocumentTypesOrderedDescendingBySize();

  // The requested resolution limited to the available values around the
  // default: upper is the smallest available value at or above the default
  // (else the largest), lower the largest below it (else the smallest above
  // 0); the request is clamped into [lower, upper] and answered with lower
  // when strictly nearer to it, else upper. A device default request gives
  // upper; a default of all bits gives all bits; nothing available gives the
  // request unchanged.
  static std::uint64_t limitResolution(std::uint64_t requested, const foundation::IndexSet& availableValues,
                                       std::uint64_t defaultValue);

 private:
  std::int64_t source_ = -2;
  mutable std::optional<std::string> format_;
  mutable std::optional<std::string> documentUTI_;
  mutable std::optional<std::string> path_;
  std::optional<std::string> name_;
  std::optional<std::string> destination_;
  std::uint64_t resolution_ = kSHDeviceDefaultResolution;
  double scanNextPageTimeout_ = 60.0;
  std::uint64_t scanType_ = 0;
  bool multiPageScan_ = false;
  std::uint64_t plexMode_ = 0;
  std::optional<std::string> deviceSerialNumber_;
  bool testModeEnabled_ = false;
  bool configurationModeEnabled_ = false;
  std::optional<std::string> deviceModelName_;
  std::uint64_t colorMode_ = 0;
  std::uint64_t documentType_ = 0;
  std::optional<std::string> applicationID_;
  std::optional<std::string> deviceUUID_;
};

template <>
struct std::hash<SHSettings> {
  std::size_t operator()(const SHSettings& s) const noexcept { return s.hash(); }
};

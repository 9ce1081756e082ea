// The parameter record fitted to an image-capture scanner: its selected
// unit's type, formats, resolutions, bit depths, document types and duplex.
#include <algorithm>

#include "imagecapture/scanner_device.h"
#include "scanhandler/SHSettings.h"

using imagecapture::FunctionalUnit;
using imagecapture::FunctionalUnitType;
using imagecapture::ScannerDevice;

namespace {

constexpr std::int64_t kFlatbed = static_cast<std::int64_t>(FunctionalUnitType::Flatbed);
constexpr std::int64_t kFeeder = static_cast<std::int64_t>(FunctionalUnitType::DocumentFeeder);

// A device without a selected unit answers like an empty flatbed: type 0 and
// no values.
std::int64_t unitType(const FunctionalUnit* unit) { return unit ? static_cast<std::int64_t>(unit->type()) : kFlatbed; }

template <class T>
bool contains(const std::vector<T>& values, T value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

bool offers(const ScannerDevice& device, FunctionalUnitType type) {
  return contains(device.availableFunctionalUnitTypes(), type);
}

}  // namespace

SHSettings SHSettings::adjustedSettingsForDevice(const ScannerDevice& device) const {
  SHSettings adjusted = copy();
  const auto unit = device.selectedFunctionalUnit();
  const std::int64_t type = unitType(unit.get());

  adjusted.setSource(type);
  adjusted.setDocumentUTI(preferredDocumentUTIForDevice(device));

  foundation::IndexSet available;
  if (unit)
    for (int r : unit->preferredResolutions())
      if (r > 0) available.add(static_cast<std::size_t>(r));
  const std::uint64_t unitDefault = unit && unit->resolution() > 0 ? static_cast<std::uint64_t>(unit->resolution()) : 0;
  adjusted.setResolution(limitResolution(adjusted.resolution(), available, unitDefault));

  adjusted.setColorMode(validatedColorModeForDevice(device));
  adjusted.setDocumentType(validatedDocumentTypeForDevice(device));

  if (!adjusted.name() || adjusted.name()->empty()) {
    adjusted.setName(device.documentName());
    if (adjusted.name()->empty()) adjusted.setName(std::string("Scan"));
  }

  if (type == kFeeder) {
    const bool duplex = unit && unit->supportsDuplexScanning();
    if (!duplex && adjusted.plexMode() == 1) adjusted.setPlexMode(0);
  } else {
    adjusted.setPlexMode(0);
  }
  return adjusted;
}

std::int64_t SHSettings::preferredFunctionalUnitTypeForDevice(const ScannerDevice& device) {
  const auto unit = device.selectedFunctionalUnit();
  const std::int64_t current = unitType(unit.get());
  const bool feeder = offers(device, FunctionalUnitType::DocumentFeeder);
  const bool flatbed = offers(device, FunctionalUnitType::Flatbed);
  auto flatbedFirst = [&] { return flatbed ? kFlatbed : feeder ? kFeeder : current; };

  std::int64_t result = current;
  switch (source_) {
    case kFeeder:
      result = feeder ? kFeeder : flatbed ? kFlatbed : current;
      break;
    case kFlatbed:
      result = flatbedFirst();
      break;
    case -1:
      if (current == kFeeder) {
        result = unit && unit->documentLoaded() ? kFeeder : flatbedFirst();
      } else if (feeder) {
        return kFeeder;  // an automatic pick of the feeder leaves the source automatic
      } else {
        result = flatbedFirst();
      }
      break;
    default:
      break;
  }
  source_ = result;
  return result;
}

std::string SHSettings::preferredDocumentUTIForDevice(const ScannerDevice& device) const {
  std::optional<std::string> own = documentUTI();
  if (own && !own->empty()) return *own;
  if (format() == std::optional<std::string>("auto")) {
    const std::int64_t type = unitType(device.selectedFunctionalUnit().get());
    if (type == kFlatbed) return kUTTypeJPEG;
    if (type == kFeeder) return kUTTypePDF;
  }
  return device.documentUTI();
}

std::uint64_t SHSettings::validatedColorModeForDevice(const ScannerDevice& device) const {
  constexpr std::uint64_t kGrayscale = 3, kBlackAndWhite = 4;
  const auto unit = device.selectedFunctionalUnit();
  const std::vector<int> depths = unit ? unit->supportedBitDepths() : std::vector<int>{};
  if (colorMode_ == kBlackAndWhite) return contains(depths, 1) ? kBlackAndWhite : kGrayscale;
  return depths == std::vector<int>{1} ? kBlackAndWhite : colorMode_;
}

std::uint64_t SHSettings::validatedDocumentTypeForDevice(const ScannerDevice& device) const {
  const auto unit = device.selectedFunctionalUnit();
  const std::int64_t type = unitType(unit.get());
  if (documentType_ != 0) {
    if (type == kFeeder || type == kFlatbed) {
      const std::vector<int> supported = unit ? unit->supportedDocumentTypes() : std::vector<int>{};
      if (contains(supported, static_cast<int>(documentType_))) return documentType_;
    } else {
      return documentType_;
    }
  }
  if (type != kFeeder) return 0;
  if (offers(device, FunctionalUnitType::Flatbed)) return 0;
  return documentTypeOfLargestSizeForADFUnit(*unit);
}

std::uint64_t SHSettings::documentTypeOfLargestSizeForADFUnit(const FunctionalUnit& unit) {
  const std::vector<int>& supported = unit.supportedDocumentTypes();
  for (std::uint64_t type : supportedDocumentTypesOrderedDescendingBySize())
    if (contains(supported, static_cast<int>(type))) return type;
  if (supported.empty()) return 0;
  return static_cast<std::uint64_t>(*std::min_element(supported.begin(), supported.end()));
}

// The parameter record: parsing, writing back, value maps and resources.
#include "scanhandler/SHSettings.h"

#include <algorithm>
#include <mutex>

#include "foundation/bundle.h"
#include "foundation/dispatch.h"
#include "foundation/path_utils.h"
#include "foundation/property_list.h"
#include "foundation/standard_paths.h"
#include "foundation/strings.h"

using foundation::Dictionary;
using foundation::Value;

namespace {

// The bundle that holds this code, and so its resources.
std::shared_ptr<foundation::Bundle> classBundle() {
  // A static object lies in the loaded image that holds this code, so its address leads to the
  // right bundle. The address of a local variable would point into the stack instead.
  static const int anchor = 0;
  return foundation::Bundle::bundleForAddress(&anchor);
}

// A missing bundle, a missing file, an unreadable list and a root that is not a dictionary all
// give nullopt. The callers differ in what follows: presetsDictionary reads again on its next
// call, while documentTypeToSizeMap keeps an empty map.
std::optional<Dictionary> readResourceDictionary(const char* name) {
  auto bundle = classBundle();
  if (!bundle) return std::nullopt;
  std::string path = bundle->pathForResource(name, "plist");
  if (path.empty()) return std::nullopt;
  auto value = foundation::readPropertyListFile(path);
  if (!value || !value->isDictionary()) return std::nullopt;
  return *value->dictionary();
}

// The platform's boolean reading of a parameter: text by its first
// character after blanks, numbers by their value, anything else false.
bool booleanReading(const Value& v) {
  if (const std::string* text = v.string()) return foundation::stringBoolValue(*text);
  if (v.isNumber()) return v.boolValue();
  return false;
}

// Only text counts. A number under the key gives nullopt just as an absent key does, and the
// caller then keeps its field; empty text is still text and is taken.
std::optional<std::string> stringParameter(const Dictionary& parameters, std::string_view key) {
  if (const std::string* text = parameters.get(key).string()) return *text;
  return std::nullopt;
}

// Guards gPresets, which stays empty until a read has succeeded.
std::mutex gPresetsMutex;
std::optional<Dictionary> gPresets;

}  // namespace

SHSettings::SHSettings() : format_("default"), destination_("reveal") {}

// ---- value maps

SHValueMap SHSettings::sourceReadMap() { return {{"default", -2}, {"auto", -1}, {"flatbed", 0}, {"adf", 3}}; }
// The write maps are inverted from the read maps, so each number in a read map must belong to one
// word only; a second word for the same number would leave the inverse ambiguous.
SHValueMap SHSettings::sourceWriteMap() { return SHValueMapInverse(sourceReadMap()); }
SHValueMap SHSettings::scanTypeReadMap() { return {{"scanrequested", 0}, {"scannewpagerequested", 1}}; }
SHValueMap SHSettings::scanTypeWriteMap() { return SHValueMapInverse(scanTypeReadMap()); }
SHValueMap SHSettings::plexModeReadMap() { return {{"simplex", 0}, {"duplex", 1}, {"manualduplex", 2}}; }
SHValueMap SHSettings::plexModeWriteMap() { return SHValueMapInverse(plexModeReadMap()); }
SHValueMap SHSettings::colorModeReadMap() {
  return {{"auto", 0}, {"default", 1}, {"color", 2}, {"grayscale", 3}, {"black-and-white", 4}};
}
SHValueMap SHSettings::colorModeWriteMap() { return SHValueMapInverse(colorModeReadMap()); }
SHValueSet SHSettings::supportedFormats() { return {"default", "auto", "tiff", "jpeg", "pdf"}; }
SHValueSet SHSettings::supportedDestinations() { return {"none", "reveal", "open", "email"}; }
// "default" and "auto" are supported formats without an entry here, so a record with either of
// them has no type identifier of its own.
SHValueMap SHSettings::formatToUTIMap() { return {{"tiff", kUTTypeTIFF}, {"jpeg", kUTTypeJPEG}, {"pdf", kUTTypePDF}}; }
SHValueMap SHSettings::UTIToFormatMap() { return SHValueMapInverse(formatToUTIMap()); }

// ---- accessors with derived values

std::optional<std::string> SHSettings::format() const {
  // Three cases fill an empty format: a type identifier in the map gives its word ("public.jpeg"
  // gives "jpeg"), one outside the map gives "default", and no identifier at all gives "auto".
  if (!format_) {
    const SHValueMap map = UTIToFormatMap();
    const Value* mapped = documentUTI_ ? SHValueMapLookUp(map, Value(*documentUTI_)) : nullptr;
    if (mapped)
      format_ = mapped->stringValue();
    else
      format_ = documentUTI_ ? "default" : "auto";
  }
  return format_;
}

// Format and type identifier are two views of one choice, so setting either clears the other and
// the getter derives it again. Without the reset, documentUTI() would go on answering for the
// previous format.
void SHSettings::setFormat(std::optional<std::string> format) {
  format_ = std::move(format);
  documentUTI_.reset();
}

std::optional<std::string> SHSettings::documentUTI() const {
  // When the format has no entry in the map nothing is stored, and the lookup is repeated on the
  // next read.
  if (!documentUTI_ && format_) {
    const SHValueMap map = formatToUTIMap();
    if (const Value* mapped = SHValueMapLookUp(map, Value(*format_))) documentUTI_ = mapped->stringValue();
  }
  return documentUTI_;
}

void SHSettings::setDocumentUTI(std::optional<std::string> documentUTI) {
  documentUTI_ = std::move(documentUTI);
  format_.reset();
}

std::optional<std::string> SHSettings::path() const {
  if (!path_) {
    std::string pictures = foundation::standard_paths::picturesDirectory();
    if (!pictures.empty()) path_ = pictures;
  }
  return path_;
}

// Passing nullopt clears the stored path, so the next path() call falls back to the Pictures
// folder.
void SHSettings::setPath(std::optional<std::string> path) {
  if (path) path = foundation::path::expandingTildeInPath(*path);
  path_ = std::move(path);
}

// ---- parsing and writing

void SHSettings::applySettingsFromDictinary(const Dictionary& parameters) {
  // An empty dictionary must leave the record alone. Past this point some fields are assigned even
  // when their key is absent, such as the flags further down.
  if (parameters.empty()) return;

  source_ = objectForKey(parameters, "source", Value(source_), sourceReadMap()).integerValue();

  // A format given in the parameters replaces the current one (and its UTI)
  // even when the text is the same.
  if (SHValueSetContains(supportedFormats(), parameters.get("format")))
    setFormat(parameters.get("format").stringValue());
  else
    (void)format();

  if (SHValueSetContains(supportedDestinations(), parameters.get("destination")))
    destination_ = parameters.get("destination").stringValue();

  // The word "default" and negative numbers select the device default, and "300" gives 300. A
  // value that reads as 0 matches neither branch and keeps the current resolution.
  if (auto text = stringParameter(parameters, "resolution")) {
    const std::int64_t value = foundation::stringIntegerValue(*text);
    if (*text == "default" || value < 0)
      resolution_ = kSHDeviceDefaultResolution;
    else if (value > 0)
      resolution_ = static_cast<std::uint64_t>(value);
  }

  if (auto text = stringParameter(parameters, "path")) setPath(*text);
  if (auto text = stringParameter(parameters, "application-id")) applicationID_ = *text;
  if (auto text = stringParameter(parameters, "name")) name_ = *text;

  if (auto text = stringParameter(parameters, "scan-next-page-timeout")) {
    // A negative count is read like 0; taken as unsigned it would be a wait
    // of many years.
    const std::int64_t seconds = foundation::stringIntegerValue(*text);
    scanNextPageTimeout_ = seconds > 0 ? static_cast<double>(seconds) : 60.0;
  }

  // Unlike the text parameters, the flags are assigned unconditionally: a non-empty dictionary
  // without "multi-page" turns multi-page off.
  multiPageScan_ = booleanReading(parameters.get("multi-page"));
  // The fallback handed in here is 0, whereas "plex" and "mode" below hand in the record's current
  // value.
  scanType_ = static_cast<std::uint64_t>(integerForKey(parameters, "scan-type", 0, scanTypeReadMap()));
  plexMode_ = static_cast<std::uint64_t>(
      integerForKey(parameters, "plex", static_cast<std::int64_t>(plexMode_), plexModeReadMap()));
  colorMode_ = static_cast<std::uint64_t>(
      integerForKey(parameters, "mode", static_cast<std::int64_t>(colorMode_), colorModeReadMap()));
  if (auto text = stringParameter(parameters, "document-type"))
    documentType_ = static_cast<std::uint64_t>(foundation::stringIntegerValue(*text));
  if (auto text = stringParameter(parameters, "serial-number")) deviceSerialNumber_ = *text;
  testModeEnabled_ = booleanReading(parameters.get("test-mode"));
  configurationModeEnabled_ = booleanReading(parameters.get("configure"));
  if (auto text = stringParameter(parameters, "model-name")) deviceModelName_ = *text;
  if (auto text = stringParameter(parameters, "uuid")) deviceUUID_ = *text;
}

// The transfer goes through the dictionary, so optional texts that the other record lacks, such as
// its name, do not clear the ones set here. Its path is replaced whenever the other record can
// name one, even a derived one.
void SHSettings::applySettings(const SHSettings& other) { applySettingsFromDictinary(other.settingsDictionary()); }

SHSettings SHSettings::copy() const {
  SHSettings record;
  record.applySettings(*this);
  return record;
}

// Equality, hash, description and copy all rest on this dictionary. A new field has to be written
// here and read in applySettingsFromDictinary, or copies lose it and comparisons ignore it.
Dictionary SHSettings::settingsDictionary() const {
  Dictionary d;
  setInteger(d, source_, "source", -2, sourceWriteMap());
  setObject(d, format() ? Value(*format()) : Value(), "format", "default", supportedFormats());
  setObject(d, destination_ ? Value(*destination_) : Value(), "destination", "reveal", supportedDestinations());
  // The device default is the largest unsigned 64-bit number, which the signed parsing on the way
  // back could not hold, so it travels as a word.
  d.set("resolution", resolution_ == kSHDeviceDefaultResolution ? std::string("default") : std::to_string(resolution_));
  if (auto p = path()) d.set("path", *p);
  if (applicationID_) d.set("application-id", *applicationID_);
  if (name_) d.set("name", *name_);
  // Negative timeouts are raised to 0 first, because converting a negative double to an unsigned
  // integer is undefined. The conversion then drops fractions: 12.9 is written as "12".
  const double timeout = scanNextPageTimeout_ > 0 ? scanNextPageTimeout_ : 0;
  d.set("scan-next-page-timeout", std::to_string(static_cast<std::uint64_t>(timeout)));
  // Flags are written only when set, since the reader takes a missing flag as false.
  if (multiPageScan_) d.set("multi-page", "yes");
  setInteger(d, static_cast<std::int64_t>(scanType_), "scan-type", 0, scanTypeWriteMap());
  setInteger(d, static_cast<std::int64_t>(plexMode_), "plex", 0, plexModeWriteMap());
  if (deviceSerialNumber_) d.set("serial-number", *deviceSerialNumber_);
  if (testModeEnabled_) d.set("test-mode", "yes");
  if (configurationModeEnabled_) d.set("configure", "yes");
  if (deviceModelName_) d.set("model-name", *deviceModelName_);
  setInteger(d, static_cast<std::int64_t>(colorMode_), "mode", 0, colorModeWriteMap());
  d.set("document-type", std::to_string(documentType_));
  if (deviceUUID_) d.set("uuid", *deviceUUID_);
  return d;
}

std::size_t SHSettings::hash() const {
  // Equal records have equal dictionaries, whose XML text is the same since
  // the keys are always written in one order.
  return std::hash<std::string>()(Value(settingsDictionary()).description());
}

std::string SHSettings::description() const { return Value(settingsDictionary()).description(); }

// ---- resources

Dictionary SHSettings::presetsDictionary() {
  // The lock is held during the file read, so simultaneous first callers do not both read it. The
  // result is returned by value, and no caller keeps a reference to the guarded dictionary.
  std::lock_guard lock(gPresetsMutex);
  if (!gPresets) gPresets = readResourceDictionary("ScanActionDefaults");
  return gPresets.value_or(Dictionary());
}

SHSettings SHSettings::defaultSettingsForActionID(const std::string& actionID) {
  SHSettings record;
  const Dictionary presets = presetsDictionary();
  if (const Dictionary* entry = presets.get(actionID).dictionary())
    record.applySettingsFromDictinary(*entry);
  return record;
}

const std::map<std::uint64_t, std::string>& SHSettings::documentTypeToSizeMap() {
  static foundation::OnceFlag once;
  static std::map<std::uint64_t, std::string> map;
  // The map is filled once and not changed afterwards, so the returned reference can be read
  // without a lock. Entries whose value is not text are skipped.
  foundation::dispatchOnce(once, [] {
    if (auto resource = readResourceDictionary("DocumentTypeToSizeMap"))
      for (auto [key, value] : *resource)
        if (const std::string* size = value.string())
          map[static_cast<std::uint64_t>(foundation::stringIntegerValue(key))] = *size;
  });
  return map;
}

const std::vector<std::uint64_t>& SHSettings::supportedDocumentTypesOrderedDescendingBySize() {
  static foundation::OnceFlag once;
  static std::vector<std::uint64_t> types;
  foundation::dispatchOnce(once, [] {
    auto area = [](const std::string& text) {
      auto size = foundation::sizeFromString(text);
      return size ? size->width * size->height : 0.0;
    };
    std::vector<std::pair<double, std::uint64_t>> byArea;
    // This runs the other once block inside this one, which works because each has its own flag;
    // documentTypeToSizeMap must therefore never call back here. Size text that does not parse
    // counts as area 0 and sorts behind real sizes.
    for (const auto& [type, size] : documentTypeToSizeMap()) byArea.emplace_back(area(size), type);
    // The pairs arrive in ascending type order from the map, and the stable sort keeps that order
    // among equal areas.
    std::stable_sort(byArea.begin(), byArea.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [a, type] : byArea) types.push_back(type);
  });
  return types;
}

foundation::Size SHSettings::scanAreaSize() const {
  const auto& map = documentTypeToSizeMap();
  auto it = map.find(documentType_);
  if (it == map.end()) return {};
  return foundation::sizeFromString(it->second).value_or(foundation::Size{});
}

std::uint64_t SHSettings::limitResolution(std::uint64_t requested, const foundation::IndexSet& availableValues,
                                          std::uint64_t defaultValue) {
  if (defaultValue == kSHDeviceDefaultResolution) return kSHDeviceDefaultResolution;
  // Both searches rely on the set being walked in ascending order: the first stops at its first
  // match, the second keeps its last. With 75, 150, 300 and 600 available and a default of 300,
  // upper is 300 and lower is 150.
  std::optional<std::uint64_t> upper, lower;
  for (std::size_t v : availableValues)
    if (v >= defaultValue) {
      upper = v;
      break;
    }
  // With every value below the default, the largest serves as upper. For 75 and 150 with a default
  // of 300, both bounds become 150, and so does every answer.
  if (!upper && !availableValues.empty()) upper = availableValues.last();
  for (std::size_t v : availableValues)
    if (v < defaultValue) lower = v;
  if (!lower)
    for (std::size_t v : availableValues)
      if (v > 0) {
        lower = v;
        break;
      }
  if (!upper || !lower) return requested;
  // Clamping also handles a request for the device default: as the largest possible number it
  // always comes down to upper.
  std::uint64_t clamped = requested;
  if (clamped < *lower) clamped = *lower;
  if (clamped > *upper) clamped = *upper;
  const long double toLower = static_cast<long double>(clamped) - static_cast<long double>(*lower);
  const long double toUpper = static_cast<long double>(*upper) - static_cast<long double>(clamped);
  // Between 150 and 300, a request of 200 is 50 from lower and 100 from upper and gives 150. A
  // request of 225 is equally far from both, and the strict comparison gives 300.
  return toLower < toUpper ? *lower : *upper;
}

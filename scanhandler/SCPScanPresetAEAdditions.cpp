// Scan presets from and to scripts.
#include "scanhandler/SCPScanPresetAEAdditions.h"

#include "foundation/four_char_code.h"
#include "foundation/strings.h"
#include "scancapture/SCPConstants.h"
#include "scancapture/SCPScanPreset.h"

using foundation::Dictionary;
using foundation::Value;

// Translates scan options between script records and capture presets through fixed tables chosen
// by option name. On the way in, a four-character code, held as an integer, is looked up in the
// option's read map and replaced by the framework's value. On the way out, that value is looked up
// in the write map and replaced by a word. The directions are not mirror images, since codes come
// in and words go out. The maps are built anew on each call, so no state is shared between
// conversions.
Value SHScriptCode(std::string_view code) { return Value(static_cast<std::int64_t>(foundation::fourCharCode(code))); }

namespace {

using Maps = SCPScanPresetAEAdditions;

// The options whose values pass as the script gives them.
bool isCopiedOption(std::string_view name) {
  // These options have no read map, so the conversion would drop them as unknown if this test did
  // not come first.
  return name == kSCMResolutionOptionName || name == kSCMDeskewOptionName || name == kSCMDuplexOptionName;
}

}  // namespace

// ---- read maps: script code to the framework's choice value

SHValueMap Maps::typeOptionReadMap() {
  // "SAUT" is a key here and in the source map. The option name picks the map before the code is
  // looked up, so the shared code cannot mix the two.
  return {{SHScriptCode("SAUT"), kSCMTypeAutomatic}, {SHScriptCode("STph"), kSCMTypePhoto},
          {SHScriptCode("STdc"), kSCMTypeDocument}};
}
SHValueMap Maps::sourceOptionReadMap() {
  return {{SHScriptCode("SAUT"), kSCMSourceAutomatic}, {SHScriptCode("SFUf"), kSCMSourceFlatbed},
          {SHScriptCode("SFUa"), kSCMSourceDocumentFeeder}};
}
SHValueMap Maps::orientationOptionReadMap() {
  return {{SHScriptCode("SORl"), kSCMOrientationLandscape}, {SHScriptCode("SORp"), kSCMOrientationPortrait}};
}
SHValueMap Maps::modeOptionReadMap() {
  // The enhanced modes (1, 4) are no choices of this framework: a preset
  // made with them keeps its default mode.
  return {{SHScriptCode("SMsc"), kSCMModeColor}, {SHScriptCode("SMoc"), 1}, {SHScriptCode("SMgs"), kSCMModeGrayscale},
          {SHScriptCode("SMbw"), kSCMModeBlackAndWhite}, {SHScriptCode("SMog"), 4}};
}
SHValueMap Maps::cropOptionReadMap() {
  // What scripts call "maximal" is expressed as no crop size at all. Each size here also has a
  // text in the crop write map; a size added only here would be accepted from scripts but left out
  // of the record given back.
  return {{SHScriptCode("MSmx"), kSCMCropSizeNone},        {SHScriptCode("MSib"), kSCMCropSizeItemBounds},
          {SHScriptCode("MS46"), kSCMCropSize4x6},         {SHScriptCode("MS57"), kSCMCropSize5x7},
          {SHScriptCode("MS68"), kSCMCropSize6x8},         {SHScriptCode("MS81"), kSCMCropSize8x10},
          {SHScriptCode("MSA4"), kSCMMetricCropSizeA4},    {SHScriptCode("MSA5"), kSCMMetricCropSizeA5},
          {SHScriptCode("MSA3"), kSCMMetricCropSizeA3},    {SHScriptCode("MSlt"), kSCMUSCropSizeUSLetter},
          {SHScriptCode("MSlg"), kSCMUSCropSizeUSLegal},   {SHScriptCode("MStb"), kSCMUSCropSizeTabloid}};
}
// The plain numbers 0 and 1 are also the keys of the optimize write map, where they read "scanning
// speed" and "image quality", so both maps must change together.
SHValueMap Maps::optimizeOptionReadMap() { return {{SHScriptCode("SOss"), 0}, {SHScriptCode("SOiq"), 1}}; }
SHValueMap Maps::bindingsOptionReadMap() {
  // A binding on the long edge is "side" in the write map and one on the short edge is "top".
  return {{SHScriptCode("SBsb"), kSCMBindingLongEdge}, {SHScriptCode("SBtb"), kSCMBindingShortEdge}};
}

// ---- write maps: the framework's choice value to text

SHValueMap Maps::typeOptionWriteMap() {
  return {{kSCMTypeAutomatic, "automatic"}, {kSCMTypePhoto, "picture"}, {kSCMTypeDocument, "text document"}};
}
SHValueMap Maps::sourceOptionWriteMap() {
  return {{kSCMSourceAutomatic, "automatic"}, {kSCMSourceFlatbed, "flatbed"}, {kSCMSourceDocumentFeeder, "adf"}};
}
SHValueMap Maps::orientationOptionWriteMap() {
  return {{kSCMOrientationLandscape, "landscape"}, {kSCMOrientationPortrait, "portrait"}};
}
SHValueMap Maps::modeOptionWriteMap() {
  // The keys 1 and 4 repeat the numbers of the mode read map and must stay equal to them, or the
  // enhanced modes would lose their texts.
  return {{kSCMModeColor, "color"},
          {1, "enhanced color"},
          {kSCMModeGrayscale, "grayscale"},
          {kSCMModeBlackAndWhite, "black and white"},
          {4, "enhanced gray"}};
}
SHValueMap Maps::cropOptionWriteMap() {
  return {{kSCMCropSizeNone, "maximal"},        {kSCMCropSizeItemBounds, "item bounds"},
          {kSCMCropSize4x6, "four by six"},     {kSCMCropSize5x7, "five by seven"},
          {kSCMCropSize6x8, "six by eight"},    {kSCMCropSize8x10, "eight by ten"},
          {kSCMMetricCropSizeA4, "A4"},         {kSCMMetricCropSizeA5, "A5"},
          {kSCMMetricCropSizeA3, "A3"},         {kSCMUSCropSizeUSLetter, "US Letter"},
          {kSCMUSCropSizeUSLegal, "US Legal"},  {kSCMUSCropSizeTabloid, "tabloid"}};
}
SHValueMap Maps::optimizeOptionWriteMap() { return {{0, "scanning speed"}, {1, "image quality"}}; }
SHValueMap Maps::bindingsOptionWriteMap() { return {{kSCMBindingLongEdge, "side"}, {kSCMBindingShortEdge, "top"}}; }
SHValueMap Maps::booleanValueMap() { return {{true, "true"}, {false, "false"}}; }

// ---- the fixed tables

std::optional<SHValueMap> Maps::readMapForOptionName(std::string_view name) {
  // The maps are returned by value, so a caller may keep or change its copy without touching the
  // table.
  if (name == kSCMTypeOptionName) return typeOptionReadMap();
  if (name == kSCMSourceOptionName) return sourceOptionReadMap();
  if (name == kSCMOrientationOptionName) return orientationOptionReadMap();
  if (name == kSCMModeOptionName) return modeOptionReadMap();
  if (name == kSCMCropOptionName) return cropOptionReadMap();
  if (name == kSCMOptimizeOptionName) return optimizeOptionReadMap();
  if (name == kSCMBindingsOptionName) return bindingsOptionReadMap();
  return std::nullopt;
}

std::optional<SHValueMap> Maps::writeMapForOptionName(std::string_view name) {
  if (name == kSCMTypeOptionName) return typeOptionWriteMap();
  if (name == kSCMSourceOptionName) return sourceOptionWriteMap();
  if (name == kSCMOrientationOptionName) return orientationOptionWriteMap();
  if (name == kSCMModeOptionName) return modeOptionWriteMap();
  if (name == kSCMCropOptionName) return cropOptionWriteMap();
  if (name == kSCMOptimizeOptionName) return optimizeOptionWriteMap();
  if (name == kSCMBindingsOptionName) return bindingsOptionWriteMap();
  // Deskew and duplex have a write map but no read map: they are copied on the way in and turned
  // into words on the way out. Resolution has neither, so its caller formats it.
  if (name == kSCMDeskewOptionName || name == kSCMDuplexOptionName) return booleanValueMap();
  return std::nullopt;
}

// ---- conversions

Dictionary Maps::mappedParametersWithAEParameters(const Dictionary& record) {
  // The empty name: the framework's standard preset name.
  Dictionary parameters{{kSCMPresetNameKey, ""}};
  for (const auto& [key, value] : record) {
    // A record with source "SFUf", resolution 300 and an unknown key "x" gives the framework's
    // flatbed value, 300 unchanged and nothing for "x".
    if (isCopiedOption(key)) {
      parameters.set(key, value);
      continue;
    }
    auto map = readMapForOptionName(key);
    if (!map) continue;
    // A code missing from the map leaves the key out altogether instead of storing an empty value,
    // so the preset is not told of that option.
    if (const Value* mapped = SHValueMapLookUp(*map, value)) parameters.set(key, *mapped);
  }
  return parameters;
}

std::shared_ptr<SCPScanPreset> Maps::presetWithAEParameters(const foundation::PropertyDictionary& arguments) {
  const Dictionary* record = arguments.get("scanParameters").toValue().dictionary();
  return SCPScanPreset::presetWithParameters(mappedParametersWithAEParameters(record ? *record : Dictionary()));
}

Dictionary Maps::AEPropertyListRepresentation(const SCPScanPreset& preset) {
  Dictionary record;
  for (const auto& [key, value] : preset.propertyListRepresentation()) {
    // Resolution has to be caught before the table is asked, because without a write map it would
    // be skipped. A value of 300 becomes the text "300".
    if (key == kSCMResolutionOptionName) {
      record.set(key, foundation::format("%@", value.integerValue()));
      continue;
    }
    auto map = writeMapForOptionName(key);
    if (!map) continue;
    // A flatbed source becomes "flatbed" and a duplex value of true becomes "true". A value
    // without a text drops its option from the record, so a reader cannot count on finding each
    // key.
    if (const Value* text = SHValueMapLookUp(*map, value)) record.set(key, *text);
  }
  return record;
}

// Output parameters from and to scripts.
#include "scanhandler/SHDictionaryAEAdditions.h"

#include "foundation/strings.h"
#include "scanhandler/SCPScanPresetAEAdditions.h"
#include "scanoutput/SOConstants.h"
#include "scanoutput/SOMainController.h"

using foundation::Dictionary;
using foundation::Value;

namespace {

// A choice of the output parameters: script code, output value, readable text.
struct Choice {
  // The plain four characters. They become a script code through SHScriptCode only when a read map
  // is built.
  const char* code;
  // The output framework's spelling and the hinge of both directions: read maps end in it and
  // write maps start from it, so a changed value here changes both.
  const char* value;
  // Used by the write maps alone. A written record therefore carries "German" where a script gives
  // "SLde".
  const char* text;
};

// The languages.
const Choice kLanguages[] = {
    {"SLen", "ENGLISH", "English"},     {"SLda", "DANISH", "Danish"},
    {"SLde", "GERMAN", "German"},       {"SLes", "SPANISH", "Spanish"},
    {"SLfi", "FINNISH", "Finnish"},     {"SLfr", "FRENCH", "French"},
    {"SLit", "ITALIAN", "Italian"},     {"SLja", "JAPANESE", "Japanese"},
    {"SLko", "KOREAN", "Korean"},       {"SLnl", "DUTCH", "Dutch"},
    {"SLno", "NORWAGIAN-BOKMAL", "Norwegian Bokmål"},
    {"SLpt", "PORTUGUESE", "Portuguese"}, {"SLru", "RUSSIAN", "Russian"},
    {"SLsv", "SWEDISH", "Swedish"},     {"SLcn", "SIMPLIFIED CHINESE", "Simplified Chinese"},
    {"SLtw", "TRADITIONAL CHINESE", "Traditional Chinese"},
};

// The formats.
const Choice kFormats[] = {
    {"STIF", kDestImageTIFFType, "TIFF"},       {"SPNG", kDestImagePNGType, "PNG"},
    {"SJPG", kDestImageJPEGType, "JPEG"},       {"SJP2", kDestImageJPEG2000Type, "JPEG 2000"},
    {"SPDF", kDestImagePDFType, "PDF"},         {"SPDS", kDestImagePDF_SearchType, "PDF searchable"},
    {"SRTF", kDestImageRTFType, "RTF"},         {"STXT", kDestImageTXTType, "TXT"},
};

// Script code to output value, and output value to readable text.
template <std::size_t N>
SHValueMap readMapOf(const Choice (&choices)[N]) {
  // N is deduced from the array, so a new row needs no other change. Pairs keep the table's order
  // and the look-up takes the first match, so a repeated code would never reach its later row.
  SHValueMap map;
  for (const auto& c : choices) map.emplace_back(SHScriptCode(c.code), c.value);
  return map;
}
template <std::size_t N>
SHValueMap writeMapOf(const Choice (&choices)[N]) {
  // Not the inverse of the read map: for German the read map holds "SLde" to "GERMAN", this one
  // "GERMAN" to "German".
  SHValueMap map;
  for (const auto& c : choices) map.emplace_back(c.value, c.text);
  return map;
}

// Applies the record to the options at `keys` of `options`.
void updateOptions(Dictionary& options, const std::vector<std::string>& keys, const Dictionary& record) {
  // The loop follows the output keys, not the record, so a record entry that fits none of these
  // keys is ignored and adds nothing to the options.
  for (const auto& outputKey : keys) {
    auto scriptKey = SHDictionaryMapping::AEKeyForSOMKey(outputKey);
    // A nested options dictionary may hold keys that scripts cannot name; they keep their values.
    if (!scriptKey) continue;
    const Value* given = record.find(*scriptKey);
    if (!given) continue;
    // These two have no read map, so they must be stored before the look-up below, which would
    // skip them. Their values are taken over without a check of type or range.
    if (*scriptKey == kSHQualityOptionKey || *scriptKey == kSHCombineOptionKey) {
      options.set(outputKey, *given);
      continue;
    }
    auto map = SHDictionaryMapping::readMapForScriptKey(*scriptKey);
    if (!map) continue;
    // A script code is replaced by the output value: "SLde" for a language key stores "GERMAN". A
    // code the map lacks leaves the earlier value standing.
    if (const Value* mapped = SHValueMapLookUp(*map, *given)) options.set(outputKey, *mapped);
  }
}

// The way back from updateOptions. Entries are stored under the script key, so if two of the keys
// shared one, the later would overwrite the earlier; the lists of outputKeysOfFormat hold each
// script key at most once.
void describeOptions(Dictionary& record, const Dictionary& options, const std::vector<std::string>& keys) {
  for (const auto& outputKey : keys) {
    const Value* value = options.find(outputKey);
    auto scriptKey = SHDictionaryMapping::AEKeyForSOMKey(outputKey);
    if (!value || !scriptKey) continue;
    // Quality is a free number without a write map and would be dropped below, so it is turned
    // into text here; 75 becomes "75". Combine needs no such branch, because it does have a write
    // map.
    if (*scriptKey == kSHQualityOptionKey) {
      record.set(*scriptKey, foundation::format("%@", *value));
      continue;
    }
    auto map = SHDictionaryMapping::writeMapForScriptKey(*scriptKey);
    if (!map) continue;
    // A value outside the map is left out of the record instead of being written in its raw
    // spelling.
    if (const Value* text = SHValueMapLookUp(*map, *value)) record.set(*scriptKey, *text);
  }
}

}  // namespace

// ---- NSDictionary(Mapping)

std::optional<std::string> SHDictionaryMapping::AEKeyForSOMKey(std::string_view outputKey) {
  // Built once, on the first call. Several output keys share one script key, so the table cannot
  // be read backwards without knowing the format; outputKeysOfFormat supplies that part.
  static const std::vector<std::pair<std::string, std::string>> table = {
      {kCurrentSelectedFileFormat, kSHFormatOptionKey},
      {kJPEG_ImageQualityKey, kSHQualityOptionKey},
      {kJPEG2000_ImageQualityKey, kSHQualityOptionKey},
      {kPDF_ImageQualityKey, kSHQualityOptionKey},
      {kPDF_MultiPageKey, kSHCombineOptionKey},
      {kPDFSearch_MultiPageKey, kSHCombineOptionKey},
      {kRTF_MultiPageKey, kSHCombineOptionKey},
      {kTXT_MultiPageKey, kSHCombineOptionKey},
      {kPDFSearch_OCRTextLanguageKey, kSHOCRLanguageOptionKey},
      {kRTF_OCRTextLanguageKey, kSHOCRLanguageOptionKey},
      {kTXT_OCRTextLangauge, kSHOCRLanguageOptionKey},
      {kOCRTextLayout, kSHOCRTextLayoutOptionKey},
  };
  for (const auto& [output, script] : table)
    if (output == outputKey) return script;
  return std::nullopt;
}

// Used when the options lie at the top of the parameters. Each key listed here also needs a row in
// AEKeyForSOMKey, or reading and writing skip it silently.
std::vector<std::string> SHDictionaryMapping::outputKeysOfFormat(std::string_view format) {
  if (format == kDestImageJPEGType) return {kJPEG_ImageQualityKey};
  if (format == kDestImageJPEG2000Type) return {kJPEG2000_ImageQualityKey};
  if (format == kDestImagePDFType) return {kPDF_ImageQualityKey, kPDF_MultiPageKey};
  // The layout key is the same for searchable PDF, RTF and TXT, so at the top level these three
  // share one layout value, while their language and combine keys are separate.
  if (format == kDestImagePDF_SearchType) return {kPDFSearch_MultiPageKey, kPDFSearch_OCRTextLanguageKey, kOCRTextLayout};
  if (format == kDestImageRTFType) return {kRTF_MultiPageKey, kRTF_OCRTextLanguageKey, kOCRTextLayout};
  if (format == kDestImageTXTType) return {kTXT_MultiPageKey, kTXT_OCRTextLangauge, kOCRTextLayout};
  // TIFF and PNG end here: they have no options that scripts can set.
  return {};
}

// These maps are built anew for each call and returned by value. Keep the result in a variable
// while using a pointer from SHValueMapLookUp, since the pointer leads into the map.
SHValueMap SHDictionaryMapping::formatOptionReadMap() { return readMapOf(kFormats); }
SHValueMap SHDictionaryMapping::formatOptionWriteMap() { return writeMapOf(kFormats); }
SHValueMap SHDictionaryMapping::OCRLanguageOptionReadMap() { return readMapOf(kLanguages); }
SHValueMap SHDictionaryMapping::OCRLanguageOptionWriteMap() { return writeMapOf(kLanguages); }
SHValueMap SHDictionaryMapping::OCRTextLayoutOptionReadMap() {
  return {{SHScriptCode("STLa"), "source"}, {SHScriptCode("STLo"), "styled"}};
}
// The readable words differ from the output values: the code "STLo" is stored as "styled" and
// written back as "flowed".
SHValueMap SHDictionaryMapping::OCRTextLayoutOptionWriteMap() { return {{"source", "framed"}, {"styled", "flowed"}}; }
SHValueMap SHDictionaryMapping::combineOptionWriteMap() { return {{true, "true"}, {false, "false"}}; }

std::optional<SHValueMap> SHDictionaryMapping::readMapForScriptKey(std::string_view key) {
  if (key == kSHFormatOptionKey) return formatOptionReadMap();
  if (key == kSHOCRLanguageOptionKey) return OCRLanguageOptionReadMap();
  if (key == kSHOCRTextLayoutOptionKey) return OCRTextLayoutOptionReadMap();
  // Quality and combine arrive here too, which is why updateOptions handles them beforehand.
  return std::nullopt;
}

std::optional<SHValueMap> SHDictionaryMapping::writeMapForScriptKey(std::string_view key) {
  if (key == kSHFormatOptionKey) return formatOptionWriteMap();
  if (key == kSHOCRLanguageOptionKey) return OCRLanguageOptionWriteMap();
  if (key == kSHOCRTextLayoutOptionKey) return OCRTextLayoutOptionWriteMap();
  // Combine has a map only in this direction.
  if (key == kSHCombineOptionKey) return combineOptionWriteMap();
  return std::nullopt;
}

// ---- NSMutableDictionary(AEAdditions)

void SHDictionaryAEAdditions::updateWithAEParameters(Dictionary& parameters, const Dictionary& record) {
  // The format must come first, because the second step reads it to find which options to change.
  // With JPEG chosen and a record of "SPDF" and quality 80, this order sets the PDF quality; the
  // reverse order would set the JPEG quality.
  updateFormatWithAEParameters(parameters, record);
  updateParametersWithAEParameters(parameters, record);
}

void SHDictionaryAEAdditions::updateFormatWithAEParameters(Dictionary& parameters, const Dictionary& record) {
  const Value* given = record.find(kSHFormatOptionKey);
  if (!given) return;
  const SHValueMap formats = SHDictionaryMapping::formatOptionReadMap();
  // An unknown format code keeps the chosen format, and the record's other options then apply to
  // that one.
  if (const Value* format = SHValueMapLookUp(formats, *given)) parameters.set(kCurrentSelectedFileFormat, *format);
}

void SHDictionaryAEAdditions::updateParametersWithAEParameters(Dictionary& parameters, const Dictionary& record) {
  const std::string* format = parameters.get(kCurrentSelectedFileFormat).string();
  if (!format) return;
  if (Value* nested = parameters.find(*format); nested && nested->dictionary()) {
    // The options are changed in a copy that is then stored back under the format's value. Only
    // keys the nested dictionary already has are considered, so an option it lacks is not added.
    Dictionary options = *nested->dictionary();
    updateOptions(options, options.keys(), record);
    parameters.set(*format, std::move(options));
    return;
  }
  // Here the keys come from the fixed list, so an option missing from the parameters is added.
  updateOptions(parameters, SHDictionaryMapping::outputKeysOfFormat(*format), record);
}

// ---- NSDictionary(AEAdditions)

Dictionary SHDictionaryAEAdditions::defaultOutputPreset() {
  // A value copy is already deep: nothing of the controller's stays shared.
  return SOMainController::initWithUIType(0)->parametersDictionary();
}

Dictionary SHDictionaryAEAdditions::presetWithAEParameters(const foundation::PropertyDictionary& arguments) {
  Dictionary parameters = defaultOutputPreset();
  const Dictionary* record = arguments.get("saveParameters").toValue().dictionary();
  // Without a record the command runs on the unchanged defaults.
  if (!record) return parameters;
  updateWithAEParameters(parameters, *record);
  // The presence of the key decides, whether or not its code was known or the chosen format has a
  // language.
  if (record->contains(kSHOCRLanguageOptionKey)) parameters.set(kParametersEdited, true);
  return parameters;
}

Dictionary SHDictionaryAEAdditions::AEPropertyListRepresentation(const Dictionary& parameters) {
  Dictionary record;
  const std::string* format = parameters.get(kCurrentSelectedFileFormat).string();
  // Without a format there is no telling which options count, so the record stays empty.
  if (!format) return record;
  const SHValueMap formats = SHDictionaryMapping::formatOptionWriteMap();
  if (const Value* text = SHValueMapLookUp(formats, Value(*format))) record.set(kSHFormatOptionKey, *text);
  // The same choice between the two layouts as in updateParametersWithAEParameters; both must look
  // in the same place, or a written record would not show what was set.
  if (const Dictionary* nested = parameters.get(*format).dictionary())
    describeOptions(record, *nested, nested->keys());
  else
    describeOptions(record, parameters, SHDictionaryMapping::outputKeysOfFormat(*format));
  return record;
}

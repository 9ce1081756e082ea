// NSDictionary(Mapping), NSDictionary(AEAdditions) and
// NSMutableDictionary(AEAdditions): the output framework's parameters from
// and to scripts. A script's save-option record uses script keys
// ("formatOption", "qualityOption", "combineOption", "OCRLanguageOption",
// "OCRTextLayoutOption") with four-character codes for formats, languages
// and layouts; each script key stands for output keys of the parameters.
//
// The maps come from a fixed table keyed by script key, never from the
// record's keys. The output framework keeps each format's options side by
// side at the top of its parameters (one key per format and option, as
// task files store them); a parameters dictionary that holds a format's
// options in a dictionary under the format's value is understood too.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/property_value.h"
#include "foundation/value.h"
#include "scanhandler/SHDictionaryAdditions.h"

inline constexpr const char* kSHFormatOptionKey = "formatOption";
inline constexpr const char* kSHQualityOptionKey = "qualityOption";
inline constexpr const char* kSHCombineOptionKey = "combineOption";
inline constexpr const char* kSHOCRLanguageOptionKey = "OCRLanguageOption";
inline constexpr const char* kSHOCRTextLayoutOptionKey = "OCRTextLayoutOption";

// NSDictionary(Mapping)
struct SHDictionaryMapping {
  // The script key of an output key, or nothing.
  static std::optional<std::string> AEKeyForSOMKey(std::string_view outputKey);
  // The fixed tables: the map of a script key, or nothing.
  static std::optional<SHValueMap> readMapForScriptKey(std::string_view scriptKey);
  static std::optional<SHValueMap> writeMapForScriptKey(std::string_view scriptKey);
  // The output keys of a format's options, in a fixed order.
  static std::vector<std::string> outputKeysOfFormat(std::string_view format);

  static SHValueMap formatOptionReadMap();
  static SHValueMap OCRLanguageOptionReadMap();
  static SHValueMap OCRTextLayoutOptionReadMap();
  static SHValueMap formatOptionWriteMap();
  static SHValueMap OCRLanguageOptionWriteMap();
  static SHValueMap OCRTextLayoutOptionWriteMap();
  static SHValueMap combineOptionWriteMap();
};

// NSDictionary(AEAdditions) and NSMutableDictionary(AEAdditions)
struct SHDictionaryAEAdditions {
  // The output parameters of a scan command: the defaults changed by its
  // evaluated arguments' "saveParameters" record; with an OCR language
  // given, marked edited (kParametersEdited), so the system's language does
  // not replace it.
  static foundation::Dictionary presetWithAEParameters(const foundation::PropertyDictionary& arguments);
  // A copy of the output framework's default parameters (those of a new
  // output controller of UI type 0).
  static foundation::Dictionary defaultOutputPreset();
  // The parameters as a record of readable texts: empty without a format;
  // else the format's text, and each of its options that has a script key
  // ("qualityOption" as decimal text, the others through their write map).
  static foundation::Dictionary AEPropertyListRepresentation(const foundation::Dictionary& parameters);

  // updateFormatWithAEParameters, then updateParametersWithAEParameters.
  static void updateWithAEParameters(foundation::Dictionary& parameters, const foundation::Dictionary& record);
  // A "formatOption" its map knows replaces the chosen format.
  static void updateFormatWithAEParameters(foundation::Dictionary& parameters, const foundation::Dictionary& record);
  // Each option of the chosen format whose script key the record holds:
  // quality and combine as given, the others through their read map; a
  // value a map does not know leaves the option alone.
  static void updateParametersWithAEParameters(foundation::Dictionary& parameters, const foundation::Dictionary& record);
};

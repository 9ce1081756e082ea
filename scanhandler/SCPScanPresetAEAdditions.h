// SCPScanPreset(AEAdditions): scan presets from and to scripts. A script's
// scan-option record holds the capture framework's option names as keys
// and, for options with choices, four-character codes as values; the read
// maps turn the codes into the framework's choice values, the write maps
// the values into readable text.
//
// Which map serves an option comes from a fixed table of the options that
// have one, never from the record's keys, so a script cannot choose the
// code that runs. The map values are the capture framework's own values
// for each meaning: its flatbed is 0 and its feeder 3, its orientations
// are EXIF values, its type has no "automatic" (nor its source), so those
// codes are in no map and the framework's default stays; values a map
// gives that the framework has no choice for (the enhanced modes) leave
// its default too.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "foundation/property_value.h"
#include "foundation/value.h"
#include "scanhandler/SHDictionaryAdditions.h"

class SCPScanPreset;

// The value of a four-character code in a map.
foundation::Value SHScriptCode(std::string_view code);

struct SCPScanPresetAEAdditions {
  // The preset of a scan command: its evaluated arguments' "scanParameters"
  // record through mappedParametersWithAEParameters.
  static std::shared_ptr<SCPScanPreset> presetWithAEParameters(const foundation::PropertyDictionary& arguments);
  // Preset parameters of a scan-option record: the name empty, resolution,
  // deskew and duplex as given, every other option with a read map through
  // it; keys without a map and codes missing from one are dropped.
  static foundation::Dictionary mappedParametersWithAEParameters(const foundation::Dictionary& record);
  // The preset as a record of readable texts: every option with a write map
  // as its text, the resolution as decimal text; the rest dropped.
  static foundation::Dictionary AEPropertyListRepresentation(const SCPScanPreset& preset);

  // The fixed tables: the map of an option name, or nothing.
  static std::optional<SHValueMap> readMapForOptionName(std::string_view optionName);
  static std::optional<SHValueMap> writeMapForOptionName(std::string_view optionName);

  static SHValueMap typeOptionReadMap();
  static SHValueMap sourceOptionReadMap();
  static SHValueMap orientationOptionReadMap();
  static SHValueMap modeOptionReadMap();
  static SHValueMap cropOptionReadMap();
  static SHValueMap optimizeOptionReadMap();
  static SHValueMap bindingsOptionReadMap();
  static SHValueMap typeOptionWriteMap();
  static SHValueMap sourceOptionWriteMap();
  static SHValueMap orientationOptionWriteMap();
  static SHValueMap modeOptionWriteMap();
  static SHValueMap cropOptionWriteMap();
  static SHValueMap optimizeOptionWriteMap();
  static SHValueMap bindingsOptionWriteMap();
  // YES "true", NO "false": the deskew and duplex write maps.
  static SHValueMap booleanValueMap();
};

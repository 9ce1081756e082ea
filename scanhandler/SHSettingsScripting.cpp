// The scripting forms of the parameter record.
#include "scanhandler/SHSettings.h"

#include "foundation/url.h"
#include "scanhandler/SCPScanPresetAEAdditions.h"

using foundation::Dictionary;
using foundation::Value;

SHValueMap SHSettings::sourceReadMapForScripting() {
  return {{SHScriptCode("SFUd"), -2}, {SHScriptCode("SFUA"), -1}, {SHScriptCode("SFUf"), 0}, {SHScriptCode("SFUa"), 3}};
}
SHValueMap SHSettings::sourceWriteMapForScripting() { return SHValueMapInverse(sourceReadMapForScripting()); }
SHValueMap SHSettings::formatReadMapForScripting() {
  return {{SHScriptCode("SDEF"), "default"}, {SHScriptCode("SAUT"), "auto"}, {SHScriptCode("STIF"), "tiff"},
          {SHScriptCode("SJPG"), "jpeg"},    {SHScriptCode("SPDF"), "pdf"}};
}
SHValueMap SHSettings::formatWriteMapForScripting() { return SHValueMapInverse(formatReadMapForScripting()); }

void SHSettings::applySettingsFromAEDictionary(const Dictionary& record) {
  source_ = integerForKey(record, "source", -1, sourceReadMapForScripting());
  setFormat(objectForKey(record, "format", "jpeg", formatReadMapForScripting()).stringValue());
  destination_ = "none";
  if (auto resolution = record.get("resolution").integer())
    resolution_ = *resolution < 1 ? kSHDeviceDefaultResolution : static_cast<std::uint64_t>(*resolution);
  if (const std::string* text = record.get("path").string())
    if (auto url = foundation::Url::fromString(*text); url && url->isFileURL()) setPath(url->path());
  if (const std::string* name = record.get("name").string()) name_ = *name;
  if (const Value* duplex = record.find("duplexForScripting")) plexMode_ = duplex->boolValue() ? 1 : 0;
}

Dictionary SHSettings::settingsDictionaryForScripting() const {
  Dictionary d;
  setInteger(d, source_, "source", -2, sourceWriteMapForScripting());
  setObject(d, format() ? Value(*format()) : Value(), "format", "default", formatWriteMapForScripting());
  d.set("destination", settingsDictionary().get("destination"));
  d.set("resolution", resolution_ == kSHDeviceDefaultResolution ? std::int64_t(300) : static_cast<std::int64_t>(resolution_));
  if (auto p = path()) d.set("path", foundation::Url::fileURL(*p).absoluteString());
  if (name_) d.set("name", *name_);
  d.set("duplexForScripting", plexMode_ == 1);
  return d;
}

// Core utilities: locale identifier, colour names and country codes.
#include "core/runtime/ADMCoreUtilities.h"

#include <cstdlib>
#include <mutex>

#include "core/runtime/ADMObjectCache.h"
#include "core/runtime/DMFoundationExtensions.h"
#include "foundation/bundle.h"
#include "foundation/path_utils.h"
#include "foundation/property_list.h"
#include "foundation/strings.h"

namespace {

std::mutex& utilitiesLock() {
  static std::mutex lock;
  return lock;
}

bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<std::string> ADMCoreUtilities::localeIdentifierFromPOSIXName(const std::string& name) {
  std::string base = name.substr(0, name.find_first_of(".@"));
  if (base.empty() || base == "C" || base == "POSIX") return std::nullopt;
  auto parts = foundation::split(base, "_");
  if (parts.size() > 2) return std::nullopt;
  const std::string& language = parts[0];
  if (language.size() < 2 || language.size() > 3) return std::nullopt;
  for (char c : language) {
    if (!isASCIILetter(c)) return std::nullopt;
  }
  std::string identifier = foundation::lowercase(language);
  if (parts.size() == 2) {
    const std::string& region = parts[1];
    bool letters = region.size() == 2 && isASCIILetter(region[0]) && isASCIILetter(region[1]);
    bool digits = region.size() == 3 && isASCIIDigit(region[0]) && isASCIIDigit(region[1]) && isASCIIDigit(region[2]);
    if (!letters && !digits) return std::nullopt;
    identifier += "-" + foundation::uppercase(region);
  }
  return identifier;
}

std::optional<std::string> ADMCoreUtilities::systemLocaleString() {
  std::shared_ptr<ADMObjectCache> cache;
  {
    std::lock_guard<std::mutex> guard(utilitiesLock());
    static std::shared_ptr<ADMObjectCache> shared = ADMObjectCache::objectCache();
    cache = shared;
  }
  std::any cached = cache->cachedObjectForKey(std::string("LanguageIdentifier"), 1.0);
  if (auto* text = std::any_cast<std::string>(&cached)) return *text;

  std::optional<std::string> preferred;
  for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (!value || !*value) continue;
    std::string first = value;
    // LANGUAGE is a list of preferences; only the first counts.
    if (std::string(variable) == "LANGUAGE") first = first.substr(0, first.find(':'));
    std::string base = first.substr(0, first.find_first_of(".@"));
    if (base.empty() || base == "C" || base == "POSIX") continue;
    preferred = first;
    break;
  }
  if (!preferred) return std::nullopt;
  auto identifier = localeIdentifierFromPOSIXName(*preferred);
  if (identifier) cache->cacheObject(*identifier, std::string("LanguageIdentifier"));
  return identifier;
}

std::optional<std::string> ADMCoreUtilities::canonicalColorName(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  std::string lower = DMLowercaseString(*name);
  for (const char* word : {" ink", " cartridge", " toner", " supply"}) {
    auto at = lower.find(word);
    if (at != std::string::npos) {
      lower.erase(at);
      break;
    }
  }
  return DMStringKeepingLetters(lower);
}

// ---- ADMCountryCodes ----

namespace {

struct CountryTables {
  std::mutex lock;
  std::optional<std::string> overridePath;
  std::optional<foundation::Dictionary> codeToName;    // sDMContryCodeToNameMap
  std::optional<foundation::Dictionary> nameToRegion;  // sNameToCountryAndRegionMap
};

CountryTables& tables() {
  static CountryTables t;
  return t;
}

// Loads a table when it is not loaded yet; called under the tables' lock.
const foundation::Dictionary* loadedTable(CountryTables& t, std::optional<foundation::Dictionary>& table,
                                          const char* key) {
  if (table) return &*table;
  std::string path;
  if (t.overridePath) {
    path = *t.overridePath;
  } else {
    auto bundle = foundation::Bundle::bundleForAddress(reinterpret_cast<const void*>(&ADMCountryCodes::nameToCountryAndRegionMap));
    if (!bundle) return nullptr;
    path = bundle->pathForResource("CountryCodes", "plist");
  }
  if (path.empty()) return nullptr;
  auto plist = foundation::readPropertyListFile(path);
  if (!plist || !plist->dictionary()) return nullptr;
  const foundation::Value& inner = plist->dictionary()->get(key);
  if (!inner.dictionary()) return nullptr;
  table = *inner.dictionary();
  return &*table;
}

}  // namespace

std::optional<foundation::Dictionary> ADMCountryCodes::nameToCountryAndRegionMap() {
  auto& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  const foundation::Dictionary* map = loadedTable(t, t.nameToRegion, "NameToCountryAndRegion");
  if (!map) return std::nullopt;
  return *map;
}

std::optional<std::string> ADMCountryCodes::countryAndRegionForName(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  auto map = nameToCountryAndRegionMap();
  if (map) {
    if (const std::string* value = map->get(DMLowercaseString(*name)).string()) return *value;
  }
  return std::string("other");
}

std::optional<std::string> ADMCountryCodes::nameForCountryAndRegion(const std::optional<std::string>& countryAndRegion) {
  if (!countryAndRegion) return std::nullopt;
  auto map = nameToCountryAndRegionMap();
  if (!map) return std::nullopt;
  for (const std::string& wanted : {foundation::uppercase(*countryAndRegion), foundation::lowercase(*countryAndRegion)}) {
    std::optional<std::string> last;
    for (const auto& [name, value] : *map) {
      if (const std::string* text = value.string(); text && *text == wanted) last = name;
    }
    if (last) return last;
  }
  return std::nullopt;
}

std::optional<std::string> ADMCountryCodes::countryISOCodeForCode(const std::optional<std::string>& code) {
  if (!code) return std::nullopt;
  std::optional<std::string> name;
  {
    auto& t = tables();
    std::lock_guard<std::mutex> guard(t.lock);
    if (const foundation::Dictionary* map = loadedTable(t, t.codeToName, "CodeToName")) {
      if (const std::string* text = map->get(*code).string()) name = *text;
    }
  }
  return countryAndRegionForName(name ? name : code);
}

void ADMCountryCodes::setResourcePathForTesting(std::optional<std::string> path) {
  auto& t = tables();
  std::lock_guard<std::mutex> guard(t.lock);
  t.overridePath = std::move(path);
  t.codeToName.reset();
  t.nameToRegion.reset();
}

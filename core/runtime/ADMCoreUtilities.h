// Small exported helpers of Core: the user's language-region identifier, the
// canonical form of supply colour names, and country lookups in Core's
// "CountryCodes.plist" resource.
#pragma once

#include <optional>
#include <string>

#include "foundation/value.h"

class ADMCoreUtilities {
 public:
  // The language-region identifier of the user's first preferred language,
  // "de-DE" for "de_DE.UTF-8": from LANGUAGE (its first entry), else LC_ALL,
  // LC_MESSAGES, LANG, the first that is set and not "C" or "POSIX". None
  // when no variable names a language. Cached for 1.0 s on the current
  // clock; none is not cached.
  static std::optional<std::string> systemLocaleString();
  // Lower case, cut at the first of " ink", " cartridge", " toner",
  // " supply", with every character that is not a letter removed:
  // "Black Ink Cartridge" gives "black", "Tri-color Cartridge" "tricolor".
  static std::optional<std::string> canonicalColorName(const std::optional<std::string>& name);
  static bool isScriptManagerSupported() { return true; }

  // The identifier of one POSIX locale name ("pt_BR.UTF-8@euro" gives
  // "pt-BR"); none for "C", "POSIX" or text that names no language.
  static std::optional<std::string> localeIdentifierFromPOSIXName(const std::string& name);
};

// Lookups in the resource's two tables: "CodeToName" (ISO 3166-1 two- and
// three-letter and numeric codes to the country's name) and
// "NameToCountryAndRegion" (lower-cased names to the two-letter code). Each
// table is loaded on first use and kept; a missing resource is tried again
// on the next call.
class ADMCountryCodes {
 public:
  // The entry for the lower-cased name, or "other".
  static std::optional<std::string> countryAndRegionForName(const std::optional<std::string>& name);
  // The last name (in the resource's order) whose value is the upper-cased
  // argument, else the last whose value is the lower-cased one, else none.
  static std::optional<std::string> nameForCountryAndRegion(const std::optional<std::string>& countryAndRegion);
  // countryAndRegionForName of the code's name, or of the code itself when
  // the table has no entry for it.
  static std::optional<std::string> countryISOCodeForCode(const std::optional<std::string>& code);
  static std::optional<foundation::Dictionary> nameToCountryAndRegionMap();

  // Reads the tables from this file instead of Core's resource (none: back
  // to the resource) and forgets the loaded ones.
  static void setResourcePathForTesting(std::optional<std::string> path);
};

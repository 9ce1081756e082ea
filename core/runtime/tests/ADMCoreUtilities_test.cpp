// The locale identifier, colour names and country lookups.
#include "core/runtime/ADMCoreUtilities.h"

#include <gtest/gtest.h>

#include "foundation/clock.h"
#include "testsupport/testsupport.h"

namespace {

using testsupport::ScopedEnv;

struct LocaleCase {
  const char* language;
  const char* all;
  const char* messages;
  const char* lang;
  std::optional<std::string> expected;
};

class ADMCoreUtilitiesLocale : public ::testing::Test {
 protected:
  // Every call sees a fresh cache: the clock moves past its second.
  void SetUp() override { foundation::setCurrentClock(clock_); }
  void TearDown() override { foundation::setCurrentClock(nullptr); }
  std::shared_ptr<foundation::ManualClock> clock_ = std::make_shared<foundation::ManualClock>(foundation::Date(1000));
};

TEST_F(ADMCoreUtilitiesLocale, TakesTheFirstVariableThatNamesALanguage) {
  const LocaleCase cases[] = {
      {"pt_BR:pt", "de_DE.UTF-8", nullptr, "en_US.UTF-8", "pt-BR"},
      {nullptr, "de_DE.UTF-8", "fr_FR", "en_US.UTF-8", "de-DE"},
      {nullptr, nullptr, "fr_FR@euro", "en_US.UTF-8", "fr-FR"},
      {nullptr, nullptr, nullptr, "en_US.UTF-8", "en-US"},
      {"", "C", "POSIX", "es_419.UTF-8", "es-419"},
      {nullptr, "C.UTF-8", nullptr, "it", "it"},
      {nullptr, nullptr, nullptr, "C", std::nullopt},
      {nullptr, nullptr, nullptr, nullptr, std::nullopt},
      {nullptr, nullptr, nullptr, "../../etc_passwd", std::nullopt},
      {nullptr, nullptr, nullptr, "de_DE_x", std::nullopt},
  };
  for (const auto& c : cases) {
    auto opt = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
    ScopedEnv language("LANGUAGE", opt(c.language)), all("LC_ALL", opt(c.all)),
        messages("LC_MESSAGES", opt(c.messages)), lang("LANG", opt(c.lang));
    clock_->advance(2.0);
    EXPECT_EQ(ADMCoreUtilities::systemLocaleString(), c.expected) << (c.lang ? c.lang : "(none)");
  }
}

TEST_F(ADMCoreUtilitiesLocale, CachesTheIdentifierForOneSecond) {
  ScopedEnv language("LANGUAGE", std::nullopt), all("LC_ALL", std::nullopt), messages("LC_MESSAGES", std::nullopt);
  clock_->advance(2.0);
  {
    ScopedEnv lang("LANG", "de_DE.UTF-8");
    EXPECT_EQ(ADMCoreUtilities::systemLocaleString(), "de-DE");
  }
  ScopedEnv lang("LANG", "fr_FR.UTF-8");
  clock_->advance(0.9);
  EXPECT_EQ(ADMCoreUtilities::systemLocaleString(), "de-DE");
  clock_->advance(0.2);
  EXPECT_EQ(ADMCoreUtilities::systemLocaleString(), "fr-FR");
}

TEST(ADMCoreUtilities, CanonicalColorNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"Black Ink Cartridge", "black"}, {"Tri-color Cartridge", "tricolor"}, {"Cyan Toner Ink", "cyantoner"},
      {"Magenta", "magenta"},           {"Photo Black 2 Supply", "photoblack"}, {"YELLOW INK", "yellow"},
      {"Schwarz-Ölig Toner", "schwarzölig"}, {"ÉCRU ink", "écru"},      {"", ""},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(ADMCoreUtilities::canonicalColorName(std::string(name)), expected) << name;
  EXPECT_FALSE(ADMCoreUtilities::canonicalColorName(std::nullopt));
  EXPECT_TRUE(ADMCoreUtilities::isScriptManagerSupported());
}

TEST(ADMCountryCodes, LooksUpCoreResource) {
  EXPECT_EQ(ADMCountryCodes::countryAndRegionForName(std::string("Germany")), "DE");
  EXPECT_EQ(ADMCountryCodes::countryAndRegionForName(std::string("BOLIVIA")), "BO");
  EXPECT_EQ(ADMCountryCodes::countryAndRegionForName(std::string("Atlantis")), "other");
  EXPECT_FALSE(ADMCountryCodes::countryAndRegionForName(std::nullopt));

  // Codes go through the code table; an unknown code is tried as a name.
  EXPECT_EQ(ADMCountryCodes::countryISOCodeForCode(std::string("FRA")), "FR");
  EXPECT_EQ(ADMCountryCodes::countryISOCodeForCode(std::string("276")), "DE");
  EXPECT_EQ(ADMCountryCodes::countryISOCodeForCode(std::string("japan")), "JP");
  EXPECT_EQ(ADMCountryCodes::countryISOCodeForCode(std::string("ZZ")), "other");
  EXPECT_FALSE(ADMCountryCodes::countryISOCodeForCode(std::nullopt));

  // The last of several names, in the resource's order: the common name.
  EXPECT_EQ(ADMCountryCodes::nameForCountryAndRegion(std::string("bo")), "bolivia");
  EXPECT_EQ(ADMCountryCodes::nameForCountryAndRegion(std::string("de")), "germany");
  EXPECT_FALSE(ADMCountryCodes::nameForCountryAndRegion(std::string("zz")));
  EXPECT_FALSE(ADMCountryCodes::nameForCountryAndRegion(std::nullopt));
  EXPECT_GT(ADMCountryCodes::nameToCountryAndRegionMap()->size(), 240u);
}

TEST(ADMCountryCodes, MissingResourceGivesDefaultsAndIsTriedAgain) {
  testsupport::TempDir dir;
  ADMCountryCodes::setResourcePathForTesting(dir / "missing.plist");
  EXPECT_EQ(ADMCountryCodes::countryAndRegionForName(std::string("Germany")), "other");
  EXPECT_FALSE(ADMCountryCodes::nameForCountryAndRegion(std::string("DE")));
  EXPECT_FALSE(ADMCountryCodes::nameToCountryAndRegionMap());

  // Lower-case values are matched after the upper-case ones.
  testsupport::writeFile(dir / "missing.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CodeToName</key><dict><key>X1</key><string>Xland</string></dict>
<key>NameToCountryAndRegion</key><dict>
<key>xland</key><string>xl</string><key>old xland</key><string>XL</string><key>new xland</key><string>xl</string>
</dict></dict></plist>)");
  EXPECT_EQ(ADMCountryCodes::countryISOCodeForCode(std::string("X1")), "xl");
  EXPECT_EQ(ADMCountryCodes::nameForCountryAndRegion(std::string("xl")), "old xland");
  ADMCountryCodes::setResourcePathForTesting(std::nullopt);
  EXPECT_EQ(ADMCountryCodes::countryAndRegionForName(std::string("Germany")), "DE");
}

}  // namespace

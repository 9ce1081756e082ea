// The parameter record: reading parameters, writing them back, the round
// trip, the resources, the resolution limit and the dictionary helpers.
#include <gtest/gtest.h>

#include "scanhandler/SHDictionaryAdditions.h"
#include "scanhandler/SHSettings.h"
#include "testsupport/testsupport.h"

using foundation::Dictionary;
using foundation::Value;

namespace {

// The fixture is constructed anew for each TEST_F, so a test starts with its own home folder and
// the default path it expects is worked out from that home. The two suites further down use plain
// TEST because they touch no path.
class Settings : public ::testing::Test {
 protected:
  testsupport::TempHome home;  // the Pictures folder lies in it
  std::string pictures() const { return home.home() + "/Pictures"; }
};

TEST_F(Settings, DefaultsWriteTheDefaultDictionary) {
  SHSettings record;
  // An empty dictionary still runs the reading rules, so what follows is the result of absent
  // keys, not of the constructor alone.
  record.applySettingsFromDictinary({});
  EXPECT_EQ(record.source(), -2);
  EXPECT_EQ(record.format(), "default");
  EXPECT_FALSE(record.documentUTI());
  EXPECT_EQ(record.destination(), "reveal");
  EXPECT_EQ(record.resolution(), kSHDeviceDefaultResolution);
  EXPECT_EQ(record.scanNextPageTimeout(), 60.0);
  EXPECT_EQ(record.colorMode(), 0u);
  EXPECT_EQ(record.documentType(), 0u);
  EXPECT_EQ(record.path(), pictures());
  // The writer emits text even for numbers: the timeout 60.0 becomes "60", document type 0 becomes
  // "0", and source -2 and the device resolution both become "default". Keys such as name,
  // multi-page, test-mode and serial-number are left out entirely while they hold nothing beyond
  // their defaults.
  const Dictionary expected{{"source", "default"},     {"format", "default"},      {"destination", "reveal"},
                            {"resolution", "default"}, {"path", pictures()},       {"scan-next-page-timeout", "60"},
                            {"scan-type", "scanrequested"}, {"plex", "simplex"},   {"mode", "auto"},
                            {"document-type", "0"}};
  EXPECT_EQ(record.settingsDictionary(), expected);
  EXPECT_EQ(record.settingsDictionary().keys(), expected.keys());  // in this order
}

TEST_F(Settings, ReadsEachParameterByItsRule) {
  // Each case starts from a record that already holds non-default values, so
  // "leaves the current value" can be told from "resets".
  SHSettings start;
  // These values are the baseline for the table below. A result of 300 for the resolution
  // therefore means "kept", whereas a timeout of 60 instead of 30 means "reset". Document type is
  // not set here, so its fallback to 0 looks the same either way.
  start.applySettingsFromDictinary({{"source", "adf"}, {"format", "jpeg"}, {"destination", "open"},
                                    {"resolution", "300"}, {"plex", "duplex"}, {"mode", "grayscale"},
                                    {"scan-type", "scannewpagerequested"}, {"multi-page", "yes"},
                                    {"test-mode", "yes"}, {"scan-next-page-timeout", "30"}});
  struct Case {
    Dictionary parameters;
    std::function<void(const SHSettings&)> check;
  };
  // Bad input is not treated alike. An unknown format, destination, plex or mode keeps the current
  // value, as does a resolution of "0" or "abc"; a negative resolution selects the device default;
  // a timeout that is not a positive number goes back to 60. The yes/no flags and the scan type
  // are reset when their key is absent.
  const Case cases[] = {
      {{{"source", "flatbed"}}, [](auto& s) { EXPECT_EQ(s.source(), 0); }},
      {{{"source", "glass"}}, [](auto& s) { EXPECT_EQ(s.source(), 3); }},
      {{{"format", "png"}}, [](auto& s) { EXPECT_EQ(s.format(), "jpeg"); }},
      {{{"format", "pdf"}}, [](auto& s) { EXPECT_EQ(s.documentUTI(), kUTTypePDF); }},
      {{{"destination", "print"}}, [](auto& s) { EXPECT_EQ(s.destination(), "open"); }},
      {{{"destination", "email"}}, [](auto& s) { EXPECT_EQ(s.destination(), "email"); }},
      {{{"resolution", "0"}}, [](auto& s) { EXPECT_EQ(s.resolution(), 300u); }},
      {{{"resolution", "abc"}}, [](auto& s) { EXPECT_EQ(s.resolution(), 300u); }},
      {{{"resolution", "-5"}}, [](auto& s) { EXPECT_EQ(s.resolution(), kSHDeviceDefaultResolution); }},
      {{{"resolution", "default"}}, [](auto& s) { EXPECT_EQ(s.resolution(), kSHDeviceDefaultResolution); }},
      {{{"resolution", "1200"}}, [](auto& s) { EXPECT_EQ(s.resolution(), 1200u); }},
      {{{"resolution", 600}}, [](auto& s) { EXPECT_EQ(s.resolution(), 300u); }},  // only text counts
      {{{"scan-next-page-timeout", "0"}}, [](auto& s) { EXPECT_EQ(s.scanNextPageTimeout(), 60.0); }},
      {{{"scan-next-page-timeout", "abc"}}, [](auto& s) { EXPECT_EQ(s.scanNextPageTimeout(), 60.0); }},
      {{{"scan-next-page-timeout", "15"}}, [](auto& s) { EXPECT_EQ(s.scanNextPageTimeout(), 15.0); }},
      {{{"scan-next-page-timeout", "-5"}}, [](auto& s) { EXPECT_EQ(s.scanNextPageTimeout(), 60.0); }},
      {{{"multi-page", "no"}}, [](auto& s) { EXPECT_FALSE(s.isMultiPageScan()); }},
      {{{"multi-page", "true"}}, [](auto& s) { EXPECT_TRUE(s.isMultiPageScan()); }},
      {{{"multi-page", "  1"}}, [](auto& s) { EXPECT_TRUE(s.isMultiPageScan()); }},
      {{{"name", "x"}}, [](auto& s) { EXPECT_FALSE(s.isMultiPageScan()); }},  // always set: absent is NO
      {{{"scan-type", "scanpagescomplete"}}, [](auto& s) { EXPECT_EQ(s.scanType(), 0u); }},
      {{{"name", "x"}}, [](auto& s) { EXPECT_EQ(s.scanType(), 0u); }},  // absent resets
      {{{"name", "x"}}, [](auto& s) { EXPECT_EQ(s.plexMode(), 1u); }},  // absent keeps
      {{{"plex", "manualduplex"}}, [](auto& s) { EXPECT_EQ(s.plexMode(), 2u); }},
      {{{"plex", "triplex"}}, [](auto& s) { EXPECT_EQ(s.plexMode(), 1u); }},
      {{{"mode", "black-and-white"}}, [](auto& s) { EXPECT_EQ(s.colorMode(), 4u); }},
      {{{"mode", "sepia"}}, [](auto& s) { EXPECT_EQ(s.colorMode(), 3u); }},
      {{{"document-type", "11"}}, [](auto& s) { EXPECT_EQ(s.documentType(), 11u); }},
      {{{"document-type", "a4"}}, [](auto& s) { EXPECT_EQ(s.documentType(), 0u); }},
      {{{"configure", "yes"}}, [](auto& s) { EXPECT_TRUE(s.isConfigurationModeEnabled()); EXPECT_FALSE(s.isTestModeEnabled()); }},
      {{{"path", "~/Scans"}}, [this](auto& s) { EXPECT_EQ(s.path(), home.home() + "/Scans"); }},
      {{{"serial-number", "S1"}, {"model-name", "Ossa 300"}, {"uuid", "U-1"}, {"application-id", "com.x"}},
       [](auto& s) {
         // The only row with several parameters: four distinct strings show that no identity key
         // ends up in another's field.
         EXPECT_EQ(s.deviceSerialNumber(), "S1");
         EXPECT_EQ(s.deviceModelName(), "Ossa 300");
         EXPECT_EQ(s.deviceUUID(), "U-1");
         EXPECT_EQ(s.applicationID(), "com.x");
       }},
  };
  for (const Case& c : cases) {
    // A fresh copy per row keeps the rows independent. On a shared record the "1200" row would
    // leave 1200 behind, and the following row, which expects the number 600 to be ignored, would
    // no longer find 300.
    SHSettings record = start;
    record.applySettingsFromDictinary(c.parameters);
    // The checks sit in lambdas that run from one call, so the trace prints the parameters of the
    // row that failed.
    SCOPED_TRACE(Value(c.parameters).description());
    c.check(record);
  }
}

TEST_F(Settings, FormatAndTypeIdentifierExcludeEachOther) {
  SHSettings record;
  // Format and type identifier are two views of one choice: setting the identifier changes what
  // format() answers, and the writer uses that derived name too.
  record.setDocumentUTI(std::string(kUTTypePDF));
  EXPECT_EQ(record.format(), "pdf");
  EXPECT_EQ(record.settingsDictionary().get("format"), Value("pdf"));
  record.setDocumentUTI(std::string("public.png"));
  EXPECT_EQ(record.format(), "default");  // a type without a format
  // Clearing the identifier gives "auto", not the "default" that an identifier with no matching
  // format gives.
  record.setDocumentUTI(std::nullopt);
  EXPECT_EQ(record.format(), "auto");
  record.setFormat(std::string("tiff"));
  EXPECT_EQ(record.documentUTI(), kUTTypeTIFF);
  // The identifier still holds TIFF from the step before, so an empty result shows that "auto"
  // clears it.
  record.setFormat(std::string("auto"));
  EXPECT_FALSE(record.documentUTI());
}

TEST_F(Settings, RoundTripsCopiesAndCompares) {
  SHSettings record;
  // Values other than the defaults are used throughout, so a parameter lost in writing or reading
  // would leave the rebuilt record different.
  record.applySettingsFromDictinary({{"source", "adf"}, {"format", "pdf"}, {"resolution", "600"},
                                     {"name", "Invoice"}, {"multi-page", "yes"}, {"plex", "duplex"},
                                     {"serial-number", "S1"}, {"test-mode", "yes"}, {"configure", "yes"},
                                     {"model-name", "Ossa"}, {"mode", "color"}, {"document-type", "3"},
                                     {"uuid", "U"}, {"application-id", "com.x"}, {"path", "/tmp/x"},
                                     {"scan-type", "scannewpagerequested"}, {"destination", "none"},
                                     {"scan-next-page-timeout", "12"}});
  SHSettings rebuilt;
  rebuilt.applySettingsFromDictinary(record.settingsDictionary());
  EXPECT_EQ(rebuilt, record);
  EXPECT_EQ(rebuilt.settingsDictionary().keys(), record.settingsDictionary().keys());
  SHSettings copy = record.copy();
  EXPECT_EQ(copy, record);
  EXPECT_EQ(copy.hash(), record.hash());
  // The copy must not share state with its source: if it did, this change would reach both and
  // they would still compare equal.
  copy.setColorMode(3);
  EXPECT_FALSE(copy == record);
  EXPECT_EQ(record.settingsDictionary().get("multi-page"), Value("yes"));
  EXPECT_EQ(record.settingsDictionary().get("document-type"), Value("3"));
  EXPECT_EQ(record.settingsDictionary().get("source"), Value("adf"));

  // Values with no text form must not leak into the dictionary. Source 7 has no name, so "default"
  // is written, and the unlisted destination "print" is written as "reveal".
  SHSettings odd;
  odd.setSource(7);
  odd.setPlexMode(9);
  odd.setColorMode(9);
  odd.setScanType(5);
  odd.setDestination(std::string("print"));
  const Dictionary written = odd.settingsDictionary();
  EXPECT_EQ(written.get("source"), Value("default"));
  EXPECT_EQ(written.get("plex"), Value("simplex"));
  EXPECT_EQ(written.get("mode"), Value("auto"));
  EXPECT_EQ(written.get("scan-type"), Value("scanrequested"));
  EXPECT_EQ(written.get("destination"), Value("reveal"));
}

TEST_F(Settings, ResourcesGiveActionDefaultsAndPageSizes) {
  EXPECT_FALSE(SHSettings::presetsDictionary().empty());
  SHSettings document = SHSettings::defaultSettingsForActionID("com.qx.dmf.action.scan.ScanToDocument");
  // The numbers are those the reading rules give: source 3 is "glass", plex 1 is "duplex" and mode
  // 3 is "grayscale".
  EXPECT_EQ(document.source(), 3);
  EXPECT_EQ(document.plexMode(), 1u);
  EXPECT_EQ(document.colorMode(), 3u);
  // An unknown action yields a plain default record, not a failure the caller must test for.
  EXPECT_EQ(SHSettings::defaultSettingsForActionID("no.such.action"), SHSettings());

  SHSettings record;
  record.setDocumentType(1);
  EXPECT_EQ(record.scanAreaSize(), (foundation::Size{210, 297}));
  // An unknown type gives a zero size, so a caller has to be ready for an empty area.
  record.setDocumentType(99);
  EXPECT_EQ(record.scanAreaSize(), (foundation::Size{}));
  const auto& types = SHSettings::supportedDocumentTypesOrderedDescendingBySize();
  ASSERT_EQ(types.size(), SHSettings::documentTypeToSizeMap().size());
  EXPECT_EQ(types.front(), 11u);  // A3
  EXPECT_EQ(types.back(), 20u);   // 4 x 6 in
}

TEST(SettingsResolution, LimitsToTheValuesAroundTheDefault) {
  const foundation::IndexSet available{75, 150, 300, 600, 1200};
  struct Case {
    std::uint64_t requested, defaultValue, expected;
  };
  // The default picks two available neighbours, lower (below it) and upper (at or above it), and
  // the answer is the nearer of the two. For default 500 they are 300 and 600: a request of 400 is
  // 100 from one and 200 from the other, so 300 wins. A tie goes to upper, as with 225 between 150
  // and 300.
  const Case cases[] = {
      {kSHDeviceDefaultResolution, 300, 300},   // the device default gives upper
      {200, 300, 150},                          // lower 150, upper 300; 200 is nearer 150
      {250, 300, 300},
      {225, 300, 300},                          // halfway: upper
      {100, 300, 150},                          // clamped up to lower
      {9000, 300, 300},                         // clamped down to upper
      {400, 500, 300},                          // lower 300, upper 600
      {500, 500, 600},
      {400, 2400, 1200},                        // no value at or above: upper is the largest
      {10, 50, 75},                             // no value below: lower is the smallest above 0
      {300, kSHDeviceDefaultResolution, kSHDeviceDefaultResolution},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SHSettings::limitResolution(c.requested, available, c.defaultValue), c.expected)
        << c.requested << " " << c.defaultValue;
  // With no available values there is nothing to limit to, so the request comes back unchanged.
  EXPECT_EQ(SHSettings::limitResolution(123, {}, 300), 123u);
  EXPECT_EQ(SHSettings::limitResolution(123, {0}, 0), 123u);  // nothing below, nothing above 0
}

TEST(DictionaryAdditions, MapsAndAllowedSets) {
  const SHValueMap map{{"a", 1}, {"b", 2}};
  const SHValueSet allowed{"x", "y"};
  const Dictionary d{{"k", "b"}, {"bad", "z"}, {"set", "y"}};
  EXPECT_EQ(integerForKey(d, "k", 9, map), 2);
  // "z" is present but not in the map, and gets the same fallback 9 as a missing key.
  EXPECT_EQ(integerForKey(d, "bad", 9, map), 9);
  EXPECT_EQ(integerForKey(d, "missing", 9, map), 9);
  EXPECT_EQ(objectForKey(d, "set", "x", allowed), Value("y"));
  EXPECT_EQ(objectForKey(d, "bad", "x", allowed), Value("x"));

  Dictionary out;
  // Writing needs the map turned round, from number to text, so 1 becomes "a".
  setInteger(out, 1, "one", 2, SHValueMapInverse(map));
  // 7 has no text, so the default 2 is written in its place, as "b".
  setInteger(out, 7, "fallback", 2, SHValueMapInverse(map));
  // Neither 7 nor the default 8 has a text, so the key is not written at all.
  setInteger(out, 7, "nothing", 8, SHValueMapInverse(map));
  setObject(out, "z", "allowed", "x", allowed);
  // An empty default behaves likewise: "z" is not allowed and nothing can replace it, so "none" is
  // absent from the expected result.
  setObject(out, "z", "none", Value(), allowed);
  EXPECT_EQ(out, (Dictionary{{"one", "a"}, {"fallback", "b"}, {"allowed", "x"}}));

  auto text = sd_stringRepresentationReturningError(out);
  ASSERT_TRUE(text);
  EXPECT_EQ(sd_dictionaryFromStringRepresentation(*text), out);
  foundation::Error error;
  // This text is a well-formed property list, but its root is an array; only a dictionary root is
  // accepted.
  EXPECT_FALSE(sd_dictionaryFromStringRepresentation("<plist><array/></plist>", &error));
  EXPECT_FALSE(sd_dictionaryFromStringRepresentation("not a plist", &error));
  EXPECT_EQ(error.domain(), foundation::kCocoaErrorDomain);
}

}  // namespace

// Tolvane's scripting interface in process: the preset and output maps as
// one table, save records changing the default output parameters, the
// request settings' scripting forms, and scripts driving the main
// controller over fake scanners through the in-process server: a scanner by
// URL, a scan with the script's options, two waits on one job, a busy
// scanner's refusal, a cancel, and a job that goes away under its waiters.
#include <gtest/gtest.h>

#include "foundation/bundle.h"
#include "main_controller_support.h"
#include "scancapture/SCPConstants.h"
#include "scancapture/SCPScanPreset.h"
#include "scanhandler/SCPScanPresetAEAdditions.h"
#include "scanhandler/SHApplicationAEAdditions.h"
#include "scanhandler/SHDictionaryAEAdditions.h"
#include "scanhandler/SHScannerID.h"
#include "scanhandler/SHSettings.h"
#include "scanoutput/SOConstants.h"
#include "scripting/script_command.h"
#include "scripting/script_server.h"

using namespace shtest;
using foundation::Dictionary;
using foundation::Value;
using scripting::ScriptReply;
using scripting::ScriptRequest;

namespace {

Value code(const char* c) { return SHScriptCode(c); }

// Values compared, with both shown when they differ.
#define EXPECT_VALUE_EQ(a, b)                     \
  do {                                            \
    Value actual_ = Value(a), expected_ = Value(b); \
    EXPECT_EQ(actual_, expected_) << actual_.description() << "\nis not\n" << expected_.description(); \
  } while (0)
// The plain 32-bit number of a four-character code, as event classes, event IDs and object
// specifiers need it. The helper above gives a script value instead, for the enumerators a script
// passes as parameters.
std::uint32_t fcc(const char* c) { return foundation::fourCharCode(c); }

// ---- the maps

TEST(ScriptingMaps, EveryReadAndWriteMapAsOneTable) {
  using M = SCPScanPresetAEAdditions;
  // Script code, the framework's value, its text; "" where the framework
  // has no such choice (so a preset made with it keeps its default).
  struct Row {
    const char* option;
    const char* code;
    int value;
    const char* text;
    // False marks a value that the maps know but a preset cannot hold. "SMoc" maps to 1 and is
    // written as "enhanced color", yet a preset built with it keeps the standard mode.
    bool choice = true;
  };
  const Row rows[] = {
      {kSCMTypeOptionName, "SAUT", kSCMTypeAutomatic, "automatic"},
      {kSCMTypeOptionName, "STph", kSCMTypePhoto, "picture"},
      {kSCMTypeOptionName, "STdc", kSCMTypeDocument, "text document"},
      {kSCMSourceOptionName, "SAUT", kSCMSourceAutomatic, "automatic"},
      {kSCMSourceOptionName, "SFUf", kSCMSourceFlatbed, "flatbed"},
      {kSCMSourceOptionName, "SFUa", kSCMSourceDocumentFeeder, "adf"},
      {kSCMOrientationOptionName, "SORl", kSCMOrientationLandscape, "landscape"},
      {kSCMOrientationOptionName, "SORp", kSCMOrientationPortrait, "portrait"},
      {kSCMModeOptionName, "SMsc", kSCMModeColor, "color"},
      {kSCMModeOptionName, "SMoc", 1, "enhanced color", false},
      {kSCMModeOptionName, "SMgs", kSCMModeGrayscale, "grayscale"},
      {kSCMModeOptionName, "SMbw", kSCMModeBlackAndWhite, "black and white"},
      {kSCMModeOptionName, "SMog", 4, "enhanced gray", false},
      {kSCMCropOptionName, "MSmx", kSCMCropSizeNone, "maximal"},
      {kSCMCropOptionName, "MSib", kSCMCropSizeItemBounds, "item bounds"},
      {kSCMCropOptionName, "MS46", kSCMCropSize4x6, "four by six"},
      {kSCMCropOptionName, "MS57", kSCMCropSize5x7, "five by seven"},
      {kSCMCropOptionName, "MS68", kSCMCropSize6x8, "six by eight"},
      {kSCMCropOptionName, "MS81", kSCMCropSize8x10, "eight by ten"},
      {kSCMCropOptionName, "MSA4", kSCMMetricCropSizeA4, "A4"},
      {kSCMCropOptionName, "MSA5", kSCMMetricCropSizeA5, "A5"},
      {kSCMCropOptionName, "MSA3", kSCMMetricCropSizeA3, "A3"},
      {kSCMCropOptionName, "MSlt", kSCMUSCropSizeUSLetter, "US Letter"},
      {kSCMCropOptionName, "MSlg", kSCMUSCropSizeUSLegal, "US Legal"},
      {kSCMCropOptionName, "MStb", kSCMUSCropSizeTabloid, "tabloid"},
      {kSCMOptimizeOptionName, "SOss", 0, "scanning speed"},
      {kSCMOptimizeOptionName, "SOiq", 1, "image quality"},
      {kSCMBindingsOptionName, "SBsb", kSCMBindingLongEdge, "side"},
      {kSCMBindingsOptionName, "SBtb", kSCMBindingShortEdge, "top"},
  };
  // The reference for rows without a choice; taking it from a real standard preset avoids writing
  // the default values down here.
  auto standard = SCPScanPreset::create();
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.option) + " " + r.code);
    // Codes go in and texts come out, so reading and writing use separate maps. "SMgs" is read as
    // kSCMModeGrayscale, which is then written as "grayscale" and not as the code.
    Dictionary mapped = M::mappedParametersWithAEParameters({{r.option, code(r.code)}});
    EXPECT_EQ(mapped.get(kSCMPresetNameKey), Value(""));
    EXPECT_EQ(mapped.get(r.option), Value(r.value));
    // Both the map and the entry are dereferenced without a check, so a new row needs an entry in
    // the write map of its option.
    EXPECT_EQ(*SHValueMapLookUp(*M::writeMapForOptionName(r.option), Value(r.value)), Value(r.text));
    // Through a preset and back into a record of texts.
    auto preset = SCPScanPreset::presetWithParameters(mapped);
    Dictionary record = M::AEPropertyListRepresentation(*preset);
    if (r.choice) EXPECT_EQ(record.get(r.option), Value(r.text));
    else EXPECT_EQ(preset->valueOf(r.option), standard->valueOf(r.option));
  }
  // Deskew and duplex go as given, and read back through the boolean map.
  auto both = SCPScanPreset::presetWithParameters(M::mappedParametersWithAEParameters(
      {{kSCMDeskewOptionName, true}, {kSCMDuplexOptionName, true}, {kSCMResolutionOptionName, 100}}));
  // The record holds texts whatever the type of the value: the number 100 comes back as "100" and
  // the boolean true as "true".
  Dictionary record = M::AEPropertyListRepresentation(*both);
  EXPECT_EQ(record.get(kSCMDeskewOptionName), Value("true"));
  EXPECT_EQ(record.get(kSCMDuplexOptionName), Value("true"));
  EXPECT_EQ(record.get(kSCMResolutionOptionName), Value("100"));
  EXPECT_EQ(M::AEPropertyListRepresentation(*standard).get(kSCMDeskewOptionName), Value("false"));

  // The output side: format, language and layout codes, and the combine texts.
  using D = SHDictionaryMapping;
  struct OutputRow {
    const char* key;
    const char* code;
    const char* value;
    const char* text;
  };
  // The middle column is what the output parameters store. "SLde" is read as "GERMAN" and written
  // as "German", so a wrong spelling in either map shows up in just one of the two checks below.
  const OutputRow outputRows[] = {
      {"formatOption", "STIF", kDestImageTIFFType, "TIFF"},           {"formatOption", "SPNG", kDestImagePNGType, "PNG"},
      {"formatOption", "SJPG", kDestImageJPEGType, "JPEG"},           {"formatOption", "SJP2", kDestImageJPEG2000Type, "JPEG 2000"},
      {"formatOption", "SPDF", kDestImagePDFType, "PDF"},             {"formatOption", "SPDS", kDestImagePDF_SearchType, "PDF searchable"},
      {"formatOption", "SRTF", kDestImageRTFType, "RTF"},             {"formatOption", "STXT", kDestImageTXTType, "TXT"},
      {"OCRLanguageOption", "SLen", "ENGLISH", "English"},            {"OCRLanguageOption", "SLda", "DANISH", "Danish"},
      {"OCRLanguageOption", "SLde", "GERMAN", "German"},              {"OCRLanguageOption", "SLes", "SPANISH", "Spanish"},
      {"OCRLanguageOption", "SLfi", "FINNISH", "Finnish"},            {"OCRLanguageOption", "SLfr", "FRENCH", "French"},
      {"OCRLanguageOption", "SLit", "ITALIAN", "Italian"},            {"OCRLanguageOption", "SLja", "JAPANESE", "Japanese"},
      {"OCRLanguageOption", "SLko", "KOREAN", "Korean"},              {"OCRLanguageOption", "SLnl", "DUTCH", "Dutch"},
      {"OCRLanguageOption", "SLno", "NORWAGIAN-BOKMAL", "Norwegian Bokmål"},
      {"OCRLanguageOption", "SLpt", "PORTUGUESE", "Portuguese"},      {"OCRLanguageOption", "SLru", "RUSSIAN", "Russian"},
      {"OCRLanguageOption", "SLsv", "SWEDISH", "Swedish"},            {"OCRLanguageOption", "SLcn", "SIMPLIFIED CHINESE", "Simplified Chinese"},
      {"OCRLanguageOption", "SLtw", "TRADITIONAL CHINESE", "Traditional Chinese"},
      {"OCRTextLayoutOption", "STLa", "source", "framed"},             {"OCRTextLayoutOption", "STLo", "styled", "flowed"},
  };
  for (const OutputRow& r : outputRows) {
    SCOPED_TRACE(std::string(r.key) + " " + r.code);
    EXPECT_EQ(*SHValueMapLookUp(*D::readMapForScriptKey(r.key), code(r.code)), Value(r.value));
    EXPECT_EQ(*SHValueMapLookUp(*D::writeMapForScriptKey(r.key), Value(r.value)), Value(r.text));
  }
  EXPECT_EQ(*SHValueMapLookUp(*D::writeMapForScriptKey("combineOption"), Value(false)), Value("false"));
}

TEST(ScriptingMaps, KeysWithoutAMapAndUnknownCodesAreDroppedAndTheDefaultsStay) {
  using M = SCPScanPresetAEAdditions;
  // Five entries go in and two come out. What cannot be mapped is dropped quietly, without
  // spoiling the entries next to it, and the mapping adds the empty preset name.
  Dictionary mapped = M::mappedParametersWithAEParameters({
      {"colour", code("SMgs")},                    // no such option
      {kSCMSourceOptionName, code("SAUT")},        // automatic, a choice of its own
      {kSCMModeOptionName, code("XXXX")},          // no such code
      {"duplexBindingsReadMap", code("SBtb")},     // names no option: never a map
      {kSCMBindingsOptionName, code("SBtb")},      // the bindings option, read through the bindings map
  });
  // The whole dictionary is compared, so an entry that should have been dropped fails the test
  // even though nobody looks for its key.
  EXPECT_VALUE_EQ(mapped, (Dictionary{{kSCMPresetNameKey, ""},
                                      {kSCMSourceOptionName, kSCMSourceAutomatic},
                                      {kSCMBindingsOptionName, kSCMBindingShortEdge}}));
  auto preset = SCPScanPreset::presetWithParameters(mapped);
  auto standard = SCPScanPreset::create();
  EXPECT_EQ(preset->valueOf(kSCMSourceOptionName), Value(kSCMSourceAutomatic));
  // The unknown code "XXXX" never reached the preset, so its mode is the standard one and not some
  // value made from the code.
  EXPECT_EQ(preset->valueOf(kSCMModeOptionName), standard->valueOf(kSCMModeOptionName));
  EXPECT_EQ(preset->valueOf(kSCMBindingsOptionName), Value(kSCMBindingShortEdge));
}

TEST(ScriptingMaps, SaveRecordsChangeACopyOfTheDefaultOutputParameters) {
  using A = SHDictionaryAEAdditions;
  Dictionary defaults = A::defaultOutputPreset();
  // The rows below list only differences from the defaults, so their meaning rests on PDF being
  // the default format. Fatal, because otherwise each of them would fail for the same reason.
  ASSERT_EQ(defaults.get(kCurrentSelectedFileFormat), Value(kDestImagePDFType));
  struct Case {
    const char* what;
    Dictionary record;
    // Empty for "PDF combined", because the defaults are a combined PDF already.
    Dictionary changes;  // entries that differ from the defaults afterwards
  };
  // An option goes to the key of the format in force. "qualityOption" 0.5 together with JPEG sets
  // the JPEG quality; 0.3 without a format sets the PDF quality, as PDF is the default. The edited
  // flag turns up in the rows that pass a language, even for the unknown "SLxx", which changes no
  // other entry.
  const Case cases[] = {
      {"PDF, not combined", {{"formatOption", code("SPDF")}, {"combineOption", false}}, {{kPDF_MultiPageKey, false}}},
      {"PDF combined", {{"formatOption", code("SPDF")}, {"combineOption", true}}, {}},
      {"JPEG at half quality",
       {{"formatOption", code("SJPG")}, {"qualityOption", 0.5}},
       {{kCurrentSelectedFileFormat, kDestImageJPEGType}, {kJPEG_ImageQualityKey, 0.5}}},
      {"searchable PDF in German, flowed",
       {{"formatOption", code("SPDS")}, {"OCRLanguageOption", code("SLde")}, {"OCRTextLayoutOption", code("STLo")}},
       {{kCurrentSelectedFileFormat, kDestImagePDF_SearchType},
        {kPDFSearch_OCRTextLanguageKey, "GERMAN"},
        {kOCRTextLayout, "styled"},
        {kParametersEdited, true}}},
      {"an unknown format and language", {{"formatOption", code("SBMP")}, {"OCRLanguageOption", code("SLxx")}},
       {{kParametersEdited, true}}},
      // Another format's option is not this one's.
      {"quality of PDF leaves JPEG's", {{"qualityOption", 0.3}}, {{kPDF_ImageQualityKey, 0.3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dictionary expected = defaults;
    for (const auto& [key, value] : c.changes) expected.set(key, value);
    // presetWithAEParameters looks for the record under "saveParameters", while
    // updateWithAEParameters further down takes the bare record.
    EXPECT_VALUE_EQ(A::presetWithAEParameters({{"saveParameters", Value(c.record)}}), expected);
  }
  // Checked after all the rows, so a change that leaked from any of the copies would show here.
  EXPECT_VALUE_EQ(A::defaultOutputPreset(), defaults);  // the defaults themselves never change

  // PDF chosen and combined, from parameters that had it apart.
  Dictionary apart{{kCurrentSelectedFileFormat, kDestImageTIFFType}, {kPDF_MultiPageKey, false}};
  // Changes the dictionary in place. The combine option reaches the PDF key although the
  // parameters began as TIFF, so the new format has to be applied before the options that depend
  // on it.
  A::updateWithAEParameters(apart, {{"formatOption", code("SPDF")}, {"combineOption", true}});
  EXPECT_VALUE_EQ(apart, (Dictionary{{kCurrentSelectedFileFormat, kDestImagePDFType}, {kPDF_MultiPageKey, true}}));

  // A format's options held in a dictionary under the format are changed there.
  Dictionary nested{{kCurrentSelectedFileFormat, kDestImagePDFType},
                    {kDestImagePDFType, Dictionary{{kPDF_MultiPageKey, true}, {kPDF_ImageQualityKey, 0.9}}}};
  A::updateWithAEParameters(nested, {{"combineOption", false}});
  // Only the combine entry changes. The quality of 0.9 beside it must survive, so the inner
  // dictionary is updated and not replaced.
  EXPECT_EQ(nested.get(kDestImagePDFType), Value(Dictionary{{kPDF_MultiPageKey, false}, {kPDF_ImageQualityKey, 0.9}}));

  // Record forms.
  EXPECT_VALUE_EQ(A::AEPropertyListRepresentation(defaults),
                  (Dictionary{{"formatOption", "PDF"}, {"qualityOption", "0.85"}, {"combineOption", "true"}}));
  // The record lists the options that belong to the format: TXT gets language and layout but
  // neither quality nor combine, while the PDF defaults gave those two and no language.
  EXPECT_VALUE_EQ(A::AEPropertyListRepresentation(
                      {{kCurrentSelectedFileFormat, kDestImageTXTType}, {kTXT_OCRTextLangauge, "FRENCH"}, {kOCRTextLayout, "source"}}),
                  (Dictionary{{"formatOption", "TXT"}, {"OCRLanguageOption", "French"}, {"OCRTextLayoutOption", "framed"}}));
  // Options held in a nested dictionary are found when writing as well, and come out flat, in the
  // same shape as for the defaults.
  EXPECT_VALUE_EQ(A::AEPropertyListRepresentation(nested),
                  (Dictionary{{"formatOption", "PDF"}, {"combineOption", "false"}, {"qualityOption", "0.9"}}));
  EXPECT_TRUE(A::AEPropertyListRepresentation({}).empty());
}

TEST(SHSettingsScripting, FormsRoundTrip) {
  const Dictionary records[] = {
      {{"source", code("SFUa")}, {"format", code("SPDF")}, {"resolution", 600}, {"path", "file:///tmp/scans/"},
       {"name", "Invoice"}, {"duplexForScripting", true}},
      {{"source", code("SFUf")}, {"format", code("STIF")}, {"resolution", 0}},
      {},
  };
  // The form is compared with the form of a second pass and not with the record, since a record
  // may leave entries out that the form fills with defaults. What must hold is that a form read
  // back gives the same form again.
  for (const Dictionary& record : records) {
    SCOPED_TRACE(Value(record).description());
    SHSettings settings;
    settings.applySettingsFromAEDictionary(record);
    Dictionary form = settings.settingsDictionaryForScripting();
    SHSettings again;
    again.applySettingsFromAEDictionary(form);
    EXPECT_VALUE_EQ(again.settingsDictionaryForScripting(), form);
  }
  SHSettings s;
  s.applySettingsFromAEDictionary(records[0]);
  // The record's values are turned into the settings' own: "SFUa" becomes source 3, the file URL
  // becomes a plain path without its last slash, and the duplex flag becomes plex mode 1.
  EXPECT_EQ(s.source(), 3);
  EXPECT_EQ(s.format(), std::optional<std::string>("pdf"));
  EXPECT_EQ(s.destination(), std::optional<std::string>("none"));
  EXPECT_EQ(s.resolution(), 600u);
  EXPECT_EQ(s.path(), std::optional<std::string>("/tmp/scans"));
  EXPECT_EQ(s.plexMode(), 1u);
  SHSettings empty;
  // Unusable input does not fail. An unknown source becomes -1, a negative resolution becomes the
  // device default and a missing format becomes "jpeg".
  empty.applySettingsFromAEDictionary({{"source", code("XXXX")}, {"resolution", -3}});
  EXPECT_EQ(empty.source(), -1);
  EXPECT_EQ(empty.format(), std::optional<std::string>("jpeg"));
  EXPECT_EQ(empty.resolution(), kSHDeviceDefaultResolution);
  // Internal markers do not reach a script: the source -1 is given as "SFUA" and the device
  // default resolution as 300.
  Dictionary form = empty.settingsDictionaryForScripting();
  EXPECT_EQ(form.get("source"), code("SFUA"));
  EXPECT_EQ(form.get("resolution"), Value(300));
  EXPECT_EQ(form.get("duplexForScripting"), Value(false));
  empty.setSource(7);
  empty.setFormat(std::string("png"));
  EXPECT_EQ(empty.settingsDictionaryForScripting().get("source"), code("SFUd"));
  EXPECT_EQ(empty.settingsDictionaryForScripting().get("format"), code("SDEF"));
}

// ---- scripts driving the main controller

class ScriptingTest : public MainControllerTest {
 protected:
  void SetUp() override {
    // The base fixture comes first, since the server works on the application and main controller
    // it prepares. TearDown goes the other way and stops the server before they are taken down.
    MainControllerTest::SetUp();
    // Tolvane's own definition, checked against its classes.
    foundation::Error error;
    auto definition = SHScriptingDefinition(&error);
    ASSERT_TRUE(definition) << error.description();
    // The server gets a function rather than the application itself, so it can ask for the shared
    // object when it needs it.
    server = scripting::ScriptServer::create(definition, [] { return appkit::Application::shared(); });
  }
  void TearDown() override {
    server->stop();
    MainControllerTest::TearDown();
  }

  // Performs the request; its reply once it comes (the main loop spins).
  std::optional<ScriptReply> perform(const ScriptRequest& request, bool wait = true) {
    // The callback shares ownership of the slot. If the wait ends after 30 seconds and the reply
    // comes later, it still writes to valid memory. A caller that passes false for wait gets only
    // what was delivered before server->perform returned; nullopt means that no reply has come
    // yet.
    auto reply = std::make_shared<std::optional<ScriptReply>>();
    server->perform(request, [reply](const ScriptReply& r) { *reply = r; });
    if (wait) spinUntil([&] { return reply->has_value(); }, std::chrono::seconds(30));
    return *reply;
  }
  // An asynchronous request: its reply arrives in the shared slot.
  std::shared_ptr<std::optional<ScriptReply>> start(const ScriptRequest& request) {
    auto reply = std::make_shared<std::optional<ScriptReply>>();
    server->perform(request, [reply](const ScriptReply& r) { *reply = r; });
    return reply;
  }

  static ScriptRequest getScanner(const std::string& url) {
    // The key "----" holds the direct parameter, the object a command is applied to. The empty
    // third field means that the request has no subject, unlike scan and wait, which name theirs
    // there.
    return {fcc("QXts"), fcc("gscn"), std::nullopt, Dictionary{{"----", url}}};
  }
  static ScriptRequest get(const Value& specifier) {
    return {fcc("core"), fcc("getd"), std::nullopt, Dictionary{{"----", specifier}}};
  }
  static Value property(const char* c, const Value& of) {
    // An object specifier asking for a property: "want" and "form" both say "prop", "seld" holds
    // the code of the property and "from" the object that has it. As "from" takes another
    // specifier, a job or a scanner returned by one command can be used directly in the next.
    return Value(Dictionary{{"want", Value(std::int64_t(fcc("prop")))}, {"form", Value(std::int64_t(fcc("prop")))},
                            {"seld", Value(std::int64_t(fcc(c)))}, {"from", of}});
  }
  static ScriptRequest scan(const Value& scanner, Dictionary options, Dictionary saving) {
    Dictionary arguments;
    // An empty dictionary leaves its argument out altogether, so scan(specifier, {}, {}) stands
    // for a script that gives no options, not for one that gives empty ones.
    if (!options.empty()) arguments.set("QXpo", options);
    if (!saving.empty()) arguments.set("QXps", saving);
    return {fcc("QXts"), fcc("scan"), scanner, arguments};
  }
  static ScriptRequest wait(const Value& job) { return {fcc("QXts"), fcc("wait"), job, {}}; }
  Value getValue(const Value& specifier) {
    // A failure is recorded without ending the test, and an empty value is returned; the
    // comparison in the caller then fails as well.
    auto r = perform(get(specifier));
    EXPECT_TRUE(r && !r->failed()) << (r ? r->errorMessage : "no reply");
    return r && r->result ? *r->result : Value();
  }
  // The scanner of the fake network scanner, resolved.
  Value scanner() {
    auto r = perform(getScanner(kDevice.absoluteString()));
    EXPECT_TRUE(r && r->result) << (r ? r->errorMessage : "no reply");
    return r && r->result ? *r->result : Value();
  }

  std::shared_ptr<scripting::ScriptServer> server;
};

TEST_F(ScriptingTest, AScannerByURLWaitsForItsResolutionAndScansWithTheScriptsOptions) {
  FakeScanners::add(networkScanner());
  // The command waits for the main queue, then for the resolution.
  auto pending = start(getScanner(kDevice.absoluteString()));
  // Nothing has spun the main loop since the request was made, so a reply at this point would mean
  // the command had not waited.
  EXPECT_FALSE(pending->has_value());
  ASSERT_TRUE(spinUntil([&] { return pending->has_value(); }));
  ASSERT_TRUE((*pending)->result) << (*pending)->errorMessage;
  Value specifier = *(*pending)->result;
  // begin() is enough because this test adds a single scanner. The entry must exist by now, since
  // the reply came only after the resolution.
  auto controller = main->deviceURLToScanDeviceControllerMap().begin()->second;
  EXPECT_EQ(specifier["seld"], Value(controller->ID()));
  // Without this the job would leave the scanner once it had finished, and the script could no
  // longer ask for its result, as it does further down.
  EXPECT_TRUE(controller->isKeepingCompletedJobs());
  EXPECT_EQ(getValue(property("QXon", specifier)), Value(true));
  EXPECT_EQ(getValue(property("pnam", specifier)), Value("QX Fake"));
  EXPECT_EQ(getValue(property("QXur", specifier)), Value(kDevice.absoluteString()));

  auto started = perform(scan(specifier, {{"QXos", code("SFUf")}, {"QXor", 100}, {"QXom", code("SMgs")}},
                              {{"QXsf", code("SPDF")}, {"QXcb", true}}));
  ASSERT_TRUE(started && started->result) << (started ? started->errorMessage : "");
  Value job = *started->result;
  ASSERT_EQ(controller->jobQueue().size(), 1u);
  // Held on to, so the job's settings and its number of waiters can be read without going through
  // the queue again.
  auto running = controller->jobQueue().front();
  auto preset = running->scanSettings()->scanPreset();
  // The script's codes and numbers have to arrive in the preset of the job itself, so they are
  // checked there and not in the reply.
  EXPECT_EQ(preset->valueOf(kSCMResolutionOptionName), Value(100));
  EXPECT_EQ(preset->valueOf(kSCMModeOptionName), Value(kSCMModeGrayscale));
  EXPECT_EQ(running->scanSettings()->outputPreset()->get(kPDF_MultiPageKey), Value(true));
  EXPECT_TRUE(logged(7, "ScanDeviceController: handle AE scan with parameters:"));

  // Two waits on the running job both end at its completion.
  auto first = start(wait(job));
  auto second = start(wait(job));
  EXPECT_FALSE(first->has_value());
  // Both waits are registered as soon as start() returns, with the job still running. The count
  // shows that the second wait did not replace the first.
  EXPECT_EQ(running->completionWaiterCount(), 2u);
  ASSERT_TRUE(spinUntil([&] { return first->has_value() && second->has_value(); }, std::chrono::seconds(30)));
  EXPECT_FALSE((*first)->failed());
  EXPECT_FALSE((*second)->failed());
  EXPECT_TRUE(logged(7, "ScanJob: informing AE waiters about job completion"));
  // Completed, it is still the scanner's, and a wait ends at once.
  auto again = perform(wait(job), false);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->failed());
  EXPECT_EQ(getValue(property("QXok", job)), Value(true));
  // A job that went well has an empty error record and not a missing one, so a script can read it
  // in either case.
  EXPECT_EQ(getValue(property("QXer", job)), Value(Dictionary{}));
  Value documents = getValue(property("QXsd", job));
  // Fatal, because the lines after it use the first document.
  ASSERT_EQ(documents.array()->size(), 1u);
  EXPECT_EQ(documents.at(0), Value(desktop.home().home() + "/Pictures/Scan.pdf"));
  EXPECT_TRUE(testsupport::fileExists(documents.at(0).stringValue()));
  // Asks for all jobs of this scanner. The code "all " ends in a space, since such codes have
  // exactly four characters. The answer must equal the specifier that the scan command returned,
  // so a script can compare the two.
  auto jobs = getValue(Value(Dictionary{{"want", Value(std::int64_t(fcc("QXjb")))},
                                         {"form", Value(std::int64_t(fcc("all ")))},
                                         {"from", specifier}}));
  EXPECT_EQ(jobs, Value(foundation::Array{job}));
}

TEST_F(ScriptingTest, ABusyScannerRefusesAScriptedScanAndACancelIsReportedAsSuch) {
  auto spec = networkScanner();
  spec.pageDelaySeconds = 0.5;  // on the manual clock: the page waits until the test moves it
  FakeScanners::add(spec);
  Value specifier = scanner();
  auto first = perform(scan(specifier, {}, {}));
  ASSERT_TRUE(first && first->result);
  auto controller = main->deviceURLToScanDeviceControllerMap().begin()->second;
  // The refusal depends on a job that is really running, so the second scan must not be asked for
  // before this holds.
  ASSERT_TRUE(spinUntil([&] { return controller->hasRunningJob(); }));

  // The refusal is no script error: the command succeeds and returns a job that has already
  // failed. A script learns the reason from that job's properties, the same way as for a scan that
  // fails later.
  auto refused = perform(scan(specifier, {}, {}));
  ASSERT_TRUE(refused && refused->result);
  Value busy = *refused->result;
  EXPECT_NE(busy, *first->result);
  EXPECT_TRUE(logged(7, "StatusReporter: reporting 'Scan failed' of 'error' with 'Scanner is in use'"));
  EXPECT_EQ(getValue(property("QXok", busy)), Value(false));
  EXPECT_EQ(getValue(property("QXer", busy)),
            Value(Dictionary{{"QXet", "Scan failed"}, {"QXed", "Scanner is in use"}}));
  EXPECT_FALSE(perform(wait(busy), false)->failed());  // refused: it has completed

  // The running job, cancelled.
  auto waiting = start(wait(*first->result));
  controller->jobQueue().front()->cancelScan();
  ASSERT_TRUE(spinUntil([&] {
    // The page delay runs on the manual clock, so waiting alone would never end it. The clock
    // moves 0.1 seconds per round and stands still once the reply has come.
    if (!waiting->has_value()) clock->advance(0.1);
    return waiting->has_value();
  }));
  EXPECT_EQ(getValue(property("QXok", *first->result)), Value(false));
  EXPECT_EQ(getValue(property("QXer", *first->result))["QXet"], Value("Scan canceled"));
}

TEST_F(ScriptingTest, WaitersOfAJobThatGoesAwayGetAnErrorAndNoMainControllerIsAnErrorAtOnce) {
  // A scanner that is never found: its controller stays, offline, with its job queued.
  const std::string nobody = "dnssd://Nobody._uscan._tcp.local./?bidi";
  auto pending = start(getScanner(nobody));
  // Lets the request get as far as its search for the scanner. Only then is the clock moved,
  // because time that passes before a timer is set does not count towards it.
  spinFor(std::chrono::milliseconds(20));
  clock->advance(5.1);
  ASSERT_TRUE(spinUntil([&] { return pending->has_value(); }));
  ASSERT_TRUE((*pending)->result) << (*pending)->errorMessage;
  Value offline = *(*pending)->result;
  // The scanner counts as found for the script although it is offline; its name is then taken from
  // the URL, "Nobody" from "Nobody._uscan._tcp.local.".
  EXPECT_EQ(getValue(property("QXon", offline)), Value(false));
  EXPECT_EQ(getValue(property("pnam", offline)), Value("Nobody"));
  auto queued = perform(scan(offline, {}, {}));
  ASSERT_TRUE(queued && queued->result);
  // Not run yet is not completed: the wait lasts.
  auto waiting = start(wait(*queued->result));
  spinFor(std::chrono::milliseconds(20));
  EXPECT_FALSE(waiting->has_value());
  // An offline scanner is kept in the map of controllers that were not resolved, not in the one
  // the tests above use.
  auto controller = main->notResolvedDeviceControllersMap().begin()->second;
  ASSERT_EQ(controller->jobQueue().size(), 1u);
  controller->finishForTermination();  // drops the jobs that never started
  // Nothing spins between the call and this check: the waiters must be answered while the jobs are
  // dropped, as the main loop may not run again during a termination.
  ASSERT_TRUE(waiting->has_value());
  EXPECT_EQ((*waiting)->errorNumber, scripting::kScriptEventFailedError);
  EXPECT_EQ((*waiting)->errorMessage, "The scan job ended before it completed.");

  // A wait for a resolution whose main controller goes away.
  auto orphan = start(getScanner("dnssd://Elsewhere._uscan._tcp.local./?bidi"));
  spinFor(std::chrono::milliseconds(20));
  ASSERT_FALSE(orphan->has_value());
  // The fixture's pointer is emptied first and the controller released in a second step, so main
  // is already null while the destructor runs. The pending request must be answered from there,
  // again without spinning.
  auto kept = std::exchange(main, nullptr);
  kept.reset();
  ASSERT_TRUE(orphan->has_value());
  EXPECT_EQ((*orphan)->errorNumber, scripting::kScriptApplicationGoneError);
  // A new controller takes the place of the released one, so that the bad URL below is refused for
  // its text and not for want of a controller, and so that TearDown finds one.
  main = SHPMainController::create();
  appkit::Application::shared()->setDelegate(main);

  // Text that is no URL.
  auto bad = perform(getScanner("no url at all"));
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->errorNumber, scripting::kScriptWrongTypeError);

  // Without the main controller as the application's delegate.
  appkit::Application::shared()->setDelegate(nullptr);
  // Asked without waiting: with no main controller there is nothing to wait for, so the error has
  // to come back at once.
  auto none = perform(getScanner(nobody), false);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->errorNumber, scripting::kScriptEventFailedError);
  EXPECT_TRUE(logged(4, "AE delegation - no or improper main controller"));
  auto listed = perform(get(Value(Dictionary{{"want", Value(std::int64_t(fcc("QXsc")))},
                                             {"form", Value(std::int64_t(fcc("all ")))}})),
                        false);
  // Listing the scanners is no error in the same state; a script gets an empty list.
  EXPECT_EQ(listed->result, Value(foundation::Array{}));
}

// A scanner's ID is the same for its device in every run: the name-based
// UUID of the canonical device URL (Python's uuid.uuid5 with NAMESPACE_URL
// gives the same), different for another device.
TEST(ScannerIDs, TheSameForADeviceInEveryRun) {
  const auto url = foundation::Url::fromString("dnssd://QX%20Ossa%20Test._uscan._tcp.local./?bidi");
  ASSERT_TRUE(url);
  // A fixed text is needed here, because comparing two calls within one run could not show that
  // the ID stays the same from run to run. The 5 that opens the third group is the version digit
  // of a name-based UUID using SHA-1.
  EXPECT_EQ(SHScannerIDForCanonicalDeviceURL(*url), "681E7D41-2A61-5727-B126-FD0DE2397438");
  const auto other = foundation::Url::fromString("usb://QX/Brindle%202400?serial=BR24-0042");
  ASSERT_TRUE(other);
  EXPECT_NE(SHScannerIDForCanonicalDeviceURL(*other), SHScannerIDForCanonicalDeviceURL(*url));
  EXPECT_EQ(SHScannerIDForCanonicalDeviceURL(*other), SHScannerIDForCanonicalDeviceURL(*other));
}

}  // namespace

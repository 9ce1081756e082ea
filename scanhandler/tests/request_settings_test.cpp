// Settings of URL requests bound to a device's stored task in a temporary
// home: a table of action URLs becoming scan modes, preset adjustments and
// destinations; the bookmark folder; parameters that never name a place to
// write; safe task folders from outside names; device binding; the scripted
// settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "foundation/file_manager.h"
#include "foundation/property_list.h"
#include "foundation/user_defaults.h"
#include "lumiro/app/SCScanWorkflow.h"
#include "lumiro/app/SHPDestinationPreset.h"
#include "lumiro/pages/StringAdditions.h"
#include "lumiro/pages/URLAdditions.h"
#include "log_recorder.h"
#include "scancapture/SCPConstants.h"
#include "scancapture/SCPScanDevice.h"
#include "scancapture/SCPScanPreset.h"
#include "scanhandler/SHPAESettings.h"
#include "scanhandler/SHPSettings.h"
#include "testsupport/testsupport.h"

using foundation::Dictionary;
using foundation::Url;
using foundation::Value;

namespace {

// The event URL carries this same device URL as its host part, percent-escaped: %3A is a colon,
// %2F a slash, %3F a question mark and %3D an equals sign. Unescaped, the question mark before
// "serial" would start the query of the event URL itself. The two constants must be changed
// together.
constexpr const char* kDeviceURL = "usb://QX/Model5?serial=SN1";
constexpr const char* kEventPrefix = "qxevent://usb%3A%2F%2FQX%2FModel5%3Fserial%3DSN1/ScanToFile";

// GoogleTest builds a new fixture for each test, so each one starts with its own home and its own
// stored task, and a test that saves presets cannot affect the next.
class RequestSettings : public ::testing::Test {
 protected:
  // The folders have to exist before the task is saved, and the log is cleared so that a later
  // check for a line finds only what this test caused.
  void SetUp() override {
    testsupport::makeDirectories(home.root() + "/tmp");
    testsupport::makeDirectories(pictures());
    testsupport::makeDirectories(storedFolder());
    foundation::UserDefaults::resetStandard();
    shtest::clearLoggedLines();

    // The stored task: grayscale, duplex with short-edge bindings, A4.
    auto task = SCScanWorkflow::workflowWithActionID("ScanToFile", "", device());
    // A fatal failure here leaves SetUp, and GoogleTest then skips the test body, so the tests can
    // rely on the stored task.
    ASSERT_TRUE(task);
    // The preset is changed as a copy and takes effect in the task only through setScanPreset
    // below.
    auto preset = task->scanPreset()->copy();
    preset->option(kSCMModeOptionName)->selectChoiceWithValue(Value(kSCMModeGrayscale));
    preset->option(kSCMDuplexOptionName)->selectChoiceWithValue(Value(kSCMDuplexOn));
    preset->option(kSCMBindingsOptionName)->selectChoiceWithValue(Value(kSCMBindingShortEdge));
    preset->option(kSCMCropOptionName)->selectChoiceWithValue(Value(kSCMMetricCropSizeA4));
    task->setScanPreset(preset);
    task->setOutputPreset(Dictionary{{"CurrentSelectedFileFormat", "PDF"}});
    task->setDestinationPreset(std::make_shared<SHPDestinationPreset>(Url::fileURL(storedFolder(), true),
                                                                      SHPDestinationTypeSaveToFolder, std::nullopt));
    foundation::Error error;
    // Saving is what makes the task visible to the tests: request() builds its own device and
    // settings and never sees this task object, so whatever it finds was read back from the
    // temporary home.
    ASSERT_TRUE(task->saveWorkflowError(&error)) << error.localizedDescription();
    // Kept to compare whole presets later, which also catches a change in an option that no test
    // names.
    stored = preset->propertyListRepresentation();
  }
  void TearDown() override { foundation::UserDefaults::resetStandard(); }

  // Each call makes a new object, so tests share no device state. Passing nullopt for both
  // arguments gives a device that has only its URI.
  static std::shared_ptr<SCPScanDevice> device(std::optional<std::string> model = std::string("QX Model 5"),
                                               std::optional<std::string> serial = std::string("SN1")) {
    auto d = SCPScanDevice::create();
    d->setUri(kDeviceURL);
    d->setModelName(std::move(model));
    d->setSerialNumber(std::move(serial));
    return d;
  }
  // The settings of an action URL, bound to the test device.
  static std::shared_ptr<SHPSettings> request(const std::string& url) {
    // The checks here are EXPECT because GoogleTest's fatal ASSERT forms return without a value
    // and cannot be used in a function that returns one. A URL that fails to parse, or settings
    // that cannot be made, give null, which the caller has to check.
    auto parsed = Url::fromString(url);
    EXPECT_TRUE(parsed) << url;
    if (!parsed) return nullptr;
    auto settings = SHPSettings::settingsWithActionID(sd_actionURLActionID(*parsed),
                                                      sd_actionURLParameters(*parsed).value_or(Dictionary{}));
    EXPECT_TRUE(settings) << url;
    if (settings) settings->updateForDevice(device());
    return settings;
  }
  // A "bookmark" parameter naming the path, escaped for a query.
  static std::string bookmarkParameter(const std::string& path) {
    // Appending "/." gives a path that exists only when the original is a directory, and so tells
    // the file URL which kind it names. The callers create the file or folder before asking for
    // its bookmark.
    auto data = sd_bookmarkData(Url::fileURL(path, testsupport::fileExists(path + "/.")));
    EXPECT_TRUE(data);
    auto text = sd_stringBySerializingData(Value(*data));
    EXPECT_TRUE(text);
    // The listed characters are escaped as well, since an unescaped "&", "=" or "+" inside the
    // text would be read as part of the query and cut the parameter short or change it.
    return "bookmark=" + sd_stringByAddingPercentEscapesUsingEncoding(*text, ";/?:@&=+,$#").value_or("");
  }
  std::string pictures() const { return home.home() + "/Pictures"; }
  std::string storedFolder() const { return home.root() + "/Stored"; }
  std::string taskRoot() const {
    return home.dataHome() + "/group-containers/Q7XM3KD2VA.ScanToComputerAppGroup/Library/Application Support/QX/ScanShortcuts";
  }

  // Members are initialized in the order of their declaration, and tmp builds its path from
  // home.root(), so home must stay above it.
  testsupport::TempHome home;
  testsupport::ScopedEnv tmp{"TMPDIR", home.root() + "/tmp"};
  Dictionary stored;
};

TEST_F(RequestSettings, ActionURLsBecomeTheirSettings) {
  struct Case {
    std::string query;
    unsigned scanMode;
    // The adjusted preset: duplex, bindings, mode and crop choice values.
    int duplex, bindings, mode, crop;
  };
  const int gray = kSCMModeGrayscale, a4 = kSCMMetricCropSizeA4, on = kSCMDuplexOn, off = kSCMDuplexOff;
  const int shortEdge = kSCMBindingShortEdge, longEdge = kSCMBindingLongEdge;
  const Case cases[] = {
      {"", 0, on, shortEdge, gray, a4},
      {"?plex=duplex", 0, on, longEdge, gray, a4},
      {"?plex=manualduplex", 0, off, shortEdge, gray, a4},
      {"?plex=simplex", 0, off, shortEdge, gray, a4},
      {"?plex=sideways", 0, off, shortEdge, gray, a4},  // unknown text: simplex
      {"?mode=auto", 0, on, shortEdge, gray, a4},
      {"?mode=color", 0, on, shortEdge, kSCMModeColor, a4},
      {"?mode=grayscale", 0, on, shortEdge, gray, a4},
      {"?mode=black-and-white", 0, on, shortEdge, kSCMModeBlackAndWhite, a4},
      {"?mode=default", 0, on, shortEdge, kSCMModeColor, a4},  // the factory task's mode
      {"?document-type=0", 0, on, shortEdge, gray, kSCMCropSizeNotSpecified},  // the factory crop
      {"?document-type=3", 0, on, shortEdge, gray, kSCMUSCropSizeUSLetter},
      {"?document-type=5&mode=color&plex=duplex", 0, on, longEdge, kSCMModeColor, kSCMMetricCropSizeA5},
      {"?test-mode=yes", 1, on, shortEdge, gray, a4},
      {"?configure=yes&test-mode=yes", 2, on, shortEdge, gray, a4},
      {"?configure=no&test-mode=true", 1, on, shortEdge, gray, a4},
      // What could name a place to write or a program changes nothing.
      {"?application-id=com.example.run&destination=open&format=pdf&name=x&path=%2Fetc&resolution=600&source=adf", 0,
       on, shortEdge, gray, a4},
  };
  for (const Case& c : cases) {
    // Adds the query to every failure message of this round, since all the rows run through the
    // same checks.
    SCOPED_TRACE(c.query);
    auto settings = request(kEventPrefix + c.query);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->actionID(), std::optional<std::string>("ScanToFile"));
    EXPECT_EQ(settings->scanMode(), c.scanMode);
    ASSERT_TRUE(settings->scanWorkflow());
    auto preset = settings->scanPreset();
    ASSERT_TRUE(preset);
    EXPECT_EQ(preset->valueOf(kSCMDuplexOptionName).integerValue(-9), c.duplex);
    EXPECT_EQ(preset->valueOf(kSCMBindingsOptionName).integerValue(-9), c.bindings);
    EXPECT_EQ(preset->valueOf(kSCMModeOptionName).integerValue(-9), c.mode);
    EXPECT_EQ(preset->valueOf(kSCMCropOptionName).integerValue(-9), c.crop);
    // The last row asks for resolution=600 and must still give 300.
    EXPECT_EQ(preset->valueOf(kSCMResolutionOptionName).integerValue(), 300);  // never from the URL
    if (c.query.empty()) {
      // Without parameters nothing may be adjusted, so the preset is compared as a whole with the
      // one that was saved.
      EXPECT_EQ(preset->propertyListRepresentation(), stored);
    }
    // A fresh copy each time: changing one leaves the next alone.
    preset->option(kSCMModeOptionName)->selectChoiceWithValue(Value(kSCMModeBlackAndWhite));
    // scanPreset() is called again here on purpose: it has to give the row's mode and not the
    // black and white just chosen on the earlier copy.
    EXPECT_EQ(settings->scanPreset()->valueOf(kSCMModeOptionName).integerValue(-9), c.mode);

    // Output and destination are the task's own.
    EXPECT_EQ(settings->outputPreset(), std::optional<Dictionary>(Dictionary{{"CurrentSelectedFileFormat", "PDF"}}));
    auto destination = settings->destinationPreset();
    ASSERT_TRUE(destination);
    EXPECT_EQ(destination->type(), SHPDestinationTypeSaveToFolder);
    // Configuration without a bookmark falls back to the default folder.
    EXPECT_EQ(destination->directory().path(), c.scanMode == 2 ? pictures() : storedFolder());
    EXPECT_FALSE(destination->appBundleIdentifier());
  }
}

TEST_F(RequestSettings, ReadsTheRecordOfTheRequest) {
  auto settings = request(std::string(kEventPrefix) +
                          "?multi-page=yes&scan-next-page-timeout=15&scan-type=scannewpagerequested");
  EXPECT_TRUE(settings->isMultiPageScan());
  EXPECT_EQ(settings->scanNextPageTimeout(), 15.0);
  EXPECT_EQ(settings->scanType(), 1u);

  // A negative timeout is not taken over: -5 gives the 60 seconds, whereas 15 above was used as
  // written. The text "scanpagescomplete" gives scan type 0, and "scannewpagerequested" gave 1.
  auto plain = request(std::string(kEventPrefix) + "?scan-next-page-timeout=-5&scan-type=scanpagescomplete");
  EXPECT_FALSE(plain->isMultiPageScan());
  EXPECT_EQ(plain->scanNextPageTimeout(), 60.0);
  EXPECT_EQ(plain->scanType(), 0u);

  // Without an action ID there are no settings at all, even when the parameters are valid, so
  // callers must be ready for null.
  EXPECT_FALSE(SHPSettings::settingsWithActionID(std::nullopt, Dictionary{{"mode", "color"}}));
  // The record is built from the parameters alone: no action defaults.
  auto bare = SHPSettings::settingsWithActionID("ScanToFile", {});
  EXPECT_EQ(bare->settings(), SHSettings());
}

TEST_F(RequestSettings, TheBookmarkFolderBecomesTheDestination) {
  const std::string chosen = home.root() + "/Chosen";
  testsupport::makeDirectories(chosen);
  const std::string file = home.root() + "/file.txt";
  testsupport::writeFile(file, "x");
  const std::string gone = home.root() + "/Gone";
  testsupport::makeDirectories(gone);
  // The bookmark has to be made while the folder still exists; removing the folder afterwards
  // leaves a well-formed bookmark that leads nowhere. That is a different case from the unreadable
  // text "garbage".
  const std::string goneBookmark = bookmarkParameter(gone);
  std::filesystem::remove(gone);

  struct Case {
    std::string query;
    std::string folder;
    unsigned directoryType;
  };
  const Case cases[] = {
      {"?" + bookmarkParameter(chosen), chosen, SHPDestinationDirectoryChosen},
      {"?" + bookmarkParameter(file), storedFolder(), SHPDestinationDirectoryChosen},  // a file is no folder
      {"?" + goneBookmark, storedFolder(), SHPDestinationDirectoryChosen},
      {"?bookmark=garbage", storedFolder(), SHPDestinationDirectoryChosen},
      {"?configure=yes&" + bookmarkParameter(chosen), chosen, SHPDestinationDirectoryChosen},
      // Configuration without a folder: the type's default folder stands in.
      {"?configure=yes", pictures(), SHPDestinationDirectoryDefaultStandIn},
      {"?configure=yes&" + goneBookmark, pictures(), SHPDestinationDirectoryDefaultStandIn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    auto settings = request(kEventPrefix + c.query);
    auto destination = settings->destinationPreset();
    ASSERT_TRUE(destination);
    EXPECT_EQ(destination->directory().path(), c.folder);
    EXPECT_EQ(destination->destinationDirectoryType(), c.directoryType);
  }

  // Configuration saves the task with the new folder; the next request
  // reads it.
  auto configure = request(std::string(kEventPrefix) + "?configure=yes&" + bookmarkParameter(chosen));
  // savePresets() reports its outcome through the log, so the log line is checked first. The
  // request after it has no query at all, which means the chosen folder can only have come from
  // the saved task.
  configure->savePresets();
  EXPECT_TRUE(shtest::logged(7, "Settings: Presets were successfully saved."));
  EXPECT_EQ(request(kEventPrefix)->destinationPreset()->directory().path(), chosen);
}

TEST_F(RequestSettings, OutsideNamesMakeSafeTaskFolders) {
  const std::string url = std::string(kEventPrefix) + "?configure=yes&model-name=..%2F..%2F..%2Fescape&serial-number=..";
  // Built here without request(), because that helper binds a device with its own model name and
  // serial number, and those would win over the names in the URL. Bound by URL alone, the settings
  // have to use the outside names.
  auto settings = SHPSettings::settingsWithActionID("ScanToFile", *sd_actionURLParameters(*Url::fromString(url)));
  settings->updateForDeviceWithURL(*Url::fromString(kDeviceURL));
  ASSERT_TRUE(settings->scanWorkflow());
  // The device keeps the name exactly as given, slashes and dots included. The names are made
  // harmless only where the folder path is formed, which the checks on the written path show.
  EXPECT_EQ(settings->scanWorkflow()->scanDevice()->modelName(), std::optional<std::string>("../../../escape"));
  settings->savePresets();
  const std::string written = settings->scanWorkflow()->customWorkflowURL()->path();
  // rfind with position 0 can match only at the very start, so this is a test for the prefix. The
  // next check is needed too, since a path may begin with the task root and still climb out of it
  // through "/../".
  EXPECT_EQ(written.rfind(taskRoot() + "/", 0), 0u) << written;
  EXPECT_EQ(written.find("/../"), std::string::npos) << written;
  EXPECT_TRUE(testsupport::fileExists(written));
  EXPECT_FALSE(testsupport::fileExists(home.dataHome() + "/group-containers/escape"));
}

TEST_F(RequestSettings, BindsTheDeviceAndTheRequestIdentities) {
  // The device's own serial number and model name win.
  auto settings = SHPSettings::settingsWithActionID("ScanToFile", {{"serial-number", "OTHER"}, {"model-name", "M"}});
  settings->updateForDevice(device());
  EXPECT_EQ(settings->deviceSerialNumber(), std::optional<std::string>("SN1"));
  EXPECT_EQ(settings->deviceModelName(), std::optional<std::string>("QX Model 5"));

  // A device without them takes the request's, on a copy only.
  auto anonymous = device(std::nullopt, std::nullopt);
  // These are the names under which SetUp stored the task, so finding the task proves that the
  // request's values were used for the lookup.
  auto filled = SHPSettings::settingsWithActionID("ScanToFile", {{"serial-number", "SN1"}, {"model-name", "QX Model 5"}});
  filled->updateForDevice(anonymous);
  ASSERT_TRUE(filled->scanWorkflow());
  EXPECT_EQ(filled->scanWorkflow()->scanDevice()->serialNumber(), std::optional<std::string>("SN1"));
  // The caller's device is left without a serial number. The last part of this test relies on
  // that, as it binds the same object again and expects no task to be found.
  EXPECT_FALSE(anonymous->serialNumber());
  EXPECT_EQ(filled->scanWorkflow()->scanDevice()->uri(), kDeviceURL);
  EXPECT_EQ(filled->scanPreset()->propertyListRepresentation(), stored);

  // No task without them: the standard preset, and nothing else.
  auto none = SHPSettings::settingsWithActionID("ScanToFile", {});
  none->updateForDevice(anonymous);
  EXPECT_FALSE(none->scanWorkflow());
  // scanPreset() has to be called before the log is checked, because falling back to the standard
  // preset is what writes the line. Output and destination have no such fallback and stay empty.
  auto standard = none->scanPreset();
  ASSERT_TRUE(standard);
  EXPECT_TRUE(shtest::logged(4, "ScanJob: Failed to retrieve scan preset for ScanToFile."));
  EXPECT_FALSE(none->outputPreset());
  EXPECT_FALSE(none->destinationPreset());
  none->savePresets();
  EXPECT_TRUE(shtest::logged(3, "Settings: Failed to save presets."));
  EXPECT_TRUE(none->implementsUpdateForDevice());
  EXPECT_TRUE(none->implementsValidate());
}

TEST(ScriptedSettings, NeedBothPresetsAndAnswerFixedValues) {
  auto preset = SCPScanPreset::create();
  EXPECT_FALSE(SHPAESettings::settingsWithScanPreset(nullptr, Dictionary{}));
  EXPECT_FALSE(SHPAESettings::settingsWithScanPreset(preset, std::nullopt));
  auto settings = SHPAESettings::settingsWithScanPreset(preset, Dictionary{{"CurrentSelectedFileFormat", "TIFF"}});
  ASSERT_TRUE(settings);
  // Compares the pointers: scripted settings hand out the very preset they were given, whereas the
  // settings of a URL request give a fresh copy on each call.
  EXPECT_EQ(settings->scanPreset(), preset);
  EXPECT_EQ(settings->outputPreset()->get("CurrentSelectedFileFormat").stringValue(), "TIFF");
  EXPECT_FALSE(settings->actionID());
  EXPECT_EQ(settings->scanMode(), kSHScanModeScripting);
  EXPECT_EQ(settings->scanType(), 0u);
  EXPECT_FALSE(settings->destinationPreset());
  EXPECT_FALSE(settings->isMultiPageScan());
  EXPECT_EQ(settings->scanNextPageTimeout(), 0.0);
  // The setter has no effect here, so code that works on either kind of settings cannot count on
  // reading back a serial number it has set.
  settings->setDeviceSerialNumber(std::string("SN"));
  EXPECT_FALSE(settings->deviceSerialNumber());
  // Both answers are the opposite of those from URL settings, which say true to each.
  EXPECT_FALSE(settings->implementsUpdateForDevice());
  EXPECT_FALSE(settings->implementsValidate());
}

}  // namespace

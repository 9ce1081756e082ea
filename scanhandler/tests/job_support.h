// What the job, device-controller and main-controller tests share: request
// settings of the test's choosing, fake scanners of the maker (a device
// module bundle "com.qx.*"), a recording job delegate, and a private desktop
// (no file manager, no status handler) so delivery stays inside the test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "desktop/tests/desktop_test_support.h"
#include "foundation/clock.h"
#include "foundation/property_list.h"
#include "imagecapture/fake_scanner.h"
#include "imagecapture/tests/spin.h"
#include "log_recorder.h"
#include "lumiro/app/SHPDestinationPreset.h"
#include "scancapture/SCPConstants.h"
#include "scancapture/SCPScanPreset.h"
#include "scanhandler/ISHPSettings.h"
#include "scanhandler/SRUVozoJob.h"
#include "scanoutput/SOConstants.h"
#include "testsupport/testsupport.h"

namespace shtest {

// Settings whose every answer the test sets.
struct TestSettings : ISHPSettings {
  // The fields are public and read anew at each call, so a test can change an answer even after
  // handing the settings to a job.
  std::optional<std::string> action = std::string("com.qx.dmf.action.scan.GeneralScan");
  std::uint64_t type = 0;
  unsigned mode = kSHScanModeDeviceRequest;
  bool presets = true;  // without: no scan or output preset
  foundation::Dictionary scanParameters{{kSCMSourceOptionName, kSCMSourceFlatbed}, {kSCMResolutionOptionName, 75},
                                        {kSCMModeOptionName, kSCMModeGrayscale}};
  foundation::Dictionary output{{kCurrentSelectedFileFormat, kDestImageTIFFType}};
  // Null until set; ScanFixture::settings() points it at the fixture's output folder.
  std::shared_ptr<SHPDestinationPreset> destination;
  bool multiPage = false;
  double nextPageTimeout = 1.0;
  // Written by the job through setDeviceSerialNumber, so a test reads here which serial number the
  // job settled on. It stays nullopt if the job never sets one.
  std::optional<std::string> serial;
  int validations = 0;

  std::optional<std::string> actionID() const override { return action; }
  std::uint64_t scanType() override { return type; }
  unsigned scanMode() override { return mode; }
  std::shared_ptr<SCPScanPreset> scanPreset() override {
    // The preset is built from the current parameters on each call; null stands for a task without
    // presets, as nullopt does in outputPreset.
    return presets ? SCPScanPreset::presetWithParameters(scanParameters) : nullptr;
  }
  std::optional<foundation::Dictionary> outputPreset() override {
    return presets ? std::optional<foundation::Dictionary>(output) : std::nullopt;
  }
  std::shared_ptr<SHPDestinationPreset> destinationPreset() override { return destination; }
  bool isMultiPageScan() override { return multiPage; }
  double scanNextPageTimeout() override { return nextPageTimeout; }
  std::optional<std::string> deviceSerialNumber() override { return serial; }
  void setDeviceSerialNumber(std::optional<std::string> s) override { serial = std::move(s); }
  bool implementsValidate() const override { return true; }
  // Only counts, so it never changes or rejects the settings.
  void validate() override { ++validations; }
};

struct JobRecorder : SRUVozoJobDelegate {
  std::vector<std::string> events;
  int completions = 0;
  std::optional<foundation::Error> error;
  void scanJobWillScan(SRUVozoJob&) override { events.push_back("willScan"); }
  void scanJobDidStartProcessingImage(SRUVozoJob&) override { events.push_back("processing"); }
  void scanJobDidScan(SRUVozoJob&) override { events.push_back("didScan"); }
  // The error is copied because the pointer is only known to be good during the call. A null
  // pointer means success and also clears an error kept from an earlier completion.
  void scanJob(SRUVozoJob&, const foundation::Error* e) override {
    events.push_back("complete");
    ++completions;
    error = e ? std::optional<foundation::Error>(*e) : std::nullopt;
  }
};

using imagecapture_test::spinFor;
using imagecapture_test::spinUntil;

class ScanFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log is shared by the whole test program; without this, a check for a line could be met
    // by an earlier test.
    clearLoggedLines();
    testsupport::makeDirectories(out.path());
    testsupport::makeDirectories(moduleBundle + "/Contents");
    // The identifier in this Info.plist is what marks the module as the maker's, so the file must
    // exist before a scanner from makerScanner() is used.
    foundation::writePropertyListFile(moduleBundle + "/Contents/Info.plist",
                                      foundation::Value(foundation::Dictionary{
                                          {"CFBundleIdentifier", "com.qx.test.devicemodule"}}));
  }
  void TearDown() override {
    // Printed before the cleanup below, so that the output ends with what the test itself caused.
    if (HasFailure())
      for (const auto& line : loggedLines()) std::fprintf(stderr, "  log %d: %s\n", line.level, line.text.c_str());
    // The fake scanners are held statically and would otherwise still be there for the next test.
    imagecapture::FakeScanners::removeAll();
    // Lets work queued by the removal run while the test's clock and folders still exist.
    spinFor(std::chrono::milliseconds(10));
    // The current clock is global too; a manual clock left in place would leave the next test's
    // timers standing still.
    foundation::setCurrentClock(nullptr);
  }
  // A USB scanner of the maker (driven by its own module) unless told otherwise.
  imagecapture::FakeScannerSpec makerScanner() const {
    imagecapture::FakeScannerSpec spec;
    spec.name = "QX Ossa 200";
    // Tests clear this path to get a scanner of another maker.
    spec.modulePath = moduleBundle;
    spec.serialNumber = "QXSERIAL1";
    return spec;
  }
  std::shared_ptr<TestSettings> settings() const {
    auto s = std::make_shared<TestSettings>();
    // Each call makes a new object saving into the same folder, so two jobs of one test share the
    // output unless the test sets another destination.
    s->destination = std::make_shared<SHPDestinationPreset>(foundation::Url::fileURL(out.path(), true),
                                                            SHPDestinationTypeSaveToFolder, std::nullopt);
    return s;
  }
  std::vector<std::string> savedFiles() const {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(out.path())) files.push_back(e.path().string());
    // Directory iteration has no fixed order; sorting makes the result comparable.
    std::sort(files.begin(), files.end());
    return files;
  }

  desktop_test::IsolatedDesktop desktop;
  // No bus listens at this address, so nothing can reach the session bus of the user running the
  // tests.
  testsupport::ScopedEnv noBus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qx-test-bus"};
  testsupport::ScopedEnv noSane{"QX_IMAGECAPTURE_SANE", "0"};
  testsupport::TempDir out{"qx-job-out"};
  testsupport::TempDir moduleFolder{"qx-job-module"};
  // Must stay declared after moduleFolder, since members are initialized in declaration order and
  // this one reads its path.
  std::string moduleBundle = moduleFolder.path() + "/QX Module.bundle";
};

}  // namespace shtest

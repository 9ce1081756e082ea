// What the desktop tests share: a temporary XDG tree that hides the
// machine's own applications, test bundles, and running the main run loop
// until something happens.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/date.h"
#include "foundation/property_list.h"
#include "foundation/run_loop.h"
#include "testsupport/main_loop.h"
#include "testsupport/testsupport.h"

namespace desktop_test {

// A temporary home whose data and config folders are the only ones searched.
class IsolatedDesktop {
 public:
  IsolatedDesktop()
      : dataDirs_("XDG_DATA_DIRS", home_.root() + "/system-data"),
        configDirs_("XDG_CONFIG_DIRS", home_.root() + "/system-config"),
        currentDesktop_("XDG_CURRENT_DESKTOP", std::nullopt),
        record_("QX_DESKTOP_TEST_RECORD", home_.root() + "/record.txt"),
        idle_("QX_DESKTOP_TEST_IDLE", "20") {
    testsupport::makeDirectories(systemApplications());
    testsupport::makeDirectories(home_.root() + "/system-config");
  }
  const testsupport::TempHome& home() const { return home_; }
  std::string systemApplications() const { return home_.root() + "/system-data/applications"; }
  std::string userApplications() const { return home_.dataHome() + "/applications"; }
  std::string recordPath() const { return home_.root() + "/record.txt"; }
  std::string record() const {
    return testsupport::fileExists(recordPath()) ? testsupport::readFile(recordPath()) : std::string();
  }
  // Waits until the record file holds the text.
  bool waitForRecord(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    return testsupport::waitUntil([&] { return record().find(text) != std::string::npos; }, timeout);
  }

 private:
  testsupport::TempHome home_;
  testsupport::ScopedEnv dataDirs_, configDirs_, currentDesktop_, record_, idle_;
};

// A bundle <folder>/<name>.app with an Info.plist and a shell-script
// executable (or a copy of the given program).
inline std::string makeBundle(const std::string& folder, const std::string& name, const std::string& identifier,
                              const std::vector<std::string>& schemes, const std::string& executableName = "run") {
  std::string bundle = folder + "/" + name + ".app";
  testsupport::makeDirectories(bundle + "/Contents/MacOS");
  foundation::Array schemeValues;
  for (auto& s : schemes) schemeValues.push_back(foundation::Value(s));
  foundation::Dictionary info{{"CFBundleIdentifier", foundation::Value(identifier)},
                              {"CFBundleName", foundation::Value(name)},
                              {"CFBundleExecutable", foundation::Value(executableName)},
                              {"CFBundleVersion", foundation::Value("1.2")}};
  if (!schemes.empty())
    info.set("CFBundleURLTypes",
             foundation::Value(foundation::Array{foundation::Value(foundation::Dictionary{
                 {"CFBundleURLSchemes", foundation::Value(schemeValues)}})}));
  foundation::writePropertyListFile(bundle + "/Contents/Info.plist", foundation::Value(info));
  std::string exe = bundle + "/Contents/MacOS/" + executableName;
  testsupport::writeFile(exe, "#!/bin/sh\nexit 0\n");
  ::chmod(exe.c_str(), 0755);
  return bundle;
}

using testsupport::runMainLoopUntil;

// The test bundle built beside the tests: records the URLs it receives.
inline std::string urlRecorderBundle() { return std::string(QX_DESKTOP_TEST_BUNDLES) + "/URLRecorder.app"; }
inline constexpr const char* kRecorderIdentifier = "com.qx.test.urlrecorder";
inline constexpr const char* kRecorderScheme = "qxdesktoptest";

}  // namespace desktop_test

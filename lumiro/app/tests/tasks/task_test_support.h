// The environment of the task tests: a temporary home with its XDG folders
// and private temporary folder, the tests' application bundle (resources and
// the Tolvane stand-in) as main bundle, and a switch into a "sandbox" (the
// Application Support folder inside a container path).
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "foundation/bundle.h"
#include "foundation/property_list.h"
#include "foundation/strings.h"
#include "foundation/path_utils.h"
#include "foundation/url.h"
#include "foundation/user_defaults.h"
#include "testsupport/testsupport.h"

namespace taskstest {

inline const char* kTestAppIdentifier = "com.qx.test.lumiro.tasks";

inline void useTestBundle() {
  static bool done = [] {
    foundation::Bundle::setMainBundleForTesting(foundation::Bundle::bundleWithPath(QX_TASKS_TEST_APP));
    return true;
  }();
  (void)done;
}

class TaskEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    useTestBundle();
    tmp_ = std::make_unique<testsupport::ScopedEnv>("TMPDIR", home_.root() + "/tmp");
    testsupport::makeDirectories(home_.root() + "/tmp");
    testsupport::makeDirectories(pictures());
    foundation::UserDefaults::resetStandard();
  }
  void TearDown() override { foundation::UserDefaults::resetStandard(); }

  // Moves Application Support (and with it the app-group folder) into a
  // container path, which makes the program count as sandboxed.
  void enterSandbox() {
    std::string data = home_.home() + "/Library/Containers/" + kTestAppIdentifier + "/Data/Library/Application Support";
    testsupport::makeDirectories(data);
    sandbox_ = std::make_unique<testsupport::ScopedEnv>("XDG_DATA_HOME", data);
  }
  void leaveSandbox() { sandbox_.reset(); }

  std::string pictures() const { return home_.home() + "/Pictures"; }
  std::string folder(const std::string& name) const {
    std::string p = home_.root() + "/" + name;
    testsupport::makeDirectories(p);
    return p;
  }
  static foundation::Url dirURL(const std::string& path) { return foundation::Url::fileURL(path, true); }

  // A bundle with an identifier, a program and, when given, URL schemes.
  std::string makeApp(const std::string& name, const std::string& identifier,
                      const std::vector<std::string>& schemes = {}) {
    std::string bundle = home_.root() + "/Applications/" + name + ".app";
    foundation::Array schemeValues;
    for (const auto& s : schemes) schemeValues.push_back(foundation::Value(s));
    foundation::Dictionary info{{"CFBundleIdentifier", identifier}, {"CFBundleName", name},
                                {"CFBundleExecutable", "run"}};
    if (!schemes.empty())
      info.set("CFBundleURLTypes", foundation::Array{foundation::Value(
                                       foundation::Dictionary{{"CFBundleURLSchemes", schemeValues}})});
    testsupport::writeFile(bundle + "/Contents/MacOS/run", "#!/bin/sh\nexit 0\n");
    ::chmod((bundle + "/Contents/MacOS/run").c_str(), 0755);
    foundation::writePropertyListFile(bundle + "/Contents/Info.plist", foundation::Value(info));
    return bundle;
  }

  testsupport::TempHome home_;
  std::unique_ptr<testsupport::ScopedEnv> tmp_;
  std::unique_ptr<testsupport::ScopedEnv> sandbox_;
};

}  // namespace taskstest

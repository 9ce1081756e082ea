// What the tests of the host program share: a private home (its own URL
// sockets and application registry), Lindvik started with its output in
// the test's folder, URLs sent with qx-open-url, and the simulated device.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "desktop/running_applications.h"
#include "desktop/url_events.h"
#include "foundation/property_list.h"
#include "testsupport/testsupport.h"
#include "utilityhost/host/TVKUtilityHost.h"

namespace lindvik_test {

using std::chrono::seconds;

inline std::string lindvikProgram() { return std::string(LINDVIK_BUNDLE) + "/Contents/MacOS/Lindvik"; }

class LindvikTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (lindvik.started()) {
      lindvik.kill();
      lindvik.wait(seconds(10));
    }
  }

  // Starts Lindvik with the arguments, and the environment on top of the
  // test's own (the simulated device, short waits for devices that do not
  // resolve, the leak checker's suppressions).
  void start(std::vector<std::string> arguments, std::map<std::string, std::string> environment = {}) {
    testsupport::ChildProcess::Options options;
    options.environment = {{"DMF_MOCK_PLUGINS_PATH", QX_SIMULATED_DEVICE_PLUGINS},
                           {"QX_SIMULATED_DEVICES_PATH", fixtures.path()},
                           {"QX_DMF_SNMP_TIME_LIMIT", "0.5"},
                           {"LSAN_OPTIONS", std::string("fast_unwind_on_malloc=0:suppressions=") + QX_LEAK_SUPPRESSIONS}};
    for (auto& [key, value] : environment) options.environment[key] = value;
    options.stdoutPath = dir / "out.txt";
    options.stderrPath = dir / "err.txt";
    arguments.insert(arguments.begin(), lindvikProgram());
    arguments.insert(arguments.end(), {"-TVKResolveTimeout", "1"});
    lindvik = testsupport::ChildProcess(arguments, options);
  }
  std::string errors() const {
    return testsupport::fileExists(dir / "err.txt") ? testsupport::readFile(dir / "err.txt") : std::string();
  }
  bool waitForLog(const std::string& text, std::chrono::milliseconds timeout = seconds(30)) const {
    return testsupport::waitUntil([&] { return errors().find(text) != std::string::npos; }, timeout);
  }
  std::size_t logCount(const std::string& text) const {
    std::size_t n = 0;
    const std::string all = errors();
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }
  bool waitUntilListening() const {
    return testsupport::waitUntil(
        [] {
          auto path = desktop::urlSocketPath(kTVKUtilityHostBundleIdentifier);
          return path && testsupport::fileExists(*path);
        },
        seconds(20));
  }
  // qx-open-url's exit status for the device's utility URL (to the
  // registered handler of the scheme unless an identifier is given).
  int openDevice(const std::string& deviceURI, const std::string& identifier = {}) const {
    std::vector<std::string> argv{QX_OPEN_URL_TOOL};
    if (!identifier.empty()) argv.insert(argv.end(), {"-b", identifier});
    argv.push_back(TVKUtilityHost::utilityURLForDeviceURI(deviceURI));
    return testsupport::run(argv).exitCode;
  }
  std::string simulatedDevice(const std::string& name, const std::string& model) const {
    foundation::writePropertyListFile(fixtures / (name + ".plist"),
                                      foundation::Dictionary{{"ModelName", model}, {"SerialNumber", "SIM-" + name}});
    return "qxsim://" + name;
  }

  testsupport::TempHome home;
  testsupport::TempDir dir{"qx-lindvik"};
  testsupport::TempDir fixtures{"qx-simulated"};
  testsupport::ChildProcess lindvik;
};

}  // namespace lindvik_test

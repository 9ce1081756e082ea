// What the tests of Harrowel as a process share: a private home, machine-wide
// root, registry and session bus; Veskit 3's folders; the simulated device;
// the workflow runner that records what it got and ends when told; a status
// handler (a copy of the desktop layer's URL recorder) registered for
// "qxeventstatus"; and observers of the distributed notification.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/application_registry.h"
#include "desktop/running_applications.h"
#include "desktop/url_events.h"
#include "foundation/percent_escape.h"
#include "foundation/property_list.h"
#include "foundation/standard_paths.h"
#include "legacyshortcuts/tests/shortcuts_test_support.h"
#include "testsupport/testsupport.h"

namespace harrowel_test {

using std::chrono::milliseconds;
using std::chrono::seconds;

inline constexpr const char* kStatusHandlerIdentifier = "com.qx.test.eventstatus";
inline constexpr const char* kScanToFile = "com.qx.dmf.action.scan.ScanToFile";
inline constexpr const char* kScanToPicture = "com.qx.dmf.action.scan.ScanToPicture";

// A device of the simulated plug-in in Core's universal form, so that its
// description has a model name and a USB connection.
inline std::string deviceURI(const std::string& name, const std::string& model) {
  return "qxsim://QXDMF/v=1&connectionType=USB&deviceName=" + name + "&modelName=" +
         *foundation::addPercentEscapes(model, "&=");
}

inline std::string eventURL(const std::string& device, const std::string& action, const std::string& query = {}) {
  return "qxevent://" + *foundation::addPercentEscapes(device, ";/?:@&=+,$#") + "/" + action +
         (query.empty() ? "" : "?" + query);
}

class HarrowelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus.ok());
    testsupport::makeDirectories(home.root() + "/system-data/applications");
    testsupport::makeDirectories(gate.path());
  }
  void TearDown() override {
    if (harrowel.started() && harrowel.running()) {
      harrowel.kill(SIGKILL);
      harrowel.wait(seconds(10));
    }
    for (auto& app : desktop::runningApplicationsWithBundleIdentifier(kStatusHandlerIdentifier))
      ::kill(app.processIdentifier, SIGTERM);
    if (HasFailure()) std::fprintf(stderr, "Harrowel's output:\n%s\n", output().c_str());
  }

  std::string harrowelBundle() const { return QX_HARROWEL_BUNDLE; }
  std::string system(const std::string& path) const { return foundation::standard_paths::systemPath(path); }
  std::string veskit() const { return system("/Applications/Orvan-Kovash/Veskit 3.app"); }
  std::string shortcutsFolder() const { return home.dataHome() + "/Orvan-Kovash/ScanShortcuts"; }

  // Veskit 3 with its scan action, and its workflows folder unless the
  // workflows are to come from the fallback folder.
  void installVeskit(bool ownWorkflowsFolder = true) const {
    testsupport::makeDirectories(veskit() + "/Contents/Library/Automator/Scan Items from QX Devices.action");
    if (ownWorkflowsFolder) testsupport::makeDirectories(veskit() + "/Contents/Workflows");
  }
  std::string workflowSource(bool ownWorkflowsFolder = true) const {
    return ownWorkflowsFolder ? veskit() + "/Contents/Workflows"
                              : system("/Library/Image Capture/Support/Orvan-Kovash/Workflows");
  }

  // The simulated device "legacy" with the fixture's entries.
  void writeDevice(const std::string& name, const foundation::Dictionary& fixture) const {
    ASSERT_TRUE(foundation::writePropertyListFile(fixtures / (name + ".plist"), fixture));
  }
  std::vector<foundation::Dictionary> recordedEvents(const std::string& name) const {
    std::vector<foundation::Dictionary> events;
    for (int n = 1;; ++n) {
      auto event = foundation::readPropertyListFile(fixtures / (name + ".events/" + std::to_string(n) + ".plist"));
      if (!event || !event->dictionary()) break;
      events.push_back(*event->dictionary());
    }
    return events;
  }

  void start(const std::vector<std::string>& urls, std::map<std::string, std::string> environment = {}) {
    testsupport::ChildProcess::Options options;
    options.stderrPath = home.root() + "/harrowel.stderr";
    options.environment = std::move(environment);
    std::vector<std::string> argv{harrowelBundle() + "/Contents/MacOS/Harrowel"};
    argv.insert(argv.end(), urls.begin(), urls.end());
    harrowel = testsupport::ChildProcess(argv, options);
  }
  std::string output() const {
    const std::string path = home.root() + "/harrowel.stderr";
    return testsupport::fileExists(path) ? testsupport::readFile(path) : std::string();
  }
  // qx-open-url's exit status for the URL, handed to Harrowel's bundle.
  int handOver(const std::string& url) const {
    return testsupport::run({QX_OPEN_URL_TOOL, "-a", harrowelBundle(), url}).exitCode;
  }
  bool waitUntilListening() const {
    return testsupport::waitUntil(
        [] {
          auto path = desktop::urlSocketPath("com.qx.harrowel");
          return path && testsupport::fileExists(*path);
        },
        seconds(30));
  }

  // The runner's record: the pids of its runs, in order.
  std::string runnerRecord() const {
    return testsupport::fileExists(dir / "runs.txt") ? testsupport::readFile(dir / "runs.txt") : std::string();
  }
  std::vector<std::string> runs() const {
    std::vector<std::string> pids;
    std::istringstream lines(runnerRecord());
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("run ", 0) == 0) pids.push_back(line.substr(4, line.find(' ', 4) - 4));
    return pids;
  }
  bool waitForRuns(std::size_t count) const {
    return testsupport::waitUntil([&] { return runs().size() >= count; }, seconds(30));
  }
  void release(const std::string& pid, int status = 0) const {
    testsupport::writeFile(gate / pid, std::to_string(status));
  }
  // The parameters file as the run saw it, read with Python's plistlib: its
  // keys, then "key=type:value" for each entry of each key's dictionary.
  std::string parametersOfRun(const std::string& pid) const {
    auto result = testsupport::run(
        {"python3", "-c",
         "import plistlib, sys\n"
         "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
         "for k, v in d.items():\n"
         "    print(k)\n"
         "    for e, x in sorted(v.items()):\n"
         "        print('%s=%s:%r' % (e, type(x).__name__, x))\n",
         dir / ("runs.txt-" + pid + ".input")});
    EXPECT_EQ(result.exitCode, 0);
    return result.output;
  }

  // A copy of the URL recorder registered as the handler of status URLs.
  void registerStatusHandler() const {
    const std::string bundle = home.root() + "/Applications/Status.app";
    testsupport::makeDirectories(bundle + "/Contents/MacOS");
    foundation::Dictionary info{{"CFBundleIdentifier", kStatusHandlerIdentifier},
                                {"CFBundleName", "Status"},
                                {"CFBundleExecutable", "recorder"},
                                {"CFBundleVersion", "1.0"}};
    info.set("CFBundleURLTypes",
             foundation::Array{foundation::Dictionary{{"CFBundleURLSchemes", foundation::Array{"qxeventstatus"}}}});
    ASSERT_TRUE(foundation::writePropertyListFile(bundle + "/Contents/Info.plist", info));
    std::filesystem::copy_file(QX_URL_RECORDER, bundle + "/Contents/MacOS/recorder");
    ASSERT_EQ(desktop::ApplicationRegistry::shared().registerApplication(bundle, true), 0);
  }
  std::string statusRecord() const {
    return testsupport::fileExists(dir / "status.txt") ? testsupport::readFile(dir / "status.txt") : std::string();
  }

  // An observer of "KWBScanEventChanged" on the session bus: its first
  // notification as "name|object|key=value;...".
  testsupport::ChildProcess observe(const std::string& outputPath) const {
    return testsupport::startPeer({QX_DESKTOP_TEST_NOTIFIER, "observe", "KWBScanEventChanged"}, outputPath);
  }
  std::string observed(testsupport::ChildProcess& observer, const std::string& outputPath) const {
    observer.wait(seconds(30));
    std::string text = testsupport::readFile(outputPath);
    return text.substr(text.find('\n') + 1);
  }

  testsupport::TempHome home;
  testsupport::TempDir dir{"qx-harrowel"};
  testsupport::TempDir fixtures{"qx-harrowel-devices"};
  testsupport::TempDir gate{"qx-harrowel-gate"};
  testsupport::ScopedEnv dataDirs{"XDG_DATA_DIRS", home.root() + "/system-data"};
  testsupport::ScopedEnv plugIns{"DMF_MOCK_PLUGINS_PATH", QX_SIMULATED_DEVICE_PLUGINS};
  testsupport::ScopedEnv devices{"QX_SIMULATED_DEVICES_PATH", fixtures.path()};
  testsupport::ScopedEnv runner{"QX_AUTOMATOR_WORKFLOW_RUNNER", QX_AUTOMATOR_TEST_RUNNER};
  testsupport::ScopedEnv runnerRecordPath{"QX_AUTOMATOR_TEST_RECORD", dir / "runs.txt"};
  testsupport::ScopedEnv runnerGate{"QX_AUTOMATOR_TEST_GATE", gate.path()};
  testsupport::ScopedEnv statusRecordPath{"QX_DESKTOP_TEST_RECORD", dir / "status.txt"};
  testsupport::SessionBus bus;
  testsupport::ChildProcess harrowel;
};

}  // namespace harrowel_test

// Tolvane as a separate process with SANE's test scanner standing for one of
// the maker's network scanners: a configure request rewrites the task file
// with the folder of its bookmark, scan events for the device scan and save
// the task's format into that folder, an observer process on a private bus
// sees "QXScanTaskDidSucceedNotification", and Tolvane quits once idle.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "desktop/running_applications.h"
#include "foundation/property_list.h"
#include "foundation/user_defaults.h"
#include "testsupport/testsupport.h"

namespace {

using std::chrono::seconds;

const char* const kDevice = "dnssd://QX%20Ossa%20Test._uscan._tcp.local./?bidi";

class TolvaneProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus.ok());
    testsupport::makeDirectories(home.root() + "/system-data/applications");
    testsupport::makeDirectories(scans());
    // SANE's test:0 described as a network scanner of the maker, driven by
    // the maker's module.
    std::string module = home.root() + "/Modules/QX Network Scanner.bundle";
    testsupport::makeDirectories(module + "/Contents");
    ASSERT_TRUE(foundation::writePropertyListFile(
        module + "/Contents/Info.plist",
        foundation::Value(foundation::Dictionary{{"CFBundleIdentifier", "com.qx.imagecapture.network"}})));
    foundation::Dictionary test0{{"name", "QX Ossa Test"},
                                 {"serialNumber", "TEST0"},
                                 {"transport", "TCP/IP"},
                                 {"bonjourServiceName", "QX Ossa Test"},
                                 {"bonjourServiceType", "_uscan._tcp."},
                                 {"modulePath", module}};
    ASSERT_TRUE(foundation::writePropertyListFile(sane.configDir() + "/qx-devices.plist",
                                                  foundation::Value(foundation::Dictionary{{"test:0", test0}})));
    // Tolvane's settings: its log at debug level in a file of the test, and
    // a short idle time.
    testsupport::makeDirectories(home.configHome());
    ASSERT_TRUE(foundation::writePropertyListFile(
        foundation::UserDefaults::pathForDomain("com.qx.tolvane"),
        foundation::Value(foundation::Dictionary{
            {"log-level", "debug"}, {"log-file-path", logPath()}, {"IdleTerminationDelay", 1.5}})));
  }
  void TearDown() override {
    if (HasFailure()) std::fprintf(stderr, "Tolvane's log:\n%s\n", log().c_str());
    for (auto& app : desktop::runningApplicationsWithBundleIdentifier("com.qx.tolvane"))
      ::kill(app.processIdentifier, SIGTERM);
  }

  std::string scans() const { return home.root() + "/Scans"; }
  std::string logPath() const { return home.root() + "/tolvane.log"; }
  std::string log() const { return testsupport::fileExists(logPath()) ? testsupport::readFile(logPath()) : ""; }
  bool waitForLog(const std::string& text, seconds limit = seconds(30)) const {
    return testsupport::waitUntil([&] { return log().find(text) != std::string::npos; }, limit);
  }
  std::size_t count(const std::string& text) const {
    std::string all = log();
    std::size_t n = 0;
    for (auto p = all.find(text); p != std::string::npos; p = all.find(text, p + 1)) ++n;
    return n;
  }
  std::string eventURL(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{QX_EVENT_URL_TOOL};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto result = testsupport::run(argv);
    EXPECT_EQ(result.exitCode, 0);
    std::string url = result.output;
    while (!url.empty() && url.back() == '\n') url.pop_back();
    return url;
  }
  std::vector<std::string> files(const std::string& folder) const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
      if (e.is_regular_file()) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  testsupport::TempHome home;
  testsupport::ScopedEnv dataDirs{"XDG_DATA_DIRS", home.root() + "/system-data"};
  testsupport::SessionBus bus;
  testsupport::SaneTestBackend sane;
};

TEST_F(TolvaneProgramTest, ConfiguresScansSavesNotifiesAndQuits) {
  // The device's own request first: a configure request, which starts
  // Tolvane (a cold start with the URL on its command line).
  std::string configure = eventURL({"--folder", scans(), kDevice, "ScanToFile", "configure=yes",
                                    "model-name=QX Ossa Test", "serial-number=TEST0"});
  testsupport::ChildProcess::Options options;
  options.stderrPath = home.root() + "/tolvane.stderr";
  testsupport::ChildProcess tolvane({std::string(QX_TOLVANE_BUNDLE) + "/Contents/MacOS/Tolvane", configure}, options);
  ASSERT_TRUE(waitForLog("Settings: Presets were successfully saved."));
  auto taskFiles = files(home.dataHome() + "/group-containers");
  ASSERT_EQ(taskFiles.size(), 1u);
  auto task = foundation::readPropertyListFile(taskFiles[0]);
  ASSERT_TRUE(task && task->dictionary());
  EXPECT_NE(task->dictionary()->get("DestinationPreset").description().find(scans()), std::string::npos)
      << task->description();
  EXPECT_EQ(log().find("Starting to resolve device URL"), std::string::npos);  // configure resolves nothing

  // An observer in a process of its own, then two scan events for the device
  // delivered by another process: one controller, two jobs one after the other.
  testsupport::ChildProcess::Options observerOptions;
  observerOptions.stdoutPath = home.root() + "/observer.txt";
  testsupport::ChildProcess observer({QX_DESKTOP_TEST_NOTIFIER, "observe", "QXScanTaskDidSucceedNotification"},
                                     observerOptions);
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return testsupport::readFile(observerOptions.stdoutPath).find("ready") != std::string::npos; }, seconds(10)));
  std::string scan = eventURL({kDevice, "ScanToFile"});
  ASSERT_EQ(testsupport::run({QX_OPEN_URL_TOOL, "-a", QX_TOLVANE_BUNDLE, scan}).exitCode, 0);
  ASSERT_EQ(testsupport::run({QX_OPEN_URL_TOOL, "-a", QX_TOLVANE_BUNDLE, scan}).exitCode, 0);
  EXPECT_EQ(observer.wait(seconds(60)), std::optional<int>(0));
  EXPECT_NE(testsupport::readFile(observerOptions.stdoutPath).find("QXScanTaskDidSucceedNotification|com.qx.tolvane|"),
            std::string::npos);

  // Idle 1.5 s after the last task, it ends by itself.
  EXPECT_EQ(tolvane.wait(seconds(60)), std::optional<int>(0));
  EXPECT_EQ(count("Tolvane: Notifying scan task successfully completed"), 2u);
  EXPECT_EQ(count("Tolvane: Starting to resolve device URL"), 1u);
  EXPECT_EQ(count("ScanDeviceController: Enqueueing job for"), 2u);
  EXPECT_TRUE(waitForLog("Tolvane: All tasks complete, terminating at"));
  EXPECT_TRUE(waitForLog("Tolvane: Terminating."));
  auto saved = files(scans());
  ASSERT_EQ(saved.size(), 2u);
  for (const auto& file : saved) EXPECT_EQ(std::filesystem::path(file).extension(), ".jpg") << file;
}

}  // namespace

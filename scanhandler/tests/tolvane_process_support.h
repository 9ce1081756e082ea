// What the tests of Tolvane as a separate process share: a private home,
// bus and log for one Tolvane, SANE's test scanner described as one of the
// maker's network scanners, and the suite's own SANE backend as one of the
// maker's USB scanners.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "desktop/running_applications.h"
#include "foundation/property_list.h"
#include "foundation/user_defaults.h"
#include "testsupport/notification_service.h"
#include "testsupport/testsupport.h"

namespace tolvane_test {

using std::chrono::seconds;

inline const char* const kDevice = "dnssd://QX%20Ossa%20Test._uscan._tcp.local./?bidi";

// A private home, bus and log for one Tolvane process.
class TolvaneProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus.ok());
    testsupport::makeDirectories(home.root() + "/system-data/applications");
    testsupport::makeDirectories(scans());
    testsupport::makeDirectories(home.configHome());
    ASSERT_TRUE(writeSettings(1.5));
  }
  // Tolvane's settings: its log at debug level in a file of the test, and
  // the idle time (seconds) before it quits.
  bool writeSettings(double idleDelay) const {
    return foundation::writePropertyListFile(
        foundation::UserDefaults::pathForDomain("com.qx.tolvane"),
        foundation::Value(foundation::Dictionary{
            {"log-level", "debug"}, {"log-file-path", logPath()}, {"IdleTerminationDelay", idleDelay}}));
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
  // The visible files under the folder (a session folder's manifest is hidden).
  std::vector<std::string> files(const std::string& folder) const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
      if (e.is_regular_file() && e.path().filename().string().front() != '.') out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Changes the one task file the configure request wrote.
  void editTask(const std::function<void(foundation::Dictionary&)>& edit) const {
    auto taskFiles = files(home.dataHome() + "/group-containers");
    ASSERT_EQ(taskFiles.size(), 1u);
    auto task = foundation::readPropertyListFile(taskFiles[0]);
    ASSERT_TRUE(task && task->dictionary());
    foundation::Dictionary changed = *task->dictionary();
    edit(changed);
    ASSERT_TRUE(foundation::writePropertyListFile(taskFiles[0], foundation::Value(changed)));
  }
  // The scan session folders of this test's Tolvane.
  std::vector<std::string> sessionFolders() const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(home.root() + "/qx-" + std::to_string(::geteuid()), ec))
      if (e.path().filename().string().rfind("QXScanSession-", 0) == 0) out.push_back(e.path().string());
    return out;
  }
  testsupport::ChildProcess startTolvane(const std::string& url) const {
    testsupport::ChildProcess::Options options;
    options.stderrPath = home.root() + "/tolvane.stderr";
    return testsupport::ChildProcess({std::string(QX_TOLVANE_BUNDLE) + "/Contents/MacOS/Tolvane", url}, options);
  }

  testsupport::TempHome home;
  testsupport::ScopedEnv dataDirs{"XDG_DATA_DIRS", home.root() + "/system-data"};
  // Scan sessions of this test's Tolvane only.
  testsupport::ScopedEnv tmp{"TMPDIR", home.root()};
  testsupport::SessionBus bus;
};

// SANE's test:0 described as a network scanner of the maker, driven by the
// maker's module, through the optional description file.
class TolvaneProgramTest : public TolvaneProcessTest {
 protected:
  void SetUp() override {
    TolvaneProcessTest::SetUp();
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
  }

  testsupport::SaneTestBackend sane;
};

// The suite's own SANE backend as a USB scanner of the maker at bus 1,
// device 4, which a fake sysfs tree describes; no description file.
class TolvaneMakerScannerTest : public TolvaneProcessTest {
 protected:
  void SetUp() override {
    TolvaneProcessTest::SetUp();
    for (const auto& [file, value] : std::vector<std::pair<std::string, std::string>>{
             {"busnum", "1"}, {"devnum", "4"}, {"devpath", "1.4"}, {"idVendor", "3f2a"}, {"idProduct", "0107"},
             {"manufacturer", "QX"}, {"product", "Brindle 2400"}, {"serial", "BR24-0042"}})
      testsupport::writeFile(sysfs / ("1-1.4/" + file), value + "\n");
  }

  testsupport::TempDir sysfs{"qx-sysfs"};
  testsupport::ScopedEnv sysfsRoot{"QX_USB_SYSFS_ROOT", sysfs.path()};
  testsupport::ScopedEnv deviceName{"QXTEST_SANE_DEVICE", "libusb:001:004"};
  testsupport::SaneTestBackend sane{{"qxtest"}};
};

}  // namespace tolvane_test

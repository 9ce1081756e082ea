// Tolvane and qx-script with the maker's network scanner as most Linux users
// reach it: driverless, through SANE's real airscan backend, talking eSCL to
// the test scanner on loopback; written by hand into airscan.conf, or
// announced by a private Avahi daemon. The scanner is listed online under its
// model name with its own serial number and task; flatbed and feeder pages
// arrive whole and in order; a dropped connection keeps the pages before it,
// is reported once and the next scan works; a silent page ends within the
// read limit; automatic source with an empty feeder scans the glass; a busy
// scanner is reported within seconds.
#include <chrono>
#include <filesystem>
#include <sstream>

#include "desktop/application_registry.h"
#include "imaging/image_file.h"
#include "testsupport/escl_scanner.h"
#include "tolvane_process_support.h"

namespace {

using namespace tolvane_test;
using testsupport::EsclScanner;

enum class Setup { HandWritten, Avahi };

class TolvaneEsclTest : public TolvaneProcessTest, public ::testing::WithParamInterface<Setup> {
 protected:
  void SetUp() override {
    TolvaneProcessTest::SetUp();
    if (!testsupport::saneAirscanInstalled()) GTEST_SKIP() << "sane-airscan is not installed";
    ASSERT_TRUE(peer.ok());
    if (GetParam() == Setup::Avahi) {
      avahi = std::make_unique<testsupport::AvahiDaemon>();
      if (!avahi->ok()) GTEST_SKIP() << "no Avahi daemon or no namespaces here";
      ASSERT_TRUE(avahi->publish("QX Ossa 300 [office]", "_uscan._tcp", peer.port(), peer.txtRecord()));
    }
    sane = std::make_unique<testsupport::SaneAirscanBackend>(GetParam() == Setup::Avahi ? nullptr : &peer);
    ASSERT_TRUE(writeSettings(10));
    ASSERT_EQ(desktop::ApplicationRegistry::shared().registerApplication(QX_TOLVANE_BUNDLE, true), 0);
  }
  void TearDown() override {
    TolvaneProcessTest::TearDown();
    sane.reset();
    avahi.reset();
  }

  std::string qxScript(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{QX_SCRIPT_TOOL};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return testsupport::run(argv, {}, seconds(60)).output;
  }
  // The line of `qx-script scanners` that lists the scanner online, once it does.
  std::string onlineLine() const {
    std::string found;
    testsupport::waitUntil(
        [&] {
          std::istringstream lines(qxScript({"scanners"}));
          for (std::string line; std::getline(lines, line);)
            if (line.find("\tonline\tQX Ossa 300\t") != std::string::npos) found = line;
          return !found.empty();
        },
        seconds(30), std::chrono::milliseconds(200));
    return found;
  }
  void send(const std::vector<std::string>& arguments) const {
    ASSERT_EQ(testsupport::run({QX_OPEN_URL_TOOL, "-a", QX_TOLVANE_BUNDLE, eventURL(arguments)}).exitCode, 0);
  }
  void setTask(int source, const char* format = "TIFF") const {
    editTask([&](foundation::Dictionary& task) {
      foundation::Dictionary scan = *task.get("ScanPreset").dictionary();
      scan.set("resolution", 300);
      scan.set("source", source);
      task.set("ScanPreset", scan);
      task.set("OutputPreset", foundation::Dictionary{{"CurrentSelectedFileFormat", format}});
    });
  }
  // Files of the folder added since `before`, by name.
  std::vector<std::string> added(const std::vector<std::string>& before) const {
    std::vector<std::string> out;
    for (const auto& f : files(scans()))
      if (std::find(before.begin(), before.end(), f) == before.end()) out.push_back(f);
    return out;
  }
  std::vector<int> pageNumbers(const std::vector<std::string>& pages) const {
    std::vector<int> numbers;
    for (const auto& p : pages)
      for (int n : EsclScanner::pageNumbersOfFile(p)) numbers.push_back(n);
    return numbers;
  }
  // Everything in the scan folder and the session folders, hidden files too.
  std::vector<std::string> everyFileLeft() const {
    std::vector<std::string> out;
    std::vector<std::string> folders = sessionFolders();
    folders.push_back(scans());
    for (const auto& folder : folders)
      for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file() && e.path().filename() != ".qx-session.plist") out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  EsclScanner peer;
  std::unique_ptr<testsupport::AvahiDaemon> avahi;
  std::unique_ptr<testsupport::SaneAirscanBackend> sane;
};

TEST_P(TolvaneEsclTest, TheScannerIsListedWithItsOwnIdentityAndScansWithTheUsersTask) {
  // Listed online under its model name.
  std::string line = onlineLine();
  ASSERT_FALSE(line.empty()) << qxScript({"scanners"});
  const std::string device = line.substr(line.rfind('\t') + 1);
  EXPECT_EQ(device.rfind("dnssd://", 0), 0u) << line;

  // The user's Scan to File task: TIFF into a chosen folder, at 300 dpi. It
  // is kept under the device's own model name and serial number.
  send({"--folder", scans(), device, "ScanToFile", "configure=yes", "model-name=QX Ossa 300",
        "serial-number=OS300-0042"});
  ASSERT_TRUE(waitForLog("Settings: Presets were successfully saved."));
  auto tasks = files(home.dataHome() + "/group-containers");
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_NE(tasks[0].find("OS300-0042"), std::string::npos) << tasks[0];
  setTask(1);

  send({device, "ScanToFile"});
  ASSERT_TRUE(waitForLog("Tolvane: Notifying scan task successfully completed", seconds(60)));
  auto flatbed = files(scans());
  ASSERT_EQ(flatbed.size(), 1u);
  EXPECT_EQ(std::filesystem::path(flatbed[0]).extension(), ".tiff");
  EXPECT_EQ(pageNumbers(flatbed), (std::vector<int>{1}));
  auto props = imaging::readImageProperties(flatbed[0]);
  ASSERT_TRUE(props);
  EXPECT_DOUBLE_EQ(props->dpiWidth, 300);
  EXPECT_EQ(props->pixelWidth, 1200);  // the whole 4 × 5 inches
  EXPECT_EQ(props->pixelHeight, 1500);

  // A three-page batch from the feeder, every page whole and in order.
  setTask(2);
  peer.loadFeeder(3);
  send({device, "ScanToFile"});
  ASSERT_TRUE(testsupport::waitUntil([&] { return count("Tolvane: Notifying scan task successfully completed") == 2; },
                                     seconds(60)));
  auto batch = added(flatbed);
  EXPECT_EQ(pageNumbers(batch), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(count("Tolvane: Notifying scan task did fail"), 0u);
  EXPECT_EQ(peer.jobSources(), (std::vector<std::string>{"Platen", "Feeder"}));
}

INSTANTIATE_TEST_SUITE_P(BothWays, TolvaneEsclTest, ::testing::Values(Setup::HandWritten, Setup::Avahi),
                         [](const auto& info) { return info.param == Setup::Avahi ? "Avahi" : "AirscanConf"; });

class TolvaneEsclFaultTest : public TolvaneEsclTest {
 protected:
  void SetUp() override {
    TolvaneEsclTest::SetUp();
    if (IsSkipped()) return;
    line = onlineLine();
    ASSERT_FALSE(line.empty());
    device = line.substr(line.rfind('\t') + 1);
    send({"--folder", scans(), device, "ScanToFile", "configure=yes", "model-name=QX Ossa 300",
          "serial-number=OS300-0042"});
    ASSERT_TRUE(waitForLog("Settings: Presets were successfully saved."));
  }
  std::string line, device;
  testsupport::ScopedEnv readLimit{"QX_SANE_READ_TIME_LIMIT", "3"};
};

TEST_P(TolvaneEsclFaultTest, FaultsKeepWholePagesAreReportedOnceAndNeverHang) {
  // The connection drops at feeder page 2: page 1 is saved whole, nothing
  // else, and the failure is reported once, saying after which page.
  setTask(2);
  peer.loadFeeder(3);
  peer.setFault(EsclScanner::Fault::DropMidPage, 2);
  send({device, "ScanToFile"});
  ASSERT_TRUE(waitForLog("Tolvane: Notifying scan task did fail", seconds(60)));
  auto first = files(scans());
  EXPECT_EQ(pageNumbers(first), (std::vector<int>{1}));
  EXPECT_EQ(everyFileLeft(), first);
  EXPECT_EQ(count("StatusReporter: reporting 'Scan failed'"), 1u);
  EXPECT_EQ(count("reporting 'Scan failed' of 'error' with 'The scan stopped after page 1: Error during device I/O. The "
                  "saved pages are in \"" + scans() + "\".'"),
            1u)
      << log();
  // The next scan event to the same Tolvane succeeds.
  peer.setFault(EsclScanner::Fault::None);
  peer.loadFeeder(1);
  send({device, "ScanToFile"});
  ASSERT_TRUE(waitForLog("Tolvane: Notifying scan task successfully completed", seconds(60)));
  EXPECT_EQ(count("Tolvane: Notifying scan task did fail"), 1u);
  EXPECT_EQ(count("Tolvane: Launched."), 1u);
  auto second = added(first);
  EXPECT_EQ(pageNumbers(second), (std::vector<int>{2}));

  // Automatic source with an empty feeder: the glass.
  setTask(0);
  auto beforeGlass = files(scans());
  send({device, "ScanToFile"});
  ASSERT_TRUE(testsupport::waitUntil([&] { return count("Tolvane: Notifying scan task successfully completed") == 2; },
                                     seconds(60)));
  auto glass = added(beforeGlass);
  EXPECT_EQ(pageNumbers(glass), (std::vector<int>{3}));
  EXPECT_EQ(peer.jobSources().back(), "Platen");

  // Busy: reported within 5 s of the scan event.
  peer.setFault(EsclScanner::Fault::Busy);
  auto asked = std::chrono::steady_clock::now();
  send({device, "ScanToFile"});
  ASSERT_TRUE(testsupport::waitUntil([&] { return count("StatusReporter: reporting 'Scan failed'") == 2; }, seconds(30)));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, seconds(5));
  EXPECT_EQ(count("reporting 'Scan failed' of 'error' with 'The scanner is busy with another job.'"), 1u) << log();

  // A page that goes silent: the scan fails within the read limit (3 s),
  // the page before it is kept, nothing partial is left, and Tolvane quits
  // once idle.
  peer.setFault(EsclScanner::Fault::SilentMidPage, 2);
  peer.loadFeeder(2);
  setTask(2);
  auto before = files(scans());
  asked = std::chrono::steady_clock::now();
  send({device, "ScanToFile"});
  ASSERT_TRUE(testsupport::waitUntil([&] { return count("StatusReporter: reporting 'Scan failed'") == 3; }, seconds(60)));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, seconds(12));
  EXPECT_EQ(count("reporting 'Scan failed' of 'error' with 'The scan stopped after page 1: the scanner sent nothing for 3 "
                  "seconds. The saved pages are in"),
            1u)
      << log();
  auto kept = added(before);
  EXPECT_EQ(pageNumbers(kept), (std::vector<int>{4}));
  std::vector<std::string> all = before;
  all.insert(all.end(), kept.begin(), kept.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(everyFileLeft(), all);
  ASSERT_TRUE(testsupport::waitUntil([&] { return log().find("Tolvane: Terminating.") != std::string::npos; }, seconds(60)));
  EXPECT_TRUE(testsupport::waitUntil([] { return desktop::runningApplicationsWithBundleIdentifier("com.qx.tolvane").empty(); },
                                     seconds(30)));
}

INSTANTIATE_TEST_SUITE_P(AirscanConf, TolvaneEsclFaultTest, ::testing::Values(Setup::HandWritten),
                         [](const auto&) { return "AirscanConf"; });

}  // namespace

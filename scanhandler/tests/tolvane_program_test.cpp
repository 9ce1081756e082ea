// Tolvane as a separate process with SANE's test scanner standing for one of
// the maker's network scanners: a configure request rewrites the task file
// with the folder of its bookmark, scan events for the device scan and save
// the task's format into that folder, an observer process on a private bus
// sees "QXScanTaskDidSucceedNotification", and Tolvane quits once idle.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "tolvane_process_support.h"

namespace {

using namespace tolvane_test;

TEST_F(TolvaneMakerScannerTest, AMakersSaneScannerIsResolvedAndScannedByItsUSBURL) {
  const std::string device = "usb://QX/Brindle%202400?serial=BR24-0042";
  std::string configure = eventURL({"--folder", scans(), device, "ScanToFile", "configure=yes",
                                    "model-name=Brindle 2400", "serial-number=BR24-0042"});
  auto tolvane = startTolvane(configure);
  ASSERT_TRUE(waitForLog("Settings: Presets were successfully saved."));
  ASSERT_EQ(testsupport::run({QX_OPEN_URL_TOOL, "-a", QX_TOLVANE_BUNDLE, eventURL({device, "ScanToFile"})}).exitCode, 0);
  EXPECT_EQ(tolvane.wait(seconds(60)), std::optional<int>(0));
  EXPECT_EQ(count("Tolvane: Device with URL: " + device + " successfully resolved"), 1u);
  EXPECT_EQ(count("Tolvane: Notifying scan task successfully completed"), 1u);
  auto saved = files(scans());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(std::filesystem::path(saved[0]).extension(), ".jpg");
}

// A save into a folder that refuses the files: a read-only file system, or one
// that is full. Each runs Tolvane in a mount namespace of its own with a small
// tmpfs over the task's folder (where the machine allows one). With no status
// report handler registered, the desktop's notification service tells the
// user, once, naming the folder that keeps the pages.
TEST_F(TolvaneMakerScannerTest, AFailedSaveKeepsThePagesAndSaysWhyAndWhere) {
  testsupport::NotificationService desktopNotifications(bus.address());
  ASSERT_TRUE(desktopNotifications.ok());
  const std::string device = "usb://QX/Brindle%202400?serial=BR24-0042";
  auto configure = startTolvane(eventURL({"--folder", scans(), device, "ScanToFile", "configure=yes",
                                          "model-name=Brindle 2400", "serial-number=BR24-0042"}));
  ASSERT_EQ(configure.wait(seconds(30)), std::optional<int>(0));
  if (testsupport::run({"unshare", "-m", "true"}).exitCode != 0) GTEST_SKIP() << "no mount namespaces here";

  struct Case {
    const char* mount;
    std::string reason;
    const char* format;
  };
  const std::string full = "Disk \"" + scans() + "\" is full. Try deleting items from \"" + scans() + "\"";
  const Case cases[] = {
      {"mount -t tmpfs -o size=1m tmpfs \"$1\" && mount -o remount,ro \"$1\"",
       "The file(s) could not be saved as you do not have appropriate access privileges to \"" + scans() + "\" folder.",
       "JPEG"},
      {"mount -t tmpfs -o size=4k tmpfs \"$1\"", full, "JPEG"},
      // TIFF pages stream into their file: a disk that fills up on the way
      // is still a full disk.
      {"mount -t tmpfs -o size=64k tmpfs \"$1\"", full, "TIFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    editTask([&](foundation::Dictionary& task) {
      task.set("OutputPreset", foundation::Dictionary{{"CurrentSelectedFileFormat", c.format}});
    });
    std::filesystem::remove(logPath());
    testsupport::ChildProcess::Options options;
    options.stderrPath = home.root() + "/tolvane.stderr";
    testsupport::ChildProcess tolvane({"unshare", "-m", "--propagation", "private", "sh", "-c",
                                       std::string(c.mount) + " && shift && exec \"$@\"", "sh", scans(),
                                       std::string(QX_TOLVANE_BUNDLE) + "/Contents/MacOS/Tolvane",
                                       eventURL({device, "ScanToFile"})},
                                      options);
    ASSERT_EQ(tolvane.wait(seconds(60)), std::optional<int>(0)) << testsupport::readFile(options.stderrPath);
    std::string all = log();
    auto at = all.find("StatusReporter: reporting 'The scan could not be saved' of 'error' with '");
    ASSERT_NE(at, std::string::npos) << all;
    std::string line = all.substr(at, all.find('\n', at) - at);
    EXPECT_NE(line.find(c.reason), std::string::npos) << line;
    // The report names the folder that holds the pages, and they are there.
    auto kept = line.find("The scanned pages were kept in \"");
    ASSERT_NE(kept, std::string::npos) << line;
    kept += std::string("The scanned pages were kept in \"").size();
    std::string folder = line.substr(kept, line.find('"', kept) - kept);
    auto pages = files(folder);
    ASSERT_EQ(pages.size(), 1u) << folder;
    EXPECT_EQ(std::filesystem::path(pages[0]).extension(), ".tiff");
    std::filesystem::remove_all(folder);
    // One notification on the desktop, urgent, with the folder.
    const std::size_t shown = &c - cases + 1;
    ASSERT_TRUE(desktopNotifications.waitForCount(shown)) << all;
    const auto notifications = desktopNotifications.notifications();
    EXPECT_EQ(notifications.size(), shown);
    EXPECT_EQ(notifications.back().summary, "The scan could not be saved");
    EXPECT_NE(notifications.back().body.find("\"" + folder + "\""), std::string::npos) << notifications.back().body;
    EXPECT_EQ(notifications.back().urgency, 2);
    EXPECT_EQ(count("Tolvane: Notifying scan task did fail"), 1u);
  }
}

// A scan that takes a while: the maker's scanner at 50 dpi, 3 ms a row.
class TolvaneSlowScanTest : public TolvaneMakerScannerTest {
 protected:
  void SetUp() override {
    TolvaneMakerScannerTest::SetUp();
    auto configure = startTolvane(eventURL({"--folder", scans(), device, "ScanToFile", "configure=yes",
                                            "model-name=Brindle 2400", "serial-number=BR24-0042"}));
    ASSERT_EQ(configure.wait(seconds(30)), std::optional<int>(0));
    editTask([](foundation::Dictionary& task) {
      foundation::Dictionary scan = *task.get("ScanPreset").dictionary();
      scan.set("resolution", 50);
      task.set("ScanPreset", scan);
    });
    std::filesystem::remove(logPath());
  }
  const std::string device = "usb://QX/Brindle%202400?serial=BR24-0042";
  testsupport::ScopedEnv rowDelay{"QXTEST_SANE_ROW_DELAY_US", "3000"};
};

TEST_F(TolvaneSlowScanTest, ATerminationSignalLetsTheRunningScanSaveAndEndsCleanly) {
  auto tolvane = startTolvane(eventURL({device, "ScanToFile"}));
  ASSERT_TRUE(waitForLog("ScanWorkflow: starting to scan"));
  std::string runtime = home.runtimeDir();
  ASSERT_TRUE(testsupport::fileExists(runtime + "/qx-url/com.qx.tolvane.sock"));
  tolvane.kill(SIGTERM);
  EXPECT_EQ(tolvane.wait(seconds(60)), std::optional<int>(0));
  EXPECT_EQ(count("Tolvane: Signal 15; ending once running jobs have saved their pages"), 1u);
  // The page that was being scanned is saved, and nothing is left behind.
  auto saved = files(scans());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(std::filesystem::path(saved[0]).extension(), ".jpg");
  EXPECT_TRUE(sessionFolders().empty());
  EXPECT_FALSE(testsupport::fileExists(runtime + "/qx-url/com.qx.tolvane.sock"));
  EXPECT_TRUE(files(runtime + "/qx-running").empty());
}

TEST_F(TolvaneSlowScanTest, AKilledRunLeavesNothingThatTheNextStartDoesNotClearUp) {
  auto tolvane = startTolvane(eventURL({device, "ScanToFile"}));
  ASSERT_TRUE(waitForLog("ScanWorkflow: starting to scan"));
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        auto folders = sessionFolders();
        return !folders.empty() && testsupport::fileExists(folders[0] + "/.qx-session.plist");
      },
      seconds(10)));
  tolvane.kill(SIGKILL);
  tolvane.wait(seconds(10));
  // The page was never whole: the next start removes what it left, and
  // delivers nothing.
  auto next = startTolvane(eventURL({device, "ScanToFile", "test-mode=no"}));
  ASSERT_TRUE(waitForLog("Tolvane: Removed the empty scan session"));
  EXPECT_EQ(next.wait(seconds(60)), std::optional<int>(0));
  EXPECT_TRUE(sessionFolders().empty());
  // The new request's own page is the only file.
  EXPECT_EQ(files(scans()).size(), 1u);
}

TEST_F(TolvaneSlowScanTest, PagesOfASaveKilledHalfwayReachTheTaskFolderAtTheNextStart) {
  // A slow save: recognised text into a searchable PDF, at 300 dpi.
  editTask([](foundation::Dictionary& task) {
    foundation::Dictionary scan = *task.get("ScanPreset").dictionary();
    scan.set("resolution", 300);
    task.set("ScanPreset", scan);
    task.set("OutputPreset", foundation::Dictionary{{"CurrentSelectedFileFormat", "PDFSearchable"}});
  });
  testsupport::ScopedEnv fast{"QXTEST_SANE_ROW_DELAY_US", std::nullopt};
  auto tolvane = startTolvane(eventURL({device, "ScanToFile"}));
  ASSERT_TRUE(waitForLog("ScanWorkflow: Requesting to save scanned images", seconds(60)));
  tolvane.kill(SIGKILL);
  tolvane.wait(seconds(10));
  if (!files(scans()).empty()) GTEST_SKIP() << "the save was done before it could be killed";
  ASSERT_EQ(sessionFolders().size(), 1u);
  ASSERT_EQ(files(sessionFolders()[0]).size(), 1u) << "the whole page waits in its session";

  auto next = startTolvane("");
  EXPECT_EQ(next.wait(seconds(60)), std::optional<int>(0));
  EXPECT_TRUE(sessionFolders().empty());
  // Saved as the task saves: its format (a searchable PDF here) and the
  // modes of a saved file, not the scan's private raw page.
  auto saved = files(scans());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(std::filesystem::path(saved[0]).extension(), ".pdf");
  EXPECT_NE(testsupport::run({"pdfinfo", saved[0]}).output.find("Pages:           1"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(saved[0].c_str(), &st), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
  EXPECT_EQ(count("page(s) of an interrupted scan were saved in '" + scans() + "'"), 1u);
}

TEST_F(TolvaneProgramTest, ConfiguresScansSavesNotifiesAndQuits) {
  // The device's own request first: a configure request, which starts
  // Tolvane (a cold start with the URL on its command line).
  // The idle time leaves room for the configure request and the observer's
  // start on a loaded machine: the scan events must reach this same process.
  ASSERT_TRUE(writeSettings(5.0));
  std::string configure = eventURL({"--folder", scans(), kDevice, "ScanToFile", "configure=yes",
                                    "model-name=QX Ossa Test", "serial-number=TEST0"});
  auto tolvane = startTolvane(configure);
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

  // Idle 5 s after the last task, it ends by itself.
  EXPECT_EQ(tolvane.wait(seconds(60)), std::optional<int>(0));
  EXPECT_EQ(count("Tolvane: Notifying scan task successfully completed"), 2u);
  EXPECT_EQ(count("Tolvane: Starting to resolve device URL"), 1u);
  EXPECT_EQ(count("ScanDeviceController: Enqueueing job for"), 2u);
  EXPECT_TRUE(waitForLog("Tolvane: All tasks complete, terminating at"));
  EXPECT_TRUE(waitForLog("Tolvane: Terminating."));
  // The task's source is automatic: the test feeder holds ten sheets, which
  // each job scans.
  auto saved = files(scans());
  ASSERT_EQ(saved.size(), 20u);
  for (const auto& file : saved) EXPECT_EQ(std::filesystem::path(file).extension(), ".jpg") << file;
}

}  // namespace

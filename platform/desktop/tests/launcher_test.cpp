// Launching with argument vectors, opening files with their applications and
// revealing them, against real child processes and a file manager on a
// private bus.
#include "desktop/launcher.h"

#include <gtest/gtest.h>

#include "desktop_test_support.h"
#include "foundation/strings.h"

using namespace desktop;
using desktop_test::IsolatedDesktop;

namespace {

// Runs the launch, open and reveal functions against real child processes and reads the outcome
// from files: a touched path, the recorder's record, or the lines a file manager wrote. The launch
// and open failures are mostly told apart by error code. gtest builds a new fixture, and so a new
// IsolatedDesktop, for each test. TearDown runs before that member is destroyed, so the recorder
// is looked up and ended while the test's desktop still exists.
class LauncherTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The recorder quits on its own after a while; don't leave it waiting.
    for (auto& app : runningApplicationsWithBundleIdentifier(desktop_test::kRecorderIdentifier))
      ::kill(app.processIdentifier, SIGTERM);
  }
  IsolatedDesktop desktop;
};

TEST_F(LauncherTest, ArgumentsReachTheProgramVerbatimWithoutAShell) {
  // A shell would split this name at the space and the semicolon and run the two substitutions. A
  // single file with exactly this name shows that the argument arrived untouched.
  std::string target = desktop.home().root() + "/a b;$(touch pwned)`x`'q'";
  foundation::Error error;
  pid_t pid = spawnProgram({"touch", target}, &error);
  ASSERT_GT(pid, 0) << error.description();
  // The child runs on its own after the call returns, so its file is polled for.
  EXPECT_TRUE(testsupport::waitUntil([&] { return testsupport::fileExists(target); }, std::chrono::seconds(10)));
  // The command hidden in the name uses a relative path, so its file is looked for in the home
  // root and in the test's own directory.
  EXPECT_FALSE(testsupport::fileExists(desktop.home().root() + "/pwned"));
  EXPECT_FALSE(testsupport::fileExists("pwned"));

  // A program that cannot be started is reported by the call itself, as a negative pid with an
  // error, not as a child that exits later.
  EXPECT_LT(spawnProgram({"/nonexistent/program"}, &error), 0);
  EXPECT_EQ(error.code(), kDesktopLaunchFailedError);
  EXPECT_LT(spawnProgram({}, &error), 0);
}

TEST_F(LauncherTest, LaunchFailuresReportErrors) {
  foundation::Error error;
  EXPECT_FALSE(launchApplication(desktop.home().root() + "/Missing.app", {}, &error));
  EXPECT_EQ(error.code(), kDesktopApplicationNotFoundError);
  // Mode 0644 has no execute bit for anyone, so even root cannot run the program. The bundle is
  // still found, hence a different code than for the missing one above.
  std::string bundle = desktop_test::makeBundle(desktop.home().root(), "Broken", "com.qx.broken", {});
  ::chmod((bundle + "/Contents/MacOS/run").c_str(), 0644);
  EXPECT_FALSE(launchApplication(bundle, {}, &error));
  EXPECT_EQ(error.code(), kDesktopNoExecutableError);
  EXPECT_FALSE(launchApplicationWithBundleIdentifier("com.qx.unregistered", {}, &error));
  EXPECT_EQ(error.code(), kDesktopApplicationNotFoundError);
}

TEST_F(LauncherTest, OpensFilesWithAGivenOrTheDefaultApplication) {
  ASSERT_EQ(ApplicationRegistry::shared().registerApplication(desktop_test::urlRecorderBundle(), true), 0);
  // The space checks that the path survives the way into a file URL and back to the recorder.
  std::string scan = desktop.home().root() + "/Scan 1.tiff";
  testsupport::writeFile(scan, "II*\0");
  // The recorder declares tiff documents, so it is the only handler there is.
  auto handler = defaultApplicationForURL(foundation::Url::fileURL(scan));
  ASSERT_TRUE(handler);
  EXPECT_EQ(handler->bundleIdentifier, desktop_test::kRecorderIdentifier);

  // Ends the recorder and waits until it no longer counts as running, so that the next open has to
  // launch it again instead of reaching the old instance.
  auto quitRecorder = [] {
    for (auto& app : runningApplicationsWithBundleIdentifier(desktop_test::kRecorderIdentifier))
      ::kill(app.processIdentifier, SIGTERM);
    return testsupport::waitUntil([] { return !isApplicationRunning(desktop_test::kRecorderIdentifier); },
                                  std::chrono::seconds(10));
  };
  foundation::Error error;
  // An empty application name asks for the file's default handler.
  ASSERT_TRUE(openFiles({scan}, "", &error)) << error.description();
  ASSERT_TRUE(desktop.waitForRecord("file " + scan + "\n"));
  ASSERT_TRUE(quitRecorder());

  // Named by an identifier it answers to, as stored files may name it.
  std::string aliased = desktop.home().root() + "/aliased.png";
  testsupport::writeFile(aliased, "x");
  ASSERT_TRUE(openFiles({aliased}, "com.qx.test.OldRecorder", &error)) << error.description();
  EXPECT_TRUE(desktop.waitForRecord("file " + aliased + "\n"));
  ASSERT_TRUE(quitRecorder());

  // Nothing declares this extension, so the default lookup fails. The same file opens further
  // down, where the application is named.
  std::string other = desktop.home().root() + "/notes.qxunknown";
  testsupport::writeFile(other, "x");
  EXPECT_FALSE(openFiles({other}, "", &error));
  EXPECT_EQ(error.code(), kDesktopNoHandlerError);
  // This file has a default handler, but a named application that is not registered is an error
  // and does not fall back to it.
  EXPECT_FALSE(openFiles({scan}, "com.qx.unregistered", &error));
  EXPECT_EQ(error.code(), kDesktopApplicationNotFoundError);
  EXPECT_FALSE(openFile(scan, "No Such Application", &error));

  ASSERT_TRUE(openFile(other, "URL Recorder", &error)) << error.description();
  EXPECT_TRUE(desktop.waitForRecord("file " + other + "\n"));
}

TEST_F(LauncherTest, DefaultMailApplicationAndProgramsThatAreNoBundles) {
  std::string marker = desktop.home().root() + "/mailed";
  // A plain desktop entry without a bundle takes its identifier from its file name: mailer.desktop
  // answers as "mailer".
  testsupport::writeFile(desktop.systemApplications() + "/mailer.desktop",
                         "[Desktop Entry]\nType=Application\nName=Mailer\nExec=/usr/bin/touch " + marker +
                             " %u\nMimeType=x-scheme-handler/mailto;\n");
  auto mailer = defaultApplicationForURL(*foundation::Url::fromString("mailto://"));
  ASSERT_TRUE(mailer);
  EXPECT_EQ(mailer->bundleIdentifier, "mailer");
  EXPECT_FALSE(defaultApplicationForURL(*foundation::Url::fromString("qxnothing://x")));

  foundation::Error error;
  // %u becomes the URL, so touch gets two arguments: the marker and the mailto URL. Just the
  // marker is checked, whatever touch makes of the URL as a path.
  ASSERT_TRUE(openURL(*foundation::Url::fromString("mailto:" + desktop.home().root() + "/to"), &error))
      << error.description();
  EXPECT_TRUE(testsupport::waitUntil([&] { return testsupport::fileExists(marker); }, std::chrono::seconds(10)));
  EXPECT_FALSE(openURL(*foundation::Url::fromString("qxnothing://x"), &error));
  EXPECT_EQ(error.code(), kDesktopNoHandlerError);
}

TEST_F(LauncherTest, RevealGoesToTheFileManagerOnTheBus) {
  testsupport::SessionBus bus;
  ASSERT_TRUE(bus.ok());
  std::string shown = desktop.home().root() + "/shown.txt";
  std::string ready = desktop.home().root() + "/fm-ready.txt";
  // The peer prints its ready line after it owns the bus name; a reveal sent earlier would find no
  // file manager there.
  auto fileManager = testsupport::startPeer({QX_DESKTOP_TEST_FILE_MANAGER, shown}, ready);
  ASSERT_TRUE(fileManager.started());
  std::string scan = desktop.home().root() + "/Scans/Scan 1.tiff";
  testsupport::writeFile(scan, "x");
  foundation::Error error;
  ASSERT_TRUE(revealFiles({scan}, &error)) << error.description();
  // The peer closes its output file before it replies, so once the reply is in, the line can be
  // read without polling.
  EXPECT_EQ(testsupport::readFile(shown), foundation::Url::fileURL(scan).absoluteString() + "\n");
}

TEST_F(LauncherTest, RevealWithoutAFileManagerOpensTheFolder) {
  // No socket exists at this path, so connecting to the session bus fails and the reveal has to
  // take its other way.
  testsupport::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + desktop.home().root() + "/no-bus");
  std::string folder = desktop.home().root() + "/Scans";
  std::string scan = folder + "/Scan 1.tiff";
  testsupport::writeFile(scan, "x");
  // The recorder's program serves as the folder handler here. It gets a path through %f, and the
  // record must name the folder, not the file in it.
  std::string exe = desktop_test::urlRecorderBundle() + "/Contents/MacOS/URLRecorder";
  testsupport::writeFile(desktop.systemApplications() + "/folders.desktop",
                         "[Desktop Entry]\nType=Application\nName=Folders\nExec=" + exe +
                             " %f\nMimeType=inode/directory;\n");
  foundation::Error error;
  ASSERT_TRUE(revealFiles({scan}, &error)) << error.description();
  EXPECT_TRUE(desktop.waitForRecord("file " + folder + "\n"));
}

}  // namespace

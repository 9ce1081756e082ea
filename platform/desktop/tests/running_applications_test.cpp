// Running-application records: held by live processes, gone with them.
#include "desktop/running_applications.h"

#include <signal.h>

#include <gtest/gtest.h>

#include "desktop/launcher.h"
#include "desktop_test_support.h"

using namespace desktop;
using desktop_test::IsolatedDesktop;

namespace {

// Registers this process and a launched recorder as running applications and looks them up by
// bundle identifier. A record counts as long as its holder keeps it: dropping the registration
// ends it, and so does the death of the process. Each test makes its IsolatedDesktop first, so
// that lookups see just the applications of that test.
TEST(RunningApplications, ThisProcessCountsWhileRegistered) {
  IsolatedDesktop desktop;
  EXPECT_FALSE(isApplicationRunning("com.qx.lumiro"));
  RunningApplication me;
  me.bundleIdentifier = "com.qx.lumiro";
  me.bundlePath = "/Apps/Lumiro.app";
  me.localizedName = "Lumiro\nwith a line end";
  foundation::Error error;
  auto registration = registerCurrentApplication(me, &error);
  ASSERT_TRUE(registration) << error.description();
  auto found = runningApplicationsWithBundleIdentifier("com.qx.lumiro");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].processIdentifier, ::getpid());
  EXPECT_EQ(found[0].bundlePath, "/Apps/Lumiro.app");
  // The line end in the name comes back as a space, so a name cannot spread over several lines of
  // a record.
  EXPECT_EQ(found[0].localizedName, "Lumiro with a line end");
  EXPECT_FALSE(found[0].isTerminated());
  EXPECT_TRUE(runningApplicationsWithBundleIdentifier("com.qx.lumir").empty());  // no prefix matches
  EXPECT_EQ(runningApplications().size(), 1u);

  registration.reset();
  EXPECT_FALSE(isApplicationRunning("com.qx.lumiro"));
  // This process is still alive, so isTerminated() follows the registration and not merely the
  // pid.
  EXPECT_TRUE(found[0].isTerminated());
}

TEST(RunningApplications, RefusesUnusableIdentifiersAndRuntimeFolders) {
  IsolatedDesktop desktop;
  RunningApplication bad;
  // An identifier that would lead out of the records' folder is refused on registering, and a
  // lookup with it finds nothing.
  bad.bundleIdentifier = "../escape";
  foundation::Error error;
  EXPECT_FALSE(registerCurrentApplication(bad, &error));
  EXPECT_EQ(error.code(), kDesktopParameterError);
  EXPECT_TRUE(runningApplicationsWithBundleIdentifier("../escape").empty());

  ::chmod(desktop.home().runtimeDir().c_str(), 0755);  // open to others: not private
  // The identifier is a valid one, so the folder's mode alone causes the refusal.
  RunningApplication good;
  good.bundleIdentifier = "com.qx.good";
  EXPECT_FALSE(registerCurrentApplication(good));
  EXPECT_FALSE(isApplicationRunning("com.qx.good"));
}

TEST(RunningApplications, AProgramThatWasKilledNoLongerCounts) {
  IsolatedDesktop desktop;
  foundation::Error error;
  auto launched = launchApplication(desktop_test::urlRecorderBundle(), {}, &error);
  ASSERT_TRUE(launched) << error.description();
  EXPECT_EQ(launched->bundleIdentifier, desktop_test::kRecorderIdentifier);
  // The launch returns before the recorder has registered itself, so the lookup has to wait for
  // it.
  ASSERT_TRUE(testsupport::waitUntil([] { return isApplicationRunning(desktop_test::kRecorderIdentifier); },
                                     std::chrono::seconds(10)));
  auto running = runningApplicationsWithBundleIdentifier(desktop_test::kRecorderIdentifier);
  ASSERT_EQ(running.size(), 1u);
  // The launch and the lookup must name the same process, the one that is killed below.
  EXPECT_EQ(running[0].processIdentifier, launched->processIdentifier);
  EXPECT_EQ(running[0].localizedName, "URL Recorder");
  EXPECT_EQ(running[0].bundlePath, desktop_test::urlRecorderBundle());

  ::kill(launched->processIdentifier, SIGKILL);  // no chance to clean up
  // SIGKILL cannot be caught, so the program has no part in ending its record. The poll allows for
  // the time until the process is gone.
  EXPECT_TRUE(testsupport::waitUntil([&] { return launched->isTerminated(); }, std::chrono::seconds(10)));
  EXPECT_FALSE(isApplicationRunning(desktop_test::kRecorderIdentifier));
  // This object came from the lookup, not from the launch, and was made while the program ran. It
  // must notice the end as well.
  EXPECT_TRUE(running[0].isTerminated());
}

}  // namespace

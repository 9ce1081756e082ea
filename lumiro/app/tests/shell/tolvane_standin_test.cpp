// The Tolvane stand-in of Lumiro's bundle keeps Tolvane's promises: it
// records each URL it receives, posts the success or failure notification
// for every run that is not a configure request, drops unreadable requests,
// and quits by itself once idle.
#include <gtest/gtest.h>

#include <csignal>

#include "desktop/distributed_notifications.h"
#include "desktop/running_applications.h"
#include "desktop/url_events.h"
#include "shell_test_support.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class TolvaneStandInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // When this check fails the test body is skipped but TearDown still runs; the token list is
    // then empty and there is nothing to remove.
    ASSERT_TRUE(desktop.busOK());
    auto& center = desktop::DistributedNotificationCenter::defaultCenter();
    for (const char* name : {"QXScanTaskDidSucceedNotification", "QXScanTaskDidFailNotification"})
      tokens.push_back(center.addObserver(name, std::string("com.qx.tolvane"),
                                          [this](const desktop::DistributedNotification& n) { received.push_back(n.name); }));
    ASSERT_NE(tokens[0], 0u);
  }
  void TearDown() override {
    // The callbacks hold a pointer to this fixture, while the center is shared and outlives it, so
    // they must be removed here.
    for (auto token : tokens) desktop::DistributedNotificationCenter::defaultCenter().removeObserver(token);
    if (tolvane.running()) tolvane.kill(SIGTERM);
  }

  // Returns once the desktop lists the program as running, since deliverURL() addresses it by
  // bundle identifier.
  void start(const std::map<std::string, std::string>& environment, std::vector<std::string> urls = {}) {
    testsupport::ChildProcess::Options options;
    options.environment = environment;
    std::vector<std::string> argv{shell_test::tolvaneProgram()};
    argv.insert(argv.end(), urls.begin(), urls.end());
    tolvane = testsupport::ChildProcess(argv, options);
    ASSERT_TRUE(testsupport::waitUntil([] { return desktop::isApplicationRunning("com.qx.tolvane"); }, seconds(10)));
  }
  // The count is the total since the test began, not the number of new arrivals: after one
  // outcome, waiting for the next takes 2.
  bool waitForNotifications(std::size_t count) {
    return shell_test::runMainLoopUntil([&] { return received.size() >= count; }, seconds(10));
  }

  // Comes before the child process in the class, so the bus and the temporary home are still there
  // when the process object is destroyed.
  shell_test::IsolatedDesktop desktop;
  testsupport::ChildProcess tolvane;
  std::vector<desktop::DistributedNotificationCenter::Token> tokens;
  std::vector<std::string> received;
};

TEST_F(TolvaneStandInTest, LaunchedWithoutARequestItQuitsWhenIdle) {
  start({{"QX_TOLVANE_IDLE_SECONDS", "0.3"}});
  EXPECT_EQ(tolvane.wait(seconds(10)), std::optional<int>(0));
  EXPECT_FALSE(desktop::isApplicationRunning("com.qx.tolvane"));
  // Gives a late notification 50 ms to arrive; checking at once could pass too early.
  shell_test::spinMainLoop(milliseconds(50));
  EXPECT_TRUE(received.empty());
  EXPECT_EQ(desktop.tolvaneURLs(), "");
}

TEST_F(TolvaneStandInTest, RecordsRequestsAndPostsTheOutcomeOfEachRun) {
  const std::string test = "qxevent://usb%3A%2F%2F0x04b8%2F0x0142%2F3/0003?test-mode=yes";
  const std::string configure =
      "qxevent://usb%3A%2F%2F0x04b8%2F0x0142%2F3/0003?configure=yes&model-name=X&serial-number=1";
  const std::string unreadable = "qxevent:///0003";  // no device URL
  start({{"QX_TOLVANE_IDLE_SECONDS", "0.5"}}, {test});
  ASSERT_TRUE(waitForNotifications(1));
  EXPECT_EQ(received, std::vector<std::string>{"QXScanTaskDidSucceedNotification"});

  ASSERT_EQ(desktop::deliverURL("com.qx.tolvane", configure), 0);
  ASSERT_EQ(desktop::deliverURL("com.qx.tolvane", unreadable), 0);
  // The valid request goes last: its outcome is the second notification, and a post caused by
  // either request before it would make the total 3.
  ASSERT_EQ(desktop::deliverURL("com.qx.tolvane", test), 0);
  ASSERT_TRUE(waitForNotifications(2));
  // Neither the configure request nor the unreadable URL makes a run.
  shell_test::spinMainLoop(milliseconds(100));
  EXPECT_EQ(received.size(), 2u);
  EXPECT_EQ(desktop.tolvaneURLs(), test + "\n" + configure + "\n" + unreadable + "\n" + test + "\n");
  // Idle again after its last task: it quits.
  EXPECT_EQ(tolvane.wait(seconds(10)), std::optional<int>(0));
}

TEST_F(TolvaneStandInTest, AFailingRunPostsTheFailure) {
  start({{"QX_TOLVANE_IDLE_SECONDS", "20"}, {"QX_TOLVANE_OUTCOME", "fail"}, {"QX_TOLVANE_RUN_SECONDS", "0.2"}});
  ASSERT_EQ(desktop::deliverURL("com.qx.tolvane", "qxevent://usb%3A%2F%2Fa/0001?test-mode=yes"), 0);
  // The run takes its time; the process stays meanwhile.
  shell_test::spinMainLoop(milliseconds(50));
  EXPECT_TRUE(received.empty());
  ASSERT_TRUE(waitForNotifications(1));
  EXPECT_EQ(received, std::vector<std::string>{"QXScanTaskDidFailNotification"});
  EXPECT_TRUE(tolvane.running());
}

}  // namespace

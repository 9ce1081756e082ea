// The test-run monitor on a private session bus: only Tolvane's notices
// count, only between start and stop, and Tolvane's end is noticed by the
// 0.1 s check. This process announces itself as Tolvane.
#include <gtest/gtest.h>

#include "desktop/running_applications.h"
#include "foundation/run_loop.h"
#include "lumiro/app/SCPremiumButtonHandlerMonitor.h"
#include "testsupport/main_loop.h"
#include "testsupport/testsupport.h"

namespace {

// Keeps one word per callback in order of arrival, so a test can compare the order and the number
// of the events at once.
struct Recorder : SCPremiumButtonHandlerMonitorDelegate {
  void didRetrieveScanWorkflowDidSucceedNotification() override { events.push_back("succeeded"); }
  void didRetrieveScanWorkflowDidFailNotification() override { events.push_back("failed"); }
  void didTrackPremiumButtonHandlerFinishRunning() override { events.push_back("ended"); }
  std::vector<std::string> events;
};

// The condition is never true, so the loop runs for the full time. Tests use it to show that
// something does not happen. Fractions of a millisecond are cut off.
void spin(double seconds) {
  testsupport::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(long(seconds * 1000)));
}

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus.ok());
    tolvane = desktop::registerCurrentApplication(desktop::RunningApplication{-1, "com.qx.tolvane", "", "Tolvane", ""});
    ASSERT_TRUE(tolvane);
    monitor->setDelegate(&recorder);
    monitor->scheduleInRunLoop(foundation::RunLoop::current(), foundation::kCommonRunLoopModes);
  }
  void post(const std::string& name, const std::string& object) {
    desktop::DistributedNotificationCenter::defaultCenter().postNotificationName(name, object);
  }

  testsupport::TempHome home;
  testsupport::SessionBus bus;
  std::shared_ptr<desktop::RunningApplicationRegistration> tolvane;
  // Declared before the monitor, which is given its address, so that it is destroyed after the
  // fixture's reference to the monitor is released.
  Recorder recorder;
  std::shared_ptr<SCPremiumButtonHandlerMonitor> monitor = std::make_shared<SCPremiumButtonHandlerMonitor>();
};

TEST_F(MonitorTest, OnlyTolvanesNoticesBetweenStartAndStopReachTheDelegate) {
  post(kQXScanTaskDidSucceedNotificationName, "com.qx.tolvane");  // not started yet
  // Lets the early notice be delivered while the monitor is not started. Without the wait it could
  // arrive after start() and count.
  spin(0.2);
  monitor->start();
  post(kQXScanTaskDidSucceedNotificationName, "com.qx.other");
  post("QXSomethingElse", "com.qx.tolvane");
  post(kQXScanTaskDidFailNotificationName, "com.qx.tolvane");
  post(kQXScanTaskDidSucceedNotificationName, "com.qx.tolvane");
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return recorder.events.size() >= 2; }));
  // Time for a wrongly accepted notice to arrive, and for about two of the 0.1 s checks.
  spin(0.2);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"failed", "succeeded"}));
  // Tolvane runs: the check says nothing.
  EXPECT_TRUE(desktop::isApplicationRunning("com.qx.tolvane"));

  monitor->stop();
  post(kQXScanTaskDidFailNotificationName, "com.qx.tolvane");
  // Ends the announcement as Tolvane. About three checks fit into the 0.3 s, yet no "ended" may be
  // added after stop().
  tolvane.reset();
  spin(0.3);
  EXPECT_EQ(recorder.events.size(), 2u);
  // Stopping leaves the timer scheduled; it merely ceases to report.
  EXPECT_TRUE(monitor->timer()->isValid());
}

TEST_F(MonitorTest, TolvanesEndIsNoticedWithinATick) {
  monitor->start();
  spin(0.25);
  EXPECT_TRUE(recorder.events.empty());
  tolvane.reset();
  const auto ended = std::chrono::steady_clock::now();
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return !recorder.events.empty(); }, std::chrono::seconds(2)));
  // One check interval is 100 ms; the rest of the 300 ms is slack for the loop and the bus.
  EXPECT_LT(std::chrono::steady_clock::now() - ended, std::chrono::milliseconds(300));
  EXPECT_EQ(recorder.events[0], "ended");
}

}  // namespace

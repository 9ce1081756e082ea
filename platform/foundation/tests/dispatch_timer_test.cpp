// Dispatch timer sources on a manual clock: start and interval, parking,
// suspension and cancellation.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "clock_fixture.h"
#include "foundation/dispatch.h"
#include "foundation/dispatch_timer.h"
#include "foundation/port.h"
#include "foundation/run_loop.h"

using namespace foundation;
using foundation::testing::eventually;
using foundation::testing::ManualClockTest;

namespace {

class DispatchTimerTest : public ManualClockTest {
 protected:
  void SetUp() override {
    clock->setAutoAdvance(false);
    ManualClockTest::SetUp();
    timer = DispatchTimer::create(queue);
    timer->setEventHandler([this] { ++fired; });
  }
  // Lets the scheduler and the queue catch up, then reads the count.
  int firedAfterSettling() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    queue->sync([] {});
    return fired.load();
  }

  std::shared_ptr<DispatchQueue> queue = DispatchQueue::createSerial("com.qx.test.timer");
  std::shared_ptr<DispatchTimer> timer;
  std::atomic<int> fired{0};
};

TEST_F(DispatchTimerTest, FiresAfterStartThenEveryInterval) {
  EXPECT_TRUE(timer->isParked());
  timer->setTimer(5, 5, 0.1);
  EXPECT_EQ(timer->nextFireDate(), Date(kStart + 5));
  EXPECT_DOUBLE_EQ(timer->leeway(), 0.1);
  timer->resume();
  clock->advance(5);
  EXPECT_TRUE(eventually([&] { return fired.load() == 1; }));
  clock->advance(5);
  EXPECT_TRUE(eventually([&] { return fired.load() == 2; }));
  EXPECT_EQ(timer->nextFireDate(), Date(kStart + 15));
  // A long gap gives one firing, not one per missed interval.
  clock->advance(50);
  EXPECT_TRUE(eventually([&] { return fired.load() == 3; }));
  EXPECT_EQ(firedAfterSettling(), 3);
  EXPECT_EQ(timer->nextFireDate(), Date(kStart + 65));
}

TEST_F(DispatchTimerTest, ParkedTimerDoesNotFireUntilSetAgain) {
  timer->setTimer(1, 1);
  timer->resume();
  timer->park();
  clock->advance(100);
  EXPECT_EQ(firedAfterSettling(), 0);
  EXPECT_EQ(timer->nextFireDate(), Date::distantFuture());
  timer->setTimer(0, 0);  // at once, then parked again
  EXPECT_TRUE(eventually([&] { return fired.load() == 1; }));
  EXPECT_TRUE(timer->isParked());
}

TEST_F(DispatchTimerTest, FiringsWhileSuspendedArriveAsOneCallOnResume) {
  timer->setTimer(1, 1);
  EXPECT_TRUE(timer->isSuspended());  // new timers start suspended
  clock->advance(1);
  clock->advance(1);
  EXPECT_EQ(firedAfterSettling(), 0);
  timer->resume();
  EXPECT_TRUE(eventually([&] { return fired.load() == 1; }));
  timer->suspend();
  timer->suspend();
  clock->advance(1);
  timer->resume();
  EXPECT_EQ(firedAfterSettling(), 1);
  timer->resume();
  EXPECT_TRUE(eventually([&] { return fired.load() == 2; }));
  timer->resume();  // unmatched: ignored
  EXPECT_FALSE(timer->isSuspended());
}

TEST_F(DispatchTimerTest, CancelStopsFiringAndRunsTheCancelHandler) {
  std::atomic<bool> cancelled{false};
  timer->setCancelHandler([&] { cancelled = true; });
  timer->setTimer(1, 1);
  timer->resume();
  clock->advance(1);
  EXPECT_TRUE(eventually([&] { return fired.load() == 1; }));
  timer->cancel();
  EXPECT_TRUE(timer->isCancelled());
  EXPECT_TRUE(eventually([&] { return cancelled.load(); }));
  clock->advance(10);
  EXPECT_EQ(firedAfterSettling(), 1);
  timer->setTimer(0, 1);  // no effect after cancel
  EXPECT_EQ(firedAfterSettling(), 1);
}

TEST_F(DispatchTimerTest, DroppingTheTimerCancelsIt) {
  timer->setTimer(1, 1);
  timer->resume();
  timer.reset();
  clock->advance(5);
  EXPECT_EQ(firedAfterSettling(), 0);
}

// Running a mode once with a time limit: a private port keeps the mode alive,
// and a timer on a serial queue sends it a message when the time is up.
// With auto-advance the scheduler's wait jumps the clock; the run loop waits
// without a deadline and so never jumps.
TEST_F(ManualClockTest, RunModeOnceEndsWithTheTimersPortMessage) {
  auto loop = RunLoop::current();
  auto port = Port::create();
  loop->addPort(port, "run-once");
  auto queue = DispatchQueue::createSerial("com.qx.test.stopRunLoop");
  auto timer = DispatchTimer::create(queue);
  timer->setEventHandler([port] { port->send(PortMessage{}); });
  timer->setTimer(1.0, 1.0);
  timer->resume();
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(loop->runMode("run-once", Date::distantFuture(), true), RunResult::HandledSource);
  EXPECT_LT(foundation::testing::realSecondsSince(started), 1.0);
  EXPECT_GE(elapsed(), 1.0);
  timer->cancel();
  port->invalidate();
}

}  // namespace

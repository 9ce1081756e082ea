// Run loops: timers on a manual clock, modes, sources, ports, performs, stop,
// and real deadlines.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "clock_fixture.h"
#include "foundation/port.h"
#include "foundation/run_loop.h"
#include "foundation/run_loop_source.h"
#include "foundation/thread.h"
#include "foundation/timer.h"

using namespace foundation;
using foundation::testing::eventually;
using foundation::testing::ManualClockTest;
using foundation::testing::realSecondsSince;

namespace {

using RunLoopTimers = ManualClockTest;

TEST_F(RunLoopTimers, FireInDateOrderWithoutRealWaiting) {
  auto loop = RunLoop::current();
  std::vector<std::pair<int, double>> fired;
  // Added latest first, so the firing order can't come from the order of adding. Each callback
  // copies s, as the loop variable is gone when it runs.
  for (int s : {15, 5, 2}) {
    loop->addTimer(Timer::create(Date(kStart + s), 0, false, [&, s](Timer&) { fired.push_back({s, elapsed()}); }),
                   "timers-order");
  }
  auto started = std::chrono::steady_clock::now();
  // One-shot timers are removed once fired, so the mode then runs dry.
  EXPECT_EQ(loop->runMode("timers-order", Date(kStart + 100)), RunResult::Finished);
  // Fifteen virtual seconds pass, yet the run must take under half a second of real time.
  EXPECT_LT(realSecondsSince(started), 0.5);
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[0], std::make_pair(2, 2.0));
  EXPECT_EQ(fired[1], std::make_pair(5, 5.0));
  EXPECT_EQ(fired[2], std::make_pair(15, 15.0));
}

TEST_F(RunLoopTimers, RepeatingTimerFollowsAMovedFireDate) {
  auto loop = RunLoop::current();
  std::vector<double> fired;
  auto repeating = Timer::create(Date(kStart + 10), 10, true, [&](Timer&) { fired.push_back(elapsed()); });
  loop->addTimer(repeating, "timers-moved");
  // While it waits for +10, another timer moves it to +4.
  loop->addTimer(Timer::create(Date(kStart + 3), 0, false, [&](Timer&) { repeating->setFireDate(Date(kStart + 4)); }),
                 "timers-moved");
  EXPECT_EQ(loop->runMode("timers-moved", Date(kStart + 30)), RunResult::TimedOut);
  // Later firings count from the moved date: 4, 14, 24. The next one, 34, lies beyond the deadline
  // of 30 and is what fireDate() gives below.
  EXPECT_EQ(fired, (std::vector<double>{4, 14, 24}));
  EXPECT_DOUBLE_EQ(elapsed(), 30);
  EXPECT_EQ(repeating->fireDate(), Date(kStart + 34));

  // Missed firings are skipped, not made up.
  clock->advance(25);
  fired.clear();
  loop->runMode("timers-moved", Date(kStart + 56));
  // The clock went from 30 to 55 before this run, past the dates 34, 44 and 54. The timer fires
  // once, at 55, and its next date lies after the deadline of 56.
  EXPECT_EQ(fired, (std::vector<double>{55}));
  // A repeating timer does not leave the mode by firing, so it has to be invalidated.
  repeating->invalidate();
  EXPECT_FALSE(loop->containsTimer(repeating, "timers-moved"));
}

// The delayed-execution pattern: one repeating timer of interval 0, parked in
// the distant future and set to each due date in turn, in the common modes.
TEST_F(RunLoopTimers, ParkedTimerFiresOnlyWhenGivenADate) {
  auto loop = RunLoop::current();
  int fired = 0;
  // Setting the date from inside the callback is what parks the timer again. With a repeat
  // interval of 0 it would otherwise have no later date to wait for.
  auto timer = Timer::create(Date::distantFuture(), 0, true, [&](Timer& t) {
    ++fired;
    t.setFireDate(Date::distantFuture());  // overrides the interval
  });
  loop->addTimer(timer, kCommonRunLoopModes);
  // The mode is made common after the timer was added to the common modes. That the next run times
  // out, and does not return Finished, shows that the timer is in it.
  loop->addCommonMode("parked-private");

  EXPECT_EQ(loop->runMode("parked-private", Date(kStart + 50)), RunResult::TimedOut);
  EXPECT_EQ(fired, 0);
  EXPECT_DOUBLE_EQ(elapsed(), 50);

  timer->setFireDate(Date(kStart + 51));
  loop->runMode("parked-private", Date(kStart + 80));
  // Fired at 51 and parked itself, so the rest of the run up to 80 adds no second call.
  EXPECT_EQ(fired, 1);
  // A date in the past makes the timer due at once. This time it is reached through the default
  // mode, which is one of the common modes too.
  timer->setFireDate(Date::distantPast());
  loop->runMode(kDefaultRunLoopMode, Date(kStart + 81), true);
  EXPECT_EQ(fired, 2);
  EXPECT_TRUE(timer->isValid());
  EXPECT_TRUE(loop->containsTimer(timer, kDefaultRunLoopMode));
  EXPECT_FALSE(loop->containsTimer(timer, "other"));
  timer->invalidate();
  EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTimers, PrivateModeRunsOnlyItsOwnItems) {
  auto loop = RunLoop::current();
  int defaultFired = 0;
  int privateFired = 0;
  // Due at +1, well within the time the private slices take, so only the choice of mode keeps it
  // from firing.
  auto d = Timer::create(Date(kStart + 1), 0, false, [&](Timer&) { ++defaultFired; });
  loop->addTimer(d, "slices-default");
  auto p = Timer::create(Date(kStart + 2), 1, true, [&](Timer&) { ++privateFired; });
  loop->addTimer(p, "slices-private");
  // Slices of 0.5 s in the private mode until the private timer fired 3 times.
  for (int i = 0; i < 20 && privateFired < 3; ++i) loop->runMode("slices-private", clock->now().addingTimeInterval(0.5));
  // The private timer is due at 2, 3 and 4, so slices of 0.5 s reach the third firing after about
  // eight of them. The limit of 20 ends the loop if the timer does not fire.
  EXPECT_EQ(privateFired, 3);
  EXPECT_EQ(defaultFired, 0);
  // The timer has been overdue since +1. Even a run whose deadline is now makes one pass, and that
  // pass fires it.
  loop->runMode("slices-default", clock->now());
  EXPECT_EQ(defaultFired, 1);
  p->invalidate();
}

TEST_F(RunLoopTimers, DelayedPerformsCanBeCancelledByTarget) {
  auto loop = RunLoop::current();
  std::vector<std::string> ran;
  // Only the address is used, to tell whose requests these are; the value is not read.
  int target = 0;
  // Each request cancels the pending one of the same target and name.
  for (const char* name : {"first", "second", "third"}) {
    // Cancels by target and name together. The first round finds nothing to cancel, the next two
    // drop the request before them, and "third" is left.
    loop->cancelPerforms(&target, "refresh");
    loop->performAfterDelay(&target, "refresh", 0.01, [&, name] { ran.push_back(name); }, {"delayed"});
  }
  loop->performAfterDelay(&target, "other", 0.1, [&] { ran.push_back("other"); }, {"delayed"});
  // This form takes no target, so the returned handle is the way to cancel it.
  auto handle = loop->performAfterDelay(0.05, [&] { ran.push_back("cancelled"); }, {"delayed"});
  EXPECT_TRUE(handle.isPending());
  handle.cancel();
  EXPECT_FALSE(handle.isPending());
  EXPECT_EQ(loop->runMode("delayed", Date(kStart + 1)), RunResult::Finished);
  EXPECT_EQ(ran, (std::vector<std::string>{"third", "other"}));
  // The run ends with the last perform at 0.1. The cancelled request at 0.05 neither ran nor kept
  // the mode alive.
  EXPECT_NEAR(elapsed(), 0.1, 1e-9);

  loop->performAfterDelay(&target, "a", 1, [&] { ran.push_back("a"); }, {"delayed"});
  loop->performAfterDelay(&target, "b", 1, [&] { ran.push_back("b"); }, {"delayed"});
  // Without a name all pending requests of the target are cancelled, and the result is their
  // number.
  EXPECT_EQ(loop->cancelPerforms(&target), 2u);
  EXPECT_EQ(loop->runMode("delayed", Date(kStart + 5)), RunResult::Finished);
  EXPECT_EQ(ran.size(), 2u);
}

TEST_F(RunLoopTimers, StopEndsTheRunAndAnEarlyStopTheNextOne) {
  auto loop = RunLoop::current();
  // Never due; it keeps the mode from running dry, so that each result comes from stop() or from
  // the deadline.
  auto keep = Timer::create(Date::distantFuture(), 0, false, [](Timer&) {});
  loop->addTimer(keep, "stop-mode");
  loop->addTimer(Timer::create(Date(kStart + 5), 0, false, [&](Timer&) { loop->stop(); }), "stop-mode");
  EXPECT_EQ(loop->runMode("stop-mode", Date::distantFuture()), RunResult::Stopped);
  EXPECT_DOUBLE_EQ(elapsed(), 5);
  // No run is active here, so the stop is kept for the next one, which returns Stopped although
  // its deadline is the distant future. The run after that times out, which shows that the stop
  // was used up.
  loop->stop();
  EXPECT_EQ(loop->runMode("stop-mode", Date::distantFuture()), RunResult::Stopped);
  EXPECT_EQ(loop->runMode("stop-mode", Date(kStart + 6)), RunResult::TimedOut);
  keep->invalidate();
  EXPECT_EQ(loop->runMode("stop-mode", Date(kStart + 7)), RunResult::Finished);
}

TEST_F(RunLoopTimers, MovingATimerFromAnotherThreadWakesTheLoop) {
  // Time now moves only through advance(), so the worker stays in its wait until something wakes
  // it.
  clock->setAutoAdvance(false);
  auto worker = Thread::startWithRunLoop("timer-worker");
  std::atomic<int> fired{0};
  // The clock does not get to +100 in this test, so this timer can fire only because its date is
  // moved.
  auto timer = Timer::create(Date(kStart + 100), 0, false, [&](Timer&) { ++fired; });
  worker->runLoop()->addTimer(timer, kDefaultRunLoopMode);
  // Real time for the worker to start waiting, so that the new date meets a sleeping loop.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(fired.load(), 0);
  timer->setFireDate(Date::distantPast());
  EXPECT_TRUE(eventually([&] { return fired.load() == 1; }));
  auto late = Timer::create(Date(kStart + 7), 0, false, [&](Timer&) { ++fired; });
  worker->runLoop()->addTimer(late, kDefaultRunLoopMode);
  clock->advance(7);
  EXPECT_TRUE(eventually([&] { return fired.load() == 2; }));
  // The callbacks refer to a local counter, so the worker has to finish before the test returns.
  worker->stop();
  worker->waitUntilFinished();
}

TEST(RunLoop, PerformFromAnotherThreadRunsOnTheTargetThread) {
  auto worker = Thread::startWithRunLoop("perform-target");
  std::string ranOn;
  // Returns after the callback has run, so ranOn can be a plain string read here without a lock.
  EXPECT_TRUE(worker->runLoop()->performAndWait([&] { ranOn = currentThreadName(); }));
  EXPECT_EQ(ranOn, "perform-target");

  // The other way round: a worker thread performs on the main run loop.
  auto main = RunLoop::main();
  std::atomic<bool> onMain{false};
  auto other = Thread::start("performer", [&] {
    main->perform([&] { onMain = isMainThread(); }, {"perform-mode"});
  });
  // The main loop is not running yet. Waiting for the thread makes sure that the perform is queued
  // before the run starts.
  other->waitUntilFinished();
  EXPECT_EQ(main->runMode("perform-mode", Date::now().addingTimeInterval(5), true), RunResult::HandledSource);
  EXPECT_TRUE(onMain.load());

  worker->stop();
  worker->waitUntilFinished();
  EXPECT_TRUE(worker->isFinished());
  EXPECT_TRUE(worker->runLoop()->hasEnded());
  // Once the thread is over its loop takes no more work: both calls return false, and
  // performAndWait() does not block.
  EXPECT_FALSE(worker->runLoop()->perform([] {}));
  EXPECT_FALSE(worker->runLoop()->performAndWait([] {}));
}

TEST(RunLoop, PerformAndWaitIsDroppedWhenTheThreadEnds) {
  std::atomic<bool> release{false};
  // This thread does not run its loop, so a perform sent to it stays queued until the thread ends.
  auto worker = Thread::start("ending", [&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  auto loop = worker->runLoop();
  // -1 stands for no answer yet, so a 0 below must come from performAndWait() returning false.
  std::atomic<int> answer{-1};
  std::thread waiter([&] { answer = loop->performAndWait([] {}) ? 1 : 0; });
  // Gives the waiter time to queue its perform while the thread is still alive.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  release = true;
  // Comes back only if the end of the thread releases the blocked caller.
  waiter.join();
  EXPECT_EQ(answer.load(), 0);
}

TEST(RunLoop, RunModeWithARealDeadlineTimesOutThen) {
  auto loop = RunLoop::current();
  // A port without messages keeps the mode from being empty, so the run has to wait for its
  // deadline.
  auto port = Port::create();
  loop->addPort(port, "deadline-mode");
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(loop->runMode("deadline-mode", Date::now().addingTimeInterval(0.05), true), RunResult::TimedOut);
  double took = realSecondsSince(started);
  // The lower limit is 5 ms under the 50 ms asked for, to allow for rounding in the measurement.
  EXPECT_GE(took, 0.045);
  EXPECT_LT(took, 1.0);
  port->invalidate();
  // A mode with nothing in it finishes at once.
  started = std::chrono::steady_clock::now();
  EXPECT_EQ(loop->runMode("deadline-mode", Date::now().addingTimeInterval(5)), RunResult::Finished);
  EXPECT_LT(realSecondsSince(started), 0.5);
}

TEST(RunLoop, SourcesSignalledFromOtherThreadsRunInOrder) {
  auto loop = RunLoop::current();
  std::vector<int> ran;
  // The source with the higher order value is added first, so running in the order of adding would
  // give the wrong result below.
  auto late = RunLoopSource::create([&] { ran.push_back(1); }, 1);
  auto early = RunLoopSource::create([&] { ran.push_back(0); }, 0);
  loop->addSource(late, "sources-mode");
  loop->addSource(early, "sources-mode");
  // Joined before the run, so the signal is already pending when the loop starts and no wake-up is
  // needed.
  std::thread([&] { late->signal(); }).join();
  EXPECT_EQ(loop->runMode("sources-mode", Date::now().addingTimeInterval(5), true), RunResult::HandledSource);
  EXPECT_EQ(ran, (std::vector<int>{1}));

  // Many signals before a run give one call per source, lower order first.
  ran.clear();
  std::vector<std::thread> signallers;
  for (int i = 0; i < 4; ++i) {
    // Four threads signal each source 50 times, 200 signals in all, and these must end in a single
    // call per source.
    signallers.emplace_back([&] {
      for (int k = 0; k < 50; ++k) {
        late->signal();
        early->signal();
      }
    });
  }
  for (auto& t : signallers) t.join();
  // One pass serves both sources. They remain in the mode, so the result is TimedOut.
  EXPECT_EQ(loop->runMode("sources-mode", Date::now()), RunResult::TimedOut);
  EXPECT_EQ(ran, (std::vector<int>{0, 1}));

  // A signal from another thread wakes a loop that waits.
  ran.clear();
  std::thread signaller([&] {
    // Leaves the loop time to enter its wait before the signal comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    early->signal();
  });
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(loop->runMode("sources-mode", Date::now().addingTimeInterval(10), true), RunResult::HandledSource);
  // The deadline is 10 s away, so ending in under 5 s means that the signal ended the wait.
  EXPECT_LT(realSecondsSince(started), 5.0);
  signaller.join();
  EXPECT_EQ(ran, (std::vector<int>{0}));

  early->invalidate();
  // Signalled and then invalidated before a run: the pending signal is dropped with the source,
  // and the next run finds an empty mode.
  late->signal();
  late->invalidate();
  EXPECT_FALSE(loop->containsSource(late, "sources-mode"));
  EXPECT_EQ(loop->runMode("sources-mode", Date::now()), RunResult::Finished);
}

class Collector : public PortDelegate {
 public:
  void handlePortMessage(PortMessage& message) override {
    // Throws if the message has no components or the first one is not exactly an int, so senders
    // must put an int first.
    received.push_back(std::any_cast<int>(message.components.at(0)));
  }
  std::vector<int> received;
};

TEST(RunLoop, PortDeliversOneMessagePerHandledSource) {
  auto loop = RunLoop::current();
  auto port = Port::create();
  auto delegate = std::make_shared<Collector>();
  port->setDelegate(delegate);
  std::thread sender([&] {
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(port->send(PortMessage{0, {i}}, Date::now().addingTimeInterval(5)));
  });
  // All three messages are queued once the sender has finished, so the runs below do not depend on
  // timing.
  sender.join();
  // Queued before the port was added: delivered once it is.
  loop->addPort(port, "port-mode");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(loop->runMode("port-mode", Date::now().addingTimeInterval(5), true), RunResult::HandledSource);
    // Each run takes one message and leaves the others queued, although all were there from the
    // start: the count goes 1, 2, 3.
    EXPECT_EQ(delegate->received.size(), static_cast<size_t>(i + 1));
  }
  EXPECT_EQ(delegate->received, (std::vector<int>{0, 1, 2}));
  port->invalidate();
  // An invalidated port refuses the message and returns false, and it has left its mode as well.
  EXPECT_FALSE(port->send(PortMessage{}));
  EXPECT_EQ(loop->runMode("port-mode", Date::now()), RunResult::Finished);
}

TEST(RunLoop, NestedRunInAPrivateModeFromACallback) {
  auto loop = RunLoop::current();
  std::vector<std::string> order;
  auto inner = RunLoopSource::create([&] { order.push_back("inner"); });
  loop->addSource(inner, "nested-inner");
  // Due as soon as the outer run starts.
  auto outer = Timer::create(Date::distantPast(), 0, false, [&](Timer&) {
    order.push_back("outer");
    EXPECT_EQ(loop->currentMode(), "nested-outer");
    inner->signal();
    // The inner source is only in the nested mode, so this run, made from within the timer's
    // callback, is what calls it. It returns after that one source, and the callback goes on.
    EXPECT_EQ(loop->runMode("nested-inner", Date::now().addingTimeInterval(5), true), RunResult::HandledSource);
    order.push_back("outer-end");
  });
  loop->addTimer(outer, "nested-outer");
  EXPECT_EQ(loop->runMode("nested-outer", Date::now().addingTimeInterval(5)), RunResult::Finished);
  EXPECT_EQ(order, (std::vector<std::string>{"outer", "inner", "outer-end"}));
  // The name of the current mode is empty again once no run is active.
  EXPECT_EQ(loop->currentMode(), "");
  inner->invalidate();
}

}  // namespace

// The manual clock: waking waiters, auto-advance, and replacing the clock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "clock_fixture.h"
#include "foundation/clock.h"

using namespace foundation;
using foundation::testing::eventually;

TEST(ManualClock, AdvanceWakesWaiterAtItsDeadline) {
  ManualClock clock(Date(0));
  std::mutex m;
  std::condition_variable cv;
  std::atomic<int> result{-1};
  std::atomic<bool> waiting{false};
  std::thread t([&] {
    std::unique_lock<std::mutex> lock(m);
    waiting = true;
    bool r = true;
    while (r) r = clock.waitUntil(cv, lock, Date(10));  // true returns are spurious or notifications
    result = 0;
  });
  ASSERT_TRUE(eventually([&] { return waiting.load(); }));
  clock.advance(5);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(result.load(), -1);  // 5 s of 10 passed
  clock.advance(5);
  EXPECT_TRUE(eventually([&] { return result.load() == 0; }));
  t.join();
  EXPECT_EQ(clock.now(), Date(10));
}

TEST(ManualClock, AutoAdvanceJumpsToFiniteDeadlinesOnly) {
  ManualClock clock(Date(100), true);
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lock(m);
  EXPECT_FALSE(clock.waitUntil(cv, lock, Date(160)));
  EXPECT_EQ(clock.now(), Date(160));
  EXPECT_FALSE(clock.waitUntil(cv, lock, Date(150)));  // already past: no jump back
  EXPECT_EQ(clock.now(), Date(160));

  // Without a deadline the wait blocks until notified.
  bool notified = false;
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::lock_guard<std::mutex> g(m);
    notified = true;
    cv.notify_all();
  });
  while (!notified) clock.waitUntil(cv, lock, Date::distantFuture());
  lock.unlock();
  t.join();
  EXPECT_EQ(clock.now(), Date(160));
}

TEST(ManualClock, ReplacingTheClockWakesWaitersOfTheOldOne) {
  auto manual = std::make_shared<ManualClock>(Date(0));
  setCurrentClock(manual);
  std::mutex m;
  std::condition_variable cv;
  std::atomic<bool> waiting{false};
  std::atomic<bool> woke{false};
  std::thread t([&] {
    std::unique_lock<std::mutex> lock(m);
    auto clock = currentClockPtr();
    waiting = true;
    clock->waitUntil(cv, lock, Date(1e6));
    woke = true;
  });
  ASSERT_TRUE(eventually([&] { return waiting.load(); }));
  setCurrentClock(nullptr);
  EXPECT_TRUE(eventually([&] { return woke.load(); }));
  t.join();
  EXPECT_NE(dynamic_cast<SystemClock*>(&currentClock()), nullptr);
}

// A thread that only starts waiting after its clock was replaced must not
// wait for ever on a clock nobody advances any more.
TEST(ManualClock, WaitsOnAReplacedClockReturnAtOnce) {
  auto manual = std::make_shared<ManualClock>(Date(0));
  setCurrentClock(manual);
  setCurrentClock(nullptr);
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lock(m);
  EXPECT_TRUE(manual->waitUntil(cv, lock, Date(1e6)));
  setCurrentClock(manual);  // installed again, it blocks again until advanced
  EXPECT_FALSE(manual->isRetired());
  setCurrentClock(nullptr);
}

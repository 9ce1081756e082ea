// Periodic update queues on a manual clock: intervals, one queue and label
// per class, duplicates, retirement of an empty queue, removal during a call.
#include "core/runtime/ADMUpdateQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

#include "DMLogCapture.h"
#include "foundation/clock.h"

using foundation::Date;

namespace {

// Registers small recording objects with an update queue manager and checks when, how often and on
// which queue they are called. Virtual time moves only through the manual clock, but the calls run
// on other threads, so expected effects are awaited in real time with eventually, and absent ones
// are given a short real pause. Recorded times count from Date(kStart), so a call after five
// virtual seconds is stored as 5. The manual clock becomes current before the manager is made and
// stays current until the fixture has let the manager go.
constexpr double kStart = 1000;

// Polls in real time about once a millisecond and gives up after five seconds, so a condition that
// never comes true fails the test instead of hanging it. The deadline uses the steady clock, which
// the manual clock does not move.
bool eventually(const std::function<bool()>& condition) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Records when (in virtual seconds) and on which queue it was refreshed.
class Poller {
 public:
  virtual ~Poller() = default;
  void refresh() {
    // refresh runs on a queue's thread while the test polls count, hence the lock. The tests read
    // the two vectors directly, without it, only after advanceUntil has seen that no pass is
    // running.
    std::lock_guard<std::mutex> g(mutex);
    times.push_back(foundation::Date::now().timeIntervalSince(Date(kStart)));
    labels.push_back(foundation::DispatchQueue::currentLabel());
  }
  // A second method with the same signature, so that one object can hold two entries that differ
  // only in their selector.
  void other() {}
  std::size_t count() {
    std::lock_guard<std::mutex> g(mutex);
    return times.size();
  }
  std::mutex mutex;
  std::vector<double> times;
  std::vector<std::string> labels;
};
// Adds nothing but a dynamic class of its own. That is enough to give it a separate queue, even
// when it is registered with &Poller::refresh.
class Refresher : public Poller {};

// Blocks in its update until released.
class Blocker {
 public:
  // Waiting gives up the mutex, so the test can lock it to read started and to set released. As
  // released is never cleared, a later call would return at once but still raise calls, which is
  // what the last check of the removal test counts on.
  void refresh() {
    std::unique_lock<std::mutex> lock(mutex);
    ++calls;
    started = true;
    cv.notify_all();
    cv.wait(lock, [&] { return released; });
  }
  std::mutex mutex;
  std::condition_variable cv;
  bool started = false, released = false;
  int calls = 0;
};

class ADMUpdateQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    foundation::setCurrentClock(clock);
    manager = std::make_shared<ADMUpdateQueueManager>();
  }
  void TearDown() override {
    // Dropped while the manual clock is still the current one.
    manager.reset();
    foundation::setCurrentClock(nullptr);
  }
  // Moves virtual time and waits (in real time) until the passes it causes
  // have produced what `done` asks for and none runs any more.
  void advanceUntil(double seconds, const std::function<bool()>& done) {
    clock->advance(seconds);
    // An entry raises its count before the pass that called it has ended, so done alone does not
    // show that the queues are at rest; isUpdating covers the remainder. A failed assertion here
    // leaves only this helper, and the calling test runs on.
    ASSERT_TRUE(eventually([&] {
      if (!done()) return false;
      for (auto& [name, queue] : manager->container())
        if (queue->isUpdating()) return false;
      return true;
    })) << "at " << clock->now().timeIntervalSince(Date(kStart));
  }
  // Lets a little real time pass, for showing that nothing happens.
  static void pause() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

  // Registered objects outlive the manager (declared before it).
  Poller fast, slow, single;
  Refresher refresher;
  Blocker blocker;
  std::shared_ptr<foundation::ManualClock> clock = std::make_shared<foundation::ManualClock>(Date(kStart), false);
  std::shared_ptr<ADMUpdateQueueManager> manager;
};

TEST_F(ADMUpdateQueueTest, ObjectsAreCalledAtTheirIntervalsByOneTimerPerClass) {
  manager->addObject(&fast, &Poller::refresh, 5);
  manager->addObject(&slow, &Poller::refresh, 30);
  manager->addObject(&refresher, &Poller::refresh, 10);
  ASSERT_EQ(manager->container().size(), 2u) << "one queue per class";
  auto pollerQueue = manager->updateQueueForClass<Poller>();
  auto refresherQueue = manager->updateQueueForClass<Refresher>();
  ASSERT_NE(pollerQueue, nullptr);
  ASSERT_NE(refresherQueue, nullptr);
  EXPECT_EQ(pollerQueue->containerCount(), 2u);
  EXPECT_EQ(pollerQueue->queueLabel(), DMClassName(&fast) + "UpdateQueue");
  EXPECT_EQ(refresherQueue->queueLabel(), DMClassName(&refresher) + "UpdateQueue");
  EXPECT_NE(pollerQueue->queueLabel(), refresherQueue->queueLabel());
  EXPECT_EQ(DMClassName(static_cast<Poller*>(&refresher)), DMClassName(&refresher)) << "the dynamic class counts";

  // Integer division gives the expected counts: at step 7, 35 virtual seconds, fast has 7 calls,
  // slow 7 / 6 = 1 and refresher 7 / 2 = 3. Time moves on only after these have arrived, so each
  // recorded time is an exact multiple of its interval.
  for (int step = 1; step <= 12; ++step)
    advanceUntil(5, [&] {
      return fast.count() == static_cast<std::size_t>(step) && slow.count() == static_cast<std::size_t>(step / 6) &&
             refresher.count() == static_cast<std::size_t>(step / 2);
    });
  EXPECT_EQ(fast.times, (std::vector<double>{5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60}));
  EXPECT_EQ(slow.times, (std::vector<double>{30, 60}));
  EXPECT_EQ(refresher.times, (std::vector<double>{10, 20, 30, 40, 50, 60}));
  for (auto& label : fast.labels) EXPECT_EQ(label, pollerQueue->queueLabel()) << "called on the class's queue";
  for (auto& label : refresher.labels) EXPECT_EQ(label, refresherQueue->queueLabel());

  manager->removeObject(&fast);
  manager->removeObject(&slow);
  // The cast hides the subclass from the compiler. A lookup by static type would search Poller's
  // queue and leave the entry in the other one.
  manager->removeObject(static_cast<Poller*>(&refresher));
  EXPECT_EQ(refresherQueue->containerCount(), 0u) << "found under its dynamic class";
}

TEST_F(ADMUpdateQueueTest, IntervalZeroMeansThirtySeconds) {
  manager->addObject(&single, &Poller::refresh, 0);
  auto queue = manager->updateQueueForClass<Poller>();
  ASSERT_EQ(queue->containerCount(), 1u);
  EXPECT_EQ(queue->container()[0]->timeInterval(), kDMDefaultUpdateTimerInterval);
  // Stops half a second short of the default interval; the later step of 0.5 reaches exactly 30.
  clock->advance(29.5);
  pause();
  EXPECT_EQ(single.count(), 0u);
  advanceUntil(0.5, [&] { return single.count() == 1; });
  EXPECT_EQ(single.times, std::vector<double>{30});
  manager->removeObject(&single);
}

TEST_F(ADMUpdateQueueTest, OneEntryPerObjectAndSelector) {
  manager->addObject(&single, &Poller::refresh, 5);
  // The interval is not part of an entry's identity, so asking for 7 instead of 5 adds nothing.
  manager->addObject(&single, &Poller::refresh, 7);
  auto queue = manager->updateQueueForClass<Poller>();
  EXPECT_EQ(queue->containerCount(), 1u) << "the same object and selector once";
  manager->addObject(&single, &Poller::other, 5);
  EXPECT_EQ(queue->containerCount(), 2u);
  manager->removeObject(&single, &Poller::other);
  EXPECT_EQ(queue->containerCount(), 1u);
  manager->addObject(&single, &Poller::other, 5);
  manager->addObject(&fast, &Poller::refresh, 5);
  // Three entries exist here, two for single and one for fast. Removal without a selector takes
  // both of single's.
  manager->removeObject(&single);
  EXPECT_EQ(queue->containerCount(), 1u) << "every selector of the object, and only its";
  manager->removeObject(&fast);
  EXPECT_EQ(queue->containerCount(), 0u);
  // The class is spelled out because a null pointer gives the compiler nothing to deduce it from.
  // Neither a null object nor a null selector makes an entry.
  manager->addObject<Poller>(nullptr, &Poller::refresh, 5);
  manager->addObject<Poller>(&single, nullptr, 5);
  EXPECT_EQ(queue->containerCount(), 0u);
}

TEST_F(ADMUpdateQueueTest, AnEmptyQueueRetiresTenSecondsLater) {
  DMLogCapture log;
  const std::string name = DMClassName(&single);
  manager->addObject(&single, &Poller::refresh, 1);
  // Kept so that the queue can still be examined once the manager no longer finds it.
  auto first = manager->updateQueueForClass<Poller>();
  manager->removeObject(&single);
  // The queue became empty at virtual time 0, so 9.9 seconds is just inside the wait and the
  // further 0.1 ends it.
  clock->advance(9.9);
  pause();
  EXPECT_EQ(manager->updateQueueForClass<Poller>(), first);
  advanceUntil(0.1, [&] { return manager->updateQueueForClass<Poller>() == nullptr; });
  EXPECT_TRUE(first->isIdle());
  // The queue leaves the registry first and is invalidated just after, on
  // the retiring thread, which logs once it is done.
  EXPECT_TRUE(eventually([&] { return log.count("Removed queue for class " + name) == 1; }));
  EXPECT_EQ(first->timer(), nullptr) << "invalidated";
  EXPECT_EQ(single.count(), 0u);
  // Has to be checked before the next registration, which creates another queue for the same
  // class.
  EXPECT_EQ(log.count("Created queue for class " + name), 1u);

  // A later registration makes a new queue.
  manager->addObject(&single, &Poller::refresh, 1);
  auto second = manager->updateQueueForClass<Poller>();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  advanceUntil(1, [&] { return single.count() == 1; });
  manager->removeObject(&single);
}

TEST_F(ADMUpdateQueueTest, ARegistrationDuringTheWaitKeepsTheQueue) {
  manager->addObject(&fast, &Poller::refresh, 2);
  auto queue = manager->updateQueueForClass<Poller>();
  manager->removeObject(&fast);
  // Half of the ten-second wait goes by, so the new entry is registered at 5 and first due at 5 +
  // 2 = 7.
  clock->advance(5);
  pause();
  manager->addObject(&single, &Poller::refresh, 2);
  EXPECT_FALSE(queue->isIdle());
  // Called one interval after registering, not when the wait would have ended.
  advanceUntil(2, [&] { return single.count() == 1; });
  EXPECT_EQ(single.times, std::vector<double>{7});
  // Six more steps of two seconds lead from 7 to 19, well past 10, where the abandoned wait would
  // have ended. The count goes from 2 to 7 on the way.
  for (int i = 0; i < 6; ++i) advanceUntil(2, [&] { return single.count() == static_cast<std::size_t>(i + 2); });
  EXPECT_EQ(manager->updateQueueForClass<Poller>(), queue);
  EXPECT_EQ(fast.count(), 0u);
  manager->removeObject(&single);
}

TEST_F(ADMUpdateQueueTest, RemovalWaitsForARunningCall) {
  manager->addObject(&blocker, &Blocker::refresh, 1);
  // advanceUntil would not do here: the queue stays in its pass until the blocker is released.
  clock->advance(1);
  {
    std::unique_lock<std::mutex> lock(blocker.mutex);
    ASSERT_TRUE(blocker.cv.wait_for(lock, std::chrono::seconds(5), [&] { return blocker.started; }));
  }
  std::atomic<bool> removed{false};
  // The removal blocks until the call returns, so it needs its own thread; the test thread has to
  // stay free to release the blocker.
  std::thread remover([&] {
    manager->removeObject(&blocker);
    removed = true;
  });
  pause();
  EXPECT_FALSE(removed) << "the call is still running";
  {
    std::lock_guard<std::mutex> lock(blocker.mutex);
    // Set under the mutex so that the blocked call cannot miss the change between testing its
    // condition and going to sleep.
    blocker.released = true;
    blocker.cv.notify_all();
  }
  remover.join();
  EXPECT_TRUE(removed);
  // Five more intervals pass, in which a surviving entry would raise calls above 1.
  clock->advance(5);
  pause();
  std::lock_guard<std::mutex> lock(blocker.mutex);
  EXPECT_EQ(blocker.calls, 1) << "no call after the removal";
}

TEST(ADMUpdateQueueManager, OneSharedManager) {
  auto shared = ADMUpdateQueueManager::sharedUpdateManager();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(ADMUpdateQueueManager::sharedUpdateManager(), shared);
}

}  // namespace

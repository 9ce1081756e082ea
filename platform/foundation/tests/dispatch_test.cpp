// Dispatch queues: order, the main queue on the main run loop, sync across
// queues, after(), once-only initialisation.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "clock_fixture.h"
#include "foundation/dispatch.h"
#include "foundation/run_loop.h"
#include "foundation/thread.h"
#include "foundation/timer.h"

using namespace foundation;
using foundation::testing::eventually;
using foundation::testing::ManualClockTest;

namespace {

TEST(DispatchQueue, SerialQueueKeepsOrderUnderManyProducers) {
  auto queue = DispatchQueue::createSerial("com.qx.test.serial");
  EXPECT_EQ(queue->label(), "com.qx.test.serial");
  constexpr int kProducers = 8;
  constexpr int kBlocks = 400;
  // Starts at -1 so that block 0 of each producer finds i - 1 in its slot.
  std::vector<int> last(kProducers, -1);  // touched only by the queue's blocks
  std::atomic<int> inFlight{0};
  std::atomic<bool> outOfOrder{false};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kBlocks; ++i) {
        // Only the order within one producer is checked; how the blocks of the eight producers mix
        // is left open.
        queue->async([&, p, i] {
          // A value above 1 means that another block is between its increment and its decrement,
          // so two ran at once.
          if (++inFlight > 1) overlapped = true;
          if (last[p] != i - 1) outOfOrder = true;
          last[p] = i;
          --inFlight;
        });
      }
    });
  }
  for (auto& t : producers) t.join();
  std::string labelInside;
  std::string threadInside;
  // All producers have been joined, so this block is queued behind their 3200 blocks. When it
  // returns they have all run, and last can be read without a lock.
  queue->sync([&] {
    labelInside = DispatchQueue::currentLabel();
    threadInside = currentThreadName();
  });
  EXPECT_FALSE(outOfOrder.load());
  EXPECT_FALSE(overlapped.load());
  for (int p = 0; p < kProducers; ++p) EXPECT_EQ(last[p], kBlocks - 1);
  EXPECT_EQ(labelInside, "com.qx.test.serial");
  // The label has 18 characters, so the thread name reported here is not cut to the kernel's 15.
  EXPECT_EQ(threadInside, "com.qx.test.serial");
  EXPECT_EQ(DispatchQueue::currentLabel(), "");
}

TEST(DispatchQueue, PendingBlocksRunAfterTheLastReferenceIsDropped) {
  std::atomic<int> ran{0};
  std::atomic<bool> release{false};
  {
    auto queue = DispatchQueue::createSerial("dropped");
    // Holds the queue until release is set, which happens after the scope below has dropped the
    // only reference here; the ten counting blocks therefore all run later.
    queue->async([&] {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    for (int i = 0; i < 10; ++i) queue->async([&] { ++ran; });
  }
  release = true;
  EXPECT_TRUE(eventually([&] { return ran.load() == 10; }));
}

TEST(DispatchQueue, MainQueueIsDrainedByTheMainRunLoop) {
  auto main = DispatchQueue::main();
  // Needs no lock, as the blocks run on this same thread while it runs the loop.
  std::vector<int> order;
  std::atomic<bool> allOnMain{true};
  std::thread producer([&] {
    for (int i = 0; i < 5; ++i) {
      main->async([&, i] {
        order.push_back(i);
        if (!isMainThread()) allOnMain = false;
      });
    }
  });
  // Queuing does not wait for the main thread, so the producer can be joined before the loop has
  // run a single block.
  producer.join();
  // Any common mode drains it, also one added later.
  RunLoop::main()->addCommonMode("main-queue-custom");
  auto deadline = Date::now().addingTimeInterval(5);
  while (order.size() < 5 && Date::now() < deadline) {
    RunLoop::main()->runMode("main-queue-custom", deadline, true);
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(allOnMain.load());

  // A mode outside the common modes does not.
  bool ran = false;
  main->async([&] { ran = true; });
  // Gives the mode an entry of its own with a date that is never reached, so the run below has
  // something to wait for and no timer fires.
  auto keep = Timer::create(Date::distantFuture(), 0, false, [](Timer&) {});
  RunLoop::main()->addTimer(keep, "not-common");
  RunLoop::main()->runMode("not-common", Date::now().addingTimeInterval(0.02));
  EXPECT_FALSE(ran);
  // The block was kept, not dropped: the default mode, a common one, runs it now.
  RunLoop::main()->runMode(kDefaultRunLoopMode, Date::now().addingTimeInterval(5), true);
  EXPECT_TRUE(ran);
  keep->invalidate();
}

TEST(DispatchQueue, SyncFromAnotherThreadWaitsForTheMainRunLoop) {
  std::atomic<bool> done{false};
  bool ranOnMain = false;
  std::thread worker([&] {
    DispatchQueue::main()->sync([&] { ranOnMain = isMainThread(); });
    done = true;
  });
  auto deadline = Date::now().addingTimeInterval(5);
  // The worker is stuck in sync() until this thread runs the loop. Joining it first would leave
  // each waiting for the other.
  while (!done && Date::now() < deadline) {
    RunLoop::main()->runMode(kDefaultRunLoopMode, Date::now().addingTimeInterval(0.1), true);
  }
  worker.join();
  EXPECT_TRUE(ranOnMain);
}

TEST(DispatchQueue, SyncAcrossQueuesDoesNotDeadlock) {
  auto a = DispatchQueue::createSerial("a");
  auto b = DispatchQueue::createSerial("b");
  std::vector<std::string> seen;
  a->sync([&] {
    seen.push_back(DispatchQueue::currentLabel());
    b->sync([&] {
      seen.push_back(DispatchQueue::currentLabel());
      EXPECT_TRUE(b->isCurrent());
      // The block of a is still under way and waiting, yet only the innermost queue counts as
      // current.
      EXPECT_FALSE(a->isCurrent());
      DispatchQueue::global()->sync([&] { seen.push_back(DispatchQueue::currentLabel()); });
    });
    // Once the nested calls have returned the label is that of a again, which is why "a" closes
    // the list.
    seen.push_back(DispatchQueue::currentLabel());
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "global", "a"}));
  // An exception in the block reaches the caller of sync() and does not end the queue's thread.
  EXPECT_THROW(a->sync([] { throw std::runtime_error("from the block"); }), std::runtime_error);
  // The queue goes on after an exception.
  int after = 0;
  a->sync([&] { after = 1; });
  EXPECT_EQ(after, 1);
}

TEST(DispatchQueueDeathTest, SyncOnTheSameQueueAborts) {
  // Earlier tests may have left threads running, and a plain fork copies only the calling one.
  // This style starts the test program afresh for the death test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto q = DispatchQueue::createSerial("self");
        q->sync([&] { q->sync([] {}); });
      },
      "same serial queue");
  // The main queue's blocks run on this very thread, so waiting for one here could never end.
  EXPECT_DEATH(DispatchQueue::main()->sync([] {}), "main thread");
}

TEST(DispatchQueue, GlobalQueueRunsBlocksConcurrently) {
  auto global = DispatchQueue::global();
  EXPECT_FALSE(global->isSerial());
  // Two blocks that wait for each other finish only when run at the same time.
  std::atomic<int> arrived{0};
  std::atomic<int> finished{0};
  for (int i = 0; i < 2; ++i) {
    global->async([&] {
      ++arrived;
      eventually([&] { return arrived.load() == 2; });
      ++finished;
    });
  }
  EXPECT_TRUE(eventually([&] { return finished.load() == 2; }));
  EXPECT_EQ(arrived.load(), 2);
}

TEST(DispatchQueue, LabelledConcurrentQueueNamesItsBlocks) {
  auto queue = DispatchQueue::createConcurrent("ServiceInfoUpdateQueue");
  EXPECT_FALSE(queue->isSerial());
  std::atomic<int> labelled{0};
  for (int i = 0; i < 20; ++i) {
    queue->async([&] {
      // Counts a block only if both the label and isCurrent() are right, so 20 means that every
      // block saw both.
      if (DispatchQueue::currentLabel() == "ServiceInfoUpdateQueue" && queue->isCurrent()) ++labelled;
    });
  }
  EXPECT_TRUE(eventually([&] { return labelled.load() == 20; }));
  EXPECT_FALSE(queue->isCurrent());
}

TEST(DispatchQueue, AQueueRecognisesItsOwnBlocksByTheirSpecificValue) {
  // The address is the key and the value 0 has no meaning. Being static, it stays valid for blocks
  // that run late.
  static const char kKey = 0;
  auto serial = DispatchQueue::createSerial("specific");
  auto other = DispatchQueue::createSerial("other");
  auto concurrent = DispatchQueue::createConcurrent("specific-concurrent");
  serial->setSpecific(&kKey, serial.get());
  concurrent->setSpecific(&kKey, concurrent.get());
  EXPECT_EQ(serial->specific(&kKey), serial.get());
  EXPECT_EQ(DispatchQueue::getSpecific(&kKey), nullptr);
  // Starts as a value other than null for the queue checks that follow, which overwrite it from
  // inside each block.
  void* seen = serial.get();
  serial->sync([&] { seen = DispatchQueue::getSpecific(&kKey); });
  EXPECT_EQ(seen, serial.get());
  other->sync([&] { seen = DispatchQueue::getSpecific(&kKey); });
  EXPECT_EQ(seen, nullptr);
  // A block of the queue that runs another queue's block sees that one's.
  serial->sync([&] { other->sync([&] { seen = DispatchQueue::getSpecific(&kKey); }); });
  EXPECT_EQ(seen, nullptr);
  std::atomic<void*> concurrentSeen{nullptr};
  concurrent->async([&] { concurrentSeen = DispatchQueue::getSpecific(&kKey); });
  EXPECT_TRUE(eventually([&] { return concurrentSeen.load() == concurrent.get(); }));
  // Pending blocks keep seeing it after the queue object is gone.
  std::atomic<bool> released{false}, stillSeen{false};
  // Kept only for comparing; the queue object may be gone by the time the block looks at it.
  void* identity = serial.get();
  // Blocks the serial queue until the reference has been dropped, so the next block is sure to run
  // after that.
  serial->async([&] { EXPECT_TRUE(eventually([&] { return released.load(); })); });
  serial->async([&] { stillSeen = DispatchQueue::getSpecific(&kKey) == identity; });
  serial.reset();
  released = true;
  EXPECT_TRUE(eventually([&] { return stillSeen.load(); }));
}

TEST(DispatchQueue, DispatchOnceRunsOnceAcrossThreads) {
  OnceFlag flag;
  std::atomic<int> calls{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] { dispatchOnce(flag, [&] { ++calls; }); });
  }
  for (auto& t : threads) t.join();
  // All eight threads share the one flag and have been joined, so the count is final.
  EXPECT_EQ(calls.load(), 1);
}

using DispatchAfter = ManualClockTest;

TEST_F(DispatchAfter, SerialQueueRunsTheBlockOnceVirtualTimeHasPassed) {
  // With auto-advance on, waiting for the block's deadline would move the clock there at once and
  // the check at 9.5 s would mean nothing.
  clock->setAutoAdvance(false);
  auto queue = DispatchQueue::createSerial("after");
  std::atomic<bool> ran{false};
  queue->after(10, [&] { ran = true; });
  clock->advance(9.5);
  // Real time, not virtual: it gives a block that was let go too early the chance to run and be
  // noticed.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(ran.load());
  // 9.5 and 0.5 make exactly the 10 seconds asked for, so the block is due at the deadline itself
  // and not only after it.
  clock->advance(0.5);
  EXPECT_TRUE(eventually([&] { return ran.load(); }));
}

TEST_F(DispatchAfter, MainQueueAfterIsATimerOfTheMainRunLoop) {
  bool ran = false;
  double at = 0;
  DispatchQueue::main()->after(30, [&] {
    ran = true;
    // Virtual time since the start: the clock begins at 1000 and the timer is due at 1030, which
    // gives 30 without any real waiting.
    at = elapsed();
  });
  // With auto-advance the run loop jumps to the timer, then drains the queue.
  for (int i = 0; i < 5 && !ran; ++i) RunLoop::main()->runMode(kDefaultRunLoopMode, Date(kStart + 60), true);
  EXPECT_TRUE(ran);
  EXPECT_DOUBLE_EQ(at, 30);
}

}  // namespace

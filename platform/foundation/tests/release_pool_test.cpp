// Release pools: nesting, order of release, releases during a drain, threads
// without a pool, and the pools of run-loop passes, dispatch blocks and threads.
#include "foundation/release_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/dispatch.h"
#include "foundation/run_loop.h"
#include "foundation/thread.h"

using namespace foundation;

namespace {

// Records its name when destroyed.
struct Tracer {
  // The log is borrowed, not owned, and is written to on destruction, so it has to outlive the
  // pool holding the tracer. The tests therefore declare the log before the pool.
  Tracer(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
  ~Tracer() { log->push_back(name); }
  std::vector<std::string>* log;
  std::string name;
};

TEST(ReleasePool, NestedPoolsReleaseTheirOwnObjectsInOrder) {
  std::vector<std::string> log;
  {
    ReleasePool outer;
    ReleasePool::autorelease(std::make_shared<Tracer>(&log, "outer-1"));
    {
      ReleasePool inner;
      EXPECT_TRUE(ReleasePool::hasCurrentPool());
      ReleasePool::autorelease(std::make_shared<Tracer>(&log, "inner-1"));
      ReleasePool::autoreleaseAction([&] { log.push_back("inner-action"); });
      ReleasePool::autorelease(std::make_shared<Tracer>(&log, "inner-2"));
      // Actions count like objects and keep their place among them, which the order expected after
      // the block confirms.
      EXPECT_EQ(inner.count(), 3u);
      EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(log, (std::vector<std::string>{"inner-1", "inner-action", "inner-2"}));
    // With inner gone, outer is the current pool again and receives this object.
    ReleasePool::autorelease(std::make_shared<Tracer>(&log, "outer-2"));
    EXPECT_EQ(outer.count(), 2u);
    outer.drain();
    EXPECT_TRUE(outer.isEmpty());
  }
  // The destructor of outer has run after the explicit drain; each name appearing once shows that
  // nothing was released twice.
  EXPECT_EQ(log, (std::vector<std::string>{"inner-1", "inner-action", "inner-2", "outer-1", "outer-2"}));
}

TEST(ReleasePool, WhatADrainAutoreleasesIsReleasedInTheSameDrain) {
  std::vector<std::string> log;
  ReleasePool pool;
  // The action adds to the pool while it is being drained, so the drain has to go on until nothing
  // is left instead of stopping at the count it began with.
  ReleasePool::autoreleaseAction([&] {
    log.push_back("first");
    ReleasePool::autorelease(std::make_shared<Tracer>(&log, "added-while-draining"));
  });
  pool.drain();
  EXPECT_EQ(log, (std::vector<std::string>{"first", "added-while-draining"}));
  EXPECT_TRUE(pool.isEmpty());
}

TEST(ReleasePool, AThreadWithoutAPoolReleasesAtItsEnd) {
  std::vector<std::string> log;
  std::thread([&] {
    EXPECT_FALSE(ReleasePool::hasCurrentPool());
    ReleasePool::autorelease(std::make_shared<Tracer>(&log, "orphan"));
    EXPECT_TRUE(log.empty());
  }).join();
  // Reading the log needs no lock, since join() returns after the thread has ended and its
  // leftover objects are released.
  EXPECT_EQ(log, std::vector<std::string>{"orphan"});
}

TEST(ReleasePool, EachRunLoopPassDrainsItsPool) {
  auto loop = RunLoop::current();
  std::vector<std::string> log;
  // The private mode keeps anything else scheduled on this thread's loop out of the pass.
  loop->perform([&] { ReleasePool::autorelease(std::make_shared<Tracer>(&log, "from-perform")); }, {"pool-mode"});
  EXPECT_EQ(loop->runMode("pool-mode", Date::distantFuture(), true), RunResult::HandledSource);
  EXPECT_EQ(log, std::vector<std::string>{"from-perform"}) << "released when the pass ended";
}

TEST(ReleasePool, DispatchBlocksAndThreadBodiesRunInAPool) {
  std::atomic<bool> blockHadPool{false}, bodyHadPool{false};
  // Not atomic, because it is only touched by the two blocks, which the serial queue runs one
  // after the other.
  std::weak_ptr<int> fromBlock;
  std::atomic<bool> blockDone{false};
  auto queue = DispatchQueue::createSerial("com.qx.test.pool");
  queue->async([&] {
    blockHadPool = ReleasePool::hasCurrentPool();
    auto object = std::make_shared<int>(1);
    fromBlock = object;
    ReleasePool::autorelease(object);
  });
  // Runs after the first block on the serial queue, so the weak pointer can have expired only if
  // that block's pool was drained before the next block started.
  queue->sync([&] { blockDone = fromBlock.expired(); });
  EXPECT_TRUE(blockHadPool);
  EXPECT_TRUE(blockDone) << "released when its block ended";

  auto thread = Thread::start("pool-thread", [&] { bodyHadPool = ReleasePool::hasCurrentPool(); });
  // The body must have finished before its flag is checked.
  thread->waitUntilFinished();
  EXPECT_TRUE(bodyHadPool);
}

}  // namespace

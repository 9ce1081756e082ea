// Operation queues: the concurrency limit, order of a serial queue,
// cancellation and waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "clock_fixture.h"
#include "foundation/operation_queue.h"

using namespace foundation;
using foundation::testing::eventually;

namespace {

// Drives real operation queues and observes them through atomics, a mutex-guarded vector and the
// operations' own state. The later two tests hold one operation open, by a flag or because it is
// not yet cancelled, while they arrange the rest of the queue, and only then let it go. Results
// are read after the wait for the whole queue, because the blocks write to locals of the test by
// reference.
TEST(OperationQueue, NeverRunsMoreThanTheLimitAtOnce) {
  for (int limit : {1, 2, 3}) {
    OperationQueue queue("com.qx.test.operations");
    queue.setMaxConcurrentOperationCount(limit);
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    for (int i = 0; i < 12; ++i) {
      queue.addOperation([&] {
        int now = ++running;
        int seen = peak.load();
        // A failed exchange reloads seen, so the loop ends once another thread has recorded a peak
        // at least as high. A plain store could overwrite a 3 with a 2.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        // Gives the operations time to overlap. The peak must equal the limit, not just stay below
        // it, so with instant blocks a limit of 3 might show a peak of 1.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        --running;
      });
    }
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue.operationCount(), 0u);
    EXPECT_EQ(peak.load(), limit) << "limit " << limit;
  }
}

TEST(OperationQueue, SerialQueueRunsInOrderAndSkipsCancelledOperations) {
  OperationQueue queue;
  queue.setMaxConcurrentOperationCount(1);
  std::atomic<bool> release{false};
  std::mutex m;
  std::vector<int> ran;
  auto first = Operation::block([&] {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> g(m);
    ran.push_back(0);
  });
  queue.addOperation(first);
  // With the only slot taken, none of the four later operations can start before release is set,
  // so the cancels below reach operations that are still waiting.
  ASSERT_TRUE(eventually([&] { return first->isExecuting(); }));
  std::vector<std::shared_ptr<Operation>> later;
  for (int i = 1; i <= 4; ++i) {
    later.push_back(Operation::block([&, i] {
      std::lock_guard<std::mutex> g(m);
      ran.push_back(i);
    }));
    queue.addOperation(later.back());
  }
  later[1]->cancel();
  later[3]->cancel();
  // Cancelling does not take an operation out of the count: one running and four waiting make 5.
  EXPECT_EQ(queue.operationCount(), 5u);
  release = true;
  queue.waitUntilAllOperationsAreFinished();
  // later[1] and later[3] carry the numbers 2 and 4, so those are the ones missing here.
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 3}));
  for (auto& op : later) EXPECT_TRUE(op->isFinished());

}

// An operation that runs until it is cancelled.
struct UntilCancelled : Operation {
  std::atomic<bool> sawCancel{false};
  void main() override {
    while (!isCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Reached only after a cancel, so it proves that the cancel got through to an operation
    // already inside main.
    sawCancel = true;
  }
};

TEST(OperationQueue, CancelAllReachesTheRunningOperation) {
  OperationQueue queue;
  queue.setMaxConcurrentOperationCount(1);
  auto running = std::make_shared<UntilCancelled>();
  bool waitingRan = false;
  auto waiting = Operation::block([&] { waitingRan = true; });
  queue.addOperation(running);
  queue.addOperation(waiting);
  ASSERT_TRUE(eventually([&] { return running->isExecuting(); }));
  queue.cancelAllOperations();
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(running->sawCancel.load());
  EXPECT_TRUE(running->isFinished());
  EXPECT_TRUE(waiting->isCancelled());
  EXPECT_FALSE(waitingRan);
  running->waitUntilFinished();
}

}  // namespace

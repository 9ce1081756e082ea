// Operation queues (operations on a private thread, callbacks on the caller's
// run loop) and delayed invocation queues (date order on one timer).
#include "core/runtime/ADMOperationQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <thread>
#include <vector>

#include "DMLogCapture.h"
#include "core/runtime/ADMDelayedInvocationQueue.h"
#include "foundation/clock.h"

using foundation::Date;
using foundation::RunLoop;
using foundation::RunResult;

namespace {

// Runs the current loop in `mode` until done() or 5 s of real time.
bool runUntil(const std::string& mode, const std::function<bool()>& done) {
  auto loop = RunLoop::current();
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    loop->runMode(mode, Date::now().addingTimeInterval(0.05), true);
  }
  return true;
}

class RecordingOperation : public ADMOperation {
 public:
  RecordingOperation(int id, std::vector<int>* performed, std::vector<int>* callbacks, std::thread::id* thread)
      : id(id), performed(performed), callbacks(callbacks), thread(thread) {}
  std::shared_ptr<ADMCallback> performOperation() override {
    performed->push_back(id);  // one thread performs them all, one at a time
    *thread = std::this_thread::get_id();
    if (onPerform) onPerform(*this);
    auto* c = callbacks;
    int i = id;
    return ADMInvocationCallback::callbackWithInvocation([c, i] { c->push_back(i); });
  }
  int id;
  std::vector<int>* performed;
  std::vector<int>* callbacks;
  std::thread::id* thread;
  std::function<void(RecordingOperation&)> onPerform;
};

class ThrowingOperation : public ADMOperation {
 public:
  std::shared_ptr<ADMCallback> performOperation() override { throw std::runtime_error("bad reply"); }
};

TEST(ADMOperationQueue, OperationsRunInOrderAndCallbacksComeBackOnTheCallersRunLoop) {
  auto queue = ADMOperationQueue::create();
  queue->scheduleInRunLoop(RunLoop::current(), "oq-order");
  std::vector<int> performed, callbacks;
  std::thread::id operationThread;
  for (int i = 0; i < 5; ++i)
    queue->scheduleOperation(std::make_shared<RecordingOperation>(i, &performed, &callbacks, &operationThread));
  ASSERT_TRUE(runUntil("oq-order", [&] { return callbacks.size() == 5; }));
  EXPECT_EQ(callbacks, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(performed, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_NE(operationThread, std::this_thread::get_id());
  EXPECT_TRUE(runUntil("oq-order", [&] { return queue->operations().empty(); }));
  queue->invalidate();
  EXPECT_FALSE(queue->isValid());
}

TEST(ADMOperationQueue, CancelledOperationsPerformOrDeliverNothing) {
  auto queue = ADMOperationQueue::create();
  queue->scheduleInRunLoop(RunLoop::current(), "oq-cancel");
  std::vector<int> performed, callbacks;
  std::thread::id thread;
  // The first operation holds the queue's thread until released, so the
  // second is cancelled before its turn; the first cancels itself while running.
  std::mutex m;
  std::condition_variable cv;
  bool release = false, blocking = false;
  auto first = std::make_shared<RecordingOperation>(1, &performed, &callbacks, &thread);
  first->onPerform = [&](RecordingOperation& op) {
    std::unique_lock<std::mutex> lock(m);
    blocking = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    op.cancel();
  };
  auto second = std::make_shared<RecordingOperation>(2, &performed, &callbacks, &thread);
  auto third = std::make_shared<RecordingOperation>(3, &performed, &callbacks, &thread);
  queue->scheduleOperation(first);
  queue->scheduleOperation(second);
  queue->scheduleOperation(third);
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return blocking; });
  }
  auto pending = queue->operations();
  ASSERT_EQ(pending.size(), 3u);
  EXPECT_EQ(pending.back(), first) << "the running one is last";
  EXPECT_EQ(pending.front(), third) << "the newest first";
  second->cancel();
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
    cv.notify_all();
  }
  ASSERT_TRUE(runUntil("oq-cancel", [&] { return callbacks.size() == 1; }));
  EXPECT_EQ(callbacks, std::vector<int>{3});
  EXPECT_EQ(performed, (std::vector<int>{1, 3}));
  queue->invalidate();
}

TEST(ADMOperationQueue, AnExceptionIsLoggedAndTheQueueGoesOn) {
  DMLogCapture log;
  auto queue = ADMOperationQueue::create();
  queue->scheduleInRunLoop(RunLoop::current(), "oq-throw");
  std::vector<int> performed, callbacks;
  std::thread::id thread;
  queue->scheduleOperation(std::make_shared<ThrowingOperation>());
  queue->scheduleOperation(std::make_shared<RecordingOperation>(7, &performed, &callbacks, &thread));
  ASSERT_TRUE(runUntil("oq-throw", [&] { return callbacks.size() == 1; }));
  auto messages = log.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].rfind("ADMOperationQueue: Exception bad reply while perform operation: 0x", 0), 0u)
      << messages[0];
  queue->invalidate();
}

TEST(ADMOperationQueue, InvalidateEndsTheThreadAndRefusesWork) {
  std::weak_ptr<ADMOperationQueue> watch;
  std::vector<int> performed, callbacks;
  std::thread::id thread;
  {
    auto queue = ADMOperationQueue::create();
    watch = queue;
    queue->scheduleInRunLoop(RunLoop::current(), "oq-invalid");
    queue->scheduleOperation(std::make_shared<RecordingOperation>(1, &performed, &callbacks, &thread));
    ASSERT_TRUE(runUntil("oq-invalid", [&] { return callbacks.size() == 1; }));
    queue->invalidate();
    queue->scheduleOperation(std::make_shared<RecordingOperation>(2, &performed, &callbacks, &thread));
    queue->scheduleCallback(ADMInvocationCallback::callbackWithInvocation([&] { callbacks.push_back(99); }));
  }
  // The thread held the queue; it ends after invalidate and lets it go.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!watch.expired() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  EXPECT_TRUE(watch.expired());
  RunLoop::current()->runMode("oq-invalid", Date::now().addingTimeInterval(0.02));
  EXPECT_EQ(performed, std::vector<int>{1});
  EXPECT_EQ(callbacks, std::vector<int>{1});
  EXPECT_EQ(ADMInvocationCallback::callbackWithInvocation(nullptr), nullptr);
}

// ---- delayed invocations, on a manual clock

class ADMDelayedInvocationQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    foundation::setCurrentClock(clock);
    queue = ADMDelayedInvocationQueue::queue();
    queue->scheduleInRunLoop(RunLoop::current(), "delayed");
  }
  void TearDown() override {
    queue->invalidate();
    foundation::setCurrentClock(nullptr);
  }
  std::function<void()> record(const std::string& name) {
    return [this, name] { ran.push_back({name, clock->now().timeIntervalSince(Date(100))}); };
  }
  // Runs the mode until nothing is pending or `seconds` of virtual time passed.
  void runFor(double seconds) { RunLoop::current()->runMode("delayed", Date(100 + seconds)); }

  std::shared_ptr<foundation::ManualClock> clock = std::make_shared<foundation::ManualClock>(Date(100), true);
  std::shared_ptr<ADMDelayedInvocationQueue> queue;
  std::vector<std::pair<std::string, double>> ran;
};

TEST_F(ADMDelayedInvocationQueueTest, DateOrderWithUndatedFirstAndTiesInScheduledOrder) {
  queue->schedulePerformInvocation(record("at-5-a"), Date(105));
  queue->schedulePerformInvocation(record("at-2"), Date(102));
  queue->schedulePerformInvocation(record("now-a"), std::nullopt);
  queue->schedulePerformInvocation(record("at-5-b"), Date(105));
  queue->schedulePerformInvocation(record("now-b"), std::nullopt);
  EXPECT_EQ(queue->nextDelayedInvocationTimerFireDate(), Date::distantPast());
  runFor(10);
  const std::vector<std::pair<std::string, double>> expected = {
      {"now-a", 0}, {"now-b", 0}, {"at-2", 2}, {"at-5-a", 5}, {"at-5-b", 5}};
  EXPECT_EQ(ran, expected);
  EXPECT_FALSE(queue->hasPendingPerformRequests());
  EXPECT_EQ(queue->delayedInvocationTimer()->fireDate(), Date::distantFuture());
}

struct Device {
  void refresh() { ++refreshes; }
  int refreshes = 0;
};

TEST_F(ADMDelayedInvocationQueueTest, SelectorsAfterDelaysAndAfterEverythingWaiting) {
  auto device = std::make_shared<Device>();
  std::weak_ptr<Device> watch = device;
  queue->schedulePerformSelector(&Device::refresh, device, 3.0);
  queue->schedulePerformInvocation(record("at-1"), Date(101));
  queue->schedulePerformSelectorOncePreviousPeformRequestsComplete(&Device::refresh, device);
  queue->schedulePerformInvocationOncePreviousPeformRequestsComplete(record("last"));
  device.reset();
  EXPECT_FALSE(watch.expired()) << "the target is kept until its invocation ran";
  runFor(1.5);
  EXPECT_EQ(ran.size(), 1u);
  EXPECT_EQ(watch.lock()->refreshes, 0);
  runFor(10);
  EXPECT_TRUE(watch.expired());
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[1], std::make_pair(std::string("last"), 3.0));
}

TEST_F(ADMDelayedInvocationQueueTest, ExecutePreviousRequestsRunsAllAtOnceInOrder) {
  queue->schedulePerformInvocation(record("b"), Date(150));
  queue->schedulePerformInvocation(record("a"), Date(120));
  queue->schedulePerformInvocation(record("first"), std::nullopt);
  EXPECT_TRUE(queue->hasPendingPerformRequests());
  queue->executePreviousPerformRequests();
  const std::vector<std::pair<std::string, double>> expected = {{"first", 0}, {"a", 0}, {"b", 0}};
  EXPECT_EQ(ran, expected);
  EXPECT_FALSE(queue->hasPendingPerformRequests());
  EXPECT_EQ(queue->delayedInvocationTimer()->fireDate(), Date::distantFuture());
}

TEST_F(ADMDelayedInvocationQueueTest, CancelAndInvalidatePerformNothing) {
  queue->schedulePerformInvocation(record("cancelled"), Date(101));
  queue->cancelPreviousPerformRequests();
  queue->schedulePerformInvocation(record("invalidated"), Date(102));
  std::weak_ptr<ADMDelayedInvocationQueue> watch = queue;
  queue->invalidate();
  queue->schedulePerformInvocation(record("after"), std::nullopt);
  RunLoop::current()->runMode("delayed", Date(110));
  EXPECT_TRUE(ran.empty());
  queue.reset();
  EXPECT_TRUE(watch.expired()) << "the timer no longer holds it";
  queue = ADMDelayedInvocationQueue::queue();
}

}  // namespace

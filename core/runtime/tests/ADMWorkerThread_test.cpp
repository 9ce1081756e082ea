// Worker threads: start-up hand-shake, stop and results, restarts, exceptions,
// for joinable and detached workers.
#include "core/runtime/ADMWorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <thread>

#include "DMLogCapture.h"

namespace {

// Exercises the worker base class through small subclasses whose run step polls, returns at once,
// throws or sleeps on a condition. start launches the run step, thread() is empty again after it
// has ended, and stop ends a run and hands back what it returned. A joinable run that ended by
// itself keeps its result for the next stop, whereas a detached one leaves it in result() and stop
// answers null. The address of token is the recognisable result; its value plays no part.
int token = 42;

bool eventually(const std::function<bool()>& condition) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Runs until asked to stop, then answers &token.
class PollingWorker : public ADMWorkerThread {
 public:
  explicit PollingWorker(bool detached) {
    if (detached) setRunDetached();
  }
  // Stopping belongs in the subclass destructor: run uses the members declared here, and they are
  // gone by the time the base destructor runs.
  ~PollingWorker() override { stop(); }
  void* threadEntry() override {
    entered = true;  // set up before the run step, as the discovery thread records its run loop
    return ADMWorkerThread::threadEntry();
  }
  void* run() override {
    running = true;
    while (!shouldStop()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Raised only after the loop, so runs counts completed runs, not started ones.
    ++runs;
    return &token;
  }
  std::atomic<bool> entered{false}, running{false};
  std::atomic<int> runs{0};
};

// Answers at once, with &token.
class QuickWorker : public ADMWorkerThread {
 public:
  ~QuickWorker() override { stop(); }  // owners stop their workers before they go
  void* run() override { return &token; }
};

class ThrowingWorker : public ADMWorkerThread {
 public:
  ~ThrowingWorker() override { stop(); }
  void* run() override { throw std::runtime_error("device went away"); }
};

// Waits on its own condition; signalForStop wakes it.
class SleepingWorker : public ADMWorkerThread {
 public:
  SleepingWorker() { setRunDetached(); }
  ~SleepingWorker() override { stop(); }
  // run never looks at shouldStop, so the base signal alone would leave it asleep and stop
  // waiting. woken is set under the mutex, and since it is never cleared, a second run of the same
  // object would return at once.
  void signalForStop() override {
    ADMWorkerThread::signalForStop();
    std::lock_guard<std::mutex> g(mutex);
    woken = true;
    cv.notify_all();
  }
  void* run() override {
    std::unique_lock<std::mutex> lock(mutex);
    cv.wait(lock, [&] { return woken; });
    return &token;
  }
  std::mutex mutex;
  std::condition_variable cv;
  bool woken = false;
};

// The parameter is true for a detached worker and false for a joinable one.
class WorkerKinds : public ::testing::TestWithParam<bool> {};

TEST_P(WorkerKinds, StopWaitsForTheRunStepAndReturnsItsResult) {
  const bool detached = GetParam();
  PollingWorker worker(detached);
  EXPECT_EQ(worker.runDetached(), detached);
  ASSERT_EQ(worker.start(), 0);
  if (detached) {
    EXPECT_TRUE(worker.entered) << "a detached start returns once the thread is in its run step";
    EXPECT_TRUE(worker.thread().has_value());
  }
  EXPECT_EQ(worker.start(), -1) << "already running";
  // Makes sure that stop meets a run step already under way. The check after start covers this for
  // detached workers only.
  ASSERT_TRUE(eventually([&] { return worker.running.load(); }));
  EXPECT_EQ(worker.stop(), &token);
  EXPECT_EQ(worker.runs, 1);
  EXPECT_FALSE(worker.thread().has_value());
  EXPECT_EQ(worker.stop(), nullptr) << "nothing runs any more";

  // Idle again, so it can be started again.
  worker.running = false;
  ASSERT_EQ(worker.start(), 0);
  EXPECT_FALSE(worker.shouldStop()) << "start clears the stop request";
  ASSERT_TRUE(eventually([&] { return worker.running.load(); }));
  EXPECT_EQ(worker.stop(), &token);
  EXPECT_EQ(worker.runs, 2);
}

TEST_P(WorkerKinds, AnExceptionEndsTheRunInOrder) {
  DMLogCapture log;
  ThrowingWorker worker;
  // The mode is chosen before start.
  if (GetParam()) worker.setRunDetached();
  ASSERT_EQ(worker.start(), 0);
  ASSERT_TRUE(eventually([&] { return !worker.thread().has_value(); })) << "idle after the exception";
  EXPECT_EQ(worker.stop(), nullptr);
  EXPECT_EQ(worker.result(), nullptr);
  // A detached thread logs after it counts as idle.
  EXPECT_TRUE(eventually([&] { return log.count("ADMWorkerThread: NSException thrown. device went away...") == 1; }));
  ASSERT_EQ(worker.start(), 0) << "and it can be started again";
  EXPECT_EQ(worker.stop(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(JoinableAndDetached, WorkerKinds, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Detached" : "Joinable"; });

TEST(ADMWorkerThread, DetachedRunThatEndsAtOnce) {
  QuickWorker worker;
  worker.setRunDetached();
  ASSERT_NE(worker.sync(), nullptr);
  // The run step may be over before start has finished its hand-shake with the new thread.
  // Repeating the round gives different interleavings a chance to occur.
  for (int i = 0; i < 50; ++i) {  // start must never wait forever, however the threads interleave
    ASSERT_EQ(worker.start(), 0);
    ASSERT_TRUE(eventually([&] { return !worker.thread().has_value(); }));
    EXPECT_EQ(worker.stop(), nullptr) << "no thread runs";
    EXPECT_EQ(worker.result(), &token);
  }
}

TEST(ADMWorkerThread, JoinableRunThatEndedBeforeStopIsJoinedWithItsResult) {
  QuickWorker worker;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(worker.start(), 0);
    ASSERT_TRUE(eventually([&] { return !worker.thread().has_value(); }));
    // The finished thread is still there to be joined, so the first stop collects its result; the
    // second finds nothing left and answers null.
    EXPECT_EQ(worker.stop(), &token);
    EXPECT_EQ(worker.stop(), nullptr);
  }
  ASSERT_EQ(worker.start(), 0);
  ASSERT_TRUE(eventually([&] { return !worker.thread().has_value(); }));
  ASSERT_EQ(worker.start(), 0) << "a restart joins the finished thread first";
  // Its destructor stops (joins) the last one.
}

TEST(ADMWorkerThread, SubclassSignalWakesItsRunStep) {
  SleepingWorker worker;
  ASSERT_EQ(worker.start(), 0);
  // Works whether or not run has reached its wait: if woken is already set, the wait returns
  // without sleeping.
  EXPECT_EQ(worker.stop(), &token);
}

TEST(ADMWorkerThread, BaseRunAnswersNone) {
  ADMWorkerThread worker;
  ASSERT_EQ(worker.start(), 0);
  EXPECT_EQ(worker.stop(), nullptr);
}

}  // namespace

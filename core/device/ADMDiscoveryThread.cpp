// The shared discovery thread.
#include "core/device/ADMDiscoveryThread.h"

#include <chrono>
#include <condition_variable>

#include "core/runtime/ADMLogger.h"
#include "foundation/clock.h"
#include "foundation/release_pool.h"
#include "foundation/timer.h"

namespace {

// What a caller of performAction waits on.
struct ActionRecord {
  void* argument = nullptr;
  DMDiscoveryAction function = nullptr;
  std::mutex mutex;
  std::condition_variable condition;
  bool done = false;
};

void stopRunLoop(void* argument) {
  auto* runLoop = static_cast<foundation::RunLoop*>(argument);
  if (!runLoop) return;
  runLoop->stop();
  if (DMIsLoggingEnabled())
    DMFLog("debug2", "Stopped discovery thread for: <0x%llx>\n\n\n",
           static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(runLoop)));
}

}  // namespace

std::shared_ptr<ADMDiscoveryThread> ADMDiscoveryThread::initThread() {
  std::shared_ptr<ADMDiscoveryThread> thread(new ADMDiscoveryThread());
  thread->lock_ = ADMPOSIXMutex::newRecursiveMutex();
  if (!thread->lock_) return nullptr;
  thread->setRunDetached();
  if (thread->start() != 0) return nullptr;
  return thread;
}

ADMDiscoveryThread::~ADMDiscoveryThread() {
  if (lock_) lock_->lock();
  stop();
  if (lock_) lock_->unlock();
}

std::shared_ptr<foundation::RunLoop> ADMDiscoveryThread::runLoop() const {
  std::lock_guard<std::mutex> guard(runLoopLock_);
  return runLoop_;
}

int ADMDiscoveryThread::lock() { return lock_->lock(); }
int ADMDiscoveryThread::unlock() { return lock_->unlock(); }

bool ADMDiscoveryThread::isOnThread() const {
  auto loop = runLoop();
  return loop && loop->isCurrent();
}

void* ADMDiscoveryThread::threadEntry() {
  lock_->lock();
  {
    std::lock_guard<std::mutex> guard(runLoopLock_);
    runLoop_ = foundation::RunLoop::current();
  }
  lock_->unlock();
  return ADMWorkerThread::threadEntry();
}

void* ADMDiscoveryThread::run() {
  auto loop = foundation::RunLoop::current();
  auto keepAlive = foundation::Timer::create(foundation::Date(kKeepAliveInterval), kKeepAliveInterval, true,
                                             [](foundation::Timer&) {});
  loop->addTimer(keepAlive, foundation::kDefaultRunLoopMode);
  for (;;) {
    foundation::RunResult result = foundation::RunResult::Finished;
    try {
      foundation::ReleasePool pool;
      result = loop->runMode(foundation::kDefaultRunLoopMode,
                             foundation::Date::now().addingTimeInterval(kKeepAliveInterval), true);
    } catch (...) {
    }
    if (result == foundation::RunResult::Finished || result == foundation::RunResult::Stopped || shouldStop()) break;
  }
  keepAlive->invalidate();
  std::lock_guard<std::mutex> guard(runLoopLock_);
  runLoop_.reset();
  return nullptr;
}

void ADMDiscoveryThread::signalForStop() {
  ADMWorkerThread::signalForStop();
  auto loop = runLoop();
  if (!loop) return;
  if (loop->isCurrent()) {
    stopRunLoop(loop.get());
  } else {
    performAction(&stopRunLoop, loop.get());
  }
}

void ADMDiscoveryThread::performAction(DMDiscoveryAction action, void* argument) {
  if (!action) return;
  auto loop = runLoop();
  if (!thread() || !loop) {
    action(argument);
    return;
  }
  if (loop->isCurrent()) {
    // The run loop cannot run the action while this, its caller, waits.
    lock_->lock();
    action(argument);
    lock_->unlock();
    return;
  }
  auto record = std::make_shared<ActionRecord>();
  record->function = action;
  record->argument = argument;
  lock_->lock();
  auto timer = foundation::Timer::create(foundation::Date::now(), 0, false, [record, this](foundation::Timer&) {
    lock_->lock();
    record->function(record->argument);
    lock_->unlock();
    std::lock_guard<std::mutex> guard(record->mutex);
    record->done = true;
    record->condition.notify_all();
  });
  std::unique_lock<std::mutex> wait(record->mutex);
  loop->addTimer(timer, foundation::kDefaultRunLoopMode);
  lock_->unlock();
  while (!record->done) {
    auto deadline = foundation::Date::now().addingTimeInterval(1.0);
    bool signalled = foundation::currentClock().waitUntil(record->condition, wait, deadline);
    if (record->done) break;
    if (!signalled && (!thread() || loop->hasEnded() || !runLoop())) break;
  }
  bool ran = record->done;
  wait.unlock();
  timer->invalidate();
  if (!ran) action(argument);
}

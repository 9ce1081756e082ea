// Worker threads over POSIX threads.
#include "core/runtime/ADMWorkerThread.h"

#include <cxxabi.h>

#include <exception>
#include <string>

#include "core/runtime/ADMLogger.h"
#include "foundation/error.h"
#include "foundation/clock.h"
#include "foundation/release_pool.h"


ADMWorkerThread::~ADMWorkerThread() {
  // Owners stop their workers first; this only makes sure no thread is left
  // running on (or unjoined from) a destroyed object.
  stop();
}

void ADMWorkerThread::setRunDetached() {
  runDetached_.store(true);
  std::lock_guard<std::mutex> guard(startMutex_);
  if (!sync_) sync_ = std::make_shared<ADMBinarySemaphore>();
}

void ADMWorkerThread::signalForStop() { shouldStop_.store(true); }

void ADMWorkerThread::reclaimFinishedThread() {
  std::optional<pthread_t> finished;
  {
    std::lock_guard<std::mutex> guard(startMutex_);
    if (!thread_ && unjoined_) finished.swap(unjoined_);
  }
  if (finished) pthread_join(*finished, nullptr);
}

int ADMWorkerThread::start() {
  reclaimFinishedThread();
  std::unique_lock<std::mutex> lock(startMutex_);
  if (thread_) return -1;
  const bool detached = runDetached_.load();
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return -1;
  if (pthread_attr_setdetachstate(&attributes, detached ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE) != 0) {
    pthread_attr_destroy(&attributes);
    return -1;
  }
  result_.store(nullptr);
  shouldStop_.store(false);
  if (detached) {
    if (!sync_) sync_ = std::make_shared<ADMBinarySemaphore>();
    sync_->lock();  // closed until the run step has returned
    isThreadActive_ = false;
  }
  // The handle is stored before the lock is released, so the new thread (which
  // clears it under this lock when it ends) can never clear it first.
  pthread_t handle;
  int rc = pthread_create(&handle, &attributes, &ADMWorkerThread::threadProcedure, this);
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    if (detached) sync_->unlock();
    return rc;
  }
  thread_ = handle;
  if (!detached) {
    unjoined_ = handle;
    return 0;
  }
  while (thread_ && !isThreadActive_)
    foundation::currentClock().waitUntil(startCondition_, lock, foundation::Date::distantFuture());
  return 0;
}

void* ADMWorkerThread::stop() {
  if (runDetached_.load()) {
    std::shared_ptr<IDMLock> gate;
    {
      std::lock_guard<std::mutex> guard(startMutex_);
      if (!thread_) return nullptr;
      gate = sync_;
    }
    signalForStop();
    gate->lock();  // opens when the run step has returned
    gate->unlock();
    return result_.load();
  }
  std::optional<pthread_t> handle;
  bool running;
  {
    std::lock_guard<std::mutex> guard(startMutex_);
    running = thread_.has_value();
    handle.swap(unjoined_);
  }
  if (!handle) return nullptr;
  if (running) signalForStop();
  void* exitValue = nullptr;
  pthread_join(*handle, &exitValue);
  return exitValue;
}

void* ADMWorkerThread::run() { return nullptr; }

void* ADMWorkerThread::threadEntry() {
  const bool detached = runDetached_.load();
  preRunDetached(detached);
  void* value = run();
  setResult(value);
  postRunDetached(detached);
  // The owner may destroy the worker from here on.
  return value;
}

void ADMWorkerThread::preRunDetached(bool detached) {
  if (!detached) return;
  std::lock_guard<std::mutex> guard(startMutex_);
  isThreadActive_ = true;
  startCondition_.notify_all();
}

void ADMWorkerThread::postRunDetached(bool detached) {
  // The gate is held by this thread too, so that opening it stays safe when
  // the owner destroys the worker as soon as the thread counts as idle.
  std::shared_ptr<IDMLock> gate;
  {
    std::lock_guard<std::mutex> guard(startMutex_);
    thread_.reset();
    if (detached) {
      isThreadActive_ = false;
      gate = sync_;
    }
    startCondition_.notify_all();
  }
  if (gate) gate->unlock();
}

std::optional<pthread_t> ADMWorkerThread::thread() const {
  std::lock_guard<std::mutex> guard(startMutex_);
  return thread_;
}

void ADMWorkerThread::setThread(std::optional<pthread_t> thread) {
  std::lock_guard<std::mutex> guard(startMutex_);
  thread_ = thread;
}

void* ADMWorkerThread::threadProcedure(void* argument) {
  auto* worker = static_cast<ADMWorkerThread*>(argument);
  foundation::ReleasePool pool;
  try {
    return worker->threadEntry();
  } catch (abi::__forced_unwind&) {
    throw;  // thread cancellation must unwind
  } catch (...) {
    std::string description = foundation::describeCurrentException();
    bool stillRunning;
    {
      std::lock_guard<std::mutex> guard(worker->startMutex_);
      stillRunning = worker->thread_ && pthread_equal(*worker->thread_, pthread_self());
    }
    // Unless the run already ended in order (an exception thrown after it).
    if (stillRunning) worker->postRunDetached(worker->runDetached_.load());
    if (DMIsLoggingEnabled()) DMFLog("errors", "ADMWorkerThread: NSException thrown. %@...", description);
    return nullptr;
  }
}

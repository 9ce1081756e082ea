// Worker threads: a POSIX thread, joinable or detached, that runs a
// subclass's run step, with a stop request the step polls and a stop that
// waits for the step to return and hands back its result.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "core/runtime/ADMBaseObject.h"
#include "core/runtime/ADMPOSIXMutex.h"

// Contract.
// - Idle until start(); running from a successful start() until the run step
//   has returned (normally or by an exception); then idle again and
//   startable again. start() and stop() are called from the owning thread.
// - The thread works on the object without owning it: the owner keeps the
//   worker alive, and stops it before destroying it (a subclass stops in its
//   own destructor, since run() is the subclass's). The destructor only waits
//   for and reclaims a thread that was left running or unjoined.
// - A detached worker's start() returns once the new thread has entered its
//   run step (or has already finished it), so what threadEntry() sets up
//   before calling the base is in place when start() returns.
// - stop() always waits until the run step has returned: run() must poll
//   shouldStop() (or be woken by the subclass's signalForStop()).
// - A joinable worker whose run step ended before stop() is joined by the
//   next stop() (which then hands back the result), start() or destruction.
// - An exception escaping the run step ends the thread in order (idle, gate
//   opened) with one "errors" log line; its result is none.
// - The result is an untyped pointer that the worker does not own.
class ADMWorkerThread : public ADMBaseObject {
 public:
  ADMWorkerThread() = default;
  ~ADMWorkerThread() override;

  // Makes this a detached worker (with its start condition and end-of-run gate).
  void setRunDetached();
  // Asks the run step to stop; subclasses extend it to wake their step.
  virtual void signalForStop();
  // 0 when the thread was created, the creation error otherwise, -1 when a
  // thread is already running or the thread attributes cannot be prepared.
  int start();
  // The run step's result; none when no thread ran.
  void* stop();
  // The thread's work; the base returns none at once.
  virtual void* run();
  // The framing of run(); subclasses may extend it and must call it, and
  // touch nothing of the object once the base has returned (the owner may
  // destroy it as soon as the run step counts as ended).
  virtual void* threadEntry();
  void preRunDetached(bool detached);
  void postRunDetached(bool detached);

  // The running thread's handle, none while idle.
  std::optional<pthread_t> thread() const;
  void setThread(std::optional<pthread_t> thread);
  // The end-of-run gate; exists once setRunDetached() was called.
  std::shared_ptr<IDMLock> sync() const { return sync_; }
  void* result() const { return result_.load(); }
  void setResult(void* result) { result_.store(result); }
  bool shouldStop() const { return shouldStop_.load(); }
  bool runDetached() const { return runDetached_.load(); }
  void setRunDetached(bool runDetached) { runDetached_.store(runDetached); }

 private:
  static void* threadProcedure(void* worker);
  void reclaimFinishedThread();

  // Guards thread_, unjoined_ and isThreadActive_: the start-up hand-shake
  // and the running state, read and written by both threads.
  mutable std::mutex startMutex_;
  std::condition_variable startCondition_;
  std::optional<pthread_t> thread_;
  std::optional<pthread_t> unjoined_;  // a joinable thread not joined yet
  bool isThreadActive_ = false;
  std::shared_ptr<IDMLock> sync_;
  std::atomic<void*> result_{nullptr};
  std::atomic<bool> runDetached_{false};
  std::atomic<bool> shouldStop_{false};
};

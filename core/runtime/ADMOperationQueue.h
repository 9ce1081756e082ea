// Operations performed one at a time on a private thread, whose callbacks
// come back on the run loops (and in the modes) where the queue is scheduled.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/port.h"
#include "foundation/run_loop.h"

// What an operation hands back to the thread that scheduled it.
class ADMCallback {
 public:
  virtual ~ADMCallback() = default;
  virtual void performCallback() = 0;
};

// A callback that calls a function.
class ADMInvocationCallback final : public ADMCallback {
 public:
  // None when the invocation is empty.
  static std::shared_ptr<ADMInvocationCallback> callbackWithInvocation(std::function<void()> invocation);
  static std::shared_ptr<ADMInvocationCallback> initWithInvocation(std::function<void()> invocation) {
    return callbackWithInvocation(std::move(invocation));
  }
  const std::function<void()>& invocation() const { return invocation_; }
  void performCallback() override { invocation_(); }

 private:
  explicit ADMInvocationCallback(std::function<void()> invocation) : invocation_(std::move(invocation)) {}
  std::function<void()> invocation_;
};

// One unit of work of an ADMOperationQueue. cancel() only sets the flag:
// performOperation() of a running operation decides itself whether to end
// early.
class ADMOperation {
 public:
  virtual ~ADMOperation() = default;
  virtual bool isCanceled() const { return canceled_.load(); }
  virtual void cancel() { canceled_.store(true); }
  // Runs on the queue's thread; the callback (or none) is delivered unless
  // the operation was cancelled meanwhile.
  virtual std::shared_ptr<ADMCallback> performOperation() = 0;

 private:
  std::atomic<bool> canceled_{false};
};

// Contract.
// - Operations run one at a time, in the order scheduled, on one private
//   thread started by the first operation and ended by invalidate(). An
//   operation cancelled before its turn is skipped; one cancelled while it
//   runs delivers no callback. An exception escaping an operation is logged
//   and the queue goes on.
// - Callbacks are performed on the run loops, and in the modes, where the
//   queue is scheduled, while the queue is valid. The port never refuses a
//   callback, so every completion of a valid queue arrives.
// - The queue's thread holds the queue until it ends: the owner ends it
//   with invalidate(), which cancels every operation.
class ADMOperationQueue : public foundation::PortDelegate, public std::enable_shared_from_this<ADMOperationQueue> {
 public:
  static std::shared_ptr<ADMOperationQueue> create();
  ~ADMOperationQueue() override;
  ADMOperationQueue(const ADMOperationQueue&) = delete;
  ADMOperationQueue& operator=(const ADMOperationQueue&) = delete;

  void scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode);
  void removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode);
  // Ignored for none or an invalid queue.
  void scheduleOperation(std::shared_ptr<ADMOperation> operation);
  // From any thread (the queue's own in practice); ignored for none.
  void scheduleCallback(std::shared_ptr<ADMCallback> callback);
  void cancelAllOperations();
  // The pending operations, newest first, the running one (last) included.
  std::vector<std::shared_ptr<ADMOperation>> operations() const;
  void invalidate();
  bool isValid() const;

  void handlePortMessage(foundation::PortMessage& message) override;

 private:
  enum ThreadState { kNotStarted = 0, kRunning = 1, kEnded = 2 };
  ADMOperationQueue() = default;
  void startThread();
  void operationQueueThread();

  std::shared_ptr<foundation::Port> port_;
  mutable std::mutex operationsLock_;
  std::condition_variable operationsCondition_;
  std::vector<std::shared_ptr<ADMOperation>> operations_;
  int threadState_ = kNotStarted;  // guarded by operationsLock_
};

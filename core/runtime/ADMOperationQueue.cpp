// Operation queues: a private thread for the operations and a port for the
// callbacks.
#include "core/runtime/ADMOperationQueue.h"

#include <exception>

#include "core/runtime/ADMLogger.h"
#include "foundation/error.h"
#include "foundation/clock.h"
#include "foundation/release_pool.h"
#include "foundation/thread.h"


// scheduleOperation puts work into operations_, a worker thread performs it oldest first, and a
// returned callback travels through port_ to handlePortMessage on a scheduled run loop.
// operationsLock_ guards the list, the thread state and the port's invalidation, and is free while
// an operation runs. The worker holds a reference to the queue, so the destructor cannot run
// before the worker ends, and the owner has to call invalidate to end it.
std::shared_ptr<ADMInvocationCallback> ADMInvocationCallback::callbackWithInvocation(
    std::function<void()> invocation) {
  if (!invocation) return nullptr;
  return std::shared_ptr<ADMInvocationCallback>(new ADMInvocationCallback(std::move(invocation)));
}

std::shared_ptr<ADMOperationQueue> ADMOperationQueue::create() {
  std::shared_ptr<ADMOperationQueue> queue(new ADMOperationQueue);
  queue->operations_.reserve(8);
  queue->port_ = foundation::Port::create();
  // The delegate is weak, so the port does not keep the queue alive through it. port_ is set once
  // here and not replaced, which lets other methods read the pointer without a lock.
  queue->port_->setDelegate(std::weak_ptr<foundation::PortDelegate>(queue));
  return queue;
}

ADMOperationQueue::~ADMOperationQueue() { invalidate(); }

void ADMOperationQueue::scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                                          const std::string& mode) {
  if (runLoop) runLoop->addPort(port_, mode);
}

void ADMOperationQueue::removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                                          const std::string& mode) {
  if (runLoop) runLoop->removePort(port_, mode);
}

bool ADMOperationQueue::isValid() const { return port_->isValid(); }

void ADMOperationQueue::startThread() {
  // With operationsLock_ held. The thread holds the queue until it ends.
  threadState_ = kRunning;
  auto self = shared_from_this();
  foundation::Thread::start("ADMOperationQueue", [self] { self->operationQueueThread(); });
}

void ADMOperationQueue::scheduleOperation(std::shared_ptr<ADMOperation> operation) {
  if (!operation || !isValid()) return;
  std::lock_guard<std::mutex> guard(operationsLock_);
  // Tested again because invalidate may have run since the first test; it invalidates the port
  // under this same lock, so no thread is started after that.
  if (!port_->isValid()) return;
  if (threadState_ != kRunning) startThread();
  // Newest goes to the front: scheduling A, B, C gives [C, B, A], and the worker takes A from the
  // back.
  operations_.insert(operations_.begin(), std::move(operation));
  operationsCondition_.notify_all();
}

void ADMOperationQueue::operationQueueThread() {
  for (;;) {
    foundation::ReleasePool pool;
    std::shared_ptr<ADMOperation> operation;
    {
      std::unique_lock<std::mutex> lock(operationsLock_);
      if (!port_->isValid()) break;
      if (operations_.empty())
        foundation::currentClock().waitUntil(operationsCondition_, lock, foundation::Date::distantFuture());
      // The operation stays in the list while it runs, so cancelAllOperations can still reach it.
      // A wake-up with an empty list leaves it null, and the loop starts over.
      if (!operations_.empty()) operation = operations_.back();
    }
    if (!operation) continue;
    if (!operation->isCanceled()) {
      try {
        auto callback = operation->performOperation();
        if (callback && !operation->isCanceled()) scheduleCallback(std::move(callback));
      } catch (...) {
        std::string description = foundation::describeCurrentException();
        if (DMIsLoggingEnabled())
          DMFLog("errors", "ADMOperationQueue: Exception %@ while perform operation: %@", description,
                 static_cast<const void*>(operation.get()));
      }
    }
    std::lock_guard<std::mutex> guard(operationsLock_);
    if (!operations_.empty() && operations_.back() == operation) operations_.pop_back();
  }
  std::lock_guard<std::mutex> guard(operationsLock_);
  threadState_ = kEnded;
}

void ADMOperationQueue::scheduleCallback(std::shared_ptr<ADMCallback> callback) {
  if (!callback) return;
  bool sent = false;
  try {
    std::lock_guard<std::mutex> guard(operationsLock_);
    if (port_->isValid()) {
      foundation::PortMessage message;
      message.components.emplace_back(std::move(callback));
      sent = port_->send(std::move(message), foundation::Date::now().addingTimeInterval(5.0));
    }
  } catch (...) {
    if (DMIsLoggingEnabled())
      DMFLog("errors", "<%p> Exception on send message: %@", static_cast<const void*>(this),
             foundation::describeCurrentException());
    return;
  }
  if (!sent && DMIsLoggingEnabled()) DMFLog("errors", "<%p> Cannot send message", static_cast<const void*>(this));
}

void ADMOperationQueue::handlePortMessage(foundation::PortMessage& message) {
  if (message.components.empty()) return;
  // The cast matches only the exact type scheduleCallback stores, a shared pointer to ADMCallback;
  // for another type it gives null and the message is ignored.
  auto* callback = std::any_cast<std::shared_ptr<ADMCallback>>(&message.components.back());
  if (callback && *callback) (*callback)->performCallback();
}

void ADMOperationQueue::cancelAllOperations() {
  // operations() returns a copy, so cancel, which may be overridden, runs without operationsLock_
  // held.
  for (auto& operation : operations()) operation->cancel();
}

std::vector<std::shared_ptr<ADMOperation>> ADMOperationQueue::operations() const {
  std::lock_guard<std::mutex> guard(operationsLock_);
  return operations_;
}

void ADMOperationQueue::invalidate() {
  // Comes before the guard below because it takes operationsLock_ itself, and that mutex is not
  // recursive.
  cancelAllOperations();
  port_->setDelegate({});
  std::lock_guard<std::mutex> guard(operationsLock_);
  // Done under the lock, so the worker cannot find the port valid and then miss the notification
  // before it waits.
  port_->invalidate();
  operationsCondition_.notify_all();
}

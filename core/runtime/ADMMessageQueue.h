// A thread-safe first-in first-out queue whose objects are delivered to a
// target on the run loops (and in the modes) the queue is scheduled on: the
// way Core's workers hand results to the thread that asked.
#pragma once

#include <any>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/run_loop.h"
#include "foundation/run_loop_source.h"

class ADMMessageQueue;

// One named message, with or without an object.
class ADMQueueMessage {
 public:
  static std::shared_ptr<ADMQueueMessage> queueMessageWithObject(std::any object);
  static std::shared_ptr<ADMQueueMessage> queueMessageWithName(std::string name);
  // None when there is neither a name nor an object.
  static std::shared_ptr<ADMQueueMessage> queueMessageWithName(std::optional<std::string> name, std::any object);

  const std::optional<std::string>& name() const { return name_; }
  const std::any& object() const { return object_; }

 private:
  ADMQueueMessage(std::optional<std::string> name, std::any object)
      : name_(std::move(name)), object_(std::move(object)) {}
  std::optional<std::string> name_;
  std::any object_;
};

// Contract.
// - addObject() from any thread appends; the run-loop source is signalled
//   only when the queue goes from empty to one object, and each delivery
//   drains the queue in order, also objects added during the delivery. So a
//   burst of objects costs one wake-up, and order is strictly first in,
//   first out.
// - Objects queued before the queue is scheduled anywhere wait until it is.
// - Deliveries run on the thread of whichever scheduled run loop services
//   the source, outside the queue's lock; deliveries of one queue never
//   overlap (a queue scheduled on several threads' run loops delivers on one
//   of them at a time), each object is handed to the invocation as its
//   argument.
// - The invocation does not own its target: the target's owner invalidates
//   the queue before the target goes away. The run-loop source keeps the
//   queue alive until invalidate(), which ends deliveries for good, drops
//   the queued objects and makes addObject() a no-op.
class ADMMessageQueue : public std::enable_shared_from_this<ADMMessageQueue> {
 public:
  // Called with the queue and the delivered object.
  using Invocation = std::function<void(ADMMessageQueue& queue, std::any& object)>;

  // None when the invocation is empty.
  static std::shared_ptr<ADMMessageQueue> initWithInvocation(Invocation invocation);
  // A queue delivering to target->selector(queue, object); none without a
  // target or selector. The target is not retained.
  template <class T>
  static std::shared_ptr<ADMMessageQueue> initWithTarget(T* target, void (T::*selector)(ADMMessageQueue&, std::any&)) {
    if (!target || !selector) return nullptr;
    return initWithInvocation([target, selector](ADMMessageQueue& queue, std::any& object) {
      (target->*selector)(queue, object);
    });
  }
  template <class T>
  static std::shared_ptr<ADMMessageQueue> messageQueueWithTarget(T* target,
                                                                 void (T::*selector)(ADMMessageQueue&, std::any&)) {
    return initWithTarget(target, selector);
  }

  ~ADMMessageQueue();
  ADMMessageQueue(const ADMMessageQueue&) = delete;
  ADMMessageQueue& operator=(const ADMMessageQueue&) = delete;

  const Invocation& invocation() const { return invocation_; }

  // Adds the source to the run loop in the mode and wakes it; nothing for a
  // null run loop or an invalid queue.
  void scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode);
  // Removes the source from the run loop in that mode and forgets the run loop.
  void removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode);
  void invalidate();
  bool isValid() const;
  // Signals the source (made first if needed) and wakes every recorded run loop.
  void signal();
  // The source, made on first call; none once invalid.
  std::shared_ptr<foundation::RunLoopSource> CFSource();
  // One entry per scheduling call.
  std::vector<std::shared_ptr<foundation::RunLoop>> runLoops() const;

  bool isEmpty() const;
  // Ignored for an invalid queue or an empty object.
  void addObject(std::any object);
  void removeAllObjects();
  // The oldest object, or an empty any.
  std::any popFirstObject();

 private:
  explicit ADMMessageQueue(Invocation invocation) : invocation_(std::move(invocation)) {}
  std::shared_ptr<foundation::RunLoopSource> sourceLocked();
  void deliver();

  const Invocation invocation_;
  mutable std::mutex lock_;
  std::shared_ptr<foundation::RunLoopSource> source_;
  std::vector<std::weak_ptr<foundation::RunLoop>> runLoops_;
  std::deque<std::any> objects_;
  bool isValid_ = true;
  // Serialises deliveries; recursive, so a target that runs its run loop
  // again inside a delivery still receives.
  std::recursive_mutex deliveryLock_;
};

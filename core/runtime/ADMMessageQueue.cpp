// Message queues over version-0 run-loop sources.
#include "core/runtime/ADMMessageQueue.h"

#include <utility>

// Objects pass from addObject into objects_, a signalled run-loop source calls deliver on a
// scheduled loop, and deliver hands them one at a time to the invocation. lock_ guards the
// objects, the source, the recorded loops and the validity flag, and is free while the invocation
// runs; deliveryLock_ keeps deliveries apart. Once the source is made, it and the queue hold each
// other, and invalidate breaks that cycle.
std::shared_ptr<ADMQueueMessage> ADMQueueMessage::queueMessageWithObject(std::any object) {
  return queueMessageWithName(std::nullopt, std::move(object));
}

std::shared_ptr<ADMQueueMessage> ADMQueueMessage::queueMessageWithName(std::string name) {
  return queueMessageWithName(std::optional<std::string>(std::move(name)), std::any());
}

std::shared_ptr<ADMQueueMessage> ADMQueueMessage::queueMessageWithName(std::optional<std::string> name,
                                                                       std::any object) {
  if (!name && !object.has_value()) return nullptr;
  return std::shared_ptr<ADMQueueMessage>(new ADMQueueMessage(std::move(name), std::move(object)));
}

std::shared_ptr<ADMMessageQueue> ADMMessageQueue::initWithInvocation(Invocation invocation) {
  if (!invocation) return nullptr;
  return std::shared_ptr<ADMMessageQueue>(new ADMMessageQueue(std::move(invocation)));
}

// invalidate must not come to use shared_from_this, which throws during destruction.
ADMMessageQueue::~ADMMessageQueue() { invalidate(); }

// Needs lock_ held by the caller, as the mutex is not recursive. Once isValid_ is false no source
// is made again, so the result stays null.
std::shared_ptr<foundation::RunLoopSource> ADMMessageQueue::sourceLocked() {
  if (!source_ && isValid_) {
    // The source's context holds the queue: it lives while the source does.
    auto self = shared_from_this();
    source_ = foundation::RunLoopSource::create([self] { self->deliver(); }, 0);
  }
  return source_;
}

std::shared_ptr<foundation::RunLoopSource> ADMMessageQueue::CFSource() {
  std::lock_guard<std::mutex> guard(lock_);
  return sourceLocked();
}

void ADMMessageQueue::scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                                        const std::string& mode) {
  if (!runLoop) return;
  std::lock_guard<std::mutex> guard(lock_);
  auto source = sourceLocked();
  if (!source) return;
  runLoop->addSource(source, mode);
  runLoop->wakeUp();
  runLoops_.push_back(runLoop);
}

void ADMMessageQueue::removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                                        const std::string& mode) {
  if (!runLoop) return;
  std::lock_guard<std::mutex> guard(lock_);
  if (source_) runLoop->removeSource(source_, mode);
  std::erase_if(runLoops_, [&](const std::weak_ptr<foundation::RunLoop>& w) {
    auto loop = w.lock();
    return !loop || loop == runLoop;
  });
}

void ADMMessageQueue::invalidate() {
  // Released after the lock: the source holds the last reference to the
  // queue when its owner is gone, and the objects may run any code when freed.
  std::shared_ptr<foundation::RunLoopSource> source;
  std::deque<std::any> dropped;
  {
    std::lock_guard<std::mutex> guard(lock_);
    isValid_ = false;
    source = std::move(source_);
    runLoops_.clear();
    dropped.swap(objects_);
  }
  if (source) source->invalidate();
}

bool ADMMessageQueue::isValid() const {
  std::lock_guard<std::mutex> guard(lock_);
  return isValid_;
}

void ADMMessageQueue::signal() {
  std::shared_ptr<foundation::RunLoopSource> source;
  std::vector<std::shared_ptr<foundation::RunLoop>> loops;
  {
    std::lock_guard<std::mutex> guard(lock_);
    source = sourceLocked();
    for (auto& w : runLoops_)
      if (auto loop = w.lock()) loops.push_back(std::move(loop));
  }
  if (!source) return;
  // Marks the source before waking the loops; a loop woken first could find nothing to do and
  // sleep again.
  source->signal();
  for (auto& loop : loops) loop->wakeUp();
}

std::vector<std::shared_ptr<foundation::RunLoop>> ADMMessageQueue::runLoops() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::shared_ptr<foundation::RunLoop>> loops;
  for (auto& w : runLoops_)
    if (auto loop = w.lock()) loops.push_back(std::move(loop));
  return loops;
}

bool ADMMessageQueue::isEmpty() const {
  std::lock_guard<std::mutex> guard(lock_);
  return objects_.empty();
}

void ADMMessageQueue::addObject(std::any object) {
  if (!object.has_value()) return;
  bool wasEmpty;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!isValid_) return;
    // Read before the push. If a handler adds D after deliver popped the last object, this is true
    // and signals again, yet the loop still running in deliver also takes D, so the extra delivery
    // finds the queue empty.
    wasEmpty = objects_.empty();
    objects_.push_back(std::move(object));
  }
  // An object added behind others rides on the signal already pending: the
  // delivery that handles it drains the queue.
  if (wasEmpty) signal();
}

void ADMMessageQueue::removeAllObjects() {
  // Declared before the guard, so the objects are destroyed after lock_ is released and their
  // destructors may call the queue.
  std::deque<std::any> dropped;
  std::lock_guard<std::mutex> guard(lock_);
  dropped.swap(objects_);
}

std::any ADMMessageQueue::popFirstObject() {
  std::lock_guard<std::mutex> guard(lock_);
  if (objects_.empty()) return {};
  std::any first = std::move(objects_.front());
  objects_.pop_front();
  return first;
}

void ADMMessageQueue::deliver() {
  auto self = shared_from_this();  // alive for the whole step
  std::lock_guard<std::recursive_mutex> delivering(deliveryLock_);
  for (std::any object = popFirstObject(); object.has_value(); object = popFirstObject()) {
    // Checked for each object because a handler or another thread may invalidate in between; the
    // object just popped is then discarded. With A, B, C queued, a handler for A that runs its run
    // loop again can have B and C delivered by the nested call, after which the outer loop pops
    // nothing and ends.
    if (!isValid()) break;
    invocation_(*this, object);
  }
}

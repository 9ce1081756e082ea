// Periodic update queues: holders, per-class queues and their manager.
#include "core/runtime/ADMUpdateQueue.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/runtime/ADMLogger.h"
#include "foundation/release_pool.h"

// Calls registered member functions at intervals, with one queue for each class name. The manager
// finds or makes the queue and adds a holder to it; the queue's timer then runs updateObjects(),
// which calls the due holders from a copy of the list and arms the timer again. A pass that finds
// the list empty turns the queue "idle", which the manager observes in order to retire it from
// another thread. Where the manager's, the queue's and the "idle" lock nest, they are taken in
// that order. Clearing a holder waits for its running call, so removal and teardown do it outside
// the queue's lock.
const double kDMDefaultUpdateTimerInterval = 30.0;
const double kDMUpdateQueueRetireInterval = 10.0;
const double kDMUpdateTimerLeeway = 0.1;

// Turns a type's mangled name, such as "14ADMServiceInfo", into the readable one, and falls back
// to the mangled form if that fails. Registration and removal both derive their key here, so the
// result has to be the same for the same type.
std::string DMClassNameOfType(const std::type_info& type) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type.name();
  // The demangler allocates its result with malloc, hence free(); on failure the pointer is null,
  // which free() accepts.
  std::free(demangled);
  return name;
}

// MARK: - Holders

std::shared_ptr<ADMUpdateQueueObjectHolder> ADMUpdateQueueObjectHolder::objectHolderWithPointer(
    void* object, ADMUpdateSelector selector, double timeInterval) {
  return std::shared_ptr<ADMUpdateQueueObjectHolder>(new ADMUpdateQueueObjectHolder(object, selector, timeInterval));
}

void* ADMUpdateQueueObjectHolder::object() const {
  // update() keeps this lock for the whole call, so reading the object from another thread waits
  // until the call has ended.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return object_;
}

void ADMUpdateQueueObjectHolder::setObject(void* object) {
  // The lock is recursive, so an update method may remove its own object: on the same thread this
  // does not wait for itself.
  std::lock_guard<std::recursive_mutex> guard(lock_);  // waits for a running update call
  object_ = object;
}

foundation::Date ADMUpdateQueueObjectHolder::nextUpdateTime() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return nextUpdateTime_;
}

void ADMUpdateQueueObjectHolder::setNextUpdateTime(foundation::Date date) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  nextUpdateTime_ = date;
}

// Written as "not earlier", so an entry whose time is exactly now is due.
bool ADMUpdateQueueObjectHolder::shouldUpdate() const { return !(foundation::Date::now() < nextUpdateTime()); }

bool ADMUpdateQueueObjectHolder::isEqual(const ADMUpdateQueueObjectHolder& probe) const {
  // A cleared holder equals nothing, not even a cleared probe. The comparison is one-sided: an
  // empty selector acts as a wildcard in the probe, not in this holder.
  void* mine = object();
  return mine && mine == probe.object() && (!probe.selector() || probe.selector() == selector_);
}

bool ADMUpdateQueueObjectHolder::update() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!object_) return false;
  selector_(object_);
  // Counted from the end of the call, so a slow method does not become due again at once: with an
  // interval of 30 s, a call from 100 s to 104 s is next due at 134 s.
  nextUpdateTime_ = foundation::Date::now().addingTimeInterval(timeInterval_);
  return true;
}

// MARK: - Queues

std::shared_ptr<ADMUpdateQueue> ADMUpdateQueue::updateQueue() { return std::make_shared<ADMUpdateQueue>(); }

ADMUpdateQueue::ADMUpdateQueue() = default;

ADMUpdateQueue::~ADMUpdateQueue() { stopUpdate(); }

const foundation::KeyValueClass& ADMUpdateQueue::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<ADMUpdateQueue>(
      foundation::Object::keyValueClass(),
      [](auto& c) { c.property("idle", &ADMUpdateQueue::isIdle, &ADMUpdateQueue::setIdle); });
  return cls;
}

void ADMUpdateQueue::setIdle(bool idle) {
  std::lock_guard<std::recursive_mutex> guard(idleLock_);
  setAutomatically("idle", idle_, idle);
}

void ADMUpdateQueue::removeIdleObserver(foundation::KeyValueObserver* observer) {
  // The same lock as in setIdle(), so this waits until a change under way on another thread has
  // been announced. Afterwards the observer can be destroyed.
  std::lock_guard<std::recursive_mutex> guard(idleLock_);
  removeObserver(observer, "idle");
}

std::string ADMUpdateQueue::queueLabel() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return className_ + "UpdateQueue";
}

void ADMUpdateQueue::logCount(std::size_t count) const {
  if (DMIsLoggingEnabled())
    DMFLog("debug2", "%@ contain %ld objects for update.", queueLabel(), static_cast<long>(count));
}

std::size_t ADMUpdateQueue::containerCount() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return container_.size();
}

std::vector<std::shared_ptr<ADMUpdateQueueObjectHolder>> ADMUpdateQueue::container() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Returns a copy of the list that shares the holders: later additions do not show in it, but a
  // cleared holder does.
  return container_;
}

std::shared_ptr<foundation::DispatchTimer> ADMUpdateQueue::timer() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return timer_;
}

std::optional<foundation::Date> ADMUpdateQueue::nextUpdate() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return nextUpdate_;
}

void ADMUpdateQueue::setNextUpdate(std::optional<foundation::Date> date) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  nextUpdate_ = date;
}

std::shared_ptr<foundation::DispatchQueue> ADMUpdateQueue::updateQueueDispatch() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Made on first use, after addObject() has set the class name; the label keeps the name known at
  // that moment.
  if (!queue_) queue_ = foundation::DispatchQueue::createConcurrent(className_ + "UpdateQueue");
  return queue_;
}

void ADMUpdateQueue::addObject(void* object, const std::string& className, ADMUpdateSelector selector,
                               double timeInterval) {
  if (!object || !selector) return;
  // A non-positive interval would make the entry due on every pass.
  double interval = timeInterval > 0 ? timeInterval : kDMDefaultUpdateTimerInterval;
  foundation::Date now = foundation::Date::now();
  auto holder = ADMUpdateQueueObjectHolder::objectHolderWithPointer(object, selector, interval);
  holder->setNextUpdateTime(now.addingTimeInterval(interval));
  bool first = false;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // The first registration names the queue; later names are ignored.
    if (className_.empty()) className_ = className;
    std::size_t before = container_.size();
    // Registering the same object and selector again changes nothing: the first entry keeps its
    // interval and due time.
    bool present = std::any_of(container_.begin(), container_.end(),
                               [&](const auto& h) { return h->isEqual(*holder); });
    if (!present) container_.push_back(holder);
    std::size_t after = container_.size();
    if (after == 1 && before == 0) {
      nextUpdate_ = now.addingTimeInterval(interval);
      first = true;
    }
    if (after != before) logCount(after);
    if (first) {
      // A timer left from the wait before retiring (or parked) is re-armed
      // for this entry too, or it might never fire again.
      startUpdate();
      // startUpdate() arms only a timer it creates, so one that already exists needs this call.
      restartTimerLocked();
    } else if (after != before && nextUpdate_ && *nextUpdate_ > holder->nextUpdateTime()) {
      // Only an earlier due time moves the timer. With the next pass 30 s away, an entry due in 5
      // s brings it forward, while one due in 60 s leaves it alone.
      updateTimer(holder->nextUpdateTime());
    }
  }
}

// Takes every matching holder out of the list and then clears it. When this returns, no call
// through those holders is running on another thread and none can start.
void ADMUpdateQueue::removeObject(void* object, ADMUpdateSelector selector) {
  if (!object) return;
  // Comparing holders takes their locks and may wait for a running update, so the search uses a
  // copy without holding the queue's lock.
  auto snapshot = container();
  auto probe = ADMUpdateQueueObjectHolder::objectHolderWithPointer(object, selector, 0);
  // Clearing a holder ends its match, so the loop terminates. For an object registered with two
  // selectors and an empty one given here, it removes two entries and stops at the third search.
  for (;;) {
    auto found = std::find_if(snapshot.begin(), snapshot.end(), [&](const auto& h) { return h->isEqual(*probe); });
    if (found == snapshot.end()) break;
    auto holder = *found;
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      auto it = std::find(container_.begin(), container_.end(), holder);
      // Another thread may have erased the holder already; it is still cleared below, to wait for
      // its call.
      if (it != container_.end()) {
        container_.erase(it);
        logCount(container_.size());
      }
    }
    // Waits for a running call; the cleared holder no longer matches.
    holder->setObject(nullptr);
  }
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // The wait leaves time for a new registration to reuse the queue and its timer.
  if (container_.empty()) updateTimer(foundation::Date::now().addingTimeInterval(kDMUpdateQueueRetireInterval));
}

void ADMUpdateQueue::startUpdate() {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!timer_) {
      timer_ = createDispatchTimerLocked();
      timer_->resume();
      if (DMIsLoggingEnabled()) DMFLog("debug2", "Started updating");
    }
  }
  // Done after the inner lock block, but addObject() still holds lock_ around this call; a notice
  // therefore must not wait for a thread that needs lock_.
  setIdle(false);
}

// Needs a queue owned by a shared pointer, as updateQueue() makes it. The handler holds the queue
// weakly, because queue, timer and handler would otherwise keep each other alive.
std::shared_ptr<foundation::DispatchTimer> ADMUpdateQueue::createDispatchTimerLocked() {
  auto timer = foundation::DispatchTimer::create(updateQueueDispatch());
  std::weak_ptr<ADMUpdateQueue> weak = std::static_pointer_cast<ADMUpdateQueue>(shared_from_this());
  timer->setEventHandler([weak] {
    // Held for the pass: retiring the queue from inside it releases the timer.
    if (auto self = weak.lock(); self && !self->isUpdating()) self->updateObjects();
  });
  armLocked(*timer);
  return timer;
}

void ADMUpdateQueue::armLocked(foundation::DispatchTimer& timer) {
  // Without a date the timer is parked, not cancelled, so that a later date can arm the same timer
  // again.
  if (!nextUpdate_) {
    timer.park();
    if (DMIsLoggingEnabled()) DMFLog("debug2", "The Update Queue timer is waiting.");
    return;
  }
  // Whole nanoseconds from now; a time already past fires at once.
  double seconds = std::floor(nextUpdate_->timeIntervalSinceNow() * 1e9) / 1e9;
  timer.setTimer(seconds, seconds, kDMUpdateTimerLeeway);
}

void ADMUpdateQueue::restartTimerLocked() {
  if (timer_) armLocked(*timer_);
}

void ADMUpdateQueue::updateTimer(std::optional<foundation::Date> date) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Stored even when there is no timer; startUpdate() then arms the new one from it.
  nextUpdate_ = date;
  restartTimerLocked();
}

void ADMUpdateQueue::updateObjects() {
  foundation::ReleasePool pool;
  // Keeps the queue alive to the end of the pass, even if an update method drops the last other
  // reference.
  auto self = std::static_pointer_cast<ADMUpdateQueue>(shared_from_this());
  std::vector<std::shared_ptr<ADMUpdateQueueObjectHolder>> snapshot;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (container_.empty()) {
      // Parked under the lock, so a registration that follows re-arms it.
      nextUpdate_.reset();
      restartTimerLocked();
    } else {
      // The pass works on a copy without the queue's lock, since update methods may themselves
      // register or remove objects.
      snapshot = container_;
    }
  }
  if (snapshot.empty()) {
    setIdle(true);  // the manager may retire this queue now
    return;
  }
  setUpdating(true);
  // An upper bound which the entries can only lower. At 100 s with a first interval of 60 s it is
  // 160 s; an entry due at 120 s brings it down to 120 s.
  foundation::Date next = foundation::Date::now().addingTimeInterval(snapshot.front()->timeInterval());
  for (const auto& holder : snapshot) {
    if (holder->shouldUpdate()) holder->update();
    // A removed (cleared) entry is never called again: it must not hold the
    // timer at a past time.
    if (holder->object() && holder->nextUpdateTime() < next) next = holder->nextUpdateTime();
    // stopUpdate() clears the flag, so the pass ends after the current entry and leaves the rest
    // uncalled.
    if (!isUpdating()) break;  // stopped meanwhile
  }
  updateTimer(next);
  setUpdating(false);
}

// Stops the timer but keeps the entries and the next date, so startUpdate() can go on from them.
// It does not wait for a call that is already running.
void ADMUpdateQueue::stopUpdate() {
  std::shared_ptr<foundation::DispatchTimer> timer;
  std::shared_ptr<foundation::DispatchQueue> queue;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Moved into locals declared outside the block, so that these references are dropped after the
    // lock is released.
    timer = std::move(timer_);
    queue = std::move(queue_);
    if (timer) {
      timer->cancel();
      if (DMIsLoggingEnabled()) DMFLog("debug2", "Updating is stoped");
    }
  }
  setUpdating(false);
}

void ADMUpdateQueue::invalidate() {
  // Stopping comes first, so that a running pass breaks off instead of going through its whole
  // copy of the list.
  stopUpdate();
  std::vector<std::shared_ptr<ADMUpdateQueueObjectHolder>> removed;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    removed.swap(container_);
  }
  // Outside the queue's lock: clearing waits for a running call, which may
  // itself register or remove objects.
  for (auto& holder : removed) holder->setObject(nullptr);
}

// MARK: - Manager

std::shared_ptr<ADMUpdateQueueManager> ADMUpdateQueueManager::sharedUpdateManager() {
  return createSharedInstance<ADMUpdateQueueManager>();
}

ADMUpdateQueueManager::ADMUpdateQueueManager() = default;

ADMUpdateQueueManager::~ADMUpdateQueueManager() {
  std::map<std::string, std::shared_ptr<ADMUpdateQueue>> queues;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Emptied under the lock but torn down outside it, since invalidate() waits for running calls
    // and these may call the manager.
    queues.swap(container_);
  }
  for (auto& [name, queue] : queues) {
    // The queue was given a plain pointer to this manager, and a caller may keep the queue longer
    // than the manager lives.
    queue->removeIdleObserver(this);
    queue->invalidate();
  }
}

void ADMUpdateQueueManager::addObject(void* object, const std::string& className, ADMUpdateSelector selector,
                                      double timeInterval) {
  if (!object || !selector) return;
  // Finding (or making) the queue and registering in it form one step under
  // the manager's lock, which retirement takes too.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Creates an empty slot for an unknown class, which the next lines fill before the lock is
  // released.
  auto& queue = container_[className];
  if (!queue) {
    queue = ADMUpdateQueue::updateQueue();
    // Observed before the first registration, so no "idle" change is missed. The context carries
    // the class name back to observeValueForKeyPath().
    queue->addObserver(static_cast<foundation::KeyValueObserver*>(this), "idle", foundation::ObservingOptions::New,
                       foundation::ObservationContext(className));
    if (DMIsLoggingEnabled()) DMFLog("debug2", "Created queue for class %@", className);
  }
  queue->addObject(object, className, selector, timeInterval);
}

void ADMUpdateQueueManager::removeObject(void* object, const std::string& className, ADMUpdateSelector selector) {
  if (!object) return;
  // Not under the manager's lock: removal waits for a running update call,
  // which may register objects itself.
  if (auto queue = updateQueueForClass(className)) queue->removeObject(object, selector);
}

std::shared_ptr<ADMUpdateQueue> ADMUpdateQueueManager::updateQueueForClass(const std::string& className) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = container_.find(className);
  // The shared pointer keeps the queue alive for the caller even if it is retired right after the
  // lock is released.
  return it == container_.end() ? nullptr : it->second;
}

std::map<std::string, std::shared_ptr<ADMUpdateQueue>> ADMUpdateQueueManager::container() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return container_;
}

void ADMUpdateQueueManager::observeValueForKeyPath(const std::string& keyPath, foundation::Object* object,
                                                   const foundation::KeyValueChange& change,
                                                   const foundation::ObservationContext& context) {
  // Only a change to true matters; the change back to false on a registration ends here.
  if (keyPath != "idle" || !change.hasNew || !change.newValue.boolValue() || !context.text() || !object) return;
  // The notice comes from inside the queue's update pass, under its "idle"
  // lock: the queue is retired from another thread, so that no lock of the
  // manager is taken inside the pass.
  std::weak_ptr<ADMBaseObject> weakManager = weak_from_this();
  std::weak_ptr<foundation::Object> weakQueue = object->weak_from_this();
  // Weak references let a pending task find that the manager or the queue is gone, in which case
  // it does nothing.
  foundation::DispatchQueue::global()->async([weakManager, weakQueue, className = *context.text()] {
    auto manager = std::static_pointer_cast<ADMUpdateQueueManager>(weakManager.lock());
    auto queue = weakQueue.lock();
    if (manager && queue) manager->retireQueueIfIdle(className, static_cast<const ADMUpdateQueue*>(queue.get()));
  });
}

void ADMUpdateQueueManager::retireQueueIfIdle(const std::string& className, const ADMUpdateQueue* queue) {
  std::shared_ptr<ADMUpdateQueue> retired;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto it = container_.find(className);
    // A late task may find a newer queue under the same class name. Comparing the pointers leaves
    // that one alone, and a second notice for a queue already retired finds no match either.
    if (it == container_.end() || it->second.get() != queue) return;
    // A registration may have come in since the queue found itself empty.
    if (it->second->containerCount() != 0 || !it->second->isIdle()) return;
    // Taken out before the erase, so the queue lives on until it has been invalidated.
    retired = std::move(it->second);
    container_.erase(it);
    retired->removeIdleObserver(this);
  }
  // Outside the manager's lock, because invalidating clears holders and may have to wait for their
  // calls.
  retired->invalidate();
  if (DMIsLoggingEnabled()) DMFLog("debug2", "Removed queue for class %@", className);
}

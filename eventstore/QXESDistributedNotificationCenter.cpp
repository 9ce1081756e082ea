// Coalescing the store's saves and removals into one notice per kind.
#include "eventstore/QXESDistributedNotificationCenter.h"

#include "desktop/distributed_notifications.h"
#include "eventstore/QXEventStoreConstants.h"
#include "eventstore/detail/LedgoraBundle.h"
#include "foundation/release_pool.h"
#include "foundation/run_loop.h"
#include "foundation/thread.h"

// Groups changes by kind in a map and sends them from a short-lived timer thread.
// postNotificationName merges a change into its group and, when no flush is pending, starts a
// timer on a new thread. When it fires, handleTimer posts the groups, empties the map and clears
// the flag, so the next change starts over with a new timer. Both ends take the same mutex, since
// callers and the timer thread share the map, the timer and the flag.
QXESDistributedNotificationCenter& QXESDistributedNotificationCenter::defaultCenter() {
  // Never destroyed: a timer thread may still run while the process ends.
  static QXESDistributedNotificationCenter* center = new QXESDistributedNotificationCenter();
  return *center;
}

void QXESDistributedNotificationCenter::postNotificationName(const std::string&, const std::string&,
                                                             const foundation::Dictionary& userInfo) {
  // Merging and the test of flushPending_ share one lock, so two first changes arriving together
  // start one timer, not two.
  std::lock_guard<std::mutex> guard(lock_);
  handleNotification(userInfo);
  if (!flushPending_) {
    flushPending_ = true;
    startTimer();
  }
}

// Expects lock_ to be held by the caller and must not take it: a std::mutex can't be locked twice
// by one thread.
void QXESDistributedNotificationCenter::handleNotification(const foundation::Dictionary& userInfo) {
  std::int64_t kind = userInfo.get(QXEventStoreChangeKey).integerValue();
  auto it = notifications_.find(kind);
  if (it == notifications_.end()) {
    // The group takes its user name from the first change of its kind; later changes add ids but
    // leave the name alone.
    foundation::Dictionary group{{QXEventStoreChangedEventIDKey, foundation::Value(foundation::Array{})},
                                 {QXEventStoreChangeKey, foundation::Value(kind)},
                                 {QXEventStoreModifierUserName, userInfo.get(QXEventStoreModifierUserName)}};
    it = notifications_.emplace(kind, std::move(group)).first;
  }
  // Works on a copy and sets it back. A list is appended element by element and a single id as one
  // element: "A" followed by ["B", "C"] gives ["A", "B", "C"]. Duplicates stay.
  foundation::Array ids = *it->second.get(QXEventStoreChangedEventIDKey).array();
  const foundation::Value& id = userInfo.get(QXEventStoreChangedEventIDKey);
  if (const foundation::Array* list = id.array())
    ids.insert(ids.end(), list->begin(), list->end());
  else if (!id.isNull())
    ids.push_back(id);
  it->second.set(QXEventStoreChangedEventIDKey, foundation::Value(std::move(ids)));
}

void QXESDistributedNotificationCenter::startTimer() { startTimerThread(); }

void QXESDistributedNotificationCenter::startTimerThread() {
  // Made here, under the lock, and run on the new thread, which ends when
  // its loop holds no timer any more: the flush invalidates it.
  timer_ = foundation::Timer::create(foundation::Date::now().addingTimeInterval(kCoalescingInterval),
                                     kCoalescingInterval, true, [this](foundation::Timer& t) { handleTimer(t); });
  // The thread's own copy of the pointer keeps the timer alive after handleTimer resets timer_.
  foundation::Thread::start("com.qx.ledgora.notifications", [timer = timer_] {
    foundation::ReleasePool pool;
    auto loop = foundation::RunLoop::current();
    loop->addTimer(timer, foundation::kDefaultRunLoopMode);
    loop->run();
  });
}

void QXESDistributedNotificationCenter::handleTimer(foundation::Timer& timer) {
  std::lock_guard<std::mutex> guard(lock_);
  auto& center = desktop::DistributedNotificationCenter::machineCenter();
  for (auto it = notifications_.begin(); it != notifications_.end(); it = notifications_.erase(it))
    center.postNotificationName(kStoreUpdated, ledgora::hostBundleIdentifier(), it->second, true);
  // Still under the lock: a change that arrives during the flush waits, then finds the flag
  // cleared and starts a timer of its own.
  timer.invalidate();
  if (timer_.get() == &timer) timer_.reset();
  flushPending_ = false;
}

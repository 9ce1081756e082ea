// Periodic updates: objects that refresh themselves now and then register
// with the process's update-queue manager, which keeps one queue per class,
// each with one dispatch timer on a concurrent queue of its own.
#pragma once

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_set>
#include <vector>

#include "core/runtime/ADMBaseObject.h"
#include "foundation/date.h"
#include "foundation/dispatch.h"
#include "foundation/dispatch_timer.h"
#include "foundation/key_value.h"

// The interval used for an interval of 0, in seconds.
extern const double kDMDefaultUpdateTimerInterval;
// How long an empty queue waits before it retires, in seconds.
extern const double kDMUpdateQueueRetireInterval;
// The leeway of a queue's timer, in seconds.
extern const double kDMUpdateTimerLeeway;

// The name of an object's class as queue labels and the manager's keys use
// it: the dynamic class of a polymorphic object, without namespaces' mangling
// ("ADMServiceInfo").
std::string DMClassNameOfType(const std::type_info& type);
template <class T>
std::string DMClassName(const T* object) {
  if constexpr (std::is_polymorphic_v<T>) {
    if (object) return DMClassNameOfType(typeid(*object));
  }
  return DMClassNameOfType(typeid(T));
}

// An update method: a member function without arguments, comparable (same
// class and same member) so that entries can be found again. An empty
// selector stands for "every selector" in a removal.
class ADMUpdateSelector {
 public:
  ADMUpdateSelector() = default;
  template <class T>
  ADMUpdateSelector(void (T::*method)()) {
    if (!method) return;
    static_assert(sizeof(method) <= sizeof(bytes_), "member pointers fit the selector");
    type_ = &typeid(T);
    std::memcpy(bytes_.data(), &method, sizeof(method));
    invoke_ = [](void* object, const unsigned char* bytes) {
      void (T::*m)();
      std::memcpy(&m, bytes, sizeof(m));
      (static_cast<T*>(object)->*m)();
    };
  }
  explicit operator bool() const { return invoke_ != nullptr; }
  bool operator==(const ADMUpdateSelector& other) const {
    return invoke_ == nullptr ? other.invoke_ == nullptr
                              : (other.invoke_ && *type_ == *other.type_ && bytes_ == other.bytes_);
  }
  // Calls the method on object, which must be of the selector's class.
  void operator()(void* object) const {
    if (invoke_ && object) invoke_(object, bytes_.data());
  }

 private:
  const std::type_info* type_ = nullptr;
  std::array<unsigned char, 2 * sizeof(void*)> bytes_{};
  void (*invoke_)(void*, const unsigned char*) = nullptr;
};

// One registration: an object (not owned, identified by address), its
// selector, its interval and when it is next due.
class ADMUpdateQueueObjectHolder {
 public:
  static std::shared_ptr<ADMUpdateQueueObjectHolder> objectHolderWithPointer(void* object, ADMUpdateSelector selector,
                                                                             double timeInterval);
  void* object() const;
  void setObject(void* object);
  const ADMUpdateSelector& selector() const { return selector_; }
  void setSelector(ADMUpdateSelector selector) { selector_ = selector; }
  double timeInterval() const { return timeInterval_; }
  void setTimeInterval(double timeInterval) { timeInterval_ = timeInterval; }
  foundation::Date nextUpdateTime() const;
  void setNextUpdateTime(foundation::Date date);
  // True when now is not earlier than the next update time.
  bool shouldUpdate() const;
  // Same object, and the probe's selector is empty or the same.
  bool isEqual(const ADMUpdateQueueObjectHolder& probe) const;
  std::size_t hash() const { return std::hash<const void*>()(object()); }

  // Calls the selector on the object, if it is still set, holding the
  // holder's lock (so that a removal waits for a running call); then sets the
  // next update time. False when the object was cleared.
  bool update();

 private:
  ADMUpdateQueueObjectHolder(void* object, ADMUpdateSelector selector, double timeInterval)
      : object_(object), selector_(selector), timeInterval_(timeInterval) {}

  mutable std::recursive_mutex lock_;
  void* object_;
  ADMUpdateSelector selector_;
  double timeInterval_;
  foundation::Date nextUpdateTime_;
};

// The queue of one class's registrations.
// Contract.
// - One dispatch timer (leeway 100 ms) on a concurrent queue labelled
//   "<ClassName>UpdateQueue" calls every due entry, one pass at a time, and
//   is re-armed for the earliest next due time of the entries still set.
// - An entry first runs one interval after its registration.
// - After the last removal the timer is re-armed for 10 s later; when it then
//   finds the queue still empty, "idle" becomes true (observable) and the
//   timer is parked. Any registration sets "idle" back to false.
// - When removeObject() returns, no call of that object runs or will follow.
class ADMUpdateQueue : public foundation::Object {
 public:
  static std::shared_ptr<ADMUpdateQueue> updateQueue();
  ADMUpdateQueue();
  ~ADMUpdateQueue() override;

  const foundation::KeyValueClass& keyValueClass() const override;

  // The class name is the label's base; an empty object or selector is ignored.
  void addObject(void* object, const std::string& className, ADMUpdateSelector selector, double timeInterval);
  void removeObject(void* object) { removeObject(object, ADMUpdateSelector()); }
  // An empty selector removes every entry of the object.
  void removeObject(void* object, ADMUpdateSelector selector);
  void invalidate();
  // One update pass (on the queue's dispatch queue).
  void updateObjects();
  std::shared_ptr<foundation::DispatchTimer> timer() const;
  // Sets nextUpdate and re-arms the timer (none parks it).
  void updateTimer(std::optional<foundation::Date> date);
  std::size_t containerCount() const;
  void startUpdate();
  void stopUpdate();
  std::shared_ptr<foundation::DispatchQueue> updateQueueDispatch();
  std::string queueLabel() const;
  std::vector<std::shared_ptr<ADMUpdateQueueObjectHolder>> container() const;
  std::optional<foundation::Date> nextUpdate() const;
  void setNextUpdate(std::optional<foundation::Date> date);
  bool isUpdating() const { return updating_.load(); }
  void setUpdating(bool updating) { updating_.store(updating); }
  bool isIdle() const { return idle_.load(); }
  void setIdle(bool idle);
  // Ends an observation of "idle", never while a change of it is announced.
  void removeIdleObserver(foundation::KeyValueObserver* observer);

 private:
  // With lock_ held.
  void restartTimerLocked();
  void armLocked(foundation::DispatchTimer& timer);
  std::shared_ptr<foundation::DispatchTimer> createDispatchTimerLocked();
  void logCount(std::size_t count) const;

  mutable std::recursive_mutex lock_;
  std::vector<std::shared_ptr<ADMUpdateQueueObjectHolder>> container_;
  std::shared_ptr<foundation::DispatchTimer> timer_;
  std::shared_ptr<foundation::DispatchQueue> queue_;
  std::string className_;
  std::optional<foundation::Date> nextUpdate_;
  std::atomic<bool> updating_{false};
  std::atomic<bool> idle_{false};
  // Serialises the changes of "idle" (and their notices), which come from the
  // update pass and from registering threads. Innermost of the locks.
  std::recursive_mutex idleLock_;
};

// The process's registry of update queues, one per class of registered objects.
// Contract.
// - Registered objects are not retained: an owner removes its object before
//   destroying it, with the same pointer it registered.
// - Update methods run on the class queue's background thread and guard
//   their own state.
// - A queue that reports "idle" is retired shortly after, on a background
//   thread, when under the manager's lock it is still idle and empty;
//   registrations are made under the same lock, so none can land in a
//   retired queue (a later one makes a new queue). The manager must be owned
//   by a shared pointer (the shared instance is).
class ADMUpdateQueueManager : public ADMBaseObject, public foundation::KeyValueObserver {
 public:
  static std::shared_ptr<ADMUpdateQueueManager> sharedUpdateManager();
  ADMUpdateQueueManager();
  ~ADMUpdateQueueManager() override;

  // An interval of 0 means kDMDefaultUpdateTimerInterval.
  template <class T>
  void addObject(T* object, std::type_identity_t<void (T::*)()> selector, double timeInterval) {
    if (!object || !selector) return;
    addObject(static_cast<void*>(object), DMClassName(object), ADMUpdateSelector(selector), timeInterval);
  }
  template <class T>
  void removeObject(T* object) {
    if (object) removeObject(static_cast<void*>(object), DMClassName(object), ADMUpdateSelector());
  }
  template <class T>
  void removeObject(T* object, std::type_identity_t<void (T::*)()> selector) {
    if (object) removeObject(static_cast<void*>(object), DMClassName(object), ADMUpdateSelector(selector));
  }
  void addObject(void* object, const std::string& className, ADMUpdateSelector selector, double timeInterval);
  void removeObject(void* object, const std::string& className, ADMUpdateSelector selector);

  std::shared_ptr<ADMUpdateQueue> updateQueueForClass(const std::string& className) const;
  template <class T>
  std::shared_ptr<ADMUpdateQueue> updateQueueForClass() const {
    return updateQueueForClass(DMClassNameOfType(typeid(T)));
  }

  void observeValueForKeyPath(const std::string& keyPath, foundation::Object* object,
                              const foundation::KeyValueChange& change,
                              const foundation::ObservationContext& context) override;

  std::map<std::string, std::shared_ptr<ADMUpdateQueue>> container() const;

 private:
  void retireQueueIfIdle(const std::string& className, const ADMUpdateQueue* queue);

  mutable std::recursive_mutex lock_;
  std::map<std::string, std::shared_ptr<ADMUpdateQueue>> container_;
};

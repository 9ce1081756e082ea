// In-process notifications: a centre where observers register for a name
// and/or a sender, and where posting delivers a notification synchronously,
// on the posting thread, to every matching observer.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/property_value.h"

namespace foundation {

class Object;

// One notification: its name, the identity of its sender (compared, never
// dereferenced by the centre) and its user information, whose values may be
// objects (held for as long as the notification) as well as property-list
// values. When the sender was
// posted as a shared pointer to an Object, the notification keeps it for the
// time of the delivery, so observers can reach it typed through objectAs().
class Notification {
 public:
  explicit Notification(std::string name, const void* object = nullptr, PropertyDictionary userInfo = {})
      : name_(std::move(name)), object_(object), userInfo_(std::move(userInfo)) {}
  template <class T>
    requires std::derived_from<T, Object>
  Notification(std::string name, const std::shared_ptr<T>& object, PropertyDictionary userInfo = {})
      : name_(std::move(name)), object_(object.get()), sender_(object), userInfo_(std::move(userInfo)) {}

  const std::string& name() const { return name_; }
  const void* object() const { return object_; }
  const PropertyDictionary& userInfo() const { return userInfo_; }
  // The sender as T when it was posted as an Object of that class.
  template <class T>
  std::shared_ptr<T> objectAs() const {
    return std::dynamic_pointer_cast<T>(sender_);
  }

 private:
  std::string name_;
  const void* object_ = nullptr;
  std::shared_ptr<Object> sender_;
  PropertyDictionary userInfo_;
};

// What an addObserver call returns; removeObserver(token) ends that one
// registration. A default token names none.
struct ObserverToken {
  std::uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const ObserverToken&) const = default;
};

// Observers are matched by name (an empty name matches every name) and by
// sender (nullptr matches every sender), and are called in the order they were
// added. Every operation may be called from any thread.
//
// Delivery works on the set of observers registered when the post began: an
// observer added during a delivery does not receive that notification, and one
// removed during it (even by itself) receives nothing more. Once
// removeObserver returns, the removed callback is not running on any other
// thread and will not be called again, so an owner may remove its
// registrations in its destructor and then go away safely. (The wait is
// skipped for a callback running on the calling thread itself.)
class NotificationCenter {
 public:
  using Callback = std::function<void(const Notification&)>;

  NotificationCenter();
  ~NotificationCenter();
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // The process's shared centre.
  static NotificationCenter& defaultCenter();

  // A registration without an owner; it lasts until removed by its token.
  ObserverToken addObserverForName(std::string_view name, const void* object, Callback callback);

  // A registration on behalf of `owner`, which is not retained: the owner
  // removes it (removeObserver(owner)) before it goes away.
  ObserverToken addObserver(const void* owner, Callback callback, std::string_view name,
                            const void* object = nullptr);

  // A registration on behalf of an owner held by shared pointer, which is not
  // retained either: once the owner is gone the registration is skipped and
  // dropped, so forgetting to remove it is harmless.
  template <class T>
  ObserverToken addObserver(const std::shared_ptr<T>& owner, std::function<void(T&, const Notification&)> callback,
                            std::string_view name, const void* object = nullptr) {
    std::weak_ptr<T> weak = owner;
    return add(owner.get(), name, object, [weak, callback = std::move(callback)](const Notification& n) {
      auto strong = weak.lock();
      if (!strong) return false;
      callback(*strong, n);
      return true;
    });
  }

  void removeObserver(ObserverToken token);
  // Every registration of the owner.
  void removeObserver(const void* owner);
  // The owner's registrations for that name (empty: any) and sender (nullptr: any).
  void removeObserver(const void* owner, std::string_view name, const void* object = nullptr);

  void postNotification(const Notification& notification);
  void postNotificationName(std::string_view name, const void* object = nullptr, PropertyDictionary userInfo = {});
  template <class T>
    requires std::derived_from<T, Object>
  void postNotificationName(std::string_view name, const std::shared_ptr<T>& object, PropertyDictionary userInfo = {}) {
    postNotification(Notification(std::string(name), object, std::move(userInfo)));
  }

  // How many registrations there are, for tests and diagnostics.
  std::size_t observerCount() const;

 private:
  struct Entry;
  // A delivery answers false when its owner is gone; the entry is then dropped.
  using Delivery = std::function<bool(const Notification&)>;
  ObserverToken add(const void* owner, std::string_view name, const void* object, Delivery delivery);
  void retire(std::vector<std::shared_ptr<Entry>> entries);

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Entry>> entries_;
  std::uint64_t nextId_ = 1;
};

// Removes its registration when it goes away; for members of an observing
// object whose callbacks capture `this`.
class ScopedNotificationObserver {
 public:
  ScopedNotificationObserver() = default;
  ScopedNotificationObserver(NotificationCenter& center, ObserverToken token) : center_(&center), token_(token) {}
  ScopedNotificationObserver(ScopedNotificationObserver&& other) noexcept { *this = std::move(other); }
  ScopedNotificationObserver& operator=(ScopedNotificationObserver&& other) noexcept;
  ~ScopedNotificationObserver() { reset(); }

  void reset();
  explicit operator bool() const { return bool(token_); }

 private:
  NotificationCenter* center_ = nullptr;
  ObserverToken token_;
};

}  // namespace foundation

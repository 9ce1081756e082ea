// The notification centre: registrations under one lock, delivery outside it
// on a snapshot, and removal that waits for callbacks running elsewhere.
#include "foundation/notification_center.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

namespace foundation {

// Keeps registrations as shared entries and delivers posts without holding the centre's lock.
// Adding wraps the callback in a delivery and appends an entry; a post copies the matching entries
// under the centre's mutex, then for each one notes its thread in `running` under the entry's own
// mutex and calls the delivery with neither held, so a callback may add, remove or post. Removal
// takes the entry off the list, then marks it removed and waits on `idle` for other threads. The
// two mutexes are not held together.
struct NotificationCenter::Entry {
  std::uint64_t id = 0;
  const void* owner = nullptr;
  std::string name;  // empty: every name
  const void* object = nullptr;
  Delivery delivery;

  // Guards `removed` and `running`: the threads inside this entry's callback.
  std::mutex mutex;
  std::condition_variable idle;
  bool removed = false;
  // One element per active call, not per thread: a callback that posts again and reaches this
  // entry puts the same id in twice.
  std::vector<std::thread::id> running;

  bool matches(const Notification& n) const {
    return (name.empty() || name == n.name()) && (object == nullptr || object == n.object());
  }
};

NotificationCenter::NotificationCenter() = default;
NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
  static NotificationCenter* center = new NotificationCenter;  // never destroyed: used until exit
  return *center;
}

ObserverToken NotificationCenter::add(const void* owner, std::string_view name, const void* object,
                                      Delivery delivery) {
  auto entry = std::make_shared<Entry>();
  entry->owner = owner;
  entry->name = std::string(name);
  entry->object = object;
  entry->delivery = std::move(delivery);
  std::lock_guard lock(mutex_);
  // Taken under the same lock as the append, so the list stays in id order; 0 is left for the
  // empty token.
  entry->id = nextId_++;
  entries_.push_back(entry);
  return ObserverToken{entry->id};
}

ObserverToken NotificationCenter::addObserverForName(std::string_view name, const void* object, Callback callback) {
  return addObserver(nullptr, std::move(callback), name, object);
}

ObserverToken NotificationCenter::addObserver(const void* owner, Callback callback, std::string_view name,
                                              const void* object) {
  // An empty callback is not registered; the token returned tests false and removeObserver()
  // ignores it.
  if (!callback) return {};
  return add(owner, name, object, [callback = std::move(callback)](const Notification& n) {
    callback(n);
    return true;
  });
}

// Expects entries already off the list, so no new post can pick them up; `removed` stops the posts
// that copied them earlier.
void NotificationCenter::retire(std::vector<std::shared_ptr<Entry>> entries) {
  const auto self = std::this_thread::get_id();
  for (auto& e : entries) {
    std::unique_lock lock(e->mutex);
    e->removed = true;
    // The caller's own ids are let through, since a callback removing itself would otherwise wait
    // for its own return: with running {A, A} thread A passes, with {A, B} it waits for B.
    e->idle.wait(lock, [&] {
      return std::all_of(e->running.begin(), e->running.end(), [&](std::thread::id t) { return t == self; });
    });
  }
}

void NotificationCenter::removeObserver(ObserverToken token) {
  if (!token) return;
  std::vector<std::shared_ptr<Entry>> gone;
  {
    std::lock_guard lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(), [&](auto& e) { return e->id == token.id; });
    if (it == entries_.end()) return;
    gone.push_back(*it);
    entries_.erase(it);
  }
  // Called once mutex_ is released: the callback being waited for may itself need the centre, and
  // both would then hang.
  retire(std::move(gone));
}

void NotificationCenter::removeObserver(const void* owner) {
  if (!owner) return;
  std::vector<std::shared_ptr<Entry>> gone;
  {
    std::lock_guard lock(mutex_);
    // The stable form keeps the remaining entries in delivery order.
    auto it = std::stable_partition(entries_.begin(), entries_.end(), [&](auto& e) { return e->owner != owner; });
    gone.assign(it, entries_.end());
    entries_.erase(it, entries_.end());
  }
  retire(std::move(gone));
}

void NotificationCenter::removeObserver(const void* owner, std::string_view name, const void* object) {
  if (!owner) return;
  std::vector<std::shared_ptr<Entry>> gone;
  {
    std::lock_guard lock(mutex_);
    auto it = std::stable_partition(entries_.begin(), entries_.end(), [&](auto& e) {
      return !(e->owner == owner && (name.empty() || e->name == name) && (object == nullptr || e->object == object));
    });
    gone.assign(it, entries_.end());
    entries_.erase(it, entries_.end());
  }
  retire(std::move(gone));
}

void NotificationCenter::postNotification(const Notification& notification) {
  std::vector<std::shared_ptr<Entry>> targets;
  {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_)
      if (e->matches(notification)) targets.push_back(e);
  }
  const auto self = std::this_thread::get_id();
  for (auto& e : targets) {
    {
      std::lock_guard lock(e->mutex);
      // Checked under the mutex retire() sets it with: either the removal is seen here, or the
      // remover finds this thread in `running` and waits.
      if (e->removed) continue;
      e->running.push_back(self);
    }
    // Leaves the entry when the callback returns or throws, waking removers.
    struct Leave {
      Entry& e;
      std::thread::id self;
      ~Leave() {
        std::lock_guard lock(e.mutex);
        // Erases a single occurrence, so an outer call of this entry on the same thread stays
        // counted.
        e.running.erase(std::find(e.running.begin(), e.running.end(), self));
        e.idle.notify_all();
      }
    };
    bool ownerAlive;
    {
      Leave leave{*e, self};
      ownerAlive = e->delivery(notification);
    }
    if (!ownerAlive) {
      std::lock_guard lock(mutex_);
      // Searched afresh, as the list may have changed during the callback and another post may
      // have dropped the entry.
      auto it = std::find(entries_.begin(), entries_.end(), e);
      if (it != entries_.end()) entries_.erase(it);
    }
  }
}

void NotificationCenter::postNotificationName(std::string_view name, const void* object, PropertyDictionary userInfo) {
  postNotification(Notification(std::string(name), object, std::move(userInfo)));
}

std::size_t NotificationCenter::observerCount() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

ScopedNotificationObserver& ScopedNotificationObserver::operator=(ScopedNotificationObserver&& other) noexcept {
  if (this != &other) {
    reset();
    center_ = other.center_;
    token_ = other.token_;
    other.center_ = nullptr;
    other.token_ = {};
  }
  return *this;
}

void ScopedNotificationObserver::reset() {
  // The centre is held by plain pointer, so it must still exist here; clearing both fields makes a
  // second reset() do nothing.
  if (center_ && token_) center_->removeObserver(token_);
  center_ = nullptr;
  token_ = {};
}

}  // namespace foundation

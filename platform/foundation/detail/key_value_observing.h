// Inner workings of key-value observing, shared by the files that implement
// it. An observation of a key path is a Chain of Links, one Link per key,
// each registered with the object that holds that key; a Link also observes
// the key paths its key depends on, through Chains of its own whose changes
// it passes on as changes of its key.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/key_value.h"

namespace foundation::detail {

// What a Chain reports to: an observer's registration, or a Link whose key
// depends on the chain's key path.
class ChainTarget {
 public:
  virtual ~ChainTarget() = default;
  // `indexes` only for to-many changes at the last key of the path.
  virtual void pathWillChange(KeyValueChangeKind kind, const IndexSet* indexes) = 0;
  virtual void pathDidChange(KeyValueChangeKind kind, const IndexSet* indexes) = 0;
};

class Chain : public std::enable_shared_from_this<Chain> {
 public:
  Chain(Object* root, std::string_view keyPath, std::weak_ptr<ChainTarget> target);
  void start();
  void stop();
  void linkWillChange(std::size_t position, KeyValueChangeKind kind, const IndexSet* indexes);
  // Re-binds the keys after `position` to the objects now found there.
  void linkDidChange(std::size_t position, KeyValueChangeKind kind, const IndexSet* indexes);

 private:
  void bindFrom(std::size_t position);
  void unbindFrom(std::size_t position);

  Object* root_;
  std::vector<std::string> keys_;
  std::vector<std::shared_ptr<Link>> links_;
  std::weak_ptr<ChainTarget> target_;
  bool stopped_ = false;
};

class Link : public ChainTarget, public std::enable_shared_from_this<Link> {
 public:
  Link(Object* object, std::string key, std::weak_ptr<Chain> chain, std::size_t position)
      : object_(object), key_(std::move(key)), chain_(std::move(chain)), position_(position) {}

  // Registers with the object and observes the key paths the key depends on.
  void attach();
  // Unregisters and ends the dependency observations.
  void detach();
  // The object is going away: forget it without touching it further.
  void objectDestroyed();

  Object* object() const { return object_; }

  // Announcements of the object.
  void keyWillChange(KeyValueChangeKind kind, const IndexSet* indexes);
  void keyDidChange(KeyValueChangeKind kind, const IndexSet* indexes);

  // A key path the key depends on changed: that is a change of the key.
  void pathWillChange(KeyValueChangeKind, const IndexSet*) override {
    keyWillChange(KeyValueChangeKind::Setting, nullptr);
  }
  void pathDidChange(KeyValueChangeKind, const IndexSet*) override {
    keyDidChange(KeyValueChangeKind::Setting, nullptr);
  }

 private:
  void dropDependencies();

  Object* object_;
  std::string key_;
  std::weak_ptr<Chain> chain_;
  std::size_t position_;
  bool attached_ = false;
  std::vector<std::shared_ptr<Chain>> dependencies_;
};

// One registration made with addObserver or observe().
class UserObservation : public ChainTarget, public std::enable_shared_from_this<UserObservation> {
 public:
  UserObservation(Object* root, std::string keyPath, ObservingOptions options, ObservationContext context)
      : root_(root), keyPath_(std::move(keyPath)), options_(options), context_(std::move(context)) {}

  std::weak_ptr<KeyValueObserver> weakObserver;
  KeyValueObserver* rawObserver = nullptr;
  bool heldWeakly = false;
  std::function<void(const KeyValueChange&)> callback;

  void start();
  void remove();
  void rootDestroyed();

  bool isActive() const { return active_; }
  bool isLive() const { return active_ && (!heldWeakly || !weakObserver.expired()); }
  const void* observerIdentity() const { return rawObserver; }
  const std::string& keyPath() const { return keyPath_; }
  const ObservationContext& context() const { return context_; }

  void pathWillChange(KeyValueChangeKind kind, const IndexSet* indexes) override;
  void pathDidChange(KeyValueChangeKind kind, const IndexSet* indexes) override;

 private:
  PropertyValue current() const;
  PropertyValue itemsAt(const IndexSet& indexes) const;
  void deliver(const KeyValueChange& change);

  Object* root_;
  std::string keyPath_;
  ObservingOptions options_;
  ObservationContext context_;
  std::shared_ptr<Chain> chain_;
  // One entry per open will: whether the old value was taken, and the value.
  std::vector<std::pair<bool, PropertyValue>> pending_;
  bool active_ = true;
};

class ObservationInfo {
 public:
  std::vector<std::pair<std::string, std::shared_ptr<Link>>> links;
  std::vector<std::shared_ptr<UserObservation>> observations;
};

}  // namespace foundation::detail

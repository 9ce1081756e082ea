// Key-value observing: registrations, announcements, key-path chains that
// re-bind when an object along the path changes, and dependent keys.
#include <algorithm>

#include "foundation/detail/key_value_observing.h"
#include "foundation/strings.h"

namespace foundation {
namespace detail {

namespace {

// The (object, key) pairs whose dependencies are being expanded on this
// thread; a key that depends on itself, directly or round a cycle, is not
// expanded again.
thread_local std::vector<std::pair<const Object*, std::string>> expanding;

// Setting reports the whole value at the end of the path; the other kinds report the items at some
// indexes of a collection.
bool isToMany(KeyValueChangeKind kind) { return kind != KeyValueChangeKind::Setting; }

}  // namespace

// ---- Chain ----

Chain::Chain(Object* root, std::string_view keyPath, std::weak_ptr<ChainTarget> target)
    : root_(root), keys_(split(keyPath, ".")), target_(std::move(target)) {}

// Binding waits for this call because bindFrom passes weak_from_this() to the links, and that is
// empty until a shared_ptr owns the chain.
void Chain::start() { bindFrom(0); }

void Chain::stop() {
  if (stopped_) return;
  // Set before the links go, so that a bindFrom still running further up the stack sees it and
  // makes no more of them.
  stopped_ = true;
  unbindFrom(0);
}

// Drops the links from the end back to position, so with three links and position 1, links 2 and 1
// go and link 0 stays. Each leaves links_ before it is detached, so a call that comes back in here
// finds the list consistent.
void Chain::unbindFrom(std::size_t position) {
  while (links_.size() > position) {
    auto link = std::move(links_.back());
    links_.pop_back();
    link->detach();
  }
}

// Keeps links_ a gapless run from the start of the path, where link i watches keys_[i] on the
// object reached through the keys before it. For "a.b.c", a change of a calls bindFrom(1): if a
// now holds another object, links 1 and 2 are dropped and made again on the new objects; if it
// holds the same one, link 1 stays and the check moves on to link 2.
void Chain::bindFrom(std::size_t position) {
  if (stopped_ || position > links_.size()) return;
  for (std::size_t i = position; i < keys_.size(); ++i) {
    // The object that holds key i: the root, or the value of the key before.
    std::shared_ptr<Object> keep;  // holds the object while its link is made
    Object* holder = root_;
    if (i > 0) {
      Object* previous = i - 1 < links_.size() ? links_[i - 1]->object() : nullptr;
      if (previous) keep = previous->valueForKey(keys_[i - 1]).object();
      holder = keep.get();
    }
    // The test for a holder is needed because two nulls would otherwise count as the same object
    // and keep a link that watches nothing.
    if (i < links_.size() && links_[i]->object() == holder && holder) continue;
    unbindFrom(i);
    // A nil along the way cuts the path short here. The links before it stay, and a later change
    // of one of their keys binds the rest.
    if (!holder) return;
    auto link = std::make_shared<Link>(holder, keys_[i], weak_from_this(), i);
    // Listed before it is attached: attaching asks the object for its dependencies, and if that
    // stops the chain, unbindFrom must find this link to detach it.
    links_.push_back(link);
    link->attach();
    if (stopped_) return;  // an expansion may have ended the observation
  }
}

// A change of the last key passes on with its kind and indexes. A change further up replaces
// everything below it, so it is passed on as a Setting without indexes: on "document.pages",
// inserting a page stays an insertion, while a new document is a Setting.
void Chain::linkWillChange(std::size_t position, KeyValueChangeKind kind, const IndexSet* indexes) {
  // Holds the chain through the call, in which the target may let go of it.
  auto self = shared_from_this();
  if (stopped_) return;
  auto target = target_.lock();
  if (!target) return;
  bool last = position + 1 == keys_.size();
  target->pathWillChange(last ? kind : KeyValueChangeKind::Setting, last ? indexes : nullptr);
}

void Chain::linkDidChange(std::size_t position, KeyValueChangeKind kind, const IndexSet* indexes) {
  auto self = shared_from_this();
  if (stopped_) return;
  bool last = position + 1 == keys_.size();
  // The links past the changed key move to the new objects before the target hears of the change,
  // so whatever it does in response is already observed. The will side leaves them alone, since
  // the old objects are still in place then.
  if (!last) bindFrom(position + 1);
  auto target = target_.lock();
  // stopped_ is read a second time because bindFrom runs code of the observed objects, which may
  // have ended the observation.
  if (!target || stopped_) return;
  target->pathDidChange(last ? kind : KeyValueChangeKind::Setting, last ? indexes : nullptr);
}

// ---- Link ----

void Link::attach() {
  if (!object_ || attached_) return;
  attached_ = true;
  object_->addLink(key_, shared_from_this());
  auto mark = std::make_pair(static_cast<const Object*>(object_), key_);
  // The link itself is registered by now; what is skipped is its dependencies. If a depends on b
  // and b on a, attaching a expands b, whose link on a is added but goes no further.
  if (std::find(expanding.begin(), expanding.end(), mark) != expanding.end()) return;
  expanding.push_back(mark);
  // Removes the mark on every way out, the early return in the loop included. Nested attaches
  // finish before this one, so the last mark is this link's own.
  struct Pop {
    ~Pop() { expanding.pop_back(); }
  } pop;
  // The link is the target of its dependency chains. They hold it weakly, so the link owning the
  // chains makes no ownership cycle.
  std::weak_ptr<ChainTarget> self = std::static_pointer_cast<ChainTarget>(shared_from_this());
  for (auto& path : object_->keyPathsForValuesAffectingValueForKey(key_)) {
    if (path.empty()) continue;
    auto chain = std::make_shared<Chain>(object_, path, self);
    // Stored before it starts, so that a detach during the start finds it in dependencies_ and
    // stops it.
    dependencies_.push_back(chain);
    chain->start();
    if (!attached_) return;
  }
}

void Link::dropDependencies() {
  // The list is emptied before any chain is stopped, so a call back into this method finds nothing
  // left to do.
  auto deps = std::move(dependencies_);
  dependencies_.clear();
  for (auto& d : deps) d->stop();
}

// The object's table is one of the owners of this link and gives it up in removeLink, so the
// caller must hold a reference of its own, as unbindFrom does.
void Link::detach() {
  if (!attached_) return;
  attached_ = false;
  if (object_) object_->removeLink(this);
  dropDependencies();
}

// Called from the object's destructor, which has already taken its table away, so there is no
// removeLink here. Clearing object_ keeps the link from reaching the object again.
void Link::objectDestroyed() {
  object_ = nullptr;
  attached_ = false;
  dropDependencies();
}

void Link::keyWillChange(KeyValueChangeKind kind, const IndexSet* indexes) {
  auto self = shared_from_this();
  // announce works on a copy of the list, so a link detached by an earlier one in the same round
  // is still called and has to drop out here.
  if (!attached_) return;
  if (auto chain = chain_.lock()) chain->linkWillChange(position_, kind, indexes);
}

void Link::keyDidChange(KeyValueChangeKind kind, const IndexSet* indexes) {
  auto self = shared_from_this();
  if (!attached_) return;
  if (auto chain = chain_.lock()) chain->linkDidChange(position_, kind, indexes);
}

// ---- UserObservation ----

void UserObservation::start() {
  auto self = shared_from_this();
  chain_ = std::make_shared<Chain>(root_, keyPath_, std::static_pointer_cast<ChainTarget>(self));
  chain_->start();
  // Starting the chain may already have ended the observation, hence the test of active_. The
  // first delivery carries the current value if New was asked for as well, and no old value.
  if (active_ && hasOption(options_, ObservingOptions::Initial)) {
    KeyValueChange change;
    if (hasOption(options_, ObservingOptions::New)) {
      change.hasNew = true;
      change.newValue = current();
    }
    deliver(change);
  }
}

// Ends the observation once; later calls return at the flag. The root's list may hold the last
// reference, which dropObservation releases, so self keeps this object alive to the end.
void UserObservation::remove() {
  auto self = shared_from_this();
  if (!active_) return;
  active_ = false;
  if (chain_) chain_->stop();
  Object* root = root_;
  root_ = nullptr;
  if (root) root->dropObservation(this);
}

// Like remove, but without dropObservation, since the destructor of the root is walking the list
// at this point.
void UserObservation::rootDestroyed() {
  active_ = false;
  root_ = nullptr;
  if (chain_) chain_->stop();
}

PropertyValue UserObservation::current() const { return root_ ? root_->valueForKeyPath(keyPath_) : PropertyValue(); }

PropertyValue UserObservation::itemsAt(const IndexSet& indexes) const {
  PropertyValue all = current();
  if (auto* objects = all.objects()) return PropertyValue(objectsAtIndexes(*objects, indexes));
  if (auto* values = all.toValue().array()) return PropertyValue(Value(objectsAtIndexes(*values, indexes)));
  return {};
}

// Runs before the value changes, the last moment the old one can be read. It leaves an entry on
// pending_ whether or not Old was asked for, so that each pathDidChange has its own to take. The
// entries form a stack: when changes nest, the inner did takes the inner entry.
void UserObservation::pathWillChange(KeyValueChangeKind kind, const IndexSet* indexes) {
  auto self = shared_from_this();
  if (!active_) return;
  bool wantOld = hasOption(options_, ObservingOptions::Old);
  PropertyValue old;
  if (wantOld) {
    if (!isToMany(kind))
      old = current();
    else if (indexes && kind != KeyValueChangeKind::Insertion)
      old = itemsAt(*indexes);
  }
  // An insertion replaces nothing, so hasOld stays false for it even when Old was asked for.
  bool tookOld = wantOld && !(isToMany(kind) && kind == KeyValueChangeKind::Insertion);
  // Pushed before the prior notice goes out, so that a change the observer makes during the notice
  // stacks above this entry and not below it.
  pending_.emplace_back(tookOld, old);
  if (hasOption(options_, ObservingOptions::Prior)) {
    KeyValueChange change;
    change.kind = kind;
    change.prior = true;
    change.hasOld = tookOld;
    change.oldValue = old;
    if (indexes) change.indexes = *indexes;
    deliver(change);
  }
}

void UserObservation::pathDidChange(KeyValueChangeKind kind, const IndexSet* indexes) {
  auto self = shared_from_this();
  if (!active_) return;
  KeyValueChange change;
  change.kind = kind;
  // Empty when the observation began between the will and the did; the change is then delivered
  // without an old value.
  if (!pending_.empty()) {
    change.hasOld = pending_.back().first;
    change.oldValue = std::move(pending_.back().second);
    pending_.pop_back();
  }
  // Removed items have no new value. For the other to-many kinds the indexes are applied to the
  // list after the change: inserting b at 1 into [a, c] gives [a, b, c], and the new value is [b].
  if (hasOption(options_, ObservingOptions::New) && kind != KeyValueChangeKind::Removal) {
    change.hasNew = true;
    change.newValue = isToMany(kind) && indexes ? itemsAt(*indexes) : current();
  }
  if (indexes) change.indexes = *indexes;
  deliver(change);
}

void UserObservation::deliver(const KeyValueChange& change) {
  // The observer may remove this observation while it is being told, and keyPath_, context_ and
  // the callback have to last until it returns.
  auto self = shared_from_this();
  if (!active_) return;
  if (heldWeakly) {
    // The lock also keeps the observer alive for the length of the call.
    auto observer = weakObserver.lock();
    if (!observer) {
      remove();  // the observer went away without removing itself
      return;
    }
    observer->observeValueForKeyPath(keyPath_, root_, change, context_);
  } else if (rawObserver) {
    rawObserver->observeValueForKeyPath(keyPath_, root_, change, context_);
  } else if (callback) {
    callback(change);
  }
}

}  // namespace detail

// ---- Object ----

Object::Object() = default;

// Observations and links stay with the original; the copy starts without any.
Object::Object(const Object& other) : std::enable_shared_from_this<Object>(other) {}

Object::~Object() {
  std::unique_ptr<detail::ObservationInfo> info;
  {
    std::lock_guard lock(observationMutex_);
    // Taken out under the lock and worked through without it, because links that are not yet told
    // may still call removeLink, which takes the same mutex and then finds no table.
    info = std::move(observationInfo_);
  }
  if (!info) return;
  // Links on this object first, so that ending the observations rooted here
  // does not reach back into it.
  for (auto& entry : info->links) entry.second->objectDestroyed();
  for (auto& o : info->observations) o->rootDestroyed();
}

void Object::addLink(std::string key, std::shared_ptr<detail::Link> link) {
  std::lock_guard lock(observationMutex_);
  if (!observationInfo_) observationInfo_ = std::make_unique<detail::ObservationInfo>();
  observationInfo_->links.emplace_back(std::move(key), std::move(link));
}

void Object::removeLink(const detail::Link* link) {
  // Locals are destroyed in reverse order, so declaring this before the guard lets the link's
  // destructor run with the mutex free.
  std::shared_ptr<detail::Link> gone;  // released after the lock
  std::lock_guard lock(observationMutex_);
  if (!observationInfo_) return;
  auto& links = observationInfo_->links;
  auto it = std::find_if(links.begin(), links.end(), [&](auto& e) { return e.second.get() == link; });
  if (it == links.end()) return;
  gone = std::move(it->second);
  links.erase(it);
}

std::shared_ptr<detail::UserObservation> Object::addObservation(std::shared_ptr<detail::UserObservation> o) {
  {
    std::lock_guard lock(observationMutex_);
    if (!observationInfo_) observationInfo_ = std::make_unique<detail::ObservationInfo>();
    observationInfo_->observations.push_back(o);
  }
  // Started after the lock is released, since binding adds links to this same object and addLink
  // locks again. It is listed first, so an observer that removes itself during the initial
  // delivery is found.
  o->start();
  return o;
}

void Object::dropObservation(const detail::UserObservation* o) {
  std::shared_ptr<detail::UserObservation> gone;  // released after the lock
  std::lock_guard lock(observationMutex_);
  if (!observationInfo_) return;
  auto& list = observationInfo_->observations;
  auto it = std::find_if(list.begin(), list.end(), [&](auto& e) { return e.get() == o; });
  if (it == list.end()) return;
  gone = std::move(*it);
  list.erase(it);
}

void Object::addObserver(std::weak_ptr<KeyValueObserver> observer, std::string_view keyPath, ObservingOptions options,
                         ObservationContext context) {
  auto strong = observer.lock();
  // An observer that is already gone, or an empty path, registers nothing and reports nothing.
  if (!strong || keyPath.empty()) return;
  auto o = std::make_shared<detail::UserObservation>(this, std::string(keyPath), options, std::move(context));
  o->heldWeakly = true;
  o->weakObserver = observer;
  // With heldWeakly set, deliver calls through weakObserver and does not use this pointer.
  o->rawObserver = strong.get();
  strong.reset();
  addObservation(std::move(o));
}

// The pointer is kept as given and does not keep the observer alive, so the observer must be
// removed before it is destroyed.
void Object::addObserver(KeyValueObserver* observer, std::string_view keyPath, ObservingOptions options,
                         ObservationContext context) {
  if (!observer || keyPath.empty()) return;
  auto o = std::make_shared<detail::UserObservation>(this, std::string(keyPath), options, std::move(context));
  o->rawObserver = observer;
  addObservation(std::move(o));
}

KeyValueObservation Object::observe(std::string_view keyPath, ObservingOptions options,
                                    std::function<void(const KeyValueChange&)> callback) {
  if (!callback || keyPath.empty()) return {};
  auto o = std::make_shared<detail::UserObservation>(this, std::string(keyPath), options, ObservationContext());
  o->callback = std::move(callback);
  // Taken before o is moved away. The object owns the observation; the handle refers to it weakly
  // and does not extend its life.
  std::weak_ptr<detail::UserObservation> weak = o;
  addObservation(std::move(o));
  return KeyValueObservation(weak);
}

// Ends one registration, the newest that matches: an observer added twice for the same path needs
// two calls. The answer is false when nothing matched.
bool Object::removeObserver(const KeyValueObserver* observer, std::string_view keyPath) {
  std::shared_ptr<detail::UserObservation> found;
  {
    std::lock_guard lock(observationMutex_);
    if (!observationInfo_ || !observer) return false;
    auto& list = observationInfo_->observations;
    for (auto it = list.rbegin(); it != list.rend(); ++it)
      if ((*it)->isActive() && (*it)->observerIdentity() == observer && (*it)->keyPath() == keyPath) {
        found = *it;
        break;
      }
  }
  // Done outside the lock, because remove comes back through dropObservation, which takes it.
  if (found) found->remove();
  return found != nullptr;
}

// Matches the context too, so that one observer registered twice on the same path can say which
// registration to end.
bool Object::removeObserver(const KeyValueObserver* observer, std::string_view keyPath,
                            const ObservationContext& context) {
  std::shared_ptr<detail::UserObservation> found;
  {
    std::lock_guard lock(observationMutex_);
    if (!observationInfo_ || !observer) return false;
    auto& list = observationInfo_->observations;
    for (auto it = list.rbegin(); it != list.rend(); ++it)
      if ((*it)->isActive() && (*it)->observerIdentity() == observer && (*it)->keyPath() == keyPath &&
          (*it)->context() == context) {
        found = *it;
        break;
      }
  }
  if (found) found->remove();
  return found != nullptr;
}

void Object::removeObserver(const KeyValueObserver* observer) {
  // Collected first, since each remove erases from the list being searched.
  std::vector<std::shared_ptr<detail::UserObservation>> found;
  {
    std::lock_guard lock(observationMutex_);
    if (!observationInfo_ || !observer) return;
    for (auto& o : observationInfo_->observations)
      if (o->isActive() && o->observerIdentity() == observer) found.push_back(o);
  }
  for (auto& o : found) o->remove();
}

std::size_t Object::observationCount() const {
  std::lock_guard lock(observationMutex_);
  if (!observationInfo_) return 0;
  // The list can still hold the entry of a weakly held observer that has died, until a delivery
  // finds it gone, so the entries are asked and not merely counted.
  return static_cast<std::size_t>(std::count_if(observationInfo_->observations.begin(),
                                                observationInfo_->observations.end(),
                                                [](auto& o) { return o->isLive(); }));
}

void Object::announce(bool will, KeyValueChangeKind kind, const IndexSet* indexes, std::string_view key) {
  // The links are copied under the lock and called without it, as observers may add or remove
  // observations meanwhile. Links added during the round are not told of this change.
  std::vector<std::shared_ptr<detail::Link>> targets;
  {
    std::lock_guard lock(observationMutex_);
    if (!observationInfo_) return;
    for (auto& [k, link] : observationInfo_->links)
      if (k == key) targets.push_back(link);
  }
  for (auto& link : targets) {
    if (will)
      link->keyWillChange(kind, indexes);
    else
      link->keyDidChange(kind, indexes);
  }
}

// Call this before the value changes and didChangeValueForKey after it, for the same key; the old
// value is read here.
void Object::willChangeValueForKey(std::string_view key) {
  announce(true, KeyValueChangeKind::Setting, nullptr, key);
}

void Object::didChangeValueForKey(std::string_view key) {
  announce(false, KeyValueChangeKind::Setting, nullptr, key);
}

// A Setting concerns the whole value, so indexes passed with it are dropped.
void Object::willChange(KeyValueChangeKind kind, const IndexSet& indexes, std::string_view key) {
  announce(true, kind, kind == KeyValueChangeKind::Setting ? nullptr : &indexes, key);
}

void Object::didChange(KeyValueChangeKind kind, const IndexSet& indexes, std::string_view key) {
  announce(false, kind, kind == KeyValueChangeKind::Setting ? nullptr : &indexes, key);
}

// ---- KeyValueObservation ----

KeyValueObservation& KeyValueObservation::operator=(KeyValueObservation&& other) noexcept {
  // Without this test, assigning a handle to itself would end the observation it holds.
  if (this != &other) {
    reset();
    observation_ = std::move(other.observation_);
    other.observation_.reset();
  }
  return *this;
}

void KeyValueObservation::reset() {
  auto o = observation_.lock();
  // The handle is emptied before remove runs, so a callback that looks at it meanwhile finds it
  // inactive.
  observation_.reset();
  if (o) o->remove();
}

bool KeyValueObservation::isActive() const {
  auto o = observation_.lock();
  return o && o->isActive();
}

}  // namespace foundation

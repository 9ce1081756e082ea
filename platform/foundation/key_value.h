// Observable objects: key-value coding (properties read and written by key
// and key path) and key-value observing (change notices for key paths, with
// dependent keys, to-many changes and paths through related objects).
//
// A class describes its properties once, in keyValueClass():
//
//   const foundation::KeyValueClass& SCBounds::keyValueClass() const {
//     static const auto cls = foundation::KeyValueClass::describe<SCBounds>(Object::keyValueClass(), [](auto& c) {
//       c.property("rotationAngle", &SCBounds::rotationAngle, &SCBounds::setRotationAngle);
//       c.property("size", &SCBounds::size);                    // read-only
//       c.manual("rotationAngle");                              // the setter announces itself
//       c.affectedBy("adjustedSize", {"size", "rotationAngle"});
//     });
//     return cls;
//   }
//
// Setters announce their change: an automatic one with
// setAutomatically("key", field_, value) (announced unless the class turned
// automatic notices off for the key), a manual one with
// willChangeValueForKey / didChangeValueForKey around the store.
//
// Observers implement KeyValueObserver and register with addObserver (held
// weakly when given by shared pointer), or take a callback with observe(),
// whose handle ends the observation when it goes away. Notices are delivered
// synchronously on the thread that announces the change. Observations may be
// added and removed at any time, also from inside a notice. Add observations
// after construction: a constructor sees only its base class's description.
//
// Threads: observing is confined to one thread per observed object. Every
// use of an object's observations (adding and removing them, ending a
// KeyValueObservation handle, and the setters and will/did announcements
// that produce notices) happens on the one thread that owns the object: the
// main thread for the programs' models, a queue's or worker's thread for
// objects it keeps to itself. Objects joined by an observed key path share
// that thread. Another thread that wants to change an observed object, or to
// stop observing it, hands that to the owner's run loop or queue
// (RunLoop::perform, DispatchQueue::async). Each object's tables are locked,
// so objects owned by different threads may be used at the same time and
// observationCount() may be read from anywhere; but two threads using the
// observations of one object at once is a programming error (notices may be
// lost or doubled, or carry the wrong old value).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/geometry.h"
#include "foundation/index_set.h"
#include "foundation/property_value.h"

namespace foundation {

namespace detail {
class ObservationInfo;
class UserObservation;
class Link;
class Chain;
}  // namespace detail

// The kind of a change notice (the values are those stored by the platform).
enum class KeyValueChangeKind { Setting = 1, Insertion = 2, Removal = 3, Replacement = 4 };

// What an observer asks for.
enum class ObservingOptions : unsigned {
  None = 0,
  New = 0x01,      // the new value in each notice
  Old = 0x02,      // the old value in each notice
  Initial = 0x04,  // one notice at once, when the observation is added
  Prior = 0x08,    // a notice before each change as well as after it
};
constexpr ObservingOptions operator|(ObservingOptions a, ObservingOptions b) {
  return static_cast<ObservingOptions>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool hasOption(ObservingOptions set, ObservingOptions option) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(option)) != 0;
}

// One change notice. For to-many changes `indexes` holds the affected
// indexes, and the old and new values are arrays of just the affected items
// (removed or replaced items before, inserted or replacing items after).
struct KeyValueChange {
  KeyValueChangeKind kind = KeyValueChangeKind::Setting;
  bool hasOld = false;  // Old was asked for (oldValue may still be nil)
  PropertyValue oldValue;
  bool hasNew = false;  // New was asked for and this is no prior notice
  PropertyValue newValue;
  std::optional<IndexSet> indexes;
  bool prior = false;  // sent before the change (Prior option)
};

// The context given with an observation and handed back with its notices:
// none, a text (compared by its characters, so equal constants from
// different places match) or the identity of an object (compared by address;
// the object is not retained).
class ObservationContext {
 public:
  ObservationContext() = default;
  ObservationContext(const char* text) : kind_(text ? Kind::Text : Kind::None), text_(text ? text : "") {}
  ObservationContext(std::string text) : kind_(Kind::Text), text_(std::move(text)) {}
  ObservationContext(std::string_view text) : kind_(Kind::Text), text_(text) {}
  template <class T>
    requires(!std::is_same_v<std::remove_cv_t<T>, char>)
  ObservationContext(T* pointer) : kind_(pointer ? Kind::Pointer : Kind::None), pointer_(pointer) {}
  template <class T>
  ObservationContext(const std::shared_ptr<T>& object) : ObservationContext(object.get()) {}

  bool isNone() const { return kind_ == Kind::None; }
  const std::string* text() const { return kind_ == Kind::Text ? &text_ : nullptr; }
  const void* pointer() const { return kind_ == Kind::Pointer ? pointer_ : nullptr; }
  // The pointer given at registration, as the caller knows its type.
  template <class T>
  T* pointerAs() const {
    return static_cast<T*>(const_cast<void*>(pointer()));
  }
  bool operator==(const ObservationContext& o) const {
    return kind_ == o.kind_ && (kind_ != Kind::Text || text_ == o.text_) && (kind_ != Kind::Pointer || pointer_ == o.pointer_);
  }

 private:
  enum class Kind { None, Text, Pointer };
  Kind kind_ = Kind::None;
  std::string text_;
  const void* pointer_ = nullptr;
};

// The receiver of change notices. `object` is the object the observation
// was added to; it is valid for the time of the call.
class KeyValueObserver {
 public:
  virtual ~KeyValueObserver() = default;
  virtual void observeValueForKeyPath(const std::string& keyPath, Object* object, const KeyValueChange& change,
                                      const ObservationContext& context) = 0;
};

// Handle of an observation made with Object::observe(): ends it when reset or
// destroyed. Ending it after the observed object is gone is harmless.
class KeyValueObservation {
 public:
  KeyValueObservation() = default;
  KeyValueObservation(KeyValueObservation&&) noexcept = default;
  KeyValueObservation& operator=(KeyValueObservation&& other) noexcept;
  ~KeyValueObservation() { reset(); }

  void reset();
  bool isActive() const;

 private:
  friend class Object;
  explicit KeyValueObservation(std::weak_ptr<detail::UserObservation> o) : observation_(std::move(o)) {}
  std::weak_ptr<detail::UserObservation> observation_;
};

class KeyValueClass;

// The base of every observable object. Objects are normally owned by
// shared pointers; copies start without observers.
class Object : public std::enable_shared_from_this<Object> {
 public:
  Object();
  Object(const Object&);
  Object& operator=(const Object&) { return *this; }
  virtual ~Object();

  // "<ClassName: 0x...>" unless a class says more.
  virtual std::string description() const;

  // ---- Key-value coding ----

  // The description of this object's class (the root description here).
  virtual const KeyValueClass& keyValueClass() const;

  // The value of a property; valueForUndefinedKey for keys the class lacks.
  virtual PropertyValue valueForKey(std::string_view key) const;
  // Writes a property through its setter. False for a read-only property, a
  // nil given to a scalar (see setNilValueForKey) or an undefined key that
  // setValueForUndefinedKey does not take.
  virtual bool setValueForKey(const PropertyValue& value, std::string_view key);
  // Follows a dotted path: through objects, through dictionaries (by entry),
  // and through arrays of objects (giving the array of each item's value).
  PropertyValue valueForKeyPath(std::string_view keyPath) const;
  // Sets the last key of the path on the object (or on each object of the
  // array) that the rest of the path leads to.
  bool setValueForKeyPath(const PropertyValue& value, std::string_view keyPath);
  // The values of several keys (nil values included), and writes of several
  // keys in the dictionary's order; the latter is false when any write was refused.
  PropertyDictionary dictionaryWithValuesForKeys(const std::vector<std::string>& keys) const;
  bool setValuesForKeysWithDictionary(const PropertyDictionary& keyedValues);

  // Nil by default.
  virtual PropertyValue valueForUndefinedKey(std::string_view key) const;
  // Takes nothing by default (false).
  virtual bool setValueForUndefinedKey(const PropertyValue& value, std::string_view key);
  // A nil for a scalar property; takes nothing by default (false).
  virtual bool setNilValueForKey(std::string_view key);

  // ---- Key-value observing ----

  // The observer is not retained: a registration whose observer is gone is
  // skipped and dropped.
  void addObserver(std::weak_ptr<KeyValueObserver> observer, std::string_view keyPath,
                   ObservingOptions options = ObservingOptions::None, ObservationContext context = {});
  // The observer is not retained and must be removed before it goes away.
  void addObserver(KeyValueObserver* observer, std::string_view keyPath,
                   ObservingOptions options = ObservingOptions::None, ObservationContext context = {});
  // Removes the most recent matching registration; false when there is none.
  bool removeObserver(const KeyValueObserver* observer, std::string_view keyPath);
  bool removeObserver(const KeyValueObserver* observer, std::string_view keyPath, const ObservationContext& context);
  // Every registration of the observer on this object.
  void removeObserver(const KeyValueObserver* observer);

  // An observation that calls back; it lasts as long as the handle.
  [[nodiscard]] KeyValueObservation observe(std::string_view keyPath, ObservingOptions options,
                                            std::function<void(const KeyValueChange&)> callback);

  // Announcing changes. Pairs nest; each did matches the latest open will of
  // the same key for each observer.
  void willChangeValueForKey(std::string_view key);
  void didChangeValueForKey(std::string_view key);
  // To-many changes at indexes of an array-valued key. For removal and
  // replacement the old items are read at will time, for insertion and
  // replacement the new items at did time.
  void willChange(KeyValueChangeKind kind, const IndexSet& indexes, std::string_view key);
  void didChange(KeyValueChangeKind kind, const IndexSet& indexes, std::string_view key);

  // True unless the class declared the key manual.
  virtual bool automaticallyNotifiesObserversForKey(std::string_view key) const;
  // The key paths whose changes count as changes of key: the class's
  // affectedBy declaration, none by default.
  virtual std::vector<std::string> keyPathsForValuesAffectingValueForKey(std::string_view key) const;

  // Registrations added to this object (for tests and diagnostics).
  std::size_t observationCount() const;

 protected:
  // For setters: runs `change` between the will and did of key unless the
  // class announces key itself.
  template <class F>
  void changeAutomatically(std::string_view key, F&& change) {
    if (!automaticallyNotifiesObserversForKey(key)) {
      change();
      return;
    }
    willChangeValueForKey(key);
    change();
    didChangeValueForKey(key);
  }
  template <class T, class U>
  void setAutomatically(std::string_view key, T& field, U&& value) {
    changeAutomatically(key, [&] { field = std::forward<U>(value); });
  }

 private:
  friend class detail::UserObservation;
  friend class detail::Link;
  friend class detail::Chain;

  void announce(bool will, KeyValueChangeKind kind, const IndexSet* indexes, std::string_view key);
  std::shared_ptr<detail::UserObservation> addObservation(std::shared_ptr<detail::UserObservation> o);
  void removeLink(const detail::Link* link);
  void addLink(std::string key, std::shared_ptr<detail::Link> link);
  void dropObservation(const detail::UserObservation* o);

  mutable std::mutex observationMutex_;
  std::unique_ptr<detail::ObservationInfo> observationInfo_;
};

// The key-value description of a class: its properties (getter and optional
// setter), the keys it announces itself, and the key paths each key depends
// on. Lookups fall back to the superclass's description.
class KeyValueClass {
 public:
  using Getter = std::function<PropertyValue(const Object&)>;
  // Answers false when the value could not be taken (a nil for a scalar).
  using Setter = std::function<bool(Object&, const PropertyValue&)>;
  struct Property {
    std::string key;
    Getter get;
    Setter set;  // empty: read-only
  };

  explicit KeyValueClass(const KeyValueClass* superclass = nullptr) : superclass_(superclass) {}

  // The empty description that Object itself has.
  static const KeyValueClass& root();

  const KeyValueClass* superclass() const { return superclass_; }
  const Property* property(std::string_view key) const;
  // Every property key, the superclass's first.
  std::vector<std::string> keys() const;
  // The key paths declared to affect key here or in a superclass (nearest wins).
  const std::vector<std::string>* keyPathsAffecting(std::string_view key) const;
  bool isManual(std::string_view key) const;

  template <class T>
  class Builder {
   public:
    explicit Builder(KeyValueClass& c) : c_(c) {}

    // A property read by a const member function and, when given, written by
    // a member function taking one argument (converted with PropertyValue::as).
    template <class R>
    Builder& property(std::string key, R (T::*getter)() const) {
      c_.add({std::move(key), getterOf(getter), {}});
      return *this;
    }
    template <class R, class A, class SR>
    Builder& property(std::string key, R (T::*getter)() const, SR (T::*setter)(A)) {
      std::string k = key;
      c_.add({std::move(key), getterOf(getter), [setter, k](Object& o, const PropertyValue& v) {
                using D = std::remove_cvref_t<A>;
                if (v.isNil() && (std::is_arithmetic_v<D> || std::is_enum_v<D> || std::is_same_v<D, Point> ||
                                  std::is_same_v<D, Size> || std::is_same_v<D, Rect>))
                  return o.setNilValueForKey(k);
                (static_cast<T&>(o).*setter)(v.as<D>());
                return true;
              }});
      return *this;
    }
    // A property given by functions.
    Builder& property(std::string key, std::function<PropertyValue(const T&)> get,
                      std::function<void(T&, const PropertyValue&)> set = {}) {
      Setter s;
      if (set)
        s = [set](Object& o, const PropertyValue& v) {
          set(static_cast<T&>(o), v);
          return true;
        };
      c_.add({std::move(key), [get](const Object& o) { return get(static_cast<const T&>(o)); }, std::move(s)});
      return *this;
    }
    // Observers of key are told whenever a value at one of these key paths
    // (from an object of this class) changes. Replaces an inherited answer.
    Builder& affectedBy(std::string key, std::vector<std::string> keyPaths) {
      c_.affecting_.emplace_back(std::move(key), std::move(keyPaths));
      return *this;
    }
    // The class announces changes of key itself; setAutomatically leaves it alone.
    Builder& manual(std::string key) {
      c_.manual_.push_back(std::move(key));
      return *this;
    }

   private:
    template <class R>
    static Getter getterOf(R (T::*getter)() const) {
      return [getter](const Object& o) { return makePropertyValue((static_cast<const T&>(o).*getter)()); };
    }
    KeyValueClass& c_;
  };

  template <class T, class F>
  static KeyValueClass describe(const KeyValueClass& superclass, F&& fill) {
    KeyValueClass c(&superclass);
    Builder<T> builder(c);
    fill(builder);
    return c;
  }

 private:
  void add(Property p);
  const KeyValueClass* superclass_ = nullptr;
  std::vector<Property> properties_;
  std::vector<std::pair<std::string, std::vector<std::string>>> affecting_;
  std::vector<std::string> manual_;
};

// The value at a key path of any property value (see valueForKeyPath).
PropertyValue valueForKeyPath(const PropertyValue& value, std::string_view keyPath);

}  // namespace foundation

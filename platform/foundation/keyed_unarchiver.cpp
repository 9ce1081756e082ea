// The keyed unarchiver: checks the archive's envelope once, then reads each
// object entry on first reference (making the object before reading its
// keys, so references back to it answer it), checking every class against
// the allowed list and every slot against what the caller asks for. Any
// fault fails the coder; nothing here throws or reads what it did not check.
#include "foundation/class_registry.h"
#include "foundation/detail/keyed_archive_format.h"
#include "foundation/key_value.h"
#include "foundation/keyed_archiver.h"
#include "foundation/strings.h"

namespace foundation {

namespace fmt = detail::archive;

namespace {

// Reading is set before an object's keys are read, so that a reference back to it from inside gets
// the object under way and does not start it again without end.
enum class EntryState : std::uint8_t { Unread, Reading, Done };

struct Entry {
  EntryState state = EntryState::Unread;
  PropertyValue object;
};

// What a slot holds: a plain value (tag empty, inner = the value) or a
// one-key dictionary (tag = its key, inner = its value).
struct Slot {
  std::string_view tag;
  const Value* inner = nullptr;
};

std::string wrongType(std::string_view key, const char* expected) {
  return "The value for key \"" + std::string(key) + "\" is not " + expected;
}

// Tells a plain value from a tagged one: 5 gives an empty tag and itself, {"x": 5} gives the tag
// "x" and 5. inner is set in every case, so callers may follow it without a test.
Slot slotOf(const Value& value) {
  auto* d = value.dictionary();
  if (!d) return {{}, &value};
  // A dictionary without exactly one key is no slot; this text is what the error message shows for
  // it.
  if (d->size() != 1) return {"(dictionary)", &value};
  auto [key, inner] = *d->begin();
  return {key, &inner};
}

}  // namespace

struct KeyedUnarchiver::State {
  KeyedUnarchiver& coder;
  // top, objects and the dictionaries in current point into this value, so it must not change once
  // they are set.
  Value archive;
  const Dictionary* top = nullptr;
  const Array* objects = nullptr;
  std::vector<Entry> entries;
  std::vector<std::string> allowed;
  // The keys being read: the top level, then each object in initWithCoder.
  std::vector<const Dictionary*> current;
  // The objects in initWithCoder, outermost first.
  std::vector<const Object*> decoding;
  std::size_t depth = 0;
  std::size_t maxObjects = fmt::kDefaultMaxObjects;

  explicit State(KeyedUnarchiver& c) : coder(c) {}

  bool fail(std::string description) {
    // Answers false so that checks can fail and return in one statement.
    coder.fail(kCoderReadCorruptError, std::move(description));
    return false;
  }

  // One level deeper, or a failure past the limit.
  bool enter() {
    if (depth >= coder.maxDepth_)
      return fail(format("The keyed archive nests values more than %zu deep", coder.maxDepth_));
    ++depth;
    return true;
  }

  // The slot at a key of the keys being read; nullptr when absent or failed.
  const Value* lookup(std::string_view key) const {
    // After a failure every key looks absent, so the decode calls still to come from an
    // initWithCoder fall through to their defaults and do no more work.
    if (coder.failed() || current.empty()) return nullptr;
    return current.back()->find(key);
  }

  // Undoes the archiver's tagging of plain values. Tag and content are checked together: an array
  // tag over something other than an array falls through to the malformed case at the end.
  std::optional<Value> plist(const Value& value) {
    Slot slot = slotOf(value);
    if (slot.tag.empty()) {
      // Only scalars stand for themselves; containers always come tagged.
      if (value.isNull() || value.isArray()) return bad(value);
      return value;  // boolean, number, string, data or date
    }
    if (slot.tag == fmt::kArray && slot.inner->isArray()) {
      if (!enter()) return std::nullopt;
      Array items;
      items.reserve(slot.inner->array()->size());
      for (auto& item : *slot.inner->array()) {
        auto v = plist(item);
        // Breaks and does not return, so that the level taken by enter is given back; the failure
        // is picked up below.
        if (!v) break;
        items.push_back(std::move(*v));
      }
      --depth;
      if (coder.failed()) return std::nullopt;
      return Value(std::move(items));
    }
    if (slot.tag == fmt::kDict && slot.inner->isDictionary()) {
      if (!enter()) return std::nullopt;
      Dictionary entries;
      for (auto [key, item] : *slot.inner->dictionary()) {
        auto v = plist(item);
        if (!v) break;
        entries.set(key, std::move(*v));
      }
      --depth;
      if (coder.failed()) return std::nullopt;
      return Value(std::move(entries));
    }
    return bad(value);
  }

  // Returns nullopt itself, which converts to whichever optional the caller returns.
  std::nullopt_t bad(const Value& value) {
    Slot slot = slotOf(value);
    fail("The keyed archive holds a malformed value (" +
         std::string(slot.tag.empty() ? typeName(value.type()) : slot.tag) + ")");
    return std::nullopt;
  }

  // n reals of a geometry slot.
  bool reals(const Value& inner, std::size_t n, double* out) {
    auto* a = inner.array();
    // The count must match exactly. Integers pass as well, so [3, 4.5] reads as 3.0 and 4.5. When
    // this answers false, out may be partly filled.
    if (!a || a->size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
      auto& item = (*a)[i];
      if (!item.isReal() && !item.isInteger()) return false;
      out[i] = item.doubleValue();
    }
    return true;
  }

  // Any slot.
  std::optional<PropertyValue> read(const Value& value) {
    Slot slot = slotOf(value);
    // Plain values and tagged plain containers share one reader, which admits no references or
    // geometry inside them.
    if (slot.tag.empty() || slot.tag == fmt::kArray || slot.tag == fmt::kDict) {
      auto v = plist(value);
      if (!v) return std::nullopt;
      return PropertyValue(std::move(*v));
    }
    const Value& inner = *slot.inner;
    if (slot.tag == fmt::kNil) return PropertyValue();
    if (slot.tag == fmt::kRef) return object(inner);
    double g[4];
    if (slot.tag == fmt::kPoint && reals(inner, 2, g)) return PropertyValue(Point{g[0], g[1]});
    if (slot.tag == fmt::kSize && reals(inner, 2, g)) return PropertyValue(Size{g[0], g[1]});
    if (slot.tag == fmt::kRect && reals(inner, 4, g)) return PropertyValue(Rect(g[0], g[1], g[2], g[3]));
    if (slot.tag == fmt::kObjectArray && inner.isArray()) {
      if (!enter()) return std::nullopt;
      ObjectArray items;
      items.reserve(inner.array()->size());
      for (auto& item : *inner.array()) {
        // An object array may hold nil slots and references, nothing else; any other element fails
        // the archive.
        Slot s = slotOf(item);
        if (s.tag == fmt::kNil) {
          items.push_back(nullptr);
        } else if (s.tag == fmt::kRef) {
          auto o = object(*s.inner);
          if (!o) break;
          items.push_back(o->object());
        } else {
          bad(item);
          break;
        }
      }
      --depth;
      if (coder.failed()) return std::nullopt;
      return PropertyValue(std::move(items));
    }
    if (slot.tag == fmt::kProps && inner.isDictionary()) {
      if (!enter()) return std::nullopt;
      PropertyDictionary entries;
      for (auto [key, item] : *inner.dictionary()) {
        // Unlike the entries of a plain dictionary, these may be slots of any kind, references
        // included.
        auto v = read(item);
        if (!v) break;
        entries.set(key, std::move(*v));
      }
      --depth;
      if (coder.failed()) return std::nullopt;
      return PropertyValue(std::move(entries));
    }
    // Reached by unknown tags and by known tags whose content has the wrong shape.
    return bad(value);
  }

  // The n numbers of the geometry slot at a key; false when absent or of
  // another kind (which fails the coder).
  bool geometry(std::string_view key, std::string_view tag, const char* expected, std::size_t n, double* out) {
    const Value* value = lookup(key);
    // An absent key is not a failure; the caller answers its default value.
    if (!value) return false;
    Slot slot = slotOf(*value);
    if (slot.tag == tag && reals(*slot.inner, n, out)) return true;
    return fail(wrongType(key, expected));
  }

  bool isAllowed(const ClassDescription& cls) const {
    // An empty list allows no class at all.
    for (auto& name : allowed)
      if (cls.isSubclassOf(name)) return true;
    return false;
  }

  // The object of a reference, read on first use.
  std::optional<PropertyValue> object(const Value& ref) {
    auto index = ref.integer();
    // The sign is tested before the cast, which would turn a negative number into a huge one. With
    // three entries, 0 to 2 pass, while -1 and 3 fail.
    if (!index || *index < 0 || static_cast<std::uint64_t>(*index) >= entries.size()) {
      fail(format("The keyed archive refers to object %@, outside its table of %zu", ref.description(),
                  entries.size()));
      return std::nullopt;
    }
    Entry& entry = entries[static_cast<std::size_t>(*index)];
    // In a cycle the caller gets an object whose initWithCoder has not returned yet;
    // isStillDecoding tells it so.
    if (entry.state != EntryState::Unread) return entry.object;  // read, or being read (a cycle)

    const Value& record = (*objects)[static_cast<std::size_t>(*index)];
    auto* name = record[fmt::kClassKey].string();
    auto* values = record[fmt::kValuesKey].dictionary();
    if (!name || !values) {
      fail(format("Object %lld of the keyed archive is malformed", static_cast<long long>(*index)));
      return std::nullopt;
    }
    // Several classes can answer to one name; the first that can be made and supports coding is
    // taken.
    auto classes = ClassRegistry::classesNamed(*name);
    std::shared_ptr<const ClassDescription> cls;
    for (auto& c : classes)
      if (c->canMake() && c->supportsCoding()) {
        cls = c;
        break;
      }
    if (!cls) {
      fail("The keyed archive holds an object of class \"" + *name + "\", which this program cannot make");
      return std::nullopt;
    }
    // Checked before make(), so that no object of a class outside the list is even constructed.
    if (!isAllowed(*cls)) {
      fail("The keyed archive holds an object of class \"" + *name + "\", which is not allowed here (allowed: " +
           (allowed.empty() ? std::string("none") : join(allowed, ", ")) + ")");
      return std::nullopt;
    }
    std::shared_ptr<Object> made = cls->make();
    auto* coding = dynamic_cast<Coding*>(made.get());
    if (!coding) {
      fail("Class \"" + *name + "\" made an object that does not archive itself");
      return std::nullopt;
    }
    if (!enter()) return std::nullopt;
    entry.state = EntryState::Reading;
    // Recorded before any key is read; this is what references back to the object answer.
    entry.object = PropertyValue(made);
    // While this is on the stack, the decode calls made by initWithCoder read this object's keys.
    // Both stacks are popped again whatever it answers.
    current.push_back(values);
    decoding.push_back(made.get());
    bool ok = coding->initWithCoder(coder);
    decoding.pop_back();
    current.pop_back();
    --depth;
    // Entries may have been read meanwhile, but the vector never grows: the
    // reference stays valid.
    entry.state = EntryState::Done;
    if (coder.failed()) return std::nullopt;
    // An object that declines without failing the coder becomes nil for this reference and later
    // ones. References met inside it while it was being read have already been given the object.
    if (!ok) entry.object = PropertyValue();
    return entry.object;
  }
};

KeyedUnarchiver::KeyedUnarchiver(const Data& archive, std::vector<std::string> allowedClasses)
    : KeyedUnarchiver(std::string_view(reinterpret_cast<const char*>(archive.data()), archive.size()),
                      std::move(allowedClasses)) {}

// Checks the envelope step by step and stops at the first fault. current is then still empty, so
// later decode calls find no keys and answer their defaults.
KeyedUnarchiver::KeyedUnarchiver(std::string_view archive, std::vector<std::string> allowedClasses)
    : state_(std::make_unique<State>(*this)), maxDepth_(fmt::kDefaultMaxDepth) {
  State& s = *state_;
  s.allowed = std::move(allowedClasses);
  Error codecError;
  auto value = readPropertyList(archive, &codecError);
  if (!value) {
    s.fail("The data is no keyed archive: " + codecError.localizedDescription());
    return;
  }
  s.archive = std::move(*value);
  const Value& a = s.archive;
  if (!a.isDictionary() || a[fmt::kArchiverKey].stringValue() != fmt::kArchiverName) {
    s.fail("The data is no keyed archive");
    return;
  }
  auto version = a[fmt::kVersionKey].integer();
  if (!version || *version < 1) {
    s.fail("The keyed archive has no valid version");
    return;
  }
  // Versions from 1 to kVersion are read; a newer one is refused and not guessed at.
  if (*version > fmt::kVersion) {
    s.fail(format("The keyed archive is of version %lld, newer than this program reads (%d)",
                  static_cast<long long>(*version), fmt::kVersion));
    return;
  }
  s.top = a[fmt::kTopKey].dictionary();
  s.objects = a[fmt::kObjectsKey].array();
  if (!s.top || !s.objects) {
    s.fail("The keyed archive lacks its top-level keys or its object table");
    return;
  }
  // The limit is applied before the entries are allocated, so an oversized table costs no further
  // memory here.
  setMaxObjects(s.maxObjects);
  if (failed()) return;
  // Sized once for good: object() holds a reference to an entry while nested reads go on, and a
  // later resize could leave it dangling.
  s.entries.resize(s.objects->size());
  s.current.push_back(s.top);
}

KeyedUnarchiver::~KeyedUnarchiver() = default;

// Takes effect at once, so lowering the limit can fail an archive that is already open. Raising it
// does not revive one the constructor refused, since its entries and top-level keys were not set
// up.
void KeyedUnarchiver::setMaxObjects(std::size_t count) {
  State& s = *state_;
  s.maxObjects = count;
  if (s.objects && s.objects->size() > count)
    s.fail(format("The keyed archive holds %zu objects, more than the %zu allowed", s.objects->size(), count));
}

PropertyValue KeyedUnarchiver::unarchivedObject(const Data& archive, std::vector<std::string> allowedClasses,
                                                Error* error) {
  KeyedUnarchiver unarchiver(archive, std::move(allowedClasses));
  PropertyValue root = unarchiver.decodeObject(kKeyedArchiveRootObjectKey);
  // A failure anywhere in the graph discards the whole result, even if the root was made. An
  // archive without the root key gives nil with no error.
  if (unarchiver.failed()) {
    setError(error, *unarchiver.error());
    return {};
  }
  return root;
}

bool KeyedUnarchiver::containsValueForKey(std::string_view key) const { return state_->lookup(key) != nullptr; }

// Nil can mean an absent key, an archived nil, an object that declined to be read, or a failure;
// containsValueForKey, asked beforehand, and error() help tell them apart.
PropertyValue KeyedUnarchiver::decodeObject(std::string_view key) {
  const Value* slot = state_->lookup(key);
  if (!slot) return {};
  auto value = state_->read(*slot);
  return value ? std::move(*value) : PropertyValue();
}

bool KeyedUnarchiver::isStillDecoding(const Object& object) const {
  // Compares addresses through the whole stack, so an outer object counts as still decoding while
  // one nested in it is read.
  for (auto* o : state_->decoding)
    if (o == &object) return true;
  return false;
}

bool KeyedUnarchiver::decodeBool(std::string_view key) {
  const Value* slot = state_->lookup(key);
  if (!slot) return false;
  // Integers are accepted for booleans too; any other kind fails the coder.
  if (slot->isBoolean() || slot->isInteger()) return slot->boolValue();
  state_->fail(wrongType(key, "a boolean"));
  return false;
}

// An absent key gives 0 and leaves the coder as it was, while a value of the wrong kind gives 0
// and fails it. The other number readers do the same.
std::int64_t KeyedUnarchiver::decodeInt64(std::string_view key) {
  const Value* slot = state_->lookup(key);
  if (!slot) return 0;
  if (auto i = slot->integer()) return *i;
  state_->fail(wrongType(key, "an integer"));
  return 0;
}

std::int32_t KeyedUnarchiver::decodeInt32(std::string_view key) {
  const Value* slot = state_->lookup(key);
  if (!slot) return 0;
  auto i = slot->integer();
  // A number out of range fails and is not cut down: 2147483648 is refused, where a plain cast
  // would give -2147483648.
  if (i && *i >= INT32_MIN && *i <= INT32_MAX) return static_cast<std::int32_t>(*i);
  state_->fail(wrongType(key, "a 32-bit integer"));
  return 0;
}

double KeyedUnarchiver::decodeDouble(std::string_view key) {
  const Value* slot = state_->lookup(key);
  if (!slot) return 0;
  // A whole number stored as an integer is accepted and converted.
  if (slot->isReal() || slot->isInteger()) return slot->doubleValue();
  state_->fail(wrongType(key, "a number"));
  return 0;
}

Point KeyedUnarchiver::decodePoint(std::string_view key) {
  double g[2];
  // g is read after geometry answers true, since otherwise it may be unset or half filled; the
  // other cases give a default point. The size and rectangle readers work alike.
  return state_->geometry(key, fmt::kPoint, "a point", 2, g) ? Point{g[0], g[1]} : Point{};
}

Size KeyedUnarchiver::decodeSize(std::string_view key) {
  double g[2];
  return state_->geometry(key, fmt::kSize, "a size", 2, g) ? Size{g[0], g[1]} : Size{};
}

Rect KeyedUnarchiver::decodeRect(std::string_view key) {
  double g[4];
  return state_->geometry(key, fmt::kRect, "a rectangle", 4, g) ? Rect(g[0], g[1], g[2], g[3]) : Rect{};
}

}  // namespace foundation

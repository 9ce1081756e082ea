// The keyed archiver: walks the values it is given, numbers each object the
// first time it is met (before its own keys, so a reference back to it from
// inside is a plain reference), and writes the layout of
// detail/keyed_archive_format.h through the property-list codec.
#include "foundation/keyed_archiver.h"

#include <unordered_map>

#include "foundation/class_registry.h"
#include "foundation/detail/keyed_archive_format.h"
#include "foundation/key_value.h"

namespace foundation {

namespace fmt = detail::archive;

namespace {

// Wraps a value as a one-key dictionary whose key says what it is. Dictionaries given by the
// caller are wrapped as well, so one that happens to have a single key is not mistaken for a tag.
Value tagged(const char* tag, Value inner) { return Value(Dictionary{{tag, std::move(inner)}}); }

Value reals(std::initializer_list<double> numbers) {
  Array a;
  for (double d : numbers) a.emplace_back(d);
  return Value(std::move(a));
}

}  // namespace

// Working state of one archive. The entry numbered i is objects[i], and indexes leads from an
// object's address to that number.
struct KeyedArchiver::State {
  KeyedArchiver& coder;
  Array objects;
  std::unordered_map<const Object*, std::int64_t> indexes;
  // Held until the archive is done, so no address is reused meanwhile.
  std::vector<std::shared_ptr<Object>> archived;
  Dictionary top;
  // The keys being filled: the top level, then each object being encoded.
  std::vector<Dictionary*> current;
  // Objects and containers count alike, as the unarchiver counts them.
  std::size_t depth = 0;
  bool finished = false;

  explicit State(KeyedArchiver& c) : coder(c) {}

  // A successful call must be matched by one --depth. With a limit of 2, two nested levels pass
  // and the third fails, since depth is then already 2.
  bool enter() {
    if (depth >= coder.maxDepth_) {
      coder.fail(kCoderInvalidValueError, "The value is nested more than " + std::to_string(coder.maxDepth_) + " deep");
      return false;
    }
    ++depth;
    return true;
  }

  // Scalars stand for themselves and containers are tagged at every level: [1, [2]] becomes
  // {kArray: [1, {kArray: [2]}]}.
  std::optional<Value> plist(const Value& value) {
    switch (value.type()) {
      case Value::Type::Null:
        coder.fail(kCoderInvalidValueError, "A property-list value holds a null, which cannot be archived");
        return std::nullopt;
      case Value::Type::Array: {
        if (!enter()) return std::nullopt;
        Array items;
        items.reserve(value.array()->size());
        for (auto& item : *value.array()) {
          auto slot = plist(item);
          // Leaves the loop and not the function, so that depth is lowered again; the failed coder
          // then gives the nullopt below.
          if (!slot) break;
          items.push_back(std::move(*slot));
        }
        --depth;
        if (coder.failed()) return std::nullopt;
        return tagged(fmt::kArray, Value(std::move(items)));
      }
      case Value::Type::Dictionary: {
        if (!enter()) return std::nullopt;
        Dictionary entries;
        for (auto [key, item] : *value.dictionary()) {
          auto slot = plist(item);
          if (!slot) break;
          entries.set(key, std::move(*slot));
        }
        --depth;
        if (coder.failed()) return std::nullopt;
        return tagged(fmt::kDict, Value(std::move(entries)));
      }
      default:
        return value;
    }
  }

  // The slot of any property value; nullopt once the archive has failed.
  std::optional<Value> slot(const PropertyValue& value) {
    switch (value.kind()) {
      case PropertyValue::Kind::Nil:
        // Nil gets a slot of its own, so the reader can tell a key archived as nil from one that
        // is absent.
        return tagged(fmt::kNil, Value(true));
      case PropertyValue::Kind::Value:
        return plist(*value.value());
      case PropertyValue::Kind::Object:
        return reference(value.object());
      case PropertyValue::Kind::Objects: {
        if (!enter()) return std::nullopt;
        Array items;
        for (auto& object : *value.objects()) {
          // Null elements are written as nil slots, which keeps the positions of the others.
          auto item = object ? reference(object) : std::optional<Value>(tagged(fmt::kNil, Value(true)));
          if (!item) break;
          items.push_back(std::move(*item));
        }
        --depth;
        if (coder.failed()) return std::nullopt;
        return tagged(fmt::kObjectArray, Value(std::move(items)));
      }
      case PropertyValue::Kind::Point: {
        auto p = *value.point();
        return tagged(fmt::kPoint, reals({p.x, p.y}));
      }
      case PropertyValue::Kind::Size: {
        auto s = *value.size();
        return tagged(fmt::kSize, reals({s.width, s.height}));
      }
      case PropertyValue::Kind::Rect: {
        auto r = *value.rect();
        // The unarchiver reads the four numbers back by position, so the order here must match its
        // own.
        return tagged(fmt::kRect, reals({r.origin.x, r.origin.y, r.size.width, r.size.height}));
      }
      case PropertyValue::Kind::Dictionary: {
        if (!enter()) return std::nullopt;
        Dictionary entries;
        for (auto [key, item] : *value.dictionary()) {
          auto s = slot(item);
          if (!s) break;
          entries.set(key, std::move(*s));
        }
        --depth;
        if (coder.failed()) return std::nullopt;
        return tagged(fmt::kProps, Value(std::move(entries)));
      }
    }
    return std::nullopt;
  }

  // A reference to the object's entry, written when the object is first met.
  std::optional<Value> reference(const std::shared_ptr<Object>& object) {
    // Objects are told apart by address: two equal but separate objects get two entries, and the
    // same object met twice gets one.
    if (auto it = indexes.find(object.get()); it != indexes.end()) return tagged(fmt::kRef, Value(it->second));
    auto cls = ClassRegistry::classOf(*object);
    auto* coding = dynamic_cast<const Coding*>(object.get());
    if (!cls || !coding) {
      const Object& o = *object;
      coder.fail(kCoderInvalidValueError,
                 "An object of type " + demangledTypeName(typeid(o)) +
                     (cls ? " does not archive itself" : " has no registered class to archive it by"));
      return std::nullopt;
    }
    // Asked before a number is given out, so an object refused for depth leaves no entry behind.
    if (!enter()) return std::nullopt;
    // Numbered before its keys are written, so a reference back to it from
    // inside is a plain reference.
    auto index = static_cast<std::int64_t>(objects.size());
    indexes.emplace(object.get(), index);
    archived.push_back(object);
    // A placeholder that reserves the number while the object's own references are numbered after
    // it. If A holds B, A is 0 and B is 1, though B's entry is completed first.
    objects.emplace_back();
    Dictionary values;
    // While this is on the stack, the encode calls made by the object land in values and not in
    // the keys of whoever refers to it.
    current.push_back(&values);
    coding->encodeWithCoder(coder);
    current.pop_back();
    --depth;
    if (coder.failed()) return std::nullopt;
    // Reached by index, as objects may have grown and moved its elements while the keys were
    // encoded.
    objects[static_cast<std::size_t>(index)] =
        Value(Dictionary{{fmt::kClassKey, cls->name()}, {fmt::kValuesKey, std::move(values)}});
    return tagged(fmt::kRef, Value(index));
  }

  bool accepting() const { return !finished && !coder.failed(); }
};

// The state is built before maxDepth_ has its value; it just keeps the reference and reads the
// limit later, in enter.
KeyedArchiver::KeyedArchiver() : state_(std::make_unique<State>(*this)), maxDepth_(fmt::kDefaultMaxDepth) {
  // Stays at the bottom of the stack for the archiver's whole life, so current.back() is valid
  // outside any object too.
  state_->current.push_back(&state_->top);
}

KeyedArchiver::~KeyedArchiver() = default;

std::optional<Data> KeyedArchiver::archivedData(const PropertyValue& root, Error* error, PropertyListFormat format) {
  KeyedArchiver archiver;
  archiver.setOutputFormat(format);
  archiver.encodeObject(root, kKeyedArchiveRootObjectKey);
  return archiver.encodedData(error);
}

void KeyedArchiver::encodeObject(const PropertyValue& value, std::string_view key) {
  if (!state_->accepting()) return;
  // By the time this returns, the nested objects have popped their dictionaries, so current.back()
  // is again the one this call was made for. The key is set after success, and a failed value
  // leaves none.
  auto slot = state_->slot(value);
  if (slot && !failed()) state_->current.back()->set(std::string(key), std::move(*slot));
}

void KeyedArchiver::encodeBool(bool value, std::string_view key) {
  if (state_->accepting()) state_->current.back()->set(std::string(key), Value(value));
}

// Stored like any 64-bit integer; the range is checked on reading, in decodeInt32.
void KeyedArchiver::encodeInt32(std::int32_t value, std::string_view key) { encodeInt64(value, key); }

void KeyedArchiver::encodeInt64(std::int64_t value, std::string_view key) {
  if (state_->accepting()) state_->current.back()->set(std::string(key), Value(value));
}

void KeyedArchiver::encodeDouble(double value, std::string_view key) {
  if (state_->accepting()) state_->current.back()->set(std::string(key), Value(value));
}

// The geometry calls go through encodeObject to get their tagged slots.
void KeyedArchiver::encodePoint(Point value, std::string_view key) { encodeObject(PropertyValue(value), key); }
void KeyedArchiver::encodeSize(Size value, std::string_view key) { encodeObject(PropertyValue(value), key); }
void KeyedArchiver::encodeRect(const Rect& value, std::string_view key) { encodeObject(PropertyValue(value), key); }

std::optional<Data> KeyedArchiver::encodedData(Error* error) {
  State& s = *state_;
  // Set even when the archive has failed, so encoding ends here in either case.
  s.finished = true;
  if (failed()) {
    setError(error, *this->error());
    return std::nullopt;
  }
  // The keys and the object table are copied and not moved out, so a second call writes the same
  // archive again.
  Dictionary archive{{fmt::kArchiverKey, fmt::kArchiverName},
                     {fmt::kVersionKey, fmt::kVersion},
                     {fmt::kTopKey, s.top},
                     {fmt::kObjectsKey, s.objects}};
  Error codecError;
  auto data = writePropertyList(Value(std::move(archive)), format_, &codecError);
  if (!data) {
    // Recorded as the archiver's own failure, so that error() tells of it even when the caller
    // passed no error to fill.
    failWithError(Error(kCocoaErrorDomain, kCoderInvalidValueError,
                        {{kLocalizedDescriptionKey, "The archive cannot be written: " + codecError.localizedDescription()}}));
    setError(error, *this->error());
  }
  return data;
}

}  // namespace foundation

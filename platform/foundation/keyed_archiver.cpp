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

struct KeyedArchiver::State {
  Array objects;
  std::unordered_map<const Object*, std::int64_t> indexes;
  // Held until the archive is done, so no address is reused meanwhile.
  std::vector<std::shared_ptr<Object>> archived;
  Dictionary top;
  // The keys being filled: the top level, then each object being encoded.
  std::vector<Dictionary*> current;
  std::size_t depth = 0;
  bool finished = false;
};

namespace {

Value tagged(const char* tag, Value inner) { return Value(Dictionary{{tag, std::move(inner)}}); }

Value reals(std::initializer_list<double> numbers) {
  Array a;
  for (double d : numbers) a.emplace_back(d);
  return Value(std::move(a));
}

}  // namespace

KeyedArchiver::KeyedArchiver() : state_(std::make_unique<State>()), maxDepth_(fmt::kDefaultMaxDepth) {
  state_->current.push_back(&state_->top);
}

KeyedArchiver::~KeyedArchiver() = default;

std::optional<Data> KeyedArchiver::archivedData(const PropertyValue& root, Error* error, PropertyListFormat format) {
  KeyedArchiver archiver;
  archiver.setOutputFormat(format);
  archiver.encodeObject(root, kKeyedArchiveRootObjectKey);
  return archiver.encodedData(error);
}

// A property-list value as a slot; nullopt when it cannot be archived.
static std::optional<Value> plistSlot(KeyedArchiver& archiver, const Value& value, std::size_t depth,
                                      std::size_t maxDepth) {
  if (depth > maxDepth) {
    archiver.fail(kCoderInvalidValueError, "The value is nested more than " + std::to_string(maxDepth) + " deep");
    return std::nullopt;
  }
  switch (value.type()) {
    case Value::Type::Null:
      archiver.fail(kCoderInvalidValueError, "A property-list value holds a null, which cannot be archived");
      return std::nullopt;
    case Value::Type::Array: {
      Array items;
      items.reserve(value.array()->size());
      for (auto& item : *value.array()) {
        auto slot = plistSlot(archiver, item, depth + 1, maxDepth);
        if (!slot) return std::nullopt;
        items.push_back(std::move(*slot));
      }
      return tagged(fmt::kArray, Value(std::move(items)));
    }
    case Value::Type::Dictionary: {
      Dictionary entries;
      for (auto [key, item] : *value.dictionary()) {
        auto slot = plistSlot(archiver, item, depth + 1, maxDepth);
        if (!slot) return std::nullopt;
        entries.set(key, std::move(*slot));
      }
      return tagged(fmt::kDict, Value(std::move(entries)));
    }
    default:
      return value;
  }
}

// The slot of any property value; nullopt once the archive has failed.
static std::optional<Value> slotOf(KeyedArchiver& archiver, const PropertyValue& value, std::size_t depth,
                                   std::size_t maxDepth,
                                   const std::function<std::optional<Value>(const std::shared_ptr<Object>&)>& ref) {
  if (depth > maxDepth) {
    archiver.fail(kCoderInvalidValueError, "The value is nested more than " + std::to_string(maxDepth) + " deep");
    return std::nullopt;
  }
  switch (value.kind()) {
    case PropertyValue::Kind::Nil:
      return tagged(fmt::kNil, Value(true));
    case PropertyValue::Kind::Value:
      return plistSlot(archiver, *value.value(), depth, maxDepth);
    case PropertyValue::Kind::Object:
      return ref(value.object());
    case PropertyValue::Kind::Objects: {
      Array items;
      for (auto& object : *value.objects()) {
        auto slot = object ? ref(object) : std::optional<Value>(tagged(fmt::kNil, Value(true)));
        if (!slot) return std::nullopt;
        items.push_back(std::move(*slot));
      }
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
      return tagged(fmt::kRect, reals({r.origin.x, r.origin.y, r.size.width, r.size.height}));
    }
    case PropertyValue::Kind::Dictionary: {
      Dictionary entries;
      for (auto& [key, item] : *value.dictionary()) {
        auto slot = slotOf(archiver, item, depth + 1, maxDepth, ref);
        if (!slot) return std::nullopt;
        entries.set(key, std::move(*slot));
      }
      return tagged(fmt::kProps, Value(std::move(entries)));
    }
  }
  return std::nullopt;
}

void KeyedArchiver::encodeObject(const PropertyValue& value, std::string_view key) {
  if (state_->finished || failed()) return;
  State& s = *state_;
  auto ref = [&](const std::shared_ptr<Object>& object) -> std::optional<Value> {
    if (auto it = s.indexes.find(object.get()); it != s.indexes.end())
      return tagged(fmt::kRef, Value(it->second));
    auto cls = ClassRegistry::classOf(*object);
    auto* coding = dynamic_cast<const Coding*>(object.get());
    if (!cls || !coding) {
      const Object& o = *object;
      fail(kCoderInvalidValueError, "An object of type " + demangledTypeName(typeid(o)) +
                                        (cls ? " does not archive itself" : " has no registered class to archive it by"));
      return std::nullopt;
    }
    if (s.depth + 1 > maxDepth_) {
      fail(kCoderInvalidValueError, "Objects are nested more than " + std::to_string(maxDepth_) + " deep");
      return std::nullopt;
    }
    auto index = static_cast<std::int64_t>(s.objects.size());
    s.indexes.emplace(object.get(), index);
    s.archived.push_back(object);
    s.objects.emplace_back();  // filled once its keys are known
    Dictionary values;
    s.current.push_back(&values);
    ++s.depth;
    coding->encodeWithCoder(*this);
    --s.depth;
    s.current.pop_back();
    if (failed()) return std::nullopt;
    s.objects[index] = Value(Dictionary{{fmt::kClassKey, cls->name()}, {fmt::kValuesKey, std::move(values)}});
    return tagged(fmt::kRef, Value(index));
  };
  auto slot = slotOf(*this, value, s.depth, maxDepth_, ref);
  if (slot && !failed()) s.current.back()->set(std::string(key), std::move(*slot));
}

void KeyedArchiver::encodeBool(bool value, std::string_view key) {
  if (!state_->finished && !failed()) state_->current.back()->set(std::string(key), Value(value));
}

void KeyedArchiver::encodeInt32(std::int32_t value, std::string_view key) { encodeInt64(value, key); }

void KeyedArchiver::encodeInt64(std::int64_t value, std::string_view key) {
  if (!state_->finished && !failed()) state_->current.back()->set(std::string(key), Value(value));
}

void KeyedArchiver::encodeDouble(double value, std::string_view key) {
  if (!state_->finished && !failed()) state_->current.back()->set(std::string(key), Value(value));
}

void KeyedArchiver::encodePoint(Point value, std::string_view key) { encodeObject(PropertyValue(value), key); }
void KeyedArchiver::encodeSize(Size value, std::string_view key) { encodeObject(PropertyValue(value), key); }
void KeyedArchiver::encodeRect(const Rect& value, std::string_view key) { encodeObject(PropertyValue(value), key); }

std::optional<Data> KeyedArchiver::encodedData(Error* error) {
  State& s = *state_;
  s.finished = true;
  if (failed()) {
    setError(error, *this->error());
    return std::nullopt;
  }
  Dictionary archive{{fmt::kArchiverKey, fmt::kArchiverName},
                     {fmt::kVersionKey, fmt::kVersion},
                     {fmt::kTopKey, s.top},
                     {fmt::kObjectsKey, s.objects}};
  Error codecError;
  auto data = writePropertyList(Value(std::move(archive)), format_, &codecError);
  if (!data) {
    failWithError(Error(kCocoaErrorDomain, kCoderInvalidValueError,
                        {{kLocalizedDescriptionKey, "The archive cannot be written: " + codecError.localizedDescription()}}));
    setError(error, *this->error());
  }
  return data;
}

}  // namespace foundation

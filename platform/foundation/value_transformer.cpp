// The registry of named value transformers and the built-in ones.
#include "foundation/value_transformer.h"

#include <map>
#include <mutex>

namespace foundation {

namespace {

// Maps each transformer name to a shared object; the mutex guards the map, not the transformers'
// own work.
struct Registry {
  std::mutex mutex;
  // std::less<> lets find() take a string_view without building a std::string first.
  std::map<std::string, std::shared_ptr<ValueTransformer>, std::less<>> byName;

  Registry() {
    // Negation undoes itself (true to false to true), so the same function serves as forward and
    // reverse.
    auto negate = [](const PropertyValue& v) { return PropertyValue(!v.boolValue()); };
    byName[ValueTransformer::kNegateBooleanTransformerName] =
        std::make_shared<FunctionValueTransformer>(negate, negate);
    // No reverse is given: 5 and "x" both become false, so the original value cannot be recovered.
    byName[ValueTransformer::kIsNilTransformerName] =
        std::make_shared<FunctionValueTransformer>([](const PropertyValue& v) { return PropertyValue(v.isNil()); });
    byName[ValueTransformer::kIsNotNilTransformerName] =
        std::make_shared<FunctionValueTransformer>([](const PropertyValue& v) { return PropertyValue(!v.isNil()); });
  }
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: used until exit
  return *r;
}

}  // namespace

void ValueTransformer::setValueTransformer(std::shared_ptr<ValueTransformer> transformer, std::string_view name) {
  auto& r = registry();
  // Declared before the lock, so it is destroyed after it: a replaced transformer's destructor
  // that called the registry would otherwise deadlock on the non-recursive mutex.
  std::shared_ptr<ValueTransformer> previous;  // released after the lock
  std::lock_guard lock(r.mutex);
  auto it = r.byName.find(name);
  if (it != r.byName.end()) {
    previous = std::move(it->second);
    if (transformer)
      it->second = std::move(transformer);
    else
      r.byName.erase(it);
  } else if (transformer) {
    r.byName.emplace(std::string(name), std::move(transformer));
  }
}

std::shared_ptr<ValueTransformer> ValueTransformer::valueTransformerForName(std::string_view name) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.byName.find(name);
  // The shared_ptr is copied under the lock, so the caller's transformer stays alive even if the
  // name is replaced or removed.
  return it == r.byName.end() ? nullptr : it->second;
}

}  // namespace foundation

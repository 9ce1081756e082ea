// The handlers and extension keys of classes, by registered class name.
#include "scripting/scripting_registry.h"

#include <map>
#include <mutex>
#include <vector>

#include "foundation/class_registry.h"

namespace scripting {

namespace {

// Holds two process-wide tables, one of command handlers and one of key getters, each keyed first
// by class name and then by handler name or key. Registration objects fill them; a lookup first
// lists the class and its superclasses, then searches that list nearest first under the mutex. The
// pointer it returns is used after the lock is released, so entries must stay in the maps.
struct Registry {
  std::mutex mutex;
  // std::less<> lets find take a string_view without building a std::string first.
  std::map<std::string, std::map<std::string, CommandHandler, std::less<>>, std::less<>> handlers;
  std::map<std::string, std::map<std::string, KeyGetter, std::less<>>, std::less<>> keys;
};

Registry& registry() {
  // Never destroyed: static objects register into it as programs start.
  static Registry* r = new Registry;
  return *r;
}

// The class and its superclasses, nearest first; a class nobody registered
// with foundation stands alone.
std::vector<std::string> classChain(std::string_view className) {
  std::vector<std::string> chain{std::string(className)};
  auto description = foundation::ClassRegistry::classNamed(className);
  while (description) {
    auto super = description->superclass();
    if (!super) {
      // A superclass that is named but not registered still ends the chain, so handlers registered
      // under its name are found.
      if (!description->superclassName().empty()) chain.push_back(description->superclassName());
      break;
    }
    // If A names B and B names A, the chain from A is {A, B}: the second A ends the walk instead
    // of looping.
    for (const auto& seen : chain)
      if (seen == super->name()) return chain;  // a cycle of names
    chain.push_back(super->name());
    description = super;
  }
  return chain;
}

}  // namespace

HandlerRegistration::HandlerRegistration(std::string className, std::string handlerName, CommandHandler handler) {
  auto& r = registry();
  std::lock_guard<std::mutex> g(r.mutex);
  // Registering the same class and name again replaces the function in place; pointers handed out
  // earlier then reach the new one.
  r.handlers[std::move(className)][std::move(handlerName)] = std::move(handler);
}

KeyRegistration::KeyRegistration(std::string className, std::string key, KeyGetter getter) {
  auto& r = registry();
  std::lock_guard<std::mutex> g(r.mutex);
  r.keys[std::move(className)][std::move(key)] = std::move(getter);
}

const CommandHandler* handlerFor(std::string_view className, std::string_view handlerName) {
  auto chain = classChain(className);
  auto& r = registry();
  std::lock_guard<std::mutex> g(r.mutex);
  for (const auto& name : chain) {
    auto c = r.handlers.find(name);
    if (c == r.handlers.end()) continue;
    auto h = c->second.find(handlerName);
    // Entries are never removed, so the pointer stays valid.
    if (h != c->second.end()) return &h->second;
  }
  return nullptr;
}

namespace {

const KeyGetter* registeredKey(const std::vector<std::string>& chain, std::string_view key) {
  auto& r = registry();
  std::lock_guard<std::mutex> g(r.mutex);
  for (const auto& name : chain) {
    auto c = r.keys.find(name);
    if (c == r.keys.end()) continue;
    auto k = c->second.find(key);
    if (k != c->second.end()) return &k->second;
  }
  return nullptr;
}

}  // namespace

bool classHasKey(std::string_view className, std::string_view key) {
  if (registeredKey(classChain(className), key)) return true;
  auto description = foundation::ClassRegistry::classNamed(className);
  const foundation::KeyValueClass* kvc = description ? description->keyValueClass() : nullptr;
  return kvc && kvc->property(key);
}

foundation::PropertyValue valueForKey(const foundation::Object& object, std::string_view className,
                                      std::string_view key) {
  // The getter runs after registeredKey has released the mutex, so it may look up keys or handlers
  // itself without deadlocking.
  if (const KeyGetter* getter = registeredKey(classChain(className), key)) return (*getter)(object);
  return object.valueForKey(key);
}

std::string registeredClassName(const foundation::Object& object) {
  auto description = foundation::ClassRegistry::classOf(object);
  return description ? description->name() : std::string();
}

}  // namespace scripting

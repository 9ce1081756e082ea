#include "core/runtime/DMObjectExtension.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

struct Table {
  std::mutex lock;
  std::map<std::pair<const void*, const void*>, std::shared_ptr<void>> entries;
};
Table& table() {
  static Table* t = new Table;
  return *t;
}

void store(const void* owner, const void* key, std::shared_ptr<void> object, bool present) {
  std::shared_ptr<void> old;  // released outside the lock
  Table& t = table();
  std::lock_guard guard(t.lock);
  auto slot = std::make_pair(owner, key);
  auto it = t.entries.find(slot);
  if (it != t.entries.end()) {
    old = std::move(it->second);
    t.entries.erase(it);
  }
  if (present) t.entries.emplace(slot, std::move(object));
}

}  // namespace

void com_qx_dmf_setWeakAssociatedObject(const void* owner, void* object, const void* key) {
  store(owner, key, std::shared_ptr<void>(std::shared_ptr<void>(), object), object != nullptr);
}

void com_qx_dmf_setStrongAssociatedObject(const void* owner, std::shared_ptr<void> object, const void* key,
                                          bool /*atomically*/) {
  bool present = object != nullptr;
  store(owner, key, std::move(object), present);
}

void com_qx_dmf_setCopiedAssociatedObject(const void* owner, const foundation::Value& object, const void* key,
                                          bool /*atomically*/) {
  store(owner, key, std::make_shared<foundation::Value>(object), !object.isNull());
}

std::shared_ptr<void> com_qx_dmf_associatedObjectForKey(const void* owner, const void* key) {
  Table& t = table();
  std::lock_guard guard(t.lock);
  auto it = t.entries.find({owner, key});
  return it == t.entries.end() ? nullptr : it->second;
}

void com_qx_dmf_removeAssociatedObjects(const void* owner) {
  std::vector<std::shared_ptr<void>> old;
  Table& t = table();
  std::lock_guard guard(t.lock);
  for (auto it = t.entries.lower_bound({owner, nullptr}); it != t.entries.end() && it->first.first == owner;) {
    old.push_back(std::move(it->second));
    it = t.entries.erase(it);
  }
}

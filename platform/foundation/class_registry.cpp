// The class registry: one process-wide list, in registration order, indexed
// by name and by C++ type.
#include "foundation/class_registry.h"

#include <cxxabi.h>
#include <dlfcn.h>

#include <cstdlib>

#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "foundation/bundle.h"
#include "foundation/key_value.h"
#include "foundation/strings.h"

namespace foundation {

namespace {

// Registrations run in static initializers, also during dlopen (which holds
// the loader's lock): the registry's lock is never held while calling into
// the loader (dladdr) or into Bundle, whose load holds its own lock around
// dlopen.
struct Registry {
  std::mutex mutex;
  ClassList all;
  std::unordered_map<std::string, ClassList> byName;
  std::unordered_map<std::type_index, std::shared_ptr<const ClassDescription>> byType;
};

Registry& registry() {
  // Never destroyed: static destructors of other objects may still look up.
  static Registry* r = new Registry;
  return *r;
}

}  // namespace

ClassDescription::ClassDescription(ClassInfo info, const std::type_info& type, bool coding, const void* address)
    : info_(std::move(info)), type_(&type), coding_(coding), address_(address) {}

std::shared_ptr<const ClassDescription> ClassDescription::superclass() const {
  if (info_.superclass.empty()) return nullptr;
  auto candidates = ClassRegistry::classesNamed(info_.superclass);
  if (candidates.empty()) return nullptr;
  if (candidates.size() > 1) {
    auto mine = bundle();
    for (auto& c : candidates)
      if (c->bundle() == mine) return c;
  }
  return candidates.front();
}

bool ClassDescription::isSubclassOf(std::string_view className) const {
  // The chain is walked by name, so a cycle of names (a misregistration)
  // ends when a name comes round again.
  std::vector<const ClassDescription*> seen;
  std::shared_ptr<const ClassDescription> keep;
  for (const ClassDescription* c = this; c;) {
    if (c->name() == className) return true;
    for (auto* s : seen)
      if (s == c) return false;
    seen.push_back(c);
    if (c->superclassName() == className) return true;
    keep = c->superclass();
    c = keep.get();
  }
  return false;
}

// The chain is walked by name, so a cycle of names (a misregistration) ends
// when a class comes round again. Descriptions live as long as the process,
// so the pointer stays valid.
template <class Test>
const ClassDescription* ClassDescription::firstInChain(Test test) const {
  std::vector<const ClassDescription*> seen;
  std::shared_ptr<const ClassDescription> keep;
  for (const ClassDescription* c = this; c;) {
    if (test(*c)) return c;
    for (auto* s : seen)
      if (s == c) return nullptr;
    seen.push_back(c);
    keep = c->superclass();
    c = keep.get();
  }
  return nullptr;
}

bool ClassDescription::conformsTo(std::string_view protocol) const {
  return firstInChain([&](const ClassDescription& c) {
           for (auto& p : c.protocols())
             if (p == protocol) return true;
           return false;
         }) != nullptr;
}

const KeyValueClass* ClassDescription::keyValueClass() const {
  const ClassDescription* c = firstInChain([](const ClassDescription& d) { return static_cast<bool>(d.info_.keyValueClass); });
  return c ? &c->info_.keyValueClass() : nullptr;
}

std::shared_ptr<Object> ClassDescription::make() const { return info_.factory ? info_.factory() : nullptr; }

std::shared_ptr<Bundle> ClassDescription::bundle() const {
  std::call_once(bundleOnce_, [this] { bundle_ = Bundle::bundleForAddress(address_); });
  return bundle_;
}

std::string ClassDescription::imagePath() const {
  Dl_info info{};
  // The program itself comes back as named on its command line.
  if (dladdr(address_, &info) && info.dli_fname && info.dli_fname[0] == '/') return info.dli_fname;
  return foundation::executablePath();
}

std::string ClassDescription::description() const {
  std::string text = "<class " + info_.name;
  if (!info_.superclass.empty()) text += " : " + info_.superclass;
  if (!info_.protocols.empty()) text += " <" + join(info_.protocols, ", ") + ">";
  return text + " in " + imagePath() + ">";
}

std::shared_ptr<const ClassDescription> ClassRegistry::add(ClassInfo info, const std::type_info& type, bool coding,
                                                           const void* address) {
  auto description = std::make_shared<const ClassDescription>(std::move(info), type, coding, address);
  auto& r = registry();
  std::lock_guard<std::mutex> g(r.mutex);
  r.all.push_back(description);
  r.byName[description->name()].push_back(description);
  r.byType.try_emplace(std::type_index(type), description);
  return description;
}

ClassList ClassRegistry::allClasses() {
  auto& r = registry();
  std::lock_guard<std::mutex> g(r.mutex);
  return r.all;
}

ClassList ClassRegistry::classesNamed(std::string_view name) {
  auto& r = registry();
  std::lock_guard<std::mutex> g(r.mutex);
  auto it = r.byName.find(std::string(name));
  return it == r.byName.end() ? ClassList{} : it->second;
}

std::shared_ptr<const ClassDescription> ClassRegistry::classNamed(std::string_view name) {
  auto& r = registry();
  std::lock_guard<std::mutex> g(r.mutex);
  auto it = r.byName.find(std::string(name));
  return it == r.byName.end() ? nullptr : it->second.front();
}

std::shared_ptr<const ClassDescription> ClassRegistry::classOf(const Object& object) {
  return classForType(typeid(object));
}

std::shared_ptr<const ClassDescription> ClassRegistry::classForType(const std::type_info& type) {
  auto& r = registry();
  std::lock_guard<std::mutex> g(r.mutex);
  auto it = r.byType.find(std::type_index(type));
  return it == r.byType.end() ? nullptr : it->second;
}

std::string demangledTypeName(const std::type_info& type) {
  const char* mangled = type.name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled) ? demangled : mangled;
  std::free(demangled);
  return name;
}

ClassList ClassRegistry::classesConformingTo(std::string_view protocol) {
  ClassList out;
  for (auto& c : allClasses())
    if (c->conformsTo(protocol)) out.push_back(c);
  return out;
}

}  // namespace foundation

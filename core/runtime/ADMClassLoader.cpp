// Classes by name, preferring Core's bundle version.
#include "core/runtime/ADMClassLoader.h"

#include <algorithm>
#include <map>
#include <vector>
#include <mutex>

#include "core/runtime/ADMBaseObject.h"
#include "core/runtime/ADMInterface.h"
#include "core/runtime/ADMPlugInManager.h"
#include "core/runtime/DMProtocolHelpers.h"

namespace {

std::recursive_mutex& loaderLock() { return DMClassLock(DMClassOwner<ADMClassLoader>()); }

std::map<std::string, DMClassRef, std::less<>>& cache() {
  static auto* classes = new std::map<std::string, DMClassRef, std::less<>>;
  return *classes;
}

std::string versionOf(const std::shared_ptr<foundation::Bundle>& bundle) {
  return bundle ? bundle->objectForInfoDictionaryKey("CFBundleVersion").stringValue() : std::string();
}

// Whether the protocol named adopted is protocol or extends it.
bool protocolExtends(std::string_view adopted, std::string_view protocol) {
  if (adopted == protocol) return true;
  const DMObjCProtocol* description = DMObjCProtocolNamed(adopted);
  if (!description) return false;
  for (const std::string& name : DMGetObjCAdoptedProtocols(description))
    if (name == protocol) return true;
  return false;
}

const DMCoreClassRegistration kPlugInManagerClass{"ADMPlugInManager", "ADMBaseObject", typeid(ADMPlugInManager)};
const DMCoreClassRegistration kClassLoaderClass{"ADMClassLoader", "NSObject", typeid(ADMClassLoader)};

}  // namespace

const std::string& ADMClassLoader::bundleVersion() {
  static const std::string version = [] {
    std::lock_guard guard(loaderLock());
    return versionOf(foundation::Bundle::bundleForAddress(reinterpret_cast<const void*>(&ADMClassLoader::bundleVersion)));
  }();
  return version;
}

DMClassRef ADMClassLoader::classFromString(std::string_view name) {
  if (name.empty()) return nullptr;
  {
    std::lock_guard guard(loaderLock());
    if (auto it = cache().find(name); it != cache().end()) return it->second;
  }
  const std::string& core = bundleVersion();
  for (const DMClassRef& cls : foundation::ClassRegistry::classesNamed(name)) {
    auto bundle = cls->bundle();  // found outside the lock: it may ask the loader
    std::lock_guard guard(loaderLock());
    if (versionOf(bundle) == core) {
      cache().emplace(std::string(name), cls);
      return cls;
    }
  }
  return foundation::ClassRegistry::classNamed(name);
}

bool ADMClassLoader::loadBundle(foundation::Bundle& bundle, foundation::Error* error) {
  std::lock_guard guard(loaderLock());
  return bundle.load(error);
}

DMClassRef DMClassFromString(std::string_view name) { return ADMClassLoader::classFromString(name); }

DMCoreClassRegistration::DMCoreClassRegistration(std::string name, std::string superclass,
                                                 const std::type_info& type)
    : description_(foundation::ClassRegistry::add({.name = std::move(name), .superclass = std::move(superclass)}, type,
                                                  false, this)) {}

bool DMClassConformsToProtocol(const DMClassRef& cls, std::string_view protocol) {
  std::vector<const DMClass*> seen;  // a cycle of superclass names ends the walk
  for (DMClassRef c = cls; c; c = c->superclass()) {
    if (std::find(seen.begin(), seen.end(), c.get()) != seen.end()) break;
    seen.push_back(c.get());
    for (const std::string& adopted : c->protocols())
      if (protocolExtends(adopted, protocol)) return true;
  }
  return false;
}

bool DMClassInstancesRespondToInitWithServiceInfo(const DMClassRef& cls) {
  return cls && cls->initializer<DMInitWithServiceInfo>(kDMInitWithServiceInfo) != nullptr;
}

std::shared_ptr<foundation::Bundle> DMClassBundle(const DMClassRef& cls) { return cls ? cls->bundle() : nullptr; }

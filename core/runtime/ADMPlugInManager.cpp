// The plug-in manager: bundle listing, matching, loading, the implementor
// cache and the checks on the mock plug-ins folder.
#include "core/runtime/ADMPlugInManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core/runtime/ADMLogger.h"
#include "core/runtime/DMFoundationExtensions.h"
#include "core/runtime/detail/DMPlugInTesting.h"
#include "core/runtime/detail/DMStandardFolders.h"
#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "foundation/strings.h"

using foundation::Bundle;
using foundation::Dictionary;
using foundation::Value;

namespace {

// Turns a protocol and a matching dictionary into a class by searching a folder of bundles,
// loading the ones that qualify and looking up the class name their Info.plist gives. A matching
// dictionary with a mock scheme goes to the mock folder, with its ownership and mode checks; other
// requests go to the regular folder. Both paths share one cache, keyed by protocol and matching
// text for regular answers and by scheme and protocol for mock ones. Mock classes can also be
// entered directly, without a folder search.
inline constexpr const char* kIOProviderProtocolName = "ADMIOProvider";
inline constexpr const char* kInterfaceProtocolName = "ADMInterface";

// The mutex is recursive, so a thread that already holds it can enter the manager again, for
// example from code that runs while a bundle loads.
std::recursive_mutex& managerLock() { return DMClassLock(DMClassOwner<ADMPlugInManager>()); }

// An engaged but empty path still counts as an override: it makes regularPlugInsPath() return an
// empty string, for which the folder search finds nothing.
struct TestingOverrides {
  std::mutex lock;
  std::optional<std::string> regularPlugInsPath;
};
TestingOverrides& testingOverrides() {
  // Allocated once and never freed, so it stays valid for code that still runs while static
  // objects are destroyed at exit.
  static TestingOverrides* overrides = new TestingOverrides;
  return *overrides;
}

template <class... A>
void logError(std::string_view format, const A&... args) {
  if (DMIsLoggingEnabled()) DMFLog("errors", format, args...);
}

// A text that two values share exactly when they are equal: every value
// tagged with its type, strings and data with their length, dictionaries in
// key order. Cache keys are made of it, so no two different matching
// dictionaries can share an entry.
void appendCanonical(std::string& out, const Value& value) {
  char number[64];
  switch (value.type()) {
    case Value::Type::Null:
      out += 'N';
      break;
    case Value::Type::Boolean:
      out += *value.boolean() ? "B1" : "B0";
      break;
    case Value::Type::Integer:
      std::snprintf(number, sizeof number, "I%" PRId64 ";", *value.integer());
      out += number;
      break;
    case Value::Type::Real:
      // Seventeen significant digits are enough to tell any two different finite doubles apart;
      // fewer could give two values the same key.
      std::snprintf(number, sizeof number, "R%.17g;", *value.real());
      out += number;
      break;
    case Value::Type::String:
      // The length in front makes escaping needless: a string that itself holds ";" or "}" cannot
      // be mistaken for the end of a value.
      out += "S" + std::to_string(value.string()->size()) + ":" + *value.string();
      break;
    case Value::Type::Data:
      out += "D" + std::to_string(value.data()->size()) + ":" + com_qx_dmf_hexadecimalRepresentationString(*value.data());
      break;
    case Value::Type::Date:
      std::snprintf(number, sizeof number, "T%.17g;", value.date()->timeIntervalSinceReferenceDate());
      out += number;
      break;
    case Value::Type::Array:
      out += "A" + std::to_string(value.array()->size()) + "[";
      for (const Value& item : *value.array()) appendCanonical(out, item);
      out += "]";
      break;
    case Value::Type::Dictionary: {
      const Dictionary& dictionary = *value.dictionary();
      std::vector<std::string> keys = dictionary.keys();
      // Sorting makes the text independent of the order in which the dictionary hands out its
      // keys.
      std::sort(keys.begin(), keys.end());
      out += "{" + std::to_string(keys.size()) + ":";
      for (const std::string& key : keys) {
        appendCanonical(out, Value(key));
        appendCanonical(out, dictionary.get(key));
      }
      out += "}";
      break;
    }
  }
}

std::string canonicalText(const Dictionary& dictionary) {
  std::string out;
  appendCanonical(out, Value(dictionary));
  return out;
}

// Why a folder or file may not hold code that this process loads ("is
// owned by another user", "is writable by group or others"). Empty when it may.
std::string unsafeBecause(const std::string& path) {
  // A path that cannot be examined counts as refused, so a missing file never passes. Root is
  // accepted as owner beside the effective user. Mode 0755 passes, while 0775 fails on the group
  // bit and 0757 on the bit for others.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return "cannot be examined";
  if (info.st_uid != ::geteuid() && info.st_uid != 0) return "is owned by another user";
  if (info.st_mode & (S_IWGRP | S_IWOTH)) return "is writable by group or others";
  return {};
}

// The bundle, its Contents and MacOS folders and its shared object must all
// be private, checked on their resolved paths.
std::string unsafeBundleBecause(const Bundle& bundle, std::string* what) {
  // A bundle without an executable path is judged by its two folders alone. The first path that
  // fails ends the check, and only then is *what written, with the resolved path so that the log
  // names the real place.
  std::string executable = bundle.executablePath();
  std::vector<std::string> paths{bundle.bundlePath(), bundle.contentsPath()};
  if (!executable.empty()) {
    paths.push_back(foundation::path::deletingLastPathComponent(executable));
    paths.push_back(executable);
  }
  for (const std::string& path : paths) {
    std::string resolved = foundation::path::resolvingSymlinksInPath(path);
    std::string why = unsafeBecause(resolved);
    if (!why.empty()) {
      *what = resolved;
      return why;
    }
  }
  return {};
}

// Loads a bundle, logging a failure; the searches and the loading step
// alike say which bundle could not be loaded and why.
bool loadLogged(Bundle& bundle) {
  foundation::Error error;
  if (ADMClassLoader::loadBundle(bundle, &error)) return true;
  logError("Could not load plugin: %@ error: %@", bundle.description(), error.description());
  return false;
}

}  // namespace

void DMPlugInManagerSetRegularPlugInsPathForTesting(std::optional<std::string> path) {
  TestingOverrides& overrides = testingOverrides();
  // This lock is separate from the manager lock and covers only the override, which
  // regularPlugInsPath() copies out while holding it.
  std::lock_guard guard(overrides.lock);
  overrides.regularPlugInsPath = std::move(path);
}

std::shared_ptr<ADMPlugInManager> ADMPlugInManager::sharedManager() {
  return ADMBaseObject::createSharedInstance<ADMPlugInManager>();
}

std::string ADMPlugInManager::regularPlugInsPath() const {
  {
    TestingOverrides& overrides = testingOverrides();
    std::lock_guard guard(overrides.lock);
    if (overrides.regularPlugInsPath) return *overrides.regularPlugInsPath;
  }
  // The override is looked at on each call, before this value, so a test can set or clear it at
  // any time. The path itself is worked out once, from the bundle that holds the code of this
  // function's address, and is empty when there is no such bundle.
  static const std::string path = [] {
    auto core = Bundle::bundleForAddress(reinterpret_cast<const void*>(&DMPlugInManagerSetRegularPlugInsPathForTesting));
    return core ? core->builtInPlugInsPath() : std::string();
  }();
  return path;
}

std::string ADMPlugInManager::mockPlugInsPath() const {
  // The variable is read on each call, so a change takes effect at the next search. An empty
  // value, or one that names no folder, falls through to the machine-wide folder.
  if (const char* named = std::getenv(kDMMockPlugInsPathVariable); named && *named)
    if (foundation::FileManager::defaultManager().isDirectory(named)) return named;
  return DMSystemPath("/Library/Caches/DMF/MockPlugIns");
}

bool ADMPlugInManager::isMockPlugInRequested(const Dictionary& matching) const {
  // Only the presence of the key counts, not its value. The same test chooses the folder, the kind
  // of search and the ownership checks, so they agree for any one dictionary.
  return matching.contains(kDMMockScheme);
}

bool ADMPlugInManager::allowedBySystemVersion(const Dictionary&) const { return true; }

std::optional<std::string> ADMPlugInManager::implementorNameForProtocolRegularPlugInInfo(
    const DMObjCProtocol* protocol, const Dictionary& info) const {
  // A missing map, an entry that is not a string and an empty name all give none, and the caller
  // then goes on to the next bundle.
  if (!protocol) return std::nullopt;
  const Dictionary* map = info.get(kDMPlugInProtocol2ImplementorMap).dictionary();
  if (!map) return std::nullopt;
  const std::string* name = map->get(protocol->name).string();
  if (!name || name->empty()) return std::nullopt;
  return *name;
}

std::optional<std::string> ADMPlugInManager::implementorNameForProtocolMockPlugInInfo(const DMObjCProtocol* protocol,
                                                                                     const Dictionary& info) const {
  if (!protocol) return std::nullopt;
  // The I/O provider has a key of its own in the Info.plist; the other protocols are looked up in
  // the factory groups.
  if (protocol->name == kIOProviderProtocolName) {
    const std::string* name = info.get(kDMMockIOProvider).string();
    if (name && !name->empty()) return *name;
    return std::nullopt;
  }
  const Dictionary* factories = info.get(kDMMockFactories).dictionary();
  if (!factories) return std::nullopt;
  // Group names play no part in the lookup. The first group with a non-empty name for the protocol
  // wins, and a group that is not a dictionary is passed over.
  for (const auto& [group, classes] : *factories) {
    (void)group;
    if (const Dictionary* map = classes.dictionary())
      if (const std::string* name = map->get(protocol->name).string(); name && !name->empty()) return *name;
  }
  return std::nullopt;
}

// Takes no lock itself; the callers in this file hold the manager lock around it. None stands for
// a missing, refused or unreadable folder as well as for no match, so a returned list has at least
// one bundle.
std::optional<std::vector<std::shared_ptr<Bundle>>> ADMPlugInManager::pluginsFromBaseDir(
    const std::string& folder, const Dictionary& matching) {
  auto& files = foundation::FileManager::defaultManager();
  if (folder.empty() || !files.isDirectory(folder)) return std::nullopt;
  // The mock folder is named by the environment or lies in a machine-wide
  // folder: its code loads only when no one else can have put it there.
  const bool mock = isMockPlugInRequested(matching);
  if (mock) {
    std::string resolved = foundation::path::resolvingSymlinksInPath(folder);
    if (std::string why = unsafeBecause(resolved); !why.empty()) {
      logError("Mock plug-ins folder %@ is not used: it %@", resolved, why);
      return std::nullopt;
    }
  }
  auto names = files.namesInDirectory(folder);  // in name order, so the first match never depends on the disk
  if (!names) return std::nullopt;
  std::vector<std::shared_ptr<Bundle>> bundles;
  for (const std::string& name : *names) {
    auto bundle = Bundle::bundleWithPath(foundation::path::appendingPathComponent(folder, name));
    if (!bundle || !allowedBySystemVersion(bundle->infoDictionary())) continue;
    if (!com_qx_dmf_containsObjectsFromDictionary(bundle->infoDictionary(), matching)) continue;
    // Checked after the matching, so only bundles that would otherwise be used are logged. A
    // refused bundle is left out and the rest still count, whereas a refused folder ends the whole
    // search.
    if (mock) {
      std::string what;
      if (std::string why = unsafeBundleBecause(*bundle, &what); !why.empty()) {
        logError("Mock plug-in %@ is not used: %@ %@", bundle->bundlePath(), what, why);
        continue;
      }
    }
    bundles.push_back(std::move(bundle));
  }
  if (bundles.empty()) return std::nullopt;
  return bundles;
}

bool ADMPlugInManager::loadPlugInFromBaseDir(const std::string& folder, const Dictionary& matching) {
  // Held across both the search and the loading, so two threads asking for the same bundles do not
  // load them at the same time.
  std::lock_guard guard(managerLock());
  auto bundles = pluginsFromBaseDir(folder, matching);
  if (!bundles) return false;
  const bool mock = isMockPlugInRequested(matching);
  bool loaded = false;
  for (const auto& bundle : *bundles) {
    const Dictionary& info = bundle->infoDictionary();
    if (mock && (!info.contains(kDMMockScheme) || !info.contains(kDMMockIOProvider))) continue;
    // The load stands to the left of || on purpose: the other way round, the first success would
    // keep the remaining bundles from being loaded.
    loaded = loadLogged(*bundle) || loaded;
  }
  return loaded;
}

bool ADMPlugInManager::loadPlugInMatching(const Dictionary& matching) {
  return loadPlugInFromBaseDir(isMockPlugInRequested(matching) ? mockPlugInsPath() : regularPlugInsPath(), matching);
}

bool ADMPlugInManager::loadPlugInForClass(const DMClassRef& cls, const Dictionary& matching) {
  auto bundle = DMClassBundle(cls);
  if (!bundle) return false;
  // A mock scheme in the matching dictionary brings the mock checks to this folder too, since they
  // depend on the dictionary and not on the folder.
  return loadPlugInFromBaseDir(bundle->builtInPlugInsPath(), matching);
}

DMClassRef ADMPlugInManager::implementorForProtocol(const DMObjCProtocol* protocol, const Dictionary& matching) {
  if (!protocol) return nullptr;
  return isMockPlugInRequested(matching) ? mockImplementorForProtocol(protocol, matching)
                                         : regularImplementorForProtocol(protocol, matching);
}

DMClassRef ADMPlugInManager::regularImplementorForProtocol(const DMObjCProtocol* protocol,
                                                               const Dictionary& matching) {
  if (!protocol) return nullptr;
  std::lock_guard guard(managerLock());
  // For the protocol "ADMInterface" and the matching dictionary {"k": "v"} the key is
  // "ADMInterface_{1:S1:kS1:v}". A hit answers without touching the disk.
  const std::string key = protocol->name + "_" + canonicalText(matching);
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  auto bundles = pluginsFromBaseDir(regularPlugInsPath(), matching);
  if (!bundles) return nullptr;
  for (const auto& bundle : *bundles) {
    auto name = implementorNameForProtocolRegularPlugInInfo(protocol, bundle->infoDictionary());
    // The load comes before the class lookup because a bundle's classes can be found by name only
    // once its code is in the process. If the load or the lookup fails, the next bundle gets its
    // turn.
    if (!name || !loadLogged(*bundle)) continue;
    if (DMClassRef cls = DMClassFromString(*name)) {
      cache_[key] = cls;
      return cls;
    }
  }
  return nullptr;
}

DMClassRef ADMPlugInManager::mockImplementorForProtocol(const DMObjCProtocol* protocol,
                                                            const Dictionary& matching) {
  if (!protocol) return nullptr;
  std::lock_guard guard(managerLock());
  // The scheme "ipp" and the protocol "ADMInterface" give "ipp_ADMInterface".
  // registerMockImplementors() writes the same key for them, so a registered class answers before
  // the mock folder is searched.
  const std::string key = DMStringValue(matching.get(kDMMockScheme)) + "_" + protocol->name;
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  auto bundles = pluginsFromBaseDir(mockPlugInsPath(), matching);
  if (!bundles) return nullptr;
  for (const auto& bundle : *bundles) {
    auto name = implementorNameForProtocolMockPlugInInfo(protocol, bundle->infoDictionary());
    if (!name || !loadLogged(*bundle)) continue;
    DMClassRef cls = DMClassFromString(*name);
    if (!cls) continue;
    // An I/O provider needs only its protocol, while an interface class must also have the
    // initialiser that takes service info. A class that fails both tests is not cached, and the
    // search goes on.
    if (DMClassConformsToProtocol(cls, kIOProviderProtocolName) ||
        (DMClassConformsToProtocol(cls, kInterfaceProtocolName) && DMClassInstancesRespondToInitWithServiceInfo(cls))) {
      cache_[key] = cls;
      return cls;
    }
  }
  return nullptr;
}

void ADMPlugInManager::registerMockImplementors(const Dictionary& info) {
  const std::string* scheme = info.get(kDMMockScheme).string();
  const std::string* provider = info.get(kDMMockIOProvider).string();
  if (!scheme || !provider) return;
  DMClassRef providerClass = DMClassFromString(*provider);
  // The provider is tested before anything is stored, so a bad provider also keeps the factory
  // classes out of the cache.
  if (!DMClassConformsToProtocol(providerClass, kIOProviderProtocolName)) return;
  const std::string prefix = foundation::lowercase(*scheme) + "_";
  {
    // Locked for each store and not for the whole registration, so the class lookups run outside
    // the lock and the entries appear one by one. An existing entry under the same key is
    // replaced.
    std::lock_guard guard(managerLock());
    cache_[prefix + kIOProviderProtocolName] = providerClass;
  }
  const Dictionary* factories = info.get(kDMMockFactories).dictionary();
  if (!factories) return;
  for (const auto& [group, classes] : *factories) {
    (void)group;
    const Dictionary* map = classes.dictionary();
    if (!map) continue;
    for (const auto& [protocolName, className] : *map) {
      const std::string* name = className.string();
      DMClassRef cls = name ? DMClassFromString(*name) : nullptr;
      // A factory class that does not qualify is skipped alone; the provider and the other classes
      // stay registered.
      if (!DMClassConformsToProtocol(cls, kInterfaceProtocolName) || !DMClassInstancesRespondToInitWithServiceInfo(cls))
        continue;
      std::lock_guard guard(managerLock());
      cache_[prefix + protocolName] = cls;
    }
  }
}

void ADMPlugInManager::unregisterMockImplementorsForScheme(std::string_view scheme) {
  // With an empty scheme the prefix would be just "_", which names no scheme.
  if (scheme.empty()) return;
  // The scheme and the "_" that ends it: unregistering "ipp" leaves "ipps".
  const std::string prefix = foundation::lowercase(scheme) + "_";
  std::lock_guard guard(managerLock());
  for (auto it = cache_.begin(); it != cache_.end();) {
    // erase() already returns the following entry, so only the branch that keeps an entry steps
    // forward; stepping from an erased entry would be undefined.
    if (foundation::hasPrefix(it->first, prefix))
      it = cache_.erase(it);
    else
      ++it;
  }
}

// The keyed cache with an age check.
#include "core/runtime/ADMObjectCache.h"

#include <cmath>

#include "core/runtime/ADMLogger.h"

// Each object is stored with the time of storing, and a read compares that time with now to decide
// whether to answer it. Replaced or removed entries are moved into locals that outlive the lock
// guard, so object destructors run unlocked.
std::shared_ptr<ADMObjectCache> ADMObjectCache::objectCache() { return std::make_shared<ADMObjectCache>(); }

void ADMObjectCache::cacheObject(std::any object, const std::optional<std::string>& key) {
  if (!key) {
    if (DMIsLoggingEnabled()) DMFLog("errors", "Invalid key specified");
    return;
  }
  // Leaves an entry already stored under the key as it was.
  if (!object.has_value()) return;
  foundation::Date now = foundation::Date::now();
  std::pair<std::any, foundation::Date> old;  // released after the lock
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto& slot = container_[*key];
  old = std::exchange(slot, {std::move(object), now});
}

std::any ADMObjectCache::cachedObjectForKey(const std::optional<std::string>& key, double interval) {
  if (!key) {
    if (DMIsLoggingEnabled()) DMFLog("errors", "Invalid key specified");
    return {};
  }
  foundation::Date now = foundation::Date::now();
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = container_.find(*key);
  if (it == container_.end()) return {};
  // Stored at 100 s and read at 130 s with interval 60, the age is 30 and the object is answered;
  // with the clock set back to 20 s the age is 80 and it is not.
  if (std::fabs(now.timeIntervalSince(it->second.second)) > interval) return {};
  return it->second.first;
}

void ADMObjectCache::removeObjectForKey(const std::string& key) {
  std::pair<std::any, foundation::Date> old;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = container_.find(key);
  if (it == container_.end()) return;
  old = std::move(it->second);
  container_.erase(it);
}

void ADMObjectCache::removeAllObjects() {
  std::map<std::string, std::pair<std::any, foundation::Date>> old;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  old.swap(container_);
}

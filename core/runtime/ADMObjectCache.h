// A keyed cache that answers an entry only while it is younger than the age
// the reader allows; entries stay stored until replaced or removed.
#pragma once

#include <any>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "foundation/date.h"

// Contract.
// - Safe for concurrent use: every access holds the cache's recursive lock.
// - Entries are dated by the current clock (foundation::Date::now()).
// - A missing key (nullopt) logs "Invalid key specified" at level "errors";
//   the write then does nothing and the read answers none. An empty object
//   is not stored.
class ADMObjectCache {
 public:
  static std::shared_ptr<ADMObjectCache> objectCache();

  void cacheObject(std::any object, const std::optional<std::string>& key);
  // The object when its entry is at most `interval` seconds old (either way,
  // by absolute age); an empty any otherwise.
  std::any cachedObjectForKey(const std::optional<std::string>& key, double interval);
  void removeObjectForKey(const std::string& key);
  void removeAllObjects();

 private:
  std::map<std::string, std::pair<std::any, foundation::Date>> container_;
  std::recursive_mutex lock_;
};

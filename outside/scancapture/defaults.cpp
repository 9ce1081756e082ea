// The framework's user defaults.
#include "scancapture/detail/defaults.h"

#include <map>
#include <memory>
#include <mutex>

#include "foundation/standard_paths.h"

namespace scancapture_detail {

// Looks up the defaults object under the current preferences folder and makes it on first use.
// Entries are never erased and the map is never destroyed, so a returned reference outlives a
// folder change.
foundation::UserDefaults& frameworkDefaults() {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<foundation::UserDefaults>>* byFolder =
      new std::map<std::string, std::unique_ptr<foundation::UserDefaults>>();
  std::lock_guard<std::mutex> lock(mutex);
  auto& slot = (*byFolder)[foundation::standard_paths::preferencesDirectory()];
  if (!slot) slot = std::make_unique<foundation::UserDefaults>(kFrameworkDefaultsDomain);
  return *slot;
}

}  // namespace scancapture_detail

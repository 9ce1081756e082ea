// Standard folders and touching items.
#include "legacyshortcuts/KWBUtils.h"

#include "foundation/date.h"
#include "foundation/file_manager.h"
#include "foundation/standard_paths.h"

std::optional<std::string> KWBUtils::findSystemFolderType(std::uint32_t folderType, int domain) {
  namespace paths = foundation::standard_paths;
  // A type counts only within its own domain: the Preferences type asked for in the local domain
  // gives nothing, although the machine's Library is known.
  if (domain == kKWBUserDomain) {
    if (folderType == kKWBPreferencesFolderType) return paths::preferencesDirectory();
    if (folderType == kKWBApplicationSupportFolderType) return paths::applicationSupportDirectory();
  } else if (domain == kKWBLocalDomain) {
    if (folderType == kKWBApplicationsFolderType) return paths::systemPath("/Applications");
    if (folderType == kKWBDomainLibraryFolderType) return paths::systemPath("/Library");
  }
  return std::nullopt;
}

void executeTouchCmdOnPath(const std::string& path) {
  auto& files = foundation::FileManager::defaultManager();
  if (!files.attributesOfItem(path)) return;
  // The outcome is not reported, so copying and launching go on even when the date cannot be set.
  files.setModificationDate(path, foundation::Date::now());
}

// Small helpers of the shortcut library: the platform's standard folders by
// their four-character type and domain, and setting an item's modification
// date.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/four_char_code.h"

// Folder types and domains, with the platform's codes.
inline constexpr std::uint32_t kKWBPreferencesFolderType = foundation::fourCharCode("pref");
inline constexpr std::uint32_t kKWBApplicationSupportFolderType = foundation::fourCharCode("asup");
inline constexpr std::uint32_t kKWBApplicationsFolderType = foundation::fourCharCode("apps");
inline constexpr std::uint32_t kKWBDomainLibraryFolderType = foundation::fourCharCode("dlib");
inline constexpr int kKWBUserDomain = -32763;
inline constexpr int kKWBLocalDomain = -32765;

class KWBUtils {
 public:
  // The path of that folder (the user's: Preferences and Application Support;
  // the machine's: Applications and Library, under the machine-wide root);
  // nothing for another type or domain. Never creates the folder.
  static std::optional<std::string> findSystemFolderType(std::uint32_t folderType, int domain);
};

// Sets the modification date of the item at the path to now, through the
// file system (no program is run); a missing item stays missing.
void executeTouchCmdOnPath(const std::string& path);

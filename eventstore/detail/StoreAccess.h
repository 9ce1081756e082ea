// Who may use the store's folders and file. The store is shared by every
// user of the machine through one group (a setting, "qx" by default): the
// folders get 2770 (the set-group-id bit makes the file and SQLite's journal
// inherit the group) and the file 0660. Without that group only the creating
// user can use the store: 0700 and 0600.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace ledgora {

inline constexpr const char* kQXStoreGroupSetting = "QX_LEDGORA_STORE_GROUP";
inline constexpr const char* kQXDefaultStoreGroup = "qx";

struct StoreAccess {
  std::optional<gid_t> group;
  mode_t folderMode = 0700;
  mode_t fileMode = 0600;
};

// The access in force (the group is looked up at most once a second; a
// missing group is logged once per process).
StoreAccess storeAccess();

// Give a store folder or file its mode and group and clear its immutable
// flag, where this process may; failures are ignored. A symbolic link, or a
// file with a second name, is left alone: the store's folders are writable
// by the whole group, and the change must not reach another file.
void applyFolderAccess(const std::string& path, const StoreAccess& access);
void applyFileAccess(const std::string& path, const StoreAccess& access);
// The same on an open folder or file; true when the mode was set.
bool applyAccess(int fd, const StoreAccess& access, bool folder);

}  // namespace ledgora

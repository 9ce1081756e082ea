// The platform's fixed folders, mapped in this one place to the XDG base
// directories of Linux, plus the private per-user folders for sockets and
// temporary files and the machine-wide root. Every call reads the
// environment afresh, so a changed HOME or XDG variable takes effect at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/error.h"

namespace foundation::standard_paths {

// The root of machine-wide paths when QX_SYSTEM_ROOT is not set.
inline constexpr const char* kDefaultSystemRoot = "/var/lib/qx";

// $HOME, else the account's home folder.
std::string homeDirectory();
// Application Support: $XDG_DATA_HOME, default ~/.local/share.
std::string applicationSupportDirectory();
// Caches: $XDG_CACHE_HOME, default ~/.cache.
std::string cachesDirectory();
// Preferences (user defaults): $XDG_CONFIG_HOME, default ~/.config.
std::string preferencesDirectory();
// Logs: $XDG_STATE_HOME, default ~/.local/state.
std::string logsDirectory();
// Pictures: XDG_PICTURES_DIR of $XDG_CONFIG_HOME/user-dirs.dirs ("$HOME"
// expanded), default ~/Pictures.
std::string picturesDirectory();
// The folder that every program of the user shares under an app-group
// identifier such as "Q7XM3KD2VA.ScanToComputerAppGroup":
// $XDG_DATA_HOME/group-containers/<identifier>. Nothing for an identifier
// that is empty, ".", "..", or holds "/" or a control character. Not created.
std::optional<std::string> groupContainerDirectory(std::string_view identifier);

// Machine-wide paths ("/Library/Logs/qx", "/Users/Shared/QX") under one root:
// $QX_SYSTEM_ROOT when set (and absolute), else kDefaultSystemRoot.
std::string systemRoot();
std::string systemPath(std::string_view path);

// The folder for the user's sockets: $XDG_RUNTIME_DIR, else
// /tmp/qx-runtime-<uid>; created with mode 0700 when missing. Nothing (and
// an error) when it is a symbolic link, not a folder, owned by another user,
// or open to group or others.
std::optional<std::string> runtimeDirectory(Error* error = nullptr);
// A private temporary folder of the user: ${TMPDIR:-/tmp}/qx-<uid>, with the
// same creation and checks.
std::optional<std::string> temporaryDirectory(Error* error = nullptr);
// Creates path (mode 0700) when missing and checks that it is a real folder
// of the current user with no access for group or others.
bool ensurePrivateDirectory(const std::string& path, Error* error = nullptr);

// The freedesktop trash folders of every domain: the home trash
// $XDG_DATA_HOME/Trash first, then for each other mounted file system the
// existing ones of $topdir/.Trash/<uid> and $topdir/.Trash-<uid>.
std::vector<std::string> trashDirectories();
// The two per-volume trash folders of a mount point (whether or not they exist).
std::vector<std::string> volumeTrashDirectories(const std::string& topdir);
// Mount points of the machine, from /proc/self/mounts.
std::vector<std::string> mountPoints();

}  // namespace foundation::standard_paths

// XDG mapping of the standard folders, private per-user folders and trash
// folders.
#include "foundation/standard_paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "foundation/strings.h"

namespace foundation::standard_paths {
namespace {

// An environment variable that holds an absolute path; relative values are
// ignored, as the XDG base-directory rules ask.
std::optional<std::string> absoluteEnvironmentPath(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable fails here too, since its first character is the terminator, so it counts as
  // unset.
  if (!value || value[0] != '/') return std::nullopt;
  return path::standardizingPath(value);
}

std::string xdgDirectory(const char* variable, const char* defaultBelowHome) {
  if (auto value = absoluteEnvironmentPath(variable)) return *value;
  return path::appendingPathComponent(homeDirectory(), defaultBelowHome);
}

// The value of one line of user-dirs.dirs: a double-quoted text that is
// either "$HOME/..." or an absolute path, with backslash escapes.
std::optional<std::string> userDirValue(std::string_view raw) {
  std::string text = trimmed(raw);
  // The size test keeps a lone quote from passing as both the opening and the closing one.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  std::string value;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    // The character after a backslash is taken literally. The bound keeps the closing quote out of
    // reach: in the four characters "a\" the backslash is at 2, 2 + 2 is not below 4, and the
    // backslash itself is kept.
    if (text[i] == '\\' && i + 2 < text.size()) ++i;
    value.push_back(text[i]);
  }
  // The slash in the prefix keeps "$HOMEX/a" from matching. substr(5) cuts off "$HOME", so
  // "$HOME/Pics" leaves "/Pics" and a bare "$HOME" leaves nothing to append.
  if (value == "$HOME" || hasPrefix(value, "$HOME/"))
    return path::standardizingPath(homeDirectory() + value.substr(5));
  if (path::isAbsolutePath(value)) return path::standardizingPath(value);
  return std::nullopt;
}

Error privateDirectoryError(int errnoValue, const std::string& path, const char* reason) {
  Error e = fileError(errnoValue, path, false);
  e.userInfo().set(kLocalizedFailureReasonErrorKey, std::string(reason));
  return e;
}

// Undoes the octal escapes (\040 for a space) of /proc/self/mounts fields.
std::string unescapeMountField(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // A first digit of at most 3 keeps the value within one byte (3 * 64 + 7 * 8 + 7 = 255). A
    // backslash without three fitting digits is copied as it is.
    if (field[i] == '\\' && i + 3 < field.size() &&
        field[i + 1] >= '0' && field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
        field[i + 3] >= '0' && field[i + 3] <= '7') {
      // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a space.
      out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

bool isDirectoryNoFollow(const std::string& path) {
  struct stat st;
  // lstat looks at the entry itself, so a link to a folder does not count as a folder.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string homeDirectory() { return path::standardizingPath(path::expandingTildeInPath("~")); }

std::string applicationSupportDirectory() { return xdgDirectory("XDG_DATA_HOME", ".local/share"); }
std::string cachesDirectory() { return xdgDirectory("XDG_CACHE_HOME", ".cache"); }
std::string preferencesDirectory() { return xdgDirectory("XDG_CONFIG_HOME", ".config"); }
std::string logsDirectory() { return xdgDirectory("XDG_STATE_HOME", ".local/state"); }

std::string picturesDirectory() {
  std::ifstream in(path::appendingPathComponent(preferencesDirectory(), "user-dirs.dirs"));
  std::optional<std::string> found;
  std::string line;
  while (std::getline(in, line)) {
    std::string text = trimmed(line);
    if (text.empty() || text.front() == '#') continue;
    std::size_t equals = text.find('=');
    if (equals == std::string::npos || trimmed(text.substr(0, equals)) != "XDG_PICTURES_DIR") continue;
    // A later line with a malformed value leaves an earlier good one in place.
    if (auto value = userDirValue(text.substr(equals + 1))) found = value;  // the last line wins
  }
  // Also reached when user-dirs.dirs cannot be opened, as the loop then never runs.
  return found ? *found : path::appendingPathComponent(homeDirectory(), "Pictures");
}

std::optional<std::string> groupContainerDirectory(std::string_view identifier) {
  if (!path::isSingleFileName(identifier)) return std::nullopt;
  // The unsigned type matters: as signed characters, UTF-8 bytes from 0x80 up would be negative
  // and be refused as control characters.
  for (unsigned char c : identifier)
    if (c < 0x20 || c == 0x7F) return std::nullopt;
  return path::appendingPathComponents(applicationSupportDirectory(), {"group-containers", std::string(identifier)});
}

std::string systemRoot() {
  if (auto root = absoluteEnvironmentPath("QX_SYSTEM_ROOT")) return *root;
  return kDefaultSystemRoot;
}

std::string systemPath(std::string_view p) {
  std::string root = systemRoot();
  // The path is placed under the root whatever it holds: ".." cannot climb out.
  std::string inner = path::standardizingPath("/" + std::string(p));
  // An empty path becomes "/" and so gives the root itself.
  return inner == "/" ? root : path::appendingPathComponent(root, inner);
}

bool ensurePrivateDirectory(const std::string& p, Error* error) {
  if (!path::isAbsolutePath(p)) {
    setError(error, privateDirectoryError(EINVAL, p, "The private folder's path is not absolute."));
    return false;
  }
  // Creating first and accepting EEXIST leaves no gap between a test and the creation. Whatever
  // already has that name still has to pass the checks below.
  if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) {
    setError(error, fileError(errno, p, false));
    return false;
  }
  // Opened without following a link, so the checks below see the folder
  // itself and not what a link put in its place points to.
  int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Saved because the lstat below may overwrite errno.
    int e = errno;
    struct stat st;
    // With O_DIRECTORY and O_NOFOLLOW together, Linux may report a link as ENOTDIR, so the link is
    // looked for explicitly to give the right reason.
    if (::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      setError(error, privateDirectoryError(ELOOP, p, "The private folder is a symbolic link."));
    else if (e == ENOTDIR)
      setError(error, privateDirectoryError(e, p, "The private folder is not a folder."));
    else
      setError(error, fileError(e, p, false));
    return false;
  }
  struct stat st;
  // Asks the open descriptor and not the path, so the owner and mode belong to the folder that was
  // opened even if the name is replaced meanwhile.
  int rc = ::fstat(fd, &st);
  ::close(fd);
  if (rc != 0) {
    setError(error, fileError(errno, p, false));
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    setError(error, privateDirectoryError(EPERM, p, "The private folder belongs to another user."));
    return false;
  }
  // 077 covers all group and other bits: 0700 leaves 0, 0750 leaves 050 and is refused. The mode
  // of an existing folder is not tightened here.
  if ((st.st_mode & 077) != 0) {
    setError(error, privateDirectoryError(EPERM, p, "The private folder is open to other users."));
    return false;
  }
  return true;
}

std::optional<std::string> runtimeDirectory(Error* error) {
  std::string p;
  if (auto value = absoluteEnvironmentPath("XDG_RUNTIME_DIR"))
    p = *value;
  else
    p = "/tmp/qx-runtime-" + std::to_string(::geteuid());
  // A folder named by the environment gets the same checks, and when it fails them there is no
  // fallback to /tmp.
  if (!ensurePrivateDirectory(p, error)) return std::nullopt;
  return p;
}

std::optional<std::string> temporaryDirectory(Error* error) {
  std::string base = "/tmp";
  if (auto value = absoluteEnvironmentPath("TMPDIR")) base = *value;
  std::string p = path::appendingPathComponent(base, "qx-" + std::to_string(::geteuid()));
  // mkdir makes a single level, so the base folder must already exist.
  if (!ensurePrivateDirectory(p, error)) return std::nullopt;
  return p;
}

std::vector<std::string> volumeTrashDirectories(const std::string& topdir) {
  std::string uid = std::to_string(::getuid());
  // For /mnt and user 1000 these are /mnt/.Trash/1000 and /mnt/.Trash-1000.
  return {path::appendingPathComponents(topdir, {".Trash", uid}),
          path::appendingPathComponent(topdir, ".Trash-" + uid)};
}

std::vector<std::string> mountPoints() {
  std::vector<std::string> points;
  std::ifstream in("/proc/self/mounts");
  std::string line;
  while (std::getline(in, line)) {
    auto fields = split(line, " ");
    // The second field is the mount point. It is unescaped only after the split, since a decoded
    // space would cut the path in two.
    if (fields.size() >= 2) points.push_back(unescapeMountField(fields[1]));
  }
  return points;
}

std::vector<std::string> trashDirectories() {
  // The home trash is listed whether or not it exists; only the per-volume folders are tested.
  std::vector<std::string> folders{path::appendingPathComponent(applicationSupportDirectory(), "Trash")};
  for (const auto& topdir : mountPoints()) {
    for (auto& candidate : volumeTrashDirectories(topdir)) {
      if (!isDirectoryNoFollow(candidate)) continue;
      bool known = false;
      // The same mount point can appear in several lines of the mount table, so a folder already
      // listed is not added again.
      for (const auto& f : folders) known = known || f == candidate;
      if (!known) folders.push_back(std::move(candidate));
    }
  }
  return folders;
}

}  // namespace foundation::standard_paths

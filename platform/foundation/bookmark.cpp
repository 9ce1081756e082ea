// Bookmarks as binary property lists of path and file identity, and the
// counter behind security-scoped access.
#include "foundation/bookmark.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "foundation/property_list.h"
#include "foundation/strings.h"

namespace foundation {

namespace {

// Keys of the bookmark dictionary; they are stored in bookmarks that other
// programs resolve, so they must not change.
constexpr const char* kBookmarkVersionKey = "QXBookmarkVersion";
constexpr const char* kPathKey = "path";
constexpr const char* kDeviceKey = "device";
constexpr const char* kInodeKey = "inode";
constexpr const char* kKindKey = "kind";
constexpr const char* kSecurityScopeKey = "security-scope";
// Compared for equality when resolving, so raising it makes bookmarks written with the old number
// count as corrupt.
constexpr std::int64_t kBookmarkVersion = 1;

// Works on the text of the path and leaves symbolic links unresolved. The result is both the path
// stored in a bookmark and the key of the access counts, so different spellings must end up the
// same: "/tmp/a/../x/" becomes "/tmp/x". The length check in the loop keeps the root "/" from
// becoming empty.
std::string absolutePath(const std::string& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  if (ec) return path;
  std::string text = absolute.lexically_normal().string();
  // "/tmp/x/" and "/tmp/x" name the same folder.
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// These words are stored in bookmarks and compared again when resolving; renaming one would make
// existing bookmarks look replaced.
const char* kindOf(mode_t mode) {
  if (S_ISREG(mode)) return "file";
  if (S_ISDIR(mode)) return "folder";
  return "other";
}

// The underlying POSIX error is attached just when errnoValue is nonzero; callers whose failure
// came from no system call leave it at 0.
Error bookmarkError(std::int64_t code, const std::string& description, const std::string& path, int errnoValue = 0) {
  Dictionary info;
  info.set(kLocalizedDescriptionKey, description);
  if (!path.empty()) info.set(kFilePathErrorKey, path);
  std::shared_ptr<const Error> underlying;
  if (errnoValue) underlying = std::make_shared<Error>(Error::posix(errnoValue, path));
  return Error(kCocoaErrorDomain, code, std::move(info), std::move(underlying));
}

std::mutex& accessMutex() {
  static std::mutex m;
  return m;
}

// Callers must hold accessMutex() for as long as they use the returned reference. An entry exists
// just while its count is above zero.
std::map<std::string, int>& accessCounts() {
  static std::map<std::string, int> counts;
  return counts;
}

}  // namespace

std::optional<Data> createBookmarkData(const std::string& path, unsigned options, Error* error) {
  if (path.empty()) {
    setError(error, bookmarkError(kFileNoSuchFileError, "Cannot make a bookmark of an empty path.", path));
    return std::nullopt;
  }
  std::string absolute = absolutePath(path);
  struct stat st {};
  if (::stat(absolute.c_str(), &st) != 0) {
    // Kept at once, since the calls that build the message may change errno.
    int e = errno;
    setError(error, bookmarkError(e == ENOENT || e == ENOTDIR ? kFileNoSuchFileError : kFileReadUnknownError,
                                  format("Cannot make a bookmark of \"%@\": %s.", absolute, std::strerror(e)),
                                  absolute, e));
    return std::nullopt;
  }
  Dictionary bookmark;
  bookmark.set(kBookmarkVersionKey, kBookmarkVersion);
  bookmark.set(kPathKey, absolute);
  bookmark.set(kDeviceKey, static_cast<std::int64_t>(st.st_dev));
  // resolveBookmarkData casts the same way, so an inode too large for a signed 64-bit number still
  // compares equal to itself.
  bookmark.set(kInodeKey, static_cast<std::int64_t>(st.st_ino));
  bookmark.set(kKindKey, kindOf(st.st_mode));
  // Recorded as a plain true or false; the other option bits leave no trace in the data, and
  // resolving does not read this key.
  bookmark.set(kSecurityScopeKey, (options & kBookmarkCreationWithSecurityScope) != 0);
  return writePropertyList(Value(std::move(bookmark)), PropertyListFormat::Binary, error);
}

// Checks run from the data outwards: first the property list, its version and its fields, then the
// file on disk. A failure in the first group leaves *isStale false.
std::optional<std::string> resolveBookmarkData(const Data& data, unsigned /*options*/, bool* isStale, Error* error) {
  // Neither option changes anything here: nothing is mounted, and there is
  // no sandbox that a security scope would open.
  if (isStale) *isStale = false;
  auto corrupt = [&](const std::string& why) {
    setError(error, bookmarkError(kFileReadCorruptFileError, "The bookmark data is not valid: " + why + ".", {}));
    return std::nullopt;
  };
  Error readError;
  auto value = readPropertyList(data, &readError);
  if (!value) return corrupt(readError.localizedDescription());
  const Dictionary* bookmark = value->dictionary();
  if (!bookmark) return corrupt("not a dictionary");
  // A version that is not an integer gives an empty optional, which also differs from the constant
  // and is refused here.
  if (bookmark->get(kBookmarkVersionKey).integer() != kBookmarkVersion) return corrupt("unknown version");
  const std::string* path = bookmark->get(kPathKey).string();
  auto device = bookmark->get(kDeviceKey).integer();
  auto inode = bookmark->get(kInodeKey).integer();
  const std::string* kind = bookmark->get(kKindKey).string();
  // A zero byte has to be refused because stat stops at it: "/tmp/a", a zero byte and "b" would
  // examine "/tmp/a" while the full string was returned.
  if (!path || path->empty() || path->front() != '/' || path->find('\0') != std::string::npos)
    return corrupt("no absolute path");
  if (!device || !inode || !kind) return corrupt("no file identity");

  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) {
    int e = errno;
    // Just these two codes show that nothing is at the path any more. Others, such as a denied
    // permission, say nothing about the file, so the bookmark is not called stale.
    if (e == ENOENT || e == ENOTDIR) {
      if (isStale) *isStale = true;
      setError(error, bookmarkError(kFileNoSuchFileError, format("The bookmarked file \"%@\" no longer exists.", *path),
                                    *path, e));
    } else {
      setError(error, bookmarkError(kFileReadUnknownError,
                                    format("Cannot examine the bookmarked file \"%@\": %s.", *path, std::strerror(e)),
                                    *path, e));
    }
    return std::nullopt;
  }
  // One difference is enough. A program that saves by writing a new file and renaming it over the
  // old one changes the inode, so such a save makes the bookmark stale. No errno goes with the
  // error, as stat succeeded.
  if (static_cast<std::int64_t>(st.st_dev) != *device || static_cast<std::int64_t>(st.st_ino) != *inode ||
      *kind != kindOf(st.st_mode)) {
    if (isStale) *isStale = true;
    setError(error, bookmarkError(kFileNoSuchFileError,
                                  format("The bookmarked file \"%@\" was replaced by another one.", *path), *path));
    return std::nullopt;
  }
  return *path;
}

bool startAccessingSecurityScopedResource(const std::string& path) {
  std::lock_guard lock(accessMutex());
  // A path not seen before starts at 0 and becomes 1.
  ++accessCounts()[absolutePath(path)];
  return true;
}

void stopAccessingSecurityScopedResource(const std::string& path) {
  std::lock_guard lock(accessMutex());
  auto& counts = accessCounts();
  auto it = counts.find(absolutePath(path));
  if (it == counts.end()) return;
  // Dropping the entry at zero keeps the map from growing with each path once used. After two
  // starts, one stop leaves 1 and the second removes it.
  if (--it->second <= 0) counts.erase(it);
}

int securityScopedAccessCount(const std::string& path) {
  std::lock_guard lock(accessMutex());
  auto& counts = accessCounts();
  // Looked up with find, as indexing would add an entry of 0 for a path merely asked about.
  auto it = counts.find(absolutePath(path));
  return it == counts.end() ? 0 : it->second;
}

}  // namespace foundation

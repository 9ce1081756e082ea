// File manager operations on POSIX calls.
#include "foundation/file_manager.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>

#include "foundation/path_utils.h"
#include "foundation/strings.h"

namespace foundation {
namespace {

// Carries out path-based requests with POSIX calls. Methods that take an Error hand errno to fail,
// which wraps it through fileError and returns false, so errno must be read before another call
// can change it. Copying recurses through copyTree, and a move falls back on copy and remove when
// rename cannot cross file systems. Tests built on stat follow symbolic links, those built on
// lstat see the link itself, and that choice decides whether a dangling link counts as existing.
bool fail(Error* error, int errnoValue, const std::string& path, bool reading) {
  setError(error, fileError(errnoValue, path, reading));
  return false;
}


// Closes on scope exit, so early returns need no cleanup; the -1 of a failed open is skipped.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Copies one item; on failure *failedPath names the path and errno is set.
bool copyTree(const std::string& source, const std::string& destination, std::string* failedPath) {
  // lstat keeps a link from being taken for its target. Times and bits are captured here, before
  // reading the source can move its access time.
  struct stat st;
  if (::lstat(source.c_str(), &st) != 0) {
    *failedPath = source;
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    char target[PATH_MAX];
    // readlink adds no terminator, so one byte is held back for it. A relative target is copied as
    // it stands.
    ssize_t n = ::readlink(source.c_str(), target, sizeof target - 1);
    if (n < 0) {
      *failedPath = source;
      return false;
    }
    target[n] = '\0';
    if (::symlink(target, destination.c_str()) != 0) {
      *failedPath = destination;
      return false;
    }
    return true;
  }
  if (S_ISDIR(st.st_mode)) {
    // Created private, opened up to the source's bits once filled.
    if (::mkdir(destination.c_str(), 0700) != 0) {
      *failedPath = destination;
      return false;
    }
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(source.c_str()), ::closedir);
    if (!dir) {
      *failedPath = source;
      return false;
    }
    while (dirent* entry = ::readdir(dir.get())) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (!copyTree(source + "/" + name, destination + "/" + name, failedPath)) return false;
    }
    // Times go on after the children, because each added entry renews the folder's modification
    // time. The result is not checked, so refused times do not fail the copy.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, destination.c_str(), times, 0);
    if (::chmod(destination.c_str(), st.st_mode & 07777) != 0) {
      *failedPath = destination;
      return false;
    }
    return true;
  }
  // FIFOs, sockets and devices are refused before open, which could block on a FIFO; no call has
  // failed, so errno is set by hand.
  if (!S_ISREG(st.st_mode)) {
    errno = ENOTSUP;
    *failedPath = source;
    return false;
  }
  FdCloser in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
  if (in.fd < 0) {
    *failedPath = source;
    return false;
  }
  // O_EXCL refuses to overwrite anything already at the destination. Mode 0600 keeps other users
  // out until fchmod, which ignores the umask, sets the final bits.
  FdCloser out{::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
  if (out.fd < 0) {
    *failedPath = destination;
    return false;
  }
  std::uint8_t buffer[65536];
  for (;;) {
    ssize_t n = ::read(in.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      *failedPath = source;
      return false;
    }
    if (n == 0) break;
    if (!writeAll(out.fd, buffer, static_cast<std::size_t>(n))) {
      *failedPath = destination;
      return false;
    }
  }
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  ::futimens(out.fd, times);
  if (::fchmod(out.fd, st.st_mode & 07777) != 0) {
    *failedPath = destination;
    return false;
  }
  return true;
}

// Counts a dangling link as present, unlike fileExists. On false, errno holds lstat's reason,
// which callers pass to fail.
bool lexists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// Chooses by direction first, then by errno: ENOENT gives kFileReadNoSuchFileError for a read but
// kFileNoSuchFileError for a write. A value without a case gets the unknown code, while the
// underlying POSIX error keeps the exact number.
Error fileError(int errnoValue, const std::string& path, bool reading) {
  std::int64_t code;
  if (reading) {
    switch (errnoValue) {
      case ENOENT: case ENOTDIR: code = kFileReadNoSuchFileError; break;
      case EACCES: case EPERM: code = kFileReadNoPermissionError; break;
      case ENAMETOOLONG: code = kFileReadInvalidFileNameError; break;
      default: code = kFileReadUnknownError; break;
    }
  } else {
    switch (errnoValue) {
      case ENOENT: code = kFileNoSuchFileError; break;
      case EEXIST: case ENOTEMPTY: code = kFileWriteFileExistsError; break;
      case EACCES: case EPERM: case EROFS: code = kFileWriteNoPermissionError; break;
      case ENOSPC: case EDQUOT: code = kFileWriteOutOfSpaceError; break;
      case ENAMETOOLONG: code = kFileWriteInvalidFileNameError; break;
      default: code = kFileWriteUnknownError; break;
    }
  }
  Dictionary info;
  // A hex escape swallows every hex digit that follows it. The literal works because "%", a blank
  // and "t" come next; a digit or a letter from a to f there would change the byte.
  info.set(kLocalizedDescriptionKey,
           format("The operation on \xE2\x80\x9C%@\xE2\x80\x9D couldn\xE2\x80\x99t be completed. (%s)",
                  path::lastPathComponent(path), std::strerror(errnoValue)));
  info.set(kFilePathErrorKey, path);
  return Error(kCocoaErrorDomain, code, std::move(info), std::make_shared<Error>(Error::posix(errnoValue, path)));
}

// Advances by what write accepted: if 4 of 10 bytes are taken, the next round offers the other 6.
// On false, errno is write's and the bytes already accepted stay written.
bool writeAll(int fd, const void* bytes, std::size_t size) {
  auto* data = static_cast<const std::uint8_t*>(bytes);
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

FileManager& FileManager::defaultManager() {
  static FileManager manager;
  return manager;
}

bool FileManager::fileExists(const std::string& path) const {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool FileManager::fileExists(const std::string& path, bool* isDirectory) const {
  struct stat st;
  bool exists = ::stat(path.c_str(), &st) == 0;
  // st is filled only when stat succeeded, so exists must be tested first.
  if (isDirectory) *isDirectory = exists && S_ISDIR(st.st_mode);
  return exists;
}

bool FileManager::isDirectory(const std::string& path) const {
  bool directory = false;
  return fileExists(path, &directory) && directory;
}

bool FileManager::isSymbolicLink(const std::string& path) const {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// access checks the real user and group IDs, not the effective ones, and follows links.
bool FileManager::isReadableFile(const std::string& path) const { return ::access(path.c_str(), R_OK) == 0; }
bool FileManager::isWritableFile(const std::string& path) const { return ::access(path.c_str(), W_OK) == 0; }
bool FileManager::isExecutableFile(const std::string& path) const { return ::access(path.c_str(), X_OK) == 0; }

bool FileManager::isHiddenFile(const std::string& path) const {
  std::string name = path::lastPathComponent(path);
  // "." fails the size test and ".." the last one, as both are folder references; ".profile" and
  // "..." are hidden.
  return name.size() > 1 && name.front() == '.' && name != "..";
}

bool FileManager::isPackageExtension(std::string_view extension) {
  static constexpr const char* kBundleExtensions[] = {"app",   "bundle", "framework", "plugin", "workflow",
                                                      "action", "qxtask", "prefPane",  "kext",   "xpc",
                                                      "appex",  "rtfd",   "component"};
  for (const char* e : kBundleExtensions)
    if (equalsIgnoringCase(extension, e)) return true;
  return false;
}

bool FileManager::isPackage(const std::string& path) const {
  if (!isDirectory(path)) return false;
  if (isPackageExtension(path::pathExtension(path))) return true;
  struct stat st;
  std::string info = path::appendingPathComponent(path, "Contents/Info.plist");
  return ::stat(info.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FileManager::createDirectory(const std::string& path, bool withIntermediateDirectories, Error* error,
                                  std::optional<mode_t> mode) const {
  if (path.empty()) return fail(error, ENOENT, path, false);
  // Returns 0 or the errno of the failing call. mkdir applies the umask, so chmod repeats a given
  // mode: 0777 under umask 022 would otherwise end as 0755.
  auto makeOne = [&](const std::string& p) -> int {
    if (::mkdir(p.c_str(), mode ? (*mode & 07777) : 0777) != 0) return errno;
    if (mode && ::chmod(p.c_str(), *mode & 07777) != 0) return errno;
    return 0;
  };
  if (!withIntermediateDirectories) {
    if (int e = makeOne(path)) return fail(error, e, path, false);
    return true;
  }
  if (isDirectory(path)) return true;
  // Grows the path by one component per round: "/a/b" tries "/a", then "/a/b", and a relative
  // "a/b" starts with "a". Existing parents keep their mode. An error names the prefix that
  // failed, and folders made before it stay.
  std::string prefix = path::isAbsolutePath(path) ? "/" : "";
  for (const auto& part : path::pathComponents(path)) {
    if (part == "/") continue;
    prefix = prefix.empty() ? part : path::appendingPathComponent(prefix, part);
    if (isDirectory(prefix)) continue;
    if (int e = makeOne(prefix)) {
      if (e == EEXIST && isDirectory(prefix)) continue;  // made by someone else meanwhile
      return fail(error, e, prefix, false);
    }
  }
  return true;
}

bool FileManager::createFile(const std::string& path, const Data& contents, Error* error,
                             std::optional<mode_t> mode) const {
  // O_TRUNC empties an existing file before the new data is written. open uses its mode only when
  // it creates the file, and then less the umask, so fchmod below sets a given mode in both cases.
  FdCloser fd{::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode ? (*mode & 07777) : 0666)};
  if (fd.fd < 0) return fail(error, errno, path, false);
  if (!writeAll(fd.fd, contents.data(), contents.size())) return fail(error, errno, path, false);
  if (mode && ::fchmod(fd.fd, *mode & 07777) != 0) return fail(error, errno, path, false);
  return true;
}

std::optional<Data> FileManager::contentsOfFile(const std::string& path, Error* error) const {
  FdCloser fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (fd.fd < 0) {
    fail(error, errno, path, true);
    return std::nullopt;
  }
  Data data;
  std::uint8_t buffer[65536];
  // Reads until end of file without asking for a size first, so a file that reports size 0 is
  // still read. An empty file gives empty Data, not nullopt.
  for (;;) {
    ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(error, errno, path, true);
      return std::nullopt;
    }
    if (n == 0) break;
    data.insert(data.end(), buffer, buffer + n);
  }
  return data;
}

bool FileManager::removeItem(const std::string& path, Error* error) const {
  // remove_all reports no error for a missing path, so that case is caught here. lexists still
  // lets a dangling link be removed.
  if (!lexists(path)) return fail(error, errno, path, false);
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  if (ec) return fail(error, ec.value(), path, false);
  return true;
}

bool FileManager::moveItem(const std::string& source, const std::string& destination, Error* error) const {
  if (!lexists(source)) return fail(error, errno, source, false);
  if (lexists(destination)) return fail(error, EEXIST, destination, false);
  if (::rename(source.c_str(), destination.c_str()) == 0) return true;
  // EXDEV means the paths lie on different file systems. The source is removed only after a
  // complete copy; if that removal fails, the result is false although the copy is in place.
  if (errno != EXDEV) return fail(error, errno, source, false);
  if (!copyItem(source, destination, error)) return false;
  return removeItem(source, error);
}

bool FileManager::copyItem(const std::string& source, const std::string& destination, Error* error) const {
  if (!lexists(source)) return fail(error, errno, source, true);
  // This test also shields the cleanup below, which removes whatever stands at destination, from
  // reaching an item that was there before.
  if (lexists(destination)) return fail(error, EEXIST, destination, false);
  std::string failedPath;
  if (!copyTree(source, destination, &failedPath)) {
    int e = errno;
    // Leave nothing half-copied behind.
    std::error_code ec;
    std::filesystem::remove_all(destination, ec);
    // The failed path tells the side. With source "/a", "/a" and "/a/x" are read errors; the added
    // slash keeps "/ab" from matching.
    return fail(error, e, failedPath, failedPath == source || hasPrefix(failedPath, source + "/"));
  }
  return true;
}

bool FileManager::createSymbolicLink(const std::string& path, const std::string& destination, Error* error) const {
  if (::symlink(destination.c_str(), path.c_str()) != 0) return fail(error, errno, path, false);
  return true;
}

std::optional<std::string> FileManager::destinationOfSymbolicLink(const std::string& path, Error* error) const {
  char target[PATH_MAX];
  ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  if (n < 0) {
    fail(error, errno, path, true);
    return std::nullopt;
  }
  // readlink returns a length and writes no terminator, so the string is built from the count.
  return std::string(target, static_cast<std::size_t>(n));
}

std::optional<std::vector<std::string>> FileManager::namesInDirectory(const std::string& path, Error* error) const {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
  if (!dir) {
    fail(error, errno, path, true);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::vector<DirectoryEntry>> FileManager::contentsOfDirectory(const std::string& path,
                                                                            bool includeHidden,
                                                                            Error* error) const {
  auto names = namesInDirectory(path, error);
  if (!names) return std::nullopt;
  std::vector<DirectoryEntry> entries;
  for (auto& name : *names) {
    DirectoryEntry e;
    e.isHidden = name.front() == '.';
    if (e.isHidden && !includeHidden) continue;
    e.path = path::appendingPathComponent(path, name);
    e.name = std::move(name);
    e.isSymbolicLink = isSymbolicLink(e.path);
    // This test follows links and the one above does not, so a link to a folder sets both flags; a
    // recursive walk must check isSymbolicLink to avoid cycles.
    e.isDirectory = isDirectory(e.path);
    e.isWritable = isWritableFile(e.path);
    e.isPackage = e.isDirectory && isPackage(e.path);
    entries.push_back(std::move(e));
  }
  return entries;
}

std::string FileManager::displayName(const std::string& path) const {
  std::string name = path::lastPathComponent(path);
  if (equalsIgnoringCase(path::pathExtension(name), "app") && isDirectory(path))
    return path::deletingPathExtension(name);
  return name;
}

std::optional<FileAttributes> FileManager::attributesOfItem(const std::string& path, Error* error) const {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    fail(error, errno, path, true);
    return std::nullopt;
  }
  FileAttributes a;
  a.type = S_ISREG(st.st_mode)   ? FileType::Regular
           : S_ISDIR(st.st_mode) ? FileType::Directory
           : S_ISLNK(st.st_mode) ? FileType::SymbolicLink
                                 : FileType::Other;
  a.size = static_cast<std::uint64_t>(st.st_size);
  a.modificationDate = Date::fromUnixTime(static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
  a.posixPermissions = st.st_mode & 07777;
  a.ownerAccountID = st.st_uid;
  a.groupOwnerAccountID = st.st_gid;
  a.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  struct passwd pw, *result = nullptr;
  char buffer[4096];
  // getpwuid_r returns 0 with a null result for an ID without an entry. That, or a failed lookup,
  // leaves the name empty and the call still succeeds.
  if (getpwuid_r(st.st_uid, &pw, buffer, sizeof buffer, &result) == 0 && result && result->pw_name)
    a.ownerAccountName = result->pw_name;
  return a;
}

std::optional<FileIdentity> FileManager::fileIdentity(const std::string& path, bool followSymbolicLinks) const {
  struct stat st;
  int rc = followSymbolicLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

bool FileManager::setPosixPermissions(const std::string& path, mode_t mode, Error* error) const {
  if (::chmod(path.c_str(), mode & 07777) != 0) return fail(error, errno, path, false);
  return true;
}

bool FileManager::setModificationDate(const std::string& path, Date date, Error* error) const {
  double seconds = date.timeIntervalSince1970();
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = static_cast<long>((seconds - static_cast<double>(times[1].tv_sec)) * 1e9);
  // The cast rounds towards zero, so a date before 1970 can leave negative nanoseconds, which
  // utimensat rejects. For -1.25 the parts are -1 s and -250000000 ns; borrowing a second gives -2
  // s and 750000000 ns.
  if (times[1].tv_nsec < 0) {
    times[1].tv_sec -= 1;
    times[1].tv_nsec += 1000000000L;
  }
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) return fail(error, errno, path, false);
  return true;
}

bool FileManager::isOnRootVolume(const std::string& path) const {
  struct stat st, root;
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || ::stat("/", &root) != 0) return false;
  return st.st_dev == root.st_dev;
}

std::optional<FileManager::FileSystemAttributes> FileManager::attributesOfFileSystemForPath(const std::string& path,
                                                                                         Error* error) const {
  struct statvfs st;
  if (path.empty() || ::statvfs(path.c_str(), &st) != 0) {
    // An empty path skips statvfs, so errno would be a leftover; ENOENT is supplied instead.
    setError(error, fileError(path.empty() ? ENOENT : errno, path, true));
    return std::nullopt;
  }
  // Block counts are in units of f_frsize, not f_bsize. The cast widens the count before the
  // multiplication.
  return FileSystemAttributes{static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize,
                              static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize};
}

std::string FileManager::currentDirectoryPath() const { return path::currentDirectoryPath(); }

}  // namespace foundation

// Store modes, group and the immutable flag.
#include "eventstore/detail/StoreAccess.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <cstdlib>

#include "eventstore/QXEventStore_ActivityLogger.h"

namespace ledgora {

namespace {

// Clears the immutable flag where the file system has one and we may
// change it (it needs privilege); any failure leaves the file as it is.
void clearImmutableFlag(int fd) {
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL)) {
    flags &= ~FS_IMMUTABLE_FL;
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
}

void apply(const std::string& path, const StoreAccess& access, bool folder) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | (folder ? O_DIRECTORY : 0));
  if (fd < 0) return;
  applyAccess(fd, access, folder);
  ::close(fd);
}

}  // namespace

StoreAccess storeAccess() {
  const char* setting = std::getenv(kQXStoreGroupSetting);
  std::string name = setting && *setting ? setting : kQXDefaultStoreGroup;
  // Every save asks; the group database is read again after a second, so a
  // group made meanwhile is soon taken.
  // Never destroyed: a reload on the store's watch thread may ask while the
  // process exits.
  struct Cache {
    std::mutex lock;
    std::string name;
    std::optional<gid_t> group;
    std::chrono::steady_clock::time_point at;
  };
  static Cache* const cache = new Cache;
  auto now = std::chrono::steady_clock::now();
  std::optional<gid_t> gid;
  {
    std::lock_guard<std::mutex> guard(cache->lock);
    if (name == cache->name && now - cache->at < std::chrono::seconds(1)) {
      gid = cache->group;
    } else {
      struct group gr;
      struct group* result = nullptr;
      char buffer[8192];
      if (getgrnam_r(name.c_str(), &gr, buffer, sizeof buffer, &result) == 0 && result) gid = result->gr_gid;
      cache->name = name;
      cache->group = gid;
      cache->at = now;
    }
  }
  if (gid) return StoreAccess{*gid, 02770, 0660};
  static std::atomic<bool> logged{false};
  if (!logged.exchange(true))
    QXEventStore_ActivityLogger::WriteNSStringToLog(
        "The store group \"%@\" does not exist: the event store is private to the user who creates it.", name);
  return StoreAccess{};
}

bool applyAccess(int fd, const StoreAccess& access, bool folder) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || (folder ? !S_ISDIR(st.st_mode) : (!S_ISREG(st.st_mode) || st.st_nlink != 1)))
    return false;
  clearImmutableFlag(fd);
  mode_t mode = folder ? access.folderMode : access.fileMode;
  // Nothing to change is the common case (every save checks): no write to
  // the inode then.
  if (access.group && st.st_gid != *access.group) (void)::fchown(fd, static_cast<uid_t>(-1), *access.group);
  else if ((st.st_mode & 07777) == mode) return true;
  return ::fchmod(fd, mode) == 0;
}

void applyFolderAccess(const std::string& path, const StoreAccess& access) { apply(path, access, true); }
void applyFileAccess(const std::string& path, const StoreAccess& access) { apply(path, access, false); }

}  // namespace ledgora

// Store modes, group and the immutable flag.
#include "eventstore/detail/StoreAccess.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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
  struct group gr;
  struct group* result = nullptr;
  char buffer[8192];
  if (getgrnam_r(name.c_str(), &gr, buffer, sizeof buffer, &result) == 0 && result)
    return StoreAccess{result->gr_gid, 02770, 0660};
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
  if (access.group) (void)::fchown(fd, static_cast<uid_t>(-1), *access.group);
  return ::fchmod(fd, folder ? access.folderMode : access.fileMode) == 0;
}

void applyFolderAccess(const std::string& path, const StoreAccess& access) { apply(path, access, true); }
void applyFileAccess(const std::string& path, const StoreAccess& access) { apply(path, access, false); }

}  // namespace ledgora

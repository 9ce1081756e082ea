// ledgora-repair-permissions TARGET: gives one of the event store's fixed
// folders or files the store's group and modes and clears its immutable flag.
// pkexec runs it as root for an administrator (polkit action
// "com.qx.ledgora.repair-permissions"), so it trusts nothing of its caller:
// the target is a name from a fixed list, the paths are the fixed ones, and
// the machine-wide root and group settings of the environment count only
// when it runs with no more rights than its caller (as in tests). Each step
// is opened without following symbolic links, so a member of the store's
// group cannot point the repair at another file.
//   TARGET: authorize | qx-folder | store-folder | store | store-shm | store-wal
// The immutable flag can only be cleared with CAP_LINUX_IMMUTABLE; without it,
// or on a file system without the flag, the mode is repaired all the same.
// Exit: 0 repaired (or "authorize"), 1 not repaired, 2 no such file, 64 usage.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "eventstore/QXAuthenticationHandler.h"
#include "eventstore/QXDatabaseAccessor.h"
#include "eventstore/QXEventStoreConstants.h"
#include "eventstore/detail/StoreAccess.h"

namespace {

bool isElevated() {
  return ::getuid() != ::geteuid() || ::getgid() != ::getegid() || std::getenv("PKEXEC_UID") != nullptr;
}

// Opens name inside the folder without following a link; -1 and errno otherwise.
int openStep(int folder, const char* name, bool directory) {
  int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (directory ? O_DIRECTORY : 0);
  return ::openat(folder, name, flags);
}

}  // namespace

int main(int argc, char** argv) {
  if (isElevated()) {
    ::unsetenv("QX_SYSTEM_ROOT");
    ::unsetenv(ledgora::kQXStoreGroupSetting);
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: ledgora-repair-permissions authorize|qx-folder|store-folder|store|store-shm|store-wal\n");
    return 64;
  }
  std::string name = argv[1];
  if (name == "authorize") return 0;
  auto target = repairTargetNamed(name);
  if (!target) {
    std::fprintf(stderr, "unknown target \"%s\"\n", name.c_str());
    return 64;
  }

  QXStorePaths paths = QXStorePaths::current();
  const std::string fileName = kQXEventStoreFile;
  const std::string file = *target == QXRepairTarget::StoreShm   ? fileName + "-shm"
                           : *target == QXRepairTarget::StoreWal ? fileName + "-wal"
                                                                 : fileName;
  // The shared users folder belongs to the system; below it, every step is checked.
  int shared = ::open(paths.sharedFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int qx = shared < 0 ? -1 : openStep(shared, kQXFolder, true);
  int fd = qx;
  bool folder = true;
  if (qx >= 0 && *target != QXRepairTarget::QXFolder) {
    int store = openStep(qx, kEventStoreFolder, true);
    fd = store;
    if (store >= 0 && *target != QXRepairTarget::StoreFolder) {
      fd = openStep(store, file.c_str(), false);
      folder = false;
      ::close(store);
    }
    ::close(qx);
  }
  if (shared >= 0) ::close(shared);
  if (fd < 0) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), std::strerror(errno));
    return errno == ENOENT ? 2 : 1;
  }
  // A link was not followed above; a second name (a hard link to another
  // file) is refused here.
  bool ok = ledgora::applyAccess(fd, ledgora::storeAccess(), folder);
  if (!ok) std::fprintf(stderr, "%s: not repaired (not the store's own %s, or no right to)\n", name.c_str(),
                        folder ? "folder" : "file");
  ::close(fd);
  return ok ? 0 : 1;
}

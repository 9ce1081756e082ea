// Turning a failed save, fetch or count into one of the store's error codes,
// and repairing the store on the way where that is possible.
#include <sys/stat.h>

#include <cerrno>

#include "eventstore/QXESErrorProvider.h"
#include "eventstore/QXEventStoreConstants.h"
#include "eventstore/QXStoreCoordinator.h"
#include "eventstore/detail/StoreErrors.h"
#include "foundation/file_manager.h"
#include "foundation/path_utils.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Nothing at the path. A path this user may not look at (a folder of the
// store's group, for someone outside it) is not missing: that is a matter
// of permission.
bool isMissing(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Less than this many millions of bytes free counts as a full disk.
constexpr double kMinimumFreeSpace = 1.0;

}  // namespace

std::string QXStoreCoordinator::storeVolumePath() const {
  // The volume that holds the store: its nearest folder that exists.
  std::string path = databaseAccessor_->paths().storePath;
  while (!exists(path) && path != "/" && !path.empty()) path = foundation::path::deletingLastPathComponent(path);
  return path.empty() ? "/" : path;
}

std::optional<double> QXStoreCoordinator::availableSpaceInDisk(const std::string& path, foundation::Error*) {
  if (spaceProvider_) return spaceProvider_(path);
  auto attributes = foundation::FileManager::defaultManager().attributesOfFileSystemForPath(path);
  if (!attributes) return std::nullopt;
  return static_cast<double>(attributes->freeSize) / 1e6;
}

bool QXStoreCoordinator::lowOnSpace() {
  // Space that cannot be read counts as none.
  return availableSpaceInDisk(storeVolumePath()).value_or(0) < kMinimumFreeSpace;
}

std::optional<foundation::Error> QXStoreCoordinator::generateError(const foundation::Error& error) {
  auto& accessor = *databaseAccessor_;
  auto missing = [&] { return isMissing(accessor.paths().storePath); };
  auto notWritable = [&] { return !accessor.isStoreWritable(); };
  std::int64_t code = error.code();
  switch (code) {
    case 5:
      // Another process holds the store locked (SQLite's lock past its busy
      // timeout, or the store folder's lock past its time limit): nothing to
      // repair, and nothing to tell every process of the machine.
      if (ledgora::store::isStoreBusyError(error)) return errorWithCode(kQXEventStoreNoWritePermissionError, weak_from_this());
      break;
    case 19:
    case 778:
      if (lowOnSpace()) return errorWithCode(kQXEventStoreDiskFullError, weak_from_this());
      return std::nullopt;
    case foundation::kFileReadUnknownError:
      if (notWritable()) return errorWithCode(kQXEventStoreNoWritePermissionError, weak_from_this());
      if (lowOnSpace()) return errorWithCode(kQXEventStoreDiskFullError, weak_from_this());
      return std::nullopt;
    case foundation::kFileReadCorruptFileError:
      return errorWithCode(kQXEventStoreCorruptedError, weak_from_this());
    case foundation::kFileReadNoSuchFileError:
    case ledgora::store::kStoreSaveError: {
      if (missing()) return errorWithCode(kQXEventStoreMissingError, weak_from_this());
      const auto underlying = error.underlyingError();
      if ((underlying && underlying->code() == foundation::kFileWriteNoPermissionError) || notWritable())
        return errorWithCode(kQXEventStoreNoWritePermissionError, weak_from_this());
      if (lowOnSpace()) return errorWithCode(kQXEventStoreDiskFullError, weak_from_this());
      return errorWithCode(kQXEventStoreCorruptedError, weak_from_this());
    }
    default:
      break;
  }
  if (notWritable()) {
    accessor.handleError(static_cast<std::int32_t>(code));
    return errorWithCode(kQXEventStoreNoWritePermissionError, weak_from_this());
  }
  if (missing()) return errorWithCode(kQXEventStoreMissingError, weak_from_this());
  if (lowOnSpace()) return errorWithCode(kQXEventStoreDiskFullError, weak_from_this());
  // The store was reloaded in place when the reaction answers NO.
  if (accessor.handleError(static_cast<std::int32_t>(code))) return errorWithCode(kQXEventStoreCorruptedError, weak_from_this());
  return std::nullopt;
}

std::optional<foundation::Error> QXStoreCoordinator::storeError() {
  auto& accessor = *databaseAccessor_;
  if (isMissing(accessor.paths().storePath)) return errorWithCode(kQXEventStoreMissingError, weak_from_this());
  if (!accessor.isStoreWritable()) return errorWithCode(kQXEventStoreNoWritePermissionError, weak_from_this());
  foundation::Error checkError;
  if (accessor.isStoreMetaDataCompatibleError(&checkError)) return std::nullopt;
  return generateError(checkError);
}

// Mapping SQLite's results to the store's errors.
#include "eventstore/detail/StoreErrors.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>

namespace ledgora::store {

namespace {

// An empty path leaves the file path key out of the info instead of storing an empty one;
// storeError relies on this, having no path to give.
foundation::Error cocoa(std::int64_t code, const std::string& path, std::shared_ptr<const foundation::Error> underlying,
                        const std::string& description) {
  foundation::Dictionary info{{foundation::kLocalizedDescriptionKey, foundation::Value(description)}};
  if (!path.empty()) info.set(foundation::kFilePathErrorKey, path);
  return foundation::Error(foundation::kCocoaErrorDomain, code, std::move(info), std::move(underlying));
}

// Nothing at all at the path (a link to nowhere is something).
bool fileMissing(const std::string& path) {
  // An empty path, or an lstat that fails for another reason such as EACCES, does not count as
  // missing, so sqliteError goes on to its other cases.
  struct stat st;
  return !path.empty() && ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

}  // namespace

foundation::Error storeBusyError(const std::string& description) {
  return foundation::Error(kSQLiteErrorDomain, SQLITE_BUSY,
                           foundation::Dictionary{{foundation::kLocalizedDescriptionKey, foundation::Value(description)}});
}

// Also true for a busy result that came through sqliteError: only the primary code is kept there,
// so an extended 261 (5 + 256) arrives here as 5.
bool isStoreBusyError(const foundation::Error& error) {
  return error.domain() == kSQLiteErrorDomain && error.code() == SQLITE_BUSY;
}

foundation::Error storeError(std::int64_t code, const std::string& description,
                             std::shared_ptr<const foundation::Error> underlying) {
  return cocoa(code, {}, std::move(underlying), description);
}

foundation::Error sqliteError(sqlite3* db, int rc, const std::string& path, StoreOperation operation) {
  int extended = db ? sqlite3_extended_errcode(db) : rc;
  // The connection remembers its last failure, which need not be the one reported. Its extended
  // code counts only if the low byte agrees with rc: when metadataFrom passes SQLITE_CORRUPT (11)
  // after a prepare that failed with 1, the bytes differ and 11 is used.
  if ((extended & 0xff) != (rc & 0xff)) extended = rc;
  int primary = rc & 0xff;
  int sysErrno = db ? sqlite3_system_errno(db) : 0;
  std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  // Failed writes keep their extended code (778 is a failed write(2)); other
  // results are reported by their primary code (19 for every constraint).
  std::int64_t code = primary == SQLITE_IOERR ? extended : primary;
  // Built before the switch because nearly every outcome below carries it as its underlying error.
  // 778 & 0xff is 10, SQLITE_IOERR, so 778 is kept; a unique violation, 2067, has the low byte 19
  // and is reported as 19.
  auto sqlite = std::make_shared<const foundation::Error>(
      kSQLiteErrorDomain, code,
      foundation::Dictionary{{foundation::kLocalizedDescriptionKey, foundation::Value(message)}},
      sysErrno ? std::make_shared<const foundation::Error>(foundation::Error::posix(sysErrno, path)) : nullptr);

  switch (primary) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return cocoa(foundation::kFileReadCorruptFileError, path, sqlite, "The store file is damaged: " + message);
    case SQLITE_CANTOPEN:
      // Refused by the shared store's file layer, or a link on the way: a
      // store file or journal that is not a plain file.
      if (extended == SQLITE_CANTOPEN_SYMLINK || sysErrno == ELOOP || sysErrno == EMLINK || sysErrno == ENXIO)
        return cocoa(foundation::kFileReadCorruptFileError, path, sqlite,
                     "The store file is damaged: it, or its journal, is not a plain file.");
      // Opening and reading report the missing file directly. A save reports the save error with
      // the missing-file error beneath it, so a caller that tests for the missing file after a
      // save must look at the underlying error.
      if (fileMissing(path))
        return cocoa(operation == StoreOperation::Save ? std::int64_t{kStoreSaveError} : std::int64_t{foundation::kFileReadNoSuchFileError}, path,
                     operation == StoreOperation::Save
                         ? std::make_shared<const foundation::Error>(
                               cocoa(foundation::kFileReadNoSuchFileError, path, sqlite, "The store file is missing."))
                         : sqlite,
                     "The store file is missing.");
      [[fallthrough]];
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: {
      // CANTOPEN falls in here for the permission errnos only. With another one, say EMFILE, it
      // leaves the switch and is returned as a plain SQLite error with code 14.
      if (primary == SQLITE_CANTOPEN && sysErrno != EACCES && sysErrno != EPERM && sysErrno != EROFS) break;
      auto permission = std::make_shared<const foundation::Error>(
          cocoa(foundation::kFileWriteNoPermissionError, path, sqlite, "No permission to write the store file."));
      return cocoa(operation == StoreOperation::Save ? std::int64_t{kStoreSaveError} : std::int64_t{foundation::kFileReadUnknownError}, path,
                   permission, "The store file cannot be written: " + message);
    }
    default:
      break;
  }
  foundation::Dictionary info{{foundation::kLocalizedDescriptionKey, foundation::Value(message)}};
  if (!path.empty()) info.set(foundation::kFilePathErrorKey, path);
  // This error already has the SQLite domain and code, so it takes over the errno error beneath
  // the prepared one; nesting the prepared error would state the same failure twice.
  return foundation::Error(kSQLiteErrorDomain, code, std::move(info), sqlite->underlyingError());
}

}  // namespace ledgora::store

// The errors the store layer hands up. Codes are those the event store's
// error classification reads: file errors of the Cocoa domain (256 write
// failed, 259 corrupt, 260 missing, 513 no permission underneath), the save
// error 134030, and SQLite's own result codes (19 constraint, 13 full, 778 a
// failed write, ...) in the SQLite domain.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/error.h"

struct sqlite3;

namespace ledgora::store {

inline constexpr const char* kSQLiteErrorDomain = "SQLiteErrorDomain";

enum StoreErrorCode : std::int64_t {
  kStoreVersionConflictError = 133020,   // a row changed in the file since it was read
  kStoreSaveError = 134030,              // a save failed (also for an exception raised while saving)
  kStoreNotAttachedError = 134060,       // no store file is attached
  kStoreInvalidRequestError = 134070,    // a fetch names what the model lacks
  kStoreIncompatibleModelError = 134100, // the file was made for another model
  kStoreMigrationError = 134110,         // a migration or copy into a new file failed
};

// What the failing SQLite call was doing: the same result reads differently
// when opening a file and when saving to it.
enum class StoreOperation { Open, Read, Save };

// The error for a failed SQLite call (rc) on the connection (may be null) to
// the file at path.
foundation::Error sqliteError(sqlite3* db, int rc, const std::string& path, StoreOperation operation);

// The store is locked by another process: SQLite's lock held past the busy
// timeout, or the store folder's lock held past its time limit (SQLite's
// SQLITE_BUSY, 5, in the SQLite domain).
foundation::Error storeBusyError(const std::string& description);
bool isStoreBusyError(const foundation::Error& error);

// A store-layer error with a description.
foundation::Error storeError(std::int64_t code, const std::string& description,
                             std::shared_ptr<const foundation::Error> underlying = nullptr);

}  // namespace ledgora::store

// Opening, creating, copying and migrating store files.
#include "eventstore/detail/StoreFile.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <utility>

#include "eventstore/detail/Sqlite.h"
#include "eventstore/detail/StoreErrors.h"
#include "foundation/path_utils.h"
#include "foundation/strings.h"

namespace ledgora::store {

// Missing and Other are returned only when established. A path that cannot be examined, for
// example behind a folder without search permission, counts as Plain, so that the real open runs
// into the problem and reports its own error.
StorePathKind inspectStorePath(const std::string& path) {
  struct stat named;
  if (::lstat(path.c_str(), &named) != 0)
    return errno == ENOENT || errno == ENOTDIR ? StorePathKind::Missing : StorePathKind::Plain;
  // The link count must be 1: SQLite derives the journal's name from the name a file was opened
  // by, so a file with two names could be opened without finding the journal that belongs to it.
  if (!S_ISREG(named.st_mode) || named.st_nlink != 1) return StorePathKind::Other;
  // What an open reaches, without following a link or waiting on a FIFO put
  // there since, must be that very file.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return StorePathKind::Missing;
    return errno == ELOOP ? StorePathKind::Other : StorePathKind::Plain;
  }
  struct stat opened;
  // The device and inode numbers tie the opened file to the one lstat saw. A file swapped in
  // between the two calls gives Other even if it is a regular file itself.
  bool same = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_nlink == 1 &&
              opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
  ::close(fd);
  return same ? StorePathKind::Plain : StorePathKind::Other;
}

std::optional<foundation::Error> notAPlainStoreError(const std::string& path) {
  for (const std::string& file : {path, path + "-journal"}) {
    // Missing passes here, as a store normally has no journal beside it. Callers that need the
    // store file to exist test for that separately, as uncheckedPathError does.
    if (inspectStorePath(file) != StorePathKind::Other) continue;
    // The description names the file that was refused, perhaps the journal, while the path key
    // holds the store's own path in either case.
    foundation::Dictionary info{
        {foundation::kLocalizedDescriptionKey,
         foundation::Value("The store file is damaged: \"" + file +
                           "\" is not a plain file (a link, a FIFO, a folder or a second name of another file).")},
        {foundation::kFilePathErrorKey, foundation::Value(path)}};
    return foundation::Error(foundation::kCocoaErrorDomain, foundation::kFileReadCorruptFileError, std::move(info));
  }
  return std::nullopt;
}

namespace {

constexpr const char* kMetadataSchema = "CREATE TABLE Z_METADATA (Z_KEY TEXT PRIMARY KEY, Z_VALUE TEXT)";

// ---- SQLite's file layer for shared stores: the system's own, except that
// every store file, journal and attached file is inspected just before it
// is opened, and refused unless it is missing or plain.

// The refusal's reason, for the next sqlite3_system_errno() of the thread:
// ELOOP for a link, EMLINK for a second name, ENXIO for anything else.
thread_local int refusedErrno = 0;

// Looks at the path afresh, so if it has changed or vanished since the inspection the answer is
// ENXIO. sqliteError turns all three values into the damaged-file error.
int refusalErrno(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return ELOOP;
    if (S_ISREG(st.st_mode) && st.st_nlink != 1) return EMLINK;
  }
  return ENXIO;
}

int guardedOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
  auto* system = static_cast<sqlite3_vfs*>(vfs->pAppData);
  constexpr int kStoreFiles =
      SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL | SQLITE_OPEN_SUPER_JOURNAL;
  // SQLite passes a null name for temporary files it names itself; those, and kinds outside
  // kStoreFiles, go straight to the system's layer.
  if (name && (flags & kStoreFiles) && inspectStorePath(name) == StorePathKind::Other) {
    // SQLite calls xClose after a failed open unless pMethods is null, and this file object was
    // never set up.
    file->pMethods = nullptr;
    refusedErrno = refusalErrno(name);
    return SQLITE_CANTOPEN;
  }
  // Clears a refusal nobody asked about, so that a failure of the system's own open is not
  // reported with an older reason.
  refusedErrno = 0;
  // The system's layer is passed as itself, not as vfs: in the guarded copy pAppData was replaced
  // and no longer holds what the system's functions expect there.
  return system->xOpen(system, name, file, flags, outFlags);
}

int guardedLastError(sqlite3_vfs* vfs, int size, char* text) {
  // The reason is handed out once and cleared; later questions go to the system's layer.
  if (int refused = std::exchange(refusedErrno, 0)) return refused;
  auto* system = static_cast<sqlite3_vfs*>(vfs->pAppData);
  return system->xGetLastError(system, size, text);
}

// The name of the guarded file layer, registered on first use.
const char* guardedFileLayer() {
  // Starts as a copy of the default layer, so everything but opening and the last error behaves as
  // the system's does. It is static because SQLite keeps a pointer to a registered layer, not a
  // copy.
  static sqlite3_vfs guarded = [] {
    sqlite3_vfs* system = sqlite3_vfs_find(nullptr);
    sqlite3_vfs layer = *system;
    layer.pNext = nullptr;
    layer.zName = "qx-shared-store";
    layer.pAppData = system;
    layer.xOpen = guardedOpen;
    layer.xGetLastError = guardedLastError;
    return layer;
  }();
  static std::once_flag registered;
  // The 0 registers it without making it the default: connections that do not ask for it by name
  // are unaffected, and sqlite3_vfs_find(nullptr) keeps finding the system's layer.
  std::call_once(registered, [] { sqlite3_vfs_register(&guarded, 0); });
  return guarded.zName;
}

// Uses the same domain and code as sqliteError does for a missing file on open or read, so callers
// need not care whether the check or SQLite noticed it.
foundation::Error missingFile(const std::string& path) {
  foundation::Dictionary info{{foundation::kLocalizedDescriptionKey, foundation::Value("The store file is missing.")},
                              {foundation::kFilePathErrorKey, foundation::Value(path)}};
  return foundation::Error(foundation::kCocoaErrorDomain, foundation::kFileReadNoSuchFileError, std::move(info),
                           std::make_shared<const foundation::Error>(foundation::Error::posix(ENOENT, path)));
}

// A shared store's file (guarded: no link anywhere in the path, and only a
// plain file opened), or a resource of our own (immutable).
sqlite3* openConnection(const std::string& path, int flags, std::string_view query, int* rcOut, bool guarded = true) {
  sqlite3* db = nullptr;
  // Makes SQLite itself refuse links in the path, folders included, which inspectStorePath does
  // not look at: it examines the last component only. The result is SQLITE_CANTOPEN_SYMLINK, which
  // sqliteError reports as damage.
  if (guarded) flags |= SQLITE_OPEN_NOFOLLOW;
  int rc = sqlite3_open_v2(fileURI(path, query).c_str(), &db, flags | SQLITE_OPEN_URI,
                           guarded ? guardedFileLayer() : nullptr);
  // Without this, calls would return 10 for every I/O failure and the 778 of a failed write would
  // not reach callers that look at rc.
  if (db) sqlite3_extended_result_codes(db, 1);
  *rcOut = rc;
  // The handle is returned after a failed open too, since it holds the error message. The caller
  // has to close it either way; it is null only if SQLite could not allocate it.
  return db;
}

}  // namespace

namespace {

constexpr const char* kMetadataQuery = "SELECT Z_KEY, Z_VALUE FROM Z_METADATA";

std::optional<StoreMetadata> metadataFrom(Statement& select, sqlite3* db, const std::string& path,
                                          foundation::Error* error) {
  if (!select.ok()) {
    int rc = select.prepareResult();
    // SQLite gives this general code when the query names a table that does not exist. Passing
    // SQLITE_CORRUPT on makes sqliteError answer with the damaged-file error; a busy file, for
    // instance, keeps its own code.
    if ((rc & 0xff) == SQLITE_ERROR)  // a database, but not a store (no metadata table)
      foundation::setError(error, sqliteError(db, SQLITE_CORRUPT, path, StoreOperation::Read));
    else
      foundation::setError(error, sqliteError(db, rc, path, StoreOperation::Read));
    return std::nullopt;
  }
  StoreMetadata metadata;
  int rc;
  while ((rc = select.step()) == SQLITE_ROW) {
    // A null column reads as an empty string. Keys other than the three below are skipped, and a
    // key the table lacks leaves its field as it was constructed.
    std::string key = select.columnText(0).value_or("");
    std::string value = select.columnText(1).value_or("");
    if (key == "ModelIdentifier") metadata.modelIdentifier = value;
    else if (key == "StoreType") metadata.storeType = value;
    else if (key == "StoreUUID") metadata.storeUUID = value;
  }
  // Rows read before a failure are thrown away, so a caller gets the whole table or nothing.
  if (rc != SQLITE_DONE) {
    foundation::setError(error, sqliteError(db, rc, path, StoreOperation::Read));
    return std::nullopt;
  }
  return metadata;
}

}  // namespace

// Prepares its own statement and thus works on a bare connection; Store::readMetadata runs the
// same query through the store's statement cache.
std::optional<StoreMetadata> metadataOf(sqlite3* db, const std::string& path, foundation::Error* error) {
  Statement select(db, kMetadataQuery);
  return metadataFrom(select, db, path, error);
}

namespace {

bool syncPath(const std::string& path, bool directory) {
  int fd = ::open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync folders
  ::close(fd);
  return ok;
}

// The journal has to go with the file: SQLite would take one left behind for a hot journal of the
// next database created under this name and try to roll it back into that. Names that do not exist
// are no problem, as the results are ignored.
void removeWithJournal(const std::string& path) {
  ::unlink(path.c_str());
  ::unlink((path + "-journal").c_str());
}

}  // namespace

namespace {

// Nothing when SQLite may open the file at path; else why not. (A hot
// journal that is a link or a FIFO would otherwise be read, or refused as
// a permission problem by a read-only connection.)
std::optional<foundation::Error> uncheckedPathError(const std::string& path) {
  // Damage is tested first, so a link in the journal's place is reported even when the store file
  // itself is missing.
  if (auto damaged = notAPlainStoreError(path)) return damaged;
  if (inspectStorePath(path) == StorePathKind::Missing) return missingFile(path);
  return std::nullopt;
}

}  // namespace

std::shared_ptr<Store> Store::open(std::shared_ptr<const Model> model, const std::string& path,
                                   const StoreOptions& options, foundation::Error* error) {
  if (auto refused = uncheckedPathError(path)) {
    foundation::setError(error, *refused);
    return nullptr;
  }
  int rc;
  std::string query = options.immutable ? "mode=ro&immutable=1" : (options.readOnly ? "mode=ro" : "");
  sqlite3* db = openConnection(path, options.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, query, &rc,
                               !options.immutable);
  // The store owns the connection from here on, before rc is examined, so each early return below
  // closes it through the destructor.
  std::shared_ptr<Store> store(new Store);
  store->db_ = db;
  store->statements_ = std::make_unique<StatementCache>(db);
  store->path_ = path;
  store->model_ = std::move(model);
  store->options_ = options;
  if (rc != SQLITE_OK) {
    foundation::setError(error, sqliteError(db, rc, path, StoreOperation::Open));
    return nullptr;
  }
  // Set before the metadata query, the first statement that reads the file, so that this query
  // already waits for another process's lock.
  sqlite3_busy_timeout(db, options.busyTimeoutMilliseconds);
  // sqlite3_open_v2 does not read the file's content, so a file that is no database passes the
  // open and is found out here.
  auto metadata = metadataOf(db, path, error);
  if (!metadata) return nullptr;
  // Stands before the journal mode is set, so a file made for another model is turned away before
  // this connection changes anything about it.
  if (!store->model_->isCompatible(*metadata)) {
    foundation::setError(error, storeError(kStoreIncompatibleModelError,
                                           "The store file \"" + path + "\" was made for the model \"" +
                                               metadata->modelIdentifier + "\", not \"" +
                                               store->model_->identifier() + "\"."));
    return nullptr;
  }
  store->metadata_ = *metadata;
  if (!options.readOnly) {
    std::string pragma = "PRAGMA journal_mode = " + foundation::lowercase(options.journalMode);
    if (!isPlainIdentifier(options.journalMode) || (rc = execute(db, pragma)) != SQLITE_OK) {
      foundation::setError(error, sqliteError(db, rc, path, StoreOperation::Open));
      return nullptr;
    }
  }
  // Remembered for isStillAtPath, which compares it with whatever is found under the path later.
  store->identity_ = foundation::FileManager::defaultManager().fileIdentity(path, false);
  return store;
}

Store::~Store() {
  // The cache's statements belong to db_. With statements left, sqlite3_close_v2 would succeed but
  // keep the connection, and its open file, alive until the last of them is finalized.
  statements_.reset();  // finalized before the connection closes
  sqlite3_close_v2(db_);
}

bool Store::isStillAtPath() const {
  if (options_.immutable) return true;
  // False when the file was deleted or another one was moved into its place, as writeStoreFile
  // does with its rename: the open connection would still be on the old file. Also false if no
  // identity could be taken at opening.
  auto now = foundation::FileManager::defaultManager().fileIdentity(path_, false);
  return now && identity_ && *now == *identity_;
}

std::optional<std::int64_t> Store::dataVersion() const {
  Statement pragma(*statements_, "PRAGMA data_version");
  if (pragma.step() != SQLITE_ROW) return std::nullopt;
  return pragma.columnInteger(0);
}

std::optional<StoreMetadata> Store::readMetadata(foundation::Error* error) const {
  Statement select(*statements_, kMetadataQuery);
  return metadataFrom(select, db_, path_, error);
}

std::optional<StoreMetadata> readStoreMetadata(const std::string& path, foundation::Error* error) {
  if (auto refused = uncheckedPathError(path)) {
    foundation::setError(error, *refused);
    return std::nullopt;
  }
  int rc;
  sqlite3* db = openConnection(path, SQLITE_OPEN_READONLY, "mode=ro", &rc);
  std::optional<StoreMetadata> metadata;
  if (rc != SQLITE_OK) {
    foundation::setError(error, sqliteError(db, rc, path, StoreOperation::Read));
  } else {
    sqlite3_busy_timeout(db, 10000);
    metadata = metadataOf(db, path, error);
  }
  // Reached after a failed open as well. The errors above were built first, because sqliteError
  // takes its message from the connection.
  sqlite3_close_v2(db);
  return metadata;
}

namespace {
bool attachSource(sqlite3* db, const std::string& sourcePath, foundation::Error* error);
}  // namespace

bool writeStoreFile(const Model& model, const std::string& temporary, const std::string& destination, mode_t mode,
                    const StoreFill& fill, foundation::Error* error) {
  // Clears what an interrupted earlier run may have left. The open below would accept an existing
  // file, and the CREATE TABLE statements would then fail on its tables.
  removeWithJournal(temporary);
  foundation::Error cause;
  // Every failure up to the rename ends here: the temporary file is removed and the destination
  // has not been touched. The cause must be set before the call, since it is wrapped at once.
  auto failed = [&](const std::string& what) {
    removeWithJournal(temporary);
    foundation::setError(error, storeError(kStoreMigrationError, what + " \"" + destination + "\" failed.",
                                           std::make_shared<const foundation::Error>(cause)));
    return false;
  };
  int rc;
  sqlite3* db = openConnection(temporary, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, "", &rc);
  // Holds a reference to the pointer, not a copy, so that setting db to null after the explicit
  // close below turns this one into a no-op.
  struct Closer {
    sqlite3*& db;
    ~Closer() { sqlite3_close_v2(db); }
  } closer{db};
  if (rc != SQLITE_OK) {
    cause = sqliteError(db, rc, temporary, StoreOperation::Save);
    return failed("Creating");
  }
  sqlite3_busy_timeout(db, 10000);
  auto sqlFailed = [&](int result) {
    // Taken before the rollback, which would replace the message and code the connection holds. If
    // no transaction is open yet, ROLLBACK merely fails and its result is ignored.
    cause = sqliteError(db, result, temporary, StoreOperation::Save);
    execute(db, "ROLLBACK");
    return failed("Writing");
  };
  // With a rollback journal the committed data is all in the one file, so the rename at the end
  // moves the complete store; write-ahead logging could keep part of it in a second file.
  if ((rc = execute(db, "PRAGMA journal_mode = delete")) != SQLITE_OK) return sqlFailed(rc);
  // Attaching is refused inside a transaction.
  if (!fill.sourcePath.empty() && !attachSource(db, fill.sourcePath, &cause)) return failed("Reading for");
  if ((rc = execute(db, "BEGIN IMMEDIATE")) != SQLITE_OK) return sqlFailed(rc);
  for (const auto& statement : model.schema())
    if ((rc = execute(db, statement)) != SQLITE_OK) return sqlFailed(rc);
  if ((rc = execute(db, kMetadataSchema)) != SQLITE_OK) return sqlFailed(rc);
  // The UUID is new for each file written, so a store filled by copyRowsFrom does not keep the
  // UUID of its source.
  const std::pair<const char*, std::string> metadata[] = {
      {"ModelIdentifier", model.identifier()}, {"StoreType", "SQLite"}, {"StoreUUID", foundation::newUUIDString()}};
  for (const auto& [key, value] : metadata)
    if ((rc = execute(db, "INSERT INTO Z_METADATA (Z_KEY, Z_VALUE) VALUES (?, ?)",
                      {foundation::Value(key), foundation::Value(value)})) != SQLITE_OK)
      return sqlFailed(rc);
  // Runs after the tables exist and inside the transaction, so a fill that fails halfway leaves no
  // rows. It must not commit or roll back itself. Without a fill function the result is an empty
  // store.
  if (fill.fill && !fill.fill(db, &cause)) {
    execute(db, "ROLLBACK");
    return failed("Filling");
  }
  if ((rc = execute(db, "COMMIT")) != SQLITE_OK) return sqlFailed(rc);
  // Closed explicitly, not by the closer, because the file must be finished with before it is
  // synced and moved. A failure is described from rc alone, without the handle.
  rc = sqlite3_close_v2(db);
  db = nullptr;
  if (rc != SQLITE_OK) {
    cause = sqliteError(nullptr, rc, temporary, StoreOperation::Save);
    return failed("Closing");
  }
  // Both come before the rename: the store then never appears at the destination with other
  // permissions, and after a crash the new name does not refer to data that had not reached the
  // disk.
  if (::chmod(temporary.c_str(), mode) != 0 || !syncPath(temporary, false)) {
    cause = foundation::Error::posix(errno, temporary);
    return failed("Syncing");
  }
  // Replaces an existing destination in one step, so whoever opens the path gets either the old
  // file or the complete new one. Both paths must be on the same file system, or rename fails.
  if (::rename(temporary.c_str(), destination.c_str()) != 0) {
    cause = foundation::Error::posix(errno, destination);
    return failed("Moving");
  }
  // Makes the rename itself durable. The result is not used: the new store is already in place by
  // now.
  syncPath(foundation::path::deletingLastPathComponent(destination), true);
  return true;
}

namespace {

bool attachSource(sqlite3* db, const std::string& sourcePath, foundation::Error* error) {
  // Checked before attaching so that a missing or damaged source gets the same errors as in
  // Store::open, with the source's path in them.
  if (auto refused = uncheckedPathError(sourcePath)) {
    foundation::setError(error, *refused);
    return false;
  }
  // Attached through the connection's guarded file layer, links refused.
  int rc = execute(db, "ATTACH DATABASE ? AS source", {foundation::Value(fileURI(sourcePath, "mode=ro"))});
  if (rc != SQLITE_OK) {
    foundation::setError(error, sqliteError(db, rc, sourcePath, StoreOperation::Read));
    return false;
  }
  return true;
}

std::optional<std::string> attachedModel(sqlite3* db, const std::string& sourcePath, foundation::Error* error) {
  Statement select(db, "SELECT Z_VALUE FROM source.Z_METADATA WHERE Z_KEY = 'ModelIdentifier'");
  if (!select.ok()) {
    foundation::setError(error, sqliteError(db, SQLITE_CORRUPT, sourcePath, StoreOperation::Read));
    return std::nullopt;
  }
  int rc = select.step();
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    foundation::setError(error, sqliteError(db, rc, sourcePath, StoreOperation::Read));
    return std::nullopt;
  }
  // A metadata table without this row is not a failure here: it gives an empty string, and the
  // caller's comparison decides.
  return rc == SQLITE_ROW ? select.columnText(0).value_or("") : std::string();
}

}  // namespace

// The model is captured by reference and must outlive the returned fill; the path is copied.
StoreFill copyRowsFrom(const Model& model, const std::string& sourcePath) {
  return {sourcePath, [&model, sourcePath](sqlite3* db, foundation::Error* error) {
    auto identifier = attachedModel(db, sourcePath, error);
    if (!identifier) return false;
    // The identifiers must be equal, because the statements below use this model's table and
    // column names on both sides.
    if (*identifier != model.identifier()) {
      foundation::setError(error, storeError(kStoreIncompatibleModelError,
                                             "\"" + sourcePath + "\" is not a store of the model " + model.identifier()));
      return false;
    }
    for (const auto& entity : model.entities()) {
      // Z_PK is copied with the attributes so that rows keep their primary keys. Columns are named
      // on both sides, so their order in the source does not matter: attributes name and size give
      // INSERT ... (Z_PK, name, size) SELECT Z_PK, name, size. The prefixes main and source tell
      // the two equally named tables apart.
      std::string columns = "Z_PK";
      for (const auto& attribute : entity.attributes) columns += ", " + quoteIdentifier(attribute.name);
      std::string table = quoteIdentifier(entity.name);
      std::string sql = "INSERT INTO main." + table + " (" + columns + ") SELECT " + columns + " FROM source." + table;
      if (int rc = execute(db, sql); rc != SQLITE_OK) {
        foundation::setError(error, sqliteError(db, rc, sourcePath, StoreOperation::Read));
        return false;
      }
    }
    return true;
  }};
}

// Unlike copyRowsFrom, this keeps its own copy of the mapping, which may go away before the fill
// runs.
StoreFill mapRowsFrom(const Mapping& mapping, const std::string& sourcePath) {
  return {sourcePath, [mapping, sourcePath](sqlite3* db, foundation::Error* error) {
    auto identifier = attachedModel(db, sourcePath, error);
    if (!identifier) return false;
    // Compared with the model the mapping starts from, not the one being written, as the
    // statements are made for the old tables. They find these under the name source, given by
    // attachSource.
    if (*identifier != mapping.sourceModel) {
      foundation::setError(error, storeError(kStoreIncompatibleModelError,
                                             "\"" + sourcePath + "\" is not a store of the model " + mapping.sourceModel));
      return false;
    }
    // Run in the order given, so a later statement can build on rows of an earlier one. The first
    // failure stops the loop, and writeStoreFile rolls back what the others wrote.
    for (const auto& statement : mapping.statements)
      if (int rc = execute(db, statement); rc != SQLITE_OK) {
        foundation::setError(error, sqliteError(db, rc, sourcePath, StoreOperation::Read));
        return false;
      }
    return true;
  }};
}

}  // namespace ledgora::store

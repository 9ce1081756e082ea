// Store files: an SQLite file made for a model, holding one table per
// entity and a metadata table (Z_METADATA) that names the model. A Store is
// one open file; new files (a fresh store, a copy, a migrated store) are
// always written under a temporary name, synced, and renamed over their
// destination in one step, so a reader sees the old file or the whole new
// one and a failure leaves the old one as it was.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "eventstore/detail/StoreModel.h"
#include "foundation/error.h"
#include "foundation/file_manager.h"

struct sqlite3;

namespace ledgora::store {

class StatementCache;

struct StoreOptions {
  bool readOnly = false;
  // For files nobody writes while they are open (resources): no locking.
  bool immutable = false;
  // The rollback journal's mode: "DELETE" keeps a journal beside the file
  // only while a write runs, and no "-wal" or "-shm" companions.
  std::string journalMode = "DELETE";
  // How long a statement waits for another process's lock.
  int busyTimeoutMilliseconds = 10000;
};

class Store {
 public:
  // Opens an existing store file made for the model. Errors: 260 (missing),
  // 259 (not a store, damaged), 256 with 513 underneath (no permission),
  // 134100 (another model), SQLite's own otherwise.
  static std::shared_ptr<Store> open(std::shared_ptr<const Model> model, const std::string& path,
                                     const StoreOptions& options, foundation::Error* error = nullptr);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  sqlite3* connection() const { return db_; }
  // The connection's prepared statements, kept for use again.
  StatementCache& statements() const { return *statements_; }
  const std::string& path() const { return path_; }
  const Model& model() const { return *model_; }
  bool isReadOnly() const { return options_.readOnly; }
  const StoreMetadata& metadata() const { return metadata_; }

  // Whether the path still names the file this store opened (it may have
  // been deleted, or replaced by a new file or a link, since).
  bool isStillAtPath() const;
  // SQLite's data version of the file as this store's connection sees it: it
  // changes whenever another connection has committed a change.
  std::optional<std::int64_t> dataVersion() const;
  // The file's metadata as it is now, read through this store's own connection.
  std::optional<StoreMetadata> readMetadata(foundation::Error* error = nullptr) const;

 private:
  Store() = default;
  sqlite3* db_ = nullptr;
  std::unique_ptr<StatementCache> statements_;
  std::string path_;
  std::shared_ptr<const Model> model_;
  StoreOptions options_;
  StoreMetadata metadata_;
  std::optional<foundation::FileIdentity> identity_;
};

// What is at the path of a store file or of one of its companions (the
// journal). The store's folders are writable by a whole group, whose
// members can put anything there: only a regular file with one name is
// opened; a link, a FIFO, a device, a folder or a second name of another
// file is a damaged store (259), never opened, read or followed. Every open
// of a shared store's files (the file, its journal, an attached source)
// is checked this way by SQLite's file layer itself, just before it opens.
enum class StorePathKind { Missing, Plain, Other };
// lstat, then an open with O_NOFOLLOW and O_NONBLOCK and fstat of what was
// opened; a path this process may not look at counts as plain (opening it
// then fails for its permission).
StorePathKind inspectStorePath(const std::string& path);
// The damaged-store error (259) when the store file at path, or its
// journal, is there but is not a plain file; nothing otherwise.
std::optional<foundation::Error> notAPlainStoreError(const std::string& path);

// A file's metadata, read without keeping the file open. Errors as for
// Store::open (a file without a metadata table is 259).
std::optional<StoreMetadata> readStoreMetadata(const std::string& path, foundation::Error* error = nullptr);

// The metadata through a connection already open (inside a transaction, the
// metadata the transaction sees).
std::optional<StoreMetadata> metadataOf(sqlite3* db, const std::string& path, foundation::Error* error = nullptr);

// Fills a new file: `fill` runs inside the transaction that writes it (its
// schema and metadata made), with the file at sourcePath, when given,
// attached read-only as "source"; false with an error gives up.
struct StoreFill {
  std::string sourcePath;
  std::function<bool(sqlite3* db, foundation::Error* error)> fill;
};

// Writes a new store file of the model at `temporary` (a leftover is
// removed first), fills it, syncs it, gives it `mode`, and renames it over
// `destination`. On failure the temporary file is removed and the
// destination is left as it was; the error is 134110 with the cause beneath.
bool writeStoreFile(const Model& model, const std::string& temporary, const std::string& destination, mode_t mode,
                    const StoreFill& fill, foundation::Error* error = nullptr);

// Fillers: every row of every entity of a file made for the same model; or
// the mapping's statements run against the old file, which must be of the
// mapping's source model.
StoreFill copyRowsFrom(const Model& model, const std::string& sourcePath);
StoreFill mapRowsFrom(const Mapping& mapping, const std::string& sourcePath);

}  // namespace ledgora::store

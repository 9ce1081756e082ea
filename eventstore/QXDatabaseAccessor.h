// QXDatabaseAccessor: the process's owner of the store file that every
// process of every user of the machine shares. It prepares the folders,
// loads the model, opens the file (migrating the previous model version,
// carrying over the legacy store, or seeding a new file from the read-only
// event class database), saves, fetches and counts rows, answers questions
// about event classes, and keeps the process's view of the file usable when
// another process deletes, repairs or replaces it (reload, repair steps and
// the machine-wide "File Updated" notification).
//
// The current store's file is watched: when another file takes its path (a
// process migrated or re-created it), the store is reloaded, whether or not
// a "File Updated" notice arrives.
//
// Locks: the store lock (recursive) guards the main context and the current
// store; the class-store lock guards the read-only class database. Within
// one process the add lock of the coordinator comes before the store lock.
// Between processes, opening, migrating and seeding take an exclusive flock
// on a lock file in the store folder, and SQLite's own locking (with a busy
// timeout) guards the file. Any member of the store's group can hold that
// lock: it is waited for at most QX_LEDGORA_LOCK_TIMEOUT seconds (5 by
// default), after which the opening fails with the store's busy error
// (SQLite's 5), and a process left without a store tries again at most once
// per that time, on its next use of the store.
//
// "File Updated" notices may come from any member of the group, as often as
// it likes: they are looked at at most once per half second, and the file
// is reloaded only when it was replaced or changed since it was opened.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/distributed_notifications.h"
#include "eventstore/detail/StoreContext.h"
#include "eventstore/detail/StoreFile.h"
#include "eventstore/detail/StoreModel.h"
#include "foundation/dispatch.h"
#include "foundation/dispatch_source.h"
#include "foundation/date.h"
#include "foundation/error.h"

// The store's fixed paths, under the machine-wide root.
struct QXStorePaths {
  std::string usersFolder;    // "/Users"
  std::string sharedFolder;   // "/Users/Shared"
  std::string qxFolder;       // ".../QX"
  std::string storeFolder;    // ".../QX/QX Event Store"
  std::string storePath;      // ".../QXEventStore.qxstore"
  std::string temporaryPath;  // ".../~QXEventStore.qxstore"
  std::string legacyPath;     // "/Users/Shared/Orvan-Kovash/QX Event Store/QXEventStore.qxstore"
  std::string lockPath;       // the store folder's coordination lock file

  // The paths for the machine-wide root in force now.
  static QXStorePaths current();
};

class QXDatabaseAccessor : public std::enable_shared_from_this<QXDatabaseAccessor> {
 public:
  using Row = ledgora::store::Row;
  using RowPtr = std::shared_ptr<Row>;
  using Predicate = ledgora::store::Predicate;

  // The process's accessor, made on first use; nullptr when the model or
  // the event class database is missing.
  static std::shared_ptr<QXDatabaseAccessor> sharedDBAccessor();
  // A new accessor for the machine-wide root in force (the shared one is
  // made this way); nullptr when the model or class database is missing.
  static std::shared_ptr<QXDatabaseAccessor> initPrivately();
  ~QXDatabaseAccessor();
  QXDatabaseAccessor(const QXDatabaseAccessor&) = delete;
  QXDatabaseAccessor& operator=(const QXDatabaseAccessor&) = delete;

  // The store lock.
  void lock() { storeLock_.lock(); }
  void unlock() { storeLock_.unlock(); }
  std::recursive_mutex& storeLock() { return storeLock_; }
  std::mutex& classStoreLock() { return classStoreLock_; }

  const QXStorePaths& paths() const { return paths_; }

  // ---- The store file
  // Prepares the folders (failures ignored) and answers the store path.
  std::string createDirectory();
  ledgora::store::StoreOptions eventStoreOptions() const;
  // Opens the file, migrating, carrying over or seeding as needed.
  std::shared_ptr<ledgora::store::Store> createPersistentStoreAtPath(const std::string& path,
                                                                     foundation::Error* error = nullptr);
  std::shared_ptr<ledgora::store::Store> storeByMigratingFromLegacyEventStore(foundation::Error* error = nullptr);
  void removeLegacyEventStore();
  // Migrates a file of the previous model into the store path; false (and
  // a log line) when it could not, leaving the file as it was.
  bool migrateEventStoreDatabaseAtPath(const std::string& path);
  bool isStoreMetaDataAtPath(const std::string& path, foundation::Error* error = nullptr);
  bool isStoreMetaDataCompatibleError(foundation::Error* error = nullptr);
  // Gives a store file its mode, group and cleared immutable flag; nothing
  // while a transaction of the open store holds that file (closing another
  // descriptor of it would let go of the store's locks).
  void updatedPersistantStoreFileAttributes(const std::string& path);

  // ---- Rows (callers hold the store lock unless said otherwise)
  bool saveContext(foundation::Error* error);
  bool saveEventToStore(foundation::Error* error);
  std::vector<RowPtr> getManagedObjectsFromEntity(const std::string& entity, const Predicate* predicate,
                                                  foundation::Error* error = nullptr);
  // Takes the store lock itself.
  std::uint64_t countOfManagedObjectsForEntity(const std::string& entity, const Predicate* predicate,
                                               foundation::Error* error = nullptr);
  RowPtr createManagedObjectForEntity(const std::string& entity);
  void removeObject(const RowPtr& row);
  void refreshObject(const RowPtr& row);

  // ---- The read-only event class database
  RowPtr eventClassFromInternalDatabase(const std::string& classID);
  // Take the class-store lock themselves.
  std::int64_t eventSeverityFromInternalDatabaseForEventClassID(const std::string& classID);
  std::optional<foundation::Dictionary> searchInInternalDatabase(const std::string& classID);

  // ---- Reload and repair
  // Reloads the file; true when a current store exists afterwards.
  bool updateStoreWithPath(const std::string& path);
  // The reaction to a classified store error (a platform error's code).
  bool handleError(std::int32_t code);
  bool createNewStore(foundation::Error* error = nullptr);
  bool removeCorruptedStore(foundation::Error* error = nullptr);
  bool correctPermission(foundation::Error* error = nullptr);
  void initializeContext();
  bool isStoreWritable();
  bool isPersistentStoreCreated();
  // The receiver of "File Updated".
  void recievedNotification(const desktop::DistributedNotification& notification);

  // The main context (callers hold the store lock).
  ledgora::store::Context& mainContext() { return *mainContext_; }

  // Tests: answers isStoreWritable in place of the folders' state.
  void setStoreWritableForTesting(std::optional<bool> writable) { writableOverride_ = writable; }

 private:
  QXDatabaseAccessor() = default;
  bool setUp();
  // Runs work while holding the store folder's flock (or without it when
  // the lock file cannot be made or is not a plain file). False, with the
  // busy error, and work not run, when another process held the lock past
  // the time limit.
  bool coordinatedWrite(const std::function<void()>& work, foundation::Error* error);
  // createPersistentStoreAtPath under the store folder's lock; nothing, and
  // the busy error, when the lock stayed busy.
  std::shared_ptr<ledgora::store::Store> openStoreCoordinated(const std::string& path, foundation::Error* error);
  // With no current store, whether an operation may go on to its own
  // failure and repair: false, with the error, when the store's files are
  // no plain files (damaged: nothing a reload mends), or when the store
  // folder's lock was busy and still is (it is tried again at most once per
  // lock time limit).
  bool storeMayBeUsed(foundation::Error* error);
  // The "File Updated" notices received since the last look, looked at.
  void handleFileUpdatedNotices();
  std::shared_ptr<ledgora::store::Store> openStoreFile(const std::string& path, foundation::Error* error);
  bool writeNewStoreFile(const ledgora::store::StoreFill& fill, foundation::Error* error);
  bool attachStoreDirectly();
  // Makes the store the current one, watching its file for a replacement.
  void setCurrentStore(std::shared_ptr<ledgora::store::Store> store);
  void followReplacedStoreFile();
  void postFileUpdated(std::optional<std::int32_t> code);

  QXStorePaths paths_;
  std::shared_ptr<const ledgora::store::Model> model_;
  std::string classStorePath_;
  std::shared_ptr<ledgora::store::Context> mainContext_;
  std::shared_ptr<ledgora::store::Context> classStoreContext_;
  std::recursive_mutex storeLock_;
  std::mutex classStoreLock_;
  std::optional<foundation::Error> lastOpenError_;
  std::chrono::steady_clock::time_point lastBusyOpen_;  // when the lock was last found busy
  // The data version of the current store when it was opened.
  std::optional<std::int64_t> openedDataVersion_;
  // Notices of "File Updated" (main run loop): when they were last looked
  // at, whether a look is due, and whether one of them asked for a reload
  // of a process without a store (no code, 134030 or 256).
  foundation::Date lastNoticeLook_ = foundation::Date::distantPast();
  bool noticeLookPending_ = false;
  bool noticeAsksReload_ = false;
  desktop::DistributedNotificationCenter::Token fileUpdatedObserver_ = 0;
  std::shared_ptr<foundation::DispatchQueue> watchQueue_;
  std::shared_ptr<foundation::DispatchSource> storeWatch_;
  std::optional<bool> writableOverride_;
};

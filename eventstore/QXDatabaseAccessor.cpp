// The store file: folders, model, opening, migration, legacy carry-over,
// seeding, saving, fetching and the class database.
#include "eventstore/QXDatabaseAccessor.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "eventstore/QXEventStoreConstants.h"
#include "eventstore/QXEventStore_ActivityLogger.h"
#include "eventstore/detail/LedgoraBundle.h"
#include "eventstore/detail/StoreAccess.h"
#include "eventstore/detail/StoreErrors.h"
#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "foundation/standard_paths.h"
#include "foundation/strings.h"

using ledgora::store::Context;
using ledgora::store::Mapping;
using ledgora::store::Model;
using ledgora::store::Store;
using ledgora::store::StoreOptions;

namespace {

// Finds, creates, migrates, opens and saves the event store file, and reads a second, read-only
// store of event classes. setUp needs the model and the class store, then opens the event store
// under a lock file shared between processes; if that open fails, the error is kept and the
// accessor lives on without a store. Saves, fetches and counts first ask storeMayBeUsed, which
// tries again after an open that failed on a held lock. Seeded, migrated and carried-over files
// are all written by writeNewStoreFile and opened afterwards.
bool exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a link whose target is gone still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

// The longest wait for the store folder's lock: QX_LEDGORA_LOCK_TIMEOUT
// seconds, 5 by default.
std::chrono::milliseconds lockTimeLimit() {
  double seconds = 5;
  if (const char* text = std::getenv("QX_LEDGORA_LOCK_TIMEOUT"); text && *text) {
    char* end = nullptr;
    double value = std::strtod(text, &end);
    // The whole text must be a number from 0 to 3600: "2.5" gives 2500 ms, while "5s" or "-1"
    // leaves the default of 5 seconds. With "0" the lock is tried once and not waited for.
    if (end && *end == '\0' && value >= 0 && value <= 3600) seconds = value;
  }
  return std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
}

// A path with the part of it that exists given without links: the
// machine-wide root is the administrator's, who may have placed it behind
// a link, while below it no link is followed.
std::string withoutLinks(const std::string& path) {
  std::string head = path;
  std::string tail;
  // Cuts one component at a time off the end until the rest resolves. If /data links to /srv and
  // /data/Users does not exist yet, the first round moves "/Users" into tail, the second resolves
  // /data, and the result is /srv/Users. When nothing but the root exists, the path comes back
  // unchanged.
  while (!head.empty() && head != "/") {
    if (char* real = ::realpath(head.c_str(), nullptr)) {
      std::string resolved = real;
      std::free(real);
      return resolved + tail;
    }
    std::string::size_type slash = head.find_last_of('/');
    if (slash == std::string::npos) break;
    tail = head.substr(slash) + tail;
    head = head.substr(0, slash);
  }
  return path;
}

std::string describe(const foundation::Error& error) {
  std::string text = error.localizedDescription();
  if (auto underlying = error.underlyingError()) text += " (" + underlying->localizedDescription() + ")";
  return text;
}

}  // namespace

QXStorePaths QXStorePaths::current() {
  namespace sp = foundation::standard_paths;
  QXStorePaths p;
  // Links are resolved in this folder alone. The paths below are built from it by appending names,
  // so a link further down stays visible to the checks that refuse it.
  p.usersFolder = withoutLinks(sp::systemPath("/Users"));
  p.sharedFolder = p.usersFolder + "/" + kSharedFolder;
  p.qxFolder = p.sharedFolder + "/" + kQXFolder;
  p.storeFolder = p.qxFolder + "/" + kEventStoreFolder;
  p.storePath = p.storeFolder + "/" + kQXEventStoreFile;
  p.temporaryPath = p.storeFolder + "/~" + kQXEventStoreFile;
  // The constant begins with "/Users"; those six characters are replaced by the resolved folder,
  // so with a users folder of /srv/Users, "/Users/a/b" becomes "/srv/Users/a/b".
  p.legacyPath = p.usersFolder + std::string(kEventStoreLegacyPath).substr(std::string("/Users").size());
  p.lockPath = p.storeFolder + "/." + kQXEventStoreFile + ".lock";
  return p;
}

std::shared_ptr<QXDatabaseAccessor> QXDatabaseAccessor::sharedDBAccessor() {
  static std::mutex creation;
  static bool made = false;
  static std::shared_ptr<QXDatabaseAccessor> accessor;
  std::lock_guard<std::mutex> guard(creation);
  if (!made) {
    // Set before the attempt, so a failed setup is remembered too: later calls return nullptr
    // without trying again. Threads that arrive during the first call wait on the mutex for its
    // outcome.
    made = true;
    accessor = initPrivately();
  }
  return accessor;
}

std::shared_ptr<QXDatabaseAccessor> QXDatabaseAccessor::initPrivately() {
  std::shared_ptr<QXDatabaseAccessor> accessor(new QXDatabaseAccessor);
  // setUp calls weak_from_this, which gives an empty pointer unless a shared_ptr already owns the
  // object. That is why the work is done here and not in the constructor.
  if (!accessor->setUp()) return nullptr;
  return accessor;
}

QXDatabaseAccessor::~QXDatabaseAccessor() {
  if (storeWatch_) storeWatch_->cancel();
  // The callback holds a weak pointer, so a notification that arrives during destruction finds
  // nothing to lock.
  if (fileUpdatedObserver_) desktop::DistributedNotificationCenter::machineCenter().removeObserver(fileUpdatedObserver_);
}

bool QXDatabaseAccessor::setUp() {
  QXEventStore_ActivityLogger::WriteNSStringToLog("Event store used by %@", ledgora::hostBundleIdentifier());
  paths_ = QXStorePaths::current();
  auto bundle = ledgora::ledgoraBundle();
  std::string modelPath = bundle->pathForResource("QXStoreModel 2", "mom", "QXStoreModel.momd");
  foundation::Error error;
  model_ = modelPath.empty() ? nullptr : Model::load(modelPath, &error);
  if (!model_) {
    QXEventStore_ActivityLogger::WriteNSStringToLog("The store model cannot be loaded: %@", describe(error));
    return false;
  }
  classStorePath_ = bundle->pathForResource("EventClassStore", "qxstore");
  StoreOptions classOptions;
  classOptions.readOnly = true;
  classOptions.immutable = true;
  auto classStore = classStorePath_.empty() ? nullptr : Store::open(model_, classStorePath_, classOptions, &error);
  if (!classStore) {
    QXEventStore_ActivityLogger::WriteNSStringToLog("The event class store cannot be opened: %@", describe(error));
    return false;
  }
  // The class rows get a context of their own, apart from mainContext_, so saveContext does not
  // deal with them.
  classStoreContext_ = std::make_shared<Context>(model_);
  classStoreContext_->setStore(classStore);
  mainContext_ = std::make_shared<Context>(model_);

  // The folders must come first, because the lock file that openStoreCoordinated takes lies in the
  // store folder.
  createDirectory();
  foundation::Error openError;
  std::shared_ptr<Store> store = openStoreCoordinated(paths_.storePath, &openError);
  setCurrentStore(store);
  if (store) {
    updatedPersistantStoreFileAttributes(paths_.storePath);
  } else {
    // Unlike a missing model or class store, this does not fail the setup. The error is kept
    // because storeMayBeUsed decides by it whether another attempt is worthwhile.
    lastOpenError_ = openError;
    QXEventStore_ActivityLogger::WriteNSStringToLog("The event store cannot be opened: %@", describe(openError));
  }

  // A strong pointer in the callback would let the notification center keep the accessor alive,
  // and the destructor that removes the observer would not run.
  std::weak_ptr<QXDatabaseAccessor> weak = weak_from_this();
  fileUpdatedObserver_ = desktop::DistributedNotificationCenter::machineCenter().addObserver(
      kFileUpdated, std::nullopt, [weak](const desktop::DistributedNotification& notification) {
        if (auto self = weak.lock()) self->recievedNotification(notification);
      });
  return true;
}

// Returns false in one case, when another process still holds the lock at the time limit; work has
// then not run. If the lock file cannot be opened or locked for another reason, that is logged and
// work runs without the lock. True therefore means that work ran, not that it succeeded.
bool QXDatabaseAccessor::coordinatedWrite(const std::function<void()>& work, foundation::Error* error) {
  // Every process that opens, migrates or seeds the file holds this lock
  // meanwhile, so two never make or replace the file at the same moment.
  ledgora::StoreAccess access = ledgora::storeAccess();
  bool created = !exists(paths_.lockPath);
  // O_NOFOLLOW refuses a link in the lock file's place, and O_NONBLOCK keeps the open from hanging
  // on a special file, which the check below then turns away. O_CLOEXEC matters because a program
  // started meanwhile would inherit the descriptor and could keep the lock held.
  int fd = ::open(paths_.lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, access.fileMode);
  struct stat st;
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
    // fstat succeeds on a file of the wrong kind and sets no errno, so the log line below needs a
    // reason put there.
    errno = EINVAL;
  }
  if (fd < 0) {
    QXEventStore_ActivityLogger::WriteNSStringToLog("The store folder cannot be locked: %@", std::string(strerror(errno)));
  } else {
    // The umask may have taken bits off the mode given to open, and other users of the store must
    // be able to open this file too.
    if (created) ledgora::applyFileAccess(paths_.lockPath, access);
    // Waited for in short naps up to the limit: any member of the group
    // may hold it for as long as it likes.
    const auto limit = lockTimeLimit();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto nap = std::chrono::milliseconds(2);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      const auto now = std::chrono::steady_clock::now();
      if (errno != EWOULDBLOCK) {
        QXEventStore_ActivityLogger::WriteNSStringToLog("The store folder cannot be locked: %@",
                                                        std::string(strerror(errno)));
        break;  // work goes on unlocked, as without a lock file
      }
      if (now >= deadline) {
        ::close(fd);
        std::string text = "The lock of the event store \"" + paths_.lockPath + "\" is held by another process (waited " +
                           foundation::format("%g", static_cast<double>(limit.count()) / 1000.0) + " s).";
        QXEventStore_ActivityLogger::WriteNSStringToLog("%@", text);
        foundation::setError(error, ledgora::store::storeBusyError(text));
        return false;
      }
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(nap, deadline - now));
      // The naps grow as 2, 4, 8, 16, 32 and then 50 ms. Each is cut to the time left, so the last
      // one does not run far past the deadline.
      nap = std::min(nap * 2, std::chrono::milliseconds(50));
    }
  }
  // A destructor lets go of the lock, so it is released even when work throws. Without a lock file
  // fd is -1 and nothing is done.
  struct Unlock {
    int fd;
    ~Unlock() {
      if (fd >= 0) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
      }
    }
  } unlock{fd};
  work();
  return true;
}

// A null store has two causes, which the error tells apart: the lock stayed held, and the time is
// noted for storeMayBeUsed, or the lock step passed and the file could not be opened or made.
std::shared_ptr<Store> QXDatabaseAccessor::openStoreCoordinated(const std::string& path, foundation::Error* error) {
  std::shared_ptr<Store> store;
  if (!coordinatedWrite([&] { store = createPersistentStoreAtPath(path, error); }, error))
    lastBusyOpen_ = std::chrono::steady_clock::now();
  return store;
}

bool QXDatabaseAccessor::storeMayBeUsed(foundation::Error* error) {
  if (mainContext_->store()) return true;
  if (auto damaged = ledgora::store::notAPlainStoreError(paths_.storePath)) {
    foundation::setError(error, *damaged);
    return false;
  }
  // True does not promise a store. After a failure other than a held lock the caller goes on and
  // meets the error in its own operation.
  if (!lastOpenError_ || !ledgora::store::isStoreBusyError(*lastOpenError_)) return true;
  // Every use of the store asks; the lock is waited for at most once per
  // time limit, so a held lock slows the process down by half at worst.
  if (std::chrono::steady_clock::now() - lastBusyOpen_ >= lockTimeLimit()) {
    foundation::Error openError;
    if (auto store = openStoreCoordinated(paths_.storePath, &openError)) {
      // Not a reload: the operation under way keeps what it made meanwhile
      // (there was no store, so nothing of an old file is in the context).
      setCurrentStore(store);
      updatedPersistantStoreFileAttributes(paths_.storePath);
      lastOpenError_.reset();
      return true;
    }
    lastOpenError_ = openError;
    if (!ledgora::store::isStoreBusyError(openError)) return true;  // another failure: the operation reports it
  }
  // Between attempts the earlier error is given again without waiting. With a limit of 5 s, an
  // attempt that starts at 0 gives up at 5, callers up to 10 are answered at once, and the next
  // one after that waits again.
  foundation::setError(error, *lastOpenError_);
  return false;
}

std::string QXDatabaseAccessor::createDirectory() {
  auto& fm = foundation::FileManager::defaultManager();
  if (!fm.isDirectory(paths_.sharedFolder)) fm.createDirectory(paths_.sharedFolder, true);
  ledgora::StoreAccess access = ledgora::storeAccess();
  // The outer folder comes first, since the other lies in it. Access is applied on each run, also
  // to folders that already existed; the shared folder above them keeps the access it has.
  for (const std::string& folder : {paths_.qxFolder, paths_.storeFolder}) {
    if (!fm.isDirectory(folder)) fm.createDirectory(folder, false, nullptr, access.folderMode);
    ledgora::applyFolderAccess(folder, access);
  }
  return paths_.storePath;
}

StoreOptions QXDatabaseAccessor::eventStoreOptions() const {
  StoreOptions options;
  // With this mode SQLite deletes the rollback journal when a transaction ends and keeps no
  // write-ahead log, so between transactions the data is in the one file.
  options.journalMode = "DELETE";
  return options;
}

void QXDatabaseAccessor::updatedPersistantStoreFileAttributes(const std::string& path) {
  // The mutex is recursive because saveContext and isStoreMetaDataAtPath call this while they hold
  // it.
  std::lock_guard<std::recursive_mutex> guard(storeLock_);
  // Closing a descriptor of the file lets go of every lock this process holds
  // on it (POSIX record locks), SQLite's own among them: never while a
  // transaction of the open store holds the file.
  auto store = mainContext_->store();
  // sqlite3_get_autocommit gives 0 inside an explicit transaction. The access is then left as it
  // is until a later call.
  if (store && store->path() == path && !sqlite3_get_autocommit(store->connection())) return;
  ledgora::applyFileAccess(path, ledgora::storeAccess());
}

std::shared_ptr<Store> QXDatabaseAccessor::openStoreFile(const std::string& path, foundation::Error* error) {
  return Store::open(model_, path, eventStoreOptions(), error);
}

bool QXDatabaseAccessor::writeNewStoreFile(const ledgora::store::StoreFill& fill, foundation::Error* error) {
  ledgora::StoreAccess access = ledgora::storeAccess();
  // The result goes to paths_.storePath whatever the rows' source, the legacy file included, so
  // callers open that path afterwards. createPersistentStoreAtPath, from which these writes start,
  // runs inside coordinatedWrite.
  bool ok = ledgora::store::writeStoreFile(*model_, paths_.temporaryPath, paths_.storePath, access.fileMode, fill, error);
  if (ok) ledgora::applyFileAccess(paths_.storePath, access);
  return ok;
}

std::shared_ptr<Store> QXDatabaseAccessor::createPersistentStoreAtPath(const std::string& path, foundation::Error* error) {
  foundation::Error lastError;
  std::shared_ptr<Store> store;
  if (exists(path)) {
    updatedPersistantStoreFileAttributes(path);
    foundation::Error metadataError;
    auto metadata = ledgora::store::readStoreMetadata(path, &metadataError);
    if (!metadata)
      QXEventStore_ActivityLogger::WriteNSStringToLog("The store's metadata cannot be read: %@", describe(metadataError));
    // Metadata that cannot be read is treated like that of an older model. The outcome of the
    // migration is not checked here: the open that follows decides, and its error is the one
    // passed on.
    if (!metadata || !model_->isCompatible(*metadata)) migrateEventStoreDatabaseAtPath(path);
    store = openStoreFile(path, &lastError);
  } else {
    // The legacy file is considered only while there is no current one. If it yields no store, the
    // seeding below takes over.
    if (exists(paths_.legacyPath)) store = storeByMigratingFromLegacyEventStore(&lastError);
    if (!store) {
      if (!classStorePath_.empty() && exists(classStorePath_)) {
        // Seeding: the class database's rows, in a new file of the current model.
        if (writeNewStoreFile(ledgora::store::copyRowsFrom(*model_, classStorePath_), &lastError))
          store = openStoreFile(path, &lastError);
        else
          QXEventStore_ActivityLogger::WriteNSStringToLog("Seeding the store failed: %@", describe(lastError));
      } else {
        QXEventStore_ActivityLogger::WriteNSStringToLog("Event class store is nil");
        if (writeNewStoreFile({}, &lastError)) store = openStoreFile(path, &lastError);
      }
    }
  }
  // lastError may hold the failure of a step that a later one made good, so it is passed on only
  // when no store came out.
  if (!store) foundation::setError(error, lastError);
  return store;
}

bool QXDatabaseAccessor::migrateEventStoreDatabaseAtPath(const std::string& path) {
  auto bundle = ledgora::ledgoraBundle();
  std::string previousPath = bundle->pathForResource("QXStoreModel", "mom", "QXStoreModel.momd");
  std::string mappingPath = bundle->pathForResource("QXStoreMappingModel", "cdm");
  auto previous = previousPath.empty() ? nullptr : Model::load(previousPath);
  auto mapping = mappingPath.empty() ? std::nullopt : Mapping::load(mappingPath);
  if (!previous || !mapping) {
    QXEventStore_ActivityLogger::WriteNSStringToLog("migrateEventStoreDatabase: Either mapping model or source model is nil");
    return false;
  }
  // The mapping must lead from exactly the previous model to the one loaded in setUp. Otherwise
  // rows would be read or written by the wrong description, so nothing is written.
  if (mapping->sourceModel != previous->identifier() || mapping->destinationModel != model_->identifier()) {
    QXEventStore_ActivityLogger::WriteNSStringToLog("migrateEventStoreDatabase: Mapping model is nil");
    return false;
  }
  foundation::Error error;
  // For an outdated current store, path and the destination are the same file; for the legacy
  // store they differ.
  bool ok = writeNewStoreFile(ledgora::store::mapRowsFrom(*mapping, path), &error);
  if (ok)
    QXEventStore_ActivityLogger::WriteNSStringToLog("migrateEventStoreDatabase: %@ migrated into %@", path,
                                                    paths_.storePath);
  else
    QXEventStore_ActivityLogger::WriteNSStringToLog("migrateEventStoreDatabase: %@ not migrated: %@", path,
                                                    describe(error));
  return ok;
}

std::shared_ptr<Store> QXDatabaseAccessor::storeByMigratingFromLegacyEventStore(foundation::Error* error) {
  foundation::Error lastError;
  std::shared_ptr<Store> store;
  bool carried = false;
  // A legacy file that already fits the current model has its rows copied as they are. One that
  // does not fit, or cannot be read, goes through the mapping instead.
  if (isStoreMetaDataAtPath(paths_.legacyPath)) {
    carried = writeNewStoreFile(ledgora::store::copyRowsFrom(*model_, paths_.legacyPath), &lastError);
    if (carried) store = openStoreFile(paths_.storePath, &lastError);
  } else {
    carried = migrateEventStoreDatabaseAtPath(paths_.legacyPath);
    // If the mapping fails, the store starts from an empty fill, but carried stays false.
    if (carried || writeNewStoreFile({}, &lastError)) store = openStoreFile(paths_.storePath, &lastError);
  }
  // The old file goes only after its rows were written to the new one; a failed copy or mapping
  // leaves it in place.
  if (carried) removeLegacyEventStore();
  if (!store) foundation::setError(error, lastError);
  return store;
}

void QXDatabaseAccessor::removeLegacyEventStore() {
  const std::string& legacy = paths_.legacyPath;
  // The results are ignored, since a companion that was never there makes unlink fail harmlessly.
  for (const std::string& path : {legacy, legacy + "-shm", legacy + "-wal"}) ::unlink(path.c_str());
  std::string folder = foundation::path::deletingLastPathComponent(legacy);
  std::string temporary = folder + "/~" + kQXEventStoreFile;
  for (const std::string& path : {temporary + "-shm", temporary + "-wal", temporary}) ::unlink(path.c_str());
  // Up the emptied folders of the old maker's name, never past the
  // machine-wide shared folder.
  auto& fm = foundation::FileManager::defaultManager();
  // Each round removes one empty folder and moves to its parent. From Shared/Old/Store, where Old
  // stands for the old name, it removes Store, then Old, and stops at Shared.
  while (folder.find("Orvan-Kovash") != std::string::npos && folder != paths_.sharedFolder &&
         foundation::path::hasPathPrefix(folder, paths_.sharedFolder)) {
    auto entries = fm.contentsOfDirectory(folder, false);
    // A folder that cannot be listed or still holds something ends the climb, which also leaves
    // its parents alone.
    if (!entries || !entries->empty()) break;
    if (!fm.removeItem(folder)) break;
    folder = foundation::path::deletingLastPathComponent(folder);
  }
}

bool QXDatabaseAccessor::isStoreMetaDataAtPath(const std::string& path, foundation::Error* error) {
  std::lock_guard<std::recursive_mutex> guard(storeLock_);
  updatedPersistantStoreFileAttributes(path);
  foundation::Error metadataError;
  // The open store's own connection reads its file as it is now, without
  // another connection per save; a file replaced since is read on its own.
  auto store = mainContext_->store();
  auto metadata = store && store->path() == path && store->isStillAtPath()
                      ? store->readMetadata(&metadataError)
                      : ledgora::store::readStoreMetadata(path, &metadataError);
  if (!metadata) {
    foundation::setError(error, metadataError);
    return false;
  }
  if (model_->isCompatible(*metadata)) return true;
  foundation::setError(error, ledgora::store::storeError(foundation::kFileReadCorruptFileError,
                                                         "The store file \"" + path + "\" was made for another model."));
  return false;
}

bool QXDatabaseAccessor::isStoreMetaDataCompatibleError(foundation::Error* error) {
  return isStoreMetaDataAtPath(paths_.storePath, error);
}

bool QXDatabaseAccessor::saveContext(foundation::Error* error) {
  // Cleared first, so that an error variable used for an earlier call does not still show that
  // failure after a successful save.
  if (error) *error = foundation::Error();
  std::lock_guard<std::recursive_mutex> guard(storeLock_);
  foundation::Error failure;
  if (!storeMayBeUsed(&failure)) {
    foundation::setError(error, failure);
    return false;
  }
  // The open file's model is checked inside the save's own transaction; a
  // file deleted or replaced since is read on its own here, for its error.
  auto store = mainContext_->store();
  if (store && store->path() == paths_.storePath && store->isStillAtPath()) {
    updatedPersistantStoreFileAttributes(paths_.storePath);
  } else if (!isStoreMetaDataCompatibleError(&failure)) {
    foundation::setError(error, failure);
    return false;
  }
  // Exceptions stop here and become an error and false, so callers have one way of failure to
  // handle.
  try {
    if (mainContext_->save(&failure)) return true;
    foundation::setError(error, failure);
    return false;
  } catch (...) {
    std::string what = foundation::describeCurrentException();
    QXEventStore_ActivityLogger::WriteNSStringToLog("Exception while saving: %@", what);
    foundation::setError(error, ledgora::store::storeError(ledgora::store::kStoreSaveError, "Saving failed: " + what));
    return false;
  }
}

bool QXDatabaseAccessor::saveEventToStore(foundation::Error* error) {
  QXEventStore_ActivityLogger::WriteNSStringToLog("Saving the event store");
  bool ok = saveContext(error);
  QXEventStore_ActivityLogger::WriteNSStringToLog(ok ? "The event store was saved" : "Saving the event store failed");
  return ok;
}

std::vector<QXDatabaseAccessor::RowPtr> QXDatabaseAccessor::getManagedObjectsFromEntity(const std::string& entity,
                                                                                       const Predicate* predicate,
                                                                                       foundation::Error* error) {
  if (!storeMayBeUsed(error)) return {};
  // An empty result stands for no matching rows as well as for a failed fetch; the error tells
  // them apart.
  return mainContext_->fetch(entity, predicate, error).value_or(std::vector<RowPtr>{});
}

std::uint64_t QXDatabaseAccessor::countOfManagedObjectsForEntity(const std::string& entity, const Predicate* predicate,
                                                                 foundation::Error* error) {
  std::lock_guard<std::recursive_mutex> guard(storeLock_);
  if (!storeMayBeUsed(error)) return 0;
  // As with the fetch, 0 can mean a failure, so a caller who needs to know must pass an error.
  return mainContext_->count(entity, predicate, error).value_or(0);
}

QXDatabaseAccessor::RowPtr QXDatabaseAccessor::createManagedObjectForEntity(const std::string& entity) {
  // Does not ask storeMayBeUsed, so rows can be made while there is no store; a store opened later
  // takes the context over with them.
  return mainContext_->insert(entity);
}

void QXDatabaseAccessor::removeObject(const RowPtr& row) {
  if (row) mainContext_->remove(row);
}

void QXDatabaseAccessor::refreshObject(const RowPtr& row) {
  if (row) mainContext_->refresh(row, true);
}

QXDatabaseAccessor::RowPtr QXDatabaseAccessor::eventClassFromInternalDatabase(const std::string& classID) {
  Predicate predicate = Predicate::equal(kEventClassID, foundation::Value(classID));
  // Both callers hold classStoreLock_ for this fetch and while they read the row, which comes from
  // the shared class context. If several rows had the same ID, the first would be taken; a failed
  // fetch looks like an unknown ID.
  auto rows = classStoreContext_->fetch(kEventClassEntity, &predicate);
  return rows && !rows->empty() ? rows->front() : nullptr;
}

std::int64_t QXDatabaseAccessor::eventSeverityFromInternalDatabaseForEventClassID(const std::string& classID) {
  std::lock_guard<std::mutex> guard(classStoreLock_);
  auto row = eventClassFromInternalDatabase(classID);
  // An unknown class gives 0, which a caller cannot tell from a stored severity of 0;
  // searchInInternalDatabase does make that difference.
  return row ? row->value(kEventSeverity).integerValue() : 0;
}

std::optional<foundation::Dictionary> QXDatabaseAccessor::searchInInternalDatabase(const std::string& classID) {
  std::lock_guard<std::mutex> guard(classStoreLock_);
  auto row = eventClassFromInternalDatabase(classID);
  if (!row) return std::nullopt;
  foundation::Dictionary values;
  // The values are copied out so that the row itself does not leave the lock. A null column is
  // left out: a class without a handler gives a dictionary with the other three keys.
  for (const char* key : {kEventClassID, kEventSeverity, kEventHandler, kEventTotalStates})
    if (auto v = row->value(key); !v.isNull()) values.set(key, v);
  return values;
}

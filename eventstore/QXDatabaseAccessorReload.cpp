// Keeping the process's view of the shared file usable: reloading, the
// reaction to store errors, making a new file, removing a damaged one, and
// the machine-wide "File Updated" notification that tells every process of
// every user to reload.
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "eventstore/QXDatabaseAccessor.h"
#include "eventstore/QXEventStoreConstants.h"
#include "eventstore/QXEventStore_ActivityLogger.h"
#include "eventstore/detail/LedgoraBundle.h"
#include "eventstore/detail/StoreAccess.h"
#include "eventstore/detail/StoreErrors.h"
#include "foundation/run_loop.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool isWritableFolder(const std::string& path) { return ::access(path.c_str(), W_OK | X_OK) == 0; }

// "File Updated" notices are looked at once per this many seconds at most.
constexpr double kFileUpdatedInterval = 0.5;

// The codes "File Updated" carries.
constexpr std::int32_t kFileMissingCode = 134030;
constexpr std::int32_t kPermissionsChangedCode = 256;
constexpr std::int32_t kFileCorruptedCode = 100;

}  // namespace

void QXDatabaseAccessor::postFileUpdated(std::optional<std::int32_t> code) {
  foundation::Dictionary info;
  if (code) info.set(kErrorCode, foundation::Value(*code));
  info.set(kUser, ledgora::currentUserName());
  desktop::DistributedNotificationCenter::machineCenter().postNotificationName(
      kFileUpdated, ledgora::hostBundleIdentifier(), info, true);
}

void QXDatabaseAccessor::setCurrentStore(std::shared_ptr<ledgora::store::Store> store) {
  std::lock_guard<std::recursive_mutex> guard(storeLock_);
  if (storeWatch_) storeWatch_->cancel();
  storeWatch_.reset();
  mainContext_->setStore(store);
  openedDataVersion_ = store ? store->dataVersion() : std::nullopt;
  if (!store) return;
  if (!watchQueue_) watchQueue_ = foundation::DispatchQueue::createSerial("com.qx.ledgora.storefile");
  storeWatch_ = foundation::DispatchSource::createFileEvents(store->path(), foundation::kFileEventReplace, watchQueue_);
  if (!storeWatch_) return;  // no watch: the notices still make us reload
  std::weak_ptr<QXDatabaseAccessor> weak = weak_from_this();
  storeWatch_->setEventHandler([weak] {
    if (auto self = weak.lock()) self->followReplacedStoreFile();
  });
  storeWatch_->resume();
}

void QXDatabaseAccessor::followReplacedStoreFile() {
  std::lock_guard<std::recursive_mutex> guard(storeLock_);
  // Our own reload may have taken the new file already.
  auto store = mainContext_->store();
  if (!store || store->isStillAtPath() || !exists(store->path())) return;
  QXEventStore_ActivityLogger::WriteNSStringToLog("The store file was replaced: reloading it");
  updateStoreWithPath(store->path());
}

bool QXDatabaseAccessor::updateStoreWithPath(const std::string& path) {
  std::lock_guard<std::recursive_mutex> guard(storeLock_);
  setCurrentStore(nullptr);
  foundation::Error error;
  std::shared_ptr<ledgora::store::Store> store = openStoreCoordinated(path, &error);
  setCurrentStore(store);
  if (store)
    lastOpenError_.reset();
  else
    lastOpenError_ = error;
  // Row objects of the file read before are gone, and so is what was pending.
  mainContext_->reset();
  return store != nullptr;
}

bool QXDatabaseAccessor::attachStoreDirectly() {
  foundation::Error error;
  std::shared_ptr<ledgora::store::Store> store;
  bool locked = coordinatedWrite(
      [&] {
        if (!exists(paths_.storePath) && !writeNewStoreFile({}, &error)) return;
        store = openStoreFile(paths_.storePath, &error);
      },
      &error);
  if (!locked) {
    lastBusyOpen_ = std::chrono::steady_clock::now();
    lastOpenError_ = error;
  }
  if (!store) return false;
  setCurrentStore(store);
  updatedPersistantStoreFileAttributes(paths_.storePath);
  return true;
}

bool QXDatabaseAccessor::handleError(std::int32_t code) {
  std::lock_guard<std::recursive_mutex> guard(storeLock_);
  QXEventStore_ActivityLogger::WriteNSStringToLog("Handling store error %d", code);
  if (code == kFileMissingCode) {
    if (!exists(paths_.storePath)) createDirectory();
    updateStoreWithPath(paths_.storePath);
    postFileUpdated(kFileMissingCode);
    return true;
  }
  if (code == kPermissionsChangedCode) {
    updateStoreWithPath(paths_.storePath);
    postFileUpdated(kPermissionsChangedCode);
    return true;
  }
  if (mainContext_->store()) {
    updateStoreWithPath(paths_.storePath);
    postFileUpdated(kFileCorruptedCode);
    return false;
  }
  if (attachStoreDirectly()) return true;
  updateStoreWithPath(paths_.storePath);
  postFileUpdated(kPermissionsChangedCode);
  return true;
}

bool QXDatabaseAccessor::createNewStore(foundation::Error* error) {
  std::lock_guard<std::recursive_mutex> guard(storeLock_);
  if (!exists(paths_.storePath)) createDirectory();
  updateStoreWithPath(paths_.storePath);
  postFileUpdated(kFileMissingCode);
  if (mainContext_->store()) return true;
  if (error && lastOpenError_) *error = *lastOpenError_;
  return false;
}

bool QXDatabaseAccessor::removeCorruptedStore(foundation::Error*) {
  std::lock_guard<std::recursive_mutex> guard(storeLock_);
  bool deleted = ::unlink(paths_.storePath.c_str()) == 0;
  // A journal that is no plain file (a link, a FIFO) would damage the new
  // store as it did this one.
  const std::string journal = paths_.storePath + "-journal";
  if (ledgora::store::inspectStorePath(journal) == ledgora::store::StorePathKind::Other) ::unlink(journal.c_str());
  if (mainContext_->store()) {
    setCurrentStore(nullptr);
    mainContext_->reset();
  }
  postFileUpdated(kFileCorruptedCode);
  return deleted;
}

bool QXDatabaseAccessor::correctPermission(foundation::Error*) {
  postFileUpdated(kPermissionsChangedCode);
  return false;
}

void QXDatabaseAccessor::initializeContext() {
  updatedPersistantStoreFileAttributes(paths_.storePath);
  postFileUpdated(std::nullopt);
}

bool QXDatabaseAccessor::isStoreWritable() {
  if (writableOverride_) return *writableOverride_;
  if (!exists(paths_.sharedFolder) || !isWritableFolder(paths_.sharedFolder)) return false;
  if (!exists(paths_.qxFolder)) return true;
  if (!isWritableFolder(paths_.qxFolder)) return false;
  if (!exists(paths_.storeFolder)) return true;
  return isWritableFolder(paths_.storeFolder);
}

bool QXDatabaseAccessor::isPersistentStoreCreated() {
  std::lock_guard<std::recursive_mutex> guard(storeLock_);
  return mainContext_->store() != nullptr;
}

void QXDatabaseAccessor::recievedNotification(const desktop::DistributedNotification& notification) {
  // Our own notice (this application, this user) needs nothing: we did the
  // work that it announces. The user is the one the bus names when it does,
  // not only the one the notice claims.
  bool sameUser = notification.userInfo.get(kUser).stringValue() == ledgora::currentUserName() &&
                  (!notification.senderUID || *notification.senderUID == ::geteuid());
  if (notification.object == ledgora::hostBundleIdentifier() && sameUser) return;
  std::lock_guard<std::recursive_mutex> guard(storeLock_);
  const foundation::Value* code = notification.userInfo.find(kErrorCode);
  std::int64_t value = code ? code->integerValue() : 0;
  if (!code || value == kFileMissingCode || value == kPermissionsChangedCode) noticeAsksReload_ = true;
  // Any member of the store's group may post as often as it likes: the
  // notices are looked at once per half second at most (as the store's own
  // change notices are coalesced), the first at once.
  if (noticeLookPending_) return;
  const double wait = kFileUpdatedInterval - foundation::Date::now().timeIntervalSince(lastNoticeLook_);
  if (wait <= 0) {
    handleFileUpdatedNotices();
    return;
  }
  noticeLookPending_ = true;
  std::weak_ptr<QXDatabaseAccessor> weak = weak_from_this();
  foundation::RunLoop::current()->performAfterDelay(
      wait,
      [weak] {
        if (auto self = weak.lock()) self->handleFileUpdatedNotices();
      },
      {foundation::kCommonRunLoopModes});
}

void QXDatabaseAccessor::handleFileUpdatedNotices() {
  std::lock_guard<std::recursive_mutex> guard(storeLock_);
  noticeLookPending_ = false;
  lastNoticeLook_ = foundation::Date::now();
  const bool asksReload = std::exchange(noticeAsksReload_, false);
  if (auto store = mainContext_->store()) {
    // A notice alone is no reason: only a file that was replaced, removed or
    // changed since it was opened is read again.
    if (store->isStillAtPath() && store->dataVersion() == openedDataVersion_) return;
    updateStoreWithPath(paths_.storePath);
  } else if (asksReload) {
    updateStoreWithPath(paths_.storePath);
  } else {
    attachStoreDirectly();
  }
}

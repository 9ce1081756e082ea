// The recoveries of the store's errors.
#include "eventstore/QXESRecoveryAttempter.h"

#include <sys/stat.h>

#include "eventstore/QXAuthenticationHandler.h"
#include "eventstore/QXEventStore.h"
#include "eventstore/QXEventStoreConstants.h"
#include "eventstore/QXEventStore_ActivityLogger.h"
#include "eventstore/QXStoreCoordinator.h"
#include "eventstore/detail/LedgoraBundle.h"

namespace {

// Turns the index of a chosen recovery option into work on the store's files.
// attemptRecoveryFromError picks a handler by error code; the handler maps the index to an option
// and lets the coordinator's database accessor reload, recreate or repair the store. The handlers
// for a corrupted and a missing store also announce the result machine-wide when they succeed. An
// unknown code ends in false.
enum class Option { First, Second, Other };

// Accepts two numberings of the same buttons: 1 and 1001 both give Second, while 2 gives Other.
Option optionOf(std::size_t index) {
  if (index == 0 || index == 1000) return Option::First;
  if (index == 1 || index == 1001) return Option::Second;
  return Option::Other;
}

// False whenever stat fails, so a path that can't be reached counts as missing too.
bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Every process reloads the store that was made again.
void announceRecreatedStore() {
  // Carries no event ids, which makes QXEventStore::notifyListener pass it on once as a change of
  // the whole store. It goes out directly, without the half-second collecting.
  QXEventStorePostStoreUpdated(foundation::Dictionary{
      {QXEventStoreModifierUserName, foundation::Value(ledgora::currentUserName())},
      {QXEventStoreChangeKey, foundation::Value(static_cast<std::int64_t>(kQXEventStoreRecreated))}});
}

}  // namespace

QXESRecoveryAttempter::QXESRecoveryAttempter(std::weak_ptr<QXStoreCoordinator> coordinator)
    : coordinator_(std::move(coordinator)) {}

std::shared_ptr<QXStoreCoordinator> QXESRecoveryAttempter::coordinator() const {
  if (auto c = coordinator_.lock()) return c;
  return QXStoreCoordinator::sharedInstance();
}

bool QXESRecoveryAttempter::attemptRecoveryFromError(const foundation::Error& error, std::size_t optionIndex) {
  // The handlers use the coordinator without testing it, so the test comes before the dispatch.
  if (!coordinator()) return false;
  switch (error.code()) {
    case kQXEventStoreCorruptedError: return handleStoreCorruptError(error, optionIndex);
    case kQXEventStoreNoWritePermissionError: return handlePermissionError(error, optionIndex);
    case kQXEventStoreMissingError: return handleMissingStoreError(error, optionIndex);
    case kQXEventStoreDiskFullError: return handleDiskFullError(error, optionIndex);
    default: return false;
  }
}

bool QXESRecoveryAttempter::handleStoreCorruptError(const foundation::Error&, std::size_t optionIndex) {
  auto accessor = coordinator()->databaseAccessor();
  const std::string& path = accessor->paths().storePath;
  bool recovered = false;
  switch (optionOf(optionIndex)) {
    case Option::First:
      if (!exists(path)) return false;
      recovered = accessor->updateStoreWithPath(path);
      // Runs whether or not the update succeeded; the result returned is still that of the update.
      accessor->initializeContext();
      break;
    case Option::Second:
      // The damaged store has to go before a new one is made; if it can't be removed, nothing is
      // created or announced.
      if (!accessor->removeCorruptedStore()) return false;
      recovered = accessor->createNewStore();
      if (!recovered) {
        // Perhaps the folders lost their access: an administrator may repair it.
        authenticateUser();
        recovered = accessor->createNewStore();
      }
      accessor->initializeContext();
      break;
    case Option::Other:
      return false;
  }
  if (recovered) announceRecreatedStore();
  return recovered;
}

bool QXESRecoveryAttempter::handlePermissionError(const foundation::Error&, std::size_t optionIndex) {
  auto accessor = coordinator()->databaseAccessor();
  const std::string& path = accessor->paths().storePath;
  // Any index but the second is treated as trying again here, where the other store handlers turn
  // an unknown one down.
  if (optionOf(optionIndex) == Option::Second) {
    // Permissions are corrected only after authorization succeeded; otherwise the store is left as
    // it is.
    if (authenticateUser() != errAuthorizationSuccess) return false;
    accessor->correctPermission();
    return accessor->updateStoreWithPath(path);
  }
  if (!exists(path)) return false;
  return accessor->updateStoreWithPath(path);
}

bool QXESRecoveryAttempter::handleMissingStoreError(const foundation::Error&, std::size_t optionIndex) {
  auto accessor = coordinator()->databaseAccessor();
  const std::string& path = accessor->paths().storePath;
  bool recovered = false;
  switch (optionOf(optionIndex)) {
    case Option::First:
      if (!exists(path)) return false;
      accessor->updateStoreWithPath(path);
      recovered = true;
      break;
    case Option::Second: {
      foundation::Error error;
      recovered = accessor->createNewStore(&error);
      // Authentication and a second try follow just these two file errors; after any other failure
      // the result is false at once.
      if (!recovered && (error.code() == foundation::kFileWriteNoPermissionError ||
                         error.code() == foundation::kFileReadInvalidFileNameError)) {
        authenticateUser();
        recovered = accessor->createNewStore();
      }
      break;
    }
    case Option::Other:
      return false;
  }
  if (recovered) announceRecreatedStore();
  return recovered;
}

// Frees no space itself: it reports whether there is enough by now. The index is ignored, as this
// error offers a single option, and an unknown amount of space counts as 0 and so gives false.
bool QXESRecoveryAttempter::handleDiskFullError(const foundation::Error&, std::size_t) {
  // More than a million bytes free on the root volume.
  return coordinator()->availableSpaceInDisk("/").value_or(0) > 1.0;
}

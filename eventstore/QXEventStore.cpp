// The facade: checks, the coordinator's work, and the announcements.
#include "eventstore/QXEventStore.h"

#include <pwd.h>
#include <unistd.h>

#include "eventstore/QXESDistributedNotificationCenter.h"
#include "eventstore/QXEventStoreConstants.h"
#include "eventstore/QXDatabaseAccessor.h"
#include "eventstore/QXStoreCoordinator.h"
#include "eventstore/detail/LedgoraBundle.h"
#include "foundation/notification_center.h"

namespace {

// Checks callers' input, hands the work to the coordinator and announces what changed. Adds and
// blocking go out at once through QXEventStorePostStoreUpdated, while saves and removals pass
// through the collecting center. Announcements come back by way of the observer set in
// startListening, and notifyListener turns them into local notifications, one per event id, split
// into own and external changes. The stored mark on an event decides which operations accept it:
// adding needs it unset, saving and removing need it set.
foundation::Error facadeError(std::int64_t code, const char* description) {
  return foundation::Error(QXEventStoreErrorDomain, code,
                           {{foundation::kLocalizedDescriptionKey, foundation::Value(description)}});
}

constexpr const char* kInvalidParameterText = "Operation failed due to invalid parameter";

// The ids may be a list, as for an add, or a single id, as for a save or removal; notifyListener
// takes either.
foundation::Dictionary eventChange(foundation::Value ids, std::int64_t kind) {
  return foundation::Dictionary{{QXEventStoreChangedEventIDKey, std::move(ids)},
                                {QXEventStoreChangeKey, foundation::Value(kind)},
                                {QXEventStoreModifierUserName, foundation::Value(ledgora::currentUserName())}};
}

std::optional<std::string> loginName(uid_t uid) {
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  // The reentrant call writes into the local buffer, so threads don't share a result. An entry too
  // large for the 4096 bytes, another failure or an unknown user all give no name.
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) != 0 || !found) return std::nullopt;
  return std::string(found->pw_name);
}

}  // namespace

// Sends at once, past the collecting center, so each call is a notice of its own.
void QXEventStorePostStoreUpdated(const foundation::Dictionary& userInfo) {
  desktop::DistributedNotificationCenter::machineCenter().postNotificationName(
      kStoreUpdated, ledgora::hostBundleIdentifier(), userInfo, true);
}

std::shared_ptr<QXEventStore> QXEventStore::sharedQXEventStore() {
  static std::mutex creation;
  // Never destroyed: it observes the machine-wide center until the end.
  static std::shared_ptr<QXEventStore>& facade = *new std::shared_ptr<QXEventStore>();
  {
    // Held for the first look only and released before the coordinator is asked for: a thread that
    // came back here while holding this plain mutex would block on itself.
    std::lock_guard<std::mutex> guard(creation);
    if (facade) return facade;
  }
  // Made outside the creation lock: the coordinator makes the facade too.
  auto coordinator = QXStoreCoordinator::sharedInstance();
  // Nothing is kept in this case, so a later call tries again.
  if (!coordinator) return nullptr;
  std::lock_guard<std::mutex> guard(creation);
  // Tested again because another thread, or the making of the coordinator, may have set the facade
  // since the first look.
  if (!facade) facade = storeWithCoordinator(std::move(coordinator));
  return facade;
}

std::shared_ptr<QXEventStore> QXEventStore::storeWithCoordinator(std::shared_ptr<QXStoreCoordinator> coordinator) {
  if (!coordinator) return nullptr;
  std::shared_ptr<QXEventStore> facade(new QXEventStore(std::move(coordinator)));
  // Can't be done in the constructor: startListening uses shared_from_this, which needs a shared
  // pointer that already owns the object.
  facade->startListening();
  return facade;
}

QXEventStore::QXEventStore(std::shared_ptr<QXStoreCoordinator> coordinator) : coordinator_(std::move(coordinator)) {}

QXEventStore::~QXEventStore() {
  if (observer_) desktop::DistributedNotificationCenter::machineCenter().removeObserver(observer_);
}

void QXEventStore::startListening() {
  // The observer holds the facade weakly. A strong pointer would keep it alive as long as it is
  // registered, and the destructor that removes the observer would never run.
  std::weak_ptr<QXEventStore> weak = std::static_pointer_cast<QXEventStore>(shared_from_this());
  observer_ = desktop::DistributedNotificationCenter::machineCenter().addObserver(
      kStoreUpdated, std::nullopt, [weak](const desktop::DistributedNotification& notification) {
        if (auto facade = weak.lock()) facade->notifyListener(notification);
      });
}

void QXEventStore::postStoreUpdated(const foundation::Dictionary& userInfo) { QXEventStorePostStoreUpdated(userInfo); }

// ---- Changes

bool QXEventStore::addEvent(QXEvent& event, foundation::Error* error) {
  // An event already marked stored is refused here; changes to it go through saveEvent.
  if (!event.isValidEvent() || event.isPersistentlyStored()) {
    foundation::setError(error, facadeError(kQXEventStoreInvalidArgumentError, kInvalidParameter));
    return false;
  }
  if (!coordinator_->addEvent(event, error)) return false;
  // Set only after the coordinator has stored the event, so after a failed add the caller can try
  // again with the same object.
  event.setAsPersistentlyStored(true);
  bool blocked;
  {
    // Blocking and the registered applications are read in one look at the file.
    const auto& accessor = coordinator_->databaseAccessor();
    std::lock_guard<std::recursive_mutex> guard(accessor->storeLock());
    ledgora::store::ReadingScope reading(accessor->mainContext());
    // A blocked event is still stored and announced, under a kind of its own; just the launching
    // of applications is left out.
    blocked = coordinator_->isEventBlocked(event);
    if (!blocked) coordinator_->launchApplicationsWithArgument(event.identifier());
  }
  // The announcement is the last step, so the add has returned once others hear it.
  postStoreUpdated(eventChange(foundation::Value(foundation::Array{foundation::Value(event.identifier())}),
                               blocked ? kQXEventAddedBlocked : kQXEventAdded));
  return true;
}

bool QXEventStore::saveEvent(QXEvent& event, foundation::Error* error) {
  if (!event.isValidEvent() || !event.isPersistentlyStored()) {
    foundation::setError(error, facadeError(kQXEventStoreInvalidArgumentError, kInvalidParameterText));
    return false;
  }
  // Has to be asked before the save, while the store still holds the old values to compare with.
  // -2 means that the event is out of date, -1 that the store doesn't have it, 0 that nothing
  // differs; other values tell what changed.
  std::int64_t bits = coordinator_->modifiedEventValueKeys(event);
  if (bits == -2) {
    foundation::setError(error, facadeError(kQXEventStoreStaleEventError, kQXEventNotUpToDate));
    return false;
  }
  if (bits == -1) {
    foundation::setError(error, facadeError(kQXEventStoreEntryNotFoundError, "The QXEvent is not present in the store"));
    return false;
  }
  if (!coordinator_->saveEvent(event, error)) return false;
  // Nothing differed, so the version number stays and no notice goes out.
  if (bits == 0) return true;
  // Takes over the number the store holds after the save, so the object doesn't go on with the one
  // from before it.
  event.setVersionNumber(coordinator_->storedVersionNumberForEvent(event));
  // The change bits serve as the kind, by which the center groups: two saves with bits 4 in one
  // burst make one notice with two ids, while bits 4 and 8 make two notices.
  QXESDistributedNotificationCenter::defaultCenter().postNotificationName(
      kStoreUpdated, ledgora::hostBundleIdentifier(), eventChange(foundation::Value(event.identifier()), bits));
  return true;
}

bool QXEventStore::removeEvent(QXEvent& event, foundation::Error* error) {
  if (!event.isValidEvent() || !event.isPersistentlyStored()) {
    foundation::setError(error, facadeError(kQXEventStoreInvalidArgumentError, kInvalidParameterText));
    return false;
  }
  if (!coordinator_->removeEvent(event, error)) return false;
  // Without the mark the same object can be added again.
  event.setAsPersistentlyStored(false);
  QXESDistributedNotificationCenter::defaultCenter().postNotificationName(
      kStoreUpdated, ledgora::hostBundleIdentifier(),
      eventChange(foundation::Value(event.identifier()), kQXEventRemoved));
  return true;
}

bool QXEventStore::shouldBlock(bool block, const std::optional<std::string>& classID,
                               const std::shared_ptr<QXEventSource>& source, foundation::Error* error) {
  // A class alone, a source alone or both together will do; just the lack of both is refused.
  if (!classID && !source) {
    foundation::setError(error, facadeError(kQXEventStoreInvalidArgumentError,
                                            "Failed operation due to invalid input parameters"));
    return false;
  }
  // Stays unset without a source, which the coordinator can tell from an empty identifier.
  std::optional<std::string> sourceID;
  if (source) sourceID = source->identifier();
  bool ok = block ? coordinator_->blockEventClass(classID, sourceID, error)
                  : coordinator_->unblockEventClass(classID, sourceID, error);
  if (!ok) {
    foundation::setError(error, facadeError(block ? kQXEventStoreNoWritePermissionError : kQXEventStoreCorruptedError,
                                            "Operation failed while writing to the file"));
    return false;
  }
  // One notice goes out for each stored event the choice covers: three events give three notices,
  // none gives none.
  for (const auto& id : coordinator_->eventsFromSource(sourceID, classID))
    postStoreUpdated(eventChange(foundation::Value(id), block ? kQXEventBlocked : kQXEventUnblocked));
  return true;
}

// ---- Questions

std::vector<std::shared_ptr<QXEvent>> QXEventStore::eventsWithPredicate(const foundation::Predicate* predicate,
                                                                        foundation::Error* error) {
  return coordinator_->eventsWithPredicate(predicate, error);
}

std::uint64_t QXEventStore::countOfEventsWithPredicate(const foundation::Predicate* predicate,
                                                       foundation::Error* error) {
  return coordinator_->countOfEventsForPredicate(predicate, error);
}

std::vector<std::shared_ptr<QXEventSource>> QXEventStore::eventSources() { return coordinator_->eventSources(); }

// The flag chooses between registering the application and removing it from the list; either way
// the path of the URL is what is passed on.
bool QXEventStore::shouldApplicationAtPath(const std::optional<foundation::Url>& url, bool launch,
                                           foundation::Error* error) {
  if (!url) {
    foundation::setError(error, facadeError(kQXEventStoreInvalidArgumentError, kInvalidParameterText));
    return false;
  }
  return launch ? coordinator_->storeApplicationPath(url->path(), error)
                : coordinator_->removeApplicationPath(url->path(), error);
}

std::vector<std::string> QXEventStore::blockedEventClasses() { return coordinator_->blockedEventClasses(); }
std::vector<std::shared_ptr<QXEventSource>> QXEventStore::blockedEventSources() {
  return coordinator_->blockedSources();
}
bool QXEventStore::isEventBlocked(const QXEvent& event) { return coordinator_->isEventBlocked(event); }

// ---- Hearing changes

void QXEventStore::notifyListener(const desktop::DistributedNotification& notification) {
  const foundation::Dictionary& info = notification.userInfo;
  const foundation::Value& sourceID = info.get(kModifiedSourceId);
  const foundation::Value& sourceValues = info.get(kModifiedSourceDict);
  // Done before any local notification is posted, so listeners that look at the source find the
  // new values. Both parts must be present and of the right type, or the step is skipped.
  if (sourceID.isString() && sourceValues.isDictionary())
    coordinator_->setValuesForSourceWithId(*sourceID.string(), *sourceValues.dictionary());

  // Who changed the store: the bus's word, the notice's only without it.
  bool sameUser;
  std::string user;
  if (notification.senderUID) {
    sameUser = *notification.senderUID == ::geteuid();
    // A user without a login name is shown by number, for example "uid 501".
    user = loginName(*notification.senderUID).value_or("uid " + std::to_string(*notification.senderUID));
  } else {
    const foundation::Value& claimed = info.get(QXEventStoreModifierUserName);
    // With neither a sender id nor a name in the notice, the current user's name is used.
    user = claimed.isString() ? *claimed.string() : ledgora::currentUserName();
    sameUser = user == ledgora::currentUserName();
  }

  auto& local = foundation::NotificationCenter::defaultCenter();
  auto self = std::static_pointer_cast<QXEventStore>(shared_from_this());
  const foundation::Value& ids = info.get(QXEventStoreChangedEventIDKey);
  // Without ids the notice concerns the store as a whole, as after a recovery. It is passed on
  // once with its information unchanged, and the user alone decides between own and external.
  if (ids.isNull()) {
    local.postNotificationName(sameUser ? QXEventStoreChangedNotification : QXEventStoreChangedExternallyNotification,
                               self, foundation::PropertyDictionary(info));
    return;
  }
  std::int64_t kind = info.get(QXEventStoreChangeKey).integerValue();
  // A single id becomes a list of one, so the loop below serves both forms.
  foundation::Array list = ids.isArray() ? *ids.array() : foundation::Array{ids};
  // Own means the same user and the same host bundle. A change by the same user from another
  // application is external.
  bool own = sameUser && notification.object == ledgora::hostBundleIdentifier();
  for (const auto& id : list) {
    // Built anew for each id, since posting moves it away: a notice with three ids gives three
    // local notifications, an empty list gives none. The user is the one determined above, not
    // simply the name in the notice.
    foundation::PropertyDictionary change{{QXEventStoreChangedEventIDKey, foundation::PropertyValue(id)},
                                          {QXEventStoreChangeKey, foundation::PropertyValue(foundation::Value(kind))},
                                          {QXEventStoreModifierUserName, foundation::PropertyValue(foundation::Value(user))}};
    if (own) {
      local.postNotificationName(QXEventStoreChangedNotification, self, std::move(change));
    } else {
      // External changes also name the application they came from, taken from the notice's object.
      change.set(QXEventStoreModifierApplicationIDKey, foundation::PropertyValue(foundation::Value(notification.object)));
      local.postNotificationName(QXEventStoreChangedExternallyNotification, self, std::move(change));
    }
  }
}

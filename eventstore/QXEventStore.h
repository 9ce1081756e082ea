// QXEventStore: the store as programs use it, one object per process. It adds,
// saves, removes, blocks and finds events through the coordinator, announces
// every change machine-wide as "Store Updated" (saves and removals coalesced),
// and turns every "Store Updated" it hears, its own included, into local
// notifications on foundation's default notification center with itself as
// object: QXEventStoreChangedNotification for a change by this application
// and user, QXEventStoreChangedExternallyNotification for any other.
//
// A notice says who sent it only as the bus reports it: the user that counts
// is the sender's uid, the claimed "Current User Name" only when the bus gave
// none; a source change is read again from the store, never taken from the
// notice.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/distributed_notifications.h"
#include "eventstore/QXEvent.h"
#include "eventstore/QXEventSource.h"
#include "foundation/error.h"
#include "foundation/predicate.h"
#include "foundation/url.h"

class QXStoreCoordinator;

class QXEventStore : public foundation::Object {
 public:
  // The process's facade over the shared coordinator, made once; listening
  // from then on. nullptr when the store's resources are missing.
  static std::shared_ptr<QXEventStore> sharedQXEventStore();
  // A facade over a given coordinator, listening (tests make private ones).
  static std::shared_ptr<QXEventStore> storeWithCoordinator(std::shared_ptr<QXStoreCoordinator> coordinator);
  ~QXEventStore() override;

  // The event must be valid and not stored; it is marked stored.
  bool addEvent(QXEvent& event, foundation::Error* error = nullptr);
  // The event must be valid and stored; it takes the stored version.
  bool saveEvent(QXEvent& event, foundation::Error* error = nullptr);
  // The event must be valid and stored; it is marked not stored.
  bool removeEvent(QXEvent& event, foundation::Error* error = nullptr);
  // Blocks (YES) or unblocks a class for a source; no class means every
  // class, no source every source, neither is refused.
  bool shouldBlock(bool block, const std::optional<std::string>& classID,
                   const std::shared_ptr<QXEventSource>& source, foundation::Error* error = nullptr);
  std::vector<std::shared_ptr<QXEvent>> eventsWithPredicate(const foundation::Predicate* predicate,
                                                            foundation::Error* error = nullptr);
  std::uint64_t countOfEventsWithPredicate(const foundation::Predicate* predicate, foundation::Error* error = nullptr);
  std::vector<std::shared_ptr<QXEventSource>> eventSources();
  // Registers (YES) or unregisters the application at a file URL.
  bool shouldApplicationAtPath(const std::optional<foundation::Url>& url, bool launch,
                               foundation::Error* error = nullptr);
  std::vector<std::string> blockedEventClasses();
  std::vector<std::shared_ptr<QXEventSource>> blockedEventSources();
  bool isEventBlocked(const QXEvent& event);

  // The receiver of "Store Updated".
  void notifyListener(const desktop::DistributedNotification& notification);

  const std::shared_ptr<QXStoreCoordinator>& coordinator() const { return coordinator_; }

 private:
  explicit QXEventStore(std::shared_ptr<QXStoreCoordinator> coordinator);
  void startListening();
  void postStoreUpdated(const foundation::Dictionary& userInfo);

  std::shared_ptr<QXStoreCoordinator> coordinator_;
  desktop::DistributedNotificationCenter::Token observer_ = 0;
};

// "Store Updated" now, from this application, to every process of every user.
void QXEventStorePostStoreUpdated(const foundation::Dictionary& userInfo);

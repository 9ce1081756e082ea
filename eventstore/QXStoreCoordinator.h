// QXStoreCoordinator: between the event and source values and the rows of
// the shared store. It turns events, sources and event classes into rows and
// back, keeps one object per source (a process-wide cache), chooses the
// class row an event refers to, adds and removes events, saves changes under
// a version rule that refuses stale copies, and keeps the store's blocking
// rows and destination applications; it also classifies failures into the
// store's error codes, repairing the store on the way where it can.
//
// Locks: every row operation takes the store lock (the accessor's recursive
// lock); adding takes the add lock first, always add lock, then store lock.
// The read-only class database is read with one level of the store lock
// released and the class-store lock held.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "eventstore/QXDatabaseAccessor.h"
#include "eventstore/QXEvent.h"
#include "eventstore/QXEventSource.h"
#include "foundation/error.h"
#include "foundation/predicate.h"

class QXStoreCoordinator : public std::enable_shared_from_this<QXStoreCoordinator> {
 public:
  using RowPtr = QXDatabaseAccessor::RowPtr;
  using Predicate = QXDatabaseAccessor::Predicate;

  // The process's coordinator over the shared accessor; nullptr when there
  // is no accessor.
  static std::shared_ptr<QXStoreCoordinator> sharedInstance();
  // A coordinator over a given accessor (the shared one is made this way).
  explicit QXStoreCoordinator(std::shared_ptr<QXDatabaseAccessor> accessor);

  const std::shared_ptr<QXDatabaseAccessor>& databaseAccessor() const { return databaseAccessor_; }

  // ---- Rows and objects
  // An event row from an event (its class row chosen, its source row made
  // or updated).
  void setValuesForFromEventObject(const RowPtr& row, const QXEvent& event);
  // An event from its row (class values, status, source, additional information).
  void setValuesForFromEventManagedObject(QXEvent& event, const RowPtr& row);
  void setValuesForFromEventClassManagedObject(QXEvent& event, const RowPtr& classRow);
  void setValuesForEventClass(const RowPtr& classRow, const QXEvent& event);
  void setValuesForFromSourceManagedObject(QXEventSource& source, const RowPtr& row);
  // Writes the source into its row; the values that changed (name to value).
  foundation::Dictionary setValuesForFromSourceObject(const RowPtr& row, const QXEventSource& source);

  std::shared_ptr<QXEventSource> sourceWithID(const std::string& identifier);
  RowPtr managedObjectForSourceWithID(const std::string& identifier);
  RowPtr managedObjectForEventWithID(const std::string& identifier);
  // The class row of a class for a source (nothing: the generic row, made
  // from the class database when the store lacks it).
  RowPtr managedObjectForEventClassWithID(const std::string& classID, const std::optional<std::string>& sourceID);
  bool eventClassDetail(const QXEvent& event, const RowPtr& classRow);
  RowPtr eventClassManagedObjForEvent(const QXEvent& event);

  // ---- Events
  bool addEvent(const QXEvent& event, foundation::Error* error = nullptr);
  bool removeEvent(const QXEvent& event, foundation::Error* error = nullptr);
  // Saves what modifiedEventValueKeys wrote; a row refused as stale in the
  // file gives NO with -994.
  bool saveEvent(const QXEvent& event, foundation::Error* error = nullptr);
  // The change bits (2 additional information, 4 current state, 16 read, 32
  // unread), -1 when the event is not stored, -2 when it is stale.
  std::int64_t modifiedEventValueKeys(const QXEvent& event);
  std::int64_t storedVersionNumberForEvent(const QXEvent& event);
  std::shared_ptr<QXEvent> eventWithEventID(const std::string& identifier);
  std::shared_ptr<QXEvent> eventWithClassID(const std::string& classID);
  // A source change that another process announced: the cached source is
  // read again from its row (the announced values are not taken on trust).
  void setValuesForSourceWithId(const std::string& identifier, const foundation::Dictionary& changes);

  // ---- Queries (the caller's predicate names attributes by the placeholders
  // of QXEventStoreConstants.h; blocked events are left out)
  // The stored events that match, in the store's order, each a new object
  // marked stored. A predicate with an unknown key path or placeholder
  // answers nothing with an error of kInvalidArgumentErrorDomain; a failed
  // fetch its classified error; an empty answer the store's state, when not
  // healthy.
  std::vector<std::shared_ptr<QXEvent>> eventsWithPredicate(const foundation::Predicate* predicate,
                                                            foundation::Error* error = nullptr);
  // The size of eventsWithPredicate's answer for the same predicate.
  std::uint64_t countOfEventsForPredicate(const foundation::Predicate* predicate, foundation::Error* error = nullptr);
  // The sources of the events that are not blocked, each once, in the order met.
  std::vector<std::shared_ptr<QXEventSource>> eventSources();
  // The ids of the events of a source and class, blocked or not (nothing
  // given: of any source or class).
  std::vector<std::string> eventsFromSource(const std::optional<std::string>& sourceID,
                                            const std::optional<std::string>& classID);
  std::optional<std::vector<std::string>> getAllSourceIds();
  std::optional<std::vector<std::string>> getAllEventClassIDs();

  // ---- Blocking (nothing for a class or source means "any")
  bool blockEventClass(const std::optional<std::string>& classID, const std::optional<std::string>& sourceID,
                       foundation::Error* error = nullptr);
  bool unblockEventClass(const std::optional<std::string>& classID, const std::optional<std::string>& sourceID,
                         foundation::Error* error = nullptr);
  bool isEventBlocked(const QXEvent& event);
  std::vector<std::string> blockedEventClasses();
  std::vector<std::string> blockedSourceIds();
  std::vector<std::shared_ptr<QXEventSource>> blockedSources();
  // Callers hold the store lock.
  std::vector<RowPtr> partiallyBlockedManagedObjects();
  std::vector<RowPtr> blockedEvents();
  std::vector<RowPtr> blockedEventManagedObjects();

  // ---- Destination applications
  bool storeApplicationPath(const std::string& path, foundation::Error* error = nullptr);
  bool removeApplicationPath(const std::string& path, foundation::Error* error = nullptr);
  // Callers hold the store lock.
  std::vector<RowPtr> getAllDestinationApplications();
  // Whether a process of this user runs the application's program.
  bool isApplicationAtPathLaunched(const std::string& path);
  // Starts every registered application that is not running with
  // "-eventID" and the id; always YES.
  bool launchApplicationsWithArgument(const std::string& eventID);

  // ---- Error classification
  // The store error for a failed save, fetch or count, or nothing.
  std::optional<foundation::Error> generateError(const foundation::Error& error);
  // The state of the store file when an operation found nothing.
  std::optional<foundation::Error> storeError();
  // Free millions of bytes on the volume of the path; nothing when unknown.
  std::optional<double> availableSpaceInDisk(const std::string& path, foundation::Error* error = nullptr);

  // Tests: free space (millions of bytes) in place of the volume's.
  void setAvailableSpaceProviderForTesting(std::function<std::optional<double>(const std::string&)> provider) {
    spaceProvider_ = std::move(provider);
  }

 private:
  std::vector<RowPtr> fetch(const char* entity, const Predicate* predicate, foundation::Error* error = nullptr);
  RowPtr blockingRow(const std::optional<std::string>& classID, const std::optional<std::string>& sourceID);
  bool saveRegistration(const RowPtr& row, bool repair, foundation::Error* error);
  void announceSourceChanges();
  std::string storeVolumePath() const;
  // The exclusion of fully blocked sources and classes; nothing when none is.
  std::optional<Predicate> fullyBlockedExclusion();
  // NOT (source AND class) for every partly blocked pair (callers hold the store lock).
  std::vector<Predicate> partlyBlockedConditions();
  void reportQueryState(bool empty, const foundation::Error& failure, foundation::Error* error);
  bool lowOnSpace();

  std::map<std::string, std::shared_ptr<QXEventSource>> sourceDictionary_;
  std::shared_ptr<QXDatabaseAccessor> databaseAccessor_;
  std::mutex lock_;  // the add lock
  // Source changes written by the current operation, announced once saved.
  std::vector<std::pair<std::string, foundation::Dictionary>> pendingSourceChanges_;
  std::function<std::optional<double>(const std::string&)> spaceProvider_;
};

// The description of the error a stale save gets.
inline constexpr const char* kQXEventNotUpToDate = "The QXEvent not up to date. Please get the event from store";

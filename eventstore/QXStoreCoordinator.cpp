// Events, sources and event classes as rows; adding, removing and the
// versioned save.
#include "eventstore/QXStoreCoordinator.h"

#include <algorithm>
#include <set>

#include "desktop/distributed_notifications.h"
#include "eventstore/QXESErrorProvider.h"
#include "eventstore/QXEventStore.h"
#include "eventstore/QXEventStoreConstants.h"
#include "eventstore/QXEventStore_ActivityLogger.h"
#include "eventstore/detail/LedgoraBundle.h"
#include "eventstore/detail/StoreContext.h"
#include "eventstore/detail/StoreErrors.h"
#include "foundation/property_list.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;
using ledgora::store::Predicate;

// Classes whose severity is the one stored with their class row; every other
// class takes it from the read-only class database.
const std::set<std::string>& storedSeverityClasses() {
  static const std::set<std::string> classes{
      "com.qx.printer.frontpanelevent.scan",
      "com.qx.printer.state.devicestatus.attentionneeded.inreservemode",
      "com.qx.printer.state.devicestatus.outputbinclosed",
      "com.qx.printer.state.supply.installed.previouslyused.acknowledge",
      "com.qx.printer.state.supply.status.defectivememory",
      "com.qx.printer.state.supply.status.memorymissing",
      "com.qx.printer.state.supply.status.unsupported",
      "com.qx.printer.state.supply.installed.genuineqx",
      "com.qx.printer.state.devicestatus.phastartupblocked",
  };
  return classes;
}

foundation::Value optionalText(const std::optional<std::string>& text) {
  return text ? foundation::Value(*text) : foundation::Value();
}

foundation::Value textOrNull(const std::string& text) {
  return text.empty() ? foundation::Value() : foundation::Value(text);
}

foundation::Dictionary decodeInfo(const foundation::Value& data) {
  const foundation::Data* bytes = data.data();
  if (!bytes || bytes->empty()) return {};
  auto value = foundation::readPropertyList(*bytes);
  return value && value->isDictionary() ? *value->dictionary() : foundation::Dictionary();
}

}  // namespace

std::shared_ptr<QXStoreCoordinator> QXStoreCoordinator::sharedInstance() {
  static std::mutex creation;
  static std::shared_ptr<QXStoreCoordinator> coordinator;
  std::shared_ptr<QXStoreCoordinator> result;
  bool made = false;
  {
    std::lock_guard<std::mutex> guard(creation);
    if (!coordinator)
      if (auto accessor = QXDatabaseAccessor::sharedDBAccessor()) {
        coordinator = std::make_shared<QXStoreCoordinator>(std::move(accessor));
        made = true;
      }
    result = coordinator;
  }
  // Every process that uses the store hears its changes: the facade listens
  // from its creation on (it asks for the coordinator, so not under the lock).
  if (made) QXEventStore::sharedQXEventStore();
  return result;
}

QXStoreCoordinator::QXStoreCoordinator(std::shared_ptr<QXDatabaseAccessor> accessor)
    : databaseAccessor_(std::move(accessor)) {}

std::vector<QXStoreCoordinator::RowPtr> QXStoreCoordinator::fetch(const char* entity, const Predicate* predicate,
                                                                  foundation::Error* error) {
  return databaseAccessor_->getManagedObjectsFromEntity(entity, predicate, error);
}

// ---- Sources

void QXStoreCoordinator::setValuesForFromSourceManagedObject(QXEventSource& source, const RowPtr& row) {
  source.setIdentifier(row->value(kSourceID).stringValue());
  source.setName(row->value(kSourceName).stringValue());
  source.setAlternateName(row->value(kSourceAlternateName).stringValue());
}

foundation::Dictionary QXStoreCoordinator::setValuesForFromSourceObject(const RowPtr& row, const QXEventSource& source) {
  foundation::Dictionary changed;
  const std::pair<const char*, const std::string*> fields[] = {
      {kSourceID, &source.identifier()}, {kSourceName, &source.name()}, {kSourceAlternateName, &source.alternateName()}};
  for (const auto& [key, text] : fields) {
    foundation::Value value = textOrNull(*text);
    bool differs = !(row->value(key) == value);
    row->setValue(key, value);
    // Only values cross to other processes; a cleared one reads as absent.
    if ((differs || row->isInserted()) && !value.isNull()) changed.set(key, value);
  }
  return changed;
}

std::shared_ptr<QXEventSource> QXStoreCoordinator::sourceWithID(const std::string& identifier) {
  Guard guard(databaseAccessor_->storeLock());
  if (auto it = sourceDictionary_.find(identifier); it != sourceDictionary_.end()) return it->second;
  RowPtr row = managedObjectForSourceWithID(identifier);
  if (!row) return nullptr;
  auto source = std::make_shared<QXEventSource>();
  setValuesForFromSourceManagedObject(*source, row);
  sourceDictionary_[identifier] = source;
  return source;
}

QXStoreCoordinator::RowPtr QXStoreCoordinator::managedObjectForSourceWithID(const std::string& identifier) {
  Predicate predicate = Predicate::equal(kSourceID, foundation::Value(identifier));
  auto rows = fetch(kSourceEntity, &predicate);
  if (rows.empty()) return nullptr;
  // A fetch gives a row without pending changes the values the file holds
  // now; one with changes is read again beneath them.
  if (rows.front()->hasChanges()) databaseAccessor_->refreshObject(rows.front());
  return rows.front();
}

QXStoreCoordinator::RowPtr QXStoreCoordinator::managedObjectForEventWithID(const std::string& identifier) {
  Predicate predicate = Predicate::equal(kEventID, foundation::Value(identifier));
  auto rows = fetch(kEventEntity, &predicate);
  if (rows.empty()) return nullptr;
  // A fetch gives a row without pending changes the values the file holds
  // now; one with changes is read again beneath them.
  if (rows.front()->hasChanges()) databaseAccessor_->refreshObject(rows.front());
  return rows.front();
}

void QXStoreCoordinator::setValuesForSourceWithId(const std::string& identifier, const foundation::Dictionary&) {
  Guard guard(databaseAccessor_->storeLock());
  auto it = sourceDictionary_.find(identifier);
  if (it == sourceDictionary_.end()) return;
  // Any process may send the announcement; the store says what is true.
  if (RowPtr row = managedObjectForSourceWithID(identifier)) setValuesForFromSourceManagedObject(*it->second, row);
}

void QXStoreCoordinator::announceSourceChanges() {
  auto changes = std::move(pendingSourceChanges_);
  pendingSourceChanges_.clear();
  for (auto& [identifier, values] : changes)
    desktop::DistributedNotificationCenter::machineCenter().postNotificationName(
        kStoreUpdated, ledgora::hostBundleIdentifier(),
        foundation::Dictionary{{QXEventStoreModifierUserName, foundation::Value(ledgora::currentUserName())},
                               {kModifiedSourceId, foundation::Value(identifier)},
                               {kModifiedSourceDict, foundation::Value(values)}},
        true);
}

// ---- Event classes

QXStoreCoordinator::RowPtr QXStoreCoordinator::managedObjectForEventClassWithID(
    const std::string& classID, const std::optional<std::string>& sourceID) {
  Predicate predicate = Predicate::andPredicate(
      {Predicate::equal(kEventClassID, foundation::Value(classID)), Predicate::equal(kSourceID, optionalText(sourceID))});
  auto rows = fetch(kEventClassEntity, &predicate);
  if (!rows.empty()) return rows.front();
  if (sourceID) return nullptr;
  // The generic row comes from the class database, read without holding
  // the store lock (one level of it) while the class-store lock is held.
  databaseAccessor_->unlock();
  std::optional<foundation::Dictionary> values = databaseAccessor_->searchInInternalDatabase(classID);
  databaseAccessor_->lock();
  // A class nobody knows gets no row.
  if (!values) return nullptr;
  rows = fetch(kEventClassEntity, &predicate);  // another thread may have made it meanwhile
  if (!rows.empty()) return rows.front();
  RowPtr row = databaseAccessor_->createManagedObjectForEntity(kEventClassEntity);
  for (const char* key : {kEventClassID, kEventSeverity, kEventHandler, kEventTotalStates})
    row->setValue(key, values->get(key));
  return row;
}

bool QXStoreCoordinator::eventClassDetail(const QXEvent& event, const RowPtr& classRow) {
  return classRow->value(kEventHandler).stringValue() == event.handler() &&
         static_cast<std::int32_t>(classRow->value(kEventSeverity).integerValue()) ==
             static_cast<std::int32_t>(event.severity()) &&
         static_cast<std::uint64_t>(classRow->value(kEventTotalStates).integerValue()) == event.status().length;
}

void QXStoreCoordinator::setValuesForEventClass(const RowPtr& classRow, const QXEvent& event) {
  classRow->setValue(kEventClassID, textOrNull(event.classID()));
  classRow->setValue(kEventHandler, textOrNull(event.handler()));
  classRow->setValue(kEventSeverity, foundation::Value(static_cast<std::int64_t>(static_cast<std::int32_t>(event.severity()))));
  classRow->setValue(kEventTotalStates, foundation::Value(static_cast<std::int64_t>(event.status().length)));
}

QXStoreCoordinator::RowPtr QXStoreCoordinator::eventClassManagedObjForEvent(const QXEvent& event) {
  RowPtr generic = managedObjectForEventClassWithID(event.classID(), std::nullopt);
  RowPtr chosen;
  if (!generic) {
    chosen = databaseAccessor_->createManagedObjectForEntity(kEventClassEntity);
  } else if (eventClassDetail(event, generic)) {
    chosen = generic;
  } else {
    // Details that differ from the class's (an overridden severity, another
    // handler or number of states) go to a class row of the event's source.
    std::string sourceID = event.source() ? event.source()->identifier() : std::string();
    chosen = managedObjectForEventClassWithID(event.classID(), sourceID);
    if (!chosen) {
      chosen = databaseAccessor_->createManagedObjectForEntity(kEventClassEntity);
      chosen->setValue(kSourceID, textOrNull(sourceID));
    }
  }
  setValuesForEventClass(chosen, event);
  return chosen;
}

void QXStoreCoordinator::setValuesForFromEventClassManagedObject(QXEvent& event, const RowPtr& classRow) {
  std::string classID = classRow->value(kEventClassID).stringValue();
  event.setClassID(classID);
  event.setHandler(classRow->value(kEventHandler).stringValue());
  event.setStatus(0, static_cast<std::uint64_t>(classRow->value(kEventTotalStates).integerValue()));
  if (storedSeverityClasses().count(classID))
    event.setSeverity(classRow->value(kEventSeverity).integerValue());
  else
    event.setSeverity(databaseAccessor_->eventSeverityFromInternalDatabaseForEventClassID(classID));
}

// ---- Events and rows

void QXStoreCoordinator::setValuesForFromEventObject(const RowPtr& row, const QXEvent& event) {
  row->setValue(kEventID, textOrNull(event.identifier()));
  row->setValue(kEventReadStatus, foundation::Value(event.isRead()));
  row->setValue(kEventTriggerTime, event.triggerTime() ? foundation::Value(*event.triggerTime()) : foundation::Value());
  row->setValue(kEventCurrentState, foundation::Value(static_cast<std::int64_t>(event.status().location)));
  row->setValue(kEventVersionNo, foundation::Value(event.versionNumber()));
  row->setRelated(kEventClass, eventClassManagedObjForEvent(event));
  if (const auto& source = event.source()) {
    const std::string& identifier = source->identifier();
    RowPtr sourceRow = managedObjectForSourceWithID(identifier);
    if (!sourceRow) {
      sourceRow = databaseAccessor_->createManagedObjectForEntity(kSourceEntity);
      sourceDictionary_[identifier] = source;
    }
    foundation::Dictionary changed = setValuesForFromSourceObject(sourceRow, *source);
    if (!changed.empty()) pendingSourceChanges_.emplace_back(identifier, std::move(changed));
    row->setValue(kEventSourceID, foundation::Value(identifier));
  }
  auto info = foundation::writePropertyList(foundation::Value(event.additionalInfo()), foundation::PropertyListFormat::Binary);
  if (!info) QXEventStore_ActivityLogger::WriteNSStringToLog("The additional information of %@ cannot be stored", event.identifier());
  row->setValue(kEventAdditionalInfo, info ? foundation::Value(*info) : foundation::Value());
}

void QXStoreCoordinator::setValuesForFromEventManagedObject(QXEvent& event, const RowPtr& row) {
  event.setReadStatus(row->value(kEventReadStatus).boolValue());
  if (const foundation::Date* date = row->value(kEventTriggerTime).date()) event.setTriggerTime(*date);
  event.setVersionNumber(row->value(kEventVersionNo).integerValue());
  if (RowPtr classRow = row->related(kEventClass)) {
    setValuesForFromEventClassManagedObject(event, classRow);
    event.setStatus(static_cast<std::uint64_t>(row->value(kEventCurrentState).integerValue()),
                    static_cast<std::uint64_t>(classRow->value(kEventTotalStates).integerValue()));
  } else {
    event.setStatus(static_cast<std::uint64_t>(row->value(kEventCurrentState).integerValue()), 0);
  }
  if (auto source = sourceWithID(row->value(kEventSourceID).stringValue())) event.setSource(source);
  for (auto [key, value] : decodeInfo(row->value(kEventAdditionalInfo))) event.additionalInfo().set(key, value);
}

bool QXStoreCoordinator::addEvent(const QXEvent& event, foundation::Error* error) {
  std::lock_guard<std::mutex> add(lock_);
  foundation::Error saveError;
  bool ok;
  {
    Guard guard(databaseAccessor_->storeLock());
    RowPtr row = databaseAccessor_->createManagedObjectForEntity(kEventEntity);
    // The file's access is set while no transaction holds the file.
    databaseAccessor_->updatedPersistantStoreFileAttributes(databaseAccessor_->paths().storePath);
    {
      // The class and source lookups and the insert in one write transaction,
      // as one program would write them.
      ledgora::store::ReadingScope writing(databaseAccessor_->mainContext(), ledgora::store::ReadingScope::ForWriting);
      setValuesForFromEventObject(row, event);
      ok = databaseAccessor_->saveEventToStore(&saveError);
    }
    // Announced once written: another process reads the source row anew.
    if (ok) announceSourceChanges();
    pendingSourceChanges_.clear();
  }
  if (!ok && error) *error = generateError(saveError).value_or(foundation::Error());
  return ok;
}

bool QXStoreCoordinator::removeEvent(const QXEvent& event, foundation::Error* error) {
  Guard guard(databaseAccessor_->storeLock());
  RowPtr row = managedObjectForEventWithID(event.identifier());
  databaseAccessor_->removeObject(row);
  foundation::Error saveError;
  if (!databaseAccessor_->saveEventToStore(&saveError)) {
    if (error) *error = generateError(saveError).value_or(foundation::Error());
    return false;
  }
  if (!row) {
    foundation::setError(error, errorWithCode(kQXEventStoreEntryNotFoundError, weak_from_this()));
    return false;
  }
  return true;
}

std::int64_t QXStoreCoordinator::modifiedEventValueKeys(const QXEvent& event) {
  Guard guard(databaseAccessor_->storeLock());
  RowPtr row = managedObjectForEventWithID(event.identifier());
  if (!row) return -1;
  // Compared with what the file holds (not with changes still pending from
  // a failed save), so a retry reports the same change again.
  std::int64_t stored = row->storedValue(kEventVersionNo).integerValue();
  if (event.versionNumber() < stored) return -2;
  std::int64_t bits = 0;
  if (row->storedValue(kEventReadStatus).boolValue() != event.isRead()) bits = event.isRead() ? 16 : 32;
  row->setValue(kEventReadStatus, foundation::Value(event.isRead()));
  foundation::Value state(static_cast<std::int64_t>(event.status().location));
  if (!(row->storedValue(kEventCurrentState) == state)) bits |= 4;
  row->setValue(kEventCurrentState, state);
  if (!(decodeInfo(row->storedValue(kEventAdditionalInfo)) == event.additionalInfo())) {
    bits |= 2;
    if (auto info = foundation::writePropertyList(foundation::Value(event.additionalInfo()),
                                                  foundation::PropertyListFormat::Binary))
      row->setValue(kEventAdditionalInfo, foundation::Value(*info));
  } else {
    row->setValue(kEventAdditionalInfo, row->storedValue(kEventAdditionalInfo));
  }
  // One save raises the version by one, whatever changed.
  row->setValue(kEventVersionNo, foundation::Value(bits ? stored + 1 : stored));
  return bits;
}

bool QXStoreCoordinator::saveEvent(const QXEvent& event, foundation::Error* error) {
  Guard guard(databaseAccessor_->storeLock());
  // Found without refreshing, which would not disturb the version check but
  // needs no read of the file.
  Predicate predicate = Predicate::equal(kEventID, foundation::Value(event.identifier()));
  auto rows = fetch(kEventEntity, &predicate);
  RowPtr row = rows.empty() ? nullptr : rows.front();
  foundation::Error saveError;
  if (!databaseAccessor_->saveEventToStore(&saveError)) {
    if (error) *error = generateError(saveError).value_or(foundation::Error());
    return false;
  }
  const auto& conflicts = databaseAccessor_->mainContext().lastConflicts();
  if (row && std::find(conflicts.begin(), conflicts.end(), row) != conflicts.end()) {
    // Another process saved this event since it was read here.
    foundation::setError(error, foundation::Error(QXEventStoreErrorDomain, kQXEventStoreStaleEventError,
                                                  {{foundation::kLocalizedDescriptionKey,
                                                    foundation::Value(kQXEventNotUpToDate)}}));
    return false;
  }
  return true;
}

std::int64_t QXStoreCoordinator::storedVersionNumberForEvent(const QXEvent& event) {
  Guard guard(databaseAccessor_->storeLock());
  RowPtr row = managedObjectForEventWithID(event.identifier());
  return row ? row->storedValue(kEventVersionNo).integerValue() : 0;
}

std::shared_ptr<QXEvent> QXStoreCoordinator::eventWithEventID(const std::string& identifier) {
  Guard guard(databaseAccessor_->storeLock());
  RowPtr row = managedObjectForEventWithID(identifier);
  if (!row) return nullptr;
  auto event = std::make_shared<QXEvent>(identifier);
  setValuesForFromEventManagedObject(*event, row);
  return event;
}

std::shared_ptr<QXEvent> QXStoreCoordinator::eventWithClassID(const std::string& classID) {
  Guard guard(databaseAccessor_->storeLock());
  RowPtr row = managedObjectForEventClassWithID(classID, std::nullopt);
  if (!row) return nullptr;
  auto event = std::make_shared<QXEvent>();
  setValuesForFromEventClassManagedObject(*event, row);
  return event;
}

std::optional<std::vector<std::string>> QXStoreCoordinator::getAllSourceIds() {
  Guard guard(databaseAccessor_->storeLock());
  std::vector<std::string> identifiers;
  for (auto& row : fetch(kSourceEntity, nullptr))
    if (auto* id = row->value(kSourceID).string()) identifiers.push_back(*id);
  if (identifiers.empty()) return std::nullopt;
  return identifiers;
}

std::optional<std::vector<std::string>> QXStoreCoordinator::getAllEventClassIDs() {
  Guard guard(databaseAccessor_->storeLock());
  Predicate generic = Predicate::equal(kSourceID, foundation::Value());
  std::vector<std::string> identifiers;
  for (auto& row : fetch(kEventClassEntity, &generic))
    if (auto* id = row->value(kEventClassID).string()) identifiers.push_back(*id);
  if (identifiers.empty()) return std::nullopt;
  return identifiers;
}

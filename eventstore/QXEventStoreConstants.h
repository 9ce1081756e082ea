// Ledgora's exported names: the keys of an event's additional information,
// the device-event keys, the store's entities, attributes and key paths, the
// store's file names, the notifications and their keys, the error domain and
// codes, and the keys of the error texts. Stored files and other programs rely
// on every value here: never change one.
#pragma once

#include <cstdint>

// ---- Additional-information keys (what event producers put into an event)
inline constexpr const char* VelmontValueInitialKey = "Event: Initial Value";
inline constexpr const char* VelmontValueNewKey = "Event: New Value";
inline constexpr const char* VelmontValueOldKey = "Event: Old Value";
inline constexpr const char* VelmontValueConnectionKey = "Event: Connection Status";
inline constexpr const char* VelmontSupplyColorNameKey = "Event: Supply Color";
inline constexpr const char* VelmontSupplyTypeKey = "Event: Supply Type";
inline constexpr const char* VelmontSupplyCountKey = "Event: Supply Count";
inline constexpr const char* VelmontPrintHeadCountKey = "Event: Print Head Count";
inline constexpr const char* VelmontAdditionalEventDetailsKey = "Event: Additional Details";
inline constexpr const char* VelmontCoverIDKey = "Event: Cover Identifier";
inline constexpr const char* VelmontSupplyPartNumberKey = "Event: Supply Part Number";
inline constexpr const char* VelmontSupplyPartNumberListKey = "Event: Supply Part Number List";
inline constexpr const char* VelmontSupplySelectabilityNumberKey = "Event: Supply Selectability Number";
inline constexpr const char* VelmontSupplySupportMessageTypeKey = "Event: Supply Support Message Type";
inline constexpr const char* VelmontSupplySupportMessageValueKey = "Event: Supply Support Message Value";
inline constexpr const char* VelmontSubscriptionErrorKey = "Event: Subscription Error";
inline constexpr const char* VelmontAlertSeverityKey = "Event: Alert Severity";
inline constexpr const char* VelmontAlertIOReferenceKey = "Event: Alert IO Reference";
inline constexpr const char* VelmontAlertProductStatusAlertID = "Event: Product Status Alert ID";
inline constexpr const char* VelmontOverriddenSeverityKey = "Event: Overridden Severity";
inline constexpr const char* VelmontInkSubscriptionFeatureKey = "Event: Ink Subscription State";
inline constexpr const char* VelmontAuthenticatedRewardsFeatureKey = "Event: Authenticated Rewards State";
inline constexpr const char* VelmontSupplyUniqueIdentifiers = "Event: Supply Unique Identifiers";
inline constexpr const char* VelmontInputBinKey = "Event: Input Bin";
inline constexpr const char* VelmontMediaTypeKey = "Event: Media Type";
inline constexpr const char* VelmontMediaSizeKey = "Event: Media Size";

// ---- Device-event keys (the device utility host's view of an event)
inline constexpr const char* kTVKEventPropertySupplyInfoKey = "TVKEventPropertySupplyInfo";
inline constexpr const char* kTVKSupplyColorNameKey = "TVKSupplyColorName";
inline constexpr const char* kTVKSupplySelectabilityNumberKey = "TVKSupplySelectabilityNumber";
inline constexpr const char* kTVKDeviceModelNameKey = "TVKDeviceModelName";
inline constexpr const char* kTVKDeviceSerialNumberKey = "TVKDeviceSerialNumber";

// ---- Observable keys of an event source
inline constexpr const char* kIdentifier = "identifier";
inline constexpr const char* kName = "name";
inline constexpr const char* kAlternateName = "alternateName";

// ---- Store file: "<shared users folder>/QX/QX Event Store/QXEventStore.qxstore"
inline constexpr const char* kSharedFolder = "Shared";
inline constexpr const char* kQXFolder = "QX";
inline constexpr const char* kEventStoreFolder = "QX Event Store";
inline constexpr const char* kQXEventStoreFile = "QXEventStore.qxstore";
// Under the machine-wide root (see foundation::standard_paths::systemPath).
inline constexpr const char* kEventStoreLegacyPath = "/Users/Shared/Orvan-Kovash/QX Event Store/QXEventStore.qxstore";

// ---- Entities and attributes
inline constexpr const char* kEventEntity = "QXEvent";
inline constexpr const char* kEventID = "eventID";
inline constexpr const char* kEventReadStatus = "eventReadStatus";
inline constexpr const char* kEventTriggerTime = "eventTriggerTime";
inline constexpr const char* kEventCurrentState = "eventCurrentState";
inline constexpr const char* kEventClass = "eventClass";
inline constexpr const char* kEventAdditionalInfo = "eventAdditionalInfo";
inline constexpr const char* kEventSourceID = "eventSourceID";
inline constexpr const char* kEventVersionNo = "eventVersionNumber";

inline constexpr const char* kSourceEntity = "QXEventSource";
inline constexpr const char* kSourceID = "sourceID";
inline constexpr const char* kSourceName = "sourceName";
inline constexpr const char* kSourceAlternateName = "sourceAlternateName";
inline constexpr const char* kSourceIcon = "sourceIcon";
inline constexpr const char* kSourceLocalizedInfo = "localizedSources";

inline constexpr const char* kEventClassEntity = "QXEventClass";
inline constexpr const char* kEventClassID = "eventClassID";
inline constexpr const char* kEventHandler = "eventHandler";
inline constexpr const char* kEventSeverity = "eventSeverity";
inline constexpr const char* kEventTotalStates = "totalStates";

inline constexpr const char* kLocalizedSourceEntity = "QXLocalizedSource";

inline constexpr const char* kDestinationAppEntity = "QXDestinationApplication";
inline constexpr const char* kDestinationAppPath = "path";

inline constexpr const char* kBlockedEventEntity = "QXBlockedEvent";
inline constexpr const char* kBlockedEventClassID = "blockedEventClassID";
inline constexpr const char* kBlockedSourceID = "blockedEventSourceID";

// Key paths of queries.
inline constexpr const char* kEventClassIDRelation = "eventClass.eventClassID";
inline constexpr const char* kEventTotalStatesRelation = "eventClass.totalStates";
inline constexpr const char* kEventSeverityRelationKey = "eventClass.eventSeverity";
inline constexpr const char* kIsEventSolved = "eventCurrentState == eventClass.totalStates";
inline constexpr const char* kIsEventUnsolved = "eventCurrentState != eventClass.totalStates";

// ---- Placeholders of queries: programs name the store's attributes by these
// texts in their predicates, the store puts its own key paths in their place.
inline constexpr const char* QXESAttributeEventSourceID = "__$<SourceID>$__";
inline constexpr const char* QXESAttributeEventClassID = "__$<EventClassID>$__";
inline constexpr const char* QXESAttributeEventTriggerTime = "__$<EventTriggerTime>$__";
inline constexpr const char* QXESAttributeEventReadStatus = "__$<EventReadStatus>$__";
inline constexpr const char* QXESAttributeEventSeverity = "__$<EventSeverity>$__";
// Only meaningful in the four comparisons below: solved (== 1), unsolved (== 0).
inline constexpr const char* QXESAttributeEventSolutionStatus = "__$<EventSolutionStatus>$__";
inline constexpr const char* preicateForSolvedEventType1 = "__$<EventSolutionStatus>$__ == 1";
inline constexpr const char* preicateForSolvedEventType2 = "__$<EventSolutionStatus>$__ == 0";
inline constexpr const char* preicateForSolvedEventType3 = "1 == __$<EventSolutionStatus>$__";
inline constexpr const char* preicateForSolvedEventType4 = "0 == __$<EventSolutionStatus>$__";

// ---- Machine-wide notifications and their keys
inline constexpr const char* kStoreUpdated = "Store Updated";
inline constexpr const char* kFileUpdated = "File Updated";
inline constexpr const char* kErrorCode = "Error code";
inline constexpr const char* kUser = "User Name";
inline constexpr const char* QXEventStoreModifierUserName = "Current User Name";
inline constexpr const char* kModifiedSourceId = "Modified source id";
inline constexpr const char* kModifiedSourceDict = "Modified source dictionary";
// "Store Updated" of an event change: the ids (a list, or one id for blocking
// and unblocking) and the kind of change.
inline constexpr const char* QXEventStoreChangedEventIDKey = "Event ID";
inline constexpr const char* QXEventStoreChangeKey = "QXEventStoreChangeKey";

// Kinds of change; a save gives the OR of its bits.
enum QXEventStoreChangeKind : std::int64_t {
  kQXEventAdded = 1,
  kQXEventInfoSaved = 2,
  kQXEventStateSaved = 4,
  kQXEventRemoved = 8,
  kQXEventMarkedRead = 16,
  kQXEventMarkedUnread = 32,
  kQXEventBlocked = 64,
  kQXEventAddedBlocked = kQXEventAdded | kQXEventBlocked,
  kQXEventUnblocked = 128,
  kQXEventStoreRecreated = 4096,
};
inline constexpr const char* kDeletion = "Deletion";
inline constexpr const char* kBlocked = "Blocked";
inline constexpr const char* kUnblocked = "Unblocked";
inline constexpr const char* kSave = "Save";

// ---- Local notifications, posted with the facade as object: a change made by
// this application for this user, and one made by another application or user
// (which also names the application).
inline constexpr const char* QXEventStoreChangedNotification = "QXEventStoreChangedNotification";
inline constexpr const char* QXEventStoreChangedExternallyNotification = "QXEventStoreChangedExternallyNotification";
inline constexpr const char* QXEventStoreModifierApplicationIDKey = "QXEventStoreModifierApplicationIDKey";

// ---- Destination applications are started with this argument and the event id.
inline constexpr const char* kEventIDForLaunch = "-eventID";

// ---- Errors
// The domain of the store's errors: Ledgora's bundle identifier.
inline constexpr const char* QXEventStoreErrorDomain = "com.qx.ledgora";
enum QXEventStoreErrorCode : std::int64_t {
  kQXEventStoreInvalidArgumentError = -999,
  kQXEventStoreCorruptedError = -998,
  kQXEventStoreNoWritePermissionError = -997,
  kQXEventStoreMissingError = -996,
  kQXEventStoreEntryNotFoundError = -995,
  kQXEventStoreStaleEventError = -994,
  kQXEventStoreDiskFullError = -993,
};

// Keys of the error texts in Ledgora's string table.
inline constexpr const char* kTryAgain = "TryAgainButtonTitle";
inline constexpr const char* kCancel = "CancelButtonTitle";
inline constexpr const char* kCreate = "CreateButtonTitle";
inline constexpr const char* kRepairPermission = "RepairAccessButtonTitle";
inline constexpr const char* kErrorDescForCorruptedStore = "CorruptedEventStoreDescription";
inline constexpr const char* kErrorDescForMissingStore = "MissingEventStoreDescription";
inline constexpr const char* kRecoverySuggesstionForMissingStore = "MissingEventStoreRecoverySuggesstion";
inline constexpr const char* kErrorDescForFilePermission = "EventStorePermissionsErrorDescription";
inline constexpr const char* kRecoverySuggestionForFilePermission = "EventStorePermissionsErrorRecoverySuggesstion";
inline constexpr const char* kErrorDescForDiskFull = "DiskFullErrorDescription";
inline constexpr const char* kRecoverySuggestionForDiskFull = "DiskFullErrorRecoverySuggesstion";

// Fixed texts (not localized).
inline constexpr const char* kEntryNotFoundInStore =
    "The operation could not be completed because the entry you have selected not found in store.";
inline constexpr const char* kInvalidParameter = "Operation failed due to invalid QXEvent object";

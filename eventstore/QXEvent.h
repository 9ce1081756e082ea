// QXEvent: one device event (alert) as programs exchange it with the store:
// its class, source, time, handler, read mark, state and free-form
// additional information. Key-value coding on an event reads and writes its
// additional information, not its fields. Plain values: a program that
// shares one event between threads guards it itself.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "eventstore/QXEventSource.h"
#include "foundation/date.h"
#include "foundation/key_value.h"
#include "foundation/value.h"
#include "utilityhost/TVKDeviceEvent.h"

// location: the current state; length: the class's total states. The event
// is solved when both are equal.
struct QXEventStatus {
  std::uint64_t location = 0;
  std::uint64_t length = 0;
  bool operator==(const QXEventStatus&) const = default;
};

class QXEvent : public foundation::Object, public TVKDeviceEvent {
 public:
  // initWithEventID: keeps the identifier; everything else empty, not stored.
  explicit QXEvent(std::string eventID);
  // init: a new UUID as the identifier.
  QXEvent();

  const std::string& identifier() const { return identifier_; }
  const std::string& classID() const { return classID_; }
  const std::shared_ptr<QXEventSource>& source() const { return source_; }
  const std::optional<foundation::Date>& triggerTime() const { return triggerTime_; }
  const std::string& handler() const { return handler_; }
  bool isRead() const { return readStatus_; }
  const QXEventStatus& status() const { return status_; }
  bool isPersistentlyStored() const { return persistentlyStored_; }
  std::int64_t versionNumber() const { return versionNumber_; }
  const foundation::Dictionary& additionalInfo() const { return additionalInfo_; }
  foundation::Dictionary& additionalInfo() { return additionalInfo_; }

  // The overridden severity of the additional information (an integer, or a
  // number or numeric text under "Event: Overridden Severity") when there is
  // one, else the severity field.
  std::int64_t severity() const;
  // The field itself, as stored for the event's class.
  std::int64_t storedSeverity() const { return severity_; }

  // Empty texts, a null source or one without identifier, and no date leave
  // the old value; the severity is fixed once the event is marked stored.
  void setClassID(const std::string& classID);
  void setSeverity(std::int64_t severity);
  void setSource(std::shared_ptr<QXEventSource> source);
  void setTriggerTime(std::optional<foundation::Date> date);
  void setHandler(const std::string& handler);
  void setReadStatus(bool read) { readStatus_ = read; }
  void setStatus(std::uint64_t currentState, std::uint64_t totalStates) { status_ = {currentState, totalStates}; }
  void setAsPersistentlyStored(bool stored) { persistentlyStored_ = stored; }
  void setVersionNumber(std::int64_t version) { versionNumber_ = version; }

  // Key-value coding reads and writes the additional information. A nil
  // value removes the key; an empty key does nothing; only property-list
  // values can be stored.
  foundation::PropertyValue valueForKey(std::string_view key) const override;
  bool setValueForKey(const foundation::PropertyValue& value, std::string_view key) override;

  // Identifier, class, handler and time set, and a valid source.
  bool isValidEvent() const;
  std::string description() const override;

  // ---- TVKDeviceEvent
  foundation::Value alertID() const override;
  foundation::Value alertType() const override;
  std::optional<foundation::Dictionary> properties() const override;
  foundation::Dictionary deviceProperties() const override;
  // One entry per supply colour, each with the one selectability value.
  foundation::Array supplyInfo() const;

  // ---- Lookups in the store
  // The stored event with that id, marked stored; nullptr when there is none.
  static std::shared_ptr<QXEvent> eventWithEventID(const std::string& eventID);
  // A new event prefilled from its class; nullptr for a class nobody knows.
  static std::shared_ptr<QXEvent> eventWithEventClassID(const std::string& classID);
  static std::optional<std::vector<std::string>> knownEventClassIDs();

 private:
  std::string identifier_;
  std::string classID_;
  std::int64_t severity_ = 0;
  std::shared_ptr<QXEventSource> source_;
  std::optional<foundation::Date> triggerTime_;
  std::string handler_;
  bool readStatus_ = false;
  QXEventStatus status_;
  bool persistentlyStored_ = false;
  std::int64_t versionNumber_ = 0;
  foundation::Dictionary additionalInfo_;
};

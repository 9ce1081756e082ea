// The event value class and its device-event view.
#include "eventstore/QXEvent.h"

#include "eventstore/QXEventStoreConstants.h"
#include "eventstore/QXStoreCoordinator.h"
#include "eventstore/QXStringAdditions.h"
#include "foundation/strings.h"

// Holds one event's fields and guards them in its setters, which ignore empty input instead of
// reporting it. The additional information is a dictionary beside the fields: key-value access
// goes there, severity looks there first for an override, and the device-event view draws its
// alert ids and supplies from it. The static lookups go through the shared coordinator and give
// nothing when there is none.
QXEvent::QXEvent(std::string eventID) : identifier_(std::move(eventID)) {}

QXEvent::QXEvent() : QXEvent(stringWithUUID()) {}

// With 2 in the field and the number 4 as override the result is 4. An override that is neither
// number nor text, such as a list, is passed over and the field counts.
std::int64_t QXEvent::severity() const {
  const foundation::Value* overridden = additionalInfo_.find(VelmontOverriddenSeverityKey);
  if (overridden && (overridden->isNumber() || overridden->isString())) return overridden->integerValue();
  return severity_;
}

void QXEvent::setClassID(const std::string& classID) {
  if (!classID.empty()) classID_ = classID;
}

// Ignored without notice once the event is marked stored, so a severity has to be set before
// setAsPersistentlyStored(true).
void QXEvent::setSeverity(std::int64_t severity) {
  if (!persistentlyStored_) severity_ = severity;
}

void QXEvent::setSource(std::shared_ptr<QXEventSource> source) {
  if (source && !source->identifier().empty()) source_ = std::move(source);
}

void QXEvent::setTriggerTime(std::optional<foundation::Date> date) {
  if (date) triggerTime_ = date;
}

void QXEvent::setHandler(const std::string& handler) {
  if (!handler.empty()) handler_ = handler;
}

foundation::PropertyValue QXEvent::valueForKey(std::string_view key) const {
  const foundation::Value* value = additionalInfo_.find(key);
  return value ? foundation::PropertyValue(*value) : foundation::PropertyValue();
}

bool QXEvent::setValueForKey(const foundation::PropertyValue& value, std::string_view key) {
  // Tested before the nil case, so an empty key gives false even for a removal.
  if (key.empty()) return false;
  // Removing a key that isn't there also gives true.
  if (value.isNil()) {
    additionalInfo_.erase(key);
    return true;
  }
  // A refused value leaves the old one under the key untouched.
  if (!value.isValue()) return false;
  additionalInfo_.set(std::string(key), *value.value());
  return true;
}

// Says nothing about whether the event is stored; QXEventStore tests that mark separately before
// it adds, saves or removes.
bool QXEvent::isValidEvent() const {
  return !identifier_.empty() && !classID_.empty() && !handler_.empty() && triggerTime_ && source_ &&
         source_->isValidSource();
}

std::string QXEvent::description() const {
  // State 1 of 3 prints NO and 3 of 3 prints YES; a new event, with 0 of 0, prints YES as well.
  bool solved = status_.location == status_.length;
  return foundation::format(
      "QX Event with ID:%@\n\tClassID : %@\n\tSource : %@\n\tTrigger Time : %@\n\tEvent Handler : %@\n\tRead : "
      "%@\n\tSolved : %@\n\tEvent severity : %li\n\tEvent Current Status : %lu\n\tAdditional info : %@ ",
      identifier_, classID_.empty() ? nullptr : classID_.c_str(),
      source_ && !source_->name().empty() ? source_->name().c_str() : nullptr,
      triggerTime_ ? foundation::FormatArg(*triggerTime_) : foundation::FormatArg(nullptr),
      handler_.empty() ? nullptr : handler_.c_str(), readStatus_ ? "YES" : "NO", solved ? "YES" : "NO", severity_,
      status_.location, additionalInfo_);
}

// An explicit reference wins; without one the product status id is returned.
foundation::Value QXEvent::alertID() const {
  if (const foundation::Value* reference = additionalInfo_.find(VelmontAlertIOReferenceKey)) return *reference;
  return additionalInfo_.get(VelmontAlertProductStatusAlertID);
}

foundation::Value QXEvent::alertType() const { return additionalInfo_.get(VelmontAlertProductStatusAlertID); }

// Two colours in a list and a selectability of 1 give two entries, each with its colour and 1.
// Without a selectability the key is left out, and a value that is neither list nor dictionary
// gives an empty array.
foundation::Array QXEvent::supplyInfo() const {
  foundation::Array info;
  const foundation::Value& colours = additionalInfo_.get(VelmontSupplyColorNameKey);
  const foundation::Value* selectability = additionalInfo_.find(VelmontSupplySelectabilityNumberKey);
  auto add = [&](const foundation::Value& colour) {
    foundation::Dictionary entry{{kTVKSupplyColorNameKey, colour}};
    if (selectability) entry.set(kTVKSupplySelectabilityNumberKey, *selectability);
    info.push_back(foundation::Value(std::move(entry)));
  };
  // A collection of colours: the elements of a list, the keys of a dictionary.
  if (const foundation::Array* list = colours.array()) {
    for (const auto& colour : *list) add(colour);
  } else if (const foundation::Dictionary* dict = colours.dictionary()) {
    for (const auto& key : dict->keys()) add(foundation::Value(key));
  }
  return info;
}

// No supplies means no dictionary at all, rather than one with an empty list.
std::optional<foundation::Dictionary> QXEvent::properties() const {
  foundation::Array info = supplyInfo();
  if (info.empty()) return std::nullopt;
  return foundation::Dictionary{{kTVKEventPropertySupplyInfoKey, foundation::Value(std::move(info))}};
}

// A missing source, name or identifier leaves its key out, so the result may be empty.
foundation::Dictionary QXEvent::deviceProperties() const {
  foundation::Dictionary properties;
  if (source_ && !source_->name().empty()) properties.set(kTVKDeviceModelNameKey, source_->name());
  if (source_ && !source_->identifier().empty()) properties.set(kTVKDeviceSerialNumberKey, source_->identifier());
  return properties;
}

std::shared_ptr<QXEvent> QXEvent::eventWithEventID(const std::string& eventID) {
  auto coordinator = QXStoreCoordinator::sharedInstance();
  std::shared_ptr<QXEvent> event = coordinator ? coordinator->eventWithEventID(eventID) : nullptr;
  // The mark lets saveEvent and removeEvent accept the event, and fixes its severity from here on.
  if (event) event->setAsPersistentlyStored(true);
  return event;
}

// Unlike eventWithEventID, this doesn't set the stored mark, which addEvent would refuse.
std::shared_ptr<QXEvent> QXEvent::eventWithEventClassID(const std::string& classID) {
  auto coordinator = QXStoreCoordinator::sharedInstance();
  return coordinator ? coordinator->eventWithClassID(classID) : nullptr;
}

std::optional<std::vector<std::string>> QXEvent::knownEventClassIDs() {
  auto coordinator = QXStoreCoordinator::sharedInstance();
  return coordinator ? coordinator->getAllEventClassIDs() : std::nullopt;
}

// The event source value class.
#include "eventstore/QXEventSource.h"

#include "eventstore/QXEventStoreConstants.h"
#include "eventstore/QXStoreCoordinator.h"
#include "foundation/strings.h"

namespace {
// Keeps the three texts that describe a device and announces their changes to observers. The
// setters all pass through replace, which drops empty texts and wraps the assignment in the will
// and did calls, using the same keys that keyValueClass registers. The static lookups ask the
// shared coordinator and give nothing when there is none.
std::string orNull(const std::string& text) { return text.empty() ? "(null)" : text; }
}  // namespace

const foundation::KeyValueClass& QXEventSource::keyValueClass() const {
  // Described once, on the first call, on top of the base class's description; the sources share
  // the result.
  static const auto cls = foundation::KeyValueClass::describe<QXEventSource>(Object::keyValueClass(), [](auto& c) {
    c.property(kIdentifier, std::function<foundation::PropertyValue(const QXEventSource&)>(
                                [](const QXEventSource& s) { return foundation::PropertyValue(s.identifier()); }));
    c.property(kName, std::function<foundation::PropertyValue(const QXEventSource&)>(
                          [](const QXEventSource& s) { return foundation::PropertyValue(s.name()); }));
    c.property(kAlternateName, std::function<foundation::PropertyValue(const QXEventSource&)>(
                                   [](const QXEventSource& s) { return foundation::PropertyValue(s.alternateName()); }));
    // Marked manual because replace makes the announcements itself.
    c.manual(kIdentifier).manual(kName).manual(kAlternateName);
  });
  return cls;
}

// The order counts: observers are told before the field changes and again after it. An empty text
// returns before the first call, so nothing is announced; setting the same text again is announced
// like a change.
void QXEventSource::replace(const char* key, std::string& field, const std::string& value) {
  if (value.empty()) return;
  willChangeValueForKey(key);
  field = value;
  didChangeValueForKey(key);
}

void QXEventSource::setIdentifier(const std::string& identifier) { replace(kIdentifier, identifier_, identifier); }
void QXEventSource::setName(const std::string& name, const std::string&) { replace(kName, name_, name); }
void QXEventSource::setAlternateName(const std::string& alternateName, const std::string&) {
  replace(kAlternateName, alternateName_, alternateName);
}

// The alternate name isn't required. QXEvent::isValidEvent relies on this test.
bool QXEventSource::isValidSource() const { return !identifier_.empty() && !name_.empty(); }

std::string QXEventSource::description() const {
  return foundation::format("QX Event Source with ID:%@\n\tName : %@\n\tAlternate Name : %@", orNull(identifier_),
                            orNull(name_), orNull(alternateName_));
}

std::shared_ptr<QXEventSource> QXEventSource::eventSourceWithID(const std::string& identifier) {
  auto coordinator = QXStoreCoordinator::sharedInstance();
  return coordinator ? coordinator->sourceWithID(identifier) : nullptr;
}

std::optional<std::vector<std::string>> QXEventSource::knownEventSourceIDs() {
  // An empty optional can mean that there is no coordinator, or that the coordinator gave no list.
  auto coordinator = QXStoreCoordinator::sharedInstance();
  return coordinator ? coordinator->getAllSourceIds() : std::nullopt;
}

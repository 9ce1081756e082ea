// The simulated device's scan-to-host settings and event arbitrator.
#include "devicemodel/simulated/QXSimulatedEvents.h"

#include "devicemodel/ADMDeviceStatus.h"
#include "devicemodel/simulated/QXSimulatedDevice.h"
#include "foundation/checked_file.h"
#include "foundation/class_registry.h"
#include "foundation/dispatch.h"
#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "foundation/property_list.h"

namespace {

using foundation::Dictionary;

// Fixtures are small; a larger file is no fixture.
constexpr std::size_t kMaxFixtureBytes = 1 << 20;
// A device records this many events at most.
constexpr int kMaxRecordedEvents = 10000;

// These registrations are built during static initialization, so the classes can be found by name
// and protocol without a caller naming their types. The compiler checks the template argument but
// not the name string, so a renamed class needs both changed together.
const foundation::ClassRegistration<QXSimulatedHostAssistedScanConfiguration> kScanClass{
    {.name = "QXSimulatedHostAssistedScanConfiguration",
     .superclass = "ADMServiceInterfaceImp",
     .protocols = {"IDMHostAssistedScanConfiguration"},
     .initializers = {{kDMInitWithServiceInfo,
                       ADMInterfaceInitialization::initializerFor<QXSimulatedHostAssistedScanConfiguration>()}}}};
const foundation::ClassRegistration<QXSimulatedEventArbitrator> kArbitratorClass{
    {.name = "QXSimulatedEventArbitrator",
     .superclass = "ADMServiceInterfaceImp",
     .protocols = {"IDMEventArbitrator"},
     .initializers = {{kDMInitWithServiceInfo, ADMInterfaceInitialization::initializerFor<QXSimulatedEventArbitrator>()}}}};

// Failures built here share one domain and code; only the description tells their causes apart.
foundation::Error unavailable(const std::string& why) {
  return foundation::Error(kDMDeviceStatusErrorDomain, kDMDeviceStatusErrorUnavailable,
                           {{foundation::kLocalizedDescriptionKey, why}});
}

// The device's fixture now; nothing (and why) without one.
std::optional<Dictionary> fixtureOf(const std::shared_ptr<ADMServiceInfo>& serviceInfo, foundation::Error* error) {
  // A null service info takes the same way out as a name that resolves to no fixture.
  auto path = serviceInfo ? QXSimulatedDeviceStatus::fixturePathForServiceInfo(*serviceInfo) : std::nullopt;
  if (!path) {
    foundation::setError(error, unavailable("no simulated device of that name"));
    return std::nullopt;
  }
  foundation::Error why;
  std::optional<foundation::Value> fixture;
  // Reading and parsing share one error variable, so the message below carries the reason of
  // whichever step failed.
  if (auto bytes = foundation::readCheckedFile(*path, kMaxFixtureBytes, &why))
    fixture = foundation::readPropertyList(*bytes, &why);
  if (!fixture || !fixture->dictionary()) {
    foundation::setError(error, unavailable("the simulated device's fixture cannot be read: " + why.localizedDescription()));
    return std::nullopt;
  }
  // A fixture without the key counts as available; an empty dictionary is therefore a working
  // device.
  if (!fixture->dictionary()->get("Available").boolValue(true)) {
    foundation::setError(error, unavailable("the simulated device is offline"));
    return std::nullopt;
  }
  return *fixture->dictionary();
}

// Failures to record end quietly here and never reach the event's outcome.
void recordEvent(const std::string& folder, const Dictionary& event) {
  auto& files = foundation::FileManager::defaultManager();
  if (!files.createDirectory(folder, true)) return;
  auto data = foundation::writePropertyList(event, foundation::PropertyListFormat::XML);
  if (!data) return;
  // The next free number: creating without replacing keeps two processes
  // from taking the same one.
  for (int n = 1; n <= kMaxRecordedEvents; ++n) {
    foundation::Error error;
    if (foundation::writeFileAtomically(folder + "/" + std::to_string(n) + ".plist", data->data(), data->size(), &error,
                                        0644, false))
      return;
    // Only a taken number leads on to the next one. With 1.plist and 2.plist present, the third
    // try writes 3.plist; any other error, such as a full disk, would recur for each number and
    // ends the search.
    if (!error.is(foundation::kCocoaErrorDomain, foundation::kFileWriteFileExistsError)) return;
  }
}

}  // namespace

std::vector<std::string> QXSimulatedDeviceSettings::supportedKeys() const {
  std::vector<std::string> keys;
  for (const auto& [key, value] : values_) keys.push_back(key);
  return keys;
}

foundation::PropertyValue QXSimulatedDeviceSettings::valueForKey(std::string_view key) const {
  // An absent key answers a default PropertyValue, which callers see as nil, and not an error.
  const foundation::Value* value = values_.find(std::string(key));
  return value ? foundation::PropertyValue(*value) : foundation::PropertyValue();
}

std::shared_ptr<IDMDeviceSettings> QXSimulatedHostAssistedScanConfiguration::retrieveScanToHostSettingsWithError(
    foundation::Error* error) {
  auto fixture = fixtureOf(serviceInfo(), error);
  // The helper has already filled in the error, so null is all that is left to return.
  if (!fixture) return nullptr;
  const Dictionary* settings = fixture->get("ScanToHostSettings").dictionary();
  if (!settings) {
    foundation::setError(error, unavailable("the simulated device holds no scan-to-host settings"));
    return nullptr;
  }
  // The pointer leads into the local fixture, which ends with this call; the settings object
  // therefore takes a copy of its own.
  return std::make_shared<QXSimulatedDeviceSettings>(*settings);
}

std::optional<std::string> QXSimulatedEventArbitrator::eventsFolderForServiceInfo(const ADMServiceInfo& serviceInfo) {
  auto path = QXSimulatedDeviceStatus::fixturePathForServiceInfo(serviceInfo);
  if (!path) return std::nullopt;
  // The folder lies beside the fixture: "taken.plist" gives "taken.events".
  return foundation::path::deletingPathExtension(*path) + ".events";
}

// One reading of the fixture settles both outcome and delay before the completion is scheduled, so
// a fixture rewritten during the delay changes nothing for this event. An empty outcome means
// success.
void QXSimulatedEventArbitrator::executeActionForEvent(const std::shared_ptr<IDMDeviceEvent>& event,
                                                       Completion completion) {
  std::optional<foundation::Error> outcome;
  double delay = 0;
  foundation::Error error;
  if (auto fixture = fixtureOf(serviceInfo(), &error)) {
    // A null event leaves no record but still gets the fixture's scripted answer.
    if (event) {
      Dictionary record{{"name", event->name()},
                        {"properties", event->properties()},
                        {"parameters", parameters().value_or(Dictionary{})}};
      // Absent optionals leave their key out of the record instead of storing an empty value.
      if (auto action = event->actionID()) record.set("actionID", *action);
      if (auto actionParameters = event->actionParameters()) record.set("actionParameters", *actionParameters);
      // Both dereferences rest on the successful fixture lookup above, which needs a service info
      // and a path for it.
      recordEvent(*eventsFolderForServiceInfo(*serviceInfo()), record);
    }
    if (const Dictionary* answer = fixture->get("EventArbitrator").dictionary()) {
      // A negative delay is raised to 0, so -2 completes without waiting.
      delay = std::max(0.0, answer->get("Delay").doubleValue(0));
      // An "Error" dictionary makes the event fail even when it is empty: a missing domain or code
      // falls back to the status error "unavailable".
      if (const Dictionary* failure = answer->get("Error").dictionary())
        outcome = foundation::Error(failure->get("Domain").stringValue(kDMDeviceStatusErrorDomain),
                                    failure->get("Code").integerValue(kDMDeviceStatusErrorUnavailable));
    }
  } else {
    // A lookup failure travels through the completion too, with the delay still 0.
    outcome = error;
  }
  if (!completion) return;
  // The block owns the completion and the outcome and captures no arbitrator, so the arbitrator
  // may be gone when it runs.
  foundation::DispatchQueue::global()->after(delay, [completion = std::move(completion), outcome] { completion(outcome); });
}

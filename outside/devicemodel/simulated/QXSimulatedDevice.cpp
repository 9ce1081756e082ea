// The simulated device's mock plug-in: its I/O provider for the "qxsim"
// scheme and its status implementation over the fixture.
#include "devicemodel/simulated/QXSimulatedDevice.h"

#include <cctype>
#include <cstdlib>
#include <memory>

#include "core/runtime/ADMIOProvider.h"
#include "devicemodel/detail/DMStatusRead.h"
#include "foundation/checked_file.h"
#include "foundation/class_registry.h"
#include "foundation/dispatch.h"
#include "foundation/property_list.h"
#include "foundation/run_loop.h"
#include "foundation/standard_paths.h"
#include "foundation/url.h"

namespace {

// Fixtures are small; a larger file is no fixture.
constexpr std::size_t kMaxFixtureBytes = 1 << 20;

class QXSimulatedDeviceIOProvider final : public foundation::Object, public ADMIOProvider {
 public:
  DMClassRef implementorClassForProtocolWithName(std::string_view protocolName) override {
    // The status class is found by its registered name, so this string must stay the same as the
    // name in the registration below.
    return protocolName == "ADMDeviceStatus" ? DMClassFromString("QXSimulatedDeviceStatus") : nullptr;
  }
};

const foundation::ClassRegistration<QXSimulatedDeviceStatus> kStatusClass{
    {.name = "QXSimulatedDeviceStatus",
     .superclass = "ADMServiceInterfaceImp",
     .protocols = {"ADMDeviceStatus"},
     .initializers = {{kDMInitWithServiceInfo, ADMInterfaceInitialization::initializerFor<QXSimulatedDeviceStatus>()}}}};
const foundation::ClassRegistration<QXSimulatedDeviceIOProvider> kProviderClass{
    {.name = "QXSimulatedDeviceIOProvider", .protocols = {"ADMIOProvider"}}};

// A device name is a plain file name: letters, digits, ".", "-" and "_",
// not beginning with ".".
bool isPlainName(const std::string& name) {
  // Refusing a leading "." rules out "..", and the character test below rules out "/", so a name
  // taken from a URI cannot point outside the fixtures folder.
  if (name.empty() || name.size() > 200 || name.front() == '.') return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return false;
  return true;
}

std::string fixturesFolder() {
  // A variable that is set but empty counts as unset; otherwise the paths would start at the file
  // system's root.
  if (const char* given = std::getenv(kQXSimulatedDevicesPathVariable); given && *given) return given;
  return foundation::standard_paths::systemRoot() + "/Library/Caches/DMF/SimulatedDevices";
}

foundation::Error unavailable(const std::string& why) {
  return foundation::Error(kDMDeviceStatusErrorDomain, kDMDeviceStatusErrorUnavailable,
                           {{foundation::kLocalizedDescriptionKey, why}});
}

// The answer the fixture gives now, and when: its delay, or none for silence.
struct Scripted {
  QXSimulatedAnswer answer;
  // Zero by default, so the early failure returns below answer immediately; an empty delay means
  // that no answer is ever posted.
  std::optional<double> delay = 0.0;
};

// Turns the fixture into one answer. The entries have a fixed precedence: "Silent" wins over
// everything, then "Error" over "Available"; "Delay" applies to failures as well as to values.
Scripted scriptedAnswer(const std::optional<std::string>& path) {
  Scripted scripted;
  if (!path) {
    scripted.answer.error = unavailable("no simulated device of that name");
    return scripted;
  }
  foundation::Error error;
  std::optional<foundation::Value> fixture;
  if (auto bytes = foundation::readCheckedFile(*path, kMaxFixtureBytes, &error))
    fixture = foundation::readPropertyList(*bytes, &error);
  if (!fixture || !fixture->dictionary()) {
    // A bad fixture is reported as an unavailable device without delay, not as a timeout, so the
    // reader learns the reason.
    scripted.answer.error = unavailable("the simulated device's fixture cannot be read: " + error.localizedDescription());
    return scripted;
  }
  const foundation::Dictionary& values = *fixture->dictionary();
  if (values.get("Silent").boolValue(false)) {
    scripted.delay.reset();
    return scripted;
  }
  const double delay = values.get("Delay").doubleValue(0);
  // A negative delay becomes 0, and so does a NaN, because the comparison is false for it.
  scripted.delay = delay > 0 ? delay : 0;
  if (const auto* failure = values.get("Error").dictionary()) {
    // Both entries are optional: an empty "Error" dictionary still fails the read, with the status
    // domain and the unavailable code.
    scripted.answer.error = foundation::Error(failure->get("Domain").stringValue(kDMDeviceStatusErrorDomain),
                                              failure->get("Code").integerValue(kDMDeviceStatusErrorUnavailable));
  } else if (!values.get("Available").boolValue(true)) {
    scripted.answer.error = unavailable("the simulated device is offline");
  } else {
    scripted.answer.values = values;
  }
  return scripted;
}

std::optional<std::string> textOf(const QXSimulatedAnswer& answer, const char* key) {
  if (!answer.values) return std::nullopt;
  // Only string entries count: a serial number written as a number in the fixture reads as
  // nothing.
  const std::string* text = answer.values->get(key).string();
  if (!text || text->empty()) return std::nullopt;
  return *text;
}

}  // namespace

std::optional<std::string> QXSimulatedDeviceStatus::fixturePathForServiceInfo(const ADMServiceInfo& serviceInfo) {
  auto uri = serviceInfo.uri();
  if (!uri) return std::nullopt;
  auto url = foundation::Url::fromString(*uri);
  if (!url) return std::nullopt;
  std::string scheme = url->scheme();
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto name = url->host();
  // In the universal form the host is a fixed token rather than the device, so the name is taken
  // from the parsed service specification. A description of another class has none to offer and
  // ends up without a fixture.
  if (name == std::string(kDMUniversalURIToken)) {
    const auto* description = dynamic_cast<const ADMServiceInfoImp*>(&serviceInfo);
    const foundation::Dictionary spec = description ? description->serviceSpec() : foundation::Dictionary{};
    const std::string* given = spec.get(kDeviceNameProp).string();
    name = given ? std::optional<std::string>(*given) : std::nullopt;
  }
  // The name is checked after both forms have been resolved, so one given by deviceName obeys the
  // same rule as a host. "Printer-1" becomes "Printer-1.plist" in the fixtures folder, while "a/b"
  // gives nothing.
  if (scheme != kQXSimulatedDeviceScheme || !name || !isPlainName(*name)) return std::nullopt;
  return fixturesFolder() + "/" + *name + ".plist";
}

QXSimulatedAnswer QXSimulatedDeviceStatus::read() const {
  const double limit = DMDeviceStatusTimeLimit(parameters());
  // The fixture is read here, before the wait sets its deadline, so the time spent on the file is
  // not counted against the limit.
  Scripted scripted = scriptedAnswer(serviceInfo() ? fixturePathForServiceInfo(*serviceInfo()) : std::nullopt);
  // The answer arrives on this thread's run loop, in the read mode; once the
  // wait is over nobody looks at the box any more.
  struct Box {
    bool answered = false;
    QXSimulatedAnswer answer;
  };
  // Shared ownership is needed because the delayed block may run after this function has returned
  // on a timeout; it then writes into a box that it keeps alive itself.
  auto box = std::make_shared<Box>();
  if (scripted.delay) {
    // Held weakly so that a pending answer does not keep the loop of a finished thread alive; if
    // the loop is gone, the answer is dropped.
    std::weak_ptr<foundation::RunLoop> caller = foundation::RunLoop::current();
    // The queue's block does not touch the box but passes the answer on to the caller's loop. The
    // box is thus written and read on the calling thread alone and needs no lock.
    foundation::DispatchQueue::global()->after(*scripted.delay, [caller, box, answer = std::move(scripted.answer)] {
      if (auto loop = caller.lock())
        loop->perform(
            [box, answer] {
              box->answered = true;
              box->answer = answer;
            },
            {kDMStatusReadMode});
    });
  }
  // With a limit of 2 seconds, a "Delay" of 0.5 is answered in time and one of 3 ends here as
  // timed out. A silent device posted nothing, so it uses up the whole limit.
  if (!DMWaitForDeviceAnswer([&] { return box->answered; }, limit))
    return {std::nullopt, foundation::Error(kDMDeviceStatusErrorDomain, kDMDeviceStatusErrorTimedOut)};
  return box->answer;
}

// Values are set only for a successful answer, so a scripted error, an offline device and a
// timeout all read as not available.
bool QXSimulatedDeviceStatus::isAvailable() const { return read().values.has_value(); }

// Each getter makes a complete read of its own: with a "Delay" of 1, asking for serial number and
// model takes about two seconds, and the fixture may change in between.
std::optional<std::string> QXSimulatedDeviceStatus::deviceSerialNumber() { return textOf(read(), "SerialNumber"); }

std::optional<std::string> QXSimulatedDeviceStatus::humanReadableModelName() { return textOf(read(), "ModelName"); }

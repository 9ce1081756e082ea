// The umbrella's scan and event interfaces, answered by the simulated device:
// scan-to-host settings from its fixture, events recorded and completed on a
// thread of the device's own with success, an error or after a delay, and
// devices of Core's universal URI form.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "devicemodel/QXDeviceModel.h"
#include "simulated_devices.h"

using foundation::Dictionary;

namespace {

// A scan event as a scan event handler hands it on.
class TestEvent final : public IDMDeviceEvent {
 public:
  // The recording test reads these fixed answers back from the property list, so a change here
  // needs the same change there.
  std::optional<std::string> actionID() const override { return "com.qx.dmf.action.scan.ScanToFile"; }
  std::optional<Dictionary> actionParameters() const override { return Dictionary{{"plex", "duplex"}}; }
  std::string name() const override { return "com.qx.dmf.event.scan"; }
  Dictionary properties() const override { return {{"com.qx.dmf.event.eventname", "com.qx.dmf.event.scan"}}; }
};

// The outcome of one execution, as the completion saw it.
struct Outcome {
  // Guards the fields below, which the completion writes on another thread. The tests read them
  // without the lock once wait() has returned true, which relies on the completion coming only
  // once.
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  std::optional<foundation::Error> error;
  std::thread::id thread;

  bool wait(std::chrono::seconds limit) {
    std::unique_lock lock(mutex);
    // The predicate covers a completion that came before the wait began as well as spurious
    // wakeups; the result is false only if the limit passes with nothing done.
    return changed.wait_for(lock, limit, [&] { return done; });
  }
};

std::shared_ptr<Outcome> execute(const std::string& uri, const std::optional<Dictionary>& parameters) {
  auto description = ADMServiceInfo::serviceInfoWithSpec(Dictionary{{kURIProp, uri}});
  // A fatal assertion needs a function returning void, so this helper records a failure and goes
  // on.
  EXPECT_TRUE(description) << uri;
  auto arbitrator = ADMCoreFactory::newEventMonitorFactory()->eventArbitratorWithServiceInfo(description);
  EXPECT_TRUE(arbitrator) << uri;
  // The completion shares ownership, so a late one still has a valid object to write to after the
  // test has given up waiting.
  auto outcome = std::make_shared<Outcome>();
  // Without an arbitrator nothing will ever complete this outcome, and the caller's wait runs into
  // its limit.
  if (!arbitrator) return outcome;
  // The parameters are set before the execution because they become part of the recorded event.
  arbitrator->setParameters(parameters);
  arbitrator->executeActionForEvent(std::make_shared<TestEvent>(), [outcome](const std::optional<foundation::Error>& e) {
    // All fields change under one lock, so a waiter that sees done also sees the error and the
    // thread.
    std::lock_guard guard(outcome->mutex);
    outcome->done = true;
    outcome->error = e;
    outcome->thread = std::this_thread::get_id();
    outcome->changed.notify_all();
  });
  return outcome;
}

std::vector<Dictionary> recordedEvents(const SimulatedDevices& devices, const std::string& name) {
  std::vector<Dictionary> events;
  // Numbers start at 1 and are filled without gaps, so the first file that cannot be read ends the
  // list.
  for (int n = 1;; ++n) {
    auto event = foundation::readPropertyListFile(devices.folder() + "/" + name + ".events/" + std::to_string(n) + ".plist");
    if (!event || !event->dictionary()) break;
    events.push_back(*event->dictionary());
  }
  return events;
}

TEST(QXSimulatedEvents, ScanToHostSettingsComeFromTheFixture) {
  SimulatedDevices devices;
  const Dictionary settings{{"scanPlexMode", "Simplex"}, {"resolution", 300}};
  auto withSettings = ADMServiceInfo::serviceInfoWithURI(devices.write("scanner", Dictionary{{"ScanToHostSettings", settings}}));
  auto without = ADMServiceInfo::serviceInfoWithURI(devices.write("plain", Dictionary{}));
  // This fixture does hold settings, so its failure can come only from being offline.
  auto offline = ADMServiceInfo::serviceInfoWithURI(
      devices.write("offline", Dictionary{{"Available", false}, {"ScanToHostSettings", settings}}));
  auto factory = ADMCoreFactory::newScanFactory();

  auto configuration = factory->hostAssistedScanConfigurationWithServiceInfo(withSettings);
  ASSERT_TRUE(configuration);
  // Callers with no interest in the reason may pass null for the error.
  auto answer = configuration->retrieveScanToHostSettingsWithError(nullptr);
  ASSERT_TRUE(answer);
  // The vectors compare in order: the keys must come as the fixture lists them, not sorted.
  EXPECT_EQ(answer->supportedKeys(), (std::vector<std::string>{"scanPlexMode", "resolution"}));
  EXPECT_EQ(answer->valueForKey("scanPlexMode").toValue().stringValue(), "Simplex");
  EXPECT_EQ(answer->valueForKey("resolution").toValue().integerValue(), 300);
  EXPECT_TRUE(answer->valueForKey("colorMode").isNil());

  for (const auto& description : {without, offline}) {
    foundation::Error error;
    // The configuration object is made even for the offline device; the failure appears only when
    // the settings are asked for.
    EXPECT_FALSE(factory->hostAssistedScanConfigurationWithServiceInfo(description)->retrieveScanToHostSettingsWithError(&error));
    EXPECT_TRUE(error.is(kDMDeviceStatusErrorDomain, kDMDeviceStatusErrorUnavailable)) << error.description();
  }
  // Devices without a plug-in of their own have no such interface.
  EXPECT_FALSE(factory->hostAssistedScanConfigurationWithServiceInfo(
      ADMServiceInfo::serviceInfoWithURI(std::string("ipp://127.0.0.1:631/ipp/print"))));
  EXPECT_FALSE(factory->hostAssistedScanConfigurationWithServiceInfo(nullptr));
}

TEST(QXSimulatedEvents, EventsAreRecordedAndCompletedOnAThreadOfTheDevicesOwn) {
  SimulatedDevices devices;
  // An empty fixture is enough for a device that is available and takes every event at once.
  const std::string taken = devices.write("taken", Dictionary{});
  const std::string failing = devices.write(
      "failing", Dictionary{{"EventArbitrator", Dictionary{{"Delay", 0.3},
                                                           {"Error", Dictionary{{"Domain", "Test"}, {"Code", 42}}}}}});

  auto success = execute(taken, Dictionary{{kDMMaxEventHandlerPriorityKey, 99}});
  // Ten seconds is only a cap for a hanging run; the wait ends as soon as the completion comes.
  ASSERT_TRUE(success->wait(std::chrono::seconds(10)));
  EXPECT_FALSE(success->error);
  EXPECT_NE(success->thread, std::this_thread::get_id());

  const auto started = std::chrono::steady_clock::now();
  auto failure = execute(failing, std::nullopt);
  ASSERT_TRUE(failure->wait(std::chrono::seconds(10)));
  // The fixture asks for 0.3 seconds; the bound of 250 milliseconds leaves a little room for timer
  // tolerance.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
  ASSERT_TRUE(failure->error);
  EXPECT_TRUE(failure->error->is("Test", 42));

  // An unknown device still gets an arbitrator, and its error arrives through the completion like
  // a scripted one.
  auto missing = execute("qxsim://nosuchdevice", std::nullopt);
  ASSERT_TRUE(missing->wait(std::chrono::seconds(10)));
  ASSERT_TRUE(missing->error);
  EXPECT_TRUE(missing->error->is(kDMDeviceStatusErrorDomain, kDMDeviceStatusErrorUnavailable));

  auto events = recordedEvents(devices, "taken");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].get("actionID").stringValue(), "com.qx.dmf.action.scan.ScanToFile");
  EXPECT_EQ(events[0].get("actionParameters"), foundation::Value(Dictionary{{"plex", "duplex"}}));
  EXPECT_EQ(events[0].get("name").stringValue(), "com.qx.dmf.event.scan");
  EXPECT_EQ(events[0].get("properties"),
            foundation::Value(Dictionary{{"com.qx.dmf.event.eventname", "com.qx.dmf.event.scan"}}));
  // The number must come back from the property list as an equal value, not as text.
  EXPECT_EQ(events[0].get("parameters"), foundation::Value(Dictionary{{kDMMaxEventHandlerPriorityKey, 99}}));
  // A scripted failure does not prevent the record, since the event is written before the outcome
  // is chosen.
  EXPECT_EQ(recordedEvents(devices, "failing").size(), 1u);
  // With no fixture the recording step is never reached, so not even the folder is made.
  EXPECT_FALSE(std::filesystem::exists(devices.folder() + "/nosuchdevice.events"));
}

TEST(QXSimulatedEvents, UniversalURIsNameTheirFixtureAndDescribeTheDevice) {
  SimulatedDevices devices;
  devices.write("legacy", Dictionary{{"SerialNumber", "LEG-1"}});
  // In this form "deviceName" picks the fixture, here legacy.plist, while the other fields
  // describe the device.
  auto description = ADMServiceInfo::serviceInfoWithSpec(Dictionary{
      {kURIProp, "qxsim://QXDMF/v=1&connectionType=USB&deviceName=legacy&modelName=QX%20Fenwick%20300"}});
  ASSERT_TRUE(description);
  // The fixture holds no model name, so this one can come only from the URI, with %20 decoded to a
  // space.
  EXPECT_EQ(description->modelName(), std::optional<std::string>("QX Fenwick 300"));
  EXPECT_EQ(description->connectionType(), std::optional<std::string>("USB"));
  auto status = ADMCoreFactory::newStatusFactory()->deviceStatusWithServiceInfo(description);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->deviceSerialNumber(), std::optional<std::string>("LEG-1"));
  // A name that is no plain file name names no fixture.
  for (const char* name : {"..%2Flegacy", "", "legacy%2F"}) {
    auto hostile = ADMServiceInfo::serviceInfoWithSpec(
        Dictionary{{kURIProp, std::string("qxsim://QXDMF/v=1&connectionType=USB&deviceName=") + name}});
    ASSERT_TRUE(hostile) << name;
    auto none = ADMCoreFactory::newStatusFactory()->deviceStatusWithServiceInfo(hostile);
    // Unlike a rejected URI, these names still give a description and a status object; only the
    // fixture behind them is missing.
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->deviceSerialNumber()) << name;
  }
}

}  // namespace

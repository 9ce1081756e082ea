// The stand-in agent as a real process: settings merged (null markers and
// the actions' parameters), kept in a private file across a restart, older
// settings re-keyed, features disabled, observers told of the alerts they
// asked for, one instance, and its end when told.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>

#include "desktop/login_items.h"
#include "devicemonitoragent/TVKDeviceMonitorAgent.h"
#include "devicemonitoragent/TVKDistantDeviceEventHandling.h"
#include "foundation/process.h"
#include "foundation/thread.h"
#include "testsupport/testsupport.h"

using foundation::Array;
using foundation::Dictionary;
using foundation::Value;
using ipc::PortFailure;
using namespace std::chrono_literals;

namespace {

// Runs the agent program as a child process and talks to it over its distant connection, as a real
// client would. The fixture starts the agent before each test and wraps its root proxy in the
// typed client; the tests then send changes and read them back, or wait for callbacks collected by
// a recording observer. Settings file and log are looked at directly where the messages cannot
// show the result. Restarting within a test needs stop before start, because a second instance
// ends while the first one runs.
std::string agentProgram() { return std::string(QX_DEVICE_MONITOR_AGENT_BUNDLE) + "/Contents/MacOS/DeviceMonitorAgent"; }

// Records the alert messages it gets. They arrive on a run loop's thread while the test thread
// waits, hence the lock and the condition variable.
class Alerts final : public TVKProductStatusAlertsObserver {
 public:
  void productStatusAlertsDidChange(const Array& alerts, const std::string& serialNumber) override {
    std::lock_guard guard(lock);
    received.push_back({alerts, serialNumber});
    changed.notify_all();
  }
  // The count is cumulative since construction, not since the last wait: after one report has been
  // awaited, the next needs waitFor(2). Messages that came before the call count too, so none is
  // missed.
  bool waitFor(std::size_t count) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, 10s, [&] { return received.size() >= count; });
  }
  std::size_t count() {
    std::lock_guard guard(lock);
    return received.size();
  }
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<Array, std::string>> received;
};

class DeviceMonitorAgent : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void start() {
    agent = testsupport::startPeer({agentProgram()}, home.root() + "/agent.out");
    ASSERT_TRUE(agent.started());
    connection = ipc::DistantConnection::connectionWithRegisteredName(*TVKDeviceMonitorConnectionName(foundation::userName()));
    ASSERT_TRUE(connection);
    auto root = connection->rootProxy();
    ASSERT_TRUE(root);
    monitor = std::make_unique<TVKDistantDeviceEventHandling>(root);
  }
  // The client side is released before the agent is ended, and start can then build both afresh.
  // Signal 15 is SIGTERM, which stops the agent's main loop so that main returns 0; death by the
  // signal itself would not give that status.
  void stop() {
    monitor.reset();
    connection.reset();
    agent.kill(15);
    ASSERT_EQ(agent.wait(10s), 0);
  }
  Dictionary settings(const std::string& feature, const std::string& serial) {
    std::optional<Dictionary> answer;
    EXPECT_EQ(monitor->settingsForFeature(feature, serial, &answer), PortFailure::None);
    // The placeholder dictionary keeps "no answer" apart from an empty dictionary, so a comparison
    // with Dictionary{} passes only if the agent really sent an empty one.
    return answer.value_or(Dictionary{{"no", "answer"}});
  }
  std::string log() { return testsupport::readFile(home.root() + "/agent.log"); }

  // Declared first because the initializer of agentLog below already uses its root.
  testsupport::TempHome home;
  testsupport::ScopedEnv agentLog{"QX_DEVICE_MONITOR_AGENT_LOG", home.root() + "/agent.log"};
  testsupport::ChildProcess agent;
  std::shared_ptr<ipc::DistantConnection> connection;
  std::unique_ptr<TVKDistantDeviceEventHandling> monitor;
};

TEST_F(DeviceMonitorAgent, MergesSettingsAndKeepsThemInAPrivateFile) {
  const std::string actions = "scanToComputerActionParameters";
  ASSERT_EQ(monitor->setSettings(Dictionary{{"a", 1}, {"b", 2},
                                            {actions, Dictionary{{"A1", Dictionary{{"x", 1}}}, {"A2", Dictionary{{"y", 2}}}}}},
                                 "scanToComputerSettings", "SN1"),
            PortFailure::None);
  // A null removes its key and other keys are merged: "a" goes, "b" stays, "c" is added. The
  // action parameters are merged one level deeper by the same rule, so A1 goes, A3 is added and A2
  // survives although this change does not mention it.
  ASSERT_EQ(monitor->setSettings(Dictionary{{"a", Value(nullptr)}, {"c", 3},
                                            {actions, Dictionary{{"A1", Value(nullptr)}, {"A3", Dictionary{{"z", 3}}}}}},
                                 "scanToComputerSettings", "SN1"),
            PortFailure::None);
  Dictionary expected{{"b", 2}, {"c", 3}, {actions, Dictionary{{"A2", Dictionary{{"y", 2}}}, {"A3", Dictionary{{"z", 3}}}}}};
  EXPECT_EQ(settings("scanToComputerSettings", "SN1"), expected);
  // An unknown device and, below, a feature never set both answer with an empty dictionary.
  EXPECT_EQ(settings("scanToComputerSettings", "SN2"), Dictionary{});
  EXPECT_EQ(settings("alertSettings", "SN1"), Dictionary{});

  struct stat st;
  ASSERT_EQ(::stat(TVKDeviceMonitorAgent::defaultSettingsPath().c_str(), &st), 0);
  // The mask strips the file type bits, leaving the permissions to be compared exactly.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A second instance finds the first and ends.
  EXPECT_EQ(testsupport::run({agentProgram()}).exitCode, 1);
  stop();
  start();
  EXPECT_EQ(settings("scanToComputerSettings", "SN1"), expected);
  // Each message handled is a line of the log.
  std::string lines = log();
  // Two setSettings and three questions before the restart and one question after it make six, so
  // the log must also survive the restart.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 6) << lines;
}

TEST_F(DeviceMonitorAgent, ReKeysOlderSettingsDisablesFeaturesAndKnowsSerialNumbers) {
  const std::string uri = "usb://QX/Ossa?serial=SN9";
  // Older settings are filed under the device URI, which simply takes the serial number's place as
  // the key.
  ASSERT_EQ(monitor->setSettings(Dictionary{{"displaysAlerts", true}, {"old", 1}}, "alertSettings", uri), PortFailure::None);
  ASSERT_EQ(monitor->setSettings(Dictionary{{"sendsEmailAlerts", true}}, "emailAlertSettings", uri), PortFailure::None);
  ASSERT_EQ(monitor->setSettings(Dictionary{{"new", 2}}, "alertSettings", "SN9"), PortFailure::None);
  ASSERT_EQ(monitor->resolveLegacySettingsFromDeviceURIsToSerialNumbers(Dictionary{{"SN9", uri}}), PortFailure::None);
  // The serial number's own settings win; the older ones fill in.
  EXPECT_EQ(settings("alertSettings", "SN9"), (Dictionary{{"new", 2}}));
  // Filling in works by whole feature, not by key: SN9 had its own alertSettings, so "old" and
  // "displaysAlerts" were not added to them, while emailAlertSettings was absent and moved over
  // from the URI.
  EXPECT_EQ(settings("emailAlertSettings", "SN9"), (Dictionary{{"sendsEmailAlerts", true}}));
  EXPECT_EQ(settings("alertSettings", uri), Dictionary{});
  std::optional<std::string> serial;
  // The mapping was learned from the legacy message above; no other message here tells the agent
  // this serial number.
  ASSERT_EQ(monitor->serialNumberForDeviceWithURI(uri, &serial), PortFailure::None);
  EXPECT_EQ(serial, "SN9");
  ASSERT_EQ(monitor->serialNumberForDeviceWithURI("usb://other", &serial), PortFailure::None);
  // The variable still held "SN9" from the question before, so this also shows that an unknown URI
  // clears it.
  EXPECT_FALSE(serial);

  ASSERT_EQ(monitor->setSettings(Dictionary{{"displaysAlerts", true}}, "alertSettings", "SN8"), PortFailure::None);
  // The array names the devices to spare: SN8 keeps its alerts, while SN9, which is not listed,
  // has its features switched off.
  ASSERT_EQ(monitor->disableAllFeaturesForDevicesExcludedFromSet(Array{Value("SN8")}), PortFailure::None);
  EXPECT_EQ(settings("emailAlertSettings", "SN9")["sendsEmailAlerts"], Value(false));
  EXPECT_EQ(settings("alertSettings", "SN8")["displaysAlerts"], Value(true));
  ASSERT_EQ(monitor->disableAllFeaturesForDeviceWithSerialNumber("SN8"), PortFailure::None);
  EXPECT_EQ(settings("alertSettings", "SN8")["displaysAlerts"], Value(false));
  // SN8 never had scan settings, so disabling writes an explicit false even for a feature with
  // nothing stored.
  EXPECT_EQ(settings("scanToComputerSettings", "SN8")["scansToComputer"], Value(false));
}

TEST_F(DeviceMonitorAgent, TellsObserversTheAlertsTheyAskedForUntilRemoved) {
  auto thread = foundation::Thread::startWithRunLoop("observers");
  // Callbacks come on the connection's run loops, and this thread will be blocked in waitFor
  // instead of running its own. The swap to a thread with a running loop is made before observers
  // are added.
  connection->removeRunLoop(foundation::RunLoop::current());
  connection->addRunLoop(thread->runLoop());
  auto all = std::make_shared<Alerts>(), someOnly = std::make_shared<Alerts>();
  // The exports hold the observers weakly, so the shared pointers above must stay in scope for the
  // alerts to be recorded. someExport is kept as well because removal below has to name the same
  // object.
  auto allExport = std::make_shared<TVKProductStatusAlertsObserverExport>(all);
  auto someExport = std::make_shared<TVKProductStatusAlertsObserverExport>(someOnly);
  ASSERT_EQ(monitor->addObserver(allExport, "SN1", Array{}), PortFailure::None);
  ASSERT_EQ(monitor->addObserver(someExport, "SN1", Array{Value("lowInk")}), PortFailure::None);
  Array alerts{Value(Dictionary{{"ID", "lowInk"}, {"severity", 2}, {"supplyType ", "ink"}}),
               Value(Dictionary{{"ID", "paperJam"}, {"severity", 3}})};
  auto report = [&] {
    return monitor->proxy()->send(kTVKReportAlertsMessage, {ipc::DistantValue(Value(alerts)), ipc::DistantValue(Value("SN1"))});
  };
  ASSERT_EQ(report(), PortFailure::None);
  ASSERT_TRUE(all->waitFor(1));
  ASSERT_TRUE(someOnly->waitFor(1));
  EXPECT_EQ(all->received[0].first, alerts);
  EXPECT_EQ(all->received[0].second, "SN1");
  // The agent filters by "ID": of lowInk and paperJam, this observer gets an array with just the
  // first.
  EXPECT_EQ(someOnly->received[0].first, Array{alerts[0]});
  // Removed: the other observer's alerts come, its own none.
  ASSERT_EQ(monitor->removeAlertsObserver(someExport, "SN1"), PortFailure::None);
  ASSERT_EQ(report(), PortFailure::None);
  // The second report reaching the remaining observer shows that the agent has dealt with it
  // before the other's count is read.
  ASSERT_TRUE(all->waitFor(2));
  EXPECT_EQ(someOnly->count(), 1u);
  thread->stop();
  thread->waitUntilFinished();
}

TEST_F(DeviceMonitorAgent, QuitsWhenItsLoginItemIsSwitchedOff) {
  // This goes through the agent's login item job, not its distant connection; the job's handler
  // stops the main loop, which gives the same exit status 0 as SIGTERM.
  ASSERT_TRUE(desktop::requestLoginItemQuit(kTVKDeviceMonitorLabel));
  EXPECT_EQ(agent.wait(10s), 0);
  // The client learns of the agent's end separately from the process exit, so validity is polled
  // instead of checked once.
  EXPECT_TRUE(testsupport::waitUntil([&] { return !connection->isValid(); }, 10s));
}

}  // namespace

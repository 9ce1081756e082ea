// What Velmont's tests share: a private desktop (XDG folders, registry,
// runtime folder) in which the agent stand-in is started by the test or by
// Velmont, its message log, a direct connection to it, and a clock the test
// moves.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "desktop/application_registry.h"
#include "desktop/login_items.h"
#include "desktop/running_applications.h"
#include "devicemonitor/DMMDeviceMonitorManager.h"
#include "devicemonitoragent/TVKDistantDeviceEventHandling.h"
#include "foundation/clock.h"
#include "foundation/process.h"
#include "foundation/property_list.h"
#include "testsupport/testsupport.h"

namespace velmont_test {

using namespace std::chrono_literals;

inline std::string agentBundle() { return QX_DEVICE_MONITOR_AGENT_BUNDLE; }
inline std::string agentProgram() { return agentBundle() + "/Contents/MacOS/DeviceMonitorAgent"; }

// Moves a manual clock in small steps while it lives, so that the waits of
// seconds Velmont makes pass quickly in real time.
class ClockStepper {
 public:
  explicit ClockStepper(std::shared_ptr<foundation::ManualClock> clock) : clock_(std::move(clock)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        clock_->advance(0.01);
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  ~ClockStepper() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::shared_ptr<foundation::ManualClock> clock_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class VelmontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager = DMMDeviceMonitorManager::sharedManager();
    ASSERT_TRUE(manager);
    manager->invalidateCaches();
  }
  void TearDown() override {
    setClock(nullptr);
    direct.reset();
    directConnection.reset();
    stopAgents();
  }

  // The agent started by the test, not as a login item.
  void startAgent() {
    agent = testsupport::startPeer({agentProgram()}, home.root() + "/agent.out");
    ASSERT_TRUE(agent.started());
  }
  // Every agent of this private desktop (whoever started it) ends.
  void stopAgents() {
    desktop::requestLoginItemQuit(kDMMDeviceMonitorAgentLabel);
    if (agent.started()) {
      agent.kill(SIGKILL);
      agent.wait(10s);
    }
    testsupport::waitUntil([] { return !desktop::isApplicationRunning(kDMMDeviceMonitorAgentLabel); }, 10s);
    for (const auto& app : desktop::runningApplicationsWithBundleIdentifier(kDMMDeviceMonitorAgentLabel))
      ::kill(app.processIdentifier, SIGKILL);
  }
  void registerAgent(const std::string& bundle = agentBundle()) {
    ASSERT_EQ(desktop::ApplicationRegistry::shared().registerApplication(bundle, true), 0);
  }
  // A bundle registered as the agent that runs but never serves its name.
  std::string neverListeningAgent() {
    std::string bundle = home.root() + "/NeverListens.app";
    testsupport::makeDirectories(bundle + "/Contents/MacOS");
    foundation::writePropertyListFile(bundle + "/Contents/Info.plist",
                                      foundation::Value(foundation::Dictionary{{"CFBundleIdentifier", kDMMDeviceMonitorAgentLabel},
                                                                               {"CFBundleName", "NeverListens"},
                                                                               {"CFBundleExecutable", "NeverListens"}}));
    std::filesystem::copy_file(QX_DESKTOP_TEST_LOGIN_ITEM, bundle + "/Contents/MacOS/NeverListens");
    return bundle;
  }
  // The test's own connection to the agent, to set and read what it holds.
  TVKDistantDeviceEventHandling& agentDirectly() {
    if (!direct || !direct->proxy()->connectionForProxy()) {
      directConnection =
          ipc::DistantConnection::connectionWithRegisteredName(*TVKDeviceMonitorConnectionName(foundation::userName()));
      EXPECT_TRUE(directConnection);
      direct = std::make_unique<TVKDistantDeviceEventHandling>(directConnection ? directConnection->rootProxy() : nullptr);
    }
    return *direct;
  }
  // Waits until the agent has handled what Velmont sent it: a question on
  // Velmont's own connection, which the agent answers after its earlier
  // messages.
  void settleVelmont() {
    manager->launchMonitorIfNeeded(false, true, nullptr, [](TVKDistantDeviceEventHandling& agent) {
      std::optional<std::string> ignored;
      return agent.serialNumberForDeviceWithURI("settle:", &ignored);
    });
  }
  // Sets settings at the agent and waits until it holds them (a question
  // after the one-way message on the same connection).
  void setAgentSettings(const foundation::Dictionary& settings, const std::string& feature, const std::string& serial) {
    ASSERT_EQ(agentDirectly().setSettings(settings, feature, serial), ipc::PortFailure::None);
    agentSettings(feature, serial);
  }
  foundation::Dictionary agentSettings(const std::string& feature, const std::string& serial) {
    std::optional<foundation::Dictionary> settings;
    EXPECT_EQ(agentDirectly().settingsForFeature(feature, serial, &settings), ipc::PortFailure::None);
    return settings.value_or(foundation::Dictionary{});
  }
  // Lines of the agent's message log that begin with the message's name
  // and hold the text.
  int messagesLogged(const std::string& message, const std::string& text = {}) {
    std::string path = home.root() + "/agent.log";
    if (!testsupport::fileExists(path)) return 0;
    std::string log = testsupport::readFile(path);
    int count = 0;
    std::size_t at = 0;
    while (at < log.size()) {
      std::size_t end = log.find('\n', at);
      std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (line.starts_with(message + " ") && line.find(text) != std::string::npos) ++count;
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return count;
  }
  void setClock(std::shared_ptr<foundation::ManualClock> clock) {
    stepper.reset();
    foundation::setCurrentClock(clock);
  }

  testsupport::TempHome home;
  testsupport::ScopedEnv dataDirs{"XDG_DATA_DIRS", home.root() + "/system-data"};
  testsupport::ScopedEnv configDirs{"XDG_CONFIG_DIRS", home.root() + "/system-config"};
  testsupport::ScopedEnv agentLog{"QX_DEVICE_MONITOR_AGENT_LOG", home.root() + "/agent.log"};
  std::shared_ptr<DMMDeviceMonitorManager> manager;
  testsupport::ChildProcess agent;
  std::shared_ptr<ipc::DistantConnection> directConnection;
  std::unique_ptr<TVKDistantDeviceEventHandling> direct;
  std::unique_ptr<ClockStepper> stepper;
};

}  // namespace velmont_test

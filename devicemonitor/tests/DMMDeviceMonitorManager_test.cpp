// The manager against the agent stand-in and the desktop's login items: the
// 10 ms cache, starting the agent (its job, Gavrin) and the failures when
// it cannot be started or reached, the recovery period, a killed or stopped
// agent, the serial queue, peers of another user, observers in a second
// process, and binding Velmont at run time.
#include "devicemonitor/DMMDeviceMonitorManager.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <dirent.h>

#include "ipc/connection.h"
#include "velmont_test_support.h"

using foundation::Array;
using foundation::Dictionary;
using foundation::Value;
using velmont_test::ClockStepper;
using velmont_test::VelmontTest;
using namespace std::chrono_literals;

namespace {

constexpr const char* kSettingsQuestion = "settingsForFeature:forDeviceWithSerialNumber:";
const char* kLabel = kDMMDeviceMonitorAgentLabel;

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The pid of a running child of ours whose program is Gavrin, or -1.
pid_t runningGavrin() {
  DIR* proc = ::opendir("/proc");
  pid_t found = -1;
  while (dirent* entry = proc ? ::readdir(proc) : nullptr) {
    pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::string stat = testsupport::readFile("/proc/" + std::to_string(pid) + "/stat");
    std::size_t close = stat.rfind(')');
    if (stat.find("(Gavrin)") == std::string::npos || close == std::string::npos) continue;
    // "pid (comm) state ppid ..."
    if (std::atoi(stat.c_str() + close + 4) == ::getpid()) found = pid;
  }
  if (proc) ::closedir(proc);
  return found;
}

using Manager = VelmontTest;

TEST_F(Manager, ReadsOfAFeatureShareOneMessageFor10ms) {
  startAgent();
  setAgentSettings(Dictionary{{"displaysCloudAlerts", true}, {"autodismissesAlerts", true}},
                                        "alertSettings", "SN1");
  auto clock = std::make_shared<foundation::ManualClock>(foundation::Date(1000.0));
  setClock(clock);
  const int asked = messagesLogged(kSettingsQuestion, "alertSettings SN1");  // the test's own
  auto proxy = manager->settingsProxyForDevice("SN1");
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(proxy->displaysVirtualAlerts());
    EXPECT_TRUE(proxy->autodismissesAlerts());
  }
  EXPECT_EQ(messagesLogged(kSettingsQuestion, "alertSettings SN1"), asked + 1);
  manager->invalidateCaches();
  EXPECT_TRUE(proxy->displaysVirtualAlerts());
  EXPECT_EQ(messagesLogged(kSettingsQuestion, "alertSettings SN1"), asked + 2);
  // 10 ms later the entry is gone and the next read asks again.
  clock->advance(0.011);
  ASSERT_TRUE(testsupport::waitUntil([&] { return manager->cachedSettingsCount() == 0; }, 10s));
  EXPECT_TRUE(proxy->autodismissesAlerts());
  EXPECT_EQ(messagesLogged(kSettingsQuestion, "alertSettings SN1"), asked + 3);
}

TEST_F(Manager, AStoppedAgentWithItsLoginItemIsStartedByACommit) {
  registerAgent();
  ASSERT_TRUE(desktop::setLoginItemEnabled(kLabel, true));
  ASSERT_TRUE(testsupport::waitUntil([] { return desktop::isApplicationRunning(kLabel); }, 10s));
  ASSERT_TRUE(desktop::requestLoginItemQuit(kLabel));
  ASSERT_TRUE(testsupport::waitUntil([] { return !desktop::isApplicationRunning(kLabel); }, 10s));
  ASSERT_TRUE(desktop::loginItemExists(kLabel));

  auto proxy = manager->settingsProxyForDevice("SN2");
  proxy->setSendsEmailAlerts(true);
  foundation::Error error;
  EXPECT_TRUE(proxy->commitEmailAlertSettingsChangesWithError(&error)) << error.localizedDescription();
  EXPECT_TRUE(desktop::isApplicationRunning(kLabel));
  settleVelmont();
  EXPECT_EQ(agentSettings("emailAlertSettings", "SN2"), (Dictionary{{"sendsEmailAlerts", true}}));
}

TEST_F(Manager, WithNothingInstalledReadsAnswerAtOnceAndCommitsFailAsNotStartable) {
  auto proxy = manager->settingsProxyForDevice("SN3");
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(proxy->displaysAlerts());
  EXPECT_FALSE(proxy->modelName());
  EXPECT_LT(since(start), 2.0);
  // Changes of a failed commit, with or without a slot, wait for the next.
  proxy->setDisplaysAlerts(true);
  proxy->setAutodismissesAlerts(true);
  EXPECT_FALSE(proxy->commitAlertSettingsChangesWithError(nullptr));
  proxy->setAutodismissesAlerts(false);
  foundation::Error error;
  EXPECT_FALSE(proxy->commitAlertSettingsChangesWithError(&error));
  EXPECT_EQ(error.domain(), kDMMErrorDomain);
  EXPECT_EQ(error.code(), kDMMAgentCannotBeStartedError);
  EXPECT_EQ(error.localizedDescription(), "The device monitor cannot be reached.");
  EXPECT_NE(error.userInfo().get(foundation::kLocalizedRecoverySuggestionErrorKey).stringValue().find("Reinstall"),
            std::string::npos);
  EXPECT_FALSE(desktop::loginItemExists(kLabel));  // Gavrin switched nothing
  // Installed, without a login item: reads with a default still never start it.
  registerAgent();
  EXPECT_FALSE(proxy->modelName());
  EXPECT_FALSE(proxy->sendsEmailAlerts());
  EXPECT_FALSE(desktop::isApplicationRunning(kLabel));
  // The next commit starts it and sends the changes kept, newer winning.

  proxy->setAutodismissalTimeInterval(3.0);
  EXPECT_TRUE(proxy->commitAlertSettingsChangesWithError(&error)) << error.localizedDescription();
  settleVelmont();
  EXPECT_EQ(agentSettings("alertSettings", "SN3"),
            (Dictionary{{"autodismissalTimeInterval", 3.0}, {"autodismissesAlerts", false}, {"displaysAlerts", true}}));
}

TEST_F(Manager, AnAgentThatNeverListensFailsACommitAfter10sOncePerRecoveryPeriod) {
  registerAgent(neverListeningAgent());
  auto clock = std::make_shared<foundation::ManualClock>(foundation::Date(1000.0));
  setClock(clock);
  struct Outcome {
    bool committed = true;
    foundation::Error error;
    double virtualSeconds = 0;
    std::atomic<bool> done{false};
  };
  auto commit = [&](Outcome& outcome, const char* serial) {
    auto proxy = manager->settingsProxyForDevice(serial);
    proxy->setArchivesFaxes(true);
    foundation::Date start = clock->now();
    outcome.committed = proxy->commitDigitalFaxArchiveSettingsChangesWithError(&outcome.error);
    outcome.virtualSeconds = clock->now().timeIntervalSince(start);
    outcome.done = true;
  };
  Outcome first, retry, queued;
  std::thread a([&] { commit(first, "SNA"); });
  // The others come while the first waits: the same recovery period.
  ASSERT_TRUE(testsupport::waitUntil([] { return desktop::isApplicationRunning(kLabel); }, 10s));
  std::thread b([&] { commit(retry, "SNB"); });
  std::thread c([&] { commit(queued, "SNC"); });
  stepper = std::make_unique<ClockStepper>(clock);
  a.join();
  b.join();
  c.join();
  stepper.reset();
  EXPECT_FALSE(first.committed);
  EXPECT_EQ(first.error.code(), kDMMAgentNotReachableError);
  EXPECT_GE(first.virtualSeconds, 10.0);
  // One retry per period, then the rest fail at once, without an error.
  int retried = 0, atOnce = 0;
  for (Outcome* o : {&retry, &queued}) {
    EXPECT_FALSE(o->committed);
    if (o->error.code() == kDMMAgentNotReachableError) ++retried;
    if (o->error.domain().empty()) ++atOnce;
  }
  EXPECT_EQ(retried, 1);
  EXPECT_EQ(atOnce, 1);
  EXPECT_FALSE(manager->isRecoveryAttempted());  // the period is over
}

TEST_F(Manager, AGavrinThatHangsIsStoppedAtTheDeadline) {
  registerAgent(neverListeningAgent());
  auto clock = std::make_shared<foundation::ManualClock>(foundation::Date(1000.0));
  setClock(clock);
  std::atomic<bool> done{false};
  foundation::Error error;
  std::thread committer([&] {
    auto proxy = manager->settingsProxyForDevice("SN4");
    proxy->setArchivesFaxes(true);
    EXPECT_FALSE(proxy->commitDigitalFaxArchiveSettingsChangesWithError(&error));
    done = true;
  });
  pid_t gavrin = -1;
  ASSERT_TRUE(testsupport::waitUntil([&] { return (gavrin = runningGavrin()) > 0; }, 10s));
  ::kill(gavrin, SIGSTOP);
  stepper = std::make_unique<ClockStepper>(clock);
  committer.join();
  stepper.reset();
  EXPECT_EQ(error.code(), kDMMAgentNotReachableError);
  EXPECT_NE(::kill(gavrin, 0), 0);  // stopped by its pid, and reaped
}

TEST_F(Manager, AKilledAgentCostsTheCallerNothingButTime) {
  registerAgent();
  ASSERT_TRUE(desktop::setLoginItemEnabled(kLabel, true));
  ASSERT_TRUE(testsupport::waitUntil([] { return desktop::isApplicationRunning(kLabel); }, 10s));
  setAgentSettings(Dictionary{{"displaysCloudAlerts", true}}, "alertSettings", "SN5");
  auto proxy = manager->settingsProxyForDevice("SN5");
  EXPECT_TRUE(proxy->displaysVirtualAlerts());  // connected
  manager->invalidateCaches();
  pid_t old = desktop::runningApplicationsWithBundleIdentifier(kLabel).at(0).processIdentifier;
  ::kill(old, SIGSTOP);
  std::optional<bool> read;
  std::thread reader([&] { read = proxy->displaysVirtualAlerts(); });
  ::kill(old, SIGKILL);
  reader.join();
  EXPECT_EQ(read, true);
  auto now = desktop::runningApplicationsWithBundleIdentifier(kLabel);
  ASSERT_EQ(now.size(), 1u);
  EXPECT_NE(now[0].processIdentifier, old);
}

TEST_F(Manager, AStoppedAgentGivesReadsTheirDefaultsInBoundedTime) {
  testsupport::ScopedEnv replyLimit("QX_IPC_REPLY_TIME_LIMIT", "1");
  startAgent();
  setAgentSettings(Dictionary{{"sendsEmailAlerts", true}}, "emailAlertSettings", "SN6");
  auto proxy = manager->settingsProxyForDevice("SN6");
  ASSERT_TRUE(proxy->sendsEmailAlerts());
  manager->invalidateCaches();
  ::kill(agent.pid(), SIGSTOP);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(proxy->sendsEmailAlerts());
  EXPECT_LT(since(start), 5.0);
  ::kill(agent.pid(), SIGCONT);
}

TEST_F(Manager, CallsFromItsOwnQueueRunInPlace) {
  startAgent();
  auto proxy = manager->settingsProxyForDevice("SN7");
  bool committed = false, scans = false;
  manager->serialMessageQueue()->sync([&] {
    proxy->setScansToComputer(true);
    committed = proxy->commitScanToComputerSettingsChangesWithError();
    manager->invalidateCaches();
    scans = manager->settingsProxyForDevice("SN7")->hasScanToComputerSettings();
  });
  EXPECT_TRUE(committed);
  EXPECT_TRUE(scans);
}

TEST_F(Manager, PeersOfAnotherUserAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as another user";
  std::string name = *TVKDeviceMonitorConnectionName(foundation::userName());
  std::string path = *ipc::serviceSocketPath(name);
  // Another user's server under the agent's name: Velmont does not talk to it.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = testsupport::forkAsNobody([&] {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) return 2;
    (void)::write(ready[1], "r", 1);
    int client = ::accept(fd, nullptr, nullptr);
    char byte;
    // Closed by Velmont without a word.
    return client >= 0 && ::recv(client, &byte, 1, 0) == 0 ? 0 : 1;
  });
  char byte;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  EXPECT_FALSE(manager->settingsProxyForDevice("SN8")->sendsEmailAlerts());
  int status = -1;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::unlink(path.c_str());
  // And such a child's messages to the real agent go unanswered.
  startAgent();
  child = testsupport::forkAsNobody([&] {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 2;
    auto frame = ipc::encodeFrame({ipc::FrameKind::Call, 1, kSettingsQuestion,
                                   {Value(0), Value(Dictionary{{"v", "alertSettings"}}), Value(Dictionary{{"v", "SN8"}})}},
                                  4096);
    (void)::send(fd, frame->data(), frame->size(), MSG_NOSIGNAL);
    char answer;
    // Closed unanswered (reset, since the agent left the frame unread).
    return ::recv(fd, &answer, 1, 0) <= 0 ? 0 : 1;
  });
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(messagesLogged(kSettingsQuestion), 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST_F(Manager, AnObserverInAnotherProcessHearsItsAlertsOnItsRunLoop) {
  startAgent();
  std::string out = home.root() + "/observer.out";
  auto observer = testsupport::startPeer({QX_VELMONT_TEST_OBSERVER, "SN9"}, out, "added");
  ASSERT_TRUE(observer.started());
  auto lines = [&](const std::string& text) {
    std::string all = testsupport::readFile(out);
    int count = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
    return count;
  };
  Array alerts{Value(Dictionary{{kDMMDeviceAlertStatusIDKey, "lowInk"}, {kDMMDeviceAlertSupplyTypeKey, "ink"}}),
               Value(Dictionary{{kDMMDeviceAlertStatusIDKey, "paperJam"}})};
  auto report = [&] {
    return agentDirectly().proxy()->send(kTVKReportAlertsMessage,
                                         {ipc::DistantValue(Value(alerts)), ipc::DistantValue(Value("SN9"))});
  };
  ASSERT_EQ(report(), ipc::PortFailure::None);
  ASSERT_TRUE(testsupport::waitUntil([&] { return lines("alerts B 2 SN9 main") == 1; }, 10s));
  EXPECT_EQ(lines("alerts A 2 SN9 main"), 1);
  // A removed: B's alerts come, A's not (A would be told first).
  ::kill(observer.pid(), SIGUSR1);
  ASSERT_TRUE(testsupport::waitUntil([&] { return lines("removed") == 1; }, 10s));
  ASSERT_EQ(report(), ipc::PortFailure::None);
  ASSERT_TRUE(testsupport::waitUntil([&] { return lines("alerts B 2 SN9 main") == 2; }, 10s));
  EXPECT_EQ(lines("alerts A"), 1);
  // The observing process dies: the agent lets its observers go and goes on.
  observer.kill(SIGKILL);
  observer.wait(10s);
  ASSERT_EQ(report(), ipc::PortFailure::None);
  std::optional<std::string> serial;
  EXPECT_EQ(agentDirectly().serialNumberForDeviceWithURI("usb://none", &serial), ipc::PortFailure::None);
}

TEST_F(Manager, PlugInsBindVelmontAtRunTimeAndGoOnWithoutIt) {
  EXPECT_EQ(testsupport::run({QX_VELMONT_TEST_BINDING}).output, "bound none\n");
  testsupport::ScopedEnv missing("QX_VELMONT_FRAMEWORK", "/nonexistent/Velmont.framework");
  EXPECT_EQ(testsupport::run({QX_VELMONT_TEST_BINDING}).output, "missing\n");
}

}  // namespace

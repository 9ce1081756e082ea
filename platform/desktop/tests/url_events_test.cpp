// GetURL delivery over the per-user socket: in-process delivery, the peer
// check against another user, the single-instance hand-off, launching on
// demand, xdg-open through the desktop entry, and qx-open-url.
#include "desktop/url_events.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/application_registry.h"
#include "foundation/clock.h"
#include "foundation/run_loop.h"
#include "foundation/timer.h"
#include "desktop/launcher.h"
#include "desktop/message_listener.h"
#include "desktop_test_support.h"
#include "testsupport/main_loop.h"

using namespace desktop;
using desktop_test::IsolatedDesktop;
using desktop_test::kRecorderIdentifier;
using desktop_test::kRecorderScheme;

namespace {

std::string recorderURL(const std::string& rest) { return std::string(kRecorderScheme) + "://" + rest; }

// A client end connected to the listener of the bundle identifier.
int connectTo(const std::string& bundleIdentifier) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, urlSocketPath(bundleIdentifier)->c_str());
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

std::string framed(const std::string& url) {
  std::uint32_t n = static_cast<std::uint32_t>(url.size());
  std::string out{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                  static_cast<char>(n)};
  return out + url;
}

// Whether the listener has closed the connection (without blocking).
bool closedByListener(int fd) {
  char c;
  return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST(GetURLEvent, DirectObjectToURL) {
  struct Case {
    std::string bytes;
    std::optional<std::string> url;
  };
  const std::vector<Case> cases = {
      {"qxevent://dnssd%3A%2F%2FScanner/com.qx.dmf.action.scan.GeneralScan?a=1",
       "qxevent://dnssd%3A%2F%2FScanner/com.qx.dmf.action.scan.GeneralScan?a=1"},
      {"", std::nullopt},
      {"\xff\xfe", std::nullopt},        // not UTF-8
      {"not a url", std::nullopt},       // a space
  };
  for (auto& c : cases) {
    GetURLEvent event(foundation::Data(c.bytes.begin(), c.bytes.end()), 0, 1);
    EXPECT_EQ(event.eventClass(), fourCharCode("GURL"));
    auto url = event.url();
    EXPECT_EQ(url ? std::optional<std::string>(url->absoluteString()) : std::nullopt, c.url) << c.bytes;
  }
}

TEST(GetURLEvent, CommandLineURLs) {
  const char* argv[] = {"/Apps/Tolvane", "-psn_0_1", "qxevent://device/action", "/Users/x/file.tiff", "relative",
                        "1x:bad", "mailto:a@b", "qxevent://has space", nullptr};
  EXPECT_EQ(urlArgumentsOfCommandLine(8, argv), (std::vector<std::string>{"qxevent://device/action", "mailto:a@b"}));
}

class URLEventsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    URLEventManager::shared().removeEventHandler();
    URLEventManager::shared().stop();
    for (auto& app : runningApplicationsWithBundleIdentifier(kRecorderIdentifier))
      ::kill(app.processIdentifier, SIGTERM);
    // Drain events that a test left queued.
    desktop_test::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(20));
  }
  void collect() {
    URLEventManager::shared().setEventHandler([this](const GetURLEvent& event) {
      EXPECT_TRUE(foundation::RunLoop::main()->isCurrent());
      auto url = event.url();
      received.push_back(url ? url->absoluteString() : "(none)");
      senders.push_back(event.senderUid());
    });
  }
  IsolatedDesktop desktop;
  std::vector<std::string> received;
  std::vector<uid_t> senders;
};

TEST_F(URLEventsTest, DeliveredURLsReachTheHandlerOnTheMainRunLoopInOrder) {
  auto& manager = URLEventManager::shared();
  foundation::Error error;
  ASSERT_EQ(manager.start("com.qx.lumiro", {"qxscan://device/configurescantocomputer"}, &error),
            URLEventManager::StartResult::Listening)
      << error.description();
  EXPECT_TRUE(manager.isListening());
  auto socket = urlSocketPath("com.qx.lumiro");
  ASSERT_TRUE(socket);
  EXPECT_EQ(*socket, desktop.home().runtimeDir() + "/qx-url/com.qx.lumiro.sock");

  // Delivered before a handler exists: kept, and handed over in order.
  ASSERT_EQ(deliverURL("com.qx.lumiro", "qxevent://a/b"), 0);
  ASSERT_EQ(deliverURL("com.qx.lumiro", "\xff"), 0);  // the handler decides what is a URL
  desktop_test::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(20));
  EXPECT_TRUE(received.empty());
  collect();
  ASSERT_TRUE(desktop_test::runMainLoopUntil([&] { return received.size() == 3; }));
  EXPECT_EQ(received, (std::vector<std::string>{"qxscan://device/configurescantocomputer", "qxevent://a/b", "(none)"}));
  EXPECT_EQ(senders[1], ::geteuid());

  EXPECT_EQ(deliverURL("com.qx.lumiro", ""), kDesktopParameterError);
  EXPECT_EQ(deliverURL("com.qx.lumiro", std::string(kMaxURLEventSize + 1, 'a')), kDesktopParameterError);
  EXPECT_EQ(deliverURL("../lumiro", "qxevent://a"), kDesktopParameterError);
  EXPECT_EQ(deliverURL("com.qx.nobody", "qxevent://a"), kDesktopNotListeningError);

  manager.stop();
  EXPECT_FALSE(testsupport::fileExists(*socket));
  EXPECT_EQ(deliverURL("com.qx.lumiro", "qxevent://a/b"), kDesktopNotListeningError);
}

TEST_F(URLEventsTest, ALeftOverSocketIsReplacedByTheNewInstance) {
  auto socket = urlSocketPath("com.qx.lumiro");
  ASSERT_TRUE(socket);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket->c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);  // bound, never listening: what a crashed instance leaves
  EXPECT_EQ(deliverURL("com.qx.lumiro", "qxevent://a"), kDesktopNotListeningError);
  ASSERT_EQ(URLEventManager::shared().start("com.qx.lumiro", {}), URLEventManager::StartResult::Listening);
  collect();
  ASSERT_EQ(deliverURL("com.qx.lumiro", "qxevent://a"), 0);
  EXPECT_TRUE(desktop_test::runMainLoopUntil([&] { return received.size() == 1; }));
}

TEST_F(URLEventsTest, URLsFromAnotherUserAreRefused) {
  ASSERT_EQ(::geteuid(), 0u) << "the test needs root to act as another user";
  ASSERT_EQ(URLEventManager::shared().start("com.qx.lumiro", {}), URLEventManager::StartResult::Listening);
  collect();
  std::string socket = *urlSocketPath("com.qx.lumiro");
  pid_t child = testsupport::forkAsNobody([&] {
    int fd = desktop::connectToListener(socket, std::chrono::seconds(5));
    if (fd < 0) return 11;
    const char message[] = "\0\0\0\x0dqxevent://a/b";
    // The receiver may close before the write: that is a refusal too (and
    // must not kill us with SIGPIPE).
    if (::send(fd, message, sizeof message - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof message - 1)) return 0;
    char answer;
    return ::read(fd, &answer, 1) == 1 ? 1 : 0;  // 0: no answer, the URL was refused
  });
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  desktop_test::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_TRUE(received.empty());
  EXPECT_EQ(URLEventManager::shared().refusedCount(), 1u);

  // The same bytes from our own user are taken.
  ASSERT_EQ(deliverURL("com.qx.lumiro", "qxevent://a/b"), 0);
  EXPECT_TRUE(desktop_test::runMainLoopUntil([&] { return received.size() == 1; }));
}

TEST_F(URLEventsTest, ASecondInstanceHandsItsURLToTheFirst) {
  foundation::Error error;
  auto first = launchApplication(desktop_test::urlRecorderBundle(), {}, &error);
  ASSERT_TRUE(first) << error.description();
  ASSERT_TRUE(desktop.waitForRecord("started"));
  // As the desktop starts the program from its entry for a URL.
  auto second = launchApplication(desktop_test::urlRecorderBundle(), {recorderURL("device/scan?x=1")}, &error);
  ASSERT_TRUE(second);
  ASSERT_TRUE(desktop.waitForRecord("url " + recorderURL("device/scan?x=1") + " uid 0\n"));
  EXPECT_TRUE(desktop.waitForRecord("handed-off 1"));
  EXPECT_TRUE(testsupport::waitUntil([&] { return second->isTerminated(); }, std::chrono::seconds(10)));
  EXPECT_FALSE(first->isTerminated());
  EXPECT_EQ(runningApplicationsWithBundleIdentifier(kRecorderIdentifier).size(), 1u);

  // A second start with nothing to hand over just ends.
  auto third = launchApplication(desktop_test::urlRecorderBundle(), {}, &error);
  ASSERT_TRUE(third);
  EXPECT_TRUE(desktop.waitForRecord("handed-off 0"));

  ASSERT_EQ(deliverURL(kRecorderIdentifier, recorderURL("quit")), 0);
  EXPECT_TRUE(desktop.waitForRecord("quit"));
  EXPECT_TRUE(testsupport::waitUntil([&] { return first->isTerminated(); }, std::chrono::seconds(10)));
}

TEST_F(URLEventsTest, OpenURLWithApplicationLaunchesItWhenNeeded) {
  foundation::Url url = *foundation::Url::fromString(recorderURL("dnssd%3A%2F%2FScanner/configure?configure=yes"));
  foundation::Error error;
  ASSERT_EQ(openURLWithApplication(url, desktop_test::urlRecorderBundle(), &error), 0) << error.description();
  ASSERT_TRUE(desktop.waitForRecord("url " + url.absoluteString() + " uid 0\n"));
  std::string record = desktop.record();
  EXPECT_LT(record.find("started"), record.find("url "));
  // Now it runs: the next URL goes straight to it.
  ASSERT_EQ(openURLWithApplication(*foundation::Url::fromString(recorderURL("second")), desktop_test::urlRecorderBundle()), 0);
  EXPECT_TRUE(desktop.waitForRecord("url " + recorderURL("second")));
  EXPECT_EQ(runningApplicationsWithBundleIdentifier(kRecorderIdentifier).size(), 1u);

  EXPECT_EQ(openURLWithApplication(url, desktop.home().root() + "/Missing.app", &error), kDesktopApplicationNotFoundError);
  EXPECT_EQ(openURLWithApplicationIdentifier(url, "com.qx.unregistered", &error), kDesktopApplicationNotFoundError);
}

TEST_F(URLEventsTest, XdgOpenAndQxOpenURLReachTheRunningInstance) {
  ASSERT_EQ(ApplicationRegistry::shared().registerApplication(desktop_test::urlRecorderBundle(), true), 0);
  foundation::Error error;
  auto first = launchApplication(desktop_test::urlRecorderBundle(), {}, &error);
  ASSERT_TRUE(first);
  ASSERT_TRUE(desktop.waitForRecord("started"));

  // xdg-open runs the Exec line of the scheme's default entry; that process
  // hands the URL over and ends. (xdg-open asks for a display but draws none.)
  testsupport::ChildProcess::Options withDisplay;
  withDisplay.environment["DISPLAY"] = ":99";
  auto opened = testsupport::run({"xdg-open", recorderURL("from-xdg-open")}, withDisplay);
  EXPECT_EQ(opened.exitCode, 0);
  EXPECT_TRUE(desktop.waitForRecord("url " + recorderURL("from-xdg-open") + " uid 0\n"));

  EXPECT_EQ(testsupport::run({QX_OPEN_URL_TOOL, "-b", kRecorderIdentifier, recorderURL("from-tool")}).exitCode, 0);
  EXPECT_TRUE(desktop.waitForRecord("url " + recorderURL("from-tool") + " uid 0\n"));
  EXPECT_EQ(testsupport::run({QX_OPEN_URL_TOOL, recorderURL("by-default")}).exitCode, 0);
  EXPECT_TRUE(desktop.waitForRecord("url " + recorderURL("by-default") + " uid 0\n"));
  EXPECT_EQ(testsupport::run({QX_OPEN_URL_TOOL, "-b", "com.qx.unregistered", recorderURL("x")}).exitCode, 1);
  EXPECT_EQ(testsupport::run({QX_OPEN_URL_TOOL, "not a url"}).exitCode, 2);
  EXPECT_EQ(testsupport::run({QX_OPEN_URL_TOOL}).exitCode, 2);
  EXPECT_EQ(runningApplicationsWithBundleIdentifier(kRecorderIdentifier).size(), 1u);
}

// Idle and half-sent connections neither hold up a real sender nor stay
// open past their time limit (on a manual clock, so the test does not wait).
TEST_F(URLEventsTest, IdleConnectionsDoNotHoldUpASenderAndAreClosedInTime) {
  auto clock = std::make_shared<foundation::ManualClock>(foundation::Date(1000));
  foundation::setCurrentClock(clock);
  ASSERT_EQ(URLEventManager::shared().start("com.qx.lumiro", {}), URLEventManager::StartResult::Listening);
  std::vector<int> idle;
  for (int i = 0; i < 5; ++i) idle.push_back(connectTo("com.qx.lumiro"));
  ASSERT_EQ(::send(idle[0], "\0\0", 2, MSG_NOSIGNAL), 2);  // half a length
  std::string whole = framed("qxevent://a/b");
  ASSERT_EQ(::send(idle[1], whole.data(), whole.size() - 3, MSG_NOSIGNAL), static_cast<ssize_t>(whole.size() - 3));

  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(deliverURL("com.qx.lumiro", "qxevent://while-others-idle"), 0);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 1.0);

  for (int fd : idle) EXPECT_FALSE(closedByListener(fd));
  clock->advance(kURLConnectionTimeLimit);
  for (int fd : idle) {
    EXPECT_TRUE(testsupport::waitUntil([&] { return closedByListener(fd); }, std::chrono::seconds(5)));
    ::close(fd);
  }
  foundation::setCurrentClock(nullptr);
  collect();
  EXPECT_TRUE(desktop_test::runMainLoopUntil([&] { return received.size() == 1; }));
  EXPECT_EQ(received, (std::vector<std::string>{"qxevent://while-others-idle"}));
}

// A sender that delivers far faster than the program handles URLs: the
// URLs waiting for the handler stay bounded (the rest are refused, so the
// sender knows), the ones taken reach the handler in order, and the main run
// loop keeps its timers meanwhile.
TEST_F(URLEventsTest, AFloodOfURLsIsBoundedAndTheMainLoopKeepsItsTimers) {
  ASSERT_EQ(URLEventManager::shared().start("com.qx.lumiro", {}), URLEventManager::StartResult::Listening);
  std::vector<int> handled;
  URLEventManager::shared().setEventHandler([&](const GetURLEvent& event) {
    auto url = event.url();
    handled.push_back(url ? std::atoi(url->path().c_str() + 1) : -1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  });
  constexpr int kURLs = 1500;
  std::atomic<int> refused{0};
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    for (int i = 0; i < kURLs; ++i)
      if (deliverURL("com.qx.lumiro", "qxevent://flood/" + std::to_string(i)) == kDesktopDeliveryRefusedError) ++refused;
    sent = true;
  });
  testsupport::TimerWatch watch;
  bool drained = desktop_test::runMainLoopUntil(
      [&] { return sent && static_cast<int>(handled.size()) + refused == kURLs; }, std::chrono::seconds(60));
  double lateness = watch.worstLateness();
  sender.join();
  ASSERT_TRUE(drained) << handled.size() << " handled, " << refused << " refused";
  EXPECT_GT(refused, 0);
  EXPECT_GE(handled.size(), kMaxQueuedURLEvents);
  EXPECT_TRUE(std::is_sorted(handled.begin(), handled.end()));
  EXPECT_LT(lateness, 0.5);
  std::printf("%zu URLs handled, %d refused, worst timer lateness %.3f s\n", handled.size(), refused.load(), lateness);
}

// Out of descriptors, accept fails while the connection waits: the listener
// pauses instead of trying again in a busy loop, and takes the connection
// once descriptors are free again.
TEST_F(URLEventsTest, AFailingAcceptBacksOffAndRecovers) {
  ASSERT_EQ(URLEventManager::shared().start("com.qx.lumiro", {}), URLEventManager::StartResult::Listening);
  collect();
  // While no descriptor can be made, the sanitizer build cannot check a
  // type it meets for the first time (it opens a pipe for that): one
  // delivery and one fired timer first, so that the listener's paths are
  // known to it.
  ASSERT_EQ(deliverURL("com.qx.lumiro", "qxevent://before-the-shortage"), 0);
  bool fired = false;
  auto warm = foundation::Timer::create(foundation::Date::distantPast(), 0, false, [&](foundation::Timer&) { fired = true; });
  foundation::RunLoop::current()->addTimer(warm, "warm-up");
  foundation::RunLoop::current()->runMode("warm-up", foundation::Date::now());
  ASSERT_TRUE(fired);
  int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, urlSocketPath("com.qx.lumiro")->c_str());
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  int lowestFree = ::dup(0);
  ::close(lowestFree);
  rlimit none = saved;
  none.rlim_cur = static_cast<rlim_t>(lowestFree);  // no new descriptor for anyone
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  int connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
  double cpuBefore = cpuSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  double cpu = cpuSeconds() - cpuBefore;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_EQ(connected, 0);
  EXPECT_LT(cpu, 0.1) << "the listener spins on a failing accept";

  std::string whole = framed("qxevent://after-the-shortage");
  ASSERT_EQ(::send(client, whole.data(), whole.size(), MSG_NOSIGNAL), static_cast<ssize_t>(whole.size()));
  char answer = 1;
  timeval tv{5, 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  EXPECT_EQ(::recv(client, &answer, 1, 0), 1);
  EXPECT_EQ(answer, 0);
  ::close(client);
  EXPECT_TRUE(desktop_test::runMainLoopUntil([&] { return received.size() == 2; }));
  EXPECT_EQ(received.back(), "qxevent://after-the-shortage");
}

}  // namespace

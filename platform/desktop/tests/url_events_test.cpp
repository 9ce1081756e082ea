// GetURL delivery over the per-user socket: in-process delivery, the peer
// check against another user, the single-instance hand-off, launching on
// demand, xdg-open through the desktop entry, and qx-open-url.
#include "desktop/url_events.h"

#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "desktop/application_registry.h"
#include "desktop/launcher.h"
#include "desktop_test_support.h"

using namespace desktop;
using desktop_test::IsolatedDesktop;
using desktop_test::kRecorderIdentifier;
using desktop_test::kRecorderScheme;

namespace {

std::string recorderURL(const std::string& rest) { return std::string(kRecorderScheme) + "://" + rest; }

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
  pid_t child = ::fork();
  if (child == 0) {
    // Become "nobody" for the peer check while keeping root's file access
    // (fsuid 0), so the private folder does not stop us first.
    if (::setresuid(65534, 65534, 0) != 0) ::_exit(10);
    ::setfsuid(0);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(11);
    const char message[] = "\0\0\0\x0dqxevent://a/b";
    // The receiver may close before the write: that is a refusal too (and
    // must not kill us with SIGPIPE).
    if (::send(fd, message, sizeof message - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof message - 1)) ::_exit(0);
    char answer;
    ::_exit(::read(fd, &answer, 1) == 1 ? 1 : 0);  // 0: no answer, the URL was refused
  }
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

}  // namespace

// Lumiro as a real program in a temporary home with a private session bus:
// it registers itself and Tolvane, launches the Tolvane stand-in from its
// bundle, takes "qxscan" and "qxevent" URLs that other processes deliver,
// refuses URLs of other users, and quits after forwarding a device event.
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

#include "desktop/application_registry.h"
#include "desktop/running_applications.h"
#include "desktop/url_events.h"
#include "foundation/property_list.h"
#include "foundation/user_defaults.h"
#include "shell_test_support.h"

namespace {

using std::chrono::seconds;

std::string xdgMimeDefault(const std::string& mimeType) {
  auto result = testsupport::run({"xdg-mime", "query", "default", mimeType});
  std::string out = result.output;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Sends a URL to the application's socket as the user "nobody" would (root's
// file access kept, so that only the peer check can refuse it). The child's
// exit status: 0 when no answer came, that is when the URL was refused.
int deliverAsAnotherUser(const std::string& socket, const std::string& url) {
  pid_t child = ::fork();
  if (child == 0) {
    if (::setresuid(65534, 65534, 0) != 0) ::_exit(10);
    ::setfsuid(0);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(11);
    std::string message(4, '\0');
    message[3] = static_cast<char>(url.size());
    message += url;
    if (::send(fd, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size())) ::_exit(0);
    char answer;
    ::_exit(::read(fd, &answer, 1) == 1 ? 1 : 0);
  }
  int status = -1;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class LumiroProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(desktop.busOK());
    // Lumiro's log, at debug level, goes to a file of the test.
    foundation::Dictionary defaults{{"log-level", foundation::Value("debug")},
                                    {"log-file-path", foundation::Value(logPath())}};
    testsupport::makeDirectories(desktop.home().configHome());
    ASSERT_TRUE(foundation::writePropertyListFile(foundation::UserDefaults::pathForDomain("com.qx.lumiro"),
                                                  foundation::Value(defaults)));
  }
  void TearDown() override {
    for (auto& tolvane : desktop::runningApplicationsWithBundleIdentifier("com.qx.tolvane"))
      ::kill(tolvane.processIdentifier, SIGTERM);
    testsupport::waitUntil([] { return !desktop::isApplicationRunning("com.qx.tolvane"); }, seconds(5));
  }

  std::string logPath() const { return desktop.path("lumiro.log"); }
  std::string log() const { return testsupport::fileExists(logPath()) ? testsupport::readFile(logPath()) : ""; }
  bool waitForLog(const std::string& text) const {
    return testsupport::waitUntil([&] { return log().find(text) != std::string::npos; }, seconds(10));
  }

  testsupport::ChildProcess startLumiro() {
    testsupport::ChildProcess::Options options;
    options.environment["QX_TOLVANE_IDLE_SECONDS"] = "30";
    options.stderrPath = desktop.path("lumiro.stderr");
    return testsupport::ChildProcess({shell_test::lumiroProgram()}, options);
  }

  shell_test::IsolatedDesktop desktop;
  // Every Lumiro the test starts (also through the desktop) draws text: in
  // the sanitizer build the leak checker passes over fontconfig's caches.
  testsupport::ScopedEnv leakOptions{
      "LSAN_OPTIONS", std::string("fast_unwind_on_malloc=0:suppressions=") + QX_LUMIRO_LEAK_SUPPRESSIONS};
  // Lumiro starts device discovery at once: SANE's test backend only.
  testsupport::SaneTestBackend sane;
};

TEST_F(LumiroProgramTest, RegistersLaunchesTolvaneRoutesURLsAndQuitsAfterADeviceEvent) {
  testsupport::ChildProcess lumiro = startLumiro();
  ASSERT_TRUE(lumiro.started());

  // Both registered, with Lumiro as the handler the desktop opens device
  // events and scan requests with.
  auto& registry = desktop::ApplicationRegistry::shared();
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return registry.applicationForBundleIdentifier("com.qx.tolvane").has_value(); }, seconds(10)));
  auto lumiroRecord = registry.applicationForBundleIdentifier("com.qx.lumiro");
  ASSERT_TRUE(lumiroRecord);
  EXPECT_EQ(lumiroRecord->bundlePath, shell_test::lumiroBundle());
  EXPECT_EQ(registry.applicationForBundleIdentifier("com.qx.tolvane")->bundlePath, shell_test::tolvaneBundle());
  EXPECT_EQ(xdgMimeDefault("x-scheme-handler/qxevent"), "com.qx.lumiro.desktop");
  EXPECT_EQ(xdgMimeDefault("x-scheme-handler/qxscan"), "com.qx.lumiro.desktop");
  EXPECT_EQ(registry.defaultApplicationForURLScheme("qxevent")->bundleIdentifier, "com.qx.lumiro");
  std::vector<std::string> eventHandlers;
  for (auto& record : registry.applicationsForURLScheme("qxevent")) eventHandlers.push_back(record.bundleIdentifier);
  EXPECT_EQ(eventHandlers, (std::vector<std::string>{"com.qx.lumiro", "com.qx.tolvane"}));
  EXPECT_EQ(xdgMimeDefault("image/tiff"), "com.qx.lumiro.desktop");
  EXPECT_TRUE(waitForLog("Register handler URL '" + shell_test::lumiroBundle() + "' successfully."));
  EXPECT_TRUE(waitForLog("Successfully registered handler URL 'file://" + shell_test::tolvaneBundle() + "/'."));

  // Tolvane runs, started from Lumiro's bundle.
  ASSERT_TRUE(testsupport::waitUntil([] { return desktop::isApplicationRunning("com.qx.tolvane"); }, seconds(10)));
  EXPECT_TRUE(waitForLog("Successfully launched Tolvane"));
  auto tolvane = desktop::runningApplicationsWithBundleIdentifier("com.qx.tolvane");
  ASSERT_EQ(tolvane.size(), 1u);
  EXPECT_EQ(tolvane[0].bundlePath, shell_test::tolvaneBundle());

  // A scan request delivered by another process reaches the edit-request
  // handler, which searches for the unknown scanner ten times.
  const std::string request = "qxscan://usb%3A%2F%2F0x04b8%2F0x0142%2F3/configurescantocomputer?serial-number=X9";
  ASSERT_EQ(testsupport::run({QX_OPEN_URL_TOOL, "-b", "com.qx.lumiro", request}).exitCode, 0);
  EXPECT_TRUE(waitForLog("Handle scan action with url " + request + ", ID 'configurescantocomputer', parameters"));
  EXPECT_TRUE(waitForLog("Request to edit the scan tasks of 3 (serial number X9, device URL usb://0x04b8/0x0142/3)"));
  EXPECT_TRUE(waitForLog("Searching device. Search attempt # 9"));
  // Not found: the offline alert, by the name the URL gives.
  EXPECT_TRUE(testsupport::waitUntil(
      [&] {
        const std::string err = testsupport::readFile(desktop.path("lumiro.stderr"));
        return err.find("alert: ") != std::string::npos && err.find("The scanner cannot be found") != std::string::npos &&
               err.find("3\\\" is not connected") != std::string::npos;
      },
      seconds(10)))
      << testsupport::readFile(desktop.path("lumiro.stderr"));
  EXPECT_TRUE(lumiro.running());

  // A device event from another user is refused: not forwarded, no quit.
  auto socket = desktop::urlSocketPath("com.qx.lumiro");
  ASSERT_TRUE(socket);
  EXPECT_EQ(deliverAsAnotherUser(*socket, "qxevent://usb%3A%2F%2Fx/0001"), 0);
  EXPECT_FALSE(lumiro.wait(std::chrono::milliseconds(300)));
  EXPECT_EQ(desktop.tolvaneURLs(), "");
  EXPECT_EQ(log().find("Forward scan event"), std::string::npos);

  // A device event opened the way the desktop opens it: xdg-open starts
  // Lumiro from its entry, that process hands the URL to the running one,
  // which forwards it unchanged to Tolvane and quits.
  const std::string event = "qxevent://dnssd%3A%2F%2FOffice%2520Scanner._scanner._tcp.local.%2F/0002?button=1";
  testsupport::ChildProcess::Options withDisplay;
  withDisplay.environment["DISPLAY"] = ":99";
  EXPECT_EQ(testsupport::run({"xdg-open", event}, withDisplay).exitCode, 0);
  EXPECT_TRUE(waitForLog("Forward scan event '" + event + "' to file://" + shell_test::tolvaneBundle() + "/"));
  EXPECT_TRUE(testsupport::waitUntil([&] { return !desktop.tolvaneURLs().empty(); }, seconds(10)));
  EXPECT_EQ(desktop.tolvaneURLs(), event + "\n");
  EXPECT_EQ(lumiro.wait(seconds(10)), std::optional<int>(0));
  // Tolvane stays for its own idle time.
  EXPECT_TRUE(desktop::isApplicationRunning("com.qx.tolvane"));
}

TEST_F(LumiroProgramTest, ADeviceEventStartsLumiroWhichForwardsItAndQuits) {
  // Nothing runs: the desktop starts Lumiro with the URL on its command line.
  const std::string event = "qxevent://usb%3A%2F%2F0x1%2F0x2/0004";
  testsupport::ChildProcess::Options options;
  options.environment["QX_TOLVANE_IDLE_SECONDS"] = "30";
  testsupport::ChildProcess lumiro({shell_test::lumiroProgram(), event}, options);
  EXPECT_EQ(lumiro.wait(seconds(15)), std::optional<int>(0));
  EXPECT_TRUE(testsupport::waitUntil([&] { return !desktop.tolvaneURLs().empty(); }, seconds(10)));
  EXPECT_EQ(desktop.tolvaneURLs(), event + "\n");
  EXPECT_EQ(desktop::runningApplicationsWithBundleIdentifier("com.qx.tolvane").size(), 1u);
}

}  // namespace

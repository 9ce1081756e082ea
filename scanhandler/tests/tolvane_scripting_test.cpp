// Tolvane's scripting interface end to end, with qx-script as the script:
// Tolvane registered but not running, a script that gets the scanner by its
// URL launches it and waits for the resolution; scans with the script's
// options save into Pictures, a jam gives the error record, two waits on a
// running job both return at its completion, a wait on a completed job
// returns at once, Tolvane quits once the scripts are done, and another
// user's client and bad requests are refused while Tolvane carries on.
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

#include "desktop/application_registry.h"
#include "desktop/message_listener.h"
#include "scripting/script_message.h"
#include "scripting/scripting_definition.h"
#include "tolvane_process_support.h"

namespace {

using namespace tolvane_test;
using foundation::Value;

struct Script {
  int status = -1;
  std::string output;
  std::string errors;
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};

// What Tolvane's scripts share: Tolvane registered (as Lumiro registers
// it), not running, and qx-script to drive it.
template <class Base>
class ScriptedTolvane : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    ASSERT_EQ(desktop::ApplicationRegistry::shared().registerApplication(QX_TOLVANE_BUNDLE, true), 0);
    ASSERT_TRUE(running().empty());
  }
  Script script(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{QX_SCRIPT_TOOL};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    testsupport::ChildProcess::Options options;
    options.stderrPath = this->home.root() + "/script.stderr";
    auto result = testsupport::run(argv, options, seconds(90));
    Script s{result.exitCode, result.output, testsupport::readFile(options.stderrPath)};
    if (s.status != 0) std::fprintf(stderr, "qx-script %s: %s", arguments.front().c_str(), s.errors.c_str());
    return s;
  }
  // A script that prints one ID.
  std::string id(const std::vector<std::string>& arguments) const {
    Script s = script(arguments);
    EXPECT_EQ(s.status, 0) << s.errors;
    auto lines = s.lines();
    return lines.empty() ? std::string() : lines.front();
  }
  static std::vector<desktop::RunningApplication> running() {
    return desktop::runningApplicationsWithBundleIdentifier("com.qx.tolvane");
  }
};

class TolvaneScriptingTest : public ScriptedTolvane<TolvaneProgramTest> {};

TEST_F(TolvaneScriptingTest, ScriptsFindTheScannerScanWaitReadTheirJobsAndLetTolvaneQuit) {
  // Long enough an idle time for the scripts below, short enough to end.
  ASSERT_TRUE(writeSettings(4));
  std::string scanner = id({"scanner", kDevice});
  ASSERT_FALSE(scanner.empty());
  EXPECT_EQ(count("Tolvane: Launched."), 1u);
  EXPECT_EQ(count("Tolvane: Device with URL: " + std::string(kDevice) + " successfully resolved"), 1u);
  ASSERT_EQ(running().size(), 1u);

  Script listed = script({"scanners"});
  ASSERT_EQ(listed.status, 0);
  EXPECT_EQ(listed.lines(), (std::vector<std::string>{scanner + "\tonline\tQX Ossa Test\t" + kDevice}));

  std::string job = id({"scan", scanner, "--option", "source=flatbed", "--option", "resolution=100", "--option",
                        "mode=grayscale", "--save", "format=PDF", "--save", "combine=true", "--wait"});
  ASSERT_FALSE(job.empty());
  Script shown = script({"job", scanner, job});
  ASSERT_EQ(shown.status, 0);
  auto lines = shown.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "id: " + job), lines.end()) << shown.output;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "successful: true"), lines.end()) << shown.output;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "error: {}"), lines.end()) << shown.output;
  std::string documentLine = "scanned documents: " + home.home() + "/Pictures/";
  auto document = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(documentLine, 0) == 0; });
  ASSERT_NE(document, lines.end()) << shown.output;
  std::string pdf = document->substr(std::string("scanned documents: ").size());
  EXPECT_EQ(std::filesystem::path(pdf).extension(), ".pdf");
  auto info = testsupport::run({"pdfinfo", pdf});
  EXPECT_EQ(info.exitCode, 0);
  auto pages = info.output.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << info.output;
  EXPECT_EQ(std::stoi(info.output.substr(pages + 6)), 1) << info.output;

  // A completed job's wait returns at once.
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(script({"wait", scanner, job}).status, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, seconds(3));

  // Script errors and usage errors.
  Script unknown = script({"job", scanner, "NO-SUCH-JOB"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.errors.find("Can't get job id NO-SUCH-JOB"), std::string::npos) << unknown.errors;
  EXPECT_EQ(script({"scan", scanner, "--option", "colour=red"}).status, 2);
  EXPECT_EQ(script({"scan", scanner, "--option", "source=sideways"}).status, 2);
  EXPECT_EQ(script({"frobnicate"}).status, 2);
  EXPECT_EQ(count("Tolvane: Launched."), 1u);  // one Tolvane served every script so far

  // With nothing more to do, Tolvane quits by itself.
  EXPECT_TRUE(testsupport::waitUntil([&] { return running().empty(); }, seconds(30)));
  EXPECT_TRUE(waitForLog("Tolvane: Terminating."));
  EXPECT_FALSE(testsupport::fileExists(home.runtimeDir() + "/qx-script/com.qx.tolvane.sock"));

  // Across a restart the scanner keeps its ID: the ID of the earlier run,
  // the device URL and the name all scan with the new Tolvane.
  const std::string first = scanner;
  EXPECT_FALSE(id({"scan", first, "--option", "resolution=100", "--wait"}).empty());
  EXPECT_EQ(count("Tolvane: Launched."), 2u);
  EXPECT_EQ(id({"scanner", kDevice}), first);
  EXPECT_FALSE(id({"scan", kDevice, "--option", "resolution=100", "--wait"}).empty());
  EXPECT_FALSE(id({"scan", "QX Ossa Test", "--option", "resolution=100", "--wait"}).empty());
  EXPECT_TRUE(testsupport::waitUntil([&] { return running().empty(); }, seconds(30)));
  // The usage, asked for.
  for (const char* help : {"--help", "-h"}) {
    Script usage = script({help});
    EXPECT_EQ(usage.status, 0);
    EXPECT_EQ(usage.output.rfind("usage: qx-script", 0), 0u) << usage.output;
  }

  // The test scanner jams (its device session stays open for a Tolvane's
  // life, so a new Tolvane meets the new setting).
  testsupport::writeFile(sane.configDir() + "/test.conf", "number_of_devices 2\nread-status-code \"SANE_STATUS_JAMMED\"\n");
  scanner = id({"scanner", kDevice});
  std::string jammed = id({"scan", scanner, "--wait"});
  Script failed = script({"job", scanner, jammed});
  ASSERT_EQ(failed.status, 0);
  EXPECT_NE(failed.output.find("successful: false\n"), std::string::npos) << failed.output;
  EXPECT_NE(failed.output.find("error: {title: \"Scan failed\", description: \"The scan failed: Document feeder jammed\"}"),
            std::string::npos)
      << failed.output;
  EXPECT_NE(failed.output.find("scanned documents:\n"), std::string::npos) << failed.output;
  EXPECT_EQ(count("Tolvane: Launched."), 3u);
  EXPECT_TRUE(testsupport::waitUntil([&] { return running().empty(); }, seconds(30)));
}

// One request's raw bytes to Tolvane's scripting socket; the reply, if any.
std::optional<scripting::ScriptReply> sendRaw(const std::string& socket, const std::string& bytes) {
  int fd = desktop::connectToListener(socket, std::chrono::seconds(5));
  if (fd < 0) return std::nullopt;
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::optional<scripting::ScriptReply> reply;
  std::uint8_t header[4];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  if (desktop::receiveBytes(fd, header, 4, deadline)) {
    foundation::Data body((std::uint32_t(header[0]) << 24) | (std::uint32_t(header[1]) << 16) |
                          (std::uint32_t(header[2]) << 8) | header[3]);
    if (desktop::receiveBytes(fd, body.data(), body.size(), deadline)) reply = scripting::readReply(body);
  }
  ::close(fd);
  return reply;
}

std::string framed(const std::string& body) {
  auto n = static_cast<std::uint32_t>(body.size());
  return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)} + body;
}

TEST_F(TolvaneScriptingTest, AnotherUsersClientAndBadRequestsAreRefusedAndTolvaneCarriesOn) {
  ASSERT_TRUE(writeSettings(10));
  ASSERT_EQ(script({"scanners"}).status, 0);  // launches Tolvane
  ASSERT_EQ(running().size(), 1u);
  std::string socket = home.runtimeDir() + "/qx-script/com.qx.tolvane.sock";

  ASSERT_EQ(::geteuid(), 0u) << "the test needs root to act as another user";
  auto listing = scripting::writeRequest({scripting::kCoreEventClass, scripting::kGetDataEventID, std::nullopt,
                                          foundation::Dictionary{{"----", foundation::Dictionary{}}}});
  pid_t child = testsupport::forkAsNobody(
      [&] { return sendRaw(socket, framed(std::string(listing->begin(), listing->end()))) ? 1 : 0; });
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "another user's request got a reply";

  auto oversized = sendRaw(socket, framed(std::string(scripting::kMaxScriptRequestSize + 1, 'x')));
  ASSERT_TRUE(oversized);
  EXPECT_TRUE(oversized->failed());
  auto malformed = sendRaw(socket, framed("not a property list"));
  ASSERT_TRUE(malformed);
  EXPECT_TRUE(malformed->failed());
  // A client that hangs up halfway changes nothing either.
  int half = desktop::connectToListener(socket, std::chrono::seconds(5));
  ASSERT_GE(half, 0);
  ::send(half, "\0\0\1", 3, MSG_NOSIGNAL);
  ::close(half);

  Script listed = script({"scanners"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.lines().size(), 1u) << listed.output;
  EXPECT_EQ(running().size(), 1u);
  EXPECT_EQ(count("Tolvane: Launched."), 1u);
}

// The maker's USB scanner, its scan held while the hold file is there: a job
// that runs for as long as the test needs.
class TolvaneSlowScriptingTest : public ScriptedTolvane<TolvaneMakerScannerTest> {
 protected:
  void SetUp() override {
    ScriptedTolvane<TolvaneMakerScannerTest>::SetUp();
    holdFile = home.root() + "/hold-scan";
    hold.emplace("QXTEST_SANE_HOLD_FILE", holdFile);
  }
  std::string holdFile;
  std::optional<testsupport::ScopedEnv> hold;
};

TEST_F(TolvaneSlowScriptingTest, TwoWaitsOnOneRunningJobBothReturnAtItsCompletion) {
  ASSERT_TRUE(writeSettings(4));
  const std::string device = "usb://QX/Brindle%202400?serial=BR24-0042";
  std::string scanner = id({"scanner", device});
  ASSERT_FALSE(scanner.empty());
  testsupport::writeFile(holdFile, "");
  std::string job = id({"scan", scanner, "--option", "resolution=50"});
  ASSERT_FALSE(job.empty());
  std::vector<testsupport::ChildProcess> waits;
  for (int i = 0; i < 2; ++i) waits.emplace_back(std::vector<std::string>{QX_SCRIPT_TOOL, "wait", scanner, job});
  ASSERT_TRUE(testsupport::waitUntil([&] { return count("ScanJob: suspending AE reply") == 2; }, seconds(30)));
  for (auto& w : waits) EXPECT_TRUE(w.running()) << "a wait returned while the job still ran";
  std::filesystem::remove(holdFile);
  for (auto& w : waits) EXPECT_EQ(w.wait(seconds(60)), std::optional<int>(0));
  EXPECT_EQ(count("ScanJob: suspending AE reply"), 2u);
  EXPECT_EQ(count("ScanJob: informing AE waiters about job completion"), 1u);
  Script shown = script({"job", scanner, job});
  EXPECT_NE(shown.output.find("successful: true\n"), std::string::npos) << shown.output;
  EXPECT_TRUE(testsupport::waitUntil([&] { return running().empty(); }, seconds(30)));
}

}  // namespace

// Logging in temporary logging folders: the level file and thresholds, the
// line format, the per-process file, shared loggers, thread stacks,
// truncation of large logs and the console echo.
#include "core/runtime/ADMLogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "core/runtime/DMProcessName.h"
#include "core/runtime/detail/DMLogTesting.h"
#include "foundation/clock.h"

namespace fs = std::filesystem;

namespace {

// Gives an empty string when the file cannot be opened, so a missing log reads as a log with no
// lines. Binary mode keeps the zero bytes that the large-log tests compare.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces what the file held. The stream closes on return, so the text is in the file before the
// caller goes on to reset or use the logger.
void writeFile(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}


// Gives each test its own folder tree and resets the logging state to look there. That state, the
// clock and the environment belong to the whole process, so they are set on the way in and put
// back on the way out; otherwise one test would change the next.
class LoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/dmlog-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array. A fatal failure here keeps the test body from running.
    ASSERT_TRUE(mkdtemp(pattern));
    root = pattern;
    logs = root / "logs";
    fs::create_directory(logs);
    // The first candidate is never created, so tests that keep this setup also depend on falling
    // through to the second one.
    DMLogResetForTesting(std::vector<std::string>{(root / "missing").string(), logs.string()});
    unsetenv("DMFConsoleLog");
  }
  void TearDown() override {
    DMLogResetForTesting(std::nullopt);
    foundation::setCurrentClock(nullptr);
    unsetenv("DMFConsoleLog");
    fs::remove_all(root);
  }
  fs::path defaultLog() const { return logs / ("DMF_" + DMProcessName() + ".log"); }
  // The reset has to follow the write: whether logging is enabled is decided once, and a level
  // file written after that decision goes unnoticed.
  void useLevelFile(std::string_view text) {
    writeFile(logs / "DMFLogLevel", text);
    DMLogResetForTesting(std::vector<std::string>{logs.string()});
  }
  // Logs one message at each level, as the system's log sites do.
  void logEveryLevel() {
    // The six real levels stand in threshold order, so what a level file lets through is a leading
    // part of this list: "warnings" passes nolog, info and warnings. The last name belongs to no
    // level.
    for (const char* level : {"nolog", "info", "warnings", "errors", "debug", "debug2", "other"})
      if (DMIsLoggingEnabled()) DMFLog(level, "message at %@", level);
  }
  // Returns the levels in the order written, taken from the message text, because logEveryLevel
  // puts the level's name there. A line of the wrong form fails the test and adds an empty entry,
  // so the later comparison fails too.
  std::vector<std::string> levelsLogged() const {
    std::vector<std::string> levels;
    std::istringstream in(readFile(defaultLog()));
    static const std::regex line(R"(^.. \[\d{8}T\d\d:\d\d:\d\d\.\d{3}\] message at (\w+)$)");
    std::string text;
    std::smatch m;
    while (std::getline(in, text)) {
      EXPECT_TRUE(std::regex_match(text, m, line)) << text;
      levels.push_back(m[1]);
    }
    return levels;
  }
  fs::path root, logs;
};

TEST_F(LoggingTest, ProcessNameIsTheFullProgramName) {
  // The kernel's short name would cut this to 15 characters.
  EXPECT_EQ(DMProcessName(), "core_runtime_tests");
}

TEST_F(LoggingTest, NoLevelFileMeansNoLoggingAndNoFile) {
  EXPECT_FALSE(DMIsLoggingEnabled());
  logEveryLevel();
  EXPECT_FALSE(fs::exists(defaultLog()));
}

TEST_F(LoggingTest, LevelFileThresholds) {
  // Blanks and line ends around a level name do not count: the padded "errors" row expects the
  // same as a bare name would.
  const struct {
    const char* file;
    std::vector<std::string> written;
  } rows[] = {
      {"warnings\n", {"nolog", "info", "warnings"}},
      {"  errors \r\n", {"nolog", "info", "warnings", "errors"}},
      {"info", {"nolog", "info"}},
      {"debug2", {"nolog", "info", "warnings", "errors", "debug", "debug2"}},
      {"verbose", {}},  // enabled, but a name outside the table passes nothing
      {"", {}},
  };
  for (const auto& row : rows) {
    // Without this the previous row's lines would still be in the log and be counted for this row.
    // Removing a file that does not exist is no error.
    fs::remove(defaultLog());
    useLevelFile(row.file);
    EXPECT_TRUE(DMIsLoggingEnabled()) << row.file;
    logEveryLevel();
    EXPECT_EQ(levelsLogged(), row.written) << "level file \"" << row.file << "\"";
  }
}

TEST_F(LoggingTest, EnabledAnswerIsDecidedOnce) {
  EXPECT_FALSE(DMIsLoggingEnabled());
  writeFile(logs / "DMFLogLevel", "debug");
  EXPECT_FALSE(DMIsLoggingEnabled());
}

TEST_F(LoggingTest, ExactLineFormat) {
  useLevelFile("debug2");
  // The expected lines hold UTC times, so the zone is fixed first, and tzset makes the C library
  // take it up. The clock's 1420167845.678 is then 2015-01-02 03:04:05.678.
  setenv("TZ", "UTC", 1);
  tzset();
  // A manual clock stands still: its waits still block, so other threads'
  // queues do not spin while it is installed.
  foundation::setCurrentClock(std::make_shared<foundation::ManualClock>(foundation::Date::fromUnixTime(1420167845.678)));
  DMFLog("errors", "code %d in %@", 7, "reader");
  DMFLog("info", "second");
  DMFLog("nolog", "third");
  DMFLog("debug2", "%@", "");  // formats to nothing: dropped
  // The level mark is padded to two columns and followed by a blank. A nolog line has no letter,
  // so three blanks come before its bracket.
  EXPECT_EQ(readFile(defaultLog()),
            "E  [20150102T03:04:05.678] code 7 in reader\n"
            "I  [20150102T03:04:05.678] second\n"
            "   [20150102T03:04:05.678] third\n");
  unsetenv("TZ");
  tzset();
}

TEST_F(LoggingTest, OwnLevelOutsideTheTablePrintsEverything) {
  useLevelFile("info");
  fs::path path = logs / "own.log";
  // The same kind of unknown name means opposite things in the two places: as a logger's own level
  // it lets everything through, while in the level file it lets nothing through.
  std::shared_ptr<ADMLoggerImp> own = ADMLoggerImp::initWithLogLevelLogFile("everything", path.string());
  ASSERT_TRUE(own);
  // From here until endLogging, DMFLog on this thread goes to this logger instead of the default
  // one.
  own->startLogging();
  logEveryLevel();
  own->endLogging();
  std::string text = readFile(path);
  for (const char* level : {"nolog", "info", "warnings", "errors", "debug", "debug2", "other"})
    EXPECT_NE(text.find(std::string("message at ") + level), std::string::npos) << level;
  // An own listed level replaces the level file's.
  std::shared_ptr<ADMLoggerImp> strict = ADMLoggerImp::initWithLogLevelLogFile("errors", (logs / "e.log").string());
  strict->printWithLevel("debug", "hidden", {});
  // The level file says "info", which would stop an errors message. That it arrives shows the
  // logger's own level decided.
  strict->printWithLevel("errors", "shown", {});
  EXPECT_EQ(readFile(logs / "e.log").find("hidden"), std::string::npos);
  EXPECT_NE(readFile(logs / "e.log").find("shown"), std::string::npos);
}

TEST_F(LoggingTest, LoggingFolderChoice) {
  // A regular file in the first place is no folder; the second candidate wins.
  writeFile(root / "plain", "x");
  DMLogResetForTesting(std::vector<std::string>{(root / "plain").string(), logs.string()});
  EXPECT_EQ(ADMLoggerImp::loggingDirectory(), logs.string());
  DMLogResetForTesting(std::vector<std::string>{(root / "none").string()});
  EXPECT_EQ(ADMLoggerImp::loggingDirectory(), std::nullopt);
  EXPECT_EQ(ADMLoggerImp::defaultLogger(), nullptr);
  // Root may write to a folder whatever its mode bits say, so the read-only candidate would not be
  // passed over and the check would fail.
  if (geteuid() != 0) {
    fs::path locked = root / "locked";
    fs::create_directory(locked);
    chmod(locked.c_str(), 0555);
    DMLogResetForTesting(std::vector<std::string>{locked.string(), logs.string()});
    EXPECT_EQ(ADMLoggerImp::loggingDirectory(), logs.string());
  }
}

TEST_F(LoggingTest, LogFileIsPrivateAndNeverALink) {
  useLevelFile("info");
  fs::path target = root / "victim";
  writeFile(target, "keep\n");
  // The link sits exactly where the default log would be opened. Following it would append to the
  // target, so the target's unchanged text is the proof that it was not followed.
  fs::create_symlink(target, defaultLog());
  EXPECT_EQ(ADMLoggerImp::defaultLogger(), nullptr);
  DMFLog("info", "planted");
  EXPECT_EQ(readFile(target), "keep\n");

  // Removes the link itself, not the file it points to. A folder then takes the same place and
  // must be refused as well.
  fs::remove(defaultLog());
  fs::create_directory(defaultLog());
  EXPECT_EQ(ADMLoggerImp::defaultLogger(), nullptr);
  fs::remove(defaultLog());

  // No reset comes before this call, so a refused log file is not remembered: once the path is
  // free, the next message creates the file.
  DMFLog("info", "real");
  struct stat st {};
  ASSERT_EQ(stat(defaultLog().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LoggingTest, LoggersAreSharedPerPath) {
  useLevelFile("info");
  std::string path = (logs / "shared.log").string();
  std::shared_ptr<ADMLoggerImp> a = ADMLoggerImp::initWithLogLevelLogFile("info", path);
  std::shared_ptr<ADMLoggerImp> b = ADMLoggerImp::initWithLogLevelLogFile("debug", path);
  ASSERT_TRUE(a);
  EXPECT_EQ(a, b);
  // The second request got the logger already open for the path, and its "debug" was ignored.
  EXPECT_EQ(b->logLevel(), "info");
  ADMLoggerImp* old = a.get();
  // Both references must go before the path is asked for again. The sharing does not keep a logger
  // alive, so the next request makes a new one with its own level.
  a.reset();
  b.reset();
  std::shared_ptr<ADMLoggerImp> c = ADMLoggerImp::initWithLogLevelLogFile("debug", path);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->logLevel(), "debug");
  (void)old;
  EXPECT_EQ(ADMLoggerImp::initWithLogLevelFileHandle("info", -1), nullptr);
}

TEST_F(LoggingTest, ThreadStacks) {
  useLevelFile("info");
  auto first = ADMLoggerImp::initWithLogLevelLogFile(std::nullopt, (logs / "first.log").string());
  auto second = ADMLoggerImp::initWithLogLevelLogFile(std::nullopt, (logs / "second.log").string());
  first->startLogging();
  second->startLogging();
  DMFLog("info", "to second");
  // The stack of started loggers belongs to one thread. This thread started none, so its message
  // goes to the default log even while two are active on the main thread.
  std::thread([] { DMFLog("info", "from another thread"); }).join();
  // Ending the second logger uncovers the first, which was started before it and is still on the
  // stack.
  second->endLogging();
  DMFLog("info", "to first");
  first->endLogging();
  DMFLog("info", "to default");
  EXPECT_NE(readFile(logs / "second.log").find("to second"), std::string::npos);
  EXPECT_NE(readFile(logs / "first.log").find("to first"), std::string::npos);
  EXPECT_EQ(readFile(logs / "first.log").find("to second"), std::string::npos);
  std::string fallback = readFile(defaultLog());
  EXPECT_NE(fallback.find("from another thread"), std::string::npos);
  EXPECT_NE(fallback.find("to default"), std::string::npos);
  EXPECT_EQ(ADMLoggerPool::lastLogger(), nullptr);
  ADMLoggerPool::removeLogger(first.get());  // not on the stack: nothing happens
}

TEST_F(LoggingTest, ConsoleEchoOfErrorsAndWarnings) {
  // With "info" as the threshold, errors and warnings stay out of the file. Seeing them on the
  // console shows that the echo does not depend on the threshold.
  useLevelFile("info");
  setenv("DMFConsoleLog", "", 1);
  testing::internal::CaptureStderr();
  DMFLog("errors", "echoed failure");
  DMFLog("warnings", "echoed warning");
  DMFLog("debug", "never echoed");
  DMFLog("info", "not echoed either");
  std::string console = testing::internal::GetCapturedStderr();
  EXPECT_NE(console.find("echoed failure\n"), std::string::npos);
  EXPECT_NE(console.find("echoed warning\n"), std::string::npos);
  EXPECT_EQ(console.find("never echoed"), std::string::npos);
  EXPECT_EQ(console.find("not echoed"), std::string::npos);
  EXPECT_NE(console.find(DMProcessName() + "["), std::string::npos);
  // The threshold still holds for the file.
  EXPECT_EQ(readFile(defaultLog()).find("echoed failure"), std::string::npos);

  // Takes effect at the next message without a reset, unlike the level file, so the variable is
  // not looked up just once.
  unsetenv("DMFConsoleLog");
  testing::internal::CaptureStderr();
  DMFLog("errors", "quiet");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The limit is 100 MiB and the kept tail 50 MiB. A log of exactly the limit stays whole; one byte
// more gets it cut.
constexpr off_t kLimit = 104857600;
constexpr off_t kKept = 52428800;
constexpr const char kBanner[] =
    "=================================================================\n"
    "=========================== TRUNCATED ===========================\n"
    "=================================================================\n";

// A sparse log of `size` bytes whose byte at size - kKept lies inside the
// line "partial line\n" and that ends with real lines.
void makeLargeLog(const fs::path& path, off_t size) {
  // The assertions in this helper end only the helper, not the calling test.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  // Extending the empty file leaves a hole that reads as zero bytes, so the log has its full size
  // while using hardly any disk space.
  ASSERT_EQ(ftruncate(fd, size), 0);
  const std::string partial = "partial line\n";
  // Starting 4 bytes before the cut puts "part" in front of it and the 9 bytes "ial line\n" behind
  // it.
  ASSERT_EQ(pwrite(fd, partial.data(), partial.size(), size - kKept - 4), static_cast<ssize_t>(partial.size()));
  const std::string tail = "last line one\nlast line two\n";
  ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), size - static_cast<off_t>(tail.size())),
            static_cast<ssize_t>(tail.size()));
  close(fd);
}

TEST_F(LoggingTest, LogAtTheLimitIsLeftAlone) {
  useLevelFile("info");
  makeLargeLog(defaultLog(), kLimit);
  DMFLog("info", "appended");
  EXPECT_GT(fs::file_size(defaultLog()), static_cast<std::uintmax_t>(kLimit));
  int fd = open(defaultLog().c_str(), O_RDONLY);
  // Filled with ones so that the zeros compared below can only have come from the file. A cut log
  // would begin with the banner instead.
  char head[4] = {1, 1, 1, 1};
  ASSERT_EQ(pread(fd, head, 4, 0), 4);
  close(fd);
  EXPECT_EQ(std::string(head, 4), std::string(4, '\0'));
}

TEST_F(LoggingTest, LogOverTheLimitIsCutBack) {
  useLevelFile("info");
  makeLargeLog(defaultLog(), kLimit + 1);
  DMFLog("info", "after the cut");
  std::string text = readFile(defaultLog());
  // The kept tail starts after "ial line\n", the rest of the partial first line.
  const std::size_t keptSize = static_cast<std::size_t>(kKept) - 9;
  // sizeof counts the string's closing zero byte, hence the minus one. Of the 52428800 bytes
  // behind the cut, 52428791 should follow the banner.
  ASSERT_EQ(text.compare(0, sizeof kBanner - 1, kBanner), 0);
  std::string rest = text.substr(sizeof kBanner - 1);
  ASSERT_GT(rest.size(), keptSize);
  EXPECT_EQ(rest.find("ial"), std::string::npos);
  // The first kept byte comes from the hole right after the partial line, so the tail starts
  // exactly at a line boundary.
  EXPECT_EQ(rest[0], '\0');
  // The two last lines are 14 bytes each, so they fill the final 28 bytes of the kept part, and
  // only the new message may come after them.
  EXPECT_EQ(rest.compare(keptSize - 28, 28, "last line one\nlast line two\n"), 0);
  EXPECT_TRUE(std::regex_match(rest.substr(keptSize), std::regex(R"(I  \[[0-9T:.]+\] after the cut\n)")));
}

}  // namespace

// SSLog end to end: small programs started with their own settings (the
// logging state exists once per process) write through the exported
// implementation to a log file, the system log (a test sink on their standard
// output) and, when traced, standard error.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "foundation/property_list.h"
#include "foundation/strings.h"
#include "testsupport/testsupport.h"

using foundation::Dictionary;

namespace {

// One parsed line of a log file or of captured standard error. The time and the process id must
// fit the format but are not kept.
struct LogLine {
  std::string identity;
  std::string level;
  std::string message;
};

// The lines of log output, each checked against the output format.
std::vector<LogLine> parseLogLines(const std::string& output) {
  // For "Jan  5 09:07:03 lumiro[412] <Debug>: text" the groups are "lumiro", "412", "Debug" and
  // "text"; a one-digit day may be padded with a space.
  static const std::regex kLine(R"(^[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} (.+)\[([0-9]+)\] <([A-Za-z]+)>: (.*)$)");
  std::vector<LogLine> lines;
  for (const std::string& text : foundation::split(output, "\n")) {
    if (text.empty()) continue;
    std::smatch m;
    // The whole line must match. A line that doesn't is recorded as a failure and left out of the
    // result, and parsing goes on, so one broken line does not hide the rest.
    if (!std::regex_match(text, m, kLine)) {
      ADD_FAILURE() << "malformed line: " << text.substr(0, 200);
      continue;
    }
    lines.push_back({m[1], m[3], m[4]});
  }
  return lines;
}
std::vector<LogLine> readLogFile(const std::string& path) { return parseLogLines(testsupport::readFile(path)); }

// One message as the probe's sink prints it: priority, queue label and message, with a tab between
// them.
struct SinkLine {
  int priority;
  std::string label;
  std::string message;
};

// What the program sent to the system log, from its standard output.
std::vector<SinkLine> sinkLines(const std::string& output) {
  std::vector<SinkLine> lines;
  for (const std::string& text : foundation::split(output, "\n")) {
    auto fields = foundation::split(text, "\t");
    // The probe's closing "done" has no tab, so it gives one field and is dropped. A message with
    // a tab of its own would give four and be dropped too, so the probe's messages must not
    // contain tabs.
    if (fields.size() == 3) lines.push_back({static_cast<int>(foundation::stringIntegerValue(fields[0])), fields[1], fields[2]});
  }
  return lines;
}

// Checks that every thread's lines arrived whole and in order, and gives the
// number of lines.
std::size_t checkThreadLines(const std::vector<std::string>& messages, int threads, int linesPerThread,
                             std::size_t payload) {
  static const std::regex kMessage("thread ([0-9]+) line ([0-9]+) (x*)");
  // The line number expected next from each thread; a thread not seen before starts at 0. Lines of
  // different threads may interleave freely, as only the order within a thread is checked.
  std::map<int, int> next;
  for (const std::string& message : messages) {
    std::smatch m;
    // The pattern takes a run of x of any length, so a payload cut short is caught by the length
    // check.
    if (!std::regex_match(message, m, kMessage) || m[3].length() != static_cast<long>(payload)) {
      ADD_FAILURE() << "broken message: " << message.substr(0, 200);
      continue;
    }
    int thread = std::stoi(m[1]), line = std::stoi(m[2]);
    EXPECT_EQ(line, next[thread]) << "thread " << thread;
    // Counting on from the line that came, not from the one expected, reports a gap once: after 0,
    // 1, 3 only the 3 fails, and 4 is expected next.
    next[thread] = line + 1;
  }
  // A thread whose lines were all lost has no entry, so the loop below would not notice it; the
  // number of entries does.
  EXPECT_EQ(next.size(), static_cast<std::size_t>(threads));
  for (auto [thread, count] : next) EXPECT_EQ(count, linesPerThread) << "thread " << thread;
  // Broken messages are counted too, so the caller's comparison with threads times lines also
  // shows duplicated or extra lines.
  return messages.size();
}

// Writes the defaults of one domain as its property-list file, before the program that reads them
// starts. A failed assertion ends only this helper, not the test that called it.
void writePreferences(const std::string& configHome, const std::string& domain, const Dictionary& values) {
  testsupport::makeDirectories(configHome);
  ASSERT_TRUE(foundation::writePropertyListFile(configHome + "/" + domain + ".plist", values));
}

}  // namespace

TEST(SSLog, ManyThreadsAtDebugLevelReachTheFileWholeAndInOrder) {
  testsupport::TempHome home;
  const std::string log = home.root() + "/lumiro.log";
  testsupport::writeFile(log, "earlier line\n");
  // Set explicitly so that the umask plays no part, and different from the 0600 a new log file
  // gets, so a changed mode would show.
  ASSERT_EQ(::chmod(log.c_str(), 0644), 0);
  testsupport::ChildProcess::Options options;
  options.stderrPath = home.root() + "/stderr.txt";

  // The same numbers stand as text in the arguments below and must be changed together: 8 threads
  // with 300 lines each make 2400 messages.
  constexpr int kThreads = 8, kLines = 300;
  constexpr std::size_t kPayload = 1500;
  auto result = testsupport::run({SSLOG_PROBE, "-log-level", "debug", "-log-file-path", log, "-threads", "8",
                                  "-lines", "300", "-payload", "1500"},
                                 options);
  ASSERT_EQ(result.exitCode, 0);
  // The probe prints "done" only after its flush has returned, so with "done" last no message
  // reached the sink after the flush.
  EXPECT_TRUE(foundation::hasSuffix(result.output, "done\n"));

  // Appended after what was there; the file keeps its mode.
  struct stat st {};
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  std::string text = testsupport::readFile(log);
  ASSERT_TRUE(foundation::hasPrefix(text, "earlier line\n"));
  std::vector<std::string> messages;
  // The 13 characters of "earlier line" and its newline are cut off, as that line does not have
  // the log format and would count as malformed.
  for (const LogLine& line : parseLogLines(text.substr(13))) {
    EXPECT_EQ(line.identity, "sslog_probe");
    EXPECT_EQ(line.level, "Debug");
    messages.push_back(line.message);
  }
  EXPECT_EQ(checkThreadLines(messages, kThreads, kLines, kPayload), std::size_t{kThreads * kLines});

  // The system log got the same lines, at local0 | debug, from the queue
  // named after the program (which has no bundle identifier).
  messages.clear();
  for (const SinkLine& line : sinkLines(result.output)) {
    // LOG_LOCAL0 is 128 and LOG_DEBUG is 7, so each of these lines starts with 135.
    EXPECT_EQ(line.priority, LOG_LOCAL0 | LOG_DEBUG);
    EXPECT_EQ(line.label, "logging");
    messages.push_back(line.message);
  }
  EXPECT_EQ(checkThreadLines(messages, kThreads, kLines, kPayload), std::size_t{kThreads * kLines});
  // Not traced: nothing on standard error.
  EXPECT_EQ(testsupport::readFile(options.stderrPath), "");
}

TEST(SSLog, NewLogFileIsPrivateToTheUser) {
  testsupport::TempHome home;
  const std::string log = home.root() + "/new.log";
  auto result = testsupport::run({SSLOG_PROBE, "-log-level", "error", "-log-file-path", log, "-level", "3"});
  ASSERT_EQ(result.exitCode, 0);
  struct stat st {};
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  // A file created with 0666 under the common umask 022 would show 0644 here.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto lines = readLogFile(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, "Error");
  EXPECT_EQ(lines[0].message, "thread 0 line 0 xxxxxxxx");
}

TEST(SSLog, LogLevelDefaultSetsTheHighestLevelThatPasses) {
  struct Case {
    std::optional<foundation::Value> setting;
    int highest;
  };
  // Only the exact lower-case names count. "Debug", "notice" and the number 7 act like no setting
  // at all, which still lets level 0 through.
  const Case cases[] = {
      {std::nullopt, 0}, {foundation::Value("error"), 3}, {foundation::Value("warning"), 4},
      {foundation::Value("info"), 6}, {foundation::Value("debug"), 7}, {foundation::Value("Debug"), 0},
      {foundation::Value("notice"), 0}, {foundation::Value(7), 0},
  };
  for (const Case& c : cases) {
    // A new home for each case, so neither the preferences nor the log of the case before can leak
    // into this one.
    testsupport::TempHome home;
    const std::string log = home.root() + "/levels.log";
    Dictionary preferences{{"log-file-path", log}};
    if (c.setting) preferences.set("log-level", *c.setting);
    writePreferences(home.configHome(), "sslog_probe", preferences);
    // The level and the path come from the preferences file alone; the arguments only ask for one
    // line at each level from 0 to 7.
    auto result = testsupport::run({SSLOG_PROBE, "-each-level", "YES"});
    ASSERT_EQ(result.exitCode, 0);
    std::vector<std::string> expected;
    // With "warning" this gives "level 0" to "level 4". Comparing whole lists also catches a wrong
    // order or a line too many.
    for (int level = 0; level <= c.highest; ++level) expected.push_back(foundation::format("level %d", level));
    std::vector<std::string> written, sent;
    for (const LogLine& line : readLogFile(log)) written.push_back(line.message);
    for (const SinkLine& line : sinkLines(result.output)) sent.push_back(line.message);
    const std::string name = c.setting ? c.setting->description() : "(none)";
    EXPECT_EQ(written, expected) << name;
    EXPECT_EQ(sent, expected) << name;
  }
}

TEST(SSLog, ExitWritesWhatIsStillQueued) {
  testsupport::TempHome home;
  const std::string log = home.root() + "/exit.log";
  // With -no-flush the probe returns from main without calling SSLogFlush, so lines still queued
  // then can reach the file only during exit.
  auto result = testsupport::run({SSLOG_PROBE, "-log-level", "debug", "-log-file-path", log, "-no-flush", "YES",
                                  "-threads", "4", "-lines", "500"});
  ASSERT_EQ(result.exitCode, 0);
  std::vector<std::string> messages;
  for (const LogLine& line : readLogFile(log)) messages.push_back(line.message);
  EXPECT_EQ(checkThreadLines(messages, 4, 500, 8), 2000u);
}

TEST(SSLog, LogFileThatCannotBeOpenedLeavesTheSystemLog) {
  testsupport::TempHome home;
  auto result = testsupport::run(
      {SSLOG_PROBE, "-log-level", "warning", "-log-file-path", home.root() + "/no/such/folder/x.log", "-each-level", "YES"});
  ASSERT_EQ(result.exitCode, 0);
  // "warning" lets levels 0 to 4 through, which makes five lines.
  EXPECT_EQ(sinkLines(result.output).size(), 5u);
  EXPECT_FALSE(testsupport::fileExists(home.root() + "/no/such/folder/x.log"));
}

TEST(SSLog, BundleGivesIdentityAndQueueLabel) {
  testsupport::TempHome home;
  const std::string bundle = home.root() + "/Lumiro.app";
  testsupport::makeDirectories(bundle + "/Contents/MacOS");
  ASSERT_TRUE(foundation::writePropertyListFile(
      bundle + "/Contents/Info.plist",
      Dictionary{{"CFBundleName", "Lumiro"}, {"CFBundleIdentifier", "com.qx.lumiro"}}));
  // The defaults of a bundled program live in its identifier's domain.
  const std::string log = home.root() + "/lumiro.log";
  writePreferences(home.configHome(), "com.qx.lumiro", Dictionary{{"log-level", "info"}, {"log-file-path", log}});
  testsupport::ChildProcess::Options options;
  options.environment["QX_MAIN_BUNDLE"] = bundle;
  // No log level or path is passed here. If the identifier's domain were not read, level 6 would
  // not pass and the log file would not exist.
  auto result = testsupport::run({SSLOG_PROBE, "-level", "6"}, options);
  ASSERT_EQ(result.exitCode, 0);
  auto lines = readLogFile(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].identity, "Lumiro");
  EXPECT_EQ(lines[0].level, "Info");
  auto sent = sinkLines(result.output);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].label, "com.qx.lumiro.logging");
  EXPECT_EQ(sent[0].priority, LOG_LOCAL0 | LOG_INFO);
}

TEST(SSLog, ProgramWithoutTheImplementationLogsNothing) {
  testsupport::TempHome home;
  const std::string log = home.root() + "/none.log";
  auto result = testsupport::run({SSLOG_PROBE_WITHOUT_IMPL, "-log-level", "debug", "-log-file-path", log,
                                  "-threads", "4", "-lines", "50"});
  EXPECT_EQ(result.exitCode, 0);
  // The exact comparison also shows that nothing went to the sink, although the debug level would
  // let every line pass.
  EXPECT_EQ(result.output, "done\n");
  EXPECT_FALSE(testsupport::fileExists(log));
}

// Started under ptrace by this test, the program also writes to standard error.
TEST(SSLog, TracedProgramAlsoWritesToStandardError) {
  testsupport::TempHome home;
  const std::string errPath = home.root() + "/stderr.txt", outPath = home.root() + "/stdout.txt";
  // The close-on-exec flag does not carry over to the copies made by dup2, so the program keeps
  // only its standard output and error.
  int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(err, 0);
  ASSERT_GE(out, 0);
  const char* argv[] = {SSLOG_PROBE, "-log-level", "debug", "-lines", "3", nullptr};
  // The leak checker of sanitizer builds cannot run in a traced process.
  std::vector<std::string> environment;
  // Options already set are kept and extended: "ASAN_OPTIONS=a=1" becomes
  // "ASAN_OPTIONS=a=1:detect_leaks=0". The entry is added once, after the loop.
  std::string sanitizerOptions = "ASAN_OPTIONS=detect_leaks=0";
  for (char** e = environ; *e; ++e) {
    if (foundation::hasPrefix(*e, "ASAN_OPTIONS="))
      sanitizerOptions = std::string(*e) + ":detect_leaks=0";
    else
      environment.emplace_back(*e);
  }
  environment.push_back(sanitizerOptions);
  std::vector<char*> envp;
  // The pointers are taken only once the list is complete, as a growing vector moves its strings.
  // It is also done before the fork, so the child need not allocate memory.
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(err, STDERR_FILENO);
    ::dup2(out, STDOUT_FILENO);
    // Asked for before the exec, so the program is traced from its start. Status 77 tells the
    // parent that tracing was refused, and 127 that the exec failed.
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(77);
    ::execve(argv[0], const_cast<char* const*>(argv), envp.data());
    ::_exit(127);
  }
  ::close(err);
  ::close(out);
  // Let the child run on through every stop, passing on its signals.
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    // WNOHANG returns at once when nothing has changed, so the deadline below is still checked
    // while the program hangs.
    pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) {
      if (WIFEXITED(status) || WIFSIGNALED(status)) break;
      if (WIFSTOPPED(status)) {
        // A successful exec stops the traced child with SIGTRAP, which would kill it if delivered,
        // so 0 is passed instead. Other signals are handed on unchanged.
        int sig = WSTOPSIG(status);
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(sig == SIGTRAP ? 0 : sig)));
      }
      continue;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "the traced program did not end";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(WIFEXITED(status));
  // Checked before the comparison with 0, so a system that forbids ptrace skips the test and does
  // not fail it.
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "ptrace is not allowed here";
  ASSERT_EQ(WEXITSTATUS(status), 0) << testsupport::readFile(errPath);
  std::vector<std::string> messages;
  // Standard error is read as a log file, so any other output there fails as a malformed line.
  for (const LogLine& line : readLogFile(errPath)) messages.push_back(line.message);
  EXPECT_EQ(messages, (std::vector<std::string>{"thread 0 line 0 xxxxxxxx", "thread 0 line 1 xxxxxxxx",
                                                 "thread 0 line 2 xxxxxxxx"}));
}

// Core's loggers: the process-wide registry and default logger, the level
// file, per-thread stacks, line writing with truncation, and the console echo.
#include "core/runtime/ADMLogger.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>

#include "core/runtime/DMProcessName.h"
#include "core/runtime/detail/DMLogTesting.h"
#include "core/runtime/detail/DMStandardFolders.h"
#include "foundation/date.h"
#include "foundation/file_manager.h"

namespace {

// Truncation bounds; a log larger than the first is cut back to about the second.
constexpr off_t kDMLogMaximumSize = 104857600;  // 100 MiB
constexpr off_t kDMLogKeptSize = 52428800;      // 50 MiB
constexpr const char kDMLogTruncatedBanner[] =
    "=================================================================\n"
    "=========================== TRUNCATED ===========================\n"
    "=================================================================\n";
// The level file is one word; anything longer than this is not a level file.
constexpr std::size_t kDMLogLevelFileLimit = 4096;

struct LevelEntry {
  const char* name;
  std::int64_t value;
  const char* prefix;  // nullptr: the level has no prefix of its own
};
constexpr LevelEntry kLevels[] = {
    {"nolog", 1, nullptr}, {"info", 2, "I "},   {"warnings", 3, "W "},
    {"errors", 4, "E "},   {"debug", 5, "D "}, {"debug2", 6, "T "},
};
// Lines of levels without a prefix ("nolog", or an unlisted level printed by a
// logger of an unlisted own level) keep the column of the others.
constexpr const char* kDMLogNoPrefix = "  ";

// Shared logger state. Never destroyed: loggers may still write while the
// process exits.
struct LoggerState {
  std::recursive_mutex lock;
  std::map<std::string, std::weak_ptr<ADMLoggerImp>> registry;
  std::shared_ptr<ADMLoggerImp> defaultLogger;
};
LoggerState& loggerState() {
  static LoggerState* state = new LoggerState;
  return *state;
}

// Values decided once per process (resettable by the tests).
struct OnceValues {
  std::mutex lock;
  std::optional<std::vector<std::string>> candidates;
  bool directoryDecided = false;
  std::optional<std::string> directory;
  bool levelDecided = false;
  std::optional<std::string> level;
  std::atomic<int> enabled{-1};
};
OnceValues& onceValues() {
  static OnceValues* values = new OnceValues;
  return *values;
}

std::vector<std::string> defaultCandidates() {
  return {DMSystemPath("/var/log/qxio"), DMUserLogsDirectory()};
}


std::string localTimestamp(const char* dateFormat, const char* separator) {
  // Rounded to microseconds first, so that a time stored as a double shows
  // the millisecond it was taken at.
  long long micros = std::llround(foundation::Date::now().timeIntervalSince1970() * 1e6);
  long long millisTotal = micros >= 0 ? micros / 1000 : -((-micros + 999) / 1000);
  time_t seconds = static_cast<time_t>(millisTotal >= 0 ? millisTotal / 1000 : -((-millisTotal + 999) / 1000));
  int millis = static_cast<int>(millisTotal - static_cast<long long>(seconds) * 1000);
  struct tm tm {};
  localtime_r(&seconds, &tm);
  char buffer[64];
  std::size_t n = std::strftime(buffer, sizeof buffer, dateFormat, &tm);
  std::snprintf(buffer + n, sizeof buffer - n, "%s%03d", separator, millis);
  return buffer;
}

thread_local std::vector<std::shared_ptr<ADMLogger>> tThreadLogs;  // "DMLogPoolThreadLogs"

}  // namespace

void DMLogResetForTesting(std::optional<std::vector<std::string>> candidates) {
  OnceValues& v = onceValues();
  {
    std::lock_guard guard(v.lock);
    v.candidates = std::move(candidates);
    v.directoryDecided = false;
    v.directory.reset();
    v.levelDecided = false;
    v.level.reset();
    v.enabled = -1;
  }
  std::shared_ptr<ADMLoggerImp> old;
  {
    std::lock_guard guard(loggerState().lock);
    old = std::move(loggerState().defaultLogger);
  }
}

// MARK: - Process-wide values

std::optional<std::string> ADMLoggerImp::loggingDirectory() {
  OnceValues& v = onceValues();
  std::lock_guard guard(v.lock);
  if (!v.directoryDecided) {
    v.directoryDecided = true;
    for (const std::string& folder : v.candidates ? *v.candidates : defaultCandidates()) {
      struct stat st {};
      if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(folder.c_str(), R_OK | W_OK) == 0) {
        v.directory = folder;
        break;
      }
    }
  }
  return v.directory;
}

std::optional<std::string> ADMLoggerImp::environmentLogLevel() {
  std::optional<std::string> folder = loggingDirectory();
  OnceValues& v = onceValues();
  std::lock_guard guard(v.lock);
  if (!v.levelDecided) {
    v.levelDecided = true;
    if (folder) {
      int fd = ::open((*folder + "/DMFLogLevel").c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
      if (fd >= 0) {
        struct stat st {};
        std::string text;
        bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        char buffer[1024];
        while (ok) {
          ssize_t n = ::read(fd, buffer, sizeof buffer);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) ok = false;
          if (n <= 0) break;
          text.append(buffer, static_cast<std::size_t>(n));
          if (text.size() > kDMLogLevelFileLimit) ok = false;
        }
        ::close(fd);
        if (ok && foundation::isValidUTF8(text)) v.level = foundation::trimmed(text);
      }
    }
  }
  return v.level;
}

bool DMIsLoggingEnabled() {
  OnceValues& v = onceValues();
  int answer = v.enabled.load(std::memory_order_acquire);
  if (answer >= 0) return answer == 1;
  bool enabled = false;
  if (std::optional<std::string> folder = ADMLoggerImp::loggingDirectory()) {
    struct stat st {};
    enabled = ::stat((*folder + "/DMFLogLevel").c_str(), &st) == 0 && ADMLoggerImp::environmentLogLevel().has_value();
  }
  v.enabled.store(enabled ? 1 : 0, std::memory_order_release);
  return enabled;
}

std::int64_t ADMLoggerImp::levelValueFromString(std::optional<std::string_view> level) {
  if (level) {
    for (const LevelEntry& e : kLevels)
      if (*level == e.name) return e.value;
  }
  return kDMLogLevelNotFound;
}

std::optional<std::string> ADMLoggerImp::infoPrefixFromString(std::optional<std::string_view> level) {
  if (level) {
    for (const LevelEntry& e : kLevels)
      if (*level == e.name && e.prefix) return std::string(e.prefix);
  }
  return std::nullopt;
}

// MARK: - Making loggers

ADMLoggerImp::ADMLoggerImp(std::optional<std::string> level, int fd, std::optional<std::string> path)
    : logLevel_(std::move(level)), fileHandle_(fd), logFile_(std::move(path)) {}

ADMLoggerImp::~ADMLoggerImp() {
  if (logFile_) {
    LoggerState& s = loggerState();
    std::lock_guard guard(s.lock);
    // A newer logger may already stand for the path; leave its entry alone.
    auto it = s.registry.find(*logFile_);
    if (it != s.registry.end() && it->second.expired()) s.registry.erase(it);
  }
  if (fileHandle_ >= 0) ::close(fileHandle_);
}

int ADMLoggerImp::createLogFileIfNeeded(const std::string& path) {
  // The logging folder may be shared and writable by others: never follow a
  // planted link, and only ever append to a regular file.
  int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  ::fcntl(fd, F_SETFL, O_RDWR | O_APPEND);
  ::lseek(fd, 0, SEEK_END);
  return fd;
}

std::shared_ptr<ADMLoggerImp> ADMLoggerImp::init() { return initWithLogLevelLogFile(std::nullopt, std::nullopt); }

std::shared_ptr<ADMLoggerImp> ADMLoggerImp::initWithLogLevel(std::optional<std::string> logLevel) {
  return initWithLogLevelLogFile(std::move(logLevel), std::nullopt);
}

std::shared_ptr<ADMLoggerImp> ADMLoggerImp::initWithLogLevelLogFile(std::optional<std::string> logLevel,
                                                                    std::optional<std::string> logFile) {
  LoggerState& s = loggerState();
  std::lock_guard guard(s.lock);
  if (!logFile) {
    std::optional<std::string> folder = loggingDirectory();
    if (!folder) return nullptr;
    logFile = *folder + "/" + foundation::format("DMF_%@.log", DMProcessName());
  }
  if (auto it = s.registry.find(*logFile); it != s.registry.end()) {
    if (std::shared_ptr<ADMLoggerImp> existing = it->second.lock()) return existing;
  }
  int fd = createLogFileIfNeeded(*logFile);
  if (fd < 0) return nullptr;
  std::shared_ptr<ADMLoggerImp> logger(new ADMLoggerImp(std::move(logLevel), fd, logFile));
  ADMConsoleLogger::logMessage(foundation::format("See the DMF log at:\n%@", *logFile));
  s.registry[*logFile] = logger;
  return logger;
}

std::shared_ptr<ADMLoggerImp> ADMLoggerImp::initWithLogLevelFileHandle(std::optional<std::string> logLevel,
                                                                       int fileHandle) {
  if (fileHandle < 0) return nullptr;
  return std::shared_ptr<ADMLoggerImp>(new ADMLoggerImp(std::move(logLevel), fileHandle, std::nullopt));
}

std::shared_ptr<ADMLoggerImp> ADMLoggerImp::defaultLogger() {
  LoggerState& s = loggerState();
  std::lock_guard guard(s.lock);
  if (!s.defaultLogger) s.defaultLogger = init();
  return s.defaultLogger;
}

// MARK: - Writing

void ADMLoggerImp::startLogging() { ADMLoggerPool::addLogger(shared_from_this()); }

void ADMLoggerImp::endLogging() { ADMLoggerPool::removeLogger(this); }

void ADMLoggerImp::truncateIfNeeded() {
  if (!logFile_ || fileHandle_ < 0) return;
  struct stat st {};
  if (::fstat(fileHandle_, &st) != 0 || st.st_size <= kDMLogMaximumSize) return;
  off_t offset = st.st_size - kDMLogKeptSize;
  std::string tail;
  tail.resize(static_cast<std::size_t>(kDMLogKeptSize));
  std::size_t got = 0;
  while (got < tail.size()) {
    ssize_t n = ::pread(fileHandle_, tail.data() + got, tail.size() - got, offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  tail.resize(got);
  // Drop the partial first line; a tail without any line end is one partial
  // line and is dropped whole.
  std::size_t newline = tail.find('\n');
  std::string_view kept = newline == std::string::npos ? std::string_view() : std::string_view(tail).substr(newline + 1);
  if (::ftruncate(fileHandle_, 0) != 0) return;
  foundation::writeAll(fileHandle_, kDMLogTruncatedBanner, sizeof kDMLogTruncatedBanner - 1);
  foundation::writeAll(fileHandle_, kept.data(), kept.size());
}

void ADMLoggerImp::printWithLevel(std::string_view level, std::string_view format,
                                  const std::vector<foundation::FormatArg>& args) {
  std::int64_t messageValue = levelValueFromString(level);
  bool printAll = false;
  std::int64_t threshold;
  if (logLevel_) {
    threshold = levelValueFromString(*logLevel_);
    printAll = threshold == kDMLogLevelNotFound;
  } else {
    std::optional<std::string> environment = environmentLogLevel();
    threshold = levelValueFromString(environment ? std::optional<std::string_view>(*environment) : std::nullopt);
    if (threshold == kDMLogLevelNotFound) return;
  }
  if (!printAll && static_cast<std::uint64_t>(messageValue) > static_cast<std::uint64_t>(threshold)) return;

  std::string message = foundation::formatArgs(format, args);
  if (message.empty()) return;
  std::optional<std::string> prefix = infoPrefixFromString(level);
  std::string line = foundation::format("%@ [%@] %@\n", prefix ? *prefix : std::string(kDMLogNoPrefix),
                                        localTimestamp("%Y%m%dT%H:%M:%S", "."), message);
  std::lock_guard guard(lock_);
  truncateIfNeeded();
  foundation::writeAll(fileHandle_, line.data(), line.size());
}

void DMFLogArgs(std::string_view level, std::string_view format, const std::vector<foundation::FormatArg>& args) {
  std::shared_ptr<ADMLogger> logger = ADMLoggerPool::lastLogger();
  if (!logger) logger = ADMLoggerImp::defaultLogger();
  if (logger) logger->printWithLevel(level, format, args);

  if (std::getenv("DMFConsoleLog") && (level == "errors" || level == "warnings")) {
    std::string message = foundation::formatArgs(format, args);
    if (message.empty()) return;
    std::string line = foundation::format("%@ %@[%d] %@\n", localTimestamp("%Y-%m-%d %H:%M:%S", "."),
                                          DMProcessName(), static_cast<int>(::getpid()), message);
    foundation::writeAll(STDERR_FILENO, line.data(), line.size());
  }
}

// MARK: - Thread stacks and the system log

void ADMLoggerPool::addLogger(std::shared_ptr<ADMLogger> logger) {
  if (!logger) return;
  if (tThreadLogs.empty()) tThreadLogs.reserve(5);
  tThreadLogs.push_back(std::move(logger));
}

void ADMLoggerPool::removeLogger(const ADMLogger* logger) {
  auto it = std::find_if(tThreadLogs.begin(), tThreadLogs.end(),
                         [logger](const std::shared_ptr<ADMLogger>& l) { return l.get() == logger; });
  if (it == tThreadLogs.end()) return;
  // Keep the logger alive past the erase: endLogging may be its last owner's call.
  std::shared_ptr<ADMLogger> keep = std::move(*it);
  tThreadLogs.erase(it);
}

std::shared_ptr<ADMLogger> ADMLoggerPool::lastLogger() {
  return tThreadLogs.empty() ? nullptr : tThreadLogs.back();
}

void ADMConsoleLogger::logMessage(std::optional<std::string_view> message) {
  if (!message) return;
  std::string text(*message);
  ::syslog(LOG_NOTICE, "%s", text.c_str());
}

std::string DMLogEscaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f || c == '\\') {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

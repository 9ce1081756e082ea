// Core's diagnostic log: level names and thresholds, the level file that turns
// logging on for a process, one log file per process (or per path, shared),
// per-thread logger stacks, size-bounded log files and the console echo.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/strings.h"

// YES when the level file "DMFLogLevel" exists in the logging folder and its
// text could be read. Decided once per process. Every log site tests it before
// formatting anything.
bool DMIsLoggingEnabled();

// Writes one line through the current thread's top logger (else the default
// logger) and, when "DMFConsoleLog" is set, echoes "errors" and "warnings"
// messages to the console. Does not test DMIsLoggingEnabled itself.
void DMFLogArgs(std::string_view level, std::string_view format, const std::vector<foundation::FormatArg>& args);

template <class... A>
void DMFLog(std::string_view level, std::string_view format, const A&... args) {
  DMFLogArgs(level, format, std::vector<foundation::FormatArg>{foundation::FormatArg(args)...});
}

// Text from outside (names and records a network peer sent) made safe for one
// log line: bytes below 0x20, 0x7f and backslash become "\\xNN" escapes.
std::string DMLogEscaped(std::string_view text);

// The facade of the logger family. Loggers are made through ADMLoggerImp's
// factories; startLogging/endLogging of the facade do nothing.
class ADMLogger {
 public:
  virtual ~ADMLogger() = default;
  virtual void startLogging() {}
  virtual void endLogging() {}
  virtual void printWithLevel(std::string_view level, std::string_view format,
                              const std::vector<foundation::FormatArg>& args) = 0;
};

class ADMLoggerImp final : public ADMLogger, public std::enable_shared_from_this<ADMLoggerImp> {
 public:
  // The logger for the default path (logging folder, "DMF_<process>.log").
  static std::shared_ptr<ADMLoggerImp> init();
  static std::shared_ptr<ADMLoggerImp> initWithLogLevel(std::optional<std::string> logLevel);
  // The logger for a path, shared by every call for that path while it lives
  // (a later call's level is then ignored); none when the file cannot be
  // opened. No path means the default path.
  static std::shared_ptr<ADMLoggerImp> initWithLogLevelLogFile(std::optional<std::string> logLevel,
                                                               std::optional<std::string> logFile);
  // A logger over an open descriptor, which it takes over; not shared, never
  // truncated. None for a negative descriptor.
  static std::shared_ptr<ADMLoggerImp> initWithLogLevelFileHandle(std::optional<std::string> logLevel,
                                                                  int fileHandle);
  ~ADMLoggerImp() override;

  void startLogging() override;
  void endLogging() override;
  void truncateIfNeeded();
  void printWithLevel(std::string_view level, std::string_view format,
                      const std::vector<foundation::FormatArg>& args) override;

  const std::optional<std::string>& logLevel() const { return logLevel_; }
  const std::optional<std::string>& logFile() const { return logFile_; }

  // The first readable and writable folder of the candidates; decided once.
  static std::optional<std::string> loggingDirectory();
  // The trimmed text of the level file; read once.
  static std::optional<std::string> environmentLogLevel();
  // Opens (creating when missing) a log file for appending; -1 on failure.
  static int createLogFileIfNeeded(const std::string& path);
  // The process's default logger, made on first need; none while it cannot be.
  static std::shared_ptr<ADMLoggerImp> defaultLogger();
  // The level's value, or kDMLogLevelNotFound for none or an unlisted name.
  static std::int64_t levelValueFromString(std::optional<std::string_view> level);
  // The two-character line prefix, or none.
  static std::optional<std::string> infoPrefixFromString(std::optional<std::string_view> level);

  static constexpr std::int64_t kDMLogLevelNotFound = INT64_MAX;

 private:
  ADMLoggerImp(std::optional<std::string> level, int fd, std::optional<std::string> path);

  std::optional<std::string> logLevel_;
  int fileHandle_ = -1;
  std::optional<std::string> logFile_;
  std::mutex lock_;
};

// The per-thread logger stack; the stack owns the loggers on it.
class ADMLoggerPool {
 public:
  static void addLogger(std::shared_ptr<ADMLogger> logger);
  // Removes the lowest occurrence of that very logger.
  static void removeLogger(const ADMLogger* logger);
  static std::shared_ptr<ADMLogger> lastLogger();
};

// One notice to the system log.
class ADMConsoleLogger {
 public:
  static void logMessage(std::optional<std::string_view> message);
};

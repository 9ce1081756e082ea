// The activity log every part of the event store writes its diagnostic lines
// to. It is written only when its file exists (and may be written) at the
// first log call of the process; a file created later is not picked up.
#pragma once

#include <string>
#include <string_view>

#include "foundation/strings.h"

// The setting that moves the log file (default: the machine-wide
// "/Library/Logs/qx/Ledgora.log").
inline constexpr const char* kQXActivityLogPathSetting = "QX_LEDGORA_LOG_PATH";

class QXEventStore_ActivityLogger {
 public:
  // Opens the log at most once per process (append, never create) and
  // answers the descriptor: -1 after a failed attempt, 0 while nothing was
  // tried and the path is empty.
  static int initLogFileAtPath(const std::string& path);
  // One record: an empty line, the local date, ": " and the text.
  static void WriteToLog(std::string_view text);
  // Formats and writes one record; "%20" in the format stays "%20".
  template <class... A>
  static void WriteNSStringToLog(std::string_view format, const A&... args) {
    if (logDescriptor() < 0) return;
    WriteFormatted(format, std::vector<foundation::FormatArg>{foundation::FormatArg(args)...});
  }
  static void WriteNSStringToLog(std::nullptr_t) {
    if (logDescriptor() >= 0) WriteToLog("<Empty>");
  }
  // The object's description, as literal text.
  template <class T>
  static void WriteNSObjectToLog(const T& object) {
    if (logDescriptor() >= 0) WriteToLog(foundation::format("%@", object));
  }

  // The log path in force: the setting, else the default.
  static std::string logPath();

 private:
  static int logDescriptor();
  static void WriteFormatted(std::string_view format, const std::vector<foundation::FormatArg>& args);
};

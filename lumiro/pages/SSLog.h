// The logging call of Lumiro and Tolvane, and the two user defaults that set it
// up. The writing itself is exported by the main program (SSLogImpl.cpp, which
// only programs link); SSLog finds it by name, so code in a program without it
// logs nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/strings.h"
#include "foundation/user_defaults.h"

// The arguments of one log call, already collected. A C va_list cannot carry
// our values, so the exported functions take the collected list instead.
using SSLogArguments = std::vector<foundation::FormatArg>;

// Exported by the main program under exactly these names (C linkage, found with
// dlsym):
//   SSLogvImpl(level, format, arguments): formats the "%@"-style format with
//     *arguments (nullptr: no arguments) on the caller's thread and queues the
//     message for the system log at the level (0 emergency ... 7 debug);
//   SSLogFlushImpl(): returns once every message queued before it is written.
extern "C" {
void SSLogvImpl(std::int32_t level, const char* format, const SSLogArguments* arguments);
void SSLogFlushImpl(void);
}
using SSLogvImplFunction = void (*)(std::int32_t, const char*, const SSLogArguments*);
using SSLogFlushImplFunction = void (*)();

// The program's SSLogvImpl, or nullptr when it exports none. Found once, then
// remembered; looked up again on each call while it is missing.
SSLogvImplFunction SSLogImplementation();

// Writes one log line at a system-log level (3 error, 4 warning, 6 info,
// 7 debug). Never fails and never waits for the writing; in a program without
// SSLogvImpl it does nothing, without even describing its arguments.
template <class... A>
void SSLog(int level, const char* format, const A&... args) {
  SSLogvImplFunction impl = SSLogImplementation();
  if (!impl || !format) return;
  const SSLogArguments arguments{foundation::FormatArg(args)...};
  impl(static_cast<std::int32_t>(level), format, &arguments);
}
template <class... A>
void SSLog(int level, const std::string& format, const A&... args) {
  SSLog(level, format.c_str(), args...);
}

// Waits until the lines logged so far are written: the program's
// SSLogFlushImpl, looked up like SSLogvImpl; nothing without it.
void SSLogFlush();

// NSUserDefaults(SSLogging).
// The highest level that passes, from "log-level": "error" 3, "warning" 4,
// "info" 6, "debug" 7 (exact, case-sensitive match); 0 for anything else or
// no value.
unsigned ss_logLevel(foundation::UserDefaults& defaults);
// The string of "log-file-path", or nothing.
std::optional<std::string> ss_logFilePath(foundation::UserDefaults& defaults);

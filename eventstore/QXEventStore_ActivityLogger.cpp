// The activity logger: one descriptor per process, opened once.
#include "eventstore/QXEventStore_ActivityLogger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <mutex>

#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "foundation/standard_paths.h"

namespace {

std::mutex gOpenLock;
int gDescriptor = 0;  // 0: not tried; -1: tried and failed

// "2024-05-01 13:45:10 +0200", in local time.
std::string localDateText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buffer[64];
  std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S %z", &local);
  return std::string(buffer, n);
}

}  // namespace

std::string QXEventStore_ActivityLogger::logPath() {
  if (const char* path = std::getenv(kQXActivityLogPathSetting); path && *path) return path;
  return foundation::standard_paths::systemPath("/Library/Logs/qx/Ledgora.log");
}

int QXEventStore_ActivityLogger::initLogFileAtPath(const std::string& path) {
  std::lock_guard<std::mutex> guard(gOpenLock);
  if (gDescriptor != 0 || path.empty()) return gDescriptor;
  // No O_CREAT: the log exists only where an administrator made the file.
  int fd = ::open(foundation::path::expandingTildeInPath(path).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  gDescriptor = fd < 0 ? -1 : fd;
  return gDescriptor;
}

int QXEventStore_ActivityLogger::logDescriptor() { return initLogFileAtPath(logPath()); }

void QXEventStore_ActivityLogger::WriteToLog(std::string_view text) {
  int fd = logDescriptor();
  if (fd < 0) return;
  std::string date = localDateText();
  // Five writes, as the record's parts; records of concurrent threads may interleave.
  foundation::writeAll(fd, "\n", 1);
  foundation::writeAll(fd, date.data(), date.size());
  foundation::writeAll(fd, ": ", 2);
  foundation::writeAll(fd, text.data(), text.size());
  foundation::writeAll(fd, "\n", 1);
}

void QXEventStore_ActivityLogger::WriteFormatted(std::string_view format,
                                                 const std::vector<foundation::FormatArg>& args) {
  // Percent-escaped blanks of paths ("%20") must not be read as conversions.
  std::string safe = foundation::replaceAll(format, "%20", "%%20");
  std::string text = foundation::formatArgs(safe, args);
  if (!foundation::isValidUTF8(text)) return;
  WriteToLog(text);
}

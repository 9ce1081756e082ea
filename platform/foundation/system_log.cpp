// The system-log client.
#include "foundation/system_log.h"

#include "foundation/file_manager.h"

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace foundation {

namespace {
// Never destroyed, so that clients still writing from exit handlers (after
// static destruction has begun) find them intact.
std::mutex& sinkMutex() {
  static auto* m = new std::mutex;
  return *m;
}
// One slot for the whole process, shared by every client; read or assign it only while holding
// sinkMutex(). An empty function means messages go to syslog(3).
SystemLog::Sink& sinkSlot() {
  static auto* sink = new SystemLog::Sink;
  return *sink;
}

}  // namespace

std::shared_ptr<SystemLog> SystemLog::open(std::string identity, int facility) {
  return std::shared_ptr<SystemLog>(new SystemLog(std::move(identity), facility));
}

SystemLog::SystemLog(std::string identity, int facility) : identity_(std::move(identity)), facility_(facility) {
  // openlog keeps the pointer: identity_ lives as long as this client.
  ::openlog(identity_.c_str(), 0, facility_);
}

// Closes only the descriptors handed over as owned. closelog() runs in the body, before identity_
// is destroyed, so syslog never holds a pointer to freed text.
SystemLog::~SystemLog() {
  for (auto& o : outputs_)
    if (o.owned) ::close(o.fd);
  ::closelog();
}

void SystemLog::setFilterMask(std::uint32_t mask) {
  std::lock_guard<std::mutex> g(mutex_);
  mask_ = mask;
}

std::uint32_t SystemLog::filterMask() const {
  std::lock_guard<std::mutex> g(mutex_);
  return mask_;
}

void SystemLog::addOutput(int fd, bool owned) {
  std::lock_guard<std::mutex> g(mutex_);
  outputs_.push_back({fd, owned});
}

// A level outside 0 to 7 gives "Unknown" instead of indexing past the table.
const char* SystemLog::levelName(int level) {
  static const char* names[] = {"Emergency", "Alert", "Critical", "Error", "Warning", "Notice", "Info", "Debug"};
  return level >= 0 && level <= 7 ? names[level] : "Unknown";
}

void SystemLog::setSinkForTesting(Sink sink) {
  std::lock_guard<std::mutex> g(sinkMutex());
  sinkSlot() = std::move(sink);
}

// The range check comes before the shift, which is undefined for a negative count. With the
// default mask 0x3F, level 5 tests bit 0x20 and passes, while level 6 tests 0x40 and is dropped.
// The locks are taken in the order mutex_, then sinkMutex(), and both are held while the sink
// runs, so a sink must not call back into this client or replace itself.
void SystemLog::log(int level, std::string_view message) {
  if (level < 0 || level > 7) return;
  std::lock_guard<std::mutex> g(mutex_);
  if (!(mask_ & (1u << level))) return;
  std::string text(message);
  {
    std::lock_guard<std::mutex> sg(sinkMutex());
    // The message goes in as an argument of "%s", so percent signs in it are not read as
    // conversions.
    if (sinkSlot())
      sinkSlot()(facility_ | level, text);
    else
      ::syslog(facility_ | level, "%s", text.c_str());
  }
  if (outputs_.empty()) return;
  // One write per line, so lines of concurrent writers never interleave.
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &tm);
  std::string line = std::string(stamp) + " " + identity_ + "[" + std::to_string(::getpid()) + "] <" +
                     levelName(level) + ">: " + text + "\n";
  for (auto& o : outputs_) writeAll(o.fd, line.data(), line.size());
}

}  // namespace foundation

// A client of the system log: syslog(3) with an identity and facility, a level
// filter mask and extra outputs (a log file, standard error) to which every
// passing message is also written as one line.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

class SystemLog {
 public:
  // Levels are the syslog levels 0 (emergency) to 7 (debug).
  enum Level : int { kEmergency = 0, kAlert, kCritical, kError, kWarning, kNotice, kInfo, kDebug };

  // The facility is a syslog facility such as LOG_LOCAL0. Only one client per
  // process talks to syslog(3) (it keeps one identity per process).
  static std::shared_ptr<SystemLog> open(std::string identity, int facility);
  ~SystemLog();

  // Bit n set: level n passes. The default passes levels 0 to 5.
  void setFilterMask(std::uint32_t mask);
  std::uint32_t filterMask() const;
  // A descriptor to which passing messages are also written (not closed by us
  // unless `owned`).
  void addOutput(int fd, bool owned = false);
  // Writes the message when its level passes the mask.
  void log(int level, std::string_view message);
  const std::string& identity() const { return identity_; }

  // Replaces the syslog(3) call, for tests: receives the priority
  // (facility | level) and the message.
  using Sink = std::function<void(int priority, const std::string& message)>;
  static void setSinkForTesting(Sink sink);

  // "Debug", "Error", ... as the extra outputs write it.
  static const char* levelName(int level);

 private:
  SystemLog(std::string identity, int facility);
  std::string identity_;
  int facility_;
  mutable std::mutex mutex_;
  std::uint32_t mask_ = 0x3F;
  struct Output {
    int fd;
    bool owned;
  };
  std::vector<Output> outputs_;
};

}  // namespace foundation

// A lock that the processes of one machine share by name: a shared-memory
// segment whose exclusive creation takes the lock, holding a record of who
// took it and when, so that waiters can break a lock whose holder died or
// that is held too long.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/coder.h"
#include "foundation/date.h"
#include "foundation/key_value.h"
#include "foundation/value.h"

// The record in the lock's segment: when the lock was taken and by which
// process (its identifier as decimal text). Keyed-archived under "date" and
// "context", the one form every process writes and reads.
class ADMLockingData final : public foundation::Object, public foundation::Coding {
 public:
  ADMLockingData() = default;
  // Fields are set only when both are given.
  static std::shared_ptr<ADMLockingData> initWithDate(std::optional<foundation::Date> date,
                                                      std::optional<std::string> context);
  // The record of an archive; none when the data does not decode to one.
  static std::shared_ptr<ADMLockingData> lockingDataWithData(const foundation::Data& data);
  static std::optional<foundation::Data> dataWithDate(std::optional<foundation::Date> date,
                                                      std::optional<std::string> context);

  std::optional<foundation::Data> dataRepresenation() const;
  const std::optional<foundation::Date>& date() const { return date_; }
  const std::optional<std::string>& context() const { return context_; }

  void encodeWithCoder(foundation::Coder& coder) const override;
  bool initWithCoder(foundation::Coder& coder) override;

 private:
  std::optional<foundation::Date> date_;
  std::optional<std::string> context_;
};

// Contract.
// - lock() blocks the calling thread, polling every lockPollingTimeInterval
//   seconds, for at most twice lockTimeout; it breaks a lock whose holder
//   process has ended at once, and one older than lockTimeout; breakRetries
//   (0: no limit) bounds the breaks of one call.
// - A segment without a readable record (its creator has not written it
//   yet) counts as held until it is older than recordlessGraceInterval, so a
//   lock just taken is never broken.
// - Not re-entrant. unlock() always answers YES; it removes the segment only
//   while it still holds this object's own record.
// - Names that differ only by "-" are the same lock; a name holding "/" or
//   too long for a segment name never locks.
class ADMDistributedLock {
 public:
  static std::shared_ptr<ADMDistributedLock> lockWithName(const std::optional<std::string>& name);
  static std::shared_ptr<ADMDistributedLock> initWithName(const std::optional<std::string>& name);

  bool lock();
  bool unlock();

  double lockTimeout() const;
  void setLockTimeout(double seconds);
  double lockPollingTimeInterval() const;
  void setLockPollingTimeInterval(double seconds);
  std::uint64_t breakRetries() const;
  void setBreakRetries(std::uint64_t retries);
  double recordlessGraceInterval() const;
  void setRecordlessGraceInterval(double seconds);

  const std::string& name() const { return name_; }

  // Called after each break, before the next attempt (for tests that make
  // another process's stale lock appear at that moment).
  void setAfterBreakForTesting(std::function<void()> hook) { afterBreak_ = std::move(hook); }

 private:
  explicit ADMDistributedLock(std::string name) : name_(std::move(name)) {}

  mutable std::mutex lock_;
  std::optional<foundation::Date> lockDate_;
  std::string name_;
  double lockTimeout_ = 30.0;
  double lockPollingTimeInterval_ = 0.05;
  std::uint64_t breakRetries_ = 0;
  double recordlessGraceInterval_ = 1.0;
  std::function<void()> afterBreak_;
};

class ADMEnvironment {
 public:
  // YES when a process of that identifier runs (a zombie does not count)
  // and, when a name is given, its short command name (/proc/<pid>/comm)
  // equals the name exactly.
  static bool isRunningProcess(const std::optional<std::string>& name, pid_t processID);
};

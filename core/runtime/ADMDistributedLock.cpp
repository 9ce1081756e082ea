// The distributed lock, its record and the process check it relies on.
#include "core/runtime/ADMDistributedLock.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "core/runtime/ADMLogger.h"
#include "core/runtime/ADMSharedMemory.h"
#include "foundation/class_registry.h"
#include "foundation/keyed_archiver.h"
#include "foundation/strings.h"

namespace {

const foundation::ClassRegistration<ADMLockingData> kLockingDataClass{
    {.name = "ADMLockingData", .superclass = "NSObject", .protocols = {"NSCoding"}}};

void logLine(std::string_view level, std::string_view message) {
  if (DMIsLoggingEnabled()) DMFLog(level, "%@", std::string(message));
}

// The wall clock the segment's change time is measured on, whatever clock a
// test installed for this process.
foundation::Date systemNow() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return foundation::Date::fromUnixTime(std::chrono::duration<double>(now).count());
}

}  // namespace

// ---- ADMLockingData ----

std::shared_ptr<ADMLockingData> ADMLockingData::initWithDate(std::optional<foundation::Date> date,
                                                             std::optional<std::string> context) {
  auto record = std::make_shared<ADMLockingData>();
  if (date && context) {
    record->date_ = date;
    record->context_ = std::move(context);
  }
  return record;
}

std::shared_ptr<ADMLockingData> ADMLockingData::lockingDataWithData(const foundation::Data& data) {
  try {
    return foundation::KeyedUnarchiver::unarchivedObjectOfClass<ADMLockingData>(data, {"ADMLockingData"});
  } catch (...) {
    return nullptr;
  }
}

std::optional<foundation::Data> ADMLockingData::dataWithDate(std::optional<foundation::Date> date,
                                                             std::optional<std::string> context) {
  return initWithDate(date, std::move(context))->dataRepresenation();
}

std::optional<foundation::Data> ADMLockingData::dataRepresenation() const {
  auto self = std::const_pointer_cast<ADMLockingData>(
      std::static_pointer_cast<const ADMLockingData>(shared_from_this()));
  return foundation::KeyedArchiver::archivedData(foundation::PropertyValue(self));
}

void ADMLockingData::encodeWithCoder(foundation::Coder& coder) const {
  if (date_) coder.encodeObject(foundation::Value(*date_), "date");
  if (context_) coder.encodeObject(foundation::Value(*context_), "context");
}

bool ADMLockingData::initWithCoder(foundation::Coder& coder) {
  auto date = coder.decodePropertyList("date");
  auto context = coder.decodePropertyList("context");
  if (date.date()) date_ = *date.date();
  if (context.string()) context_ = *context.string();
  return !coder.failed();
}

// ---- ADMDistributedLock ----

std::shared_ptr<ADMDistributedLock> ADMDistributedLock::lockWithName(const std::optional<std::string>& name) {
  return initWithName(name);
}

std::shared_ptr<ADMDistributedLock> ADMDistributedLock::initWithName(const std::optional<std::string>& name) {
  if (!name) return nullptr;
  return std::shared_ptr<ADMDistributedLock>(new ADMDistributedLock(*name));
}

bool ADMDistributedLock::lock() {
  // A name no segment can carry never locks; waiting would not change that.
  if (!ADMSharedMemory::segmentNameForName(name_)) return false;
  const auto start = std::chrono::steady_clock::now();
  double timeout, polling, grace;
  std::uint64_t retries;
  {
    std::lock_guard<std::mutex> guard(lock_);
    timeout = lockTimeout_;
    polling = lockPollingTimeInterval_;
    grace = recordlessGraceInterval_;
    retries = breakRetries_;
  }
  std::uint64_t allowance = retries;
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };

  for (;;) {
    bool wait = true;
    if (auto existing = ADMSharedMemory::initWithName(name_, ADMSharedMemory::kOpenExisting)) {
      auto payload = existing->data();
      auto record = payload ? ADMLockingData::lockingDataWithData(*payload) : nullptr;
      std::optional<std::string> context = record ? record->context() : std::nullopt;
      std::optional<foundation::Date> date = record ? record->date() : std::nullopt;
      bool stale;
      if (!context) {
        // No record yet: its creator may be about to write it. Only one that
        // stays recordless past the grace time is left by a dead process.
        auto changed = existing->changeDate();
        stale = !changed || systemNow().timeIntervalSince(*changed) > grace;
      } else {
        auto pid = foundation::stringIntegerValue(*context);
        bool dead = pid <= 0 || pid > INT32_MAX || !ADMEnvironment::isRunningProcess(std::nullopt, static_cast<pid_t>(pid));
        bool tooOld = date && foundation::Date::now().timeIntervalSince(*date) > timeout;
        stale = dead || tooOld;
      }
      if (stale) {
        if (retries != 0 && allowance == 0) break;
        if (retries != 0) --allowance;
        logLine("debug", "-[ADMDistributedLock lock]: distributed lock is broken");
        existing->invalidate();
        if (afterBreak_) afterBreak_();
        wait = false;
      }
    } else if (auto created = ADMSharedMemory::initWithName(name_, ADMSharedMemory::kCreateNew)) {
      std::lock_guard<std::mutex> guard(lock_);
      auto date = foundation::Date::now();
      auto data = ADMLockingData::dataWithDate(date, std::to_string(::getpid()));
      if (data && created->writeData(*data)) {
        lockDate_ = date;
        return true;
      }
      // Without its record the lock would soon count as abandoned: give
      // the segment up and try again.
      created->invalidate();
    }
    if (wait) std::this_thread::sleep_for(std::chrono::duration<double>(polling));
    if (elapsed() >= 2 * timeout) break;
  }
  logLine("debug", "-[ADMDistributedLock lock]: timeout. Lock hasn't been acquired");
  return false;
}

bool ADMDistributedLock::unlock() {
  auto existing = ADMSharedMemory::initWithName(name_, ADMSharedMemory::kOpenExisting);
  std::lock_guard<std::mutex> guard(lock_);
  if (!lockDate_ || !existing) return true;
  auto payload = existing->data();
  auto record = payload ? ADMLockingData::lockingDataWithData(*payload) : nullptr;
  if (record && record->date() == lockDate_) {
    existing->invalidate();
    lockDate_.reset();
  } else {
    logLine("errors",
            "-[ADMDistributedLock unlock] : the lock has already been broken by somebody else. Using of a shared "
            "resource could be unsafe");
  }
  return true;
}

double ADMDistributedLock::lockTimeout() const {
  std::lock_guard<std::mutex> guard(lock_);
  return lockTimeout_;
}
void ADMDistributedLock::setLockTimeout(double seconds) {
  std::lock_guard<std::mutex> guard(lock_);
  lockTimeout_ = seconds;
}
double ADMDistributedLock::lockPollingTimeInterval() const {
  std::lock_guard<std::mutex> guard(lock_);
  return lockPollingTimeInterval_;
}
void ADMDistributedLock::setLockPollingTimeInterval(double seconds) {
  std::lock_guard<std::mutex> guard(lock_);
  lockPollingTimeInterval_ = seconds;
}
std::uint64_t ADMDistributedLock::breakRetries() const {
  std::lock_guard<std::mutex> guard(lock_);
  return breakRetries_;
}
void ADMDistributedLock::setBreakRetries(std::uint64_t retries) {
  std::lock_guard<std::mutex> guard(lock_);
  breakRetries_ = retries;
}
double ADMDistributedLock::recordlessGraceInterval() const {
  std::lock_guard<std::mutex> guard(lock_);
  return recordlessGraceInterval_;
}
void ADMDistributedLock::setRecordlessGraceInterval(double seconds) {
  std::lock_guard<std::mutex> guard(lock_);
  recordlessGraceInterval_ = seconds;
}

// ---- ADMEnvironment ----

bool ADMEnvironment::isRunningProcess(const std::optional<std::string>& name, pid_t processID) {
  if (processID <= 0) return false;
  const std::string folder = "/proc/" + std::to_string(processID);
  std::ifstream stat(folder + "/stat");
  std::string line;
  if (!stat || !std::getline(stat, line)) return false;
  // "pid (comm) S ...": the state follows the last ")" (comm may hold one).
  auto close = line.rfind(')');
  if (close == std::string::npos || close + 2 >= line.size()) return false;
  char state = line[close + 2];
  if (state == 'Z' || state == 'X') return false;
  if (!name) return true;
  std::ifstream comm(folder + "/comm");
  std::string command;
  std::getline(comm, command);
  return command == *name;
}

// What the dispatch files share: the queue the calling thread runs a block of,
// the fatal report of misuse, and the scheduler thread of timed dispatch work.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "foundation/date.h"

namespace foundation {
class DispatchQueue;
}

namespace foundation::detail {

// The values a queue keeps under keys (DispatchQueue::setSpecific). Shared
// by the queue object and whatever runs its blocks, which may outlive it.
class QueueSpecifics {
 public:
  void set(const void* key, void* value) {
    std::lock_guard<std::mutex> g(mutex_);
    if (value)
      values_[key] = value;
    else
      values_.erase(key);
  }
  void* get(const void* key) const {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? nullptr : it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<const void*, void*> values_;
};

// The identity, label and specific values of the queue whose block the
// calling thread runs.
struct CurrentQueue {
  const void* identity = nullptr;
  const std::string* label = nullptr;
  const QueueSpecifics* specifics = nullptr;
};
CurrentQueue& currentQueue();

// Sets the current queue for a scope.
class CurrentQueueScope {
 public:
  CurrentQueueScope(const void* identity, const std::string* label, const QueueSpecifics* specifics)
      : saved_(currentQueue()) {
    currentQueue() = CurrentQueue{identity, label, specifics};
  }
  ~CurrentQueueScope() { currentQueue() = saved_; }

 private:
  CurrentQueue saved_;
};

[[noreturn]] void fatalMisuse(const char* message, const std::string& label);

// One thread that runs actions at dates of the current clock. Actions run on
// that thread and must be short (they queue the real work on a queue).
class DispatchScheduler {
 public:
  static DispatchScheduler& shared();
  std::uint64_t schedule(Date when, std::function<void()> action);
  void cancel(std::uint64_t id);

 private:
  DispatchScheduler() = default;
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  std::uint64_t nextId_ = 1;
  std::map<std::pair<Date, std::uint64_t>, std::function<void()>> actions_;
  std::unordered_map<std::uint64_t, Date> dates_;
};

}  // namespace foundation::detail

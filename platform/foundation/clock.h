// The one source of time for dates, timers and waits. Programs use the system
// clock; tests install a controllable clock so that waits of seconds take none.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

#include "foundation/date.h"

namespace foundation {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Date now() = 0;
  // Waits on cv (whose mutex `lock` holds) until notified or until `deadline`
  // on this clock has passed. Returns false when the deadline passed.
  virtual bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Date deadline) = 0;
};

// Real time: the system's wall clock for dates, steady time for waits.
class SystemClock final : public Clock {
 public:
  Date now() override;
  bool waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Date deadline) override;
};

// The clock in force for the process (the system clock unless replaced).
Clock& currentClock();
std::shared_ptr<Clock> currentClockPtr();
// Replaces the process clock; nullptr restores the system clock.
void setCurrentClock(std::shared_ptr<Clock> clock);

}  // namespace foundation

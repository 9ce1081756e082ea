// The process clock and the system clock.
#include "foundation/clock.h"

#include <atomic>
#include <chrono>

namespace foundation {

Date SystemClock::now() {
  using namespace std::chrono;
  auto t = duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
  return Date::fromUnixTime(t);
}

bool SystemClock::waitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Date deadline) {
  double seconds = deadline.timeIntervalSince(now());
  if (seconds <= 0) return false;
  if (seconds > 1e9) {
    cv.wait(lock);
    return true;
  }
  auto d = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  return cv.wait_for(lock, d) == std::cv_status::no_timeout;
}

namespace {
std::shared_ptr<Clock>& clockSlot() {
  static std::shared_ptr<Clock> slot = std::make_shared<SystemClock>();
  return slot;
}
std::mutex& clockMutex() {
  static std::mutex m;
  return m;
}
}  // namespace

std::shared_ptr<Clock> currentClockPtr() {
  std::lock_guard<std::mutex> g(clockMutex());
  return clockSlot();
}

Clock& currentClock() {
  // The clock object lives as long as it is installed; tests replace it only
  // while no other thread asks for time.
  std::lock_guard<std::mutex> g(clockMutex());
  return *clockSlot();
}

void setCurrentClock(std::shared_ptr<Clock> clock) {
  std::lock_guard<std::mutex> g(clockMutex());
  clockSlot() = clock ? std::move(clock) : std::make_shared<SystemClock>();
}

}  // namespace foundation

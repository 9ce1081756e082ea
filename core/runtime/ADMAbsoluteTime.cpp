// Monotonic time stamps over CLOCK_MONOTONIC.
#include "core/runtime/ADMAbsoluteTime.h"

#include <time.h>

std::uint64_t ADMAbsoluteTime::currentTicks() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

ADMAbsoluteTime::ADMAbsoluteTime() : timeStamp_(currentTicks()) {}

std::uint32_t ADMAbsoluteTime::coefficient() {
  // The timebase's numerator over its denominator: CLOCK_MONOTONIC counts
  // nanoseconds, so both are 1.
  return 1;
}

std::shared_ptr<ADMAbsoluteTime> ADMAbsoluteTime::currentTime() { return std::make_shared<ADMAbsoluteTime>(); }

double ADMAbsoluteTime::intervalSince(const ADMAbsoluteTime& stamp) {
  std::uint64_t elapsed = currentTicks() - stamp.timeStamp();
  return static_cast<double>(elapsed * coefficient()) / 1000000000.0;
}

double ADMAbsoluteTime::intervalSince(const std::shared_ptr<ADMAbsoluteTime>& stamp) {
  return stamp ? intervalSince(*stamp) : 0.0;
}

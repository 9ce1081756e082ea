// Monotonic time stamps: raw ticks of the machine's monotonic counter,
// converted to seconds only when an interval is asked for.
#pragma once

#include <cstdint>
#include <memory>

// Ticks are CLOCK_MONOTONIC nanoseconds, so the coefficient (nanoseconds per
// tick) is 1. This clock is the machine's own: the controllable clock of
// tests does not move it.
class ADMAbsoluteTime {
 public:
  // Stamps the current tick count.
  ADMAbsoluteTime();

  std::uint64_t timeStamp() const { return timeStamp_; }
  void setTimeStamp(std::uint64_t timeStamp) { timeStamp_ = timeStamp; }

  // Nanoseconds per tick, read once.
  static std::uint32_t coefficient();
  static std::shared_ptr<ADMAbsoluteTime> currentTime();
  // Seconds from the stamp to now (ticks subtracted as unsigned 64-bit numbers).
  static double intervalSince(const ADMAbsoluteTime& stamp);
  static double intervalSince(const std::shared_ptr<ADMAbsoluteTime>& stamp);

  static std::uint64_t currentTicks();

 private:
  std::uint64_t timeStamp_;
};

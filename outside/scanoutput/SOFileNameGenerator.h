// Unique scan names: every name made is later than the one before it (in
// this process and, by its time stamp, across processes), and two names can
// be put in the order they were made.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class SOFileNameGenerator {
 public:
  static SOFileNameGenerator& sharedFileNameGenerator();

  // "Scan_20240131_174502_123_0007": the time in UTC to the millisecond and a
  // counter that keeps names of the same millisecond apart. Thread-safe.
  std::string uniqueScanName();
  // -1 when the first name was made earlier, 1 when later, 0 when equal or
  // when either is not a name of this generator.
  int compareUniqueScanName(std::string_view first, std::string_view second) const;

  // The time (seconds since the reference date) and counter of a name.
  struct Stamp {
    std::int64_t milliseconds;
    std::int64_t counter;
  };
  static std::optional<Stamp> parse(std::string_view name);

 private:
  std::mutex mutex_;
  std::int64_t lastMilliseconds_ = 0;
  std::int64_t counter_ = 0;
};

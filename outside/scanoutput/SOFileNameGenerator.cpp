// Unique scan names from the current clock and a counter.
#include "scanoutput/SOFileNameGenerator.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "foundation/date.h"

// Makes scan names from the UTC time and a counter, and reads them back to put two names in order.
// One shared generator serves the process, because the last time and counter that keep names apart
// live in the instance, under its mutex.
SOFileNameGenerator& SOFileNameGenerator::sharedFileNameGenerator() {
  static SOFileNameGenerator* generator = new SOFileNameGenerator();
  return *generator;
}

std::string SOFileNameGenerator::uniqueScanName() {
  std::int64_t ms = std::llround(foundation::Date::now().timeIntervalSince1970() * 1000.0);
  std::int64_t counter;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Never go back, even when the clock does: later names sort later.
    if (ms < lastMilliseconds_) ms = lastMilliseconds_;
    // After a name at 5000 ms with counter 0, another at 5000 gets 1, a clock set back to 4990
    // gives 5000 with 2, and 5001 starts again at 0.
    counter_ = ms == lastMilliseconds_ ? counter_ + 1 : 0;
    lastMilliseconds_ = ms;
    counter = counter_;
  }
  std::time_t seconds = std::time_t(ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "Scan_%04d%02d%02d_%02d%02d%02d_%03d_%04lld", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, int(ms % 1000), (long long)counter);
  return text;
}

std::optional<SOFileNameGenerator::Stamp> SOFileNameGenerator::parse(std::string_view name) {
  int y, mo, d, h, mi, s, milli;
  long long counter;
  char tail;
  std::string text(name);
  // Exactly eight fields must match: a ninth, the tail character, means something follows the
  // counter, so a name ending in ".tiff" is refused.
  if (std::sscanf(text.c_str(), "Scan_%4d%2d%2d_%2d%2d%2d_%3d_%lld%c", &y, &mo, &d, &h, &mi, &s, &milli, &counter,
                  &tail) != 8)
    return std::nullopt;
  auto secs = static_cast<std::int64_t>(foundation::Date::fromUTCComponents(y, mo, d, h, mi, s).timeIntervalSince1970());
  return Stamp{secs * 1000 + milli, counter};
}

// Compares numbers and not text, so counter 10000 comes after 9999.
int SOFileNameGenerator::compareUniqueScanName(std::string_view first, std::string_view second) const {
  auto a = parse(first), b = parse(second);
  if (!a || !b) return 0;
  if (a->milliseconds != b->milliseconds) return a->milliseconds < b->milliseconds ? -1 : 1;
  if (a->counter != b->counter) return a->counter < b->counter ? -1 : 1;
  return 0;
}

// Points in time as seconds since the reference date 2001-01-01 00:00:00 UTC,
// the epoch that property lists and archives store.
#pragma once

#include <compare>
#include <string>

namespace foundation {

class Date {
 public:
  // Seconds between 1970-01-01 and 2001-01-01.
  static constexpr double kReferenceFromUnix = 978307200.0;

  constexpr Date() = default;
  constexpr explicit Date(double secondsSinceReferenceDate) : seconds_(secondsSinceReferenceDate) {}

  static Date now();  // from the current clock (see clock.h)
  static constexpr Date fromUnixTime(double unixSeconds) { return Date(unixSeconds - kReferenceFromUnix); }
  // The moment of a UTC calendar date and time (fields as written: month 1-12).
  static Date fromUTCComponents(int year, int month, int day, int hour, int minute, int second);
  static constexpr Date distantFuture() { return Date(63113904000.0); }   // year 4001
  static constexpr Date distantPast() { return Date(-63114076800.0); }    // year 1

  constexpr double timeIntervalSinceReferenceDate() const { return seconds_; }
  constexpr double timeIntervalSince1970() const { return seconds_ + kReferenceFromUnix; }
  constexpr double timeIntervalSince(Date other) const { return seconds_ - other.seconds_; }
  double timeIntervalSinceNow() const { return seconds_ - now().seconds_; }
  constexpr Date addingTimeInterval(double seconds) const { return Date(seconds_ + seconds); }

  constexpr auto operator<=>(const Date&) const = default;

  // "2001-01-01 00:00:00 +0000"
  std::string description() const;
  // ISO 8601 in UTC with a "Z", as XML property lists write dates: "2001-01-01T00:00:00Z".
  std::string iso8601() const;
  // Reads what iso8601() writes (seconds optional fraction ignored); false on bad text.
  static bool fromISO8601(const std::string& text, Date* out);

 private:
  double seconds_ = 0;
};

}  // namespace foundation

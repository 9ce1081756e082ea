// Dates: text forms and the current time.
#include "foundation/date.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "foundation/clock.h"

namespace foundation {

Date Date::now() { return currentClock().now(); }

namespace {
bool utcParts(double unixSeconds, std::tm* out) {
  std::time_t t = static_cast<std::time_t>(std::floor(unixSeconds));
  return gmtime_r(&t, out) != nullptr;
}
}  // namespace

Date Date::fromUTCComponents(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return fromUnixTime(static_cast<double>(timegm(&tm)));
}

std::string Date::description() const {
  std::tm tm{};
  if (!utcParts(timeIntervalSince1970(), &tm)) return "(invalid date)";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d +0000", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string Date::iso8601() const {
  std::tm tm{};
  if (!utcParts(timeIntervalSince1970(), &tm)) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

bool Date::fromISO8601(const std::string& text, Date* out) {
  int y, mo, d, h, mi, s;
  char z = 0;
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &y, &mo, &d, &h, &mi, &s, &z, &consumed) != 7 ||
      z != 'Z' || static_cast<std::size_t>(consumed) != text.size())
    return false;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 || h < 0 || mi < 0 || s < 0) return false;
  if (out) *out = fromUTCComponents(y, mo, d, h, mi, s);
  return true;
}

}  // namespace foundation

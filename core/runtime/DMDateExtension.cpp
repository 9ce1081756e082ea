// Dates in the text forms devices and model information use: ISO 8601 forms
// with and without fractions and zones, bare times, and old-style strftime
// patterns. Parsing is strict: the whole text must match the pattern.
#include <cmath>
#include <cstdio>
#include <ctime>

#include "core/runtime/DMFoundationExtensions.h"

namespace {

enum class Field { Year, Month, Day, Hour, Minute, Second, Fraction, Zone, Literal };
struct Token {
  Field field;
  char literal = 0;
};

struct Parsed {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  double fraction = 0;
  bool hasZone = false;
  long zoneOffset = 0;  // seconds east of GMT
};

bool readNumber(std::string_view s, std::size_t& i, std::size_t maxDigits, int* out) {
  std::size_t start = i;
  int value = 0;
  while (i < s.size() && i - start < maxDigits && s[i] >= '0' && s[i] <= '9') value = value * 10 + (s[i++] - '0');
  *out = value;
  return i > start;
}

bool readZone(std::string_view s, std::size_t& i, long* offset) {
  if (i < s.size() && s[i] == 'Z') {
    ++i;
    *offset = 0;
    return true;
  }
  if (i >= s.size() || (s[i] != '+' && s[i] != '-')) return false;
  int sign = s[i++] == '-' ? -1 : 1;
  std::size_t start = i;
  int hours = 0, minutes = 0;
  if (!readNumber(s, i, 2, &hours) || i - start != 2) return false;
  if (i < s.size() && s[i] == ':') ++i;
  std::size_t mstart = i;
  if (readNumber(s, i, 2, &minutes) && i - mstart != 2) return false;
  if (hours > 23 || minutes > 59) return false;
  *offset = sign * (hours * 3600L + minutes * 60L);
  return true;
}

int daysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

bool parse(std::string_view s, const std::vector<Token>& tokens, Parsed* p) {
  std::size_t i = 0;
  for (const Token& t : tokens) {
    switch (t.field) {
      case Field::Year: if (!readNumber(s, i, 4, &p->year)) return false; break;
      case Field::Month: if (!readNumber(s, i, 2, &p->month)) return false; break;
      case Field::Day: if (!readNumber(s, i, 2, &p->day)) return false; break;
      case Field::Hour: if (!readNumber(s, i, 2, &p->hour)) return false; break;
      case Field::Minute: if (!readNumber(s, i, 2, &p->minute)) return false; break;
      case Field::Second: if (!readNumber(s, i, 2, &p->second)) return false; break;
      case Field::Fraction: {
        std::size_t start = i;
        double scale = 0.1;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
          p->fraction += (s[i++] - '0') * scale;
          scale /= 10;
        }
        if (i == start) return false;
        break;
      }
      case Field::Zone:
        if (!readZone(s, i, &p->zoneOffset)) return false;
        p->hasZone = true;
        break;
      case Field::Literal:
        if (i >= s.size() || s[i] != t.literal) return false;
        ++i;
        break;
    }
  }
  if (i != s.size()) return false;
  return p->month >= 1 && p->month <= 12 && p->day >= 1 && p->day <= daysInMonth(p->year, p->month) &&
         p->hour <= 23 && p->minute <= 59 && p->second <= 59;
}

std::optional<foundation::Date> toDate(const Parsed& p) {
  struct tm tm {};
  tm.tm_year = p.year - 1900;
  tm.tm_mon = p.month - 1;
  tm.tm_mday = p.day;
  tm.tm_hour = p.hour;
  tm.tm_min = p.minute;
  tm.tm_sec = p.second;
  time_t t;
  if (p.hasZone) {
    t = timegm(&tm) - p.zoneOffset;
  } else {
    tm.tm_isdst = -1;
    t = mktime(&tm);
  }
  return foundation::Date::fromUnixTime(static_cast<double>(t) + p.fraction);
}

std::vector<Token> isoTokens(bool date, bool fraction, bool zone) {
  std::vector<Token> t;
  if (date) {
    t = {{Field::Year}, {Field::Literal, '-'}, {Field::Month}, {Field::Literal, '-'}, {Field::Day},
         {Field::Literal, 'T'}};
  }
  t.insert(t.end(), {{Field::Hour}, {Field::Literal, ':'}, {Field::Minute}, {Field::Literal, ':'}, {Field::Second}});
  if (fraction) t.insert(t.end(), {{Field::Literal, '.'}, {Field::Fraction}});
  if (zone) t.push_back({Field::Zone});
  return t;
}

// The strftime-like pattern as tokens; none for a conversion we do not read.
std::optional<std::vector<Token>> strftimeTokens(std::string_view format) {
  std::vector<Token> t;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      t.push_back({Field::Literal, format[i]});
      continue;
    }
    if (++i >= format.size()) return std::nullopt;
    switch (format[i]) {
      case 'Y': t.push_back({Field::Year}); break;
      case 'm': t.push_back({Field::Month}); break;
      case 'd': t.push_back({Field::Day}); break;
      case 'H': t.push_back({Field::Hour}); break;
      case 'M': t.push_back({Field::Minute}); break;
      case 'S': t.push_back({Field::Second}); break;
      case 'z': t.push_back({Field::Zone}); break;
      case '%': t.push_back({Field::Literal, '%'}); break;
      default: return std::nullopt;
    }
  }
  return t;
}

}  // namespace

std::string com_qx_dmf_dateDescriptionWithTimeZone(const foundation::Date& date,
                                                   std::optional<long> secondsFromGMT) {
  time_t t = static_cast<time_t>(std::floor(date.timeIntervalSince1970()));
  struct tm tm {};
  long offset;
  if (secondsFromGMT) {
    offset = *secondsFromGMT;
    time_t shifted = t + offset;
    gmtime_r(&shifted, &tm);
  } else {
    localtime_r(&t, &tm);
    offset = tm.tm_gmtoff;
  }
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = text;
  if (offset == 0) return out + "Z";
  long magnitude = offset < 0 ? -offset : offset;
  std::snprintf(text, sizeof text, "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 3600, magnitude / 60 % 60);
  return out + text;
}

std::optional<foundation::Date> com_qx_dmf_dateUsingFormat(std::string_view string, std::string_view format) {
  std::optional<std::vector<Token>> tokens = strftimeTokens(format);
  Parsed p;
  if (!tokens || !parse(string, *tokens, &p)) return std::nullopt;
  return toDate(p);
}

std::optional<foundation::Date> com_qx_dmf_dateUsingAlternateFormatsWithTimeZone(std::string_view string) {
  if (std::optional<foundation::Date> d = com_qx_dmf_dateUsingFormat(string, "%Y-%m-%dT%H:%M:%S.%z")) return d;
  std::optional<foundation::Date> local = com_qx_dmf_dateUsingFormat(string, "%Y-%m-%dT%H:%M:%S");
  if (!local) return std::nullopt;
  // Take the local components apart and rebuild them in GMT: the wall-clock
  // time is read as UTC.
  time_t t = static_cast<time_t>(std::floor(local->timeIntervalSince1970()));
  struct tm tm {};
  localtime_r(&t, &tm);
  return foundation::Date::fromUnixTime(static_cast<double>(timegm(&tm)));
}

std::optional<foundation::Date> com_qx_dmf_fetchDateIgnoringTimeZone(std::string_view string) {
  std::size_t z = string.find('Z');
  if (z != std::string_view::npos) {
    string = string.substr(0, z);
  } else if (string.size() > 6 && (string[string.size() - 6] == '+' || string[string.size() - 6] == '-')) {
    string = string.substr(0, string.size() - 6);
  }
  return com_qx_dmf_fetchDate(string);
}

std::optional<foundation::Date> com_qx_dmf_fetchDate(std::string_view string) {
  static const std::vector<Token> formats[] = {
      isoTokens(true, true, true),  isoTokens(true, false, true),  isoTokens(true, true, false),
      isoTokens(true, false, false), isoTokens(false, false, false), isoTokens(false, true, false),
  };
  for (const std::vector<Token>& tokens : formats) {
    Parsed p;
    if (parse(string, tokens, &p)) return toDate(p);
  }
  return std::nullopt;
}

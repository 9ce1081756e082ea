// Dates in the text forms devices and model information use: ISO 8601 forms
// with and without fractions and zones, bare times, and old-style strftime
// patterns. Parsing is strict: the whole text must match the pattern.
#include <cmath>
#include <cstdio>
#include <ctime>

#include "core/runtime/DMFoundationExtensions.h"

namespace {

// Both kinds of pattern, the ISO forms and the strftime ones, become a list of these fields.
// parse() walks the list once from left to right and fills a Parsed, and toDate() turns that into
// a point in time. A new field needs a case in parse() as well as a place in one of the token
// builders.
enum class Field {
  Year, Month, Day, Hour, Minute, Second, Fraction, Zone, Literal,
  // The rest of the old-style (strftime-like) conversions.
  ShortYear, MonthName, WeekdayName, WeekdayNumber, SpaceDay, Hour12, AmPm, DayOfYear, Milliseconds, ZoneName,
};
struct Token {
  Field field;
  // Read for Field::Literal alone: the one character the text must have at that place.
  char literal = 0;
};

// The defaults stand for what the pattern does not name, so a bare time such as 12:30:00 falls on
// 1 January 1970. Values may be out of range until parse() has made its closing checks.
struct Parsed {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  double fraction = 0;
  bool hasZone = false;
  long zoneOffset = 0;  // seconds east of GMT
  bool hour12 = false;  // the hour was read on the 12-hour clock
  int pm = -1;          // -1: no AM/PM read; 0 AM; 1 PM
  int dayOfYear = 0;    // 1-366 when read; it then names month and day
};

// Reads up to maxDigits ASCII digits and moves i past them. Fewer digits also succeed, so callers
// that need an exact width compare i with where they started. No sign is accepted, so the value is
// never negative.
bool readNumber(std::string_view s, std::size_t& i, std::size_t maxDigits, int* out) {
  std::size_t start = i;
  int value = 0;
  while (i < s.size() && i - start < maxDigits && s[i] >= '0' && s[i] <= '9') value = value * 10 + (s[i++] - '0');
  *out = value;
  return i > start;
}

// Accepts Z, or a sign with two hour digits and optional minutes, with or without a colon: +0530
// gives 19800, -03:30 gives -12600 and +05 gives 18000.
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
  // No minute digits leaves the minutes at 0; a single digit is refused.
  if (readNumber(s, i, 2, &minutes) && i - mstart != 2) return false;
  if (hours > 23 || minutes > 59) return false;
  *offset = sign * (hours * 3600L + minutes * 60L);
  return true;
}

// Lower case is required here, as readName() lowers only the text's side of the comparison.
const char* const kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                               "july",    "august",   "september", "october", "november", "december"};
const char* const kWeekdays[] = {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// A month or weekday name, in full or its first three letters, any case;
// the index in names, or -1.
int readName(std::string_view s, std::size_t& i, const char* const* names, int count) {
  for (int n = 0; n < count; ++n) {
    std::string_view full(names[n]);
    // The full name goes first: tried the other way round, "March" would match as "Mar" and leave
    // "ch" to fail the next token.
    for (std::size_t length : {full.size(), std::size_t(3)}) {
      if (i + length > s.size()) continue;
      bool same = true;
      for (std::size_t k = 0; k < length && same; ++k) same = lower(s[i + k]) == full[k];
      if (same) {
        i += length;
        return n;
      }
    }
  }
  return -1;
}

// "GMT", "UTC" or "Z", optionally followed by an offset ("GMT+01:00").
bool readZoneName(std::string_view s, std::size_t& i, long* offset) {
  std::size_t start = i;
  if (s.compare(i, 3, "GMT") == 0 || s.compare(i, 3, "UTC") == 0) i += 3;
  else if (i < s.size() && s[i] == 'Z') ++i;
  else return false;
  *offset = 0;
  // An offset is looked for after GMT or UTC only; a sign after a bare Z is left for the next
  // token.
  if (i < s.size() && (s[i] == '+' || s[i] == '-') && s[start] != 'Z') {
    std::size_t at = i;
    if (!readZone(s, at, offset)) return false;
    i = at;
  }
  return true;
}

// The month must be 1 to 12, as it indexes the table. February has 28 days in 1900 and 29 in 2000.
int daysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// Each token consumes its part of the text at i or fails the whole parse. What depends on several
// fields is settled after the loop, because a pattern may name them in any order. A failed parse
// can leave *p partly filled.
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
        // Each digit weighs a tenth of the one before it: "25" gives 2 * 0.1 + 5 * 0.01 = 0.25.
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
      case Field::ShortYear: {
        int y = 0;
        std::size_t start = i;
        if (!readNumber(s, i, 2, &y) || i - start != 2) return false;
        // So 68 becomes 2068 and 69 becomes 1969.
        p->year = y < 69 ? 2000 + y : 1900 + y;  // as strptime reads it
        break;
      }
      case Field::MonthName: {
        int m = readName(s, i, kMonths, 12);
        if (m < 0) return false;
        p->month = m + 1;
        break;
      }
      case Field::WeekdayName:  // read, but the date says the weekday
        if (readName(s, i, kWeekdays, 7) < 0) return false;
        break;
      case Field::WeekdayNumber: {
        int w = 0;
        // Checked to be 0 to 6 and then dropped, like the weekday name.
        if (!readNumber(s, i, 1, &w) || w > 6) return false;
        break;
      }
      case Field::SpaceDay:
        // The padding blank is optional, so " 5", "5" and "15" are all read.
        if (i < s.size() && s[i] == ' ') ++i;
        if (!readNumber(s, i, 2, &p->day)) return false;
        break;
      case Field::Hour12:
        if (!readNumber(s, i, 2, &p->hour) || p->hour < 1 || p->hour > 12) return false;
        p->hour12 = true;
        break;
      case Field::AmPm: {
        // The length test comes first, since both characters are read below.
        if (i + 2 > s.size() || lower(s[i + 1]) != 'm') return false;
        char c = lower(s[i]);
        if (c != 'a' && c != 'p') return false;
        p->pm = c == 'p';
        i += 2;
        break;
      }
      case Field::DayOfYear: {
        std::size_t start = i;
        if (!readNumber(s, i, 3, &p->dayOfYear) || i - start != 3 || p->dayOfYear < 1) return false;
        break;
      }
      case Field::Milliseconds: {
        int ms = 0;
        std::size_t start = i;
        if (!readNumber(s, i, 3, &ms) || i - start != 3) return false;
        p->fraction = ms / 1000.0;
        break;
      }
      case Field::ZoneName:
        if (!readZoneName(s, i, &p->zoneOffset)) return false;
        p->hasZone = true;
        break;
    }
  }
  if (i != s.size()) return false;
  if (p->hour12) {
    if (p->pm < 0) return false;  // a 12-hour clock names the half of the day
    // The remainder turns 12 into 0, so 12 AM is hour 0, 12 PM is hour 12 and 3 PM is hour 15.
    p->hour = p->hour % 12 + (p->pm ? 12 : 0);
  } else if (p->pm == 1 && p->hour < 12) {
    p->hour += 12;
  }
  if (p->dayOfYear > 0) {
    // Takes off whole months until the rest fits into one. Day 60 leaves 29 after January: 29
    // February in 2024, but 1 March in 2023. Day 366 of a common year runs past December and is
    // refused.
    int days = p->dayOfYear;
    int m = 1;
    while (m <= 12 && days > daysInMonth(p->year, m)) days -= daysInMonth(p->year, m++);
    if (m > 12) return false;
    p->month = m;
    p->day = days;
  }
  // The month's range must be tested before daysInMonth() uses it as an index. Dates such as 30
  // February fail here instead of being carried over into March by the C library.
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
    // The offset counts east of GMT, so it is taken off: 12:00 at +02:00 is 10:00 GMT.
    t = timegm(&tm) - p.zoneOffset;
  } else {
    // -1 lets mktime find out whether daylight saving time applies on that date; the 0 from the
    // initialisation would claim standard time.
    tm.tm_isdst = -1;
    t = mktime(&tm);
  }
  // time_t counts whole seconds here, so the fraction joins only at the end.
  return foundation::Date::fromUnixTime(static_cast<double>(t) + p.fraction);
}

// With all three parts the tokens read texts such as 2024-05-01T12:30:00.25+02:00; each false
// leaves its part out, and hours, minutes and seconds are always required.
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

// The old-style pattern as tokens; none for a conversion it does not have.
// The conversions are those of the old date formatter (strftime's, with %F
// for milliseconds), its names English as in the POSIX locale: %a %A weekday
// names, %b %B month names, %c "%a %b %e %H:%M:%S %Y", %d %e day, %F
// milliseconds, %H %I hour (%I with %p AM/PM), %j day of the year, %m month,
// %M minute, %S second, %w weekday number, %x "%m/%d/%y", %X "%H:%M:%S",
// %y %Y year, %Z zone name (GMT, UTC, Z, with an offset), %z zone offset, %%.
std::optional<std::vector<Token>> strftimeTokens(std::string_view format, int depth = 0) {
  std::vector<Token> t;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      // Blanks are literals too and must match one for one, where strptime would accept any run of
      // them.
      t.push_back({Field::Literal, format[i]});
      continue;
    }
    // A lone % at the end of the pattern names no conversion.
    if (++i >= format.size()) return std::nullopt;
    const char* expansion = nullptr;
    switch (format[i]) {
      case 'Y': t.push_back({Field::Year}); break;
      case 'y': t.push_back({Field::ShortYear}); break;
      case 'm': t.push_back({Field::Month}); break;
      case 'b':
      case 'B': t.push_back({Field::MonthName}); break;
      case 'd': t.push_back({Field::Day}); break;
      case 'e': t.push_back({Field::SpaceDay}); break;
      case 'j': t.push_back({Field::DayOfYear}); break;
      case 'a':
      case 'A': t.push_back({Field::WeekdayName}); break;
      case 'w': t.push_back({Field::WeekdayNumber}); break;
      case 'H': t.push_back({Field::Hour}); break;
      case 'I': t.push_back({Field::Hour12}); break;
      case 'p': t.push_back({Field::AmPm}); break;
      case 'M': t.push_back({Field::Minute}); break;
      case 'S': t.push_back({Field::Second}); break;
      case 'F': t.push_back({Field::Milliseconds}); break;
      case 'z': t.push_back({Field::Zone}); break;
      case 'Z': t.push_back({Field::ZoneName}); break;
      case 'c': expansion = "%a %b %e %H:%M:%S %Y"; break;
      case 'x': expansion = "%m/%d/%y"; break;
      case 'X': expansion = "%H:%M:%S"; break;
      case '%': t.push_back({Field::Literal, '%'}); break;
      default: return std::nullopt;
    }
    if (expansion) {
      // The expansions contain none of %c, %x and %X, so one level is enough, and depth keeps the
      // recursion from going further.
      auto inner = depth == 0 ? strftimeTokens(expansion, depth + 1) : std::nullopt;
      if (!inner) return std::nullopt;
      t.insert(t.end(), inner->begin(), inner->end());
    }
  }
  return t;
}

}  // namespace

std::string com_qx_dmf_dateDescriptionWithTimeZone(const foundation::Date& date,
                                                   std::optional<long> secondsFromGMT) {
  // Rounds down, also before 1970: -0.5 becomes -1 and prints as 23:59:59, where a plain cast
  // would give 0 and move the time forward.
  time_t t = static_cast<time_t>(std::floor(date.timeIntervalSince1970()));
  struct tm tm {};
  long offset;
  if (secondsFromGMT) {
    offset = *secondsFromGMT;
    // Moving the time by the offset and breaking it down as GMT yields the wall clock at that
    // offset, without touching the process's time zone.
    time_t shifted = t + offset;
    gmtime_r(&shifted, &tm);
  } else {
    localtime_r(&t, &tm);
    offset = tm.tm_gmtoff;
  }
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  // Copied out now, because the buffer is used again for the zone.
  std::string out = text;
  if (offset == 0) return out + "Z";
  // The sign is split off so that division and remainder work on a positive number: -12600 prints
  // as -03:30.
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
    // An offset written like +02:00 takes six characters. The size test above keeps the
    // subtraction from wrapping around on short texts.
    string = string.substr(0, string.size() - 6);
  }
  // With its zone gone the text is read on the local clock.
  return com_qx_dmf_fetchDate(string);
}

std::optional<foundation::Date> com_qx_dmf_fetchDate(std::string_view string) {
  // Built once, on the first call. As a pattern must match the whole text, a text fits at most one
  // of these forms, and their order does not change the result.
  static const std::vector<Token> formats[] = {
      isoTokens(true, true, true),  isoTokens(true, false, true),  isoTokens(true, true, false),
      isoTokens(true, false, false), isoTokens(false, false, false), isoTokens(false, true, false),
  };
  for (const std::vector<Token>& tokens : formats) {
    // Fresh for each form, since a failed try may have left values behind.
    Parsed p;
    if (parse(string, tokens, &p)) return toDate(p);
  }
  return std::nullopt;
}

// String helpers: "%@"-style formatting of our values, readings of numbers and
// booleans from text the way the platform's string class reads them, and
// comparisons.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "foundation/value.h"

namespace foundation {

// One argument of format(). "%@" takes anything with a description (our
// values, strings, objects with description(), shared pointers to those, or
// nullptr for "(null)"); the printf conversions take numbers, C strings and
// pointers as printf does.
class FormatArg {
 public:
  struct Pointer { const void* p; };
  using Storage = std::variant<std::int64_t, std::uint64_t, double, std::string, Pointer, std::nullptr_t>;

  FormatArg(std::nullptr_t) : v_(nullptr) {}
  FormatArg(bool b) : v_(static_cast<std::int64_t>(b)) {}
  FormatArg(char c) : v_(static_cast<std::int64_t>(c)) {}
  template <std::signed_integral T>
  FormatArg(T i) : v_(static_cast<std::int64_t>(i)) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  FormatArg(T i) : v_(static_cast<std::uint64_t>(i)) {}
  template <std::floating_point T>
  FormatArg(T d) : v_(static_cast<double>(d)) {}
  FormatArg(const char* s) : v_(s ? Storage(std::string(s)) : Storage(nullptr)) {}
  FormatArg(const std::string& s) : v_(s) {}
  FormatArg(std::string_view s) : v_(std::string(s)) {}
  FormatArg(const Value& v) : v_(v.isNull() ? Storage(nullptr) : Storage(v.description())) {}
  FormatArg(const Dictionary& d) : v_(Value(d).description()) {}
  FormatArg(const Array& a) : v_(Value(a).description()) {}
  FormatArg(const Date& d) : v_(d.description()) {}
  template <class T>
    requires requires(const T& t) { { t.description() } -> std::convertible_to<std::string>; } &&
             (!std::same_as<T, Value>) && (!std::same_as<T, Date>)
  FormatArg(const T& t) : v_(std::string(t.description())) {}
  template <class T>
    requires requires(const T& t) { { t.description() } -> std::convertible_to<std::string>; }
  FormatArg(const std::shared_ptr<T>& p) : v_(p ? Storage(std::string(p->description())) : Storage(nullptr)) {}
  template <class T>
    requires(!std::same_as<std::remove_cv_t<T>, char>)
  FormatArg(T* p) : v_(Pointer{p}) {}

  const Storage& storage() const { return v_; }

 private:
  Storage v_;
};

// Formats like the platform's string formatting: printf conversions
// (flags, width, precision, length modifiers hh h l ll q z j t L are read and
// ignored in favour of the argument's own type) plus "%@" for descriptions and
// "%%". Missing arguments format as empty text (zero for numeric
// conversions); extra ones are ignored.
std::string formatArgs(std::string_view format, const std::vector<FormatArg>& args);

template <class... A>
std::string format(std::string_view fmt, const A&... args) {
  return formatArgs(fmt, std::vector<FormatArg>{FormatArg(args)...});
}

// The platform boolean reading: after leading blanks, "Y", "y", "T", "t" or a
// digit 1-9 read as true; anything else as false.
bool stringBoolValue(std::string_view text);
// Leading blanks, an optional sign and decimal digits; stops at the first other
// character; saturates at the 64-bit limits; 0 when no digits.
std::int64_t stringIntegerValue(std::string_view text);
// Leading blanks and a decimal floating-point number; 0 when none.
double stringDoubleValue(std::string_view text);

// ASCII case folding; -1, 0 or 1.
int caseInsensitiveCompare(std::string_view a, std::string_view b);
bool equalsIgnoringCase(std::string_view a, std::string_view b);
// UTF-8 text lower-cased with Unicode's full case mapping (text that is no
// UTF-8 has its ASCII letters lower-cased only).
std::string lowercase(std::string_view s);
// ASCII letters upper-cased.
std::string uppercase(std::string_view s);
bool hasPrefix(std::string_view s, std::string_view prefix);
bool hasSuffix(std::string_view s, std::string_view suffix);
// Whether the needle occurs in the haystack ignoring case: Unicode's full
// case folding, and canonically equivalent texts alike ("e" and a combining
// acute accent match U+00E9).
bool containsIgnoringCase(std::string_view haystack, std::string_view needle);
// UTF-8 text in Unicode normalisation form C (precomposed); text that is no
// UTF-8 as it is.
std::string precomposedString(std::string_view s);
std::string trimmed(std::string_view s);  // blanks and line ends at both ends
std::vector<std::string> split(std::string_view s, std::string_view separator);
std::string join(const std::vector<std::string>& parts, std::string_view separator);
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);
bool isValidUTF8(std::string_view s);
// Text safe to put into one line of a log: line ends, tabs and the other
// control characters (NUL and DEL included) become "\n", "\r", "\t" and
// "\xHH", and a backslash becomes "\\", so nothing outside can start a line
// of its own or cut one short.
std::string escapingControlCharacters(std::string_view s);
// Appends the UTF-8 form of a code point known to be valid.
void appendUTF8(std::string& out, char32_t codePoint);
// UTF-16 code units (two bytes each, in the given byte order) as UTF-8;
// nullopt on an unpaired surrogate.
std::optional<std::string> utf16BytesToUTF8(const std::uint8_t* bytes, std::size_t units, bool bigEndian);

// A new random UUID in upper-case 8-4-4-4-12 form; empty when the system has
// no randomness to give.
std::string newUUIDString();

}  // namespace foundation

// The formatter of short whole numbers.
#include "lumiro/app/SCNumberFormatter.h"

#include <glib.h>

#include <limits>

namespace {

// The first `count` characters (code points) of UTF-8 text, and how many it has.
std::string firstCharacters(const std::string& s, std::int64_t count) {
  const char* p = s.data();
  const char* end = s.data() + s.size();
  for (std::int64_t i = 0; i < count && p < end; ++i) {
    const char* next = g_utf8_find_next_char(p, end);
    // The search gives null when no further character starts before the end, so the last one is
    // taken whole. Cutting "a€5" to two characters keeps four bytes and never splits the "€".
    p = next ? next : end;
  }
  return std::string(s.data(), p);
}

std::int64_t characterCount(const std::string& s) {
  // Text that is not valid UTF-8 is counted in bytes, since GLib's character count is defined only
  // for valid text.
  return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)
             ? static_cast<std::int64_t>(g_utf8_strlen(s.data(), static_cast<gssize>(s.size())))
             : static_cast<std::int64_t>(s.size());
}

// The value of the leading decimal digits, saturated instead of overflowing.
std::int64_t leadingValue(const std::string& s) {
  if (!g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr)) return 0;
  std::int64_t value = 0;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  for (const char* p = s.data(); p < s.data() + s.size(); p = g_utf8_next_char(p)) {
    // Decimal digits of other scripts count too, and the first non-digit ends the number: "12a"
    // gives 12.
    const int digit = g_unichar_digit_value(g_utf8_get_char(p));
    if (digit < 0) break;
    // Tested before multiplying, since signed overflow is undefined. At 922337203685477580 a
    // further 7 still fits exactly, while an 8 returns the maximum.
    if (value > (kMax - digit) / 10) return kMax;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<std::string> SCNumberFormatter::stringForObjectValue(const foundation::PropertyValue& value) const {
  const foundation::Value* v = value.value();
  if (!v || !v->isNumber()) return std::nullopt;
  return std::to_string(value.integerValue());
}

// The number is stored in both places even when the result is false. With a limit of 3, "1234"
// stores 123 and an empty string stores 0, both returning false.
bool SCNumberFormatter::getObjectValue(foundation::PropertyValue& value, const std::string& string, std::string*) {
  bool valid = true;
  std::int64_t number = 0;
  if (string.empty()) {
    valid = false;
  } else if (characterCount(string) > maxDigitCount_) {
    number = leadingValue(firstCharacters(string, maxDigitCount_));
    valid = false;
  } else {
    number = leadingValue(string);
  }
  value = number;
  lastNumber_ = number;
  return valid;
}

bool SCNumberFormatter::isPartialStringValid(const std::string& partialString, std::string* newEditingString,
                                             std::string*) {
  // Cleared first, so a rejection for a non-digit leaves no replacement text. Only text that is
  // too long gets one: with a limit of 3, "1234" offers "123".
  if (newEditingString) newEditingString->clear();
  if (!appkit::consistsOfDecimalDigits(partialString)) return false;
  if (characterCount(partialString) <= maxDigitCount_) return true;
  if (newEditingString) *newEditingString = firstCharacters(partialString, maxDigitCount_);
  return false;
}

// Percent escaping of text for URLs: the escaping that device URLs, action
// URLs and their parameters use, and its reverse.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// Encodes text (UTF-8) for use inside a URL. Every byte of a character that is
// neither an ASCII letter or digit, nor one of the reserved characters
// ; / ? : @ & = + $ , nor one of the marks - _ . ! ~ * ' ( ) becomes "%" and two
// upper-case hexadecimal digits; "%" and the space are therefore always
// escaped. Every character of extraCharactersToEscape (UTF-8) is escaped as
// well. Nothing when text or the extra set is not valid UTF-8.
std::optional<std::string> addPercentEscapes(std::string_view text, std::string_view extraCharactersToEscape = {});

// Undoes one level of escaping: every "%" followed by two hexadecimal digits
// becomes that byte. Nothing when a "%" is not followed by two hexadecimal
// digits or the result is not valid UTF-8.
std::optional<std::string> removePercentEscapes(std::string_view text);

// Decodes escapes without the UTF-8 check on the result (raw bytes); nothing
// for a malformed escape.
std::optional<std::string> removePercentEscapesToBytes(std::string_view text);

namespace detail {
// Escapes every byte for which allowed(byte) is false, without checking the
// text; the building block of URL component escaping.
template <class Allowed>
std::string escapeBytes(std::string_view text, Allowed allowed) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (allowed(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}
}  // namespace detail

}  // namespace foundation

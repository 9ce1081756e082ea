// Percent escaping and unescaping for URL texts.
#include "foundation/percent_escape.h"

#include <cstdint>
#include <vector>

#include "foundation/strings.h"

namespace foundation {
namespace {

// RFC 2396's unreserved characters (alphanumerics and marks) and its reserved
// characters: what may stand unescaped.
bool isReservedOrUnreserved(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case ';': case '/': case '?': case ':': case '@': case '&': case '=': case '+': case '$': case ',':
    case '-': case '_': case '.': case '!': case '~': case '*': case '\'': case '(': case ')':
      return true;
    default:
      return false;
  }
}

// Length of the UTF-8 sequence that starts with lead (the text is known valid).
std::size_t sequenceLength(unsigned char lead) {
  // The high bits of the lead byte give the length: 0xC3 & 0xE0 is 0xC0, so 0xC3 starts a two-byte
  // character. Whatever fails the first three tests counts as four, which is right only for valid
  // text.
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  return 4;
}

// Gives 0 to 15, or -1 for anything but a hexadecimal digit; test for -1 before computing with the
// result.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Walks the text one whole character at a time. Existing escapes are not recognised, so "%20"
// becomes "%2520".
std::optional<std::string> addPercentEscapes(std::string_view text, std::string_view extraCharactersToEscape) {
  if (!isValidUTF8(text) || !isValidUTF8(extraCharactersToEscape)) return std::nullopt;
  // The extra set as whole characters, so a multi-byte character escapes only
  // where the same character occurs.
  std::vector<std::string_view> extra;
  for (std::size_t i = 0; i < extraCharactersToEscape.size();) {
    std::size_t n = sequenceLength(static_cast<unsigned char>(extraCharactersToEscape[i]));
    extra.push_back(extraCharactersToEscape.substr(i, n));
    i += n;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = sequenceLength(static_cast<unsigned char>(text[i]));
    std::string_view ch = text.substr(i, n);
    // A multi-byte character has each of its bytes escaped: C3 A9 becomes "%C3%A9". Only a single
    // byte that may stand unescaped still needs the search through the extra set.
    bool escape = n > 1 || !isReservedOrUnreserved(static_cast<unsigned char>(ch[0]));
    if (!escape) {
      for (auto e : extra)
        if (e == ch) { escape = true; break; }
    }
    if (escape) {
      for (unsigned char c : ch) {
        out.push_back('%');
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
      }
    } else {
      out.append(ch);
    }
    i += n;
  }
  return out;
}

std::optional<std::string> removePercentEscapesToBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Two characters must follow the "%": "%4" fails because 0 + 2 >= 2, while "%41" passes and
    // gives 4 * 16 + 1 = 65, an "A".
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hexValue(text[i + 1]);
    int lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    // Together with the loop's own step this skips the whole escape. The decoded byte is not
    // scanned again, so "%2541" gives "%41".
    i += 2;
  }
  return out;
}

std::optional<std::string> removePercentEscapes(std::string_view text) {
  auto bytes = removePercentEscapesToBytes(text);
  // The check needs the decoded bytes, since one character may be spread over several escapes.
  if (!bytes || !isValidUTF8(*bytes)) return std::nullopt;
  return bytes;
}

}  // namespace foundation

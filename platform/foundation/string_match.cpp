// "like" and "contains" comparisons over characters folded for case and
// diacritical marks. Names are nearly always ASCII, so that case is matched
// in place; other text is folded into code points first.
#include "foundation/string_match.h"

#include <cstdint>
#include <string>

namespace foundation {
namespace {

bool isASCII(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Base letters of U+00C0..U+017F (Latin-1 Supplement letters and Latin
// Extended-A); 0 where the character has no base letter.
constexpr char kLatinBase[] =
    "AAAAAAACEEEEIIII"  // C0
    "DNOOOOO\0OUUUUYTs"  // D0 (D7 is the multiplication sign)
    "aaaaaaaceeeeiiii"  // E0
    "dnooooo\0ouuuuyty"  // F0 (F7 is the division sign)
    "AaAaAaCcCcCcCcDd"  // 100
    "DdEeEeEeEeEeGgGg"  // 110
    "GgGgHhHhIiIiIiIi"  // 120
    "IiJjJjKkkLlLlLlL"  // 130
    "lLlNnNnNnnNnOoOo"  // 140
    "OoOoRrRrRrSsSsSs"  // 150
    "SsTtTtTtUuUuUuUu"  // 160
    "UuUuWwYyYZzZzZzs";  // 170

char32_t foldCodePoint(char32_t c, MatchOptions options) {
  if (options.diacriticInsensitive && c >= 0xC0 && c <= 0x17F) {
    char base = kLatinBase[c - 0xC0];
    if (base) c = static_cast<unsigned char>(base);
  }
  if (options.caseInsensitive) {
    if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    // Latin Extended-A pairs capital and small letter, mostly even then odd.
    if (((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) && c % 2 == 0) return c + 1;
    if (c >= 0x139 && c <= 0x148 && c % 2 == 1) return c + 1;
    if (c == 0x178) return 0xFF;
    if (c == 0x179 || c == 0x17B || c == 0x17D) return c + 1;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;  // Greek capitals
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;                // Cyrillic capitals
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  }
  return c;
}

// Code points of UTF-8 text, folded; combining marks dropped when
// diacritics are ignored; a byte that starts no valid sequence stands for
// itself in a range no character uses.
std::u32string fold(std::string_view s, MatchOptions options) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unsigned char lead = static_cast<unsigned char>(s[i]);
    std::size_t n = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    char32_t c = 0;
    bool valid = n > 0 && i + n <= s.size();
    if (valid) {
      c = n == 1 ? lead : n == 2 ? (lead & 0x1F) : n == 3 ? (lead & 0x0F) : (lead & 0x07);
      for (std::size_t k = 1; k < n && valid; ++k) {
        unsigned char b = static_cast<unsigned char>(s[i + k]);
        valid = (b & 0xC0) == 0x80;
        c = (c << 6) | (b & 0x3F);
      }
    }
    if (!valid) {
      out.push_back(0x110000 + lead);
      ++i;
      continue;
    }
    i += n;
    if (options.diacriticInsensitive && c >= 0x300 && c <= 0x36F) continue;
    out.push_back(foldCodePoint(c, options));
  }
  return out;
}

// Wildcard match with the usual single backtrack point: on a mismatch after a
// "*", the star takes one more character.
template <class Text, class Eq>
bool wildcard(const Text& text, const Text& pattern, Eq eq) {
  std::size_t t = 0, p = 0, star = Text::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || eq(text[t], pattern[p]))) {
      ++t;
      ++p;
    } else if (star != Text::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool likeMatches(std::string_view text, std::string_view pattern, MatchOptions options) {
  if (isASCII(text) && isASCII(pattern)) {
    if (options.caseInsensitive)
      return wildcard(text, pattern, [](char a, char b) { return asciiLower(a) == asciiLower(b); });
    return wildcard(text, pattern, [](char a, char b) { return a == b; });
  }
  std::u32string t = fold(text, options), p = fold(pattern, options);
  return wildcard(t, p, [](char32_t a, char32_t b) { return a == b; });
}

bool containsMatches(std::string_view text, std::string_view part, MatchOptions options) {
  if (part.empty()) return true;
  if (isASCII(text) && isASCII(part)) {
    if (!options.caseInsensitive) return text.find(part) != std::string_view::npos;
    for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
      std::size_t k = 0;
      while (k < part.size() && asciiLower(text[i + k]) == asciiLower(part[k])) ++k;
      if (k == part.size()) return true;
    }
    return false;
  }
  std::u32string t = fold(text, options), p = fold(part, options);
  return t.find(p) != std::u32string::npos;
}

}  // namespace foundation

// String formatting and readings.
#include "foundation/strings.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <sys/random.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <climits>
#include <optional>

namespace foundation {

namespace {

// Formats one argument by the conversion letter. The stored value is first converted to the type
// which that letter expects, because snprintf trusts the format string and a mismatch would be
// undefined behaviour. An argument of an unsuitable kind leaves the default, so text given to %d
// prints 0.
std::string printfOne(const std::string& spec, char conv, const FormatArg::Storage& arg) {
  // spec holds "%" plus flags, width and precision, without length modifiers.
  char buf[512];
  // Tries the stack buffer first. snprintf returns the length it needs without the terminator, so
  // a result of 600 characters is formatted again into 601 bytes and then cut to 600. A length of
  // exactly 512 also takes this way, as the terminator would not fit.
  auto run = [&](const std::string& f, auto value) {
    int n = std::snprintf(buf, sizeof buf, f.c_str(), value);
    if (n < 0) return std::string();
    if (static_cast<std::size_t>(n) < sizeof buf) return std::string(buf, static_cast<std::size_t>(n));
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), f.c_str(), value);
    big.resize(static_cast<std::size_t>(n));
    return big;
  };
  switch (conv) {
    case 'd': case 'i': {
      std::int64_t v = 0;
      if (auto* p = std::get_if<std::int64_t>(&arg)) v = *p;
      else if (auto* p = std::get_if<std::uint64_t>(&arg)) v = static_cast<std::int64_t>(*p);
      else if (auto* p = std::get_if<double>(&arg)) v = static_cast<std::int64_t>(*p);
      // The length modifier is added here to match the 64-bit value: "%5d" becomes "%5lld".
      return run(spec + "lld", static_cast<long long>(v));
    }
    case 'u': case 'x': case 'X': case 'o': {
      std::uint64_t v = 0;
      if (auto* p = std::get_if<std::uint64_t>(&arg)) v = *p;
      else if (auto* p = std::get_if<std::int64_t>(&arg)) v = static_cast<std::uint64_t>(*p);
      else if (auto* p = std::get_if<double>(&arg)) v = static_cast<std::uint64_t>(*p);
      // A negative signed argument is printed as its 64-bit pattern, so -1 with %x gives sixteen
      // f's.
      return run(spec + "ll" + conv, static_cast<unsigned long long>(v));
    }
    case 'c': {
      std::int64_t v = 0;
      if (auto* p = std::get_if<std::int64_t>(&arg)) v = *p;
      else if (auto* p = std::get_if<std::uint64_t>(&arg)) v = static_cast<std::int64_t>(*p);
      return run(spec + "c", static_cast<int>(v));
    }
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A': {
      double v = 0;
      if (auto* p = std::get_if<double>(&arg)) v = *p;
      else if (auto* p = std::get_if<std::int64_t>(&arg)) v = static_cast<double>(*p);
      else if (auto* p = std::get_if<std::uint64_t>(&arg)) v = static_cast<double>(*p);
      return run(spec + conv, v);
    }
    // Both letters accept any kind of argument and print numbers in a default form. Other than for
    // these two, a null argument has no text of its own.
    case 's': case '@': {
      std::string v;
      if (auto* p = std::get_if<std::string>(&arg)) v = *p;
      else if (std::holds_alternative<std::nullptr_t>(arg)) v = "(null)";
      else if (auto* p = std::get_if<std::int64_t>(&arg)) v = std::to_string(*p);
      else if (auto* p = std::get_if<std::uint64_t>(&arg)) v = std::to_string(*p);
      else if (auto* p = std::get_if<double>(&arg)) v = run("%g", *p);
      else if (auto* p = std::get_if<FormatArg::Pointer>(&arg)) v = run("%p", p->p);
      // Without flags, width or precision the text is returned directly, which skips the copying
      // and keeps any zero bytes. Otherwise snprintf pads or cuts it, counting bytes and reading
      // up to the first zero byte.
      if (spec == "%") return v;
      return run(spec + "s", v.c_str());
    }
    case 'p': {
      const void* v = nullptr;
      if (auto* p = std::get_if<FormatArg::Pointer>(&arg)) v = p->p;
      return run(spec + "p", v);
    }
  }
  return {};
}

}  // namespace

// Copies plain text and hands each conversion to printfOne. next walks through args, and stars and
// values draw from it in the order they are written.
std::string formatArgs(std::string_view format, const std::vector<FormatArg>& args) {
  std::string out;
  std::size_t next = 0;
  // Used once args has run out, so that a format with too many conversions does not read past the
  // vector.
  static const FormatArg kMissing(std::string_view{});
  for (std::size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 >= format.size()) break;
    if (format[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // Rebuilds the conversion without its length modifiers, since printfOne adds its own. For
    // "%05.1lf" spec ends as "%05.1", conv is "f" and the "l" is passed over.
    std::string spec = "%";
    std::size_t j = i + 1;
    while (j < format.size() && std::strchr("-+ #0'", format[j])) spec += format[j++];
    // Reads a width or precision, either as digits or as "*" from the next argument. "%*d" with 6
    // and 42 becomes "%6" and then prints 42. A width of -6 gives "%-6", which printf takes as
    // left-aligned.
    auto takeNumberOrStar = [&] {
      if (j < format.size() && format[j] == '*') {
        const auto& a = next < args.size() ? args[next++] : kMissing;
        std::int64_t n = 0;
        if (auto* p = std::get_if<std::int64_t>(&a.storage())) n = *p;
        else if (auto* p = std::get_if<std::uint64_t>(&a.storage())) n = static_cast<std::int64_t>(*p);
        spec += std::to_string(n);
        ++j;
        return;
      }
      while (j < format.size() && std::isdigit(static_cast<unsigned char>(format[j]))) spec += format[j++];
    };
    takeNumberOrStar();
    if (j < format.size() && format[j] == '.') {
      spec += format[j++];
      takeNumberOrStar();
    }
    while (j < format.size() && std::strchr("hlqLzjt", format[j])) ++j;
    if (j >= format.size()) break;
    char conv = format[j];
    if (!std::strchr("diuxXocfFeEgGaAs@p", conv)) {
      // Unknown conversion: keep it as written.
      out.append(format.substr(i, j - i + 1));
      i = j;
      continue;
    }
    const auto& a = next < args.size() ? args[next++] : kMissing;
    out += printfOne(spec, conv, a.storage());
    // j is on the conversion letter; the loop's own increment steps past it.
    i = j;
  }
  return out;
}

// Skips blanks, one sign and leading zeros, then decides by a single character. "007" and "-1" are
// true through their digits, "yes" and "True" through their first letter; "0.5" is false because
// the zeros are followed by a point.
bool stringBoolValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && text[i] == '0') ++i;
  if (i >= text.size()) return false;
  char c = text[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// Reads the leading integer and ignores what follows: "42abc" gives 42, and text without digits
// gives 0. Values out of range stop at the nearest limit.
std::int64_t stringIntegerValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::uint64_t value = 0;
  bool overflow = false;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    unsigned digit = static_cast<unsigned>(text[i] - '0');
    // Tests before multiplying, so value itself does not wrap. With value 1844674407370955161 a
    // digit 5 just fits into 64 bits and a digit 6 does not. The flag stays set while the
    // remaining digits are read.
    if (value > (UINT64_MAX - digit) / 10) overflow = true;
    else value = value * 10 + digit;
  }
  if (negative) {
    // The magnitude of INT64_MIN is one more than INT64_MAX, so it cannot be converted to a signed
    // number and then negated; it gets its own result.
    if (overflow || value > static_cast<std::uint64_t>(INT64_MAX) + 1) return INT64_MIN;
    return value == static_cast<std::uint64_t>(INT64_MAX) + 1 ? INT64_MIN : -static_cast<std::int64_t>(value);
  }
  if (overflow || value > static_cast<std::uint64_t>(INT64_MAX)) return INT64_MAX;
  return static_cast<std::int64_t>(value);
}

double stringDoubleValue(std::string_view text) {
  // The copy gives strtod the terminating zero that a view need not have.
  std::string s(text);
  const char* p = s.c_str();
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  // Only decimal numbers: no hexadecimal, infinity or NaN words.
  const char* q = p;
  if (*q == '+' || *q == '-') ++q;
  // Requires a digit, or a point followed by one, after the optional sign. Words such as "inf" and
  // "nan", which strtod would read, give 0.
  if (!(std::isdigit(static_cast<unsigned char>(*q)) || (*q == '.' && std::isdigit(static_cast<unsigned char>(q[1])))))
    return 0;
  // strtod would read "0x10" as 16. The call below starts at p and not at q, so that the sign
  // counts.
  if (q[0] == '0' && (q[1] == 'x' || q[1] == 'X')) return 0;
  return std::strtod(p, nullptr);
}

// Compares byte by byte, and gives -1, 0 or 1. When one text is the start of the other, the
// shorter comes first: "App" against "apple" is -1. The casts matter because tolower is undefined
// for negative values other than EOF.
int caseInsensitiveCompare(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) { return caseInsensitiveCompare(a, b) == 0; }

namespace {

// Picks out the texts that need no conversion for ICU. An empty text counts as ASCII.
bool isASCIIText(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

std::string asciiLowercase(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// UTF-8 text as UTF-16 for ICU, and back; nothing for bytes that are no
// UTF-8 or text ICU refuses.
std::optional<std::u16string> toUTF16(std::string_view s) {
  // ICU takes lengths as int32_t, so longer texts are refused before the casts below.
  if (s.size() > static_cast<std::size_t>(INT32_MAX / 2)) return std::nullopt;
  // UTF-16 needs no more units than UTF-8 needs bytes: up to three bytes become one unit and four
  // become two. One unit for each byte is therefore enough room.
  std::u16string out(s.size(), u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length, s.data(),
                static_cast<int32_t>(s.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string toUTF8(const std::u16string& s) {
  // A unit gives at most three bytes, and a surrogate pair gives four for two units, so the buffer
  // cannot be too small for the text.
  std::string out(s.size() * 3, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, reinterpret_cast<const UChar*>(s.data()),
              static_cast<int32_t>(s.size()), &status);
  // A buffer filled to its last byte only gives the warning that no terminator was written, which
  // U_SUCCESS accepts. On a real failure the result is empty.
  out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
  return out;
}

// A UTF-16 transform of ICU that writes into a buffer (case mapping,
// folding, normalisation), run with room for the text it answers.
template <class F>
std::optional<std::u16string> transformed(const std::u16string& in, F&& transform) {
  // Mapping can lengthen a text, hence the spare units. Twenty U+00DF fold to forty letters "s":
  // the 36 units of the first attempt overflow, ICU answers 40, and the second attempt has exactly
  // that.
  std::u16string out(in.size() + 16, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Set anew for each attempt, because ICU functions return at once when given a status that
    // already holds a failure.
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = transform(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                               reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(length), u'\0');
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

// Brings text to NFC, so that "e" followed by U+0301 becomes the single U+00E9. Text already in
// that form is returned as a copy. The normaliser belongs to ICU and must not be closed here.
std::optional<std::u16string> precomposed(const std::u16string& in) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status)) return std::nullopt;
  if (unorm2_isNormalized(nfc, reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()), &status) &&
      U_SUCCESS(status))
    return in;
  return transformed(in, [nfc](UChar* out, int32_t room, const UChar* text, int32_t length, UErrorCode* st) {
    return unorm2_normalize(nfc, text, length, out, room, st);
  });
}

// Case-folded (full folding, as for comparing without case) and precomposed.
std::optional<std::string> foldedForComparison(std::string_view s) {
  auto text = toUTF16(s);
  if (!text) return std::nullopt;
  auto folded = transformed(*text, [](UChar* out, int32_t room, const UChar* in, int32_t length, UErrorCode* st) {
    return u_strFoldCase(out, room, in, length, U_FOLD_CASE_DEFAULT, st);
  });
  if (!folded) return std::nullopt;
  // Composing comes after folding because folding can itself produce combining marks: U+0130 folds
  // to "i" and U+0307. In this order both spellings of an accented letter end as the same bytes.
  auto composed = precomposed(*folded);
  if (!composed) return std::nullopt;
  return toUTF8(*composed);
}

}  // namespace

std::string lowercase(std::string_view s) {
  if (isASCIIText(s)) return asciiLowercase(s);
  auto text = toUTF16(s);
  if (!text) return asciiLowercase(s);  // no UTF-8: only ASCII letters change
  // Full case mapping of the root locale: U+00C9 gives U+00E9, U+0130 gives
  // "i" and a combining dot above, as the platform's strings do.
  auto lower = transformed(*text, [](UChar* out, int32_t room, const UChar* in, int32_t length, UErrorCode* st) {
    return u_strToLower(out, room, in, length, "", st);
  });
  // If ICU fails, only the ASCII letters are lowered, as for text that is not UTF-8.
  return lower ? toUTF8(*lower) : asciiLowercase(s);
}

std::string precomposedString(std::string_view s) {
  if (isASCIIText(s)) return std::string(s);
  auto text = toUTF16(s);
  // A failure in either step leads to the input being returned unchanged, so bytes that are not
  // UTF-8 pass through.
  auto composed = text ? precomposed(*text) : std::nullopt;
  return composed ? toUTF8(*composed) : std::string(s);
}

// Maps each byte on its own with toupper and keeps the length; unlike lowercase it does not use
// ICU.
std::string uppercase(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// No length check is needed: substr stops at the end of s, and a shorter text then compares
// unequal.
bool hasPrefix(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool hasSuffix(std::string_view s, std::string_view suffix) {
  // Here the length has to be checked first, or the subtraction would wrap round and substr would
  // throw.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
  if (isASCIIText(haystack) && isASCIIText(needle))
    return asciiLowercase(haystack).find(asciiLowercase(needle)) != std::string::npos;
  auto h = foldedForComparison(haystack);
  auto n = foldedForComparison(needle);
  if (!h || !n) return asciiLowercase(haystack).find(asciiLowercase(needle)) != std::string::npos;
  return h->find(*n) != std::string::npos;
}

// Narrows the range from both ends; the second loop stops at b, so a text of blanks only gives an
// empty string.
std::string trimmed(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) ++b;
  while (e > b && blank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::vector<std::string> split(std::string_view s, std::string_view separator) {
  std::vector<std::string> parts;
  // An empty separator is found at every position without moving start, so the loop below would
  // not end.
  if (separator.empty()) {
    parts.emplace_back(s);
    return parts;
  }
  std::size_t start = 0;
  while (true) {
    auto pos = s.find(separator, start);
    if (pos == std::string_view::npos) {
      parts.emplace_back(s.substr(start));
      return parts;
    }
    // Neighbouring separators give empty parts: "a,,b" splits into "a", "" and "b". There is one
    // part more than separators, and empty text gives one empty part.
    parts.emplace_back(s.substr(start, pos - start));
    start = pos + separator.size();
  }
}

// Undoes split when given the same separator.
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty from would match without advancing and loop for ever.
  if (from.empty()) return std::string(s);
  std::string out;
  std::size_t start = 0;
  while (true) {
    auto pos = s.find(from, start);
    if (pos == std::string_view::npos) break;
    out.append(s.substr(start, pos - start));
    out.append(to);
    // The search goes on behind the match in s, so inserted text is not searched again and matches
    // do not overlap: replacing "aa" by "b" in "aaa" gives "ba".
    start = pos + from.size();
  }
  out.append(s.substr(start));
  return out;
}

bool isValidUTF8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Counts the continuation bytes that must follow the lead byte, not the whole sequence; hence
    // the step of n + 1 at the end.
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
    else return false;
    for (std::size_t k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return false;
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses characters written longer than necessary: C0 80 decodes to 0, which belongs in one
    // byte.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000)) return false;
    // Surrogates have no place in UTF-8, so ED A0 80, which decodes to U+D800, is refused.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// Writes one to four bytes by the size of cp; U+00E9 becomes C3 A9. cp is not checked, so callers
// must rule out surrogates and values above U+10FFFF beforehand, as the string parser and
// utf16BytesToUTF8 do.
void appendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// p must hold twice as many bytes as units. The units are put together from single bytes, so
// neither the alignment of p nor the byte order of the machine matters.
std::optional<std::string> utf16BytesToUTF8(const std::uint8_t* p, std::size_t units, bool bigEndian) {
  auto unit = [&](std::size_t i) -> char32_t {
    return bigEndian ? static_cast<char32_t>(p[2 * i] << 8 | p[2 * i + 1])
                     : static_cast<char32_t>(p[2 * i + 1] << 8 | p[2 * i]);
  };
  std::string out;
  out.reserve(units);
  for (std::size_t i = 0; i < units; ++i) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= units) return std::nullopt;
      char32_t v = unit(i + 1);
      // A high half must be followed by a low one. D83D and DE00 join to U+1F600, and the extra
      // increment passes over the second unit.
      if (v < 0xDC00 || v > 0xDFFF) return std::nullopt;
      appendUTF8(out, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      appendUTF8(out, u);
    }
  }
  return out;
}

std::string newUUIDString() {
  unsigned char b[16];
  // If the random bytes cannot be had in full, the result is an empty string and not a weaker
  // identifier, so callers can tell failure by it.
  if (getrandom(b, sizeof b, 0) != static_cast<ssize_t>(sizeof b)) return {};
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  // 32 hex digits, four hyphens and the terminator.
  char out[37];
  std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

}  // namespace foundation

// Gives text that fits on one line, with control characters written as visible escapes. Being
// defined outside the namespace block, it needs its declaration in the header to match exactly.
std::string foundation::escapingControlCharacters(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // Doubled, so that a backslash and "n" in the text stay distinct from an escaped line end.
      case '\\': out += "\\\\"; break;
      default:
        // Bytes from 0x80 up are left alone, which keeps UTF-8 characters whole; ESC, for
        // instance, becomes \x1B.
        if (c < 0x20 || c == 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        } else {
          out += ch;
        }
    }
  }
  return out;
}

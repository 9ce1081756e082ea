// Core's value extensions other than dates (see DMDateExtension.cpp).
#include "core/runtime/DMFoundationExtensions.h"

#include <locale.h>
#include <unicode/uchar.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/runtime/ADMSecureData.h"
#include "foundation/strings.h"

namespace {

// A character's position is its 6-bit value: encoding indexes the string and decoding searches it,
// so the order must not change.
constexpr const char kDMBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A fixed set, so the answer does not depend on the process's locale as isspace() would.
bool isCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Unicode classification and case mapping come from the C.UTF-8 locale; ASCII
// is all that is left when the system lacks it.
locale_t utf8Locale() {
  // Made once, on first use, and kept for the life of the process. It stays null when the locale
  // is missing, so callers test it before use.
  static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

// Decodes one scalar value of well-formed UTF-8 at s[i], advancing i; invalid
// bytes read as themselves (U+0080...U+00FF never come from valid text here).
char32_t nextScalar(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The lead byte's top bits give the number of bytes that follow: 110 means one, 1110 two, 11110
  // three. 0xC3 >> 5 is 6, so one follows. A stray continuation byte gives -1.
  int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
  // The last byte of the sequence must lie inside the text before the loop below may read it.
  bool whole = extra > 0 && i + static_cast<std::size_t>(extra) < s.size();
  for (int k = 1; whole && k <= extra; ++k)
    whole = (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0xC0) == 0x80;
  // ASCII takes this path too, with extra at 0. Just one byte is consumed, so after a broken
  // sequence decoding resumes at the very next byte.
  if (!whole) {
    ++i;
    return c;
  }
  // The mask removes the length bits of the lead byte, and each following byte adds six bits: C3
  // A9 gives 3, then 3 * 64 + 0x29 = 0xE9.
  char32_t value = extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k <= extra; ++k) value = (value << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
  i += static_cast<std::size_t>(extra) + 1;
  return value;
}

std::vector<char32_t> scalars(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) out.push_back(nextScalar(s, i));
  return out;
}


bool isAlphanumeric(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  locale_t l = utf8Locale();
  // Without the locale no character beyond ASCII counts as alphanumeric.
  return l && iswalnum_l(static_cast<wint_t>(c), l);
}

// A letter of any script: the Unicode categories Lu, Ll, Lt, Lm and Lo.
// Digits of other scripts (Arabic-Indic, Devanagari, fullwidth) and letter
// numbers (Roman numerals) are no letters, where the C library's iswalpha
// says they are.
bool isLetter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return u_isalpha(static_cast<UChar32>(c)) != 0;
}

// Length as the platform's strings count it (UTF-16 units).
std::size_t utf16Length(std::string_view s) {
  std::size_t n = 0;
  // Scalars from U+10000 up take a surrogate pair, so an emoji of four UTF-8 bytes counts 2, while
  // a two-byte letter counts 1.
  for (char32_t c : scalars(s)) n += c >= 0x10000 ? 2 : 1;
  return n;
}

}  // namespace

// MARK: - Arrays and dictionaries

std::optional<foundation::Array> com_qx_dmf_ArrayWithObject(const foundation::Value& object) {
  // Null gives none rather than an empty array; an array comes back as it is and is not wrapped a
  // second time.
  if (object.isNull()) return std::nullopt;
  if (const foundation::Array* a = object.array()) return *a;
  return foundation::Array{object};
}

// True when each entry of pattern is found in receiver; an empty pattern therefore matches. The
// type of the receiver's value picks the comparison: membership for an array, recursion for a
// dictionary, equality for the rest.
bool com_qx_dmf_containsObjectsFromDictionary(const foundation::Dictionary& receiver,
                                              const foundation::Dictionary& pattern) {
  for (auto [key, wanted] : pattern) {
    const foundation::Value* have = receiver.find(key);
    if (!have) return false;
    if (const foundation::Array* array = have->array()) {
      auto contains = [array](const foundation::Value& v) {
        return std::find(array->begin(), array->end(), v) != array->end();
      };
      // A wanted array asks for all its elements in any order, and repeated ones need only one
      // counterpart: [2, 1, 1] is found in [1, 2, 3].
      if (const foundation::Array* all = wanted.array()) {
        if (!std::all_of(all->begin(), all->end(), contains)) return false;
      } else if (!contains(wanted)) {
        return false;
      }
    } else if (const foundation::Dictionary* nested = have->dictionary()) {
      // A wanted value that is no dictionary is looked up in the nested dictionary under the same
      // key, so {k: 5} matches {k: {k: 5}}.
      bool ok = wanted.isDictionary()
                    ? com_qx_dmf_containsObjectsFromDictionary(*nested, *wanted.dictionary())
                    : com_qx_dmf_containsObjectsFromDictionary(*nested, foundation::Dictionary{{key, wanted}});
      if (!ok) return false;
    } else if (!(*have == wanted)) {
      return false;
    }
  }
  return true;
}

std::string DMStringValue(const foundation::Value& value) {
  switch (value.type()) {
    case foundation::Value::Type::String:
      return *value.string();
    case foundation::Value::Type::Boolean:
      return *value.boolean() ? "1" : "0";
    case foundation::Value::Type::Integer:
      return value.description();
    case foundation::Value::Type::Real: {
      // The longest text, such as -1.7976931348623157e+308, has 24 characters and fits with its
      // terminator.
      char text[32];
      std::snprintf(text, sizeof text, "%.17g", *value.real());
      // The shortest text that reads back as the same number.
      for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, *value.real());
        // 0.5 stops at one digit. Seventeen digits are enough for any finite double; a NaN never
        // equals itself and simply leaves the loop with its last text.
        if (std::strtod(text, nullptr) == *value.real()) break;
      }
      return text;
    }
    default:
      return value.description();
  }
}

bool com_qx_dmf_matchesModelInfoAlert(const foundation::Dictionary& receiver,
                                      const std::vector<DMModelInfoAlertCriterion>* alert) {
  // No alert matches nothing, while an alert without criteria matches every receiver.
  if (!alert || receiver.size() < alert->size()) return false;
  for (const DMModelInfoAlertCriterion& child : *alert) {
    const foundation::Value* have = receiver.find(child.name);
    // Both sides are compared as upper-case text, so numbers and booleans match by their
    // DMStringValue() form: true matches "1".
    if (!have || foundation::uppercase(DMStringValue(*have)) != foundation::uppercase(child.stringValue)) return false;
  }
  return true;
}

// MARK: - Data

foundation::Data com_qx_dmf_base64Data(const foundation::Data& data) {
  foundation::Data out;
  // Rounds up to whole groups: 4 bytes need 2 groups, thus 8 characters.
  out.reserve((data.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < data.size(); i += 3) {
    // Up to three bytes are packed from the top of a 24-bit group, and missing ones stay zero. The
    // single byte 0x4D gives the values 19 and 16 and then two pads: "TQ==".
    std::uint32_t n = static_cast<std::uint32_t>(data[i]) << 16;
    std::size_t left = data.size() - i;
    if (left > 1) n |= static_cast<std::uint32_t>(data[i + 1]) << 8;
    if (left > 2) n |= data[i + 2];
    out.push_back(static_cast<std::uint8_t>(kDMBase64[(n >> 18) & 63]));
    out.push_back(static_cast<std::uint8_t>(kDMBase64[(n >> 12) & 63]));
    out.push_back(static_cast<std::uint8_t>(left > 1 ? kDMBase64[(n >> 6) & 63] : '='));
    out.push_back(static_cast<std::uint8_t>(left > 2 ? kDMBase64[n & 63] : '='));
  }
  return out;
}

std::string com_qx_dmf_base64String(const foundation::Data& data) {
  foundation::Data text = com_qx_dmf_base64Data(data);
  return std::string(text.begin(), text.end());
}

std::string com_qx_dmf_hexadecimalRepresentationString(const foundation::Data& data) {
  // Output is in upper case, high half first: 0x3F gives "3F". Reading back accepts either case.
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(data.size() * 2);
  for (std::uint8_t b : data) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::uint64_t com_qx_dmf_MD5Hash(const foundation::Data& data) { return ADMSecureData().MD5HashForData(data); }

bool com_qx_dmf_hasNULLTermination(const foundation::Data& data) {
  // Looks at every byte, so a zero in the middle counts as well as one at the end.
  return std::find(data.begin(), data.end(), 0) != data.end();
}

// MARK: - Strings: encodings

std::string com_qx_dmf_treatKeyStringAsFileName(std::string_view string) {
  // Hexadecimal text never contains an underscore, so "_" can stand for the empty key without
  // colliding with another. com_qx_dmf_treatFileNameStringAsKey() undoes both cases.
  return string.empty() ? "_" : com_qx_dmf_hexadecimalRepresentationString(string);
}

std::optional<std::string> com_qx_dmf_treatFileNameStringAsKey(std::string_view string) {
  if (string == "_") return std::string();
  return com_qx_dmf_stringFromHexadecimalRepresentation(string);
}

std::optional<foundation::Data> com_qx_dmf_dataDecodedWithBase64(std::string_view string) {
  // An upper bound: three bytes need at least four characters, and blanks only make the estimate
  // larger.
  const std::size_t capacity = string.size() / 4 * 3;
  foundation::Data out;
  out.reserve(capacity);
  std::uint32_t bits = 0;
  int inQuantum = 0;        // characters of the current quantum
  int lastValue = 0;        // value of the quantum's last character
  std::size_t i = 0;
  for (; i < string.size(); ++i) {
    char c = string[i];
    if (isCSpace(c)) continue;
    if (c == '=') break;
    // strchr would also find the terminator for a zero character and yield the value 64, so zero
    // is ruled out first.
    const char* at = c ? std::strchr(kDMBase64, c) : nullptr;
    if (!at) return std::nullopt;
    lastValue = static_cast<int>(at - kDMBase64);
    bits = (bits << 6) | static_cast<std::uint32_t>(lastValue);
    if (++inQuantum == 4) {
      if (out.size() + 3 > capacity) return std::nullopt;
      out.push_back(static_cast<std::uint8_t>(bits >> 16));
      out.push_back(static_cast<std::uint8_t>(bits >> 8));
      out.push_back(static_cast<std::uint8_t>(bits));
      bits = 0;
      inQuantum = 0;
    }
  }
  // The end was reached without meeting a '='.
  if (i == string.size()) {
    if (inQuantum != 0) return std::nullopt;  // ends inside a quantum without padding
    return out;
  }
  // Padding: after two characters "==", after three "=".
  if (inQuantum == 2) {
    // Two characters carry 12 bits for one byte, so the lowest four must be zero: "TQ==" decodes
    // to 0x4D, while "TR==" is refused. That leaves one accepted spelling for each byte.
    if (lastValue & 0x0F) return std::nullopt;
    ++i;
    while (i < string.size() && isCSpace(string[i])) ++i;
    if (i == string.size() || string[i] != '=') return std::nullopt;
    if (out.size() + 1 > capacity) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(bits >> 4));
  } else if (inQuantum == 3) {
    // Three characters carry 18 bits for two bytes, so the lowest two must be zero: "TWE=" decodes
    // to "Ma".
    if (lastValue & 0x03) return std::nullopt;
    if (out.size() + 2 > capacity) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(bits >> 10));
    out.push_back(static_cast<std::uint8_t>(bits >> 2));
  } else {
    // A '=' after no character or just one of a quantum cannot be padding.
    return std::nullopt;
  }
  // Steps past the last '='; only blanks may follow it.
  for (++i; i < string.size(); ++i)
    if (!isCSpace(string[i])) return std::nullopt;
  return out;
}

std::optional<foundation::Data> com_qx_dmf_dataFromHexadecimalRepresentation(std::string_view string) {
  foundation::Data out;
  out.reserve(string.size() / 2);
  // Works on pairs, so a last character without a partner is not read: "ABC" gives the single byte
  // 0xAB.
  for (std::size_t i = 0; i + 1 < string.size(); i += 2) {
    int hi = hexValue(string[i]), lo = hexValue(string[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  return out;
}

std::string com_qx_dmf_hexadecimalRepresentationString(std::string_view string) {
  return com_qx_dmf_hexadecimalRepresentationString(foundation::Data(string.begin(), string.end()));
}

std::optional<std::string> com_qx_dmf_stringFromHexadecimalRepresentation(std::string_view string) {
  std::optional<foundation::Data> bytes = com_qx_dmf_dataFromHexadecimalRepresentation(string);
  if (!bytes) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  // The bytes become text here, so a sequence that is not UTF-8 gives none, just as a bad digit
  // does.
  if (!foundation::isValidUTF8(text)) return std::nullopt;
  return text;
}

std::optional<std::array<float, 3>> com_qx_dmf_RGBFromHexadecimalRepresentation(std::string_view string) {
  // Only the form #RRGGBB is taken: "#FF8000" gives 1.0, about 0.502 and 0.0.
  if (string.size() != 7 || string[0] != '#') return std::nullopt;
  std::array<float, 3> rgb{};
  for (int k = 0; k < 3; ++k) {
    // A terminated copy of the two digits, so that sscanf cannot read on into the next colour.
    char pair[3] = {string[1 + 2 * k], string[2 + 2 * k], 0};
    unsigned char value = 0;
    if (std::sscanf(pair, "%hhx", &value) != 1) return std::nullopt;
    rgb[static_cast<std::size_t>(k)] = static_cast<float>(value) / 255.0f;
  }
  return rgb;
}

// MARK: - Strings: characters

DMCharacterSet DMCharacterSetWithCharacters(std::string_view utf8Characters) {
  std::vector<char32_t> set = scalars(utf8Characters);
  // The lambda holds its own copy of the decoded characters, so the set may outlive the text it
  // was made from. An empty text gives a set that contains nothing.
  return [set](char32_t c) { return std::find(set.begin(), set.end(), c) != set.end(); };
}

DMCharacterSet DMWhitespaceAndNewlineCharacterSet() {
  return [](char32_t c) {
    if (c < 0x80) return isCSpace(static_cast<char>(c));
    locale_t l = utf8Locale();
    // U+0085 and the no-break space U+00A0 are named outright, so they count even when the locale
    // is missing or does not class them as space.
    return c == 0x85 || c == 0xA0 || (l && iswspace_l(static_cast<wint_t>(c), l));
  };
}

std::string com_qx_dmf_trimCharactersInSet(std::string_view string, const DMCharacterSet& set) {
  // Trimming decoded characters instead of bytes keeps a multi-byte character from being cut in
  // half. If all of them are in the set, begin meets end and the result is empty.
  std::vector<char32_t> chars = scalars(string);
  std::size_t begin = 0, end = chars.size();
  while (begin < end && set(chars[begin])) ++begin;
  while (end > begin && set(chars[end - 1])) --end;
  std::string out;
  for (std::size_t i = begin; i < end; ++i) foundation::appendUTF8(out, chars[i]);
  return out;
}

std::uint64_t com_qx_dmf_MD5Hash(std::string_view string) {
  return ADMSecureData().MD5HashForData(foundation::Data(string.begin(), string.end()));
}

// The dot alone decides, as the colon does in the next function, so a host name with a dot answers
// true as well.
bool com_qx_dmf_isIPv4Adress(std::string_view string) { return string.find('.') != std::string_view::npos; }
bool com_qx_dmf_isIPv6Adress(std::string_view string) { return string.find(':') != std::string_view::npos; }
bool com_qx_dmf_isIPv6LinkLocalAdress(std::string_view string) {
  // Upper-casing first lets "fe80::1" match too.
  return foundation::hasPrefix(foundation::uppercase(string), "FE80::");
}

bool com_qx_dmf_isAlphanumericString(std::string_view string) {
  std::vector<char32_t> chars = scalars(string);
  // The empty string counts as alphanumeric, because all_of holds for an empty range.
  return std::all_of(chars.begin(), chars.end(), isAlphanumeric);
}

bool DMStringContainsLetter(std::string_view string) {
  std::vector<char32_t> chars = scalars(string);
  // False for the empty string.
  return std::any_of(chars.begin(), chars.end(), isLetter);
}

std::string DMLowercaseString(std::string_view string) {
  locale_t l = utf8Locale();
  std::string out;
  // Maps character by character, so one character always becomes one character. ASCII is handled
  // without the locale and works even when that is missing.
  for (char32_t c : scalars(string)) {
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    } else if (l) {
      c = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), l));
    }
    foundation::appendUTF8(out, c);
  }
  return out;
}

std::string DMStringKeepingLetters(std::string_view string) {
  std::string out;
  for (char32_t c : scalars(string)) {
    // Digits, blanks and punctuation drop out: "a1-b" gives "ab".
    if (isLetter(c)) foundation::appendUTF8(out, c);
  }
  return out;
}

std::string com_qx_dmf_capitalizedString(std::string_view string) {
  if (string.empty()) return {};
  std::size_t i = 0;
  // Moves i to the start of the second character, so the rest can be appended below byte for byte,
  // with its case unchanged.
  char32_t first = nextScalar(string, i);
  if (first < 0x80) {
    if (first >= 'a' && first <= 'z') first = first - 'a' + 'A';
  } else if (locale_t l = utf8Locale()) {
    first = static_cast<char32_t>(towupper_l(static_cast<wint_t>(first), l));
  }
  std::string out;
  foundation::appendUTF8(out, first);
  out.append(string.substr(i));
  return out;
}

// MARK: - Strings: media names, tokens, PPD lines

namespace {

// A cursor over text it does not own; the text must outlive it. Each scan skips leading blanks
// first, and a scan that fails consumes nothing beyond those blanks.
struct Scanner {
  std::string_view s;
  std::size_t i = 0;
  void skipBlanks() {
    while (i < s.size() && isCSpace(s[i])) ++i;
  }
  // Takes the longest run of accepted characters and fails when it is empty. With a null out the
  // run is only skipped.
  template <class Pred>
  bool scanMany(Pred in, std::string* out) {
    skipBlanks();
    std::size_t start = i;
    while (i < s.size() && in(s[i])) ++i;
    if (out) out->assign(s.substr(start, i - start));
    return i > start;
  }
  bool scanLiteral(char c) {
    skipBlanks();
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  // A decimal number: sign, digits, fraction, exponent (no hexadecimal forms).
  bool scanFloat(float* out) {
    skipBlanks();
    // j runs ahead and i follows only on success, so a failed scan leaves the sign or dot unread.
    std::size_t start = i, j = i;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    std::size_t digits = 0;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j, ++digits;
    if (j < s.size() && s[j] == '.') {
      ++j;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j, ++digits;
    }
    if (digits == 0) return false;
    // The exponent counts only when a digit follows: "10em" reads as 10 and leaves "em".
    if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
      std::size_t k = j + 1;
      if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
      if (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) {
        while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k]))) ++k;
        j = k;
      }
    }
    // strtof sees only the characters accepted above. Given the whole text it could take "0x11"
    // for a hexadecimal number, where this reads 0 and leaves the x.
    std::string number(s.substr(start, j - start));
    if (out) *out = std::strtof(number.c_str(), nullptr);
    i = j;
    return true;
  }
};

bool isLowerOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

bool com_qx_dmf_scanMediaWidth(std::string_view string, float* width, float* length, std::string* units) {
  std::string lower = foundation::lowercase(string);
  // The scanner views this lowered copy, so the copy must stay alive through the scan.
  Scanner scan{lower};
  float w = 0, l = 0;
  if (!scan.scanMany([](char c) { return isLowerOrDigit(c) || c == '.'; }, nullptr)) return false;
  if (!scan.scanLiteral('_')) return false;
  if (!scan.scanMany([](char c) { return isLowerOrDigit(c) || c == '-'; }, nullptr)) return false;
  if (!scan.scanLiteral('_')) return false;
  if (!scan.scanFloat(&w)) return false;
  if (!scan.scanLiteral('x')) return false;
  if (!scan.scanFloat(&l)) return false;
  scan.skipBlanks();
  // The units are required. Results are stored only after this last check, so a failed scan leaves
  // the caller's variables untouched.
  if (scan.i >= lower.size()) return false;
  if (width) *width = w;
  if (length) *length = l;
  if (units) *units = lower.substr(scan.i);
  return true;
}

std::optional<foundation::Dictionary> com_qx_dmf_dictionaryFromTokens(std::string_view string) {
  foundation::Dictionary result;
  for (const std::string& piece : foundation::split(string, ";")) {
    std::vector<std::string> parts = foundation::split(piece, "=");
    // Pieces that do not split into exactly two parts are passed over: "a=1;b;c=2" gives a and c.
    if (parts.size() == 2) result.set(parts[0], foundation::Value(parts[1]));
  }
  if (result.empty()) return std::nullopt;
  return result;
}

std::optional<std::string> com_qx_dmf_valueForPPDAttribute(std::string_view line, std::string_view attribute) {
  std::string key = "*" + std::string(attribute) + ":";
  // The star and the colon are part of the search, so an attribute whose name merely begins the
  // same way does not match.
  std::size_t at = line.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t start = at + key.size() + 1;  // past the separating blank
  if (start >= line.size()) return std::nullopt;
  std::ptrdiff_t end;
  // The line is taken to end in one line-end character, which is cut off, together with the
  // closing quote of a quoted value: *Key: "abc" with its newline has 12 characters, start is 7
  // and end 10, which leaves abc.
  if (line[start] == '"') {
    ++start;
    end = static_cast<std::ptrdiff_t>(line.size()) - 2;
  } else {
    end = static_cast<std::ptrdiff_t>(line.size()) - 1;
  }
  // Signed numbers are compared here, since a line that stops right after the opening quote puts
  // end before start.
  if (end < static_cast<std::ptrdiff_t>(start)) return std::nullopt;
  return std::string(line.substr(start, static_cast<std::size_t>(end) - start));
}

// MARK: - Data-store paths

namespace {

// A full path reads domain[@name="D"]/item[@key="K"]/item[@key="L"]. These openings serve both to
// build and to read paths, so the two sides stay in step.
constexpr std::string_view kDomainOpening = "domain[@name=\"";
constexpr std::string_view kItemOpening = "item[@key=\"";

// Puts a backslash before quotes and backslashes, so a key may contain either without ending its
// step early; readQuoted() takes them off again.
std::string escapeStep(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Reads quoted text from s[i] up to an unescaped '"' (or the end); i ends on
// the quote (or at the end).
std::string readQuoted(std::string_view s, std::size_t& i) {
  std::string out;
  while (i < s.size() && s[i] != '"') {
    // Only an escaped quote or backslash loses its backslash; before any other character the
    // backslash is kept as text.
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '"' || s[i + 1] == '\\')) ++i;
    out += s[i++];
  }
  return out;
}

}  // namespace

std::optional<std::string> com_qx_dmf_dataStoreDomainName(std::string_view path) {
  if (!foundation::hasPrefix(path, kDomainOpening)) return std::nullopt;
  // Reading stops at the closing quote, so a path with items after the domain gives its domain
  // name too.
  std::size_t i = kDomainOpening.size();
  std::string name = readQuoted(path, i);
  if (name.empty()) return std::nullopt;
  return name;
}

std::optional<std::vector<std::string>> com_qx_dmf_dataStoreKeyList(std::string_view path) {
  std::size_t i = 0;
  if (foundation::hasPrefix(path, kDomainOpening)) {
    i = kDomainOpening.size();
    std::size_t start = i;
    readQuoted(path, i);
    // The domain must have a name and be followed by a slash. i never passes the end of the path,
    // which substr() requires.
    if (i == start || path.substr(i, 3) != "\"]/") return std::nullopt;
    i += 3;
  }
  std::vector<std::string> keys;
  // The list ends at the first step that is not an item, and the keys read so far are kept; a
  // malformed item makes the whole result none.
  while (path.substr(i, kItemOpening.size()) == kItemOpening) {
    i += kItemOpening.size();
    std::size_t start = i;
    std::string key = readQuoted(path, i);
    if (i == start || path.substr(i, 2) != "\"]") return std::nullopt;
    i += 2;
    keys.push_back(std::move(key));
    if (i == path.size()) break;
    if (path[i] != '/') return std::nullopt;
    ++i;
  }
  if (keys.empty()) return std::nullopt;
  return keys;
}

std::string com_qx_dmf_stringByAppendingDataStorePathComponent(std::string_view path, std::string_view key) {
  // The key is escaped on the way, so it must be passed in plain form; an already escaped one
  // would be escaped twice.
  return std::string(path) + "/" + com_qx_dmf_stringByConvertingToDataStoreItemPath(key);
}

std::string com_qx_dmf_stringByConvertingToDataStoreItemPath(std::string_view key) {
  return std::string(kItemOpening) + escapeStep(key) + "\"]";
}

std::string com_qx_dmf_stringByConvertingToDataStoreDomainName(std::string_view name) {
  return std::string(kDomainOpening) + escapeStep(name) + "\"]";
}

bool com_qx_dmf_isValidDataStoreKey(std::string_view key) {
  // The limit counts UTF-16 units, not bytes: 100 two-byte letters pass, but only 50 emoji outside
  // the basic plane do.
  std::size_t n = utf16Length(key);
  return n >= 1 && n <= 100;
}

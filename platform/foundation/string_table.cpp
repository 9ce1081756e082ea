// Reader of string tables and old-style property-list text.
#include "foundation/string_table.h"

#include <cctype>

#include "foundation/property_list.h"
#include "foundation/strings.h"

namespace foundation {

namespace {

// Limits how deep parseValue and parseEntries recurse, so that text with thousands of opening
// brackets ends in an error and not in an exhausted stack. A value at depth 128 is still read; one
// at depth 129 is refused.
constexpr int kMaxDepth = 128;

// UTF-16 with a byte-order mark to UTF-8; false on unpaired surrogates.
bool utf16ToUTF8(std::string_view bytes, bool bigEndian, std::string& out) {
  // An odd count would leave half a code unit at the end. The caller has already cut off the
  // byte-order mark, and utf16BytesToUTF8 takes a count of 16-bit units, hence the division by
  // two.
  if (bytes.size() % 2) return false;
  auto text = utf16BytesToUTF8(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size() / 2, bigEndian);
  if (!text) return false;
  out = std::move(*text);
  return true;
}

// Recursive-descent reader with one cursor, pos_, shared by all its methods. A method that gives
// nothing must set message_ first and leave pos_ near the trouble, because fail() builds the error
// from these two. The text is held as a view and must outlive the parser.
class Parser {
 public:
  explicit Parser(std::string_view t) : t_(t) {}

  std::optional<Value> parseDocument(Error* error) {
    skip();
    if (unterminatedComment_) {
      message_ = "unterminated comment";
      return fail(error);
    }
    std::optional<Value> result;
    if (atEnd()) {
      // Text of nothing but blanks and comments counts as a table without entries, not as an
      // error.
      result = Value(Dictionary{});
    } else if (peek() == '{' || peek() == '(' || peek() == '<') {
      result = parseValue(0);
      if (!result) return fail(error);
      skip();
      if (!atEnd()) {
        // A document like `"a" = "b";` starts with a string; anything after a
        // container is garbage.
        message_ = "unexpected text after the value";
        return fail(error);
      }
    } else {
      // Either a lone string or top-level dictionary entries.
      std::size_t start = pos_;
      // The first string alone does not tell a lone string from the key of an entry. It is read
      // once to see what follows; if text remains, the cursor goes back and parseEntries reads the
      // same string again as its first key.
      auto first = parseString();
      if (!first) return fail(error);
      skip();
      if (atEnd()) return Value(*first);
      pos_ = start;
      auto dict = parseEntries(0, /*braced=*/false);
      if (!dict) return fail(error);
      result = Value(std::move(*dict));
    }
    return result;
  }

 private:
  // Turns message_ and the cursor's line into the error. Only parseDocument calls it, so nested
  // methods hand failure up as an empty optional and the first message set survives.
  std::optional<Value> fail(Error* error) {
    setError(error, Error(kCocoaErrorDomain, kPropertyListReadCorruptError,
                          {{kLocalizedDescriptionKey, format("Malformed text on line %d: %@", line(), message_)}}));
    return std::nullopt;
  }

  // Counts line ends before the cursor, starting from 1. This scans the text again, which is
  // acceptable because it runs only once, on failure.
  int line() const {
    int n = 1;
    for (std::size_t i = 0; i < pos_ && i < t_.size(); ++i)
      if (t_[i] == '\n') ++n;
    return n;
  }

  bool atEnd() const { return pos_ >= t_.size(); }
  char peek() const { return t_[pos_]; }

  // Moves past blanks and both kinds of comment, in any mixture. It has no result to report an
  // open comment with, so it sets unterminatedComment_ and puts the cursor at the end of the text;
  // callers that would take the end as a normal finish have to look at the flag.
  void skip() {
    while (!atEnd()) {
      char c = peek();
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < t_.size() && t_[pos_ + 1] == '/') {
        while (!atEnd() && peek() != '\n') ++pos_;
      } else if (c == '/' && pos_ + 1 < t_.size() && t_[pos_ + 1] == '*') {
        auto end = t_.find("*/", pos_ + 2);
        if (end == std::string_view::npos) {
          pos_ = t_.size();
          unterminatedComment_ = true;
          return;
        }
        pos_ = end + 2;
      } else {
        return;
      }
    }
  }

  // Characters allowed in a string without quotes. As "/" and ":" are among them, a//b in the
  // middle of a bare word stays part of the word; a comment is recognised only where skip() runs,
  // between tokens.
  static bool bareChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '/' || c == ':' || c == '.' ||
           c == '-';
  }

  std::optional<std::string> parseString() {
    if (unterminatedComment_) {
      message_ = "unterminated comment";
      return std::nullopt;
    }
    if (atEnd()) {
      message_ = "unexpected end of text";
      return std::nullopt;
    }
    char q = peek();
    if (q == '"' || q == '\'') return parseQuoted(q);
    std::size_t start = pos_;
    while (!atEnd() && bareChar(peek())) ++pos_;
    // No character was taken, so the cursor stands on punctuation such as ";" or "=". Without this
    // check an empty key or value would be accepted here.
    if (pos_ == start) {
      message_ = format("unexpected character '%c'", peek());
      return std::nullopt;
    }
    return std::string(t_.substr(start, pos_ - start));
  }

  // Starts on the opening quote and ends just behind the matching one. The other kind of quote is
  // ordinary text inside, and so are raw line ends.
  std::optional<std::string> parseQuoted(char q) {
    ++pos_;
    std::string out;
    while (true) {
      if (atEnd()) {
        message_ = "unterminated string";
        return std::nullopt;
      }
      char c = t_[pos_++];
      if (c == q) return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (atEnd()) {
        message_ = "unterminated string";
        return std::nullopt;
      }
      char e = t_[pos_++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case 'U': case 'u': {
          std::uint32_t cp = 0;
          int digits = 0;
          // Takes one to four hex digits and stops at the first other character, so \U41 followed
          // by a blank gives "A" just as \U0041 does.
          while (digits < 4 && !atEnd() && std::isxdigit(static_cast<unsigned char>(peek()))) {
            char h = t_[pos_++];
            cp = cp * 16 + static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(h)) ? h - '0'
                                                                                                : (std::tolower(h) - 'a' + 10));
            ++digits;
          }
          if (digits == 0) {
            message_ = "bad \\U escape";
            return std::nullopt;
          }
          // Characters above U+FFFF are written as two escapes in a row. For \UD83D\UDE00 the sum
          // is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          if (cp >= 0xD800 && cp <= 0xDBFF && pos_ + 1 < t_.size() && t_[pos_] == '\\' &&
              (t_[pos_ + 1] == 'U' || t_[pos_ + 1] == 'u')) {
            std::size_t save = pos_;
            pos_ += 2;
            std::uint32_t lo = 0;
            int n = 0;
            while (n < 4 && !atEnd() && std::isxdigit(static_cast<unsigned char>(peek()))) {
              char h = t_[pos_++];
              lo = lo * 16 + static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(h)) ? h - '0'
                                                                                                  : (std::tolower(h) - 'a' + 10));
              ++n;
            }
            if (n == 4 && lo >= 0xDC00 && lo <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else {
              // The second escape is no low half, so the cursor returns to its backslash. cp is
              // still a lone high half and the next check refuses it.
              pos_ = save;
            }
          }
          if (cp >= 0xD800 && cp <= 0xDFFF) {
            message_ = "unpaired surrogate in \\U escape";
            return std::nullopt;
          }
          appendUTF8(out, cp);
          break;
        }
        default:
          // Octal escape of up to three digits: \101 runs through 1, 8 and 65, which is "A".
          if (e >= '0' && e <= '7') {
            int v = e - '0';
            for (int k = 0; k < 2 && !atEnd() && peek() >= '0' && peek() <= '7'; ++k) v = v * 8 + (t_[pos_++] - '0');
            out += static_cast<char>(v);
          } else {
            out += e;  // \" \\ \' and any other character stand for themselves
          }
      }
    }
  }

  // Reads one value, choosing by its first character: "{" a dictionary, "(" an array, "<" data,
  // anything else a string. Each container passes depth + 1 to what it holds, so depth counts the
  // containers around a value.
  std::optional<Value> parseValue(int depth) {
    if (depth > kMaxDepth) {
      message_ = "nesting too deep";
      return std::nullopt;
    }
    skip();
    if (atEnd() || unterminatedComment_) {
      message_ = unterminatedComment_ ? "unterminated comment" : "unexpected end of text";
      return std::nullopt;
    }
    char c = peek();
    if (c == '{') {
      ++pos_;
      auto d = parseEntries(depth + 1, true);
      if (!d) return std::nullopt;
      return Value(std::move(*d));
    }
    if (c == '(') {
      ++pos_;
      Array a;
      skip();
      // The empty array is handled before the loop, since the loop expects a value at each turn.
      if (!atEnd() && peek() == ')') {
        ++pos_;
        return Value(std::move(a));
      }
      while (true) {
        auto v = parseValue(depth + 1);
        if (!v) return std::nullopt;
        a.push_back(std::move(*v));
        skip();
        if (atEnd()) {
          message_ = "unterminated array";
          return std::nullopt;
        }
        if (peek() == ',') {
          ++pos_;
          skip();
          // A comma may stand before the closing bracket: (a, b,) holds two values. Without this
          // look ahead the next parseValue would fail on ")".
          if (!atEnd() && peek() == ')') {
            ++pos_;
            return Value(std::move(a));
          }
          continue;
        }
        if (peek() == ')') {
          ++pos_;
          return Value(std::move(a));
        }
        message_ = "expected ',' or ')' in array";
        return std::nullopt;
      }
    }
    if (c == '<') {
      ++pos_;
      Data d;
      // Holds the first digit of a pair until the second arrives; -1 means none is waiting. For
      // <0F A1> it becomes 0, then F completes the byte 0x0F. Because skip() runs before each
      // digit, blanks may stand anywhere, even within a pair.
      int half = -1;
      while (true) {
        skip();
        if (atEnd()) {
          message_ = "unterminated data";
          return std::nullopt;
        }
        char h = t_[pos_++];
        if (h == '>') break;
        if (!std::isxdigit(static_cast<unsigned char>(h))) {
          message_ = "bad character in data";
          return std::nullopt;
        }
        int v = std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : std::tolower(h) - 'a' + 10;
        if (half < 0) {
          half = v;
        } else {
          d.push_back(static_cast<std::uint8_t>(half * 16 + v));
          half = -1;
        }
      }
      // A digit still waiting at ">" has no partner, so the data is refused rather than padded.
      if (half >= 0) {
        message_ = "odd number of hex digits in data";
        return std::nullopt;
      }
      return Value(std::move(d));
    }
    auto s = parseString();
    if (!s) return std::nullopt;
    return Value(std::move(*s));
  }

  // Reads entries up to "}" when braced, or up to the end of the text when not. The opening brace
  // has already been taken by the caller. Each entry needs its ";", the last one too, so {a = b}
  // is an error.
  std::optional<Dictionary> parseEntries(int depth, bool braced) {
    Dictionary d;
    while (true) {
      skip();
      // This must come before the test for the end: skip() leaves the cursor there after an open
      // comment, and entries without braces would otherwise seem complete.
      if (unterminatedComment_) {
        message_ = "unterminated comment";
        return std::nullopt;
      }
      if (atEnd()) {
        if (braced) {
          message_ = "unterminated dictionary";
          return std::nullopt;
        }
        return d;
      }
      if (braced && peek() == '}') {
        ++pos_;
        return d;
      }
      auto key = parseString();
      if (!key) return std::nullopt;
      skip();
      // A key without a value stands for itself, so "Cancel"; is stored as Cancel = Cancel.
      if (!atEnd() && peek() == ';') {
        ++pos_;
        d.set(*key, Value(*key));
        continue;
      }
      if (atEnd() || peek() != '=') {
        message_ = format("expected '=' after key \"%@\"", *key);
        return std::nullopt;
      }
      ++pos_;
      auto v = parseValue(depth);
      if (!v) return std::nullopt;
      skip();
      if (atEnd() || peek() != ';') {
        message_ = format("expected ';' after the value of \"%@\"", *key);
        return std::nullopt;
      }
      ++pos_;
      d.set(*key, std::move(*v));
    }
  }

  std::string_view t_;
  std::size_t pos_ = 0;
  bool unterminatedComment_ = false;
  std::string message_;
};

}  // namespace

std::optional<Value> parseOldStylePropertyList(std::string_view text, Error* error) {
  return Parser(text).parseDocument(error);
}

// Works in two steps: the bytes are brought to UTF-8 in text, then the syntax is chosen from how
// that text begins. Whatever the syntax, the result must be a dictionary holding only strings.
std::optional<Dictionary> parseStringTable(std::string_view bytes, Error* error) {
  std::string text;
  // A binary property list is not text, so it has to be set aside before the UTF-8 check, which
  // could refuse its bytes.
  if (hasPrefix(bytes, "bplist")) {
    text.assign(bytes);
  } else
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE && static_cast<unsigned char>(bytes[1]) == 0xFF) {
    if (!utf16ToUTF8(bytes.substr(2), true, text)) goto bad_encoding;
  } else if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
             static_cast<unsigned char>(bytes[1]) == 0xFE) {
    if (!utf16ToUTF8(bytes.substr(2), false, text)) goto bad_encoding;
  } else {
    // The mark is neither a blank nor part of a key, so it is dropped before parsing.
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (!isValidUTF8(bytes)) goto bad_encoding;
    text.assign(bytes);
  }
  {
    // head only serves to recognise the format. The readers get the whole text, so line numbers in
    // errors still count leading blank lines. The braces around this part keep the jumps to
    // bad_encoding from crossing the initialisation of its variables, which C++ forbids.
    std::string_view head = text;
    while (!head.empty() && std::isspace(static_cast<unsigned char>(head.front()))) head.remove_prefix(1);
    std::optional<Value> value;
    // A "<" alone would not decide it, because old-style data such as <0fa1> starts with it as
    // well.
    if (hasPrefix(head, "<?xml") || hasPrefix(head, "<plist") || hasPrefix(text, "bplist")) {
      value = readPropertyList(std::string_view(text), error);
    } else {
      value = parseOldStylePropertyList(text, error);
    }
    if (!value) return std::nullopt;
    if (!value->isDictionary()) {
      setError(error, Error(kCocoaErrorDomain, kPropertyListReadCorruptError,
                            {{kLocalizedDescriptionKey, std::string("A string table must hold key-value pairs")}}));
      return std::nullopt;
    }
    // One value of another type, such as a nested dictionary, fails the whole table; the error
    // names its key.
    for (auto [k, v] : *value->dictionary()) {
      if (!v.isString()) {
        setError(error, Error(kCocoaErrorDomain, kPropertyListReadCorruptError,
                              {{kLocalizedDescriptionKey, format("The value of \"%@\" is not a string", k)}}));
        return std::nullopt;
      }
    }
    return *value->dictionary();
  }
bad_encoding:
  setError(error, Error(kCocoaErrorDomain, kPropertyListReadCorruptError,
                        {{kLocalizedDescriptionKey, std::string("The string table is not valid UTF-8 or UTF-16")}}));
  return std::nullopt;
}

std::string quotedStringsFileText(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // Quotes and backslashes get a backslash in front, which parseQuoted removes again: a"b is
    // written as "a\"b". Tabs and other characters go out unchanged, as the parser accepts them
    // raw.
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

}  // namespace foundation

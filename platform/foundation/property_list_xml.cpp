// The XML property-list format: a strict reader on libxml2's SAX2 interface
// (no network, no entity substitution, no DTD loading, no tree) and a writer of the conventional
// layout (tab indentation, base64 data, ISO 8601 dates).
#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/property_list_private.h"
#include "foundation/strings.h"

namespace foundation::detail {

namespace {

// libxml2's own nesting limit is 256 without XML_PARSE_HUGE; ours matches it
// so the reader's recursion is bounded even if that changes.
constexpr int kMaxDepth = 256;

// The header leaves <plist> open. writeXMLPropertyList adds the closing tag after the value, so
// the two strings have to stay in step.
constexpr const char* kXMLHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

bool isXMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The result is a view into s, so it is good only while the text behind s lives and is unchanged.
std::string_view trimmedXMLSpace(std::string_view s) {
  while (!s.empty() && isXMLSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isXMLSpace(s.back())) s.remove_suffix(1);
  return s;
}


// --- Scalar readings ----------------------------------------------------------

// Decimal or 0x-hexadecimal, optionally signed, from INT64_MIN to UINT64_MAX.
enum class IntegerResult { Ok, Malformed, OutOfRange };

// Takes at most one sign, then an optional 0x prefix, and gathers the digits as an unsigned
// magnitude, applying the sign last. *out is written only when the result is Ok. An overflow is
// reported as soon as it is met, so characters after that digit are not examined.
IntegerResult parseInteger(std::string_view text, Value* out) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // A prefix counts only when something follows it. A bare "0x" stays in base 10 and fails at the
  // 'x' as Malformed. A leading zero alone does not mean octal: "010" is 10.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return IntegerResult::Malformed;
  std::uint64_t magnitude = 0;
  for (char c : text) {
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return IntegerResult::Malformed;
    // Tests before multiplying, because the unsigned product would wrap silently. With magnitude
    // 1844674407370955161 in base 10, digit 5 passes and gives UINT64_MAX, while digit 6 lowers
    // the quotient to 1844674407370955160 and is out of range.
    if (magnitude > (UINT64_MAX - digit) / static_cast<unsigned>(base)) return IntegerResult::OutOfRange;
    magnitude = magnitude * static_cast<unsigned>(base) + digit;
  }
  constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(INT64_MAX);
  if (negative) {
    // The negative side reaches one further than the positive: 9223372036854775808 is allowed
    // here. That magnitude has no positive int64 counterpart to negate, so it is mapped to
    // INT64_MIN directly.
    if (magnitude > kMaxPositive + 1) return IntegerResult::OutOfRange;
    *out = Value(magnitude == kMaxPositive + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude));
  } else {
    *out = Value(static_cast<unsigned long long>(magnitude));
  }
  return IntegerResult::Ok;
}

// A decimal floating-point number, or inf / infinity / nan (any case, signed).
bool parseReal(std::string_view text, double* out) {
  // The sign is taken off here and applied to the result. from_chars does not accept a leading
  // '+', and negating at the end keeps "-0" a negative zero.
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  std::string lower = lowercase(text);
  if (lower == "inf" || lower == "infinity") {
    *out = negative ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  if (lower == "nan") {
    *out = std::nan("");
    return true;
  }
  // Digits, an optional fraction and an optional exponent; nothing else
  // (from_chars alone would also take hexadecimal and "infinity" forms).
  std::size_t i = 0, digits = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  // At least one digit is needed on either side of the point, so "5." and ".5" pass while "." and
  // an empty text fail. A second sign, as in "+-1", also ends here because the scan stops at once.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    std::size_t expDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  if (i != text.size()) return false;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The form is already checked, so what remains is mainly range: a number too large for a double,
  // such as "1e999", gives an error code and is refused, not turned into infinity.
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  *out = negative ? -value : value;
  return true;
}

// Days from 1970-01-01 to a Gregorian date, negative before it. The caller must pass a valid month
// and day, as nothing is checked here.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end, where it shifts no later month.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are moved down first to get a floor. January
  // of year 0 becomes year -1, which gives era -1 and yoe 399, keeping yoe within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // The formula gives the days before each month counted from March: 0 for March, 31 for April, 61
  // for May. January 1 gives 1532 / 5 = 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years or 146097 days, and the last constant moves day zero to 1970-01-01. For
  // that date era is 4, yoe 369 and doe 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Exactly "YYYY-MM-DDTHH:MM:SSZ", a real day of the calendar.
bool parseDate(std::string_view text, Date* out) {
  // The exact length makes every fixed index below valid and rules out fractions of a second and
  // zone offsets.
  if (text.size() != 20) return false;
  auto number = [&](std::size_t at, std::size_t n, unsigned* value) {
    *value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      *value = *value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return true;
  };
  unsigned y, mo, d, h, mi, s;
  if (!number(0, 4, &y) || text[4] != '-' || !number(5, 2, &mo) || text[7] != '-' || !number(8, 2, &d) ||
      text[10] != 'T' || !number(11, 2, &h) || text[13] != ':' || !number(14, 2, &mi) || text[16] != ':' ||
      !number(17, 2, &s) || text[19] != 'Z')
    return false;
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // The month has to be checked before it indexes kDays on the next line. Second 60 is refused, so
  // leap seconds cannot be given.
  if (mo < 1 || mo > 12 || h > 23 || mi > 59 || s > 59) return false;
  unsigned monthDays = kDays[mo - 1] + (mo == 2 && leap ? 1 : 0);
  // 2023-02-29 fails because monthDays is 28. 2000-02-29 passes because a year divisible by 400 is
  // a leap year, though 1900 is not.
  if (d < 1 || d > monthDays) return false;
  double unix = static_cast<double>(daysFromCivil(y, mo, d)) * 86400.0 + h * 3600.0 + mi * 60.0 + s;
  *out = Date::fromUnixTime(unix);
  return true;
}

// Returns -1 for anything outside the alphabet, '=' included. decodeBase64 relies on that to
// refuse padding in the first two places of a group.
int base64Digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard base64 with padding; XML white space may appear anywhere.
bool decodeBase64(std::string_view text, Data* out) {
  std::string compact;
  compact.reserve(text.size());
  for (char c : text)
    if (!isXMLSpace(c)) compact += c;
  // With white space gone the text has to be whole groups of four, so missing padding is an error.
  // Empty text passes and gives empty data.
  if (compact.size() % 4 != 0) return false;
  out->clear();
  out->reserve(compact.size() / 4 * 3);
  for (std::size_t i = 0; i < compact.size(); i += 4) {
    // Padding may stand only in the last group; a '=' anywhere earlier is malformed.
    bool last = i + 4 == compact.size();
    int a = base64Digit(compact[i]), b = base64Digit(compact[i + 1]);
    if (a < 0 || b < 0) return false;
    char c3 = compact[i + 2], c4 = compact[i + 3];
    if (c3 == '=') {
      if (!last || c4 != '=') return false;
      // One byte from two digits: "QQ==" has a and b both 16, so 16 << 2 | 16 >> 4 is 65.
      out->push_back(static_cast<std::uint8_t>(a << 2 | b >> 4));
      continue;
    }
    int c = base64Digit(c3);
    if (c < 0) return false;
    if (c4 == '=') {
      if (!last) return false;
      out->push_back(static_cast<std::uint8_t>(a << 2 | b >> 4));
      out->push_back(static_cast<std::uint8_t>((b & 15) << 4 | c >> 2));
      continue;
    }
    int d = base64Digit(c4);
    if (d < 0) return false;
    // Four digits of six bits become three bytes. "TWFu" reads as 19, 22, 5, 46 and gives 77, 97
    // and 110.
    out->push_back(static_cast<std::uint8_t>(a << 2 | b >> 4));
    out->push_back(static_cast<std::uint8_t>((b & 15) << 4 | c >> 2));
    out->push_back(static_cast<std::uint8_t>((c & 3) << 6 | d));
  }
  return true;
}

// --- Reader ---------------------------------------------------------------------

enum class Element { Plist, Array, Dict, Key, String, Integer, Real, Date, Data, True, False };

// Elements that can stand as a value. <plist> and <key> are left out because start() handles them
// by position, and a <key> that reaches the table lookup is an error.
constexpr std::pair<std::string_view, Element> kValueElements[] = {
    {"dict", Element::Dict},       {"array", Element::Array}, {"string", Element::String},
    {"integer", Element::Integer}, {"real", Element::Real},   {"date", Element::Date},
    {"data", Element::Data},       {"true", Element::True},   {"false", Element::False},
};

std::string elementName(Element e) {
  if (e == Element::Plist) return "plist";
  if (e == Element::Key) return "key";
  for (auto [name, element] : kValueElements)
    if (element == e) return std::string(name);
  return "?";
}

// Reads the document as libxml2 parses it (SAX2), without building a tree:
// a stack of the open elements collects each container's values. The first
// problem stops the parser.
class Reader {
 public:
  Reader(xmlParserCtxtPtr context, Error* error) : context_(context), error_(error) {}

  // The value of a parse that ran to its end, or nullopt (the error filled)
  // after a problem of ours.
  std::optional<Value> finish() {
    // After a failure the error is already filled, so nothing is reported again. A successful call
    // moves the result out and is meant to happen once, after the parse.
    if (failed_) return std::nullopt;
    if (!sawRoot_) return fail("The document has no root element.");
    return std::move(result_);
  }
  bool failed() const { return failed_; }

  // Replaces only the handlers the reader needs. The others keep what libxml2 put in the table,
  // which is why a document object can still exist after the parse.
  static void installOn(xmlSAXHandler* sax) {
    sax->startElementNs = &Reader::onStart;
    sax->endElementNs = &Reader::onEnd;
    sax->characters = &Reader::onCharacters;
    // White space that libxml2 judges ignorable goes the same way as other text, so a <string>
    // made only of blanks keeps them.
    sax->ignorableWhitespace = &Reader::onCharacters;
    sax->cdataBlock = &Reader::onCharacters;
    sax->reference = &Reader::onReference;
    // Declared entities are never looked up, so never expanded: a reference
    // to one is an error (onReference, or libxml2's undeclared entity).
    sax->getEntity = &Reader::onGetEntity;
    // With no handler, a comment or processing instruction inside a leaf simply disappears, and
    // the text on both sides is joined in text_.
    sax->comment = nullptr;
    sax->processingInstruction = nullptr;
    sax->serror = &Reader::onError;
  }

 private:
  // One open element. The bottom frame is <plist>, and each frame above it is a child of the one
  // below.
  struct Frame {
    Element element;
    long line;         // where the element starts
    Value container;   // the array or dictionary being filled
    // Doubles as the dictionary's state: null means a <key> must come next, non-null means a value
    // must.
    Value* slot = nullptr;  // a dictionary's entry for the key waiting for its value
    std::string key;        // that key
    long keyLine = 0;
    bool hasValue = false;  // <plist> got its value
  };

  // Depends on readXMLPropertyList having stored the reader in _private before parsing starts, as
  // the callbacks receive only the parser context.
  static Reader& of(void* context) { return *static_cast<Reader*>(static_cast<xmlParserCtxtPtr>(context)->_private); }

  static void onStart(void* context, const xmlChar* localName, const xmlChar*, const xmlChar*, int, const xmlChar**,
                      int attributeCount, int, const xmlChar** attributes) {
    of(context).start(reinterpret_cast<const char*>(localName), attributeCount, attributes);
  }
  static void onEnd(void* context, const xmlChar*, const xmlChar*, const xmlChar*) { of(context).end(); }
  static void onCharacters(void* context, const xmlChar* text, int length) {
    of(context).characters(std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
  }
  static void onReference(void* context, const xmlChar* name) {
    of(context).fail("Entity references are not allowed (&" + std::string(reinterpret_cast<const char*>(name)) + ";)",
                     of(context).line());
  }
  // Predefined entities such as &amp; and &lt; still resolve; other names give null.
  static xmlEntityPtr onGetEntity(void*, const xmlChar* name) { return xmlGetPredefinedEntity(name); }
  // libxml2's own errors are read from the context at the end; nothing is printed.
  static void onError(void*, xmlErrorPtr) {}

  long line() const { return xmlSAX2GetLineNumber(context_); }

  std::nullopt_t fail(const std::string& what, long at = 0) {
    // Only the first problem is kept; later ones are often consequences of it and would overwrite
    // the useful message.
    if (failed_) return std::nullopt;
    failed_ = true;
    std::string text = what;
    if (at > 0) text += format(" (line %ld)", at);
    if (text.back() != '.') text += '.';
    setError(error_, propertyListReadError(text));
    xmlStopParser(context_);
    return std::nullopt;
  }

  // <key> counts as a leaf too: its text is collected in text_ like that of a <string>.
  bool isLeaf(const Frame& f) const { return f.element != Element::Plist && f.element != Element::Array && f.element != Element::Dict; }

  // Checks whether the element may stand at this place and pushes a frame for it. The order of the
  // tests matters: the root first, then what the open parent allows, then the element's own name.
  void start(const char* name, int attributeCount, const xmlChar** attributes) {
    if (failed_) return;
    long at = line();
    std::string_view element(name);
    if (stack_.empty()) {
      if (sawRoot_) return;  // libxml2 refuses a second root itself
      sawRoot_ = true;
      if (element != "plist") {
        fail("The root element is <" + std::string(element) + ">, not <plist>", at);
        return;
      }
      // Attributes come as (name, prefix, URI, value start, value end).
      for (int i = 0; i < attributeCount; ++i) {
        const xmlChar** a = attributes + 5 * i;
        // Only an unprefixed version attribute is examined. Other attributes are ignored, and a
        // <plist> without a version is accepted.
        if (xmlStrcmp(a[0], reinterpret_cast<const xmlChar*>("version")) != 0 || a[1]) continue;
        // The value is a pair of pointers into the parser's text, not a terminated string, so its
        // length comes from their difference.
        std::string version(reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3]));
        if (version != "1.0") {
          fail("Unknown property-list version \"" + version + "\"", at);
          return;
        }
      }
      stack_.push_back(Frame{Element::Plist, at});
      return;
    }
    Frame& top = stack_.back();
    if (isLeaf(top)) {
      fail("<" + elementName(top.element) + "> holds an element <" + std::string(element) + ">", at);
      return;
    }
    if (top.element == Element::Plist && top.hasValue) {
      fail("<plist> holds more than one value; <" + std::string(element) + "> follows the first", at);
      return;
    }
    if (top.element == Element::Dict) {
      if (!top.slot) {
        if (element != "key") {
          fail("<" + std::string(element) + "> in <dict> where a <key> belongs", at);
          return;
        }
        // One buffer serves all leaves because they cannot nest. It has to be emptied as each
        // opens, or the text of the previous one would run into it.
        text_.clear();
        stack_.push_back(Frame{Element::Key, at});
        return;
      }
      // A second <key> while a slot is waiting means the first never got its value. The line
      // reported is that of the first key.
      if (element == "key") {
        fail("The key \"" + top.key + "\" has no value", top.keyLine);
        return;
      }
    }
    // The stack also counts <plist>, so up to 256 elements may be open beneath it. With 257 frames
    // in place the next value is refused, whether it is a container or a leaf.
    if (stack_.size() > static_cast<std::size_t>(kMaxDepth)) {
      fail("Containers are nested too deeply", at);
      return;
    }
    for (auto [known, kind] : kValueElements) {
      if (element != known) continue;
      text_.clear();
      stack_.push_back(Frame{kind, at});
      // Containers are created on opening, so an empty <dict/> or <array/> yields an empty value
      // and children can be added as they end.
      if (kind == Element::Dict) stack_.back().container = Value(Dictionary());
      if (kind == Element::Array) stack_.back().container = Value(Array());
      return;
    }
    if (element == "key") fail("<key> outside a dictionary", at);
    else fail("Unknown element <" + std::string(element) + ">", at);
  }

  void characters(std::string_view text) {
    if (failed_ || stack_.empty()) return;
    Frame& top = stack_.back();
    if (isLeaf(top)) {
      // The text of one leaf may arrive in several pieces, for instance around a CDATA section, so
      // it is appended and read only when the element ends.
      text_.append(text);
      return;
    }
    // Between the elements of a container only white space may stand.
    std::string_view shown = trimmedXMLSpace(text);
    if (!shown.empty())
      fail("Unexpected text \"" + std::string(shown.substr(0, 32)) + "\" in <" + elementName(top.element) + ">",
           line());
  }

  // Turns the closing element into a value and hands it to its parent. A <key> instead opens a
  // slot in its dictionary, and <plist> only checks that it got a value. After a failure frames
  // may be left on the stack, which does no harm because every later event returns at the first
  // line.
  void end() {
    if (failed_ || stack_.empty()) return;
    Frame& frame = stack_.back();
    std::optional<Value> value;
    switch (frame.element) {
      case Element::Plist:
        if (!frame.hasValue) fail("<plist> holds no value", frame.line);
        stack_.pop_back();
        return;
      case Element::Dict:
        if (frame.slot) {
          fail("The key \"" + frame.key + "\" has no value", frame.keyLine);
          return;
        }
        [[fallthrough]];
      case Element::Array: value = std::move(frame.container); break;
      case Element::Key: {
        // Copied out because pop_back destroys the frame that the reference points to.
        long keyLine = frame.line;
        stack_.pop_back();
        // This is always a dictionary: start() pushes a <key> only when one is on top.
        Frame& dict = stack_.back();
        // The entry is made now and filled when the value ends, which fixes the key order and
        // shows a duplicate before its value is read. The slot pointer has to stay good until
        // then, even when stack_ grows and moves its frames.
        auto [slot, inserted] = dict.container.dictionary()->tryEmplace(text_);
        if (!inserted) {
          fail("Duplicate dictionary key \"" + text_ + "\"", keyLine);
          return;
        }
        dict.slot = slot;
        dict.key = text_;
        dict.keyLine = keyLine;
        return;
      }
      default:
        value = leafValue(frame);
        // leafValue has already reported the problem.
        if (!value) return;
    }
    stack_.pop_back();
    // There is always a parent here, since <plist> is the bottom frame and returned above. The
    // frame reference is dead after the pop, so only value may be used.
    Frame& parent = stack_.back();
    switch (parent.element) {
      case Element::Plist:
        result_ = std::move(*value);
        parent.hasValue = true;
        break;
      case Element::Array: parent.container.array()->push_back(std::move(*value)); break;
      case Element::Dict:
        *parent.slot = std::move(*value);
        // Clearing the slot makes the dictionary expect a <key> again.
        parent.slot = nullptr;
        break;
      default: break;  // leaves hold no elements
    }
  }

  std::optional<Value> leafValue(const Frame& leaf) {
    const std::string name = elementName(leaf.element);
    // Numbers, dates and the boolean elements ignore surrounding white space. Strings take text_
    // untrimmed, as their blanks are content, and decodeBase64 skips white space itself.
    std::string_view content = trimmedXMLSpace(text_);
    switch (leaf.element) {
      // Moving leaves text_ in an unspecified state, which is fine because start() clears it
      // before the next leaf.
      case Element::String: return Value(std::move(text_));
      case Element::True:
      case Element::False:
        // White space between the tags is tolerated; anything else is an error.
        if (!content.empty()) return fail("<" + name + "> must be empty", leaf.line);
        return Value(leaf.element == Element::True);
      case Element::Integer: {
        Value value;
        switch (parseInteger(content, &value)) {
          case IntegerResult::Ok: return value;
          case IntegerResult::OutOfRange:
            return fail("The integer " + std::string(content.substr(0, 48)) + " does not fit a 64-bit integer",
                        leaf.line);
          case IntegerResult::Malformed:
            return fail("Malformed integer \"" + std::string(content.substr(0, 48)) + "\"", leaf.line);
        }
        return std::nullopt;
      }
      case Element::Real: {
        double value = 0;
        if (!parseReal(content, &value))
          return fail("Malformed real \"" + std::string(content.substr(0, 48)) + "\"", leaf.line);
        return Value(value);
      }
      case Element::Date: {
        Date date;
        if (!parseDate(content, &date))
          return fail("Malformed date \"" + std::string(content.substr(0, 48)) + "\" (expected YYYY-MM-DDTHH:MM:SSZ)",
                      leaf.line);
        return Value(date);
      }
      default: {
        Data data;
        if (!decodeBase64(text_, &data)) return fail("Malformed base64 in <data>", leaf.line);
        return Value(std::move(data));
      }
    }
  }

  xmlParserCtxtPtr context_;
  Error* error_;
  std::vector<Frame> stack_;
  std::string text_;  // the text of the open leaf (leaves hold no elements)
  // Set when the element directly under <plist> ends, and handed over by finish().
  std::optional<Value> result_;
  bool sawRoot_ = false;
  bool failed_ = false;
};

// --- Writer ---------------------------------------------------------------------

// Characters XML 1.0 cannot carry at all, even as character references.
bool hasCharacterXMLCannotHold(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Without the cast, bytes above 0x7F would be negative where char is signed and would count as
    // control characters. In UTF-8 such bytes belong to longer sequences, so testing single bytes
    // against 0x20 is exact.
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return true;
    // U+FFFE and U+FFFF
    if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(s[i + 2]) == 0xBE || static_cast<unsigned char>(s[i + 2]) == 0xBF))
      return true;
  }
  return false;
}

// Meant for element content only: quotation marks are left as they are, which would not do inside
// an attribute value.
void appendEscaped(std::string_view s, std::string& out) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // A bare carriage return would be read back as a line feed.
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
}

// Encodes everything first and then breaks it into indented lines. At level 1 the width is 76 - 8
// = 68; from level 8 on it stays at 16, so deep nesting cannot push it to zero. Empty data adds no
// lines.
void appendBase64(const Data& data, int level, std::string& out) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  encoded.reserve((data.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < data.size(); i += 3) {
    // Three bytes are packed into 24 bits and cut into four digits. A lone byte 65 gives 16 and
    // 16, written as "QQ", and the two places without a byte behind them become '='.
    std::uint32_t n = static_cast<std::uint32_t>(data[i]) << 16;
    if (i + 1 < data.size()) n |= static_cast<std::uint32_t>(data[i + 1]) << 8;
    if (i + 2 < data.size()) n |= data[i + 2];
    encoded += kDigits[n >> 18 & 63];
    encoded += kDigits[n >> 12 & 63];
    encoded += i + 1 < data.size() ? kDigits[n >> 6 & 63] : '=';
    encoded += i + 2 < data.size() ? kDigits[n & 63] : '=';
  }
  // Lines of at most 76 columns counting a tab as 8, in whole groups of four.
  std::size_t width = static_cast<std::size_t>(std::max(16, 76 - 8 * level)) / 4 * 4;
  std::string indent(static_cast<std::size_t>(level), '\t');
  for (std::size_t i = 0; i < encoded.size(); i += width) {
    out += indent;
    out.append(encoded, i, width);
    out += '\n';
  }
}

// Writes the tree recursively, each value on its own lines at its own indentation. On failure the
// error is set and out is left with partial text, so the caller must discard it.
class Writer {
 public:
  explicit Writer(Error* error) : error_(error) {}

  bool write(const Value& value, int level, std::string& out) {
    std::string indent(static_cast<std::size_t>(level), '\t');
    out += indent;
    switch (value.type()) {
      case Value::Type::Null:
        setError(error_, propertyListWriteError("Property lists cannot hold null values."));
        return false;
      case Value::Type::Boolean:
        out += *value.boolean() ? "<true/>\n" : "<false/>\n";
        return true;
      case Value::Type::Integer:
        out += "<integer>";
        // Values that integer() does not give are written from the unsigned reading, which covers
        // those above INT64_MAX. parseInteger reads that range back.
        if (auto i = value.integer()) out += std::to_string(*i);
        else out += std::to_string(*value.unsignedInteger());
        out += "</integer>\n";
        return true;
      case Value::Type::Real: {
        // The shortest text that reads back to the same double.
        char buffer[64];
        // NaN is spelled by hand so that the text is the plain "nan" parseReal accepts. strcpy
        // returns the buffer, so adding 3 gives the end of the text, matching the end pointer from
        // to_chars. Infinities come out as "inf" and "-inf", which parseReal also takes.
        double d = *value.real();
        auto end = std::isnan(d) ? std::strcpy(buffer, "nan") + 3
                                 : std::to_chars(buffer, buffer + sizeof buffer, d).ptr;
        out += "<real>";
        out.append(buffer, end);
        out += "</real>\n";
        return true;
      }
      case Value::Type::String:
        if (!checkText(*value.string())) return false;
        out += "<string>";
        appendEscaped(*value.string(), out);
        out += "</string>\n";
        return true;
      case Value::Type::Date: {
        // The range test below is written as a negation so that a NaN time, for which both
        // comparisons are false, is refused too.
        double unix = value.date()->timeIntervalSince1970();
        // Years 1 to 9999 have the four digits the date form allows.
        if (!(unix >= -62135596800.0 && unix < 253402300800.0)) {
          setError(error_, propertyListWriteError("The date " + value.date()->description() +
                                                  " cannot be written in an XML property list."));
          return false;
        }
        out += "<date>" + value.date()->iso8601() + "</date>\n";
        return true;
      }
      case Value::Type::Data:
        out += "<data>\n";
        appendBase64(*value.data(), level, out);
        out += indent + "</data>\n";
        return true;
      case Value::Type::Array: {
        const auto& array = *value.array();
        if (array.empty()) {
          out += "<array/>\n";
          return true;
        }
        out += "<array>\n";
        for (const auto& item : array)
          if (!write(item, level + 1, out)) return false;
        out += indent + "</array>\n";
        return true;
      }
      case Value::Type::Dictionary: {
        const auto& dictionary = *value.dictionary();
        if (dictionary.empty()) {
          out += "<dict/>\n";
          return true;
        }
        out += "<dict>\n";
        for (auto [key, item] : dictionary) {
          if (!checkText(key)) return false;
          // The key sits one tab deeper than <dict>. The value after it is written at level + 1
          // and adds its own indentation, so the two line up.
          out += indent + "\t<key>";
          appendEscaped(key, out);
          out += "</key>\n";
          if (!write(item, level + 1, out)) return false;
        }
        out += indent + "</dict>\n";
        return true;
      }
    }
    return false;
  }

 private:
  // Covers what checkWritable does not: text may be valid UTF-8 and still hold characters XML has
  // no form for. Keys and strings both pass through here before being escaped.
  bool checkText(std::string_view s) {
    if (!hasCharacterXMLCannotHold(s)) return true;
    setError(error_, propertyListWriteError("The text \"" + std::string(s.substr(0, 32)) +
                                            "\" holds control characters an XML property list cannot hold."));
    return false;
  }

  Error* error_;
};

}  // namespace

std::optional<Value> readXMLPropertyList(std::string_view bytes, Error* error) {
  static std::once_flag initialised;
  // Sets libxml2 up once for the process, even when several threads make their first read
  // together.
  std::call_once(initialised, [] { xmlInitParser(); });
  // libxml2 takes the length as an int, so larger input has to be refused before the cast below.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    setError(error, propertyListReadError("The property list is too large."));
    return std::nullopt;
  }
  if (trimmedXMLSpace(bytes).empty()) {
    setError(error, propertyListReadError("The property list is empty."));
    return std::nullopt;
  }
  xmlParserCtxtPtr context = xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size()));
  if (!context) {
    setError(error, propertyListReadError("Cannot create an XML parser."));
    return std::nullopt;
  }
  // No network, no external DTD, no entity substitution, nothing printed.
  xmlCtxtUseOptions(context, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA);
  // The reader is a local that must outlive xmlParseDocument, since the callbacks reach it through
  // _private.
  Reader reader(context, error);
  // Comes after the options because xmlCtxtUseOptions can itself change the handler table;
  // XML_PARSE_NOCDATA, for one, may clear cdataBlock.
  Reader::installOn(context->sax);
  context->_private = &reader;
  xmlParseDocument(context);
  std::optional<Value> result;
  // The reader's own failure is looked at first, so its message is not replaced by one from
  // libxml2 after the parser was stopped. In that case finish() just returns nullopt.
  if (!reader.failed() && !context->wellFormed) {
    const xmlError* xmlErr = xmlCtxtGetLastError(context);
    std::string message = xmlErr && xmlErr->message ? trimmed(xmlErr->message) : "not well-formed XML";
    int line = xmlErr ? xmlErr->line : 0;
    setError(error, propertyListReadError(format("Malformed XML: %@ (line %d).", message, line)));
  } else {
    result = reader.finish();
  }
  // The document holds only what the DTD declared; our handlers built no tree.
  if (context->myDoc) xmlFreeDoc(context->myDoc);
  context->myDoc = nullptr;
  // xmlFreeParserCtxt does not free myDoc, so the document had to be released while the context
  // still pointed to it.
  xmlFreeParserCtxt(context);
  return result;
}

std::optional<std::string> writeXMLPropertyList(const Value& value, Error* error) {
  // Refuses null values and invalid UTF-8 before any text is produced; limits particular to XML
  // are found by Writer as it goes.
  if (!checkWritable(value, error)) return std::nullopt;
  std::string out = kXMLHeader;
  if (!Writer(error).write(value, 0, out)) return std::nullopt;
  out += "</plist>\n";
  return out;
}

}  // namespace foundation::detail

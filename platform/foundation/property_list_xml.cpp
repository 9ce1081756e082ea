// The XML property-list format: a strict reader on libxml2 (no network, no
// entity substitution, no DTD loading) and a writer of the conventional
// layout (tab indentation, base64 data, ISO 8601 dates).
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "foundation/property_list_private.h"
#include "foundation/strings.h"

namespace foundation::detail {

namespace {

// libxml2's own nesting limit is 256 without XML_PARSE_HUGE; ours matches it
// so the reader's recursion is bounded even if that changes.
constexpr int kMaxDepth = 256;

constexpr const char* kXMLHeader =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n";

bool isXMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmedXMLSpace(std::string_view s) {
  while (!s.empty() && isXMLSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isXMLSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool isName(xmlNodePtr node, const char* name) {
  return xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

std::string nodeName(xmlNodePtr node) { return node->name ? reinterpret_cast<const char*>(node->name) : "?"; }

// --- Scalar readings ----------------------------------------------------------

// Decimal or 0x-hexadecimal, optionally signed, from INT64_MIN to UINT64_MAX.
enum class IntegerResult { Ok, Malformed, OutOfRange };

IntegerResult parseInteger(std::string_view text, Value* out) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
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
    if (magnitude > (UINT64_MAX - digit) / static_cast<unsigned>(base)) return IntegerResult::OutOfRange;
    magnitude = magnitude * static_cast<unsigned>(base) + digit;
  }
  constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(INT64_MAX);
  if (negative) {
    if (magnitude > kMaxPositive + 1) return IntegerResult::OutOfRange;
    *out = Value(magnitude == kMaxPositive + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude));
  } else {
    *out = Value(static_cast<unsigned long long>(magnitude));
  }
  return IntegerResult::Ok;
}

// A decimal floating-point number, or inf / infinity / nan (any case, signed).
bool parseReal(std::string_view text, double* out) {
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
  if (ec != std::errc() || end != text.data() + text.size()) return false;
  *out = negative ? -value : value;
  return true;
}

std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Exactly "YYYY-MM-DDTHH:MM:SSZ", a real day of the calendar.
bool parseDate(std::string_view text, Date* out) {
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
  if (mo < 1 || mo > 12 || h > 23 || mi > 59 || s > 59) return false;
  unsigned monthDays = kDays[mo - 1] + (mo == 2 && leap ? 1 : 0);
  if (d < 1 || d > monthDays) return false;
  double unix = static_cast<double>(daysFromCivil(y, mo, d)) * 86400.0 + h * 3600.0 + mi * 60.0 + s;
  *out = Date::fromUnixTime(unix);
  return true;
}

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
  if (compact.size() % 4 != 0) return false;
  out->clear();
  out->reserve(compact.size() / 4 * 3);
  for (std::size_t i = 0; i < compact.size(); i += 4) {
    bool last = i + 4 == compact.size();
    int a = base64Digit(compact[i]), b = base64Digit(compact[i + 1]);
    if (a < 0 || b < 0) return false;
    char c3 = compact[i + 2], c4 = compact[i + 3];
    if (c3 == '=') {
      if (!last || c4 != '=') return false;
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
    out->push_back(static_cast<std::uint8_t>(a << 2 | b >> 4));
    out->push_back(static_cast<std::uint8_t>((b & 15) << 4 | c >> 2));
    out->push_back(static_cast<std::uint8_t>((c & 3) << 6 | d));
  }
  return true;
}

// --- Reader ---------------------------------------------------------------------

class Reader {
 public:
  explicit Reader(Error* error) : error_(error) {}

  std::optional<Value> readDocument(xmlDocPtr doc) {
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (!root) return fail(nullptr, "The document has no root element.");
    if (!isName(root, "plist")) return fail(root, "The root element is <" + nodeName(root) + ">, not <plist>");
    if (xmlChar* version = xmlGetProp(root, reinterpret_cast<const xmlChar*>("version"))) {
      bool known = xmlStrcmp(version, reinterpret_cast<const xmlChar*>("1.0")) == 0;
      std::string text = reinterpret_cast<const char*>(version);
      xmlFree(version);
      if (!known) return fail(root, "Unknown property-list version \"" + text + "\"");
    }
    std::optional<Value> result;
    for (xmlNodePtr child = root->children; child; child = child->next) {
      if (!acceptBetweenElements(child)) return std::nullopt;
      if (child->type != XML_ELEMENT_NODE) continue;
      if (result) return fail(child, "<plist> holds more than one value; <" + nodeName(child) + "> follows the first");
      result = readValue(child, 1);
      if (!result) return std::nullopt;
    }
    if (!result) return fail(root, "<plist> holds no value");
    return result;
  }

 private:
  std::nullopt_t fail(xmlNodePtr node, const std::string& what) {
    std::string text = what;
    if (node) text += format(" (line %ld)", xmlGetLineNo(node));
    if (text.back() != '.') text += '.';
    setError(error_, propertyListReadError(text));
    return std::nullopt;
  }

  // Between the elements of a container only white space, comments and
  // processing instructions may stand.
  bool acceptBetweenElements(xmlNodePtr node) {
    switch (node->type) {
      case XML_ELEMENT_NODE:
      case XML_COMMENT_NODE:
      case XML_PI_NODE:
        return true;
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE: {
        const char* text = reinterpret_cast<const char*>(node->content);
        if (!text || trimmedXMLSpace(text).empty()) return true;
        fail(node, "Unexpected text \"" + std::string(trimmedXMLSpace(text).substr(0, 32)) + "\" in <" +
                       nodeName(node->parent) + ">");
        return false;
      }
      case XML_ENTITY_REF_NODE:
        fail(node, "Entity references are not allowed (&" + nodeName(node) + ";)");
        return false;
      default:
        fail(node, "Unexpected XML node in <" + nodeName(node->parent) + ">");
        return false;
    }
  }

  // The text of a leaf element; elements or entity references inside are errors.
  std::optional<std::string> leafText(xmlNodePtr element) {
    std::string text;
    for (xmlNodePtr child = element->children; child; child = child->next) {
      switch (child->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
          if (child->content) text += reinterpret_cast<const char*>(child->content);
          break;
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
          break;
        case XML_ENTITY_REF_NODE:
          return fail(child, "Entity references are not allowed (&" + nodeName(child) + ";)");
        case XML_ELEMENT_NODE:
          return fail(child, "<" + nodeName(element) + "> holds an element <" + nodeName(child) + ">");
        default:
          return fail(child, "Unexpected XML node in <" + nodeName(element) + ">");
      }
    }
    return text;
  }

  std::optional<Value> readValue(xmlNodePtr node, int depth) {
    if (depth > kMaxDepth) return fail(node, "Containers are nested too deeply");
    if (isName(node, "dict")) return readDictionary(node, depth);
    if (isName(node, "array")) return readArray(node, depth);
    if (isName(node, "true") || isName(node, "false")) {
      auto text = leafText(node);
      if (!text) return std::nullopt;
      if (!trimmedXMLSpace(*text).empty()) return fail(node, "<" + nodeName(node) + "> must be empty");
      return Value(isName(node, "true"));
    }
    if (!isName(node, "string") && !isName(node, "integer") && !isName(node, "real") && !isName(node, "date") &&
        !isName(node, "data")) {
      if (isName(node, "key")) return fail(node, "<key> outside a dictionary");
      return fail(node, "Unknown element <" + nodeName(node) + ">");
    }
    auto text = leafText(node);
    if (!text) return std::nullopt;
    if (isName(node, "string")) return Value(std::move(*text));
    std::string_view content = trimmedXMLSpace(*text);
    if (isName(node, "integer")) {
      Value value;
      switch (parseInteger(content, &value)) {
        case IntegerResult::Ok: return value;
        case IntegerResult::OutOfRange:
          return fail(node, "The integer " + std::string(content.substr(0, 48)) + " does not fit a 64-bit integer");
        case IntegerResult::Malformed:
          return fail(node, "Malformed integer \"" + std::string(content.substr(0, 48)) + "\"");
      }
    }
    if (isName(node, "real")) {
      double value = 0;
      if (!parseReal(content, &value)) return fail(node, "Malformed real \"" + std::string(content.substr(0, 48)) + "\"");
      return Value(value);
    }
    if (isName(node, "date")) {
      Date date;
      if (!parseDate(content, &date))
        return fail(node, "Malformed date \"" + std::string(content.substr(0, 48)) +
                              "\" (expected YYYY-MM-DDTHH:MM:SSZ)");
      return Value(date);
    }
    Data data;
    if (!decodeBase64(*text, &data)) return fail(node, "Malformed base64 in <data>");
    return Value(std::move(data));
  }

  std::optional<Value> readArray(xmlNodePtr node, int depth) {
    Array array;
    for (xmlNodePtr child = node->children; child; child = child->next) {
      if (!acceptBetweenElements(child)) return std::nullopt;
      if (child->type != XML_ELEMENT_NODE) continue;
      auto item = readValue(child, depth + 1);
      if (!item) return std::nullopt;
      array.push_back(std::move(*item));
    }
    return Value(std::move(array));
  }

  std::optional<Value> readDictionary(xmlNodePtr node, int depth) {
    Dictionary dictionary;
    std::optional<std::string> key;
    xmlNodePtr keyNode = nullptr;
    for (xmlNodePtr child = node->children; child; child = child->next) {
      if (!acceptBetweenElements(child)) return std::nullopt;
      if (child->type != XML_ELEMENT_NODE) continue;
      if (!key) {
        if (!isName(child, "key")) return fail(child, "<" + nodeName(child) + "> in <dict> where a <key> belongs");
        key = leafText(child);
        if (!key) return std::nullopt;
        if (dictionary.contains(*key)) return fail(child, "Duplicate dictionary key \"" + *key + "\"");
        keyNode = child;
        continue;
      }
      if (isName(child, "key")) return fail(keyNode, "The key \"" + *key + "\" has no value");
      auto item = readValue(child, depth + 1);
      if (!item) return std::nullopt;
      dictionary.set(std::move(*key), std::move(*item));
      key.reset();
    }
    if (key) return fail(keyNode, "The key \"" + *key + "\" has no value");
    return Value(std::move(dictionary));
  }

  Error* error_;
};

// --- Writer ---------------------------------------------------------------------

// Characters XML 1.0 cannot carry at all, even as character references.
bool hasCharacterXMLCannotHold(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return true;
    // U+FFFE and U+FFFF
    if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(s[i + 2]) == 0xBE || static_cast<unsigned char>(s[i + 2]) == 0xBF))
      return true;
  }
  return false;
}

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

void appendBase64(const Data& data, int level, std::string& out) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  encoded.reserve((data.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < data.size(); i += 3) {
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
        if (auto i = value.integer()) out += std::to_string(*i);
        else out += std::to_string(*value.unsignedInteger());
        out += "</integer>\n";
        return true;
      case Value::Type::Real: {
        // The shortest text that reads back to the same double.
        char buffer[64];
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
  std::call_once(initialised, [] { xmlInitParser(); });
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    setError(error, propertyListReadError("The property list is too large."));
    return std::nullopt;
  }
  if (trimmedXMLSpace(bytes).empty()) {
    setError(error, propertyListReadError("The property list is empty."));
    return std::nullopt;
  }
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (!context) {
    setError(error, propertyListReadError("Cannot create an XML parser."));
    return std::nullopt;
  }
  // No network, no external DTD, no entity substitution; errors are reported
  // through our Error, not printed.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
  xmlDocPtr doc = xmlCtxtReadMemory(context, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options);
  std::optional<Value> result;
  if (!doc || !context->wellFormed) {
    const xmlError* xmlErr = xmlCtxtGetLastError(context);
    std::string message = xmlErr && xmlErr->message ? trimmed(xmlErr->message) : "not well-formed XML";
    int line = xmlErr ? xmlErr->line : 0;
    setError(error, propertyListReadError(format("Malformed XML: %@ (line %d).", message, line)));
  } else {
    result = Reader(error).readDocument(doc);
  }
  if (doc) xmlFreeDoc(doc);
  xmlFreeParserCtxt(context);
  return result;
}

std::optional<std::string> writeXMLPropertyList(const Value& value, Error* error) {
  if (!checkWritable(value, error)) return std::nullopt;
  std::string out = kXMLHeader;
  if (!Writer(error).write(value, 0, out)) return std::nullopt;
  out += "</plist>\n";
  return out;
}

}  // namespace foundation::detail

// The wire form of every value class: each class writes its value field
// (value-length and value bytes) and its reader reads it back, after the
// attribute's tag and name.
#include <time.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/exception.h"
#include "foundation/strings.h"
#include "ipp/detail/IPPPool.h"
#include "ipp/IPPCoding.h"
#include "ipp/IPPValue.h"
#include "ipp/detail/IPPValueCoding.h"

using foundation::Coder;
using foundation::NamedException;

namespace {

[[noreturn]] void refuse(std::string reason) {
  throw NamedException(foundation::kInvalidArchiveOperationException, std::move(reason));
}
[[noreturn]] void invalidLength(const char* reason) { throw NamedException(foundation::kRangeException, reason); }

bool fitsInt32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

// The bytes of a string in an encoding, as ipp_encodeString writes them
// (empty when the encoding cannot express it).
std::string encodedBytes(const std::optional<std::string>& s, const foundation::TextEncoding& encoding) {
  if (!s) return {};
  return encoding.encode(*s).value_or(std::string());
}


}  // namespace

// ---- writing

namespace {
const foundation::TextEncoding kASCII = foundation::TextEncoding::ascii();
const foundation::TextEncoding kUTF8 = foundation::TextEncoding::utf8();
}  // namespace

void com_qx_dmf_IPPValue::encodeWithCoder(Coder& coder) const {
  if (coder.allowsKeyedCoding()) {
    encodeWithKeyedCoder(coder);
    return;
  }
  ipp_encodeWith(coder, [&](com_qx_dmf_IPPArchiver& a) { writeValueField(a); });
}

void com_qx_dmf_IPPValue::writeField(com_qx_dmf_IPPArchiver& a) const { a.appendInt16(0); }

// The intermediate classes' writers answer the class's tag; the classes of a
// tag answer it themselves (QX_IPP_VALUE_CLASS).
std::uint8_t com_qx_dmf_IPPValue::writeValueField(com_qx_dmf_IPPArchiver& a) const {
  writeField(a);
  return static_cast<std::uint8_t>(valueClass().IPPTag());
}
std::uint8_t com_qx_dmf_IPPStringValue::writeValueField(com_qx_dmf_IPPArchiver& a) const {
  writeField(a);
  return static_cast<std::uint8_t>(valueClass().IPPTag());
}
std::uint8_t com_qx_dmf_IPPStringInNaturalLanguage::writeValueField(com_qx_dmf_IPPArchiver& a) const {
  writeField(a);
  return static_cast<std::uint8_t>(valueClass().IPPTag());
}
std::uint8_t com_qx_dmf_IPPStringValueWithLanguage::writeValueField(com_qx_dmf_IPPArchiver& a) const {
  writeField(a);
  return static_cast<std::uint8_t>(valueClass().IPPTag());
}
std::uint8_t com_qx_dmf_IPPNumberValue::writeValueField(com_qx_dmf_IPPArchiver& a) const {
  writeField(a);
  return static_cast<std::uint8_t>(valueClass().IPPTag());
}

bool com_qx_dmf_IPPStringValue::writeReceivedBytes(com_qx_dmf_IPPArchiver& a) const {
  if (!received_) return false;
  a.appendRun(received_->data(), received_->size());
  return true;
}

void com_qx_dmf_IPPStringValue::writeField(com_qx_dmf_IPPArchiver& a) const {
  if (writeReceivedBytes(a)) return;
  // US-ASCII: a text read as ASCII is written as it is; any other only
  // when it is ASCII.
  const std::optional<std::string>& text = string();
  if (text && (string_.isKnownASCII() || ipp_isASCII(*text)))
    a.appendRun(text->data(), text->size());
  else
    a.appendInt16(0);
}

std::uint8_t com_qx_dmf_IPPOctetString::writeValueField(com_qx_dmf_IPPArchiver& a) const {
  if (!writeReceivedBytes(a)) a.appendUTF8String(string());
  return 0x30;
}

void com_qx_dmf_IPPStringInNaturalLanguage::writeField(com_qx_dmf_IPPArchiver& a) const {
  if (writeReceivedBytes(a)) return;
  if (a.naturalLanguageEncoding().isUTF8())
    a.appendUTF8String(string());
  else
    a.appendString(string(), a.naturalLanguageEncoding());
}

std::uint8_t com_qx_dmf_IPPUri::writeValueField(com_qx_dmf_IPPArchiver& a) const {
  auto wire = text();
  if (wire && ipp_isASCII(*wire))
    a.appendRun(wire->data(), wire->size());
  else
    a.appendInt16(0);
  return 0x45;
}

void com_qx_dmf_IPPStringValueWithLanguage::writeField(com_qx_dmf_IPPArchiver& a) const {
  if (writeReceivedBytes(a)) return;
  // A value read with length 0 holds neither part, and is written so again.
  if (!string() && !language_) {
    a.appendInt16(0);
    return;
  }
  std::string language = encodedBytes(language_, a.naturalLanguageEncoding());
  std::string text = encodedBytes(string(), com_qx_dmf_IPPValue::_encodingFromLanguage(language_.value_or("")));
  // The total counts both 2-byte length fields, also for empty parts.
  std::size_t total = 2 + language.size() + 2 + text.size();
  if (total > 0x7FFF)
    refuse(foundation::format("Value of %lu bytes is longer than the 32767 bytes an IPP value can hold",
                              static_cast<unsigned long>(total)));
  a.appendInt16(static_cast<std::uint16_t>(total));
  a.appendRun(language.data(), language.size());
  a.appendRun(text.data(), text.size());
}

void com_qx_dmf_IPPNumberValue::writeField(com_qx_dmf_IPPArchiver& a) const {
  if (!fitsInt32(number_))
    refuse(foundation::format("Number %lld does not fit the 32 bits of an IPP value", static_cast<long long>(number_)));
  std::uint8_t* p = a.room(6);
  com_qx_dmf_IPPArchiver::put16(p, 4);
  com_qx_dmf_IPPArchiver::put32(p + 2, static_cast<std::uint32_t>(number_));
}

std::uint8_t com_qx_dmf_IPPBoolean::writeValueField(com_qx_dmf_IPPArchiver& a) const {
  std::uint8_t* p = a.room(3);
  com_qx_dmf_IPPArchiver::put16(p, 1);
  p[2] = number_ != 0 ? 1 : 0;
  return 0x22;
}

std::uint8_t com_qx_dmf_IPPRangeOfInteger::writeValueField(com_qx_dmf_IPPArchiver& a) const {
  // The wire carries the bounds location and location + length - 1, as
  // signed 32-bit numbers; the location is read as a signed number so that
  // ranges below zero keep their value.
  if (range_.length == 0) refuse("Range of length 0 has no upper bound");
  std::int64_t lower = static_cast<std::int64_t>(range_.location);
  bool fits = fitsInt32(lower) && range_.length <= 0x100000000ULL &&
              fitsInt32(lower + static_cast<std::int64_t>(range_.length) - 1);
  if (!fits)
    refuse(foundation::format("Range {%llu, %llu} has a bound outside 32-bit integers",
                              static_cast<unsigned long long>(range_.location),
                              static_cast<unsigned long long>(range_.length)));
  std::uint8_t* p = a.room(10);
  com_qx_dmf_IPPArchiver::put16(p, 8);
  com_qx_dmf_IPPArchiver::put32(p + 2, static_cast<std::uint32_t>(lower));
  com_qx_dmf_IPPArchiver::put32(p + 6, static_cast<std::uint32_t>(lower + static_cast<std::int64_t>(range_.length) - 1));
  return 0x33;
}

std::uint8_t com_qx_dmf_IPPResolutionValue::writeValueField(com_qx_dmf_IPPArchiver& a) const {
  double x = std::trunc(size_.width), y = std::trunc(size_.height);
  auto fits = [](double d) { return d >= -2147483648.0 && d <= 2147483647.0; };  // false for NaN
  if (!fits(x) || !fits(y)) refuse("Resolution outside 32-bit integers");
  std::uint8_t* p = a.room(11);
  com_qx_dmf_IPPArchiver::put16(p, 9);
  com_qx_dmf_IPPArchiver::put32(p + 2, static_cast<std::uint32_t>(static_cast<std::int32_t>(x)));
  com_qx_dmf_IPPArchiver::put32(p + 6, static_cast<std::uint32_t>(static_cast<std::int32_t>(y)));
  p[10] = inches_ ? 3 : 4;
  return 0x32;
}

namespace {

// The UTC calendar fields of whole seconds since 1970 (days to civil date:
// the proleptic Gregorian calendar, as gmtime gives it, without its call).
struct CivilTime {
  std::int64_t year;
  unsigned month, day, hour, minute, second;
};

CivilTime civilTime(std::int64_t seconds) {
  std::int64_t days = seconds / 86400, rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  days += 719468;  // from 0000-03-01
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  CivilTime t;
  t.day = static_cast<unsigned>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  t.month = static_cast<unsigned>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  t.year = yearOfEra + era * 400 + (t.month <= 2 ? 1 : 0);
  t.hour = static_cast<unsigned>(rest / 3600);
  t.minute = static_cast<unsigned>(rest % 3600 / 60);
  t.second = static_cast<unsigned>(rest % 60);
  return t;
}

}  // namespace

std::uint8_t com_qx_dmf_IPPDateTime::writeValueField(com_qx_dmf_IPPArchiver& a) const {
  double seconds = std::trunc(date_.timeIntervalSince1970());
  // Years 0 to 65535 fit the 16 bits of the field (NaN fails the test too).
  if (!(seconds >= -62167219200.0 && seconds < 2005949145600.0)) refuse("Date outside the years an IPP dateTime can hold");
  const CivilTime t = civilTime(static_cast<std::int64_t>(seconds));
  std::uint8_t* p = a.room(13);
  com_qx_dmf_IPPArchiver::put16(p, 11);
  com_qx_dmf_IPPArchiver::put16(p + 2, static_cast<std::uint16_t>(t.year));
  const std::uint8_t rest[] = {static_cast<std::uint8_t>(t.month), static_cast<std::uint8_t>(t.day),
                               static_cast<std::uint8_t>(t.hour),  static_cast<std::uint8_t>(t.minute),
                               static_cast<std::uint8_t>(t.second), 0, '+', 0, 0};
  std::memcpy(p + 4, rest, sizeof rest);
  return 0x31;
}

std::uint8_t com_qx_dmf_IPPArray::writeValueField(com_qx_dmf_IPPArchiver& a) const {
  if (values_.empty()) refuse("A 1setOf value without members cannot be written");
  // The first member's value field; each further member as an additional
  // value: its tag, name-length 0, its value field. Each member goes under
  // its own tag, so that a set of keywords and names (or any members of
  // different syntaxes) reads back as it was.
  const std::uint8_t first = values_.front()->writeValueField(a);
  for (std::size_t i = 1; i < values_.size(); ++i) {
    const std::size_t at = a.position();
    a.appendAdditionalValueTag(0);
    a.setByteAt(at, values_[i]->writeValueField(a));
  }
  return first;
}

std::uint8_t com_qx_dmf_IPPMap::writeValueField(com_qx_dmf_IPPArchiver& a) const {
  a.appendInt16(0);  // begCollection's value-length
  for (const auto& member : members_.entries()) {
    const std::string& name = member.name();
    const IPPValuePtr& value = member.value;
    const std::size_t n = name.size();
    if (n == 0 || (!member.key.isKnownASCII() && !ipp_isASCII(name)))
      refuse(foundation::format("Collection member name \"%@\" is empty or not ASCII", name));
    com_qx_dmf_IPPArchiver::checkRunLength(n);
    // memberAttrName, name-length 0, the name; the value's tag and name-length 0.
    std::uint8_t* p = a.room(8 + n);
    p[0] = 0x4A;
    p[1] = p[2] = 0;
    com_qx_dmf_IPPArchiver::put16(p + 3, static_cast<std::uint16_t>(n));
    com_qx_dmf_IPPArchiver::copy(p + 5, name.data(), n);
    p[6 + n] = p[7 + n] = 0;
    const std::size_t at = a.position() - 3;  // the value's tag
    a.setByteAt(at, value->writeValueField(a));
  }
  std::uint8_t* end = a.room(5);  // endCollection, name-length and value-length 0
  end[0] = 0x37;
  end[1] = end[2] = end[3] = end[4] = 0;
  return 0x34;
}

std::uint8_t com_qx_dmf_IPPUnknownTagValue::writeValueField(com_qx_dmf_IPPArchiver& a) const {
  a.appendRun(bytes_.data(), bytes_.size());
  return wireTag_;
}

// ---- reading

namespace ipp_detail {

using U = com_qx_dmf_IPPUnarchiver;

IPPValuePtr decodeSkipped(U& coder) {
  static const IPPValuePtr root = std::make_shared<com_qx_dmf_IPPValue>();
  std::uint32_t tag = coder.currentTag();
  std::string_view bytes = coder.readRun();
  // "default" without bytes is the root value itself; any other tag the
  // library does not know keeps its tag and bytes, to be written back.
  if (tag == 0x11 && bytes.empty()) return root;
  return ipp_detail::makeShared<com_qx_dmf_IPPUnknownTagValue>(static_cast<std::uint8_t>(tag), std::string(bytes));
}

template <class T>
IPPValuePtr decodeOutOfBand(U& coder) {
  static const IPPValuePtr value = std::make_shared<T>();
  coder.readRun();
  return value;
}

template <class T>
IPPValuePtr decodeASCIIString(U& coder) {
  std::string_view bytes = coder.readRun();
  if (bytes.empty()) return ipp_detail::makeShared<T>(std::nullopt);
  if (ipp_isASCII(bytes)) return ipp_detail::makeShared<T>(U::sharedText(bytes));
  // Not ASCII: no string, and the bytes as they came.
  return ipp_detail::makeShared<T>(std::nullopt, std::string(bytes));
}

IPPValuePtr decodeUri(U& coder) {
  return ipp_detail::makeShared<com_qx_dmf_IPPUri>(coder.readSharedASCIIString());
}

IPPValuePtr decodeOctetString(U& coder) {
  std::string_view bytes = coder.readRun();
  if (foundation::isValidUTF8(bytes)) return ipp_detail::makeShared<com_qx_dmf_IPPOctetString>(std::string(bytes));
  return ipp_detail::makeShared<com_qx_dmf_IPPOctetString>(std::nullopt, std::string(bytes));
}

template <class T>
IPPValuePtr decodeNaturalLanguageString(U& coder) {
  const foundation::TextEncoding& encoding = coder.naturalLanguageEncoding();
  std::string_view bytes = coder.readRun();
  if (bytes.empty()) return ipp_detail::makeShared<T>(std::string());
  if (auto text = encoding.decode(bytes)) return ipp_detail::makeShared<T>(std::move(*text));
  // Not text of the charset: the empty string, and the bytes as they came.
  return ipp_detail::makeShared<T>(std::string(), std::string(bytes));
}

template <class T>
IPPValuePtr decodeStringWithLanguage(U& coder) {
  std::int16_t total = coder.readInt16();
  if (total < 0)
    refuse(foundation::format("Unexpected length decoded - it could not be more then 65535decoded: %d",
                              static_cast<int>(total)));
  if (total == 0) return ipp_detail::makeShared<T>(std::nullopt, std::nullopt);
  // The two parts, each with its own length, must fill the value exactly.
  std::string_view field = coder.readBytes(static_cast<std::size_t>(total));
  auto part = [&](std::size_t& at) -> std::optional<std::string_view> {
    if (field.size() - at < 2) return std::nullopt;
    std::size_t n = (static_cast<std::uint8_t>(field[at]) << 8) | static_cast<std::uint8_t>(field[at + 1]);
    if (field.size() - at - 2 < n) return std::nullopt;
    std::string_view bytes(field.data() + at + 2, n);
    at += 2 + n;
    return bytes;
  };
  std::size_t at = 0;
  auto languageBytes = part(at);
  auto textBytes = languageBytes ? part(at) : std::nullopt;
  if (!textBytes || at != field.size())
    refuse(foundation::format("%@ value of %d bytes does not hold exactly a language and a text", T::IPPClass().syntaxName(),
                              static_cast<int>(total)));
  auto language = languageBytes->empty() ? std::optional<std::string>(std::string())
                                         : coder.naturalLanguageEncoding().decode(*languageBytes);
  // An empty text is an empty text, not a missing one.
  auto text = textBytes->empty() ? std::optional<std::string>(std::string())
                                 : com_qx_dmf_IPPValue::_encodingFromLanguage(language.value_or("")).decode(*textBytes);
  if (language && text) return ipp_detail::makeShared<T>(std::move(text), std::move(language));
  return ipp_detail::makeShared<T>(std::move(text), language.value_or(std::string()), std::string(field));
}

template <class T>
IPPValuePtr decodeNumber(U& coder) {
  if (coder.readInt16() != 4) invalidLength("Invalid length read for number IPP value");
  return ipp_detail::makeShared<T>(coder.readInt32());
}

IPPValuePtr decodeBoolean(U& coder) {
  if (coder.readInt16() != 1) invalidLength("Invalid length read for bool IPP value");
  std::uint8_t b = coder.readByte();
  if (b > 1) refuse(foundation::format("Invalid IPP boolean value 0x%02x", static_cast<unsigned>(b)));
  return ipp_detail::makeShared<com_qx_dmf_IPPBoolean>(b);
}

IPPValuePtr decodeRange(U& coder) {
  if (coder.readInt16() != 8) invalidLength("Invalid length read for IPP range value");
  std::int64_t lower = coder.readInt32();
  std::int64_t upper = coder.readInt32();
  if (upper < lower)
    refuse(foundation::format("Invalid IPP range value: upper bound %lld below lower bound %lld",
                              static_cast<long long>(upper), static_cast<long long>(lower)));
  return ipp_detail::makeShared<com_qx_dmf_IPPRangeOfInteger>(
      foundation::Range{static_cast<std::uint64_t>(lower), static_cast<std::uint64_t>(upper - lower + 1)});
}

IPPValuePtr decodeResolution(U& coder) {
  if (coder.readInt16() != 9) invalidLength("Invalid length read for IPP resolution value");
  std::int32_t x = coder.readInt32();
  std::int32_t y = coder.readInt32();
  bool inches = coder.readByte() == 3;
  return ipp_detail::makeShared<com_qx_dmf_IPPResolutionValue>(foundation::Size{double(x), double(y)}, inches);
}

IPPValuePtr decodeDateTime(U& coder) {
  if (coder.readInt16() != 11) invalidLength("Invalid length read for IPP dateTime value");
  int year = static_cast<std::uint16_t>(coder.readInt16());
  std::uint8_t f[9];
  for (auto& b : f) b = coder.readByte();
  // Month, day, hours, minutes, seconds, deci-seconds (ignored), direction,
  // hours and minutes from UTC.
  foundation::Date date = foundation::Date::fromUTCComponents(year, f[0], f[1], f[2], f[3], f[4]);
  double offset = f[7] * 3600.0 + f[8] * 60.0;
  // West of UTC ("-") the local time is behind: add the offset to reach UTC.
  date = date.addingTimeInterval(f[6] == '-' ? offset : -offset);
  return ipp_detail::makeShared<com_qx_dmf_IPPDateTime>(date);
}

// A collection holds member attributes only (RFC 8010, 3.1.6): a
// memberAttrName with the member's name and then its value, each without an
// attribute name, further values of that member without a name, and the
// endCollection that closes it, empty.
IPPValuePtr decodeCollection(U& coder) {
  coder.enterCollection();
  struct Leave {
    U& u;
    ~Leave() { u.leaveCollection(); }
  } leave{coder};

  if (std::int16_t length = coder.readInt16(); length != 0)
    refuse(foundation::format("Collection value-length %d where it holds no bytes", static_cast<int>(length)));
  IPPValueDictionary members;
  members.reserve(8);
  ipp_detail::SharedText member;
  IPPValuePtr single;
  IPPValueArray values;
  auto store = [&] {
    if (!member.get()) return;
    if (!values.empty())
      members.set(member, ipp_detail::makeShared<com_qx_dmf_IPPArray>(
                              IPPValueArray(std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()))));
    else if (single)
      members.set(member, single);
    values.clear();
    single.reset();
  };
  auto refuseDelimiter = [](std::uint32_t tag) {
    if (tag <= 0x0F) refuse(foundation::format("Unexpected tag 0x%02x inside a collection", tag));
  };
  auto refuseName = [&coder] {
    if (!coder.readRun().empty()) refuse("Attribute with a name inside a collection");
  };
  while (true) {
    std::uint32_t tag = coder.readTag();
    refuseDelimiter(tag);
    if (tag == 0x37) {
      if (!coder.readRun().empty() || !coder.readRun().empty()) refuse("endCollection with a name or a value");
      store();
      break;
    }
    if (tag == 0x4A) {
      store();
      if (coder.readInt16() != 0) throw NamedException(foundation::kRangeException, "Invalid parameter");
      member = coder.readSharedASCIIString();
      if (!member.get()) refuse("Collection member name is empty or not ASCII");
      std::uint32_t valueTag = coder.readTag();
      refuseDelimiter(valueTag);
      if (valueTag == 0x37 || valueTag == 0x4A)
        refuse(foundation::format("Collection member \"%@\" has no value", *member.get()));
      refuseName();
      single = com_qx_dmf_IPPValue::classForIPPTag(static_cast<std::int32_t>(valueTag)).decodeFrom(coder);
      continue;
    }
    // An additional value of the current member.
    if (!member.get()) refuse("Collection value before the first member name");
    refuseName();
    if (single) values.push_back(std::move(single));
    single.reset();
    values.push_back(com_qx_dmf_IPPValue::classForIPPTag(static_cast<std::int32_t>(tag)).decodeFrom(coder));
  }
  return ipp_detail::makeShared<com_qx_dmf_IPPMap>(std::move(members));
}

template IPPValuePtr decodeOutOfBand<com_qx_dmf_IPPUnknown>(U&);
template IPPValuePtr decodeOutOfBand<com_qx_dmf_IPPUnsupported>(U&);
template IPPValuePtr decodeOutOfBand<com_qx_dmf_IPPNoValue>(U&);
template IPPValuePtr decodeOutOfBand<com_qx_dmf_IPPNotSettable>(U&);
template IPPValuePtr decodeOutOfBand<com_qx_dmf_IPPOutOfBoundsDeleteAttribute>(U&);
template IPPValuePtr decodeOutOfBand<com_qx_dmf_IPPAdminDefine>(U&);
template IPPValuePtr decodeASCIIString<com_qx_dmf_IPPCharset>(U&);
template IPPValuePtr decodeASCIIString<com_qx_dmf_IPPNaturalLanguage>(U&);
template IPPValuePtr decodeASCIIString<com_qx_dmf_IPPKeyword>(U&);
template IPPValuePtr decodeASCIIString<com_qx_dmf_IPPUriScheme>(U&);
template IPPValuePtr decodeASCIIString<com_qx_dmf_IPPMimeMediaType>(U&);
template IPPValuePtr decodeNaturalLanguageString<com_qx_dmf_IPPText>(U&);
template IPPValuePtr decodeNaturalLanguageString<com_qx_dmf_IPPName>(U&);
template IPPValuePtr decodeStringWithLanguage<com_qx_dmf_IPPTextWithLanguage>(U&);
template IPPValuePtr decodeStringWithLanguage<com_qx_dmf_IPPNameWithLanguage>(U&);
template IPPValuePtr decodeNumber<com_qx_dmf_IPPInteger>(U&);
template IPPValuePtr decodeNumber<com_qx_dmf_IPPEnum>(U&);

}  // namespace ipp_detail

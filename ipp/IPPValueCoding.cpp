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

void com_qx_dmf_IPPValue::writeValueField(com_qx_dmf_IPPArchiver& a) const { a.appendInt16(0); }

void com_qx_dmf_IPPStringValue::writeValueField(com_qx_dmf_IPPArchiver& a) const {
  if (string_.isInterned())
    a.appendRun(string()->data(), string()->size());  // read as ASCII
  else
    a.appendString(string(), kASCII);
}

void com_qx_dmf_IPPOctetString::writeValueField(com_qx_dmf_IPPArchiver& a) const {
  a.appendString(string(), kUTF8);
}

void com_qx_dmf_IPPStringInNaturalLanguage::writeValueField(com_qx_dmf_IPPArchiver& a) const {
  a.appendString(string(), a.naturalLanguageEncoding());
}

void com_qx_dmf_IPPUri::writeValueField(com_qx_dmf_IPPArchiver& a) const {
  auto wire = text();
  if (wire && ipp_isASCII(*wire))
    a.appendRun(wire->data(), wire->size());
  else
    a.appendInt16(0);
}

void com_qx_dmf_IPPStringValueWithLanguage::writeValueField(com_qx_dmf_IPPArchiver& a) const {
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

void com_qx_dmf_IPPNumberValue::writeValueField(com_qx_dmf_IPPArchiver& a) const {
  if (!fitsInt32(number_))
    refuse(foundation::format("Number %lld does not fit the 32 bits of an IPP value", static_cast<long long>(number_)));
  a.appendInt16(4);
  a.appendInt32(static_cast<std::uint32_t>(number_));
}

void com_qx_dmf_IPPBoolean::writeValueField(com_qx_dmf_IPPArchiver& a) const {
  a.appendInt16(1);
  a.appendByte(number_ != 0 ? 1 : 0);
}

void com_qx_dmf_IPPRangeOfInteger::writeValueField(com_qx_dmf_IPPArchiver& a) const {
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
  a.appendInt16(8);
  a.appendInt32(static_cast<std::uint32_t>(lower));
  a.appendInt32(static_cast<std::uint32_t>(lower + static_cast<std::int64_t>(range_.length) - 1));
}

void com_qx_dmf_IPPResolutionValue::writeValueField(com_qx_dmf_IPPArchiver& a) const {
  double x = std::trunc(size_.width), y = std::trunc(size_.height);
  auto fits = [](double d) { return d >= -2147483648.0 && d <= 2147483647.0; };  // false for NaN
  if (!fits(x) || !fits(y)) refuse("Resolution outside 32-bit integers");
  a.appendInt16(9);
  a.appendInt32(static_cast<std::uint32_t>(static_cast<std::int32_t>(x)));
  a.appendInt32(static_cast<std::uint32_t>(static_cast<std::int32_t>(y)));
  a.appendByte(inches_ ? 3 : 4);
}

void com_qx_dmf_IPPDateTime::writeValueField(com_qx_dmf_IPPArchiver& a) const {
  double seconds = std::trunc(date_.timeIntervalSince1970());
  std::tm tm{};
  bool ok = seconds > -1.0e15 && seconds < 1.0e15;  // keeps the conversion to time_t defined
  if (ok) {
    time_t t = static_cast<time_t>(seconds);
    ok = gmtime_r(&t, &tm) != nullptr && tm.tm_year + 1900 >= 0 && tm.tm_year + 1900 <= 65535;
  }
  if (!ok) refuse("Date outside the years an IPP dateTime can hold");
  a.appendInt16(11);
  a.appendInt16(static_cast<std::uint16_t>(tm.tm_year + 1900));
  const std::uint8_t rest[] = {static_cast<std::uint8_t>(tm.tm_mon + 1), static_cast<std::uint8_t>(tm.tm_mday),
                               static_cast<std::uint8_t>(tm.tm_hour), static_cast<std::uint8_t>(tm.tm_min),
                               static_cast<std::uint8_t>(tm.tm_sec), 0, '+', 0, 0};
  for (std::uint8_t b : rest) a.appendByte(b);
}

void com_qx_dmf_IPPArray::writeValueField(com_qx_dmf_IPPArchiver& a) const {
  if (values_.empty()) refuse("A 1setOf value without members cannot be written");
  // The first member's value field; each further member as an additional
  // value: its tag, name-length 0, its value field. Each member goes under
  // its own tag, so that a set of keywords and names (or any members of
  // different syntaxes) reads back as it was.
  values_.front()->writeValueField(a);
  for (std::size_t i = 1; i < values_.size(); ++i) {
    a.appendByte(static_cast<std::uint8_t>(ipp_wireTag(*values_[i])));
    a.appendInt16(0);
    values_[i]->writeValueField(a);
  }
}

void com_qx_dmf_IPPMap::writeValueField(com_qx_dmf_IPPArchiver& a) const {
  a.appendInt16(0);  // begCollection's value-length
  for (const auto& [name, value] : members_) {
    if (name.empty() || !ipp_isASCII(name)) refuse(foundation::format("Collection member name \"%@\" is empty or not ASCII", name));
    a.appendByte(0x4A);
    a.appendInt16(0);
    a.appendRun(name.data(), name.size());
    a.appendByte(static_cast<std::uint8_t>(ipp_wireTag(*value)));
    a.appendInt16(0);
    value->writeValueField(a);
  }
  a.appendByte(0x37);
  a.appendInt16(0);
  a.appendInt16(0);
}

// ---- reading

namespace ipp_detail {

using U = com_qx_dmf_IPPUnarchiver;

IPPValuePtr decodeSkipped(U& coder) {
  static const IPPValuePtr root = std::make_shared<com_qx_dmf_IPPValue>();
  coder.readRun();
  return root;
}

template <class T>
IPPValuePtr decodeOutOfBand(U& coder) {
  static const IPPValuePtr value = std::make_shared<T>();
  coder.readRun();
  return value;
}

template <class T>
IPPValuePtr decodeASCIIString(U& coder) {
  return ipp_detail::makeShared<T>(coder.readSharedASCIIString());
}

IPPValuePtr decodeUri(U& coder) {
  return ipp_detail::makeShared<com_qx_dmf_IPPUri>(coder.readSharedASCIIString());
}

IPPValuePtr decodeOctetString(U& coder) {
  return ipp_detail::makeShared<com_qx_dmf_IPPOctetString>(coder.readString(foundation::TextEncoding::utf8()));
}

template <class T>
IPPValuePtr decodeNaturalLanguageString(U& coder) {
  return ipp_detail::makeShared<T>(coder.readString(coder.naturalLanguageEncoding()).value_or(std::string()));
}

template <class T>
IPPValuePtr decodeStringWithLanguage(U& coder) {
  // The total is not compared with the parts: each part has its own length.
  std::int16_t total = coder.readInt16();
  if (total <= 0) return ipp_detail::makeShared<T>(std::nullopt, std::nullopt);
  std::string language = coder.readString(coder.naturalLanguageEncoding()).value_or(std::string());
  auto text = coder.readString(com_qx_dmf_IPPValue::_encodingFromLanguage(language));
  return ipp_detail::makeShared<T>(std::move(text), std::move(language));
}

template <class T>
IPPValuePtr decodeNumber(U& coder) {
  if (coder.readInt16() != 4) invalidLength("Invalid length read for number IPP value");
  return ipp_detail::makeShared<T>(coder.readInt32());
}

IPPValuePtr decodeBoolean(U& coder) {
  if (coder.readInt16() != 1) invalidLength("Invalid length read for bool IPP value");
  return ipp_detail::makeShared<com_qx_dmf_IPPBoolean>(coder.readByte() != 0 ? 1 : 0);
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

IPPValuePtr decodeCollection(U& coder) {
  coder.enterCollection();
  struct Leave {
    U& u;
    ~Leave() { u.leaveCollection(); }
  } leave{coder};

  coder.readInt16();  // begCollection's value-length, always 0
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
    if (tag >= 0x01 && tag <= 0x0F) refuse(foundation::format("Unexpected tag 0x%02x inside a collection", tag));
  };
  while (true) {
    std::uint32_t tag = coder.readTag();
    refuseDelimiter(tag);
    if (tag == 0x37) {
      coder.readInt16();  // name-length
      coder.readInt16();  // value-length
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
      coder.readRun();  // the member value's name, empty
      single = com_qx_dmf_IPPValue::classForIPPTag(static_cast<std::int32_t>(valueTag)).decodeFrom(coder);
      continue;
    }
    // An additional value of the current member.
    if (!member.get()) refuse("Collection value before the first member name");
    if (single) values.push_back(std::move(single));
    single.reset();
    coder.readRun();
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

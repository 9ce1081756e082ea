// The wire form of every value class: each class writes its value field
// (value-length and value bytes) and its reader reads it back, after the
// attribute's tag and name.
#include <time.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/exception.h"
#include "foundation/strings.h"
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

void skipValueField(Coder& coder) {
  std::size_t length = 0;
  coder.decodeBytesWithReturnedLength(&length);
}

com_qx_dmf_IPPUnarchiver& unarchiverOf(Coder& coder) {
  auto* u = dynamic_cast<com_qx_dmf_IPPUnarchiver*>(&coder);
  if (!u) refuse("Collections are read by the IPP unarchiver only");
  return *u;
}

}  // namespace

// ---- writing

void com_qx_dmf_IPPValue::encodeWithCoder(Coder& coder) const { ipp_encodeInt16(coder, 0); }

void com_qx_dmf_IPPStringValue::encodeWithCoder(Coder& coder) const { ipp_encodeASCIIString(coder, string_); }

void com_qx_dmf_IPPOctetString::encodeWithCoder(Coder& coder) const { ipp_encodeOctetString(coder, string_); }

void com_qx_dmf_IPPStringInNaturalLanguage::encodeWithCoder(Coder& coder) const {
  ipp_encodeNaturalLanguageString(coder, string_);
}

void com_qx_dmf_IPPUri::encodeWithCoder(Coder& coder) const {
  ipp_encodeASCIIString(coder, url_ ? std::optional<std::string>(url_->absoluteString()) : std::nullopt);
}

void com_qx_dmf_IPPStringValueWithLanguage::encodeWithCoder(Coder& coder) const {
  std::string language = encodedBytes(language_, naturalLanguageEncoding(coder));
  std::string text = encodedBytes(string_, com_qx_dmf_IPPValue::_encodingFromLanguage(language_.value_or("")));
  // The total counts both 2-byte length fields, also for empty parts.
  std::size_t total = 2 + language.size() + 2 + text.size();
  if (total > 0x7FFF)
    refuse(foundation::format("Value of %lu bytes is longer than the 32767 bytes an IPP value can hold",
                              static_cast<unsigned long>(total)));
  ipp_encodeInt16(coder, static_cast<std::int16_t>(total));
  coder.encodeBytes(language.data(), language.size());
  coder.encodeBytes(text.data(), text.size());
}

void com_qx_dmf_IPPNumberValue::encodeWithCoder(Coder& coder) const {
  if (!fitsInt32(number_))
    refuse(foundation::format("Number %lld does not fit the 32 bits of an IPP value", static_cast<long long>(number_)));
  ipp_encodeInt16(coder, 4);
  ipp_encodeInt32(coder, static_cast<std::int32_t>(number_));
}

void com_qx_dmf_IPPBoolean::encodeWithCoder(Coder& coder) const {
  ipp_encodeInt16(coder, 1);
  ipp_encodeByte(coder, number_ != 0 ? 1 : 0);
}

void com_qx_dmf_IPPRangeOfInteger::encodeWithCoder(Coder& coder) const {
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
  ipp_encodeInt16(coder, 8);
  ipp_encodeInt32(coder, static_cast<std::int32_t>(lower));
  ipp_encodeInt32(coder, static_cast<std::int32_t>(lower + static_cast<std::int64_t>(range_.length) - 1));
}

void com_qx_dmf_IPPResolutionValue::encodeWithCoder(Coder& coder) const {
  double x = std::trunc(size_.width), y = std::trunc(size_.height);
  auto fits = [](double d) { return d >= -2147483648.0 && d <= 2147483647.0; };  // false for NaN
  if (!fits(x) || !fits(y)) refuse("Resolution outside 32-bit integers");
  ipp_encodeInt16(coder, 9);
  ipp_encodeInt32(coder, static_cast<std::int32_t>(x));
  ipp_encodeInt32(coder, static_cast<std::int32_t>(y));
  ipp_encodeByte(coder, inches_ ? 3 : 4);
}

void com_qx_dmf_IPPDateTime::encodeWithCoder(Coder& coder) const {
  double seconds = std::trunc(date_.timeIntervalSince1970());
  std::tm tm{};
  bool ok = seconds > -1.0e15 && seconds < 1.0e15;  // keeps the conversion to time_t defined
  if (ok) {
    time_t t = static_cast<time_t>(seconds);
    ok = gmtime_r(&t, &tm) != nullptr && tm.tm_year + 1900 >= 0 && tm.tm_year + 1900 <= 65535;
  }
  if (!ok) refuse("Date outside the years an IPP dateTime can hold");
  ipp_encodeInt16(coder, 11);
  ipp_encodeInt16(coder, static_cast<std::int16_t>(static_cast<std::uint16_t>(tm.tm_year + 1900)));
  const std::uint8_t rest[] = {static_cast<std::uint8_t>(tm.tm_mon + 1), static_cast<std::uint8_t>(tm.tm_mday),
                               static_cast<std::uint8_t>(tm.tm_hour), static_cast<std::uint8_t>(tm.tm_min),
                               static_cast<std::uint8_t>(tm.tm_sec), 0, '+', 0, 0};
  for (std::uint8_t b : rest) ipp_encodeByte(coder, b);
}

void com_qx_dmf_IPPArray::encodeWithCoder(Coder& coder) const {
  if (values_.empty()) refuse("A 1setOf value without members cannot be written");
  // The first member's value field; each further member as an additional
  // value: its tag, name-length 0, its value field. Each member goes under
  // its own tag, so that a set of keywords and names (or any members of
  // different syntaxes) reads back as it was.
  values_.front()->encodeWithCoder(coder);
  for (std::size_t i = 1; i < values_.size(); ++i) {
    ipp_encodeByte(coder, static_cast<std::uint8_t>(ipp_wireTag(*values_[i])));
    ipp_encodeInt16(coder, 0);
    values_[i]->encodeWithCoder(coder);
  }
}

void com_qx_dmf_IPPMap::encodeWithCoder(Coder& coder) const {
  ipp_encodeInt16(coder, 0);  // begCollection's value-length
  for (auto& [name, value] : members_) {
    if (name.empty() || !foundation::TextEncoding::ascii().encode(name))
      refuse(foundation::format("Collection member name \"%@\" is empty or not ASCII", name));
    ipp_encodeByte(coder, 0x4A);
    ipp_encodeInt16(coder, 0);
    ipp_encodeASCIIString(coder, name);
    ipp_encodeByte(coder, static_cast<std::uint8_t>(ipp_wireTag(*value)));
    ipp_encodeInt16(coder, 0);
    value->encodeWithCoder(coder);
  }
  ipp_encodeByte(coder, 0x37);
  ipp_encodeInt16(coder, 0);
  ipp_encodeInt16(coder, 0);
}

// ---- reading

namespace ipp_detail {

IPPValuePtr decodeSkipped(Coder& coder) {
  static const IPPValuePtr root = std::make_shared<com_qx_dmf_IPPValue>();
  skipValueField(coder);
  return root;
}

template <class T>
IPPValuePtr decodeOutOfBand(Coder& coder) {
  static const IPPValuePtr value = std::make_shared<T>();
  skipValueField(coder);
  return value;
}

template <class T>
IPPValuePtr decodeASCIIString(Coder& coder) {
  return std::make_shared<T>(ipp_decodeASCIIString(coder));
}

IPPValuePtr decodeUri(Coder& coder) {
  std::optional<foundation::Url> url;
  if (auto text = ipp_decodeASCIIString(coder)) url = foundation::Url::fromString(*text);
  return std::make_shared<com_qx_dmf_IPPUri>(std::move(url));
}

IPPValuePtr decodeOctetString(Coder& coder) {
  return std::make_shared<com_qx_dmf_IPPOctetString>(ipp_decodeOctetString(coder));
}

template <class T>
IPPValuePtr decodeNaturalLanguageString(Coder& coder) {
  return std::make_shared<T>(ipp_decodeNaturalLanguageString(coder));
}

template <class T>
IPPValuePtr decodeStringWithLanguage(Coder& coder) {
  // The total is not compared with the parts: each part has its own length.
  std::int16_t total = ipp_decodeInt16(coder);
  if (total <= 0) return std::make_shared<T>(std::nullopt, std::nullopt);
  std::string language = ipp_decodeNaturalLanguageString(coder);
  auto text = ipp_decodeStringUsingEncoding(coder, com_qx_dmf_IPPValue::_encodingFromLanguage(language));
  return std::make_shared<T>(std::move(text), std::move(language));
}

template <class T>
IPPValuePtr decodeNumber(Coder& coder) {
  if (ipp_decodeInt16(coder) != 4) invalidLength("Invalid length read for number IPP value");
  return std::make_shared<T>(ipp_decodeInt32(coder));
}

IPPValuePtr decodeBoolean(Coder& coder) {
  if (ipp_decodeInt16(coder) != 1) invalidLength("Invalid length read for bool IPP value");
  return std::make_shared<com_qx_dmf_IPPBoolean>(ipp_decodeByte(coder) != 0 ? 1 : 0);
}

IPPValuePtr decodeRange(Coder& coder) {
  if (ipp_decodeInt16(coder) != 8) invalidLength("Invalid length read for IPP range value");
  std::int64_t lower = ipp_decodeInt32(coder);
  std::int64_t upper = ipp_decodeInt32(coder);
  if (upper < lower)
    refuse(foundation::format("Invalid IPP range value: upper bound %lld below lower bound %lld",
                              static_cast<long long>(upper), static_cast<long long>(lower)));
  return std::make_shared<com_qx_dmf_IPPRangeOfInteger>(
      foundation::Range{static_cast<std::uint64_t>(lower), static_cast<std::uint64_t>(upper - lower + 1)});
}

IPPValuePtr decodeResolution(Coder& coder) {
  if (ipp_decodeInt16(coder) != 9) invalidLength("Invalid length read for IPP resolution value");
  std::int32_t x = ipp_decodeInt32(coder);
  std::int32_t y = ipp_decodeInt32(coder);
  bool inches = ipp_decodeByte(coder) == 3;
  return std::make_shared<com_qx_dmf_IPPResolutionValue>(foundation::Size{double(x), double(y)}, inches);
}

IPPValuePtr decodeDateTime(Coder& coder) {
  if (ipp_decodeInt16(coder) != 11) invalidLength("Invalid length read for IPP dateTime value");
  int year = static_cast<std::uint16_t>(ipp_decodeInt16(coder));
  std::uint8_t f[9];
  for (auto& b : f) b = ipp_decodeByte(coder);
  // Month, day, hours, minutes, seconds, deci-seconds (ignored), direction,
  // hours and minutes from UTC.
  foundation::Date date = foundation::Date::fromUTCComponents(year, f[0], f[1], f[2], f[3], f[4]);
  double offset = f[7] * 3600.0 + f[8] * 60.0;
  // West of UTC ("-") the local time is behind: add the offset to reach UTC.
  date = date.addingTimeInterval(f[6] == '-' ? offset : -offset);
  return std::make_shared<com_qx_dmf_IPPDateTime>(date);
}

IPPValuePtr decodeCollection(Coder& coder) {
  com_qx_dmf_IPPUnarchiver& u = unarchiverOf(coder);
  u.enterCollection();
  struct Leave {
    com_qx_dmf_IPPUnarchiver& u;
    ~Leave() { u.leaveCollection(); }
  } leave{u};

  ipp_decodeInt16(coder);  // begCollection's value-length, always 0
  IPPValueDictionary members;
  std::optional<std::string> member;
  IPPValuePtr single;
  IPPValueArray values;
  auto store = [&] {
    if (!member) return;
    if (!values.empty())
      members.set(*member, std::make_shared<com_qx_dmf_IPPArray>(std::move(values)));
    else if (single)
      members.set(*member, single);
    values.clear();
    single.reset();
  };
  auto refuseDelimiter = [](std::uint32_t tag) {
    if (tag >= 0x01 && tag <= 0x0F) refuse(foundation::format("Unexpected tag 0x%02x inside a collection", tag));
  };
  while (true) {
    std::uint32_t tag = decodeIPPTag(coder);
    refuseDelimiter(tag);
    if (tag == 0x37) {
      ipp_decodeInt16(coder);  // name-length
      ipp_decodeInt16(coder);  // value-length
      store();
      break;
    }
    if (tag == 0x4A) {
      store();
      if (ipp_decodeInt16(coder) != 0) throw NamedException(foundation::kRangeException, "Invalid parameter");
      member = ipp_decodeASCIIString(coder);
      if (!member) refuse("Collection member name is empty or not ASCII");
      std::uint32_t valueTag = decodeIPPTag(coder);
      refuseDelimiter(valueTag);
      ipp_decodeASCIIString(coder);  // the member value's name, empty
      single = com_qx_dmf_IPPValue::classForIPPTag(static_cast<std::int32_t>(valueTag)).initWithCoder(coder);
      continue;
    }
    // An additional value of the current member.
    if (!member) refuse("Collection value before the first member name");
    if (single) values.push_back(std::move(single));
    single.reset();
    ipp_decodeASCIIString(coder);
    values.push_back(com_qx_dmf_IPPValue::classForIPPTag(static_cast<std::int32_t>(tag)).initWithCoder(coder));
  }
  return std::make_shared<com_qx_dmf_IPPMap>(std::move(members));
}

template IPPValuePtr decodeOutOfBand<com_qx_dmf_IPPUnknown>(Coder&);
template IPPValuePtr decodeOutOfBand<com_qx_dmf_IPPUnsupported>(Coder&);
template IPPValuePtr decodeOutOfBand<com_qx_dmf_IPPNoValue>(Coder&);
template IPPValuePtr decodeOutOfBand<com_qx_dmf_IPPNotSettable>(Coder&);
template IPPValuePtr decodeOutOfBand<com_qx_dmf_IPPOutOfBoundsDeleteAttribute>(Coder&);
template IPPValuePtr decodeOutOfBand<com_qx_dmf_IPPAdminDefine>(Coder&);
template IPPValuePtr decodeASCIIString<com_qx_dmf_IPPCharset>(Coder&);
template IPPValuePtr decodeASCIIString<com_qx_dmf_IPPNaturalLanguage>(Coder&);
template IPPValuePtr decodeASCIIString<com_qx_dmf_IPPKeyword>(Coder&);
template IPPValuePtr decodeASCIIString<com_qx_dmf_IPPUriScheme>(Coder&);
template IPPValuePtr decodeASCIIString<com_qx_dmf_IPPMimeMediaType>(Coder&);
template IPPValuePtr decodeNaturalLanguageString<com_qx_dmf_IPPText>(Coder&);
template IPPValuePtr decodeNaturalLanguageString<com_qx_dmf_IPPName>(Coder&);
template IPPValuePtr decodeStringWithLanguage<com_qx_dmf_IPPTextWithLanguage>(Coder&);
template IPPValuePtr decodeStringWithLanguage<com_qx_dmf_IPPNameWithLanguage>(Coder&);
template IPPValuePtr decodeNumber<com_qx_dmf_IPPInteger>(Coder&);
template IPPValuePtr decodeNumber<com_qx_dmf_IPPEnum>(Coder&);

}  // namespace ipp_detail

// IPP values: accessors, equality, hashing, descriptions and the factories.
#include "ipp/IPPValue.h"

#include <cmath>
#include <limits>
#include <thread>

#include "foundation/exception.h"
#include "foundation/string_table.h"
#include "foundation/strings.h"
#include "ipp/detail/IPPPool.h"

using Plain = com_qx_dmf_IPPObjectValue;
using foundation::NamedException;

namespace {

// Gives IPP values their plain forms, equality, hashes and descriptions, and builds them from raw
// input. Many factories hand the raw value to checked(), where the value class's own check
// decides; strings with a language, sets and collections are checked here. A refused argument
// gives a null pointer, usually with an error. Equality mostly starts by comparing class objects
// by address, and the hashes use nothing that equality ignores, so equal values hash alike. Values
// stay unchanged once built, except that a URI may parse its text on first use, guarded by an
// atomic state.
foundation::Error invalidParameter(const char* exceptionName) {
  return NamedException(exceptionName, "Invalid parameter").error();
}

// Saturates before the cast, because converting a double outside the target's range is undefined
// in C++. 600.7 gives 600, -3 gives 0 and 5e9 gives 4294967295.
std::uint32_t truncatedToUnsigned(double d) {
  if (!(d > 0)) return 0;  // also NaN
  if (d >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(d);
}

}  // namespace

// ---- root

std::string com_qx_dmf_IPPValue::description() const {
  return "'" + objectValue().description() + "' of " + syntaxName();
}

// Class objects cannot be copied, so their address identifies the class. The extra cast keeps
// equality symmetric: a plain root value must not equal an unknown-tag value, whose own override
// would refuse it the other way round.
bool com_qx_dmf_IPPValue::isEqual(const com_qx_dmf_IPPValue& other) const {
  // The value of an unknown tag is of the root class too, but holds bytes.
  return &valueClass() == &other.valueClass() && !dynamic_cast<const com_qx_dmf_IPPUnknownTagValue*>(&other);
}

bool com_qx_dmf_IPPUnknownTagValue::isEqual(const com_qx_dmf_IPPValue& other) const {
  auto* unknown = dynamic_cast<const com_qx_dmf_IPPUnknownTagValue*>(&other);
  return unknown && unknown->wireTag_ == wireTag_ && unknown->bytes_ == bytes_;
}

std::size_t com_qx_dmf_IPPUnknownTagValue::hash() const { return std::hash<std::string>()(bytes_) ^ wireTag_; }

// Built from an address, so the hash holds within one run of the program and must not be stored.
std::size_t com_qx_dmf_IPPValue::hash() const { return std::hash<const void*>()(&valueClass()); }

// ---- values with a raw value

bool com_qx_dmf_IPPValueImpl::isEqual(const com_qx_dmf_IPPValue& other) const {
  // The class test comes first, so the integer 1 and the enum 1 differ although their plain values
  // match.
  return &valueClass() == &other.valueClass() && objectValue() == other.objectValue();
}

// Leaves out the class and any received bytes. Unequal values may therefore share a hash, which is
// allowed; equal ones still agree.
std::size_t com_qx_dmf_IPPValueImpl::hash() const { return objectValue().hash(); }

bool com_qx_dmf_IPPStringValue::isEqual(const com_qx_dmf_IPPValue& other) const {
  // The base test must run first: it proves that both have the same class, which the cast after it
  // relies on.
  return com_qx_dmf_IPPValueImpl::isEqual(other) &&
         sameReceivedBytes(static_cast<const com_qx_dmf_IPPStringValue&>(other));
}

bool com_qx_dmf_IPPStringValue::sameReceivedBytes(const com_qx_dmf_IPPStringValue& other) const {
  // When either side lacks bytes, the two match only if both lack them; past this line both
  // pointers can be dereferenced.
  if (!received_ || !other.received_) return !received_ && !other.received_;
  return *received_ == *other.received_;
}

Plain com_qx_dmf_IPPStringValue::rawValue() const { return string() ? Plain(*string()) : Plain(); }

std::int32_t com_qx_dmf_IPPStringValue::intValue() const {
  if (!string()) return 0;
  std::int64_t n = foundation::stringIntegerValue(*string());
  // Held to 32 bits rather than wrapped: "5000000000" reads as 2147483647.
  if (n > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (n < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(n);
}

// The returned reference stays good for the life of the value, since url_ does not change after
// kParsed. A URI built from a URL starts in that state and never parses.
const std::optional<foundation::Url>& com_qx_dmf_IPPUri::url() const {
  // Parsed once; a reader that meets another thread parsing waits for it.
  if (state_.load(std::memory_order_acquire) == kParsed) return url_;
  int expected = kUnparsed;
  // One thread wins the step from kUnparsed to kParsing and is the only one to write url_. With no
  // text, or text that is no URL, url_ stays empty and the state still moves on, so the parse is
  // not tried again.
  if (state_.compare_exchange_strong(expected, kParsing, std::memory_order_acq_rel)) {
    if (text_.get()) url_ = foundation::Url::fromString(*text_.get());
    // The release store publishes url_ to readers whose acquire load sees kParsed, and it ends the
    // wait of the other threads. It must come after the assignment.
    state_.store(kParsed, std::memory_order_release);
  } else {
    while (state_.load(std::memory_order_acquire) != kParsed) std::this_thread::yield();
  }
  return url_;
}

// Prefers the text as read, so a decoded URI is written back unchanged, and does not start a
// parse. url_ is looked at only once kParsed is seen, because another thread may be writing it
// before then.
std::optional<std::string_view> com_qx_dmf_IPPUri::text() const {
  if (text_.get()) return std::string_view(*text_.get());
  if (state_.load(std::memory_order_acquire) == kParsed && url_) return std::string_view(url_->absoluteString());
  return std::nullopt;
}

Plain com_qx_dmf_IPPUri::rawValue() const { return url() ? Plain(*url()) : Plain(); }

// Gives the parsed URL's text, so the result is empty for text that is no URL, even though text()
// still returns it.
std::optional<std::string> com_qx_dmf_IPPUri::stringValue() const {
  if (!url()) return std::nullopt;
  return url()->absoluteString();
}

bool com_qx_dmf_IPPStringValueWithLanguage::isEqual(const com_qx_dmf_IPPValue& other) const {
  if (&valueClass() != &other.valueClass()) return false;
  return isEqualToStringValueWithLanguage(static_cast<const com_qx_dmf_IPPStringValueWithLanguage&>(other));
}

// Does not compare classes: called directly, it can match a text and a name with the same content.
// isEqual tests the class before coming here.
bool com_qx_dmf_IPPStringValueWithLanguage::isEqualToStringValueWithLanguage(
    const com_qx_dmf_IPPStringValueWithLanguage& other) const {
  // A missing language and an empty one are the same.
  return string() == other.string() && language_.value_or("") == other.language_.value_or("") &&
         sameReceivedBytes(other);
}

// Maps a missing language to "" just as equality does; otherwise two equal values could hash
// differently. A missing string and an empty one share a hash but are not equal.
std::size_t com_qx_dmf_IPPStringValueWithLanguage::hash() const {
  return std::hash<std::string>()(string().value_or("")) ^ std::hash<std::string>()(language_.value_or(""));
}

bool com_qx_dmf_IPPStringValueWithLanguage::_checkValue(const com_qx_dmf_IPPValueClass& cls, const Plain& string,
                                                         const Plain& language) {
  auto* s = string.string();
  auto* l = language.string();
  if (!s || !l) return false;
  // The limit is inclusive, so a name may have 255 UTF-16 units and a text 1023, while the
  // language must stay below 64. A character outside the basic plane counts as two.
  std::size_t limit = &cls == &com_qx_dmf_IPPNameWithLanguage::IPPClass() ? 255 : 1023;
  return foundation::utf16Length(*s) <= limit && foundation::utf16Length(*l) < 64;
}

Plain com_qx_dmf_IPPResolutionValue::objectValue() const {
  if (inches_) return size_;
  // Dots per centimetre times 2.54 are dots per inch: 100 by 100 becomes 254 by 254.
  return foundation::Size{size_.width * 2.54, size_.height * 2.54};
}

// Keeps the value's own units and drops fractions: 600.7 by 600 in inches gives "600x600dpi".
std::optional<std::string> com_qx_dmf_IPPResolutionValue::stringValue() const {
  return std::to_string(truncatedToUnsigned(size_.width)) + "x" + std::to_string(truncatedToUnsigned(size_.height)) +
         (inches_ ? "dpi" : "dpc");
}

bool com_qx_dmf_IPPResolutionValue::isEqual(const com_qx_dmf_IPPValue& other) const {
  if (&valueClass() != &other.valueClass()) return false;
  return isEqualToResolution(static_cast<const com_qx_dmf_IPPResolutionValue&>(other));
}

bool com_qx_dmf_IPPResolutionValue::isEqualToResolution(const com_qx_dmf_IPPResolutionValue& other) const {
  // The plain value alone would not do: 100 per centimetre and 254 per inch describe the same
  // density, yet they count as different values because their units differ.
  return objectValue() == other.objectValue() && inches_ == other.inches_ && size_ == other.size_;
}

std::size_t com_qx_dmf_IPPResolutionValue::hash() const { return objectValue().hash() + (inches_ ? 1 : 0); }

std::int32_t com_qx_dmf_IPPDateTime::intValue() const {
  double s = std::trunc(date_.timeIntervalSince1970());
  // NaN is the one value unequal to itself. It has to be caught here, since it would pass both
  // range tests and reach the cast.
  if (!(s == s)) return 0;
  if (s >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (s <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(s);
}

bool com_qx_dmf_IPPDateTime::isEqual(const com_qx_dmf_IPPValue& other) const {
  // Fractions of a second are ignored. Truncation goes toward zero, so -0.5 and 0.5 both count as
  // second 0 and are equal.
  return &valueClass() == &other.valueClass() && intValue() == other.intValue();
}

// Hashes the same whole seconds that isEqual compares; hashing the full date would separate equal
// values.
std::size_t com_qx_dmf_IPPDateTime::hash() const { return static_cast<std::size_t>(intValue()); }

std::int32_t com_qx_dmf_IPPArray::tag() const {
  // The constructor accepts an empty list although the factory refuses it, so back() needs this
  // guard. wireTag() takes the first member instead, and the two can differ in a mixed set.
  return values_.empty() ? valueClass().IPPTag() : values_.back()->tag();
}

std::string com_qx_dmf_IPPArray::syntaxName() const {
  return values_.empty() ? std::string(valueClass().syntaxName()) : values_.back()->syntaxName();
}

Plain com_qx_dmf_IPPArray::rawValue() const {
  Plain::Array out;
  out.reserve(values_.size());
  // The members stay IPP values, shared by pointer; objectValue() is the form that turns them into
  // plain values.
  for (auto& v : values_) out.emplace_back(v);
  return out;
}

Plain com_qx_dmf_IPPArray::objectValue() const {
  Plain::Array out;
  out.reserve(values_.size());
  for (auto& v : values_) {
    Plain o = v->objectValue();
    // A nil member becomes the null object instead of being dropped, so positions still match
    // those in arrayValue().
    out.push_back(o.isNil() ? Plain::null() : std::move(o));
  }
  return out;
}

std::string com_qx_dmf_IPPArray::description() const {
  std::string members;
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if (i) members += ", ";
    Plain o = values_[i]->objectValue();
    // Uses the same nil replacement as objectValue(). Two keywords a and b read "(a, b) of
    // keyword", provided their plain values print as such.
    members += (o.isNil() ? Plain::null() : o).description();
  }
  return "(" + members + ") of " + syntaxName();
}

Plain com_qx_dmf_IPPMap::rawValue() const {
  Plain::Dictionary out;
  for (const auto& [k, v] : members_) out.append(k, Plain(v));
  return out;
}

Plain com_qx_dmf_IPPMap::objectValue() const {
  Plain::Dictionary out;
  for (const auto& [k, v] : members_) {
    Plain o = v->objectValue();
    // Unlike a set, a collection leaves out members without a plain value, so the result can hold
    // fewer names than members_.
    if (!o.isNil()) out.append(k, std::move(o));
  }
  return out;
}

std::optional<std::string> com_qx_dmf_IPPMap::stringValue() const { return rawValue().description(); }

std::string com_qx_dmf_IPPMap::description() const {
  std::string lines;
  // Takes the member's full description, syntax name included, and quotes it as text, so a nested
  // collection appears as one quoted string.
  for (const auto& [k, v] : members_) lines += foundation::quotedStringsFileText(k) + " = " + foundation::quotedStringsFileText(v->description()) + ";\n";
  return "{" + lines + "} of collection";
}

// ---- factories

namespace {

IPPValuePtr checked(const com_qx_dmf_IPPValueClass& cls, const Plain& raw, foundation::Error* error) {
  return cls._ippValue(raw, error);
}

template <class T>
IPPValuePtr withLanguage(const Plain& string, const Plain& language, foundation::Error* error) {
  // Must precede the dereferences below: it proves that both arguments hold strings.
  if (!com_qx_dmf_IPPStringValueWithLanguage::_checkValue(T::IPPClass(), string, language)) {
    foundation::setError(error, invalidParameter(foundation::kInvalidArgumentException));
    return nullptr;
  }
  return ipp_detail::makeShared<T>(*string.string(), *language.string());
}

template <class T>
IPPValuePtr outOfBand() {
  // There is one instance per type T, created on the first call and kept until the program ends.
  // C++ makes this initialization thread-safe, and sharing works because the value has no data to
  // change.
  static const IPPValuePtr value = std::make_shared<T>();
  return value;
}

}  // namespace

IPPValuePtr com_qx_dmf_IPPValue::octetString(const Plain& s, foundation::Error* e) {
  return checked(com_qx_dmf_IPPOctetString::IPPClass(), s, e);
}
IPPValuePtr com_qx_dmf_IPPValue::textWithoutLanguage(const Plain& s, foundation::Error* e) {
  return checked(com_qx_dmf_IPPText::IPPClass(), s, e);
}
IPPValuePtr com_qx_dmf_IPPValue::nameWithoutLanguage(const Plain& s, foundation::Error* e) {
  return checked(com_qx_dmf_IPPName::IPPClass(), s, e);
}
IPPValuePtr com_qx_dmf_IPPValue::text(const Plain& s, const Plain& language, foundation::Error* e) {
  return withLanguage<com_qx_dmf_IPPTextWithLanguage>(s, language, e);
}
IPPValuePtr com_qx_dmf_IPPValue::name(const Plain& s, const Plain& language, foundation::Error* e) {
  return withLanguage<com_qx_dmf_IPPNameWithLanguage>(s, language, e);
}
IPPValuePtr com_qx_dmf_IPPValue::keyword(const Plain& s, foundation::Error* e) {
  return checked(com_qx_dmf_IPPKeyword::IPPClass(), s, e);
}
IPPValuePtr com_qx_dmf_IPPValue::URI(const Plain& url, foundation::Error* e) {
  return checked(com_qx_dmf_IPPUri::IPPClass(), url, e);
}
IPPValuePtr com_qx_dmf_IPPValue::URIScheme(const Plain& s, foundation::Error* e) {
  return checked(com_qx_dmf_IPPUriScheme::IPPClass(), s, e);
}
IPPValuePtr com_qx_dmf_IPPValue::MIMEMediaType(const Plain& s, foundation::Error* e) {
  return checked(com_qx_dmf_IPPMimeMediaType::IPPClass(), s, e);
}
IPPValuePtr com_qx_dmf_IPPValue::charset(const Plain& s, foundation::Error* e) {
  return checked(com_qx_dmf_IPPCharset::IPPClass(), s, e);
}
IPPValuePtr com_qx_dmf_IPPValue::naturalLanguage(const Plain& s, foundation::Error* e) {
  return checked(com_qx_dmf_IPPNaturalLanguage::IPPClass(), s, e);
}
IPPValuePtr com_qx_dmf_IPPValue::integer(const Plain& n, foundation::Error* e) {
  return checked(com_qx_dmf_IPPInteger::IPPClass(), n, e);
}
IPPValuePtr com_qx_dmf_IPPValue::enumeration(const Plain& n, foundation::Error* e) {
  return checked(com_qx_dmf_IPPEnum::IPPClass(), n, e);
}
IPPValuePtr com_qx_dmf_IPPValue::boolean(const Plain& n, foundation::Error* e) {
  return checked(com_qx_dmf_IPPBoolean::IPPClass(), n, e);
}
IPPValuePtr com_qx_dmf_IPPValue::rangeOfInteger(foundation::Range range, foundation::Error* e) {
  return checked(com_qx_dmf_IPPRangeOfInteger::IPPClass(), range, e);
}
// The horizontal figure becomes the width and the vertical one the height. The error argument is
// left untouched.
IPPValuePtr com_qx_dmf_IPPValue::resolution(_IPPResolution resolution, bool inches, foundation::Error*) {
  // A resolution is two numbers in C++: the check of a boxed value cannot fail.
  return ipp_detail::makeShared<com_qx_dmf_IPPResolutionValue>(foundation::Size{resolution.horizontal, resolution.vertical},
                                                         inches);
}
IPPValuePtr com_qx_dmf_IPPValue::dateTime(const Plain& date, foundation::Error* e) {
  return checked(com_qx_dmf_IPPDateTime::IPPClass(), date, e);
}

IPPValuePtr com_qx_dmf_IPPValue::array(const IPPValueArray& values, foundation::Error* e) {
  for (auto& v : values)
    if (!v) {
      foundation::setError(e, invalidParameter(foundation::kRangeException));
      return nullptr;
    }
  // A set takes its tag and syntax name from its members, so an empty one is refused with the same
  // error as a null member.
  if (values.empty()) {
    foundation::setError(e, invalidParameter(foundation::kRangeException));
    return nullptr;
  }
  return ipp_detail::makeShared<com_qx_dmf_IPPArray>(values);
}

IPPValuePtr com_qx_dmf_IPPArray::setWithValues(const Plain::Array& rawValues, const com_qx_dmf_IPPValueClass& cls,
                                               foundation::Error* error) {
  IPPValueArray values;
  values.reserve(rawValues.size());
  for (auto& raw : rawValues) {
    // Stops at the first raw value the class refuses and returns its error; the values made so far
    // are dropped. An empty list passes the loop and is refused by array().
    auto v = cls._ippValue(raw, error);
    if (!v) return nullptr;
    values.push_back(std::move(v));
  }
  return com_qx_dmf_IPPValue::array(values, error);
}

IPPValuePtr com_qx_dmf_IPPValue::array(const Plain::Array& rawValues, std::string_view syntaxName,
                                       foundation::Error* e) {
  auto* cls = classForSyntaxName(syntaxName);
  // An unknown syntax name sets no error, so callers must test the returned pointer and not the
  // error.
  if (!cls) return nullptr;
  return com_qx_dmf_IPPArray::setWithValues(rawValues, *cls, e);
}

IPPValuePtr com_qx_dmf_IPPValue::arrayOfKeywords(const std::vector<std::string>& keywords, foundation::Error* e) {
  Plain::Array raw(keywords.begin(), keywords.end());
  // Goes by way of the catalog, so one unfit keyword, or an empty list, makes the whole call fail.
  return array(raw, "keyword", e);
}

// Refuses null members, but accepts an empty collection where array() refuses an empty set.
IPPValuePtr com_qx_dmf_IPPValue::dictionaryWithDictionary(const IPPValueDictionary& members, foundation::Error* e) {
  for (const auto& [k, v] : members)
    if (!v) {
      foundation::setError(e, invalidParameter(foundation::kRangeException));
      return nullptr;
    }
  return ipp_detail::makeShared<com_qx_dmf_IPPMap>(members);
}

IPPValuePtr com_qx_dmf_IPPValue::dictionaryWithObjectsAndKeys(const std::vector<ObjectOrKey>& objectsAndKeys) {
  IPPValueDictionary members;
  // Needs a full pair: with five entries the pairs at 0 and 2 are read, and the fifth is ignored.
  for (std::size_t i = 0; i + 1 < objectsAndKeys.size(); i += 2) {
    auto* value = std::get_if<IPPValuePtr>(&objectsAndKeys[i]);
    auto* key = std::get_if<std::string>(&objectsAndKeys[i + 1]);
    // Pairs read before the break are kept, so this factory gives a collection, perhaps an empty
    // one, and not a null pointer.
    if (!value || !*value || !key) break;  // the first missing argument ends the list
    members.set(*key, *value);
  }
  return ipp_detail::makeShared<com_qx_dmf_IPPMap>(std::move(members));
}

// These factories take no input and cannot refuse; repeated calls return the same shared object,
// and equality still goes by class.
IPPValuePtr com_qx_dmf_IPPValue::unknownValue() { return outOfBand<com_qx_dmf_IPPUnknown>(); }
IPPValuePtr com_qx_dmf_IPPValue::unsupportedValue() { return outOfBand<com_qx_dmf_IPPUnsupported>(); }
IPPValuePtr com_qx_dmf_IPPValue::noValue() { return outOfBand<com_qx_dmf_IPPNoValue>(); }
IPPValuePtr com_qx_dmf_IPPValue::notSettableValue() { return outOfBand<com_qx_dmf_IPPNotSettable>(); }
IPPValuePtr com_qx_dmf_IPPValue::deleteAttributeValue() {
  return outOfBand<com_qx_dmf_IPPOutOfBoundsDeleteAttribute>();
}
IPPValuePtr com_qx_dmf_IPPValue::adminDefineValue() { return outOfBand<com_qx_dmf_IPPAdminDefine>(); }

IPPValuePtr com_qx_dmf_IPPValue::booleanWithBool(bool flag) { return boolean(flag); }
IPPValuePtr com_qx_dmf_IPPValue::integerWithInt(std::int32_t number) { return integer(static_cast<long long>(number)); }
// Narrows nothing here: the full 64-bit number reaches the check behind integer(), which decides
// whether it fits.
IPPValuePtr com_qx_dmf_IPPValue::integerWithInteger(std::int64_t number) {
  return integer(static_cast<long long>(number));
}
IPPValuePtr com_qx_dmf_IPPValue::enumerationWithInt(std::int32_t number) {
  return enumeration(static_cast<long long>(number));
}

foundation::TextEncoding com_qx_dmf_IPPValue::_encodingFromLanguage(std::string_view language) {
  auto parts = foundation::split(language, ".");
  // Exactly one "." is expected: "en" splits into one part and "a.b.c" into three, and both fall
  // through to UTF-8, as does a charset name that is not recognized.
  if (parts.size() == 2)
    if (auto e = foundation::TextEncoding::fromIANACharsetName(parts[1])) return *e;
  return foundation::TextEncoding::utf8();
}

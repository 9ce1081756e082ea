// IPP attribute values: one immutable class per IPP attribute syntax, with its
// fixed tag and syntax name, the catalog by which the decoder finds the class
// of a tag, the factories that check their arguments, the typed accessors,
// equality, hashing and descriptions. The wire form of each class is in
// IPPValueCoding.cpp.
#pragma once

#include <cstdint>
#include <map>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/coder.h"
#include "foundation/error.h"
#include "foundation/text_encoding.h"
#include "ipp/IPPObjectValue.h"
#include "ipp/detail/IPPText.h"

// A resolution: horizontal, then vertical, in the units of its value.
struct _IPPResolution {
  double horizontal = 0;
  double vertical = 0;
};

class com_qx_dmf_IPPArchiver;
class com_qx_dmf_IPPUnarchiver;

using IPPValueArray = std::vector<IPPValuePtr>;
using IPPValueDictionary = IPPOrderedDictionary<IPPValuePtr>;

// The class of a value as the catalog hands it out: its tag and syntax name,
// the class's argument check and one-argument factory, and the reading of its
// wire form.
class com_qx_dmf_IPPValueClass {
 public:
  using Check = bool (*)(const com_qx_dmf_IPPObjectValue& raw);
  using Make = IPPValuePtr (*)(const com_qx_dmf_IPPObjectValue& raw);
  using Decode = IPPValuePtr (*)(com_qx_dmf_IPPUnarchiver& coder);

  constexpr com_qx_dmf_IPPValueClass(std::int32_t tag, const char* syntaxName, const com_qx_dmf_IPPValueClass* superclass,
                                     Check check, Make make, Decode decode)
      : tag_(tag), syntaxName_(syntaxName), superclass_(superclass), check_(check), make_(make), decode_(decode) {}
  com_qx_dmf_IPPValueClass(const com_qx_dmf_IPPValueClass&) = delete;

  std::int32_t IPPTag() const { return tag_; }
  const char* syntaxName() const { return syntaxName_; }
  const com_qx_dmf_IPPValueClass* superclass() const { return superclass_; }
  bool isSubclassOf(const com_qx_dmf_IPPValueClass& other) const;

  // Whether the one-argument factory takes the raw value (the intermediate
  // classes, the root, the out-of-band classes and the classes with a
  // language take none).
  bool _checkValue(const com_qx_dmf_IPPObjectValue& raw) const { return check_ && check_(raw); }
  // The checked one-argument factory: the new value, or nothing, with an
  // error naming kRangeException and the reason "Invalid parameter".
  IPPValuePtr _ippValue(const com_qx_dmf_IPPObjectValue& raw, foundation::Error* error = nullptr) const;
  // Reads the value field of this class (the tag and the name were read
  // before). Throws foundation::NamedException when the bytes do not hold a
  // value of the class, or when the coder is not the IPP unarchiver.
  IPPValuePtr initWithCoder(foundation::Coder& coder) const;
  IPPValuePtr decodeFrom(com_qx_dmf_IPPUnarchiver& coder) const { return decode_(coder); }

 private:
  std::int32_t tag_;
  const char* syntaxName_;
  const com_qx_dmf_IPPValueClass* superclass_;
  Check check_;
  Make make_;
  Decode decode_;
};

// Contract.
// - Values are immutable once built and may be shared between threads; an
//   attribute or a collection holds them by shared pointer, and "copying" a
//   value is sharing it.
// - The factories check their arguments and answer nothing, with an error
//   naming the exception (kRangeException, or kInvalidArgumentException for
//   the factories with a language and the resolution) and the reason
//   "Invalid parameter", for an argument that does not fit. The constructors
//   check nothing.
// - Equality: the same class, and for values with a raw value equal plain
//   values (objectValue); see each class for what more it compares.
class com_qx_dmf_IPPValue {
 public:
  // The value of a tag the library does not know (and of "default").
  com_qx_dmf_IPPValue() = default;
  virtual ~com_qx_dmf_IPPValue() = default;
  com_qx_dmf_IPPValue(const com_qx_dmf_IPPValue&) = delete;
  com_qx_dmf_IPPValue& operator=(const com_qx_dmf_IPPValue&) = delete;

  static const com_qx_dmf_IPPValueClass& IPPClass();
  virtual const com_qx_dmf_IPPValueClass& valueClass() const { return IPPClass(); }

  // ---- catalog
  // Syntax name to class: the 25 catalogued classes (every class of a tag,
  // the 1setOf excepted).
  static const std::map<std::string, const com_qx_dmf_IPPValueClass*>& IPPClassesCatalog();
  static const com_qx_dmf_IPPValueClass* classForSyntaxName(std::string_view syntaxName);
  // The catalog class of the tag; the root class for tags it does not hold.
  static const com_qx_dmf_IPPValueClass& classForIPPTag(std::int32_t tag);

  // ---- accessors; the root's defaults, which classes override
  virtual std::int32_t tag() const { return valueClass().IPPTag(); }
  // The value-tag written before the value field: the tag, and for a set
  // its first member's (the members after it carry their own).
  virtual std::int32_t wireTag() const { return valueClass().IPPTag(); }
  virtual std::string syntaxName() const { return valueClass().syntaxName(); }
  // The raw value the value was built from (nil for the root).
  virtual com_qx_dmf_IPPObjectValue rawValue() const { return {}; }
  virtual com_qx_dmf_IPPObjectValue objectValue() const { return {}; }
  virtual std::optional<std::string> stringValue() const { return std::nullopt; }
  virtual std::int32_t intValue() const { return -1; }
  virtual bool boolValue() const { return false; }
  virtual foundation::Range rangeValue() const { return {}; }
  virtual _IPPResolution resolutionValue() const { return {}; }
  virtual bool unitsAreInches() const { return false; }
  virtual std::optional<foundation::Date> dateTimeValue() const { return std::nullopt; }
  // The members of a 1setOf; nullptr for every other value.
  virtual const IPPValueArray* arrayValue() const { return nullptr; }
  // The members of a collection; nullptr for every other value.
  virtual const IPPValueDictionary* dictionaryRepresentationValue() const { return nullptr; }
  // "'%@' of %@" with the plain value and the syntax name, unless a class
  // says otherwise.
  virtual std::string description() const;

  virtual bool isEqual(const com_qx_dmf_IPPValue& other) const;
  virtual std::size_t hash() const;

  // The value field on the wire (value-length and value); the attribute
  // writes the tag and the name before it. Throws foundation::NamedException
  // for a value that cannot be written correctly.
  // With a keyed coder (a keyed archive) the value writes the keys of its
  // class instead: "value" for the raw value, and "language",
  // "range-location", "range-length", "res-horizontal", "res-vertical",
  // "unitsAreInches" where the class has them. Ranges and resolutions keep
  // 32-bit integers there: a resolution of 600.7 reads back as 600.
  void encodeWithCoder(foundation::Coder& coder) const;
  // Writes the value field and answers the value-tag that goes before it
  // (for a 1setOf its first member's; the members after it carry their
  // own), which the caller puts in the place it kept for it.
  virtual std::uint8_t writeValueField(com_qx_dmf_IPPArchiver& archiver) const;
  virtual void encodeWithKeyedCoder(foundation::Coder& coder) const;

  // ---- factories (Creation)
  static IPPValuePtr octetString(const com_qx_dmf_IPPObjectValue& string, foundation::Error* error = nullptr);
  static IPPValuePtr textWithoutLanguage(const com_qx_dmf_IPPObjectValue& string, foundation::Error* error = nullptr);
  static IPPValuePtr nameWithoutLanguage(const com_qx_dmf_IPPObjectValue& string, foundation::Error* error = nullptr);
  static IPPValuePtr text(const com_qx_dmf_IPPObjectValue& string, const com_qx_dmf_IPPObjectValue& language,
                          foundation::Error* error = nullptr);
  static IPPValuePtr name(const com_qx_dmf_IPPObjectValue& string, const com_qx_dmf_IPPObjectValue& language,
                          foundation::Error* error = nullptr);
  static IPPValuePtr keyword(const com_qx_dmf_IPPObjectValue& string, foundation::Error* error = nullptr);
  static IPPValuePtr URI(const com_qx_dmf_IPPObjectValue& url, foundation::Error* error = nullptr);
  static IPPValuePtr URIScheme(const com_qx_dmf_IPPObjectValue& string, foundation::Error* error = nullptr);
  static IPPValuePtr MIMEMediaType(const com_qx_dmf_IPPObjectValue& string, foundation::Error* error = nullptr);
  static IPPValuePtr charset(const com_qx_dmf_IPPObjectValue& string, foundation::Error* error = nullptr);
  static IPPValuePtr naturalLanguage(const com_qx_dmf_IPPObjectValue& string, foundation::Error* error = nullptr);
  static IPPValuePtr integer(const com_qx_dmf_IPPObjectValue& number, foundation::Error* error = nullptr);
  static IPPValuePtr enumeration(const com_qx_dmf_IPPObjectValue& number, foundation::Error* error = nullptr);
  static IPPValuePtr boolean(const com_qx_dmf_IPPObjectValue& number, foundation::Error* error = nullptr);
  static IPPValuePtr rangeOfInteger(foundation::Range range, foundation::Error* error = nullptr);
  static IPPValuePtr resolution(_IPPResolution resolution, bool inches, foundation::Error* error = nullptr);
  static IPPValuePtr dateTime(const com_qx_dmf_IPPObjectValue& date, foundation::Error* error = nullptr);
  static IPPValuePtr array(const IPPValueArray& values, foundation::Error* error = nullptr);
  // A set of values of the named class made from raw values; nothing, and no
  // error, when the name is not in the catalog.
  static IPPValuePtr array(const com_qx_dmf_IPPObjectValue::Array& rawValues, std::string_view syntaxName,
                           foundation::Error* error = nullptr);
  static IPPValuePtr arrayOfKeywords(const std::vector<std::string>& keywords, foundation::Error* error = nullptr);
  static IPPValuePtr dictionaryWithDictionary(const IPPValueDictionary& members, foundation::Error* error = nullptr);
  // Value, name, value, name, ... up to the first missing argument (a null
  // value or the end); a later name replaces an earlier one and an unpaired
  // last value is dropped.
  using ObjectOrKey = std::variant<IPPValuePtr, std::string>;
  static IPPValuePtr dictionaryWithObjectsAndKeys(const std::vector<ObjectOrKey>& objectsAndKeys);
  template <class... A>
  static IPPValuePtr dictionaryWithObjectsAndKeys(A&&... args) {
    const std::vector<ObjectOrKey> list{toObjectOrKey(std::forward<A>(args))...};
    return dictionaryWithObjectsAndKeys(list);
  }
  static IPPValuePtr unknownValue();
  static IPPValuePtr unsupportedValue();
  static IPPValuePtr noValue();
  static IPPValuePtr notSettableValue();
  static IPPValuePtr deleteAttributeValue();
  static IPPValuePtr adminDefineValue();

  // ---- Creation_Convenience
  static IPPValuePtr booleanWithBool(bool flag);
  static IPPValuePtr integerWithInt(std::int32_t number);
  static IPPValuePtr integerWithInteger(std::int64_t number);
  static IPPValuePtr enumerationWithInt(std::int32_t number);

  // ---- Language_Support
  // The encoding named after the "." of a language ("en.iso-8859-1"), when
  // the system knows it; UTF-8 otherwise.
  static foundation::TextEncoding _encodingFromLanguage(std::string_view language);

 protected:
  // The value field without its tag: here value-length 0 (the root and
  // the out-of-band values); each kind of value writes its own.
  void writeField(com_qx_dmf_IPPArchiver& archiver) const;

 private:
  template <class A>
  static ObjectOrKey toObjectOrKey(A&& a) {
    if constexpr (std::is_same_v<std::decay_t<A>, std::nullptr_t>)
      return IPPValuePtr();
    else if constexpr (std::is_convertible_v<A, IPPValuePtr>)
      return IPPValuePtr(std::forward<A>(a));
    else
      return std::string(std::forward<A>(a));
  }
};

// ---- values with a raw value

class com_qx_dmf_IPPValueImpl : public com_qx_dmf_IPPValue {
 public:
  static const com_qx_dmf_IPPValueClass& IPPClass();
  const com_qx_dmf_IPPValueClass& valueClass() const override { return IPPClass(); }
  com_qx_dmf_IPPObjectValue objectValue() const override { return rawValue(); }
  bool isEqual(const com_qx_dmf_IPPValue& other) const override;
  std::size_t hash() const override;
};

// Strings: the raw value may be missing (a decoded value whose bytes were not
// text of its encoding). A decoded value whose string would not write its
// bytes back (bytes that are not text of its encoding, such as an octet
// string that is not UTF-8 or a keyword that is not ASCII) keeps the bytes
// it came with and writes them back unchanged; they take part in equality.
class com_qx_dmf_IPPStringValue : public com_qx_dmf_IPPValueImpl {
 public:
  explicit com_qx_dmf_IPPStringValue(std::optional<std::string> string) : string_(std::move(string)) {}
  explicit com_qx_dmf_IPPStringValue(ipp_detail::SharedText&& string) : string_(std::move(string)) {}
  com_qx_dmf_IPPStringValue(std::optional<std::string> string, std::string receivedBytes)
      : string_(std::move(string)), received_(std::make_unique<const std::string>(std::move(receivedBytes))) {}
  static const com_qx_dmf_IPPValueClass& IPPClass();
  const com_qx_dmf_IPPValueClass& valueClass() const override { return IPPClass(); }

  const std::optional<std::string>& string() const { return string_.get(); }
  // The value field's bytes (after its length) as received, when the string
  // does not give them back; nullptr otherwise.
  const std::string* receivedBytes() const { return received_.get(); }
  com_qx_dmf_IPPObjectValue rawValue() const override;
  std::optional<std::string> stringValue() const override { return string_.get(); }
  // The integer at the start of the string (after blanks; 0 when none).
  std::int32_t intValue() const override;
  bool boolValue() const override { return intValue() != 0; }
  bool isEqual(const com_qx_dmf_IPPValue& other) const override;
  std::uint8_t writeValueField(com_qx_dmf_IPPArchiver& archiver) const override;
  void encodeWithKeyedCoder(foundation::Coder& coder) const override;

 protected:
  // Whether both keep the same received bytes, or neither keeps any.
  bool sameReceivedBytes(const com_qx_dmf_IPPStringValue& other) const;
  // Writes the received bytes, when kept; false when there are none.
  bool writeReceivedBytes(com_qx_dmf_IPPArchiver& archiver) const;
  void writeField(com_qx_dmf_IPPArchiver& archiver) const;

  ipp_detail::SharedText string_;
  std::unique_ptr<const std::string> received_;
};

// A class of a tag that writes its base's value field: the writer answers
// the tag without asking the value for its class.
#define QX_IPP_VALUE_CLASS(Name, Base, Tag)                                         \
  class Name final : public Base {                                                  \
   public:                                                                          \
    using Base::Base;                                                               \
    static constexpr std::uint8_t kTag = Tag;                                       \
    static const com_qx_dmf_IPPValueClass& IPPClass();                              \
    const com_qx_dmf_IPPValueClass& valueClass() const override { return IPPClass(); } \
    std::uint8_t writeValueField(com_qx_dmf_IPPArchiver& archiver) const override { \
      this->writeField(archiver);                                                   \
      return kTag;                                                                  \
    }                                                                               \
  }

QX_IPP_VALUE_CLASS(com_qx_dmf_IPPCharset, com_qx_dmf_IPPStringValue, 0x47);
QX_IPP_VALUE_CLASS(com_qx_dmf_IPPNaturalLanguage, com_qx_dmf_IPPStringValue, 0x48);
QX_IPP_VALUE_CLASS(com_qx_dmf_IPPKeyword, com_qx_dmf_IPPStringValue, 0x44);
QX_IPP_VALUE_CLASS(com_qx_dmf_IPPUriScheme, com_qx_dmf_IPPStringValue, 0x46);
QX_IPP_VALUE_CLASS(com_qx_dmf_IPPMimeMediaType, com_qx_dmf_IPPStringValue, 0x49);

// Strings in UTF-8 on the wire.
class com_qx_dmf_IPPOctetString : public com_qx_dmf_IPPStringValue {
 public:
  using com_qx_dmf_IPPStringValue::com_qx_dmf_IPPStringValue;
  static const com_qx_dmf_IPPValueClass& IPPClass();
  const com_qx_dmf_IPPValueClass& valueClass() const override { return IPPClass(); }
  std::uint8_t writeValueField(com_qx_dmf_IPPArchiver& archiver) const override;
};

// Strings in the coder's natural-language encoding on the wire.
class com_qx_dmf_IPPStringInNaturalLanguage : public com_qx_dmf_IPPStringValue {
 public:
  using com_qx_dmf_IPPStringValue::com_qx_dmf_IPPStringValue;
  static const com_qx_dmf_IPPValueClass& IPPClass();
  const com_qx_dmf_IPPValueClass& valueClass() const override { return IPPClass(); }
  std::uint8_t writeValueField(com_qx_dmf_IPPArchiver& archiver) const override;

 protected:
  void writeField(com_qx_dmf_IPPArchiver& archiver) const;
};

QX_IPP_VALUE_CLASS(com_qx_dmf_IPPText, com_qx_dmf_IPPStringInNaturalLanguage, 0x41);
QX_IPP_VALUE_CLASS(com_qx_dmf_IPPName, com_qx_dmf_IPPStringInNaturalLanguage, 0x42);

// A URI: the raw value is a URL (missing when the text is none or no URL).
// A decoded URI keeps its text, is parsed on first use, and is written back
// as it came.
class com_qx_dmf_IPPUri : public com_qx_dmf_IPPValueImpl {
 public:
  explicit com_qx_dmf_IPPUri(std::optional<foundation::Url> url) : state_(kParsed), url_(std::move(url)) {}
  explicit com_qx_dmf_IPPUri(ipp_detail::SharedText&& text) : text_(std::move(text)) {}
  static const com_qx_dmf_IPPValueClass& IPPClass();
  const com_qx_dmf_IPPValueClass& valueClass() const override { return IPPClass(); }

  const std::optional<foundation::Url>& url() const;
  // The text written: as it was read, or the URL's.
  std::optional<std::string_view> text() const;
  com_qx_dmf_IPPObjectValue rawValue() const override;
  std::optional<std::string> stringValue() const override;
  std::uint8_t writeValueField(com_qx_dmf_IPPArchiver& archiver) const override;
  void encodeWithKeyedCoder(foundation::Coder& coder) const override;

 private:
  static constexpr int kUnparsed = 0, kParsing = 1, kParsed = 2;
  ipp_detail::SharedText text_;  // decoded URIs only
  mutable std::atomic<int> state_{kUnparsed};
  mutable std::optional<foundation::Url> url_;
};

// Text and name with a language.
class com_qx_dmf_IPPStringValueWithLanguage : public com_qx_dmf_IPPStringValue {
 public:
  com_qx_dmf_IPPStringValueWithLanguage(std::optional<std::string> string, std::optional<std::string> language)
      : com_qx_dmf_IPPStringValue(std::move(string)), language_(std::move(language)) {}
  // A decoded value that keeps its value field (the two lengths and parts).
  com_qx_dmf_IPPStringValueWithLanguage(std::optional<std::string> string, std::optional<std::string> language,
                                        std::string receivedBytes)
      : com_qx_dmf_IPPStringValue(std::move(string), std::move(receivedBytes)), language_(std::move(language)) {}
  static const com_qx_dmf_IPPValueClass& IPPClass();
  const com_qx_dmf_IPPValueClass& valueClass() const override { return IPPClass(); }

  const std::optional<std::string>& language() const { return language_; }
  bool isEqual(const com_qx_dmf_IPPValue& other) const override;
  bool isEqualToStringValueWithLanguage(const com_qx_dmf_IPPStringValueWithLanguage& other) const;
  std::size_t hash() const override;
  std::uint8_t writeValueField(com_qx_dmf_IPPArchiver& archiver) const override;
  void encodeWithKeyedCoder(foundation::Coder& coder) const override;

  // The checked factory of the class: text of at most 1023 characters (names
  // 255), a language of fewer than 64.
  static bool _checkValue(const com_qx_dmf_IPPValueClass& cls, const com_qx_dmf_IPPObjectValue& string,
                          const com_qx_dmf_IPPObjectValue& language);

 protected:
  void writeField(com_qx_dmf_IPPArchiver& archiver) const;

 private:
  std::optional<std::string> language_;
};

QX_IPP_VALUE_CLASS(com_qx_dmf_IPPTextWithLanguage, com_qx_dmf_IPPStringValueWithLanguage, 0x35);
QX_IPP_VALUE_CLASS(com_qx_dmf_IPPNameWithLanguage, com_qx_dmf_IPPStringValueWithLanguage, 0x36);

// Integers, enums and booleans: the raw value is a number.
class com_qx_dmf_IPPNumberValue : public com_qx_dmf_IPPValueImpl {
 public:
  explicit com_qx_dmf_IPPNumberValue(std::int64_t number) : number_(number) {}
  static const com_qx_dmf_IPPValueClass& IPPClass();
  const com_qx_dmf_IPPValueClass& valueClass() const override { return IPPClass(); }

  std::int64_t number() const { return number_; }
  com_qx_dmf_IPPObjectValue rawValue() const override { return com_qx_dmf_IPPObjectValue(static_cast<long long>(number_)); }
  std::optional<std::string> stringValue() const override { return std::to_string(number_); }
  std::int32_t intValue() const override { return static_cast<std::int32_t>(number_); }
  bool boolValue() const override { return number_ != 0; }
  std::uint8_t writeValueField(com_qx_dmf_IPPArchiver& archiver) const override;
  void encodeWithKeyedCoder(foundation::Coder& coder) const override;

 protected:
  void writeField(com_qx_dmf_IPPArchiver& archiver) const;
  std::int64_t number_;
};

QX_IPP_VALUE_CLASS(com_qx_dmf_IPPInteger, com_qx_dmf_IPPNumberValue, 0x21);
QX_IPP_VALUE_CLASS(com_qx_dmf_IPPEnum, com_qx_dmf_IPPNumberValue, 0x23);

class com_qx_dmf_IPPBoolean : public com_qx_dmf_IPPNumberValue {
 public:
  using com_qx_dmf_IPPNumberValue::com_qx_dmf_IPPNumberValue;
  static const com_qx_dmf_IPPValueClass& IPPClass();
  const com_qx_dmf_IPPValueClass& valueClass() const override { return IPPClass(); }
  std::uint8_t writeValueField(com_qx_dmf_IPPArchiver& archiver) const override;
};

// The integers location .. location + length - 1.
class com_qx_dmf_IPPRangeOfInteger : public com_qx_dmf_IPPValueImpl {
 public:
  explicit com_qx_dmf_IPPRangeOfInteger(foundation::Range range) : range_(range) {}
  static const com_qx_dmf_IPPValueClass& IPPClass();
  const com_qx_dmf_IPPValueClass& valueClass() const override { return IPPClass(); }

  com_qx_dmf_IPPObjectValue rawValue() const override { return range_; }
  foundation::Range rangeValue() const override { return range_; }
  std::optional<std::string> stringValue() const override { return foundation::stringFromRange(range_); }
  std::uint8_t writeValueField(com_qx_dmf_IPPArchiver& archiver) const override;
  void encodeWithKeyedCoder(foundation::Coder& coder) const override;

 private:
  foundation::Range range_;
};

// A resolution in dots per inch or per centimetre; the plain value is always
// in dots per inch.
class com_qx_dmf_IPPResolutionValue : public com_qx_dmf_IPPValueImpl {
 public:
  com_qx_dmf_IPPResolutionValue(foundation::Size size, bool inInches) : size_(size), inches_(inInches) {}
  static const com_qx_dmf_IPPValueClass& IPPClass();
  const com_qx_dmf_IPPValueClass& valueClass() const override { return IPPClass(); }

  com_qx_dmf_IPPObjectValue rawValue() const override { return size_; }
  com_qx_dmf_IPPObjectValue objectValue() const override;
  std::optional<std::string> stringValue() const override;
  _IPPResolution resolutionValue() const override { return {size_.width, size_.height}; }
  bool unitsAreInches() const override { return inches_; }
  bool isEqual(const com_qx_dmf_IPPValue& other) const override;
  bool isEqualToResolution(const com_qx_dmf_IPPResolutionValue& other) const;
  std::size_t hash() const override;
  std::uint8_t writeValueField(com_qx_dmf_IPPArchiver& archiver) const override;
  void encodeWithKeyedCoder(foundation::Coder& coder) const override;

 private:
  foundation::Size size_;
  bool inches_;
};

// A date; equal to another when the whole seconds are.
class com_qx_dmf_IPPDateTime : public com_qx_dmf_IPPValueImpl {
 public:
  explicit com_qx_dmf_IPPDateTime(foundation::Date date) : date_(date) {}
  static const com_qx_dmf_IPPValueClass& IPPClass();
  const com_qx_dmf_IPPValueClass& valueClass() const override { return IPPClass(); }

  com_qx_dmf_IPPObjectValue rawValue() const override { return date_; }
  std::optional<foundation::Date> dateTimeValue() const override { return date_; }
  std::optional<std::string> stringValue() const override { return date_.description(); }
  // Whole seconds since 1970 (toward zero, held to 32 bits).
  std::int32_t intValue() const override;
  bool boolValue() const override { return false; }
  bool isEqual(const com_qx_dmf_IPPValue& other) const override;
  std::size_t hash() const override;
  std::uint8_t writeValueField(com_qx_dmf_IPPArchiver& archiver) const override;
  void encodeWithKeyedCoder(foundation::Coder& coder) const override;

 private:
  foundation::Date date_;
};

// A 1setOf: it has the tag and syntax name of its last member.
class com_qx_dmf_IPPArray : public com_qx_dmf_IPPValueImpl {
 public:
  explicit com_qx_dmf_IPPArray(IPPValueArray values) : values_(std::move(values)) {}
  static const com_qx_dmf_IPPValueClass& IPPClass();
  const com_qx_dmf_IPPValueClass& valueClass() const override { return IPPClass(); }

  // Each raw value made a value of the class by its one-argument factory,
  // then the set of them; nothing when a raw value or the empty list fails.
  static IPPValuePtr setWithValues(const com_qx_dmf_IPPObjectValue::Array& rawValues,
                                   const com_qx_dmf_IPPValueClass& cls, foundation::Error* error = nullptr);

  std::int32_t tag() const override;
  std::int32_t wireTag() const override { return values_.empty() ? tag() : values_.front()->wireTag(); }
  std::string syntaxName() const override;
  com_qx_dmf_IPPObjectValue rawValue() const override;
  com_qx_dmf_IPPObjectValue objectValue() const override;
  const IPPValueArray* arrayValue() const override { return &values_; }
  std::string description() const override;
  std::uint8_t writeValueField(com_qx_dmf_IPPArchiver& archiver) const override;
  void encodeWithKeyedCoder(foundation::Coder& coder) const override;

 private:
  IPPValueArray values_;
};

// A collection: member names to values (which may be sets or collections).
class com_qx_dmf_IPPMap : public com_qx_dmf_IPPValueImpl {
 public:
  explicit com_qx_dmf_IPPMap(IPPValueDictionary members) : members_(std::move(members)) {}
  static const com_qx_dmf_IPPValueClass& IPPClass();
  const com_qx_dmf_IPPValueClass& valueClass() const override { return IPPClass(); }

  com_qx_dmf_IPPObjectValue rawValue() const override;
  com_qx_dmf_IPPObjectValue objectValue() const override;
  std::optional<std::string> stringValue() const override;
  const IPPValueDictionary* dictionaryRepresentationValue() const override { return &members_; }
  std::string description() const override;
  std::uint8_t writeValueField(com_qx_dmf_IPPArchiver& archiver) const override;
  void encodeWithKeyedCoder(foundation::Coder& coder) const override;

 private:
  IPPValueDictionary members_;
};

// ---- out-of-band values: no data; the plain value is the null object

class com_qx_dmf_IPPNullValue : public com_qx_dmf_IPPValue {
 public:
  com_qx_dmf_IPPNullValue() = default;
  static const com_qx_dmf_IPPValueClass& IPPClass();
  const com_qx_dmf_IPPValueClass& valueClass() const override { return IPPClass(); }
  com_qx_dmf_IPPObjectValue rawValue() const override { return com_qx_dmf_IPPObjectValue::null(); }
  com_qx_dmf_IPPObjectValue objectValue() const override { return com_qx_dmf_IPPObjectValue::null(); }
  void encodeWithKeyedCoder(foundation::Coder& coder) const override;
};

QX_IPP_VALUE_CLASS(com_qx_dmf_IPPUnknown, com_qx_dmf_IPPNullValue, 0x12);
QX_IPP_VALUE_CLASS(com_qx_dmf_IPPUnsupported, com_qx_dmf_IPPNullValue, 0x10);
QX_IPP_VALUE_CLASS(com_qx_dmf_IPPNoValue, com_qx_dmf_IPPNullValue, 0x13);
QX_IPP_VALUE_CLASS(com_qx_dmf_IPPNotSettable, com_qx_dmf_IPPNullValue, 0x15);
QX_IPP_VALUE_CLASS(com_qx_dmf_IPPOutOfBoundsDeleteAttribute, com_qx_dmf_IPPNullValue, 0x16);
QX_IPP_VALUE_CLASS(com_qx_dmf_IPPAdminDefine, com_qx_dmf_IPPNullValue, 0x17);

// The value of a tag the library does not know, as decoded: a value of the
// root class (tag 0x11, "default") that keeps the tag and the bytes it came
// with, and writes them back unchanged.
class com_qx_dmf_IPPUnknownTagValue final : public com_qx_dmf_IPPValue {
 public:
  com_qx_dmf_IPPUnknownTagValue(std::uint8_t wireTag, std::string bytes) : wireTag_(wireTag), bytes_(std::move(bytes)) {}
  std::int32_t wireTag() const override { return wireTag_; }
  const std::string& bytes() const { return bytes_; }
  bool isEqual(const com_qx_dmf_IPPValue& other) const override;
  std::size_t hash() const override;
  std::uint8_t writeValueField(com_qx_dmf_IPPArchiver& archiver) const override;
  void encodeWithKeyedCoder(foundation::Coder& coder) const override;

 private:
  std::uint8_t wireTag_;
  std::string bytes_;
};

#undef QX_IPP_VALUE_CLASS

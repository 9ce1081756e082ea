// Keyed archives of IPP messages, groups, attributes and values, with the
// keys of their classes: "tag", "request-id" and "groups" for messages,
// "attributes" for groups, "name" and "value" for attributes, and for values
// "value" (the raw value) or the keys of ranges, resolutions and texts with
// a language. Values are immutable and no registry objects themselves: each
// archives through a small object registered under its class's name.
#include <functional>
#include <map>

#include "foundation/class_registry.h"
#include "foundation/keyed_archiver.h"
#include "ipp/IPPRequest.h"
#include "ipp/IPPResponse.h"

using foundation::Coder;
using foundation::PropertyValue;

namespace {

// The archive object of one value: it writes the value's keys, and reads
// them into a new value of its class.
class ArchivedValue : public foundation::Object, public foundation::Coding {
 public:
  // Set by archiveObjectFor before writing and by initWithCoder when reading. It stays null when
  // reading fails, which memberValue checks.
  IPPValuePtr value;
  // The keys are chosen by the value's own virtual method, so this one body serves every value
  // class.
  void encodeWithCoder(Coder& coder) const override {
    if (value) value->encodeWithKeyedCoder(coder);
  }
};

// Only records the failure in the coder; the caller still has to return false or null itself to
// stop the reading.
void corrupt(Coder& coder, const std::string& what) {
  coder.fail(foundation::kCoderReadCorruptError, "The archive holds no valid IPP value: " + what);
}

// The raw value of a value's "value" key, when it is a string (nothing for
// an absent or null one; a failure for another kind).
bool stringAt(Coder& coder, std::string_view key, std::optional<std::string>& out) {
  // Success with `out` left untouched stands for an absent or null key, so callers can tell "no
  // string" from an empty string, which does fill `out`.
  foundation::Value v = coder.decodePropertyList(key);
  if (v.isNull()) return true;
  if (auto* s = v.string()) {
    out = *s;
    return true;
  }
  corrupt(coder, std::string("\"") + std::string(key) + "\" is no string");
  return false;
}

// The bytes a decoded value keeps ("bytes", data), when it keeps any.
void encodeReceivedBytes(Coder& coder, const std::string* bytes) {
  // A null pointer writes no key at all, and receivedBytesAt reads that absence back as "no bytes
  // kept". An empty string behind a valid pointer is written, and stays distinct from it.
  if (bytes) coder.encodeObject(PropertyValue(foundation::Data(bytes->begin(), bytes->end())), "bytes");
}

// The "bytes" key: nothing when absent; a failure when it is no data.
bool receivedBytesAt(Coder& coder, std::optional<std::string>& out) {
  foundation::Value v = coder.decodePropertyList("bytes");
  if (v.isNull()) return true;
  if (auto* d = v.data()) {
    out = std::string(d->begin(), d->end());
    return true;
  }
  corrupt(coder, "\"bytes\" is no data");
  return false;
}

// A member value of a set or collection: an archive object that is done
// reading (a reference back to one still being read would make a value hold
// itself).
IPPValuePtr memberValue(Coder& coder, const std::shared_ptr<foundation::Object>& object) {
  // The order matters: the cast has to succeed before the object can be asked about, and an object
  // still being read has no finished value to look at. The value returned is shared with the
  // archive object, which is harmless because values do not change.
  auto archived = std::dynamic_pointer_cast<ArchivedValue>(object);
  if (!archived || coder.isStillDecoding(*archived) || !archived->value) {
    corrupt(coder, "a member is missing or holds its own set");
    return nullptr;
  }
  return archived->value;
}

// Picks the reading code for T at compile time and mirrors the encodeWithKeyedCoder methods below,
// so a key changed on one side must change on the other. A null result means that the failure is
// already recorded in the coder. The class with a language is tested before the plain string
// class, so that a type matching both would not lose its language.
template <class T>
IPPValuePtr decodeKeyed(Coder& coder) {
  if constexpr (std::is_base_of_v<com_qx_dmf_IPPStringValueWithLanguage, T>) {
    std::optional<std::string> text, language, bytes;
    if (!stringAt(coder, "value", text) || !stringAt(coder, "language", language) || !receivedBytesAt(coder, bytes))
      return nullptr;
    // The presence of "bytes" decides, not its length: an empty but present entry still selects
    // the constructor that keeps received bytes.
    if (bytes) return std::make_shared<T>(std::move(text), std::move(language), std::move(*bytes));
    return std::make_shared<T>(std::move(text), std::move(language));
  } else if constexpr (std::is_base_of_v<com_qx_dmf_IPPStringValue, T>) {
    std::optional<std::string> text, bytes;
    if (!stringAt(coder, "value", text) || !receivedBytesAt(coder, bytes)) return nullptr;
    if (bytes) return std::make_shared<T>(std::move(text), std::move(*bytes));
    return std::make_shared<T>(std::move(text));
  } else if constexpr (std::is_same_v<T, com_qx_dmf_IPPUri>) {
    std::optional<std::string> text;
    if (!stringAt(coder, "value", text)) return nullptr;
    // An absent or null "value" is no failure here: it reaches the shared text as an empty
    // optional. No "bytes" are read, as the URI's encoder writes none.
    return std::make_shared<T>(ipp_detail::SharedText(std::move(text)));
  } else if constexpr (std::is_base_of_v<com_qx_dmf_IPPNumberValue, T>) {
    foundation::Value v = coder.decodePropertyList("value");
    // Booleans pass as well and are turned into an integer below. Unlike a string's, this "value"
    // is required, so an absent one is a failure.
    if (!v.isInteger() && !v.isBoolean()) {
      corrupt(coder, "\"value\" is no number");
      return nullptr;
    }
    return std::make_shared<T>(v.integerValue());
  } else if constexpr (std::is_same_v<T, com_qx_dmf_IPPRangeOfInteger>) {
    std::int64_t location = coder.decodeInt32("range-location");
    std::int64_t length = coder.decodeInt32("range-length");
    // A negative number survives the detour through the unsigned fields: -5 becomes 2^64 - 5 here,
    // and the narrowing in the range's encoder turns it back into -5.
    return std::make_shared<T>(foundation::Range{static_cast<std::uint64_t>(location), static_cast<std::uint64_t>(length)});
  } else if constexpr (std::is_same_v<T, com_qx_dmf_IPPResolutionValue>) {
    // Every 32-bit integer fits a double exactly, so nothing is lost in this direction; fractions
    // were already cut off when the value was written.
    double x = coder.decodeInt32("res-horizontal");
    double y = coder.decodeInt32("res-vertical");
    return std::make_shared<T>(foundation::Size{x, y}, coder.decodeBool("unitsAreInches"));
  } else if constexpr (std::is_same_v<T, com_qx_dmf_IPPDateTime>) {
    foundation::Value v = coder.decodePropertyList("value");
    if (!v.date()) {
      corrupt(coder, "\"value\" is no date");
      return nullptr;
    }
    return std::make_shared<T>(*v.date());
  } else if constexpr (std::is_same_v<T, com_qx_dmf_IPPArray>) {
    PropertyValue v = coder.decodeObject("value");
    // A set needs at least one member, so an empty list is refused like a missing one. The
    // collection branch below differs: it accepts an empty dictionary.
    if (!v.objects() || v.objects()->empty()) {
      corrupt(coder, "a set without members");
      return nullptr;
    }
    IPPValueArray members;
    for (auto& object : *v.objects()) {
      auto member = memberValue(coder, object);
      // One bad member rejects the whole set, so no shortened set is ever returned. memberValue
      // has already recorded the reason.
      if (!member) return nullptr;
      members.push_back(std::move(member));
    }
    return std::make_shared<T>(std::move(members));
  } else if constexpr (std::is_same_v<T, com_qx_dmf_IPPMap>) {
    PropertyValue v = coder.decodeObject("value");
    if (!v.dictionary()) {
      corrupt(coder, "a collection without members");
      return nullptr;
    }
    IPPValueDictionary members;
    for (const auto& [name, object] : *v.dictionary()) {
      // The dictionary holds property values, so the archive object has to be taken out first; an
      // entry that is no archived value is refused by memberValue.
      auto member = memberValue(coder, object.object());
      if (!member) return nullptr;
      members.set(name, std::move(member));
    }
    return std::make_shared<T>(std::move(members));
  } else if constexpr (std::is_same_v<T, com_qx_dmf_IPPValue>) {
    // The root holds nothing, unless it is the value of an unknown tag.
    std::optional<std::string> bytes;
    if (!receivedBytesAt(coder, bytes)) return nullptr;
    // The presence of "tag" tells the two cases apart. "bytes" is read before that, so a malformed
    // entry fails the read even where no tag follows.
    if (!coder.containsValueForKey("tag")) return std::make_shared<T>();
    std::int32_t tag = coder.decodeInt32("tag");
    // Accepts 0x10 to 0xFF except 0x37 and 0x4A: 0x0F and 0x100 are refused, 0x7F passes. The
    // upper limit also makes the cast to one byte below lossless.
    if (tag < 0x10 || tag > 0xFF || tag == 0x37 || tag == 0x4A) {
      corrupt(coder, "\"tag\" is no value tag");
      return nullptr;
    }
    // Missing "bytes" become an empty string, so a tag alone is enough to restore the value.
    return std::make_shared<com_qx_dmf_IPPUnknownTagValue>(static_cast<std::uint8_t>(tag), bytes.value_or(std::string()));
  } else {
    // The out-of-band values hold nothing.
    return std::make_shared<T>();
  }
}

// One class per value type, because the registry creates an object from a class name alone and the
// type must then say which keys to read.
template <class T>
class ArchivedValueOf final : public ArchivedValue {
 public:
  bool initWithCoder(Coder& coder) override {
    value = decodeKeyed<T>(coder);
    // False makes the read fail. A null value is reported this way instead of leaving an archive
    // object that holds nothing.
    return value != nullptr;
  }
};

// Value class to the maker of its archive object, and the names to allow.
struct ValueArchives {
  // Keyed by the address of the class object, so valueClass() of a value must return the very
  // object that T::IPPClass() returns; an equal copy would not be found.
  std::map<const com_qx_dmf_IPPValueClass*, std::function<std::shared_ptr<ArchivedValue>()>> makers;
  std::vector<std::string> names;
  // Each registration has a type of its own, so they are kept as void pointers with a matching
  // deleter. They must live as long as the classes are to be found, which is why they sit in this
  // static object.
  std::vector<std::unique_ptr<void, void (*)(void*)>> registrations;

  template <class T>
  void add(const char* name, const char* superclass) {
    // Makers are functions rather than ready objects, because each archived value needs a fresh
    // object to carry it.
    makers[&T::IPPClass()] = [] { return std::make_shared<ArchivedValueOf<T>>(); };
    names.emplace_back(name);
    auto* registration = new foundation::ClassRegistration<ArchivedValueOf<T>>(
        {.name = name, .superclass = superclass, .protocols = {"NSCoding", "NSCopying"}});
    // The deleter casts back to the registration's real type, since deleting through a void
    // pointer would not run its destructor. It captures nothing and can therefore become the plain
    // function pointer the list asks for.
    registrations.emplace_back(registration, [](void* p) {
      delete static_cast<foundation::ClassRegistration<ArchivedValueOf<T>>*>(p);
    });
  }

  // A new value class needs a line here as well as a branch in decodeKeyed that fits it. Without
  // the line it would be archived under the root's name and would not come back as its own class.
  ValueArchives() {
    add<com_qx_dmf_IPPValue>("com_qx_dmf_IPPValue", "NSObject");
    add<com_qx_dmf_IPPCharset>("com_qx_dmf_IPPCharset", "com_qx_dmf_IPPStringValue");
    add<com_qx_dmf_IPPNaturalLanguage>("com_qx_dmf_IPPNaturalLanguage", "com_qx_dmf_IPPStringValue");
    add<com_qx_dmf_IPPKeyword>("com_qx_dmf_IPPKeyword", "com_qx_dmf_IPPStringValue");
    add<com_qx_dmf_IPPOctetString>("com_qx_dmf_IPPOctetString", "com_qx_dmf_IPPStringValue");
    add<com_qx_dmf_IPPUriScheme>("com_qx_dmf_IPPUriScheme", "com_qx_dmf_IPPStringValue");
    add<com_qx_dmf_IPPMimeMediaType>("com_qx_dmf_IPPMimeMediaType", "com_qx_dmf_IPPStringValue");
    add<com_qx_dmf_IPPText>("com_qx_dmf_IPPText", "com_qx_dmf_IPPStringInNaturalLanguage");
    add<com_qx_dmf_IPPName>("com_qx_dmf_IPPName", "com_qx_dmf_IPPStringInNaturalLanguage");
    add<com_qx_dmf_IPPUri>("com_qx_dmf_IPPUri", "com_qx_dmf_IPPStringValue");
    add<com_qx_dmf_IPPTextWithLanguage>("com_qx_dmf_IPPTextWithLanguage", "com_qx_dmf_IPPStringValueWithLanguage");
    add<com_qx_dmf_IPPNameWithLanguage>("com_qx_dmf_IPPNameWithLanguage", "com_qx_dmf_IPPStringValueWithLanguage");
    add<com_qx_dmf_IPPInteger>("com_qx_dmf_IPPInteger", "com_qx_dmf_IPPNumberValue");
    add<com_qx_dmf_IPPEnum>("com_qx_dmf_IPPEnum", "com_qx_dmf_IPPNumberValue");
    add<com_qx_dmf_IPPBoolean>("com_qx_dmf_IPPBoolean", "com_qx_dmf_IPPNumberValue");
    add<com_qx_dmf_IPPRangeOfInteger>("com_qx_dmf_IPPRangeOfInteger", "com_qx_dmf_IPPValueImpl");
    add<com_qx_dmf_IPPResolutionValue>("com_qx_dmf_IPPResolutionValue", "com_qx_dmf_IPPValueImpl");
    add<com_qx_dmf_IPPDateTime>("com_qx_dmf_IPPDateTime", "com_qx_dmf_IPPValueImpl");
    add<com_qx_dmf_IPPArray>("com_qx_dmf_IPPArray", "com_qx_dmf_IPPValueImpl");
    add<com_qx_dmf_IPPMap>("com_qx_dmf_IPPMap", "com_qx_dmf_IPPValueImpl");
    add<com_qx_dmf_IPPUnknown>("com_qx_dmf_IPPUnknown", "com_qx_dmf_IPPNullValue");
    add<com_qx_dmf_IPPUnsupported>("com_qx_dmf_IPPUnsupported", "com_qx_dmf_IPPNullValue");
    add<com_qx_dmf_IPPNoValue>("com_qx_dmf_IPPNoValue", "com_qx_dmf_IPPNullValue");
    add<com_qx_dmf_IPPNotSettable>("com_qx_dmf_IPPNotSettable", "com_qx_dmf_IPPNullValue");
    add<com_qx_dmf_IPPOutOfBoundsDeleteAttribute>("com_qx_dmf_IPPOutOfBoundsDeleteAttribute",
                                                  "com_qx_dmf_IPPNullValue");
    add<com_qx_dmf_IPPAdminDefine>("com_qx_dmf_IPPAdminDefine", "com_qx_dmf_IPPNullValue");
  }
};

// Made when the library is loaded, so that an unarchiver finds the classes.
const ValueArchives& valueArchives() {
  // A local static is built on its first use, so code that calls this function during static
  // initialisation finds it complete, whatever the order of initialisation among source files.
  static const ValueArchives archives;
  return archives;
}
const ValueArchives& kValueArchivesAtLoad = valueArchives();

std::shared_ptr<foundation::Object> archiveObjectFor(const IPPValuePtr& value) {
  // A missing value stays a null object in the archive, which memberValue refuses when a set or
  // collection is read.
  if (!value) return nullptr;
  auto& makers = valueArchives().makers;
  auto it = makers.find(&value->valueClass());
  // Intermediate classes are never made; a value of one archives as the root.
  auto object = it != makers.end() ? it->second() : std::make_shared<ArchivedValueOf<com_qx_dmf_IPPValue>>();
  // Each call makes a new object, so a value used in two places is written twice and comes back as
  // two values.
  object->value = value;
  return object;
}

// Attributes, groups and messages read themselves through their own initWithCoder, so they are
// registered directly, without the separate archive object that values need.
const foundation::ClassRegistration<com_qx_dmf_IPPAttribute> kAttributeClass{
    {.name = "com_qx_dmf_IPPAttribute", .superclass = "NSObject", .protocols = {"NSCoding", "NSCopying"}}};
const foundation::ClassRegistration<com_qx_dmf_IPPAttributeGroup> kGroupClass{
    {.name = "com_qx_dmf_IPPAttributeGroup", .superclass = "NSObject", .protocols = {"NSCoding", "NSCopying"}}};
const foundation::ClassRegistration<com_qx_dmf_IPPOperationGroup> kOperationGroupClass{
    {.name = "com_qx_dmf_IPPOperationGroup", .superclass = "com_qx_dmf_IPPAttributeGroup"}};
const foundation::ClassRegistration<com_qx_dmf_IPPJobGroup> kJobGroupClass{
    {.name = "com_qx_dmf_IPPJobGroup", .superclass = "com_qx_dmf_IPPAttributeGroup"}};
const foundation::ClassRegistration<com_qx_dmf_IPPPrinterGroup> kPrinterGroupClass{
    {.name = "com_qx_dmf_IPPPrinterGroup", .superclass = "com_qx_dmf_IPPAttributeGroup"}};
const foundation::ClassRegistration<com_qx_dmf_IPPSubscriptionGroup> kSubscriptionGroupClass{
    {.name = "com_qx_dmf_IPPSubscriptionGroup", .superclass = "com_qx_dmf_IPPAttributeGroup"}};
const foundation::ClassRegistration<com_qx_dmf_IPPNotificationEventGroup> kNotificationEventGroupClass{
    {.name = "com_qx_dmf_IPPNotificationEventGroup", .superclass = "com_qx_dmf_IPPAttributeGroup"}};
const foundation::ClassRegistration<com_qx_dmf_IPPResourceGroup> kResourceGroupClass{
    {.name = "com_qx_dmf_IPPResourceGroup", .superclass = "com_qx_dmf_IPPAttributeGroup"}};
const foundation::ClassRegistration<com_qx_dmf_IPPDocumentGroup> kDocumentGroupClass{
    {.name = "com_qx_dmf_IPPDocumentGroup", .superclass = "com_qx_dmf_IPPAttributeGroup"}};
const foundation::ClassRegistration<com_qx_dmf_IPPMessage> kMessageClass{
    {.name = "com_qx_dmf_IPPMessage", .superclass = "NSObject", .protocols = {"NSCoding", "NSCopying"}}};
const foundation::ClassRegistration<com_qx_dmf_IPPRequest> kRequestClass{
    {.name = "com_qx_dmf_IPPRequest", .superclass = "com_qx_dmf_IPPMessage"}};
const foundation::ClassRegistration<com_qx_dmf_IPPResponse> kResponseClass{
    {.name = "com_qx_dmf_IPPResponse", .superclass = "com_qx_dmf_IPPMessage"}};

// Shared by the three initWithCoder methods below, which call it when the coder has no keys.
// `what` starts the message, as in "Groups are read from the wire by the IPP unarchiver".
void notSequential(Coder& coder, const char* what) {
  coder.fail(foundation::kCoderInvalidValueError,
             std::string(what) + " are read from the wire by the IPP unarchiver, not by initWithCoder");
}

}  // namespace

// ---- values

void com_qx_dmf_IPPValue::encodeWithKeyedCoder(Coder&) const {}  // the root holds nothing

void com_qx_dmf_IPPStringValue::encodeWithKeyedCoder(Coder& coder) const {
  // A value without a string writes an explicit null, which stringAt reads back as "no string"
  // rather than as an empty one.
  coder.encodeObject(string() ? PropertyValue(*string()) : PropertyValue(), "value");
  encodeReceivedBytes(coder, received_.get());
}

void com_qx_dmf_IPPUnknownTagValue::encodeWithKeyedCoder(Coder& coder) const {
  // Without this key the root's reader would return a plain root value and drop the bytes. The
  // bytes are written even when there are none, as the pointer passed is never null.
  coder.encodeInt32(wireTag_, "tag");
  encodeReceivedBytes(coder, &bytes_);
}

void com_qx_dmf_IPPUri::encodeWithKeyedCoder(Coder& coder) const {
  auto t = text();
  coder.encodeObject(t ? PropertyValue(std::string(*t)) : PropertyValue(), "value");
}

void com_qx_dmf_IPPStringValueWithLanguage::encodeWithKeyedCoder(Coder& coder) const {
  // Text and language are written independently, so a value lacking either one comes back lacking
  // the same one.
  coder.encodeObject(string() ? PropertyValue(*string()) : PropertyValue(), "value");
  coder.encodeObject(language() ? PropertyValue(*language()) : PropertyValue(), "language");
  encodeReceivedBytes(coder, received_.get());
}

void com_qx_dmf_IPPNumberValue::encodeWithKeyedCoder(Coder& coder) const {
  // Written as an integer, one of the two kinds that decodeKeyed accepts for this key.
  coder.encodeObject(PropertyValue(static_cast<long long>(number_)), "value");
}

void com_qx_dmf_IPPRangeOfInteger::encodeWithKeyedCoder(Coder& coder) const {
  // Only the low 32 bits of each field are kept, so a location of 2^32 + 7 would be archived as 7.
  coder.encodeInt32(static_cast<std::int32_t>(range_.location), "range-location");
  coder.encodeInt32(static_cast<std::int32_t>(range_.length), "range-length");
}

void com_qx_dmf_IPPResolutionValue::encodeWithKeyedCoder(Coder& coder) const {
  // Converting a double outside the range of the integer type is undefined in C++, so such sizes
  // are clamped first: 1e12 gives 2147483647, -1e12 gives -2147483648, and 600.7 is cut to 600.
  auto narrow = [](double d) -> std::int32_t {
    // The test is negated on purpose: every ordering comparison with NaN is false, so NaN enters
    // here together with the values that are too small. d != d, true only for NaN, then separates
    // the two.
    if (!(d > -2147483648.0)) return d != d ? 0 : INT32_MIN;  // NaN reads as 0
    if (d >= 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(d);
  };
  coder.encodeInt32(narrow(size_.width), "res-horizontal");
  coder.encodeInt32(narrow(size_.height), "res-vertical");
  coder.encodeBool(inches_, "unitsAreInches");
}

void com_qx_dmf_IPPDateTime::encodeWithKeyedCoder(Coder& coder) const {
  coder.encodeObject(PropertyValue(date_), "value");
}

void com_qx_dmf_IPPArray::encodeWithKeyedCoder(Coder& coder) const {
  // Nested sets and collections need no code here, as each member's archive object writes its own
  // keys in turn. The order of the members is kept.
  foundation::ObjectArray members;
  for (auto& v : values_) members.push_back(archiveObjectFor(v));
  coder.encodeObject(PropertyValue(std::move(members)), "value");
}

void com_qx_dmf_IPPMap::encodeWithKeyedCoder(Coder& coder) const {
  foundation::PropertyDictionary members;
  // The member names become the dictionary's keys, from which decodeKeyed builds the collection
  // again.
  for (const auto& [name, v] : members_) members.set(name, PropertyValue(archiveObjectFor(v)));
  coder.encodeObject(PropertyValue(std::move(members)), "value");
}

// The null entry carries no information: the reading branch of these classes looks at no key, and
// the class name alone says which value it is.
void com_qx_dmf_IPPNullValue::encodeWithKeyedCoder(Coder& coder) const { coder.encodeObject(PropertyValue(), "value"); }

// ---- attributes, groups, messages

void com_qx_dmf_IPPAttribute::encodeKeyed(Coder& coder) const {
  coder.encodeObject(name() ? PropertyValue(*name()) : PropertyValue(), "name");
  // The value goes in as its archive object, not as itself, so the reader has to unwrap it with
  // memberValue.
  coder.encodeObject(PropertyValue(archiveObjectFor(value_)), "value");
}

bool com_qx_dmf_IPPAttribute::initWithCoder(Coder& coder) {
  if (!coder.allowsKeyedCoding()) {
    notSequential(coder, "Attributes");
    return false;
  }
  std::optional<std::string> name;
  if (!stringAt(coder, "name", name)) return false;
  name_ = ipp_detail::SharedText(std::move(name));
  PropertyValue v = coder.decodeObject("value");
  // An attribute must have a value: a nil one makes the read return false, and memberValue refuses
  // anything that is no finished archived value.
  value_ = v.isNil() ? nullptr : memberValue(coder, v.object());
  return value_ != nullptr;
}

void com_qx_dmf_IPPAttributeGroup::encodeKeyed(Coder& coder) const {
  coder.encodeObject(PropertyValue(attributes()), "attributes");
}

bool com_qx_dmf_IPPAttributeGroup::initWithCoder(Coder& coder) {
  if (!coder.allowsKeyedCoding()) {
    notSequential(coder, "Groups");
    return false;
  }
  PropertyValue v = coder.decodeObject("attributes");
  // Reading replaces what the group held. A failure further down leaves the attributes read so far
  // in place, so a group whose read returned false should be discarded.
  attributes_.clear();
  // No list at all is a valid empty group; only something that is present but is no list counts as
  // corrupt.
  if (v.isNil()) return true;
  if (!v.objects()) {
    coder.fail(foundation::kCoderReadCorruptError, "A group's attributes are no list of attributes");
    return false;
  }
  for (auto& object : *v.objects()) {
    auto attribute = std::dynamic_pointer_cast<com_qx_dmf_IPPAttribute>(object);
    // Null entries end here too, since a cast of a null pointer gives null, so the list never
    // contains a missing attribute.
    if (!attribute) {
      coder.fail(foundation::kCoderReadCorruptError, "A group holds something that is no attribute");
      return false;
    }
    attributes_.push_back(std::move(attribute));
  }
  return true;
}

void com_qx_dmf_IPPMessage::encodeKeyed(Coder& coder) const {
  // These three keys are all that is archived of a message here; initWithCoder below reads the
  // same ones back.
  coder.encodeInt32(tag_, "tag");
  coder.encodeInt32(requestId_, "request-id");
  coder.encodeObject(PropertyValue(groups()), "groups");
}

bool com_qx_dmf_IPPMessage::initWithCoder(Coder& coder) {
  if (!coder.allowsKeyedCoding()) {
    notSequential(coder, "Messages");
    return false;
  }
  tag_ = coder.decodeInt32("tag");
  requestId_ = coder.decodeInt32("request-id");
  groups_.clear();
  PropertyValue v = coder.decodeObject("groups");
  // A message without groups is accepted with its tag and request-id, just as a group without
  // attributes is.
  if (v.isNil()) return true;
  if (!v.objects()) {
    coder.fail(foundation::kCoderReadCorruptError, "A message's groups are no list of groups");
    return false;
  }
  for (auto& object : *v.objects()) {
    // The cast is to the base group class, so an object of a class derived from it passes and
    // keeps its own type in the list.
    auto group = std::dynamic_pointer_cast<com_qx_dmf_IPPAttributeGroup>(object);
    if (!group) {
      coder.fail(foundation::kCoderReadCorruptError, "A message holds something that is no group");
      return false;
    }
    groups_.push_back(std::move(group));
  }
  return true;
}

bool com_qx_dmf_IPPRequest::initWithCoder(Coder& coder) {
  // The groups must be in place before the request can adopt them, and after a failed read they
  // may be incomplete, so adoption is skipped.
  if (!com_qx_dmf_IPPMessage::initWithCoder(coder)) return false;
  adoptDecodedGroups();
  return true;
}

const std::vector<std::string>& com_qx_dmf_IPPMessage::keyedArchiveClassNames() {
  // Built once, on the first call, and returned by reference, so the list stays valid for callers
  // that keep it. The value class names are copied from the registrations, so a class added there
  // appears here without further work.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all = valueArchives().names;
    for (const char* n : {"com_qx_dmf_IPPAttribute", "com_qx_dmf_IPPAttributeGroup", "com_qx_dmf_IPPMessage"})
      all.emplace_back(n);
    return all;
  }();
  return names;
}

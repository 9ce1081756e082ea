// The value classes as objects: tag, syntax name, superclass, the check and
// one-argument factory of each, the wire reader, and the catalog of the 25
// classes that a tag or a syntax name can name.
#include <mutex>

#include "foundation/exception.h"
#include "foundation/text_encoding.h"
#include "ipp/IPPCoding.h"
#include "ipp/IPPValue.h"
#include "ipp/detail/IPPPool.h"
#include "ipp/detail/IPPValueCoding.h"

using Plain = com_qx_dmf_IPPObjectValue;
using namespace ipp_detail;

namespace {

// Strings shorter than the limit, in UTF-16 units as the platform counts.
template <std::size_t Limit>
bool checkString(const Plain& raw) {
  // A raw value that holds no string gives a null pointer and is refused before its length is
  // read. The comparison is strict, so with a Limit of 64 a string of 63 units passes and one of
  // 64 does not. A character outside the Basic Multilingual Plane counts as two units. No lower
  // bound is set, so an empty string passes.
  auto* s = raw.string();
  return s && foundation::utf16Length(*s) < Limit;
}
template <class T>
IPPValuePtr makeString(const Plain& raw) {
  // Dereferences the string without testing it, so it relies on checkString having accepted the
  // same raw value. _ippValue runs the two in that order, and the other factories here depend on
  // their checks in the same way.
  return ipp_detail::makeShared<T>(*raw.string());
}

bool checkUri(const Plain& raw) {
  // The length is taken from the URL's absolute form, with the same strict limit as for strings:
  // 1023 units pass, 1024 do not.
  auto* u = raw.url();
  return u && foundation::utf16Length(u->absoluteString()) < 1024;
}
IPPValuePtr makeUri(const Plain& raw) { return ipp_detail::makeShared<com_qx_dmf_IPPUri>(*raw.url()); }

// Asks only whether a number is present, so 0 passes as well as any other value. Integer, enum and
// boolean all share this check, and it tests no range.
bool checkNumber(const Plain& raw) { return raw.number().has_value(); }
template <class T>
IPPValuePtr makeNumber(const Plain& raw) {
  return ipp_detail::makeShared<T>(*raw.number());
}

bool checkRange(const Plain& raw) { return raw.range().has_value(); }
IPPValuePtr makeRange(const Plain& raw) { return ipp_detail::makeShared<com_qx_dmf_IPPRangeOfInteger>(*raw.range()); }

bool checkSize(const Plain& raw) { return raw.size().has_value(); }
IPPValuePtr makeResolution(const Plain& raw) {
  // The raw value supplies only the size, so the second constructor argument is the same false for
  // every resolution made by this route. Resolutions read from the wire go through
  // decodeResolution instead.
  return ipp_detail::makeShared<com_qx_dmf_IPPResolutionValue>(*raw.size(), false);
}

bool checkDate(const Plain& raw) { return raw.date().has_value(); }
IPPValuePtr makeDate(const Plain& raw) { return ipp_detail::makeShared<com_qx_dmf_IPPDateTime>(*raw.date()); }

// A set's members and a collection's members are values themselves.
bool checkArray(const Plain& raw) {
  auto* a = raw.array();
  // An empty set is refused because a set takes its tag and syntax name from its last member, and
  // here there would be none.
  if (!a || a->empty()) return false;
  // One member that has no IPP value refuses the whole set. makeArray depends on this, since it
  // dereferences each member's ippValue() without a test.
  for (auto& m : *a)
    if (!m.ippValue()) return false;
  return true;
}
IPPValuePtr makeArray(const Plain& raw) {
  IPPValueArray members;
  // Members are appended in their original order, which matters because the last one decides the
  // tag and syntax name of the set.
  for (auto& m : *raw.array()) members.push_back(*m.ippValue());
  return ipp_detail::makeShared<com_qx_dmf_IPPArray>(std::move(members));
}

bool checkDictionary(const Plain& raw) {
  auto* d = raw.dictionary();
  if (!d) return false;
  // Each member value must convert, but the keys are not examined. Unlike a set, an empty
  // dictionary passes: the loop has nothing to refuse, and a collection has a tag of its own,
  // 0x34.
  for (const auto& [k, v] : *d)
    if (!v.ippValue()) return false;
  return true;
}
IPPValuePtr makeMap(const Plain& raw) {
  IPPValueDictionary members;
  // Asks each member for its IPP value a second time and dereferences it, so the dictionary must
  // be the one checkDictionary accepted. Members are added in the dictionary's iteration order.
  for (const auto& [k, v] : *raw.dictionary()) members.append(k, *v.ippValue());
  return ipp_detail::makeShared<com_qx_dmf_IPPMap>(std::move(members));
}

}  // namespace

IPPValuePtr com_qx_dmf_IPPValueClass::initWithCoder(foundation::Coder& coder) const {
  // The cast is made on a pointer so that a coder of another kind yields null and leads to the
  // named archive exception below, where a reference cast would throw std::bad_cast.
  auto* u = dynamic_cast<com_qx_dmf_IPPUnarchiver*>(&coder);
  if (!u)
    throw foundation::NamedException(foundation::kInvalidArchiveOperationException,
                                     "IPP values are read by the IPP unarchiver");
  return decode_(*u);
}

// Walks the superclass links up to the root, whose link is null. A class counts as a subclass of
// itself. Comparing addresses is enough because each IPPClass() returns one static object. For
// example, IPPText reaches IPPStringValue in two steps, through IPPStringInNaturalLanguage, so it
// is a subclass of it, while IPPInteger climbs through IPPNumberValue and never meets it.
bool com_qx_dmf_IPPValueClass::isSubclassOf(const com_qx_dmf_IPPValueClass& other) const {
  for (auto* c = this; c; c = c->superclass_)
    if (c == &other) return true;
  return false;
}

// Turns a raw value into a value of this class, or returns null with a range error in error. The
// NamedException is built only for the error it carries and is not thrown, so callers must test
// the result.
IPPValuePtr com_qx_dmf_IPPValueClass::_ippValue(const Plain& raw, foundation::Error* error) const {
  if (!_checkValue(raw)) {
    foundation::setError(error, foundation::NamedException(foundation::kRangeException, "Invalid parameter").error());
    return nullptr;
  }
  // The factories dereference their input untested, so this call must stay behind the check.
  // Several classes are registered with a null factory, and for those _checkValue has to refuse
  // before control gets here.
  return make_(raw);
}

// Defines IPPClass() around a function-local static. A superclass argument is itself an IPPClass()
// call, so the parent is built before its child whatever the order of the translation units. The
// superclass chain must never loop, since a static that re-enters its own initialisation is
// undefined behaviour.
#define QX_VALUE_CLASS(Class, Tag, Name, Super, Check, Make, Decode)      \
  const com_qx_dmf_IPPValueClass& Class::IPPClass() {                     \
    static const com_qx_dmf_IPPValueClass cls(Tag, Name, Super, Check, Make, Decode); \
    return cls;                                                           \
  }

// From here to IPPNullValue come the root and the grouping classes. They all carry the root's tag
// and name, have no check or factory, and decode with decodeSkipped. Of these only the root is
// catalogued; the rest serve as links for isSubclassOf.
QX_VALUE_CLASS(com_qx_dmf_IPPValue, 0x11, "default", nullptr, nullptr, nullptr, decodeSkipped)
QX_VALUE_CLASS(com_qx_dmf_IPPValueImpl, 0x11, "default", &com_qx_dmf_IPPValue::IPPClass(), nullptr, nullptr,
               decodeSkipped)
QX_VALUE_CLASS(com_qx_dmf_IPPStringValue, 0x11, "default", &com_qx_dmf_IPPValueImpl::IPPClass(), nullptr, nullptr,
               decodeSkipped)
QX_VALUE_CLASS(com_qx_dmf_IPPStringInNaturalLanguage, 0x11, "default", &com_qx_dmf_IPPStringValue::IPPClass(),
               nullptr, nullptr, decodeSkipped)
QX_VALUE_CLASS(com_qx_dmf_IPPStringValueWithLanguage, 0x11, "default", &com_qx_dmf_IPPStringValue::IPPClass(),
               nullptr, nullptr, decodeSkipped)
QX_VALUE_CLASS(com_qx_dmf_IPPNumberValue, 0x11, "default", &com_qx_dmf_IPPValueImpl::IPPClass(), nullptr, nullptr,
               decodeSkipped)
QX_VALUE_CLASS(com_qx_dmf_IPPNullValue, 0x11, "default", &com_qx_dmf_IPPValue::IPPClass(), nullptr, nullptr,
               decodeSkipped)

QX_VALUE_CLASS(com_qx_dmf_IPPCharset, com_qx_dmf_IPPCharset::kTag, "charset", &com_qx_dmf_IPPStringValue::IPPClass(), checkString<64>,
               makeString<com_qx_dmf_IPPCharset>, decodeASCIIString<com_qx_dmf_IPPCharset>)
QX_VALUE_CLASS(com_qx_dmf_IPPNaturalLanguage, com_qx_dmf_IPPNaturalLanguage::kTag, "naturalLanguage", &com_qx_dmf_IPPStringValue::IPPClass(),
               checkString<64>, makeString<com_qx_dmf_IPPNaturalLanguage>,
               decodeASCIIString<com_qx_dmf_IPPNaturalLanguage>)
QX_VALUE_CLASS(com_qx_dmf_IPPKeyword, com_qx_dmf_IPPKeyword::kTag, "keyword", &com_qx_dmf_IPPStringValue::IPPClass(), checkString<256>,
               makeString<com_qx_dmf_IPPKeyword>, decodeASCIIString<com_qx_dmf_IPPKeyword>)
QX_VALUE_CLASS(com_qx_dmf_IPPOctetString, 0x30, "octetString", &com_qx_dmf_IPPStringValue::IPPClass(),
               checkString<1024>, makeString<com_qx_dmf_IPPOctetString>, decodeOctetString)
QX_VALUE_CLASS(com_qx_dmf_IPPUriScheme, com_qx_dmf_IPPUriScheme::kTag, "uriScheme", &com_qx_dmf_IPPStringValue::IPPClass(), checkString<64>,
               makeString<com_qx_dmf_IPPUriScheme>, decodeASCIIString<com_qx_dmf_IPPUriScheme>)
QX_VALUE_CLASS(com_qx_dmf_IPPMimeMediaType, com_qx_dmf_IPPMimeMediaType::kTag, "mimeMediaType", &com_qx_dmf_IPPStringValue::IPPClass(),
               checkString<256>, makeString<com_qx_dmf_IPPMimeMediaType>,
               decodeASCIIString<com_qx_dmf_IPPMimeMediaType>)
QX_VALUE_CLASS(com_qx_dmf_IPPText, com_qx_dmf_IPPText::kTag, "textWithoutLanguage", &com_qx_dmf_IPPStringInNaturalLanguage::IPPClass(),
               checkString<1024>, makeString<com_qx_dmf_IPPText>, decodeNaturalLanguageString<com_qx_dmf_IPPText>)
QX_VALUE_CLASS(com_qx_dmf_IPPName, com_qx_dmf_IPPName::kTag, "nameWithoutLanguage", &com_qx_dmf_IPPStringInNaturalLanguage::IPPClass(),
               checkString<256>, makeString<com_qx_dmf_IPPName>, decodeNaturalLanguageString<com_qx_dmf_IPPName>)
QX_VALUE_CLASS(com_qx_dmf_IPPUri, 0x45, "uri", &com_qx_dmf_IPPValueImpl::IPPClass(), checkUri, makeUri, decodeUri)
QX_VALUE_CLASS(com_qx_dmf_IPPTextWithLanguage, com_qx_dmf_IPPTextWithLanguage::kTag, "textWithLanguage",
               &com_qx_dmf_IPPStringValueWithLanguage::IPPClass(), nullptr, nullptr,
               decodeStringWithLanguage<com_qx_dmf_IPPTextWithLanguage>)
QX_VALUE_CLASS(com_qx_dmf_IPPNameWithLanguage, com_qx_dmf_IPPNameWithLanguage::kTag, "nameWithLanguage",
               &com_qx_dmf_IPPStringValueWithLanguage::IPPClass(), nullptr, nullptr,
               decodeStringWithLanguage<com_qx_dmf_IPPNameWithLanguage>)
QX_VALUE_CLASS(com_qx_dmf_IPPInteger, com_qx_dmf_IPPInteger::kTag, "integer", &com_qx_dmf_IPPNumberValue::IPPClass(), checkNumber,
               makeNumber<com_qx_dmf_IPPInteger>, decodeNumber<com_qx_dmf_IPPInteger>)
QX_VALUE_CLASS(com_qx_dmf_IPPEnum, com_qx_dmf_IPPEnum::kTag, "enum", &com_qx_dmf_IPPNumberValue::IPPClass(), checkNumber,
               makeNumber<com_qx_dmf_IPPEnum>, decodeNumber<com_qx_dmf_IPPEnum>)
QX_VALUE_CLASS(com_qx_dmf_IPPBoolean, 0x22, "boolean", &com_qx_dmf_IPPNumberValue::IPPClass(), checkNumber,
               makeNumber<com_qx_dmf_IPPBoolean>, decodeBoolean)
QX_VALUE_CLASS(com_qx_dmf_IPPRangeOfInteger, 0x33, "rangeOfInteger", &com_qx_dmf_IPPValueImpl::IPPClass(), checkRange,
               makeRange, decodeRange)
QX_VALUE_CLASS(com_qx_dmf_IPPResolutionValue, 0x32, "resolution", &com_qx_dmf_IPPValueImpl::IPPClass(), checkSize,
               makeResolution, decodeResolution)
QX_VALUE_CLASS(com_qx_dmf_IPPDateTime, 0x31, "dateTime", &com_qx_dmf_IPPValueImpl::IPPClass(), checkDate, makeDate,
               decodeDateTime)
// A set takes the tag and syntax name of its last member; its class keeps the root's.
QX_VALUE_CLASS(com_qx_dmf_IPPArray, 0x11, "default", &com_qx_dmf_IPPValueImpl::IPPClass(), checkArray, makeArray,
               decodeSkipped)
QX_VALUE_CLASS(com_qx_dmf_IPPMap, 0x34, "collection", &com_qx_dmf_IPPValueImpl::IPPClass(), checkDictionary, makeMap,
               decodeCollection)
QX_VALUE_CLASS(com_qx_dmf_IPPUnknown, com_qx_dmf_IPPUnknown::kTag, "unknown", &com_qx_dmf_IPPNullValue::IPPClass(), nullptr, nullptr,
               decodeOutOfBand<com_qx_dmf_IPPUnknown>)
QX_VALUE_CLASS(com_qx_dmf_IPPUnsupported, com_qx_dmf_IPPUnsupported::kTag, "unsupported", &com_qx_dmf_IPPNullValue::IPPClass(), nullptr, nullptr,
               decodeOutOfBand<com_qx_dmf_IPPUnsupported>)
QX_VALUE_CLASS(com_qx_dmf_IPPNoValue, com_qx_dmf_IPPNoValue::kTag, "no-value", &com_qx_dmf_IPPNullValue::IPPClass(), nullptr, nullptr,
               decodeOutOfBand<com_qx_dmf_IPPNoValue>)
QX_VALUE_CLASS(com_qx_dmf_IPPNotSettable, com_qx_dmf_IPPNotSettable::kTag, "not-settable", &com_qx_dmf_IPPNullValue::IPPClass(), nullptr,
               nullptr, decodeOutOfBand<com_qx_dmf_IPPNotSettable>)
QX_VALUE_CLASS(com_qx_dmf_IPPOutOfBoundsDeleteAttribute, com_qx_dmf_IPPOutOfBoundsDeleteAttribute::kTag, "delete-attribute",
               &com_qx_dmf_IPPNullValue::IPPClass(), nullptr, nullptr,
               decodeOutOfBand<com_qx_dmf_IPPOutOfBoundsDeleteAttribute>)
QX_VALUE_CLASS(com_qx_dmf_IPPAdminDefine, com_qx_dmf_IPPAdminDefine::kTag, "admin-define", &com_qx_dmf_IPPNullValue::IPPClass(), nullptr,
               nullptr, decodeOutOfBand<com_qx_dmf_IPPAdminDefine>)

#undef QX_VALUE_CLASS

namespace {

// The catalogued classes, and the class of every tag 0-255 for the decoder's
// lookup (the root for tags no catalogued class has).
struct Catalog {
  std::map<std::string, const com_qx_dmf_IPPValueClass*> bySyntaxName;
  // Indexed by the tag itself. No slot is null once the constructor has run, which lets
  // classForIPPTag dereference without a test.
  const com_qx_dmf_IPPValueClass* byTag[256];

  Catalog() {
    const com_qx_dmf_IPPValueClass* classes[] = {
        &com_qx_dmf_IPPValue::IPPClass(),         &com_qx_dmf_IPPCharset::IPPClass(),
        &com_qx_dmf_IPPNaturalLanguage::IPPClass(), &com_qx_dmf_IPPKeyword::IPPClass(),
        &com_qx_dmf_IPPOctetString::IPPClass(),   &com_qx_dmf_IPPUriScheme::IPPClass(),
        &com_qx_dmf_IPPMimeMediaType::IPPClass(), &com_qx_dmf_IPPText::IPPClass(),
        &com_qx_dmf_IPPName::IPPClass(),          &com_qx_dmf_IPPUri::IPPClass(),
        &com_qx_dmf_IPPTextWithLanguage::IPPClass(), &com_qx_dmf_IPPNameWithLanguage::IPPClass(),
        &com_qx_dmf_IPPInteger::IPPClass(),       &com_qx_dmf_IPPEnum::IPPClass(),
        &com_qx_dmf_IPPBoolean::IPPClass(),       &com_qx_dmf_IPPRangeOfInteger::IPPClass(),
        &com_qx_dmf_IPPResolutionValue::IPPClass(), &com_qx_dmf_IPPDateTime::IPPClass(),
        &com_qx_dmf_IPPMap::IPPClass(),           &com_qx_dmf_IPPUnknown::IPPClass(),
        &com_qx_dmf_IPPUnsupported::IPPClass(),   &com_qx_dmf_IPPNoValue::IPPClass(),
        &com_qx_dmf_IPPNotSettable::IPPClass(),   &com_qx_dmf_IPPOutOfBoundsDeleteAttribute::IPPClass(),
        &com_qx_dmf_IPPAdminDefine::IPPClass(),
    };
    // The fill must come before the loop below, or it would wipe out the catalogued entries.
    for (auto& slot : byTag) slot = &com_qx_dmf_IPPValue::IPPClass();
    for (auto* c : classes) {
      // emplace keeps the first class entered under a name, while the tag table keeps the last one
      // written to a slot. IPPArray shares the root's 0x11 and "default", so adding it to the list
      // would leave the name with the root but hand it the tag.
      bySyntaxName.emplace(c->syntaxName(), c);
      // The mask keeps the index inside the 256 slots; 0x45, for instance, lands in slot 69.
      byTag[c->IPPTag() & 0xFF] = c;
    }
  }
};

// Built once, on first use; a function-local static is initialised under the
// compiler's lock and read without one afterwards.
const Catalog& catalog() {
  static const Catalog c;
  return c;
}

}  // namespace

const std::map<std::string, const com_qx_dmf_IPPValueClass*>& com_qx_dmf_IPPValue::IPPClassesCatalog() {
  return catalog().bySyntaxName;
}

// The match is exact and case-sensitive, and an unknown name gives null, unlike the lookup by tag.
// "collection" finds IPPMap, and "default" finds the root.
const com_qx_dmf_IPPValueClass* com_qx_dmf_IPPValue::classForSyntaxName(std::string_view syntaxName) {
  auto& m = catalog().bySyntaxName;
  // The map's default comparator takes only std::string keys, so the view is copied for the
  // search.
  auto it = m.find(std::string(syntaxName));
  return it == m.end() ? nullptr : it->second;
}

const com_qx_dmf_IPPValueClass& com_qx_dmf_IPPValue::classForIPPTag(std::int32_t tag) {
  // The bounds test guards the array index below. A tag such as -1 or 0x100 gets the root, the
  // same answer as an uncatalogued tag within range, so callers always receive a usable class.
  if (tag < 0 || tag > 0xFF) return com_qx_dmf_IPPValue::IPPClass();
  return *catalog().byTag[tag];
}

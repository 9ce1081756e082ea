// Value classes: tags and syntax names, the catalog, factory checks,
// accessors, equality and descriptions.
#include "ipp/IPPValue.h"

#include <gtest/gtest.h>

#include "foundation/exception.h"

using V = com_qx_dmf_IPPValue;
using Plain = com_qx_dmf_IPPObjectValue;

TEST(IPPValue, CatalogNamesEveryTaggedClass) {
  // Holds the class by reference, so the lookups below can be compared by address: they have to
  // return the one shared class object, not an equal one.
  struct Row {
    const com_qx_dmf_IPPValueClass& cls;
    int tag;
    const char* name;
  } rows[] = {
      {com_qx_dmf_IPPValue::IPPClass(), 0x11, "default"},
      {com_qx_dmf_IPPCharset::IPPClass(), 0x47, "charset"},
      {com_qx_dmf_IPPNaturalLanguage::IPPClass(), 0x48, "naturalLanguage"},
      {com_qx_dmf_IPPKeyword::IPPClass(), 0x44, "keyword"},
      {com_qx_dmf_IPPOctetString::IPPClass(), 0x30, "octetString"},
      {com_qx_dmf_IPPUriScheme::IPPClass(), 0x46, "uriScheme"},
      {com_qx_dmf_IPPMimeMediaType::IPPClass(), 0x49, "mimeMediaType"},
      {com_qx_dmf_IPPText::IPPClass(), 0x41, "textWithoutLanguage"},
      {com_qx_dmf_IPPName::IPPClass(), 0x42, "nameWithoutLanguage"},
      {com_qx_dmf_IPPUri::IPPClass(), 0x45, "uri"},
      {com_qx_dmf_IPPTextWithLanguage::IPPClass(), 0x35, "textWithLanguage"},
      {com_qx_dmf_IPPNameWithLanguage::IPPClass(), 0x36, "nameWithLanguage"},
      {com_qx_dmf_IPPInteger::IPPClass(), 0x21, "integer"},
      {com_qx_dmf_IPPEnum::IPPClass(), 0x23, "enum"},
      {com_qx_dmf_IPPBoolean::IPPClass(), 0x22, "boolean"},
      {com_qx_dmf_IPPRangeOfInteger::IPPClass(), 0x33, "rangeOfInteger"},
      {com_qx_dmf_IPPResolutionValue::IPPClass(), 0x32, "resolution"},
      {com_qx_dmf_IPPDateTime::IPPClass(), 0x31, "dateTime"},
      {com_qx_dmf_IPPMap::IPPClass(), 0x34, "collection"},
      {com_qx_dmf_IPPUnknown::IPPClass(), 0x12, "unknown"},
      {com_qx_dmf_IPPUnsupported::IPPClass(), 0x10, "unsupported"},
      {com_qx_dmf_IPPNoValue::IPPClass(), 0x13, "no-value"},
      {com_qx_dmf_IPPNotSettable::IPPClass(), 0x15, "not-settable"},
      {com_qx_dmf_IPPOutOfBoundsDeleteAttribute::IPPClass(), 0x16, "delete-attribute"},
      {com_qx_dmf_IPPAdminDefine::IPPClass(), 0x17, "admin-define"},
  };
  // Makes the table complete in both directions. A class added to the catalog without a row fails
  // here, and a row without a catalog entry fails in the loop.
  EXPECT_EQ(V::IPPClassesCatalog().size(), std::size(rows));
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.cls.IPPTag(), r.tag);
    EXPECT_STREQ(r.cls.syntaxName(), r.name);
    // The two lookups answer differently when they find nothing: this one returns a pointer that
    // can be null, the one by tag returns a reference and so needs a fallback class.
    EXPECT_EQ(V::classForSyntaxName(r.name), &r.cls);
    EXPECT_EQ(&V::classForIPPTag(r.tag), &r.cls);
  }
  // Tags without a value class fall back to the root class. Among them are 0x37 and 0x4A, which
  // structure collections and are no values, and -1 and 300, which do not fit in a byte.
  for (int tag : {0x14, 0x20, 0x37, 0x4A, 0x7F, 0xFF, -1, 300})
    EXPECT_EQ(&V::classForIPPTag(tag), &V::IPPClass()) << tag;
  // A set has no syntax name of its own, it goes by its members, so this name finds nothing.
  EXPECT_EQ(V::classForSyntaxName("1setOf"), nullptr);
}

TEST(IPPValue, FactoriesCheckTheirArgumentsAtTheLimits) {
  auto s = [](std::size_t n) { return std::string(n, 'a'); };
  // Each row holds a factory together with the longest length it accepts and the next one, which
  // it refuses. The factories share one signature, so a plain function pointer is enough.
  struct Case {
    const char* what;
    IPPValuePtr (*make)(const Plain&, foundation::Error*);
    std::size_t accepted, refused;
  } cases[] = {
      {"keyword", V::keyword, 255, 256},         {"charset", V::charset, 63, 64},
      {"naturalLanguage", V::naturalLanguage, 63, 64}, {"uriScheme", V::URIScheme, 63, 64},
      {"mimeMediaType", V::MIMEMediaType, 255, 256}, {"name", V::nameWithoutLanguage, 255, 256},
      {"text", V::textWithoutLanguage, 1023, 1024}, {"octetString", V::octetString, 1023, 1024},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(c.make(s(c.accepted), nullptr));
    // Declared inside the loop, so an error left by an earlier row cannot satisfy the checks of a
    // later one.
    foundation::Error error;
    EXPECT_FALSE(c.make(s(c.refused), &error));
    // The kind of refusal is found in the user info under the exception name, while the
    // description is the same general text for these factories.
    EXPECT_EQ(error.userInfo().get(foundation::kExceptionNameErrorKey).stringValue(), foundation::kRangeException);
    EXPECT_EQ(error.localizedDescription(), "Invalid parameter");
    EXPECT_FALSE(c.make(42, nullptr));  // not a string
  }
  // Characters count in UTF-16 units: 255 two-byte letters are one keyword.
  std::string umlauts;
  // Each letter takes two bytes in UTF-8 but one UTF-16 unit, so the string has 510 bytes and 255
  // units. A limit counted in bytes would refuse it.
  for (int i = 0; i < 255; ++i) umlauts += "\xC3\xBC";
  EXPECT_TRUE(V::keyword(umlauts));
  // The added character lies outside the basic plane and takes two units: 255 + 2 = 257.
  EXPECT_FALSE(V::keyword(umlauts + "\xF0\x9F\x98\x80"));  // +2 units

  foundation::Error error;
  EXPECT_TRUE(V::text(s(1023), "en"));
  // Same limit as for text without a language, but the refusal is reported as an invalid argument
  // and not as a range error.
  EXPECT_FALSE(V::text(s(1024), "en", &error));
  EXPECT_EQ(error.userInfo().get(foundation::kExceptionNameErrorKey).stringValue(),
            foundation::kInvalidArgumentException);
  // Text and language have separate limits, 255 and 63. Both are met exactly here, and each is
  // exceeded by one on its own below.
  EXPECT_TRUE(V::name(s(255), s(63)));
  EXPECT_FALSE(V::name(s(256), "en"));
  EXPECT_FALSE(V::name("n", s(64)));

  // The prefix has 9 characters, so this URL has 9 + 1014 = 1023, the longest accepted; one more
  // letter makes it 1024.
  auto longURL = *foundation::Url::fromString("http://h/" + s(1014));
  EXPECT_TRUE(V::URI(longURL));
  EXPECT_FALSE(V::URI(*foundation::Url::fromString("http://h/" + s(1015))));
  EXPECT_FALSE(V::URI("http://h/"));  // a string is no URL

  // A set needs at least one member, whether it is built from values or from plain objects with a
  // syntax name.
  EXPECT_FALSE(V::array(IPPValueArray{}));
  EXPECT_FALSE(V::array(Plain::Array{}, "keyword"));
  // One member that does not fit the syntax refuses the whole set; it is not skipped.
  EXPECT_FALSE(V::array(Plain::Array{"a", 1}, "keyword"));
  EXPECT_FALSE(V::array(Plain::Array{"a"}, "no-such-syntax", &error));
  // These names are in the catalog, yet a set of them cannot be made from plain strings, so a name
  // that is found there is not enough.
  for (const char* name : {"default", "textWithLanguage", "no-value", "admin-define"})
    EXPECT_FALSE(V::array(Plain::Array{"a"}, name)) << name;
}

TEST(IPPValue, AccessorsOfEachKind) {
  // The number is read from the front of the string: leading blanks are skipped and reading stops
  // at the first letter, which gives 42.
  auto keyword = V::keyword("  42abc");
  EXPECT_EQ(keyword->intValue(), 42);
  EXPECT_TRUE(keyword->boolValue());
  EXPECT_EQ(V::keyword("x")->intValue(), 0);

  auto uri = V::URI(*foundation::Url::fromString("ipp://h/p"));
  EXPECT_EQ(uri->stringValue(), "ipp://h/p");
  // A URI reports -1 as its number, while a keyword without digits reports 0.
  EXPECT_EQ(uri->intValue(), -1);

  EXPECT_EQ(V::integerWithInt(-7)->stringValue(), "-7");
  EXPECT_TRUE(V::booleanWithBool(true)->boolValue());

  // The pair is a location and a length, not two bounds: 999 numbers from 1 on happen to end at
  // 999.
  auto range = V::rangeOfInteger({1, 999});
  EXPECT_EQ(range->stringValue(), "{1, 999}");
  EXPECT_EQ(range->rangeValue(), (foundation::Range{1, 999}));

  // The plain value is in dots per inch, 300 x 2.54 = 762, while the string keeps the numbers and
  // the unit given. The same numbers in another unit are therefore a different value.
  auto dpc = V::resolution({300, 300}, false);
  EXPECT_EQ(dpc->objectValue(), Plain(foundation::Size{762, 762}));
  EXPECT_EQ(dpc->stringValue(), "300x300dpc");
  EXPECT_FALSE(dpc->isEqual(*V::resolution({300, 300}, true)));
  // Fractions are cut off, not rounded: 600.7 becomes 600.
  EXPECT_EQ(V::resolution({600.7, 300}, true)->stringValue(), "600x300dpi");

  // Whole seconds count. The fraction is dropped from the number and ignored when comparing, so
  // .25 and .75 of the same second are equal and the next second is not.
  auto date = V::dateTime(foundation::Date::fromUnixTime(1393668000.25));
  EXPECT_EQ(date->intValue(), 1393668000);
  EXPECT_TRUE(date->isEqual(*V::dateTime(foundation::Date::fromUnixTime(1393668000.75))));
  EXPECT_FALSE(date->isEqual(*V::dateTime(foundation::Date::fromUnixTime(1393668001))));

  // A set has the tag and syntax of its last member.
  auto mixed = V::array(IPPValueArray{V::keyword("a"), V::nameWithoutLanguage("b")});
  // The tag is that of the name, the last member, although the keyword comes first. Code that
  // needs the syntax of single members has to ask the members.
  EXPECT_EQ(mixed->tag(), 0x42);
  EXPECT_EQ(mixed->syntaxName(), "nameWithoutLanguage");
  auto single = V::array(IPPValueArray{V::integerWithInt(1)});
  EXPECT_EQ(single->tag(), 0x21);

  auto oob = V::noValue();
  // The plain value is a null object, which is not the same as having no plain value; the
  // collection test below depends on the difference.
  EXPECT_TRUE(oob->objectValue().isNull());
  EXPECT_EQ(oob->intValue(), -1);
  EXPECT_EQ(V::IPPClass().IPPTag(), com_qx_dmf_IPPValue().tag());
}

TEST(IPPValue, EqualityIsByClassAndPlainValue) {
  // Same number, different class: equality looks at the class before the value.
  EXPECT_FALSE(V::integerWithInt(1)->isEqual(*V::enumerationWithInt(1)));
  EXPECT_TRUE(V::integerWithInt(1)->isEqual(*V::integerWithInteger(1)));
  // A second instance made directly is equal to the one from the factory, so callers need not
  // compare addresses.
  EXPECT_TRUE(V::noValue()->isEqual(*std::make_shared<com_qx_dmf_IPPNoValue>()));
  EXPECT_FALSE(V::noValue()->isEqual(*V::unknownValue()));
  EXPECT_FALSE(V::keyword("a")->isEqual(*V::nameWithoutLanguage("a")));
  EXPECT_TRUE(V::text("a", "en")->isEqual(*V::text("a", "en")));
  EXPECT_FALSE(V::text("a", "en")->isEqual(*V::text("a", "de")));
  // Equal values have to give equal hashes, or hashed containers would not find them again.
  EXPECT_EQ(V::text("a", "en")->hash(), V::text("a", "en")->hash());
  EXPECT_EQ(V::keyword("a")->hash(), V::keyword("a")->hash());
}

TEST(IPPValue, Descriptions) {
  EXPECT_EQ(V::keyword("one-sided")->description(), "'one-sided' of keyword");
  EXPECT_EQ(V::arrayOfKeywords({"a", "b"})->description(), "(a, b) of keyword");
  // A root value has no plain value and prints (null); an out-of-band value holds a null object
  // and prints <null>.
  EXPECT_EQ(com_qx_dmf_IPPValue().description(), "'(null)' of default");
  EXPECT_EQ(V::noValue()->description(), "'<null>' of no-value");
  // Arguments come in pairs with the value first and its name second.
  auto map = V::dictionaryWithObjectsAndKeys(V::keyword("stationery"), "media-type", V::integerWithInt(3), "n");
  EXPECT_EQ(map->description(),
            "{\"media-type\" = \"'stationery' of keyword\";\n\"n\" = \"'3' of integer\";\n} of collection");
}

TEST(IPPValue, CollectionsFromPairs) {
  // A trailing unpaired value is dropped; a later name replaces an earlier one.
  auto one = V::dictionaryWithObjectsAndKeys(V::keyword("a"), "k", V::keyword("trailing"));
  ASSERT_TRUE(one->dictionaryRepresentationValue());
  EXPECT_EQ(one->dictionaryRepresentationValue()->size(), 1u);
  auto replaced = V::dictionaryWithObjectsAndKeys(V::keyword("a"), "k", V::keyword("b"), "k");
  // find gives access to the stored value pointer, hence the two dereferences.
  EXPECT_EQ((*replaced->dictionaryRepresentationValue()->find("k"))->stringValue(), "b");
  // No arguments give an empty collection, not a missing one.
  EXPECT_TRUE(V::dictionaryWithObjectsAndKeys()->dictionaryRepresentationValue()->empty());
  // The plain value leaves out members without one.
  auto withRoot = V::dictionaryWithObjectsAndKeys(std::make_shared<com_qx_dmf_IPPValue>(), "r", V::noValue(), "n");
  // Two members go in and one comes out: the root value has no plain value and is left out, while
  // the null object of no-value counts as one and stays.
  EXPECT_EQ(withRoot->objectValue().dictionary()->size(), 1u);
}

TEST(IPPValue, EncodingFromLanguage) {
  // The charset is the part behind a dot in the language. Without a dot, with an unknown name or
  // with a second dot the result is UTF-8.
  EXPECT_TRUE(V::_encodingFromLanguage("en").isUTF8());
  EXPECT_TRUE(V::_encodingFromLanguage("en.utf-8").isUTF8());
  EXPECT_TRUE(V::_encodingFromLanguage("en.x-unknown").isUTF8());
  EXPECT_TRUE(V::_encodingFromLanguage("en.iso-8859-1.x").isUTF8());
  // Exactly one dot and a known name: the case in which the suffix is used.
  EXPECT_EQ(V::_encodingFromLanguage("fr.iso-8859-1").name(), "iso-8859-1");
}

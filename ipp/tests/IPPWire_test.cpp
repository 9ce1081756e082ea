// The wire encoding: messages written byte for byte, messages read back, the
// charset rule, collections, and every malformed input refused with its reason.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include "foundation/exception.h"
#include "foundation/keyed_archiver.h"
#include "foundation/stream.h"
#include "ipp/IPPMessage.h"
#include "ipp/IPPResponse.h"
#include "ipp_test_bytes.h"
#include "testsupport/testsupport.h"

using V = com_qx_dmf_IPPValue;
using G = com_qx_dmf_IPPAttributeGroup;
using A = com_qx_dmf_IPPAttribute;
using Plain = com_qx_dmf_IPPObjectValue;

namespace {

// Returns null for refused bytes and hands out the reason as text. On success the reason is
// emptied, so text from an earlier call cannot be taken for a new one.
IPPMessagePtr decode(const foundation::Data& data, std::string* reason = nullptr) {
  foundation::Error error;
  auto m = com_qx_dmf_IPPMessage::initWithDataRepresentation(data, &error);
  if (reason) *reason = m ? std::string() : error.localizedDescription();
  return m;
}

// Uses EXPECT and falls back to empty data because gtest's ASSERT macros work only in functions
// returning void. The test goes on and then fails in its comparison too.
foundation::Data encode(const com_qx_dmf_IPPMessage& m) {
  auto data = m.dataRepresentation();
  EXPECT_TRUE(data.has_value());
  return data.value_or(foundation::Data{});
}

// The fuzz target's corpus holds the bytes under the name (QX_IPP_WRITE_CORPUS
// names a folder to write them to, to add a case).
void expectInFuzzCorpus(const std::string& name, const foundation::Data& bytes) {
  // Built from the iterator pair, so zero bytes inside the message are kept.
  const std::string text(bytes.begin(), bytes.end());
  // Writes before the comparison below reads. A run with the variable set to the corpus folder
  // therefore creates the file and passes; without it, a change to the bytes of a case fails until
  // the file is renewed.
  if (const char* out = std::getenv("QX_IPP_WRITE_CORPUS")) testsupport::writeFile(std::string(out) + "/" + name, text);
  EXPECT_EQ(testsupport::readFile(std::string(QX_IPP_FUZZ_CORPUS_DIR) + "/" + name), text) << name;
}

// Adds the attributes in the order listed, which is also their order on the wire, and returns the
// group it was given.
IPPAttributeGroupPtr groupWith(IPPAttributeGroupPtr g, std::initializer_list<std::pair<const char*, IPPValuePtr>> attrs) {
  for (const auto& [name, value] : attrs) g->addAttribute(A::attributeWithValue(value, std::string(name)));
  return g;
}

// A collection nested `depth` levels deep inside the attribute "c".
WireBytes nestedCollection(int depth) {
  WireBytes w = WireBytes::standardStart();
  // The attribute itself is the first level: tag 0x34, a name, and no value bytes.
  w.u8(0x04).u8(0x34).str("c").u16(0);
  // Starts at 1 because the first level is already open. A depth of 3 adds two inner collections,
  // each as the value of a member named m.
  for (int i = 1; i < depth; ++i) w.u8(0x4A).u16(0).str("m").u8(0x34).u16(0).u16(0);
  // The innermost level gets a real member, so the depth is the one thing that can be refused.
  w.u8(0x4A).u16(0).str("x").integer(0x21, "", 1);
  // One end tag for each level, the outermost included: three for a depth of 3.
  for (int i = 0; i < depth; ++i) w.u8(0x37).u16(0).u16(0);
  w.u8(0x03);
  return w;
}

}  // namespace

TEST(IPPWire, WritesTheMessageLayoutByteForByte) {
  auto charsetOnly = com_qx_dmf_IPPMessage::initWithTag(
      0x000B, 1, {groupWith(G::operationGroup(), {{"attributes-charset", V::charset("utf-8")}})});
  // 8 bytes of header, 1 delimiter, 28 for the attribute and 1 end tag. The attribute is 1 tag
  // byte, 2 + 18 for the name and 2 + 5 for the value.
  EXPECT_EQ(encode(*charsetOnly).size(), 38u);
  EXPECT_EQ(encode(*charsetOnly),
            WireBytes::header(0x000B, 1).u8(0x01).attr(0x47, "attributes-charset", "utf-8").u8(0x03).data());

  // Without groups the message is the header and the end tag: version 1.1, operation 0x0002,
  // request id 7 in four bytes, then 0x03.
  EXPECT_EQ(encode(*com_qx_dmf_IPPMessage::initWithTag(0x0002, 7, {})),
            (foundation::Data{0x01, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x07, 0x03}));

  // A 1setOf: the first value under the name, the others with name-length 0.
  auto set = com_qx_dmf_IPPMessage::initWithTag(
      0, 1, {groupWith(G::printerGroup(), {{"k", V::arrayOfKeywords({"a", "b", "c"})}})});
  EXPECT_EQ(encode(*set),
            WireBytes::header(0, 1).u8(0x04).attr(0x44, "k", "a").attr(0x44, "", "b").attr(0x44, "", "c").u8(0x03).data());

  // textWithLanguage counts both length fields in its total, also for an
  // empty part: 2 + 0 + 2 + 3.
  auto text = com_qx_dmf_IPPMessage::initWithTag(0, 1, {groupWith(G::jobGroup(), {{"t", V::text("abc", "")}})});
  EXPECT_EQ(encode(*text), WireBytes::header(0, 1).u8(0x02).u8(0x35).str("t").u16(7).u16(0).str("abc").u8(0x03).data());

  // Ranges carry location and location + length - 1; resolutions truncate
  // toward zero; out-of-band values have length 0.
  auto misc = com_qx_dmf_IPPMessage::initWithTag(
      0, 1,
      {groupWith(G::printerGroup(), {{"r", V::rangeOfInteger({1, 999})},
                                     {"res", V::resolution({600.7, 300.2}, true)},
                                     {"b", V::booleanWithBool(true)},
                                     {"n", V::noValue()}})});
  // The range {1, 999} ends at 1 + 999 - 1 = 999. The resolution takes 4 + 4 + 1 = 9 bytes, its
  // numbers cut to 600 and 300, with 3 as the unit for dots per inch.
  EXPECT_EQ(encode(*misc), WireBytes::header(0, 1)
                               .u8(0x04)
                               .u8(0x33).str("r").u16(8).u32(1).u32(999)
                               .u8(0x32).str("res").u16(9).u32(600).u32(300).u8(3)
                               .u8(0x22).str("b").u16(1).u8(1)
                               .u8(0x13).str("n").u16(0)
                               .u8(0x03)
                               .data());
}

// The encoding's byte-level cases as they arrive on the wire: each reads to
// what it says and, where it is a message the library writes alike, writes
// back to the same bytes.
TEST(IPPWire, ByteLevelCases) {
  // A collection inside a collection. A member takes two records, both with an empty name: 0x4A
  // carries the member name as its value, and the next record carries the member's value.
  auto mediaCol = [] {
    WireBytes w = WireBytes::header(0, 1);
    w.u8(0x04).u8(0x34).str("media-col").u16(0);
    // The value of media-size opens the inner collection, so the two dimensions that follow belong
    // to it and not to media-col.
    w.u8(0x4A).u16(0).str("media-size").u8(0x34).u16(0).u16(0);
    w.u8(0x4A).u16(0).str("x-dimension").integer(0x21, "", 21000);
    w.u8(0x4A).u16(0).str("y-dimension").integer(0x21, "", 29700);
    // Closes the inner collection; media-type after it is again a member of the outer one.
    w.u8(0x37).u16(0).u16(0);
    w.u8(0x4A).u16(0).str("media-type").attr(0x44, "", "stationery");
    w.u8(0x37).u16(0).u16(0).u8(0x03);
    return w;
  };
  // writesBack marks the messages whose bytes the library produces itself; for the others just the
  // reading is checked.
  struct Case {
    const char* what;
    WireBytes bytes;
    bool writesBack;
    std::function<void(const com_qx_dmf_IPPMessage&)> check;
  };
  std::vector<Case> cases;
  cases.push_back({"38-byte message",
                   WireBytes::header(0x000B, 1).u8(0x01).attr(0x47, "attributes-charset", "utf-8").u8(0x03), true,
                   [](const com_qx_dmf_IPPMessage& m) {
                     EXPECT_EQ(m.tag(), 0x000B);
                     EXPECT_EQ(m.attributeValueForKey("attributes-charset"), Plain("utf-8"));
                   }});
  cases.push_back({"empty message", WireBytes::header(0x0002, 7).u8(0x03), true,
                   [](const com_qx_dmf_IPPMessage& m) { EXPECT_TRUE(m.groups().empty()); }});
  // A value with an empty name continues the attribute before it, so three records become one
  // attribute with a set of three.
  cases.push_back({"keyword 1setOf",
                   WireBytes::header(0, 1).u8(0x04).attr(0x44, "k", "a").attr(0x44, "", "b").attr(0x44, "", "c").u8(0x03),
                   true, [](const com_qx_dmf_IPPMessage& m) {
                     EXPECT_EQ(m.attributeValueForKey("k"), Plain(Plain::Array{"a", "b", "c"}));
                   }});
  cases.push_back({"textWithLanguage of total 7",
                   WireBytes::header(0, 1).u8(0x02).u8(0x35).str("t").u16(7).u16(0).str("abc").u8(0x03), true,
                   [](const com_qx_dmf_IPPMessage& m) {
                     // The cast is unchecked; it relies on tag 0x35 having been read as the class
                     // with a language.
                     auto v = std::static_pointer_cast<const com_qx_dmf_IPPStringValueWithLanguage>(
                         m.attributeForKey("t")->value());
                     EXPECT_EQ(v->stringValue(), "abc");
                     EXPECT_EQ(v->language(), "");
                   }});
  // Member values can be collections themselves, so the dimensions are reached through the value
  // of media-size and do not count among the two outer members.
  cases.push_back({"nested media-size", mediaCol(), true, [](const com_qx_dmf_IPPMessage& m) {
                     auto& members = *m.attributeForKey("media-col")->value()->dictionaryRepresentationValue();
                     EXPECT_EQ(members.size(), 2u);
                     EXPECT_EQ((*members.find("media-size"))->dictionaryRepresentationValue()->size(), 2u);
                     EXPECT_EQ((*members.find("media-type"))->stringValue(), "stationery");
                   }});
  cases.push_back({"charset from the next group on",
                   WireBytes::header(0, 1)
                       .u8(0x01)
                       .attr(0x47, "attributes-charset", "iso-8859-1")
                       .attr(0x41, "same-group", "\xE9")
                       .u8(0x04)
                       .attr(0x41, "next-group", "\xE9")
                       .u8(0x03),
                   false, [](const com_qx_dmf_IPPMessage& m) {
                     // The single byte 0xE9 is no valid UTF-8. In the group that announces the
                     // charset it is still read as UTF-8 and gives an empty text; one group later
                     // it is read as iso-8859-1 and gives the two UTF-8 bytes of the letter.
                     EXPECT_EQ(m.attributeValueForKey("same-group"), Plain(""));
                     EXPECT_EQ(m.attributeValueForKey("next-group"), Plain("\xC3\xA9"));
                   }});
  // Cannot be written back alike, since messages are written with version 1.1.
  cases.push_back({"version 2.0 is read", WireBytes::header(0, 1, 2, 0).u8(0x03), false,
                   [](const com_qx_dmf_IPPMessage& m) { EXPECT_EQ(m.requestId(), 1); }});
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string reason;
    auto m = decode(c.bytes, &reason);
    // Has to stop the test here, because the check below dereferences the message.
    ASSERT_TRUE(m) << reason;
    c.check(*m);
    if (c.writesBack) {
      EXPECT_EQ(encode(*m), c.bytes.data());
    }
  }
  std::string reason;
  // Version 1.0 is refused although 2.0 above is read.
  EXPECT_FALSE(decode(WireBytes::header(0, 1, 1, 0).u8(0x03), &reason));
  EXPECT_EQ(reason, "Unsupported IPP version");
}

TEST(IPPWire, ReadsWhatItWrites) {
  // The nullptr at the end is a value without a name and adds no member, like any unpaired last
  // argument.
  auto mediaSize = V::dictionaryWithObjectsAndKeys(V::integerWithInt(21000), "x-dimension", V::integerWithInt(29700),
                                                   "y-dimension", nullptr);
  auto mediaCol = V::dictionaryWithObjectsAndKeys(mediaSize, "media-size", V::keyword("stationery"), "media-type");
  // The three groups cover most value kinds, text outside ASCII, a nested collection and a group
  // without attributes.
  auto original = com_qx_dmf_IPPMessage::initWithTag(
      0x0000, 42,
      {groupWith(G::operationGroup(), {{"attributes-charset", V::charset("utf-8")},
                                       {"attributes-natural-language", V::naturalLanguage("en")}}),
       groupWith(G::printerGroup(), {{"media-col-default", mediaCol},
                                     {"printer-name", V::name("Büro", "de")},
                                     {"printer-info", V::textWithoutLanguage("Stockwerk 2 – Flur")},
                                     {"printer-uri-supported", V::URI(*foundation::Url::fromString("ipp://h/p"))},
                                     {"printer-current-time", V::dateTime(foundation::Date::fromUnixTime(1393668000))},
                                     {"copies-supported", V::rangeOfInteger({1, 999})},
                                     {"sides-supported", V::arrayOfKeywords({"one-sided", "two-sided-long-edge"})},
                                     {"octets", V::octetString("∂x")},
                                     {"flag", V::booleanWithBool(false)}}),
       G::jobGroup()});
  auto data = encode(*original);
  auto back = decode(data);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isEqual(*original)) << back->description() << "\n" << original->description();
  // Equality of the messages could overlook a detail that the comparison ignores; encoding a
  // second time and comparing the bytes catches that.
  EXPECT_EQ(encode(*back), data);

  // Members of a set keep their own syntax; strings keep bytes past a zero.
  auto mixed = com_qx_dmf_IPPMessage::initWithTag(
      0, 1,
      {groupWith(G::printerGroup(), {{"m", V::array(IPPValueArray{V::keyword("a"), V::nameWithoutLanguage("b"),
                                                                  V::integerWithInt(5)})},
                                     {"z", V::octetString(std::string("a\0b", 3))}})});
  auto mixedBack = decode(encode(*mixed));
  ASSERT_TRUE(mixedBack);
  auto members = *mixedBack->attributeForKey("m")->value()->arrayValue();
  // The set as a whole would report the tag of its last member, so each member is asked for its
  // own.
  EXPECT_EQ(members[0]->tag(), 0x44);
  EXPECT_EQ(members[1]->tag(), 0x42);
  EXPECT_EQ(members[2]->intValue(), 5);
  // The length is given because a literal alone would end at the zero byte and the comparison
  // would see one letter.
  EXPECT_EQ(mixedBack->attributeForKey("z")->value()->stringValue(), std::string("a\0b", 3));

  auto col = back->attributeForKey("media-col-default")->value();
  ASSERT_TRUE(col->dictionaryRepresentationValue());
  EXPECT_EQ(col->dictionaryRepresentationValue()->size(), 2u);
  auto size = *col->dictionaryRepresentationValue()->find("media-size");
  EXPECT_EQ(size->tag(), 0x34);
  EXPECT_EQ((*size->dictionaryRepresentationValue()->find("y-dimension"))->intValue(), 29700);
  // The empty job group survives the round trip as a group; it is not dropped for having no
  // attributes.
  EXPECT_EQ(back->jobGroups().size(), 1u);
  EXPECT_TRUE(back->jobGroups().front()->attributes().empty());
}

TEST(IPPWire, ReadsTagsAsTheirClassesAndFoldsAdditionalValues) {
  WireBytes w = WireBytes::standardStart();
  // One message holds all the odd tags in a row, so the test also shows that reading goes on
  // correctly after each of them.
  w.u8(0x00)                                   // skipped
      .u8(0x08).attr(0x44, "resource", "r")    // ipp-get-resources
      .u8(0x0A).attr(0x44, "odd", "x")         // unknown delimiter: the base group
      .u8(0x85).str("future").str("bytes")     // unknown value tag: a root value
      .u8(0x04).attr(0x44, "k", "a")
      .attr(0x44, "", "b")
      .attr(0x42, "", "c")
      .u8(0x02)
      .u8(0x03);
  auto m = decode(w);
  ASSERT_TRUE(m);
  // The operation group of the start, then 0x08, 0x0A, 0x04 and 0x02. The tag 0x00 opens no group.
  ASSERT_EQ(m->groups().size(), 5u);
  EXPECT_EQ(m->groups()[1]->name(), "ipp-get-resources");
  // The delimiter 0x0A has no class of its own and becomes the base group. That group reports tag
  // 0x05, so the received tag cannot be learned from it.
  EXPECT_EQ(m->groups()[2]->name(), "unsupported-attributes-tag");
  EXPECT_EQ(m->groups()[2]->tag(), 0x05);
  auto future = m->attributeForKey("future")->value();
  // The root value reports its own tag 0x11, not the received 0x85.
  EXPECT_EQ(future->tag(), 0x11);
  EXPECT_EQ(future->syntaxName(), "default");
  auto k = m->attributeForKey("k")->value();
  ASSERT_TRUE(k->arrayValue());
  // The third value has another tag than the first two and still joins them: the empty name
  // decides, not the syntax.
  EXPECT_EQ(k->arrayValue()->size(), 3u);
  EXPECT_EQ(k->tag(), 0x42);  // a set reports its last member's tag
  // The end tag follows the delimiter directly, which gives a group without attributes and no
  // refusal.
  EXPECT_TRUE(m->groups()[4]->attributes().empty());
}

// Values a printer sends that the library does not read as text keep their
// bytes: an octetString that is not UTF-8, a keyword that is not ASCII, a
// text that is not text of the charset, a value of a tag it does not know.
// An empty text with an empty language stays an empty text.
TEST(IPPWire, KeepsTheBytesOfValuesItDoesNotReadAsText) {
  WireBytes w = WireBytes::standardStart();
  w.u8(0x04)
      .attr(0x30, "octets", std::string("\xFF\x00\xFEz", 4))
      .attr(0x30, "", "\xC3\xA9")
      .attr(0x44, "keyword", "caf\xC3\xA9")
      .attr(0x41, "text", "\xFF\xFE")
      .u8(0x7F).str("extension").u16(6).u32(0x40000001).raw("ab")
      .u8(0x85).str("future").str("bytes")
      .u8(0x36).str("job-name").u16(4).u16(0).u16(0)
      .u8(0x35).str("bad-text").u16(2 + 2 + 2 + 1).str("en").str("\xFF")
      .u8(0x30).str("empty").u16(0)
      .u8(0x03);
  // The same bytes serve as a start for the fuzz target, so a change to this message has to be
  // made in the corpus too.
  expectInFuzzCorpus("valid-kept-bytes.bin", w);
  auto m = decode(w);
  ASSERT_TRUE(m);
  // The strongest check of the test: values with unreadable text or unknown tags have to come out
  // byte for byte as they went in, tags 0x7F and 0x85 included.
  EXPECT_EQ(encode(*m), w.data());
  auto octets = *m->attributeForKey("octets")->value()->arrayValue();
  // The first member is not UTF-8. It has no string and offers its bytes through receivedBytes;
  // the second member of the same set is valid and reads as usual.
  auto raw = std::static_pointer_cast<const com_qx_dmf_IPPStringValue>(octets[0]);
  ASSERT_TRUE(raw->receivedBytes());
  EXPECT_EQ(*raw->receivedBytes(), std::string("\xFF\x00\xFEz", 4));
  EXPECT_FALSE(raw->stringValue());
  EXPECT_EQ(octets[1]->stringValue(), "\xC3\xA9");
  // A keyword with bytes outside ASCII has no string at all, whereas an unreadable text gives an
  // empty one. A caller cannot tell that empty text from a truly empty one by its string.
  EXPECT_FALSE(m->attributeForKey("keyword")->value()->stringValue());
  EXPECT_EQ(m->attributeForKey("text")->value()->stringValue(), "");
  EXPECT_EQ(m->attributeForKey("empty")->value()->stringValue(), "");
  auto jobName = std::static_pointer_cast<const com_qx_dmf_IPPStringValueWithLanguage>(
      m->attributeForKey("job-name")->value());
  // The value has 4 bytes, two length fields that are both 0, and is read as an empty name in an
  // empty language.
  EXPECT_EQ(jobName->stringValue(), "");
  EXPECT_EQ(jobName->language(), "");
  EXPECT_EQ(m->attributeValueForKey("job-name"), Plain(""));
  // Different bytes are different values; the same bytes read again are equal.
  auto again = decode(w);
  // Equality has to take the kept bytes into account, since values without a string would
  // otherwise all look alike.
  EXPECT_TRUE(again->isEqual(*m));
  WireBytes other = WireBytes::standardStart();
  other.u8(0x04).attr(0x30, "octets", "\xFF").u8(0x03);
  EXPECT_FALSE(decode(other)->attributeForKey("octets")->value()->isEqual(*octets[0]));
  // A keyed archive keeps them too.
  auto archive = foundation::KeyedArchiver::archivedData(foundation::PropertyValue(m));
  ASSERT_TRUE(archive);
  // The unarchiver is given the class and the list of class names that the message type itself
  // provides. A value class missing from that list is a likely cause if this step starts to fail.
  auto unarchived = foundation::KeyedUnarchiver::unarchivedObjectOfClass<com_qx_dmf_IPPMessage>(
      *archive, com_qx_dmf_IPPMessage::keyedArchiveClassNames());
  ASSERT_TRUE(unarchived);
  EXPECT_TRUE(unarchived->isEqual(*m));
  // Compared as bytes as well as by isEqual, so that received tags and unreadable bytes are shown
  // to survive the archive.
  EXPECT_EQ(encode(*unarchived), w.data());
}

TEST(IPPWire, CharsetOfTheOperationGroupAppliesFromTheNextGroupOn) {
  // Starts from a bare header and not from standardStart, because the message has to bring its own
  // charset.
  WireBytes w = WireBytes::header(0, 1);
  w.u8(0x01)
      .attr(0x47, "attributes-charset", "iso-8859-1")
      .attr(0x41, "in-operation", "\xE9")
      .u8(0x04)
      .attr(0x41, "in-printer", "\xE9")
      .u8(0x35).str("with-language").u16(2 + 2 + 2 + 1).str("fr").str("\xE9")
      .u8(0x03);
  auto m = decode(w);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->attributeForKey("in-operation")->value()->stringValue(), "");  // not UTF-8: empty
  // The group after the operation group uses the announced charset, so the same byte becomes a
  // letter.
  EXPECT_EQ(m->attributeForKey("in-printer")->value()->stringValue(), "\xC3\xA9");
  // The text of a value with language follows its language, here UTF-8.
  EXPECT_EQ(m->attributeForKey("with-language")->value()->stringValue(), std::nullopt);

  // Written back, texts after the operation group go out in its charset again.
  WireBytes latin = WireBytes::header(0, 1);
  latin.u8(0x01).attr(0x47, "attributes-charset", "iso-8859-1").u8(0x04).attr(0x41, "t", "caf\xE9").u8(0x03);
  auto l = decode(latin);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->attributeForKey("t")->value()->stringValue(), "caf\xC3\xA9");
  // In memory the text is UTF-8 with five bytes; on the wire it has to be four again, as the
  // operation group announces iso-8859-1.
  EXPECT_EQ(encode(*l), latin.data());

  WireBytes unknown = WireBytes::header(0, 1);
  // An unknown charset is no reason to refuse the message. The ASCII text after it is still
  // readable.
  unknown.u8(0x01).attr(0x47, "attributes-charset", "x-no-such-charset").u8(0x04).attr(0x41, "t", "ok").u8(0x03);
  auto u = decode(unknown);
  ASSERT_TRUE(u);
  EXPECT_EQ(u->attributeForKey("t")->value()->stringValue(), "ok");
}

TEST(IPPWire, ReadsVersionsAboveOneZeroBelowTheHighBit) {
  // Major and minor number are each limited to 127. In 2.128 the minor number alone refuses the
  // message, although the major number would do. At the lower end 1.1 is read and 1.0 is not.
  struct Case {
    unsigned major, minor;
    bool read;
  } cases[] = {{1, 1, true}, {2, 0, true}, {1, 127, true}, {127, 127, true}, {1, 0, false},
               {0, 9, false}, {0x80, 1, false}, {1, 0x80, false}, {2, 0x80, false}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor);
    std::string reason;
    auto m = decode(WireBytes::header(0, 1, c.major, c.minor).u8(0x03), &reason);
    EXPECT_EQ(m != nullptr, c.read);
    if (!c.read) {
      EXPECT_EQ(reason, "Unsupported IPP version");
    }
  }
}

TEST(IPPWire, DateTimeOffsetsDirection) {
  // Builds 10:00:00.7 on 1 March 2014 with the given offset. The 11 bytes are year (2), month,
  // day, hour, minute, second, tenths, direction, offset hours and offset minutes; the last 3 is
  // the end tag. A refused message gives no date.
  auto at = [](std::uint8_t direction, unsigned hours) {
    WireBytes w = WireBytes::header(0, 1);
    w.u8(0x04).u8(0x31).str("d").u16(11).u16(2014).u8(3).u8(1).u8(10).u8(0).u8(0).u8(7).u8(direction).u8(hours).u8(0).u8(3);
    auto m = decode(w);
    return m ? m->attributeForKey("d")->value()->dateTimeValue() : std::nullopt;
  };
  // The direction says which way local time lies from UTC, so the offset is undone: 10:00 at -5 is
  // 15:00 UTC and 10:00 at +5 is 05:00. The 7 tenths are dropped.
  EXPECT_EQ(at('-', 5), foundation::Date::fromUTCComponents(2014, 3, 1, 15, 0, 0));
  EXPECT_EQ(at('+', 5), foundation::Date::fromUTCComponents(2014, 3, 1, 5, 0, 0));

  // Written as the UTC calendar gives it (gmtime as the oracle), over leap
  // days, dates before 1970 and the first and last years the field holds.
  for (long long t : {0LL, -1LL, 951782400LL, 951868799LL, 1393668000LL, -2208988800LL, 4107542399LL,
                      -62167219200LL, 2005949145599LL}) {
    SCOPED_TRACE(t);
    auto m = com_qx_dmf_IPPMessage::initWithTag(
        0, 1, {groupWith(G::printerGroup(), {{"d", V::dateTime(foundation::Date::fromUnixTime(double(t)))}})});
    time_t seconds = static_cast<time_t>(t);
    std::tm tm{};
    // gmtime_r returns null when it cannot represent the time, and the fields below would then
    // mean nothing.
    ASSERT_TRUE(gmtime_r(&seconds, &tm));
    WireBytes expected = WireBytes::header(0, 1);
    // tm_year counts from 1900 and tm_mon from 0, while the wire holds the full year and months
    // from 1.
    expected.u8(0x04).u8(0x31).str("d").u16(11).u16(static_cast<unsigned>(tm.tm_year + 1900));
    // Dates are written in UTC: no tenths, direction '+' and an offset of 0:00.
    expected.u8(tm.tm_mon + 1).u8(tm.tm_mday).u8(tm.tm_hour).u8(tm.tm_min).u8(tm.tm_sec).u8(0).u8('+').u8(0).u8(0);
    EXPECT_EQ(encode(*m), expected.u8(0x03).data());
  }
  // One second after the last time in the list above. The year would be 65536, which two bytes
  // cannot hold.
  auto beyond = com_qx_dmf_IPPMessage::initWithTag(
      0, 1, {groupWith(G::printerGroup(), {{"d", V::dateTime(foundation::Date::fromUnixTime(2005949145600.0))}})});
  foundation::Error error;
  // The value itself can be made; the limit belongs to the encoding and shows when the message is
  // written.
  EXPECT_FALSE(beyond->dataRepresentation(&error));
  EXPECT_EQ(error.localizedDescription(), "Date outside the years an IPP dateTime can hold");
}

TEST(IPPWire, RefusesMalformedMessagesWithTheirReason) {
  // A valid beginning with an open printer group, so that the refusal comes from the bytes added
  // by the case.
  auto start = [] { return WireBytes::standardStart().u8(0x04); };
  // Adds just the record with the member name, leaving the case to decide what follows it.
  auto member = [](WireBytes& w, const std::string& name) { w.u8(0x4A).u16(0).str(name); };
  struct Case {
    const char* what;
    WireBytes bytes;
    const char* reason;
  };
  std::vector<Case> cases;
  // The attribute is complete. The reader then asks for the next tag, one byte, and gets none.
  cases.push_back({"no end tag", start().attr(0x44, "k", "v"), "Unexpected bytes read: 0 while requested: 1"});
  // The length promises 5 bytes and 2 are there.
  cases.push_back({"cut inside a value", start().u8(0x44).str("k").u16(5).raw("ab"),
                   "Unexpected bytes read: 2 while requested: 5"});
  // Lengths are signed 16-bit numbers, so 0xFFFF is read as -1.
  cases.push_back({"negative length", start().u8(0x44).str("k").u16(0xFFFF),
                   "Unexpected length decoded - it could not be more then 65535decoded: -1"});
  cases.push_back({"integer of 3 bytes", start().u8(0x21).str("i").u16(3).raw("abc").u8(0x03),
                   "Invalid length read for number IPP value"});
  cases.push_back({"enum of 5 bytes", start().u8(0x23).str("e").u16(5).raw("abcde").u8(0x03),
                   "Invalid length read for number IPP value"});
  cases.push_back({"boolean of 2 bytes", start().u8(0x22).str("b").u16(2).raw("ab").u8(0x03),
                   "Invalid length read for bool IPP value"});
  // A range needs 8 bytes, two bounds of 4 each.
  cases.push_back({"range of 4 bytes", start().u8(0x33).str("r").u16(4).u32(1).u8(0x03),
                   "Invalid length read for IPP range value"});
  // A resolution needs 9 bytes; the one for the unit is left out here.
  cases.push_back({"resolution of 8 bytes", start().u8(0x32).str("r").u16(8).u32(1).u32(1).u8(0x03),
                   "Invalid length read for IPP resolution value"});
  // The length alone refuses this value, 10 in place of 11, before its digits could be taken for a
  // date.
  cases.push_back({"dateTime of 10 bytes", start().u8(0x31).str("d").u16(10).raw("0123456789").u8(0x03),
                   "Invalid length read for IPP dateTime value"});
  cases.push_back({"range upside down", start().u8(0x33).str("r").u16(8).u32(5).u32(1).u8(0x03),
                   "Invalid IPP range value: upper bound 1 below lower bound 5"});
  {
    WireBytes w = start().u8(0x34).str("c").u16(0);
    // The name-length is 3, and the three bytes that str writes, a length of 1 and the letter,
    // fill it. A member record has to have an empty name, so it is refused for the name it
    // carries.
    w.u8(0x4A).u16(3).str("m");
    cases.push_back({"member with a name", w, "Invalid parameter"});
  }
  {
    WireBytes w = start().u8(0x34).str("c").u16(0);
    // A value with an empty name directly after the collection opens: there is no member name yet
    // that it could belong to.
    w.attr(0x44, "", "v");
    cases.push_back({"value before the first member", w, "Collection value before the first member name"});
  }
  {
    WireBytes w = start().u8(0x34).str("c").u16(0);
    member(w, "");
    cases.push_back({"empty member name", w, "Collection member name is empty or not ASCII"});
  }
  {
    WireBytes w = start().u8(0x34).str("c").u16(0);
    member(w, "m\xC3\xA9");
    cases.push_back({"non-ASCII member name", w, "Collection member name is empty or not ASCII"});
  }
  {
    WireBytes w = start().u8(0x34).str("c").u16(0);
    member(w, "m");
    // The member is complete here, so the delimiter stands where another member or the end of the
    // collection could follow.
    w.integer(0x21, "", 1).u8(0x02);
    cases.push_back({"delimiter inside a collection", w, "Unexpected tag 0x02 inside a collection"});
  }
  {
    WireBytes w = start().u8(0x34).str("c").u16(0);
    member(w, "m");
    // Differs from the case before in its place: the tag stands where the value of the member is
    // due.
    w.u8(0x03);
    cases.push_back({"end tag as a member value", w, "Unexpected tag 0x03 inside a collection"});
  }
  // One level beyond the limit. The message itself is well formed and closes all its levels, and
  // the same bytes with 32 levels are read further down.
  cases.push_back({"collections 33 deep", nestedCollection(33), "Collection nested deeper than 32 levels"});

  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string reason;
    EXPECT_FALSE(decode(c.bytes, &reason));
    EXPECT_EQ(reason, c.reason);
  }
  EXPECT_TRUE(decode(nestedCollection(32)));

  foundation::Error error;
  // No bytes at all count as an invalid argument, while a message cut later is reported as a short
  // read.
  EXPECT_FALSE(com_qx_dmf_IPPMessage::initWithDataRepresentation(foundation::Data{}, &error));
  EXPECT_EQ(error.userInfo().get(foundation::kExceptionNameErrorKey).stringValue(),
            foundation::kInvalidArgumentException);
}

namespace {

// The bytes decoded from memory, from an input stream and from a file, each
// refused: the reason and the offset of each failure.
struct Refusal {
  std::string path, reason;
  // Stays -1 when the error carries no offset, a value no position in a message can have.
  long long offset = -1;
};

// Runs the same bytes through the three ways to read a message. All three have to give the same
// reason and offset, so a difference between memory, stream and file shows up by its path name.
std::vector<Refusal> refusalsOnEveryPath(const foundation::Data& bytes) {
  std::vector<Refusal> out;
  // Takes the error by reference, so it sees what the decoding call in the same argument list has
  // stored. A message that was read by mistake is noted as (decoded) and fails the comparison of
  // reasons.
  auto note = [&](const char* path, const IPPMessagePtr& m, const foundation::Error& error) {
    Refusal r{path, m ? std::string("(decoded)") : error.localizedDescription()};
    r.offset = error.userInfo().get(kIPPErrorOffset).integerValue(-1);
    out.push_back(std::move(r));
  };
  foundation::Error error;
  note("data", com_qx_dmf_IPPMessage::initWithDataRepresentation(bytes, &error), error);
  // Cleared between the paths, so that a path which sets no error cannot pass with the offset of
  // the one before.
  error = foundation::Error();
  auto stream = foundation::InputStream::inputStreamWithData(bytes);
  // The stream has to be open before the message reads from it.
  stream->open();
  note("stream", com_qx_dmf_IPPMessage::initWithStream(stream, &error), error);
  // The folder lives until the function returns, which is long enough for the file handle below to
  // read from it.
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "message.bin", std::string(bytes.begin(), bytes.end()));
  auto file = foundation::FileHandle::fileHandleForReadingAtPath(dir / "message.bin");
  error = foundation::Error();
  note("file handle", com_qx_dmf_IPPMessage::initWithFileHandle(file.get(), &error), error);
  return out;
}

// Messages whose structure a lenient reader would bend into something else:
// each is refused, at the byte where it goes wrong. `before` is what is read
// well, `fault` what is refused.
struct PeerFault {
  const char* file;  // its name in the fuzz target's corpus
  // Kept apart because the length of before is the expected offset. Moving a byte from one part to
  // the other changes what the test demands.
  WireBytes before, fault;
  std::string reason;
};

std::vector<PeerFault> peerFaults() {
  auto start = [] { return WireBytes::standardStart().u8(0x04); };
  // Stops right after a member name, so a case can put something other than a value there, or add
  // the value itself and go on from a complete member.
  auto inCollection = [&] {
    WireBytes w = start();
    w.u8(0x34).str("media-col").u16(0).u8(0x4A).u16(0).str("media-type");
    return w;
  };
  // An end tag with an empty name and no value, the one form that is accepted.
  auto endCollection = [] { return WireBytes().u8(0x37).u16(0).u16(0); };
  std::vector<PeerFault> f;
  // The value has no name, and the delimiter has closed the group that holds k. Joining it to k
  // would put it into the wrong group, and the job group has no attribute yet.
  f.push_back({"malformed-value-after-delimiter.bin", start().attr(0x44, "k", "a").u8(0x02),
               WireBytes().attr(0x44, "", "b").u8(0x03),
               "Value without a name after a delimiter tag belongs to no attribute"});
  // The header is followed directly by an attribute; the delimiter that should come first stands
  // behind it.
  f.push_back({"malformed-attribute-before-group.bin", WireBytes::header(0x000B, 1),
               WireBytes().attr(0x47, "attributes-charset", "utf-8").u8(0x01).u8(0x03),
               "Attribute before the first delimiter tag belongs to no group"});
  // Like the first case, but in the first group of the message, so there is no earlier attribute
  // at all. The well-formed k after it does not rescue the message.
  f.push_back({"malformed-leading-nameless-value.bin", WireBytes::header(0x000B, 1).u8(0x01),
               WireBytes().attr(0x44, "", "lost").attr(0x44, "k", "a").u8(0x03),
               "Value without a name after a delimiter tag belongs to no attribute"});
  // Without an open collection the end tag has nothing to close; it must not be taken for one more
  // value of printer-state-reasons.
  f.push_back({"malformed-end-collection-outside.bin", start().attr(0x44, "printer-state-reasons", "none"),
               endCollection().u8(0x03), "Tag 0x37 (endCollection) outside a collection"});
  f.push_back({"malformed-member-name-outside.bin", start().attr(0x44, "printer-state-reasons", "none"),
               WireBytes().u8(0x4A).u16(0).str("x").u8(0x03), "Tag 0x4a (memberAttrName) outside a collection"});
  // The inner lengths would read on into the next attribute, or stop short.
  f.push_back({"malformed-text-with-language-long.bin", start(),
               WireBytes().u8(0x35).str("printer-info").u16(6).str("en").u16(12).raw("ab").attr(0x44, "k", "swallowed")
                   .u8(0x03),
               "textWithLanguage value of 6 bytes does not hold exactly a language and a text"});
  // The total says 9, but two length fields and two texts of 2 bytes each take 8. The byte left
  // over belongs to nothing. In the case before, the inner length 12 reaches past the total of 6.
  f.push_back({"malformed-name-with-language-short.bin", start(),
               WireBytes().u8(0x36).str("job-name").u16(9).str("en").str("ab").raw("x").u8(0x03),
               "nameWithLanguage value of 9 bytes does not hold exactly a language and a text"});
  // The member before it is complete. Inside a collection names come from 0x4A records, so an
  // attribute with a name of its own has no place there.
  f.push_back({"malformed-named-attribute-in-collection.bin", inCollection().attr(0x44, "", "stationery"),
               WireBytes().attr(0x44, "media-source", "tray-1").append(endCollection()).u8(0x03),
               "Attribute with a name inside a collection"});
  // The collection ends while media-type still waits for its value. The offset is that of the end
  // tag, the place where the value is missed.
  f.push_back({"malformed-member-without-value.bin", inCollection(), endCollection().u8(0x03),
               "Collection member \"media-type\" has no value"});
  // The value repeats the member name as its own name. Even a matching name is refused.
  f.push_back({"malformed-member-value-with-name.bin", inCollection(),
               WireBytes().attr(0x44, "media-type", "stationery").append(endCollection()).u8(0x03),
               "Attribute with a name inside a collection"});
  // The name is empty as it should be, but two value bytes follow.
  f.push_back({"malformed-end-collection-with-value.bin", inCollection().attr(0x44, "", "stationery"),
               WireBytes().u8(0x37).u16(0).str("xy").u8(0x03), "endCollection with a name or a value"});
  f.push_back({"malformed-non-ascii-name.bin", start().attr(0x44, "k", "a"),
               WireBytes().attr(0x44, "n\xC3\xA9", "v").u8(0x03), "Attribute name is not ASCII"});
  // The length 1 is right, but a boolean is 0 or 1; reading 2 as true would lose the byte when the
  // message is written back.
  f.push_back({"malformed-boolean-value.bin", start(), WireBytes().u8(0x22).str("b").u16(1).u8(0x02).u8(0x03),
               "Invalid IPP boolean value 0x02"});
  // The tag that opens a collection has value-length 0, since the members follow as records of
  // their own.
  f.push_back({"malformed-begin-collection-value.bin", start(),
               WireBytes().u8(0x34).str("c").u16(2).raw("xy").append(endCollection()).u8(0x03),
               "Collection value-length 2 where it holds no bytes"});
  return f;
}

}  // namespace

TEST(IPPWire, RefusesWhatALenientReaderWouldFoldOrDropOnEveryPath) {
  for (const auto& c : peerFaults()) {
    SCOPED_TRACE(c.file);
    WireBytes bytes = c.before;
    // Appended to a copy, so that the size of c.before is still the offset of the fault when it is
    // compared below.
    bytes.append(c.fault);
    for (const auto& r : refusalsOnEveryPath(bytes)) {
      EXPECT_EQ(r.reason, c.reason) << r.path;
      // The offset is that of the record at fault, counted from the first byte of the message,
      // header included.
      EXPECT_EQ(r.offset, static_cast<long long>(c.before.size())) << r.path;
    }
    expectInFuzzCorpus(c.file, bytes);  // the fuzz target starts from each of them
  }
  // Every other refusal carries its offset too: here the cut value.
  WireBytes cut = WireBytes::standardStart().u8(0x04);
  // Noted before the attribute is added: the expected offset is the tag of the attribute whose
  // value is cut, not the place where the bytes run out.
  std::size_t at = cut.size();
  cut.u8(0x44).str("k").u16(5).raw("ab");
  for (const auto& r : refusalsOnEveryPath(cut)) EXPECT_EQ(r.offset, static_cast<long long>(at)) << r.path;
}

TEST(IPPWire, RefusesToWriteWhatCannotBeWrittenCorrectly) {
  // Puts the attribute alone into a printer group, so that nothing else in the message can be the
  // reason for a refusal.
  auto one = [](IPPAttributePtr a) {
    auto g = G::printerGroup();
    g->addAttribute(std::move(a));
    return com_qx_dmf_IPPMessage::initWithTag(0, 1, {g});
  };
  // The long string and the empty set are made with make_shared because the factories refuse them
  // already. The range {0x7FFFFFFF, 2} would end at 2147483648, one above the largest 32-bit
  // integer, and 1 << 40 is 1099511627776.
  struct Case {
    const char* what;
    IPPAttributePtr attribute;
    const char* reason;
  } cases[] = {
      {"no name", A::attributeWithValue(V::keyword("v"), std::nullopt), "Attribute without a name cannot be written"},
      {"empty name", A::attributeWithValue(V::keyword("v"), ""), "Attribute name \"\" is empty or not ASCII"},
      {"non-ASCII name", A::attributeWithValue(V::keyword("v"), "n\xC3\xA9"),
       "Attribute name \"n\xC3\xA9\" is empty or not ASCII"},
      {"long string", A::attributeWithValue(std::make_shared<com_qx_dmf_IPPOctetString>(std::string(32768, 'x')), "o"),
       "Value of 32768 bytes is longer than the 32767 bytes an IPP value can hold"},
      {"empty set", A::attributeWithValue(std::make_shared<com_qx_dmf_IPPArray>(IPPValueArray{}), "s"),
       "A 1setOf value without members cannot be written"},
      {"range of length 0", A::attributeWithValue(V::rangeOfInteger({5, 0}), "r"), "Range of length 0 has no upper bound"},
      {"range beyond 32 bits", A::attributeWithValue(V::rangeOfInteger({0x7FFFFFFF, 2}), "r"),
       "Range {2147483647, 2} has a bound outside 32-bit integers"},
      {"integer beyond 32 bits", A::attributeWithValue(V::integerWithInteger(1LL << 40), "i"),
       "Number 1099511627776 does not fit the 32 bits of an IPP value"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    foundation::Error error;
    auto m = one(c.attribute);
    // The values exist in memory without complaint; writing is the step that checks what the
    // format can hold.
    EXPECT_FALSE(m->dataRepresentation(&error));
    EXPECT_EQ(error.localizedDescription(), c.reason);
    auto out = foundation::OutputStream::outputStreamToMemory();
    out->open();
    EXPECT_FALSE(m->writeToStream(*out));
    // A refused message must leave the stream untouched. Half a message in front of other data
    // could not be taken back.
    EXPECT_TRUE(out->propertyForKey(foundation::kStreamDataWrittenToMemoryStreamKey).data()->empty());
  }
  // A string of 32767 bytes is the longest that fits.
  EXPECT_TRUE(one(A::attributeWithValue(std::make_shared<com_qx_dmf_IPPOctetString>(std::string(32767, 'x')), "o"))
                  ->dataRepresentation());
  // Negative ranges keep their bounds.
  auto negative = one(A::attributeWithValue(V::rangeOfInteger({static_cast<std::uint64_t>(-5), 11}), "r"));
  auto back = decode(encode(*negative));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isEqual(*negative));
}

// The folder comes from the build as a macro, so the test does not depend on the directory it is
// started in.
foundation::Data readTestData(const std::string& name) {
  std::string s = testsupport::readFile(std::string(QX_TEST_DATA_DIR) + "/" + name);
  return foundation::Data(s.begin(), s.end());
}

// A Get-Printer-Attributes answer of the printer emulator, as it came.
class CapturedAnswer : public testing::Test {
 protected:
  // gtest makes a new fixture object for each test, so each one starts with its own unchanged
  // bytes.
  foundation::Data answer = readTestData("get-printer-attributes-answer.bin");
};

TEST_F(CapturedAnswer, EveryCutIsRefusedWithAReason) {
  // Guards the loop below: with an empty file it would run zero times and pass without having
  // checked anything.
  ASSERT_GT(answer.size(), 7000u);
  auto whole = decode(answer);
  ASSERT_TRUE(whole);
  EXPECT_EQ(encode(*whole), answer);
  // Tries each proper beginning of the answer, from no bytes up to all but the last, which is the
  // end tag. None of them may pass for a complete message.
  for (std::size_t cut = 0; cut < answer.size(); ++cut) {
    foundation::Error error;
    // Takes pointer and length, which avoids copying the answer for each of the more than 7000
    // cuts.
    EXPECT_FALSE(com_qx_dmf_IPPMessage::initWithDataRepresentation(answer.data(), cut, &error)) << cut;
    EXPECT_FALSE(error.localizedDescription().empty()) << cut;
  }
}

TEST_F(CapturedAnswer, DecodesFromAPipeFedOneByteAtATime) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Writes from a second thread while the test decodes. Single bytes make short reads likely, so
  // the decoder has to go on reading until it has the number it asked for.
  std::thread writer([&] {
    for (auto b : answer) {
      if (write(fds[1], &b, 1) != 1) break;
      std::this_thread::yield();
    }
    const char trailer[] = "%PDF";
    (void)!write(fds[1], trailer, 4);
    // Without this the read to the end of the file further down would wait forever.
    close(fds[1]);
  });
  foundation::FileHandle handle(fds[0], true);
  foundation::Error error;
  auto fromPipe = com_qx_dmf_IPPResponse::initWithFileHandle(&handle, &error);
  ASSERT_TRUE(fromPipe) << error.localizedDescription();
  EXPECT_TRUE(fromPipe->successfulOk());
  // Nothing after the end tag was read.
  auto rest = handle.readDataToEndOfFile();
  // Reading to the end has already waited for the writer to close its side, so the join has next
  // to nothing left to wait for.
  writer.join();
  // A decoder that read ahead into a buffer would have swallowed some of these bytes. A pipe
  // cannot be rewound, so they would be lost to whoever reads the document.
  EXPECT_EQ(rest, (foundation::Data{'%', 'P', 'D', 'F'}));
  // Arriving in pieces must not change the result, so it is compared with the same answer decoded
  // from memory.
  EXPECT_TRUE(fromPipe->isEqual(*com_qx_dmf_IPPResponse::initWithDataRepresentation(answer)));
}

TEST_F(CapturedAnswer, StreamsKeepWhatFollowsTheMessage) {
  foundation::Data withDocument = answer;
  withDocument.insert(withDocument.end(), {'d', 'o', 'c'});
  auto stream = foundation::InputStream::inputStreamWithData(withDocument);
  stream->open();
  ASSERT_TRUE(com_qx_dmf_IPPResponse::initWithStream(stream));
  std::uint8_t rest[8];
  // Asks for 8 bytes and gets the 3 that follow the end tag, so the stream stands exactly behind
  // the message.
  EXPECT_EQ(stream->read(rest, sizeof rest), 3);
  EXPECT_EQ(std::string(rest, rest + 3), "doc");

  testsupport::TempDir dir;
  std::string path = dir / "message.bin";
  testsupport::writeFile(path, std::string(answer.begin(), answer.end()));
  auto file = foundation::FileHandle::fileHandleForReadingAtPath(path);
  // Stops the test if the file could not be opened, since the handle is used right after.
  ASSERT_TRUE(file);
  EXPECT_TRUE(com_qx_dmf_IPPResponse::initWithFileHandle(file.get()));
  auto written = foundation::FileHandle::fileHandleForWritingAtPath(dir / "out.bin");
  EXPECT_TRUE(com_qx_dmf_IPPResponse::initWithDataRepresentation(answer)->writeToFileHandle(*written));
  // Closed before the file is read back, so that the comparison sees the finished file.
  written->closeFile();
  // The answer was decoded and encoded on its way into the file, so equal bytes confirm the file
  // handle path of writing as well.
  EXPECT_EQ(testsupport::readFile(dir / "out.bin"), std::string(answer.begin(), answer.end()));
}

// Keyed archives: graphs with shared and cyclic references and every kind of
// keyed value round-trip in both property-list formats; malformed and
// hostile archives are refused with an error.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "archive_model.h"
#include "foundation/keyed_archiver.h"
#include "foundation/property_list_private.h"

using namespace foundation;
using archive_model::LeafNode;
using archive_model::Node;
using archive_model::Ratio;

namespace {

// Class names the unarchiver may create, used by most tests here. LeafNode is not listed, yet a
// LeafNode still decodes under this list, because a subclass of a listed class is accepted.
const std::vector<std::string> kAllowed = {"Node", "Ratio"};

std::shared_ptr<Node> node(std::string name) {
  auto n = std::make_shared<Node>();
  n->name = std::move(name);
  return n;
}

// Shared pointers in a cycle never go away by themselves.
void unlink(const std::vector<std::shared_ptr<Node>>& nodes) {
  for (auto& n : nodes) {
    n->next.reset();
    n->other.reset();
    // extra can hold nodes too, as the "nodes" array in the graph test does, so clearing the two
    // links alone could leave a cycle alive.
    n->extra = nullptr;
  }
}

// Dereferences the result without a check, so pass bytes known to be a valid property list, such
// as the archiver's own output.
Value parse(const Data& data) { return *readPropertyList(data); }

// Turns an edited Value back into bytes and, like parse, expects success. Binary is the default,
// so the edited archives further down are binary.
Data write(const Value& v, PropertyListFormat format = PropertyListFormat::Binary) {
  return *writePropertyList(v, format);
}

}  // namespace

// The parameter is the format to write. Tests of this suite run once for each format listed in the
// instantiation below and read it with GetParam().
class KeyedArchiveFormats : public ::testing::TestWithParam<PropertyListFormat> {};

TEST_P(KeyedArchiveFormats, GraphWithSharedAndCyclicReferencesRoundTrips) {
  auto a = node("a");
  auto b = node("b");
  auto leaf = std::make_shared<LeafNode>();
  leaf->name = "leaf";
  a->next = b;
  a->other = b;  // shared
  b->next = a;   // cycle back to the root
  b->other = b;  // cycle onto itself
  // The extremes catch narrowing: INT64_MAX would not survive a trip through a double. -0.1 has no
  // exact binary form, so comparing it with EXPECT_EQ later demands that the XML text keep enough
  // digits to restore the same double.
  a->count = INT32_MIN;
  a->big = INT64_MAX;
  a->weight = -0.1;
  a->flag = true;
  a->frame = Rect(1.5, -2, 300.25, 1e-9);
  a->size = Size{2480.4, 3507.6};
  a->point = Point{-7, 8};
  // 7 and 7.0 stand side by side to show that integer and real stay apart. {"$ref", 3} has the
  // shape of the archive's own object references; this graph has three objects, numbered 0 to 2,
  // so taking it for a reference would point past the table.
  Dictionary plist{{"text", "héllo"}, {"number", 7}, {"real", 7.0}, {"yes", true},
                   {"data", Data{0, 1, 255}}, {"date", Date(1.5e8)},
                   {"list", Array{Value(1), Value(Dictionary{{"$ref", 3}}), Value(Array{})}}};
  // One dictionary mixes a plain property list, an object array with a null in the middle and b
  // twice, a nil value and a rectangle, so each kind must be told apart again on reading.
  a->extra = PropertyDictionary{{"plist", Value(plist)},
                                {"nodes", ObjectArray{b, leaf, nullptr, b}},
                                {"nothing", nullptr},
                                {"frame", Rect(0, 0, 10, 20)}};

  Error error;
  auto data = KeyedArchiver::archivedData(a, &error, GetParam());
  ASSERT_TRUE(data) << error.description();
  PropertyListFormat format;
  // Reads the format back from the bytes themselves, which shows that the requested format was
  // really written.
  ASSERT_TRUE(readPropertyList(*data, nullptr, &format));
  EXPECT_EQ(format, GetParam());
  // Each object once, however often it is referenced.
  EXPECT_EQ(parse(*data)["$objects"].array()->size(), 3u);

  auto copy = KeyedUnarchiver::unarchivedObjectOfClass<Node>(*data, kAllowed, &error);
  ASSERT_TRUE(copy) << error.description();
  ASSERT_TRUE(copy->next);
  // These compare pointers, not contents: two equal copies of b would fail here. The same holds
  // for the node array further down.
  EXPECT_EQ(copy->next, copy->other);
  EXPECT_EQ(copy->next->next, copy);
  EXPECT_EQ(copy->next->other, copy->next);
  EXPECT_EQ(copy->name, "a");
  EXPECT_EQ(copy->next->name, "b");
  EXPECT_EQ(copy->count, INT32_MIN);
  EXPECT_EQ(copy->big, INT64_MAX);
  EXPECT_EQ(copy->weight, -0.1);
  EXPECT_TRUE(copy->flag);
  EXPECT_EQ(copy->frame, a->frame);
  EXPECT_EQ(copy->size, a->size);
  EXPECT_EQ(copy->point, a->point);

  auto* extra = copy->extra.dictionary();
  ASSERT_TRUE(extra);
  // Key order is part of the result. Sorted keys would begin with "frame", so this passes only if
  // the order of insertion is kept.
  EXPECT_EQ(extra->keys(), (std::vector<std::string>{"plist", "nodes", "nothing", "frame"}));
  auto* back = extra->get("plist").value();
  ASSERT_TRUE(back);
  // Types survive exactly (an integer stays no real), and a dictionary that
  // looks like a reference stays a dictionary.
  EXPECT_TRUE(detail::identicalPropertyLists(*back, Value(plist), true));
  auto* nodes = extra->get("nodes").objects();
  ASSERT_TRUE(nodes);
  ASSERT_EQ(nodes->size(), 4u);
  EXPECT_EQ((*nodes)[0], copy->next);
  EXPECT_EQ((*nodes)[3], copy->next);
  EXPECT_EQ((*nodes)[2], nullptr);
  auto leafCopy = std::dynamic_pointer_cast<LeafNode>((*nodes)[1]);  // allowed as a Node
  ASSERT_TRUE(leafCopy);
  EXPECT_EQ(leafCopy->name, "leaf");
  EXPECT_TRUE(extra->get("nothing").isNil());
  EXPECT_EQ(extra->get("frame").rect(), Rect(0, 0, 10, 20));

  // The vector takes its own pointers before unlink runs, so the copy of b stays reachable even
  // after copy's next has been reset. The leaves point at nothing and need no unlinking.
  unlink({a, b, copy, copy->next});
}

INSTANTIATE_TEST_SUITE_P(Both, KeyedArchiveFormats,
                         ::testing::Values(PropertyListFormat::Binary, PropertyListFormat::XML));

// Values are encoded straight under top-level keys, without a root object, and read back in the
// same manner.
TEST(KeyedArchive, TopLevelKeysAndPlainValues) {
  KeyedArchiver archiver;
  archiver.encodeInt32(42, "count");
  archiver.encodeObject(Value(Array{Value("x"), Value(2.5)}), "list");
  archiver.encodeSize(Size{3, 4}, "size");
  archiver.encodeBool(false, "off");
  archiver.encodeInt32(43, "count");  // the last one wins
  auto data = archiver.encodedData();
  ASSERT_TRUE(data);

  // An empty list of allowed classes is enough, since this archive holds plain values and no
  // object that would need a class.
  KeyedUnarchiver unarchiver(*data, {});
  EXPECT_EQ(unarchiver.decodeInt32("count"), 43);
  EXPECT_EQ(unarchiver.decodePropertyList("list"), Value(Array{Value("x"), Value(2.5)}));
  EXPECT_EQ(unarchiver.decodeSize("size"), (Size{3, 4}));
  // Presence is checked before the value, because a false result alone does not show that the key
  // was stored.
  EXPECT_TRUE(unarchiver.containsValueForKey("off"));
  EXPECT_FALSE(unarchiver.decodeBool("off"));
  // Absent keys read as nothing, without failing.
  EXPECT_FALSE(unarchiver.containsValueForKey("missing"));
  EXPECT_EQ(unarchiver.decodeInt64("missing"), 0);
  EXPECT_TRUE(unarchiver.decodeObject("missing").isNil());
  EXPECT_EQ(unarchiver.decodeRect("missing"), Rect());
  // Checked last, so that it covers the reads of missing keys above as well as the successful
  // ones.
  EXPECT_FALSE(unarchiver.failed());
}

TEST(KeyedArchive, ObjectThatDecodesToNilIsNilWithoutError) {
  auto placeholder = std::make_shared<Ratio>();
  placeholder->size = Size{-1, 1};
  auto holder = node("holder");
  // The nil is tried in two places. As a field it must not take its holder down with it: the node
  // still decodes and its extra reads as nil. As the root, it becomes the result itself.
  holder->extra = placeholder;
  auto data = KeyedArchiver::archivedData(holder);
  ASSERT_TRUE(data);
  Error error;
  auto copy = KeyedUnarchiver::unarchivedObjectOfClass<Node>(*data, kAllowed, &error);
  ASSERT_TRUE(copy) << error.description();
  EXPECT_TRUE(copy->extra.isNil());
  EXPECT_TRUE(KeyedUnarchiver::unarchivedObject(*KeyedArchiver::archivedData(placeholder), kAllowed, &error).isNil());
}

// Each root must yield no data and the same error code. The message fragment then shows that the
// archive failed for the reason named in the case and not for some other one.
TEST(KeyedArchive, WhatCannotBeArchivedFailsTheArchive) {
  struct Case {
    const char* what;
    PropertyValue root;
    const char* message;
  };
  // Builds nodes "0" to "101" linked through next: 102 objects in a row, which passes the limit of
  // 100. chain.back() is the current tail, to which the next node is attached.
  auto deep = node("0");
  std::vector<std::shared_ptr<Node>> chain{deep};
  for (int i = 1; i <= 101; ++i) {
    auto n = node(std::to_string(i));
    chain.back()->next = n;
    chain.push_back(n);
  }
  // A null inside a property-list array is refused, while the null in the ObjectArray of the graph
  // test is kept: property lists have no null, but an object reference may be empty.
  Case cases[] = {
      {"unregistered type", PropertyValue(std::make_shared<Object>()), "no registered class"},
      {"registered, not archivable", PropertyValue(std::make_shared<archive_model::Opaque>()),
       "does not archive itself"},
      {"null inside a property list", PropertyValue(Value(Array{Value(1), Value()})), "null"},
      {"objects nested too deep", PropertyValue(deep), "nested more than 100"},
  };
  for (auto& c : cases) {
    Error error;
    EXPECT_FALSE(KeyedArchiver::archivedData(c.root, &error)) << c.what;
    EXPECT_EQ(error.code(), kCoderInvalidValueError) << c.what;
    EXPECT_NE(error.localizedDescription().find(c.message), std::string::npos)
        << c.what << ": " << error.localizedDescription();
  }
}

// A binary property list of n arrays, each holding the next: written by hand,
// since the codec itself would not go that deep.
static Data nestedArrays(std::size_t n) {
  // Layout: an 8-byte header, the arrays, a table of their offsets and a 32-byte trailer. With n =
  // 3 the arrays start at 8, 13 and 18, the table at 19, and the whole is 63 bytes long.
  Data bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<std::uint32_t> offsets;
  // Appends the low 32 bits, highest byte first, as the format requires. Four bytes are needed for
  // references: with 100 000 arrays the indexes go beyond the 65535 that two bytes can hold.
  auto be32 = [&](std::uint64_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  for (std::size_t i = 0; i < n; ++i) {
    offsets.push_back(static_cast<std::uint32_t>(bytes.size()));
    // An array with one element is a marker byte and a reference, 5 bytes in all. The last array
    // is empty, which ends the chain without a cycle.
    if (i + 1 < n) {
      bytes.push_back(0xA1);
      be32(i + 1);
    } else {
      bytes.push_back(0xA0);
    }
  }
  // Must be taken before the offsets are appended, because the trailer has to give the place where
  // the table starts.
  std::uint64_t table = bytes.size();
  for (auto o : offsets) be32(o);
  Data trailer(6, 0);
  trailer.push_back(4);  // offset size
  trailer.push_back(4);  // reference size
  bytes.insert(bytes.end(), trailer.begin(), trailer.end());
  auto be64 = [&](std::uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  // The trailer ends with the number of objects, the index of the top object (0, the outermost
  // array) and the start of the table.
  be64(n);
  be64(0);
  be64(table);
  return bytes;
}

// Most cases start from one valid archive of two nodes, change a single thing in its parsed form
// and write it again. In the object table a is entry 0 and b is entry 1, to which a's next refers.
TEST(KeyedArchive, MalformedAndHostileArchivesAreRefused) {
  auto a = node("a");
  auto b = node("b");
  a->next = b;
  const Value valid = parse(*KeyedArchiver::archivedData(a));
  unlink({a});

  using Edit = std::function<Value(Value)>;
  // Both helpers return references into the Value passed in, so changes land in that Value and the
  // reference must not outlive it. They dereference without checks and rely on the table and
  // entries of the valid archive still being there.
  auto objects = [](Value& v) -> Array& { return *(*v.dictionary()->find("$objects")).array(); };
  auto values = [&](Value& v, std::size_t i) -> Dictionary& {
    return *objects(v)[i].dictionary()->find("$values")->dictionary();
  };
  // n Node entries each pointing at the next: deep, yet flat in the plist.
  auto chain = [&](Value v, std::size_t n) {
    Array& table = objects(v);
    // Replaces both original entries. With n = 3, entry 0 refers to 1, entry 1 to 2, and entry 2
    // has no next. The rest of the archive is kept, so its root is still entry 0.
    table.clear();
    for (std::size_t i = 0; i < n; ++i) {
      Dictionary vals;
      if (i + 1 < n) vals.set("next", Value(Dictionary{{"$ref", static_cast<std::int64_t>(i + 1)}}));
      table.push_back(Value(Dictionary{{"$class", "Node"}, {"$values", std::move(vals)}}));
    }
    return v;
  };
  // Wraps the number 1 in n tagged arrays: n = 2 gives {$array: [{$array: [1]}]}. Every step adds
  // a dictionary and an array, so 150 steps make 300 levels in the property list but 150 for the
  // unarchiver.
  auto nestedSlot = [](std::size_t n) {
    Value v = Value(1);
    for (std::size_t i = 0; i < n; ++i) v = Value(Dictionary{{"$array", Value(Array{std::move(v)})}});
    return v;
  };

  struct Case {
    const char* what;
    std::optional<Data> bytes;
    const char* message;
    // Cases that leave this out get kAllowed. The "Opaque" case must list its class, or the
    // refusal would come from the allowed list before the missing archiving support could matter.
    std::vector<std::string> allowed = kAllowed;
  };
  // The edit receives its Value by value, changes it and returns it, so valid itself can stay
  // const and serve all cases.
  auto edited = [&](Edit edit) { return write(edit(valid)); };
  std::string xmlNested;
  // Opening tags only, none of them closed. A parser that called itself for each tag would go 100
  // 000 calls deep.
  for (int i = 0; i < 100000; ++i) xmlNested += "<array>";
  Case cases[] = {
      {"no property list", Data{'n', 'o', 'p', 'e'}, "no keyed archive"},
      {"another property list", write(Value(Array{Value(1)})), "no keyed archive"},
      {"another archiver's mark", edited([](Value v) { v.dictionary()->set("$archiver", "Other"); return v; }),
       "no keyed archive"},
      {"a later version", edited([](Value v) { v.dictionary()->set("$version", 2); return v; }), "version 2"},
      {"no version", edited([](Value v) { v.dictionary()->erase("$version"); return v; }), "no valid version"},
      {"no object table", edited([](Value v) { v.dictionary()->erase("$objects"); return v; }), "object table"},
      {"a class outside the allowed list",
       edited([&](Value v) { (*objects(v)[1].dictionary()).set("$class", "Ratio"); return v; }),
       "\"Ratio\", which is not allowed here", {"Node"}},
      {"a class nobody registered",
       edited([&](Value v) { (*objects(v)[1].dictionary()).set("$class", "Unknown"); return v; }),
       "cannot make"},
      {"a class that does not archive itself",
       edited([&](Value v) { (*objects(v)[0].dictionary()).set("$class", "Opaque"); return v; }), "cannot make",
       {"Node", "Opaque"}},
      {"a reference past the object table",
       edited([&](Value v) { values(v, 0).set("next", Value(Dictionary{{"$ref", 2}})); return v; }),
       "outside its table of 2"},
      {"a negative reference",
       edited([&](Value v) { values(v, 0).set("next", Value(Dictionary{{"$ref", -1}})); return v; }),
       "outside its table"},
      {"a truncated object table",
       edited([&](Value v) { objects(v).pop_back(); return v; }), "outside its table of 1"},
      {"an entry without its class",
       edited([&](Value v) { objects(v)[1].dictionary()->erase("$class"); return v; }), "malformed"},
      {"10 000 nested objects", edited([&](Value v) { return chain(std::move(v), 10000); }),
       "more than 100 deep"},
      {"150 nested arrays within the codec's limits",
       edited([&](Value v) { values(v, 0).set("extra", nestedSlot(150)); return v; }), "more than 100 deep"},
      {"100 000 nested arrays (binary)", nestedArrays(100000), "no keyed archive"},
      {"100 000 nested arrays (XML)",
       Data(xmlNested.begin(), xmlNested.end()), "no keyed archive"},
      {"a wrong type for an integer",
       edited([&](Value v) { values(v, 0).set("count", "many"); return v; }), "\"count\" is not a 32-bit integer"},
      {"an integer past 32 bits",
       edited([&](Value v) { values(v, 0).set("count", std::int64_t(1) << 40); return v; }), "32-bit"},
      {"a wrong type for a rectangle",
       edited([&](Value v) { values(v, 0).set("frame", Value(Dictionary{{"$size", Array{Value(1), Value(2)}}}));
                             return v; }),
       "\"frame\" is not a rectangle"},
      {"a rectangle of three numbers",
       edited([&](Value v) {
         // The tag is the right one, but a rectangle needs four numbers, so the count has to be
         // checked before they are used.
         values(v, 0).set("frame", Value(Dictionary{{"$rect", Array{Value(1), Value(2), Value(3)}}}));
         return v;
       }),
       "not a rectangle"},
      {"an object of the wrong class",
       edited([&](Value v) {
         // Ratio is an allowed class and the entry is well formed, so the list of classes does not
         // stop it. It fails because a's next asks for a Node.
         objects(v)[1] = Value(Dictionary{{"$class", "Ratio"},
                                          {"$values", Dictionary{{"size", Dictionary{{"$size", Array{1, 2}}}}}}});
         return v;
       }),
       "not an object of the expected class"},
      {"a slot of two keys",
       edited([&](Value v) {
         // Entry 1 exists, so the reference is good by itself; the slot is refused because it
         // carries two tags and its meaning would be ambiguous.
         values(v, 0).set("extra", Value(Dictionary{{"$ref", 1}, {"$nil", true}}));
         return v;
       }),
       "malformed value"},
      {"an unknown tag",
       edited([&](Value v) { values(v, 0).set("extra", Value(Dictionary{{"$what", 1}})); return v; }),
       "malformed value ($what)"},
      {"an untagged array",
       edited([&](Value v) { values(v, 0).set("extra", Value(Array{Value(1)})); return v; }),
       "malformed value (array)"},
      {"a reference inside a property-list array",
       edited([&](Value v) {
         // The reference points at an existing entry, but items under $array must be property-list
         // values, so an object may not be reached from there.
         values(v, 0).set("extra", Value(Dictionary{{"$array", Array{Value(Dictionary{{"$ref", 1}})}}}));
         return v;
       }),
       "malformed value ($ref)"},
  };
  // All cases share one domain and code, so only the message tells them apart. Without the check
  // of its text, a case could pass by failing at an earlier step.
  for (auto& c : cases) {
    ASSERT_TRUE(c.bytes) << c.what;
    Error error;
    PropertyValue root = KeyedUnarchiver::unarchivedObject(*c.bytes, c.allowed, &error);
    EXPECT_TRUE(root.isNil()) << c.what;
    EXPECT_EQ(error.domain(), kCocoaErrorDomain) << c.what;
    EXPECT_EQ(error.code(), kCoderReadCorruptError) << c.what;
    EXPECT_NE(error.localizedDescription().find(c.message), std::string::npos)
          << c.what << ": " << error.localizedDescription();
  }
}

TEST(KeyedArchive, EveryTruncationIsRefused) {
  auto a = node("a");
  a->next = node("b");
  // The 40 data bytes are too many for the length field inside a binary marker byte, which ends at
  // 14, so some cuts also fall around a separately stored length.
  a->extra = PropertyDictionary{{"list", Value(Array{Value("x"), Value(Data(40, 7))})}, {"r", Rect(1, 2, 3, 4)}};
  for (auto format : {PropertyListFormat::Binary, PropertyListFormat::XML}) {
    auto data = KeyedArchiver::archivedData(a, nullptr, format);
    ASSERT_TRUE(data);
    std::size_t end = data->size();
    while (end > 0 && std::isspace((*data)[end - 1])) --end;  // a cut line end leaves the whole document
    // Runs from the empty input (n = 0) to one byte short of the end; the complete document is not
    // among the cuts.
    for (std::size_t n = 0; n < end; ++n) {
      Data cut(data->begin(), data->begin() + static_cast<std::ptrdiff_t>(n));
      Error error;
      EXPECT_TRUE(KeyedUnarchiver::unarchivedObject(cut, kAllowed, &error).isNil()) << n;
      EXPECT_EQ(error.code(), kCoderReadCorruptError) << n;
    }
  }
}

TEST(KeyedArchive, ClassesMustBeAllowed) {
  auto leaf = std::make_shared<LeafNode>();
  auto data = KeyedArchiver::archivedData(leaf);
  ASSERT_TRUE(data);
  Error error;
  EXPECT_TRUE(KeyedUnarchiver::unarchivedObject(*data, {"Ratio"}, &error).isNil());
  EXPECT_NE(error.localizedDescription().find("\"LeafNode\", which is not allowed here (allowed: Ratio)"),
            std::string::npos)
      << error.localizedDescription();
  // A subclass of an allowed class is allowed; so is the class itself.
  EXPECT_TRUE(KeyedUnarchiver::unarchivedObjectOfClass<LeafNode>(*data, {"Node"}));
  EXPECT_TRUE(KeyedUnarchiver::unarchivedObjectOfClass<LeafNode>(*data, {"LeafNode"}));
  // The right class but another root than asked for.
  EXPECT_FALSE(KeyedUnarchiver::unarchivedObjectOfClass<Ratio>(*data, {"Node"}, &error));
  EXPECT_NE(error.localizedDescription().find("root object"), std::string::npos);
}

TEST(KeyedArchive, LimitsCanBeTightened) {
  auto a = node("a");
  a->next = node("b");
  auto data = *KeyedArchiver::archivedData(a);
  // The limit is set after construction and before the first decode, and still takes effect. The
  // archive holds a and b, so 2 objects meet a limit of 1.
  KeyedUnarchiver few(data, kAllowed);
  few.setMaxObjects(1);
  EXPECT_TRUE(few.decodeObject("root").isNil());
  EXPECT_NE(few.error()->localizedDescription().find("2 objects, more than the 1 allowed"), std::string::npos);

  KeyedUnarchiver shallow(data, kAllowed);
  // The root uses up the one permitted level, so following its next to b goes too deep.
  shallow.setMaxDepth(1);
  EXPECT_TRUE(shallow.decodeObject("root").isNil());
  EXPECT_TRUE(shallow.failed());
  unlink({a});
}

TEST(KeyedArchive, OperationsOfTheOtherSetFailTheCoder) {
  // Overrides nothing, so the calls below reach the behaviour of Coder itself: no keyed coding,
  // each keyed call a failure, and zero as the decoded value.
  struct Sequential : Coder {};
  Sequential coder;
  EXPECT_FALSE(coder.allowsKeyedCoding());
  coder.encodeInt32(1, "x");
  EXPECT_EQ(coder.decodeInt32("x"), 0);
  ASSERT_TRUE(coder.failed());
  EXPECT_EQ(coder.error()->code(), kCoderInvalidValueError);
  EXPECT_NE(coder.error()->localizedDescription().find("encodeInt32"), std::string::npos);  // the first failure

  KeyedArchiver archiver;
  std::int32_t value = 7;
  // Called through the base interface, as code that knows only a Coder would. The refusal is not
  // seen at the call but later, when encodedData returns nothing and hands out the error.
  static_cast<Coder&>(archiver).encodeValueOfObjCType('i', &value);
  Error error;
  EXPECT_FALSE(archiver.encodedData(&error));
  EXPECT_NE(error.localizedDescription().find("sequential coding (encodeValueOfObjCType)"), std::string::npos);
}

namespace {
// A value that holds values: its instances must form a tree.
class Tree : public Object, public Coding {
 public:
  std::shared_ptr<Tree> child;
  void encodeWithCoder(Coder& c) const override { c.encodeObject(child, "child"); }
  bool initWithCoder(Coder& c) override {
    child = c.decodeObjectOfClass<Tree>("child");
    // An object still being decoded is one whose initWithCoder has not returned yet, so meeting it
    // as a child means it is an ancestor. For top, leaf, top: leaf asks for its child while top is
    // unfinished, and the check fires. A null child ends a branch and must be tested first, as it
    // is dereferenced.
    if (child && c.isStillDecoding(*child)) {
      c.fail(kCoderReadCorruptError, "A tree holds itself");
      return false;
    }
    return true;
  }
};
// Constructed at namespace scope, so the class is registered before the test runs. The name given
// here is the one to put in the list of allowed classes.
const ClassRegistration<Tree> kTreeClass{{.name = "Tree"}};
}  // namespace

TEST(KeyedArchive, ATreeRefusesAReferenceBackUp) {
  auto leaf = std::make_shared<Tree>();
  auto top = std::make_shared<Tree>();
  top->child = leaf;
  Error error;
  // The same shape without a cycle must decode first; otherwise the refusal below could have
  // another cause.
  EXPECT_TRUE(KeyedUnarchiver::unarchivedObjectOfClass<Tree>(*KeyedArchiver::archivedData(top), {"Tree"}, &error))
      << error.description();
  leaf->child = top;  // a cycle, as a hostile archive could hold
  auto data = KeyedArchiver::archivedData(top);
  ASSERT_TRUE(data);
  EXPECT_FALSE(KeyedUnarchiver::unarchivedObjectOfClass<Tree>(*data, {"Tree"}, &error));
  EXPECT_NE(error.localizedDescription().find("holds itself"), std::string::npos);
  // Breaks the cycle made above so that both trees can be freed.
  leaf->child.reset();
}

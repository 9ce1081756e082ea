// The XML and binary property-list codecs in memory: round trips, the exact
// bytes of both writers, and malformed input of every kind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/property_list.h"
#include "foundation/property_list_private.h"
#include "foundation/strings.h"

using namespace foundation;
using foundation::detail::identicalPropertyLists;

namespace {

// Shared fixture of the round-trip, truncation and damage tests. It has to be writable in both
// formats, so it leaves out nulls, control characters that XML refuses, NaN and dates with a
// fraction of a second; those have cases of their own further down.
Value sampleValue() {
  // The data holds both 0 and 255, so neither a terminating zero nor a sign-extended byte can go
  // unnoticed, and the empty containers sit three levels down once this dictionary is placed in
  // "list".
  Dictionary nested{{"deep", Data{0, 1, 2, 255}}, {"empty dict", Dictionary{}}, {"empty list", Array{}}};
  // The integers stand at the edges where the binary form changes width: 255 is the last value for
  // one byte, 65535 for two and 4294967295 for four. 1ULL << 63 and the unsigned maximum do not
  // fit a signed 64-bit integer, so they check that signedness survives. The literal in "unicode"
  // is split before the "e" because a hex escape takes every hex digit that follows, and "\x9Fe"
  // would be read as one escape.
  return Value(Dictionary{
      {"ascii", "plain text"},
      {"unicode", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
      {"escapes", "a & b < c > d \"q\" 'a'\r\n\ttab"},
      {"", "empty key"},
      {"<key> & \"quoted\"", "escaped key"},
      {"empty", ""},
      {"zero", 0},
      {"byte", 255},
      {"short", 65535},
      {"word", 4294967295LL},
      {"large", 1LL << 40},
      {"max", std::numeric_limits<std::int64_t>::max()},
      {"min", std::numeric_limits<std::int64_t>::min()},
      {"unsigned", 1ULL << 63},
      {"unsigned max", std::numeric_limits<std::uint64_t>::max()},
      {"negative", -1},
      {"real", 0.1},
      {"tiny", -2.5e-300},
      {"huge", 1e300},
      {"whole", 3.0},
      {"infinite", -HUGE_VAL},
      {"yes", true},
      {"no", false},
      {"date", Date::fromUnixTime(1682944245)},
      {"data", Data{}},
      {"list", Array{1, "two", Array{3.5, Value(nested)}, Array{}}},
  });
}

// Reads input that must be refused and hands the error back, so that the caller can look at its
// message. The checks here are EXPECTs: a failure is recorded and the caller's loop still goes on
// to the next case.
Error readError(std::string_view bytes) {
  Error error;
  auto value = readPropertyList(bytes, &error);
  // The streamed text is evaluated only when the expectation fails, which is exactly when there is
  // a value to dereference.
  EXPECT_FALSE(value.has_value()) << "read a value: " << value->description();
  EXPECT_TRUE(error.is(kCocoaErrorDomain, kPropertyListReadCorruptError)) << error.description();
  return error;
}

// Copies by iterator range, so zero bytes inside the data are kept and the result can be compared
// with strings built by bplist() or cut with substr().
std::string text(const Data& d) { return std::string(d.begin(), d.end()); }

}  // namespace

TEST(PropertyList, RoundTripsInBothFormatsKeepingOrderAndTypes) {
  Value value = sampleValue();
  for (auto format : {PropertyListFormat::XML, PropertyListFormat::Binary}) {
    Error error;
    auto bytes = writePropertyList(value, format, &error);
    // An ASSERT rather than an EXPECT, since the next read dereferences the optional.
    ASSERT_TRUE(bytes) << error.description();
    PropertyListFormat found{};
    auto back = readPropertyList(*bytes, &error, &found);
    ASSERT_TRUE(back) << error.description();
    EXPECT_EQ(found, format);
    // The ordered comparison also fails when the entries come back complete but in another
    // sequence, which a codec that sorted its keys would cause.
    EXPECT_TRUE(identicalPropertyLists(value, *back, /*ordered=*/true)) << back->description();
  }
  // Scalars at the top level, NaN, and dates with fractions (binary only).
  for (Value scalar : {Value("top"), Value(std::nan("")), Value(-7), Value(Date(0.25))}) {
    // Date(0.25) would lose its quarter second in XML, whose date text ends at whole seconds; the
    // binary form keeps the date as a double.
    auto back = readPropertyList(*writePropertyList(scalar, PropertyListFormat::Binary));
    ASSERT_TRUE(back);
    // For the NaN case this relies on identicalPropertyLists treating two NaNs as the same, which
    // == on doubles does not do.
    EXPECT_TRUE(identicalPropertyLists(scalar, *back, true)) << back->description();
  }
}

TEST(PropertyList, XMLWriterUsesTheConventionalLayout) {
  // One entry for each kind of element, plus the characters that need escaping. Date(0) is the
  // reference date, so it must print as the first second of 2001.
  Value value(Dictionary{{"name", "A & B <c>"},
                         {"count", 3},
                         {"ratio", 0.1},
                         {"on", true},
                         {"off", false},
                         {"when", Date(0)},
                         {"bytes", Data{0, 1, 2}},
                         {"list", Array{-1, Dictionary{}, Array{}}},
                         {"empty", ""}});
  // The top-level dictionary is not indented below <plist>; each container adds one tab for its
  // children. The body of <data> is at the same depth as its tags, and the bytes 0, 1, 2 become
  // AAEC. Empty containers collapse to one tag, while an empty string keeps its opening and
  // closing pair.
  const char* expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n"
      "<dict>\n"
      "\t<key>name</key>\n"
      "\t<string>A &amp; B &lt;c&gt;</string>\n"
      "\t<key>count</key>\n"
      "\t<integer>3</integer>\n"
      "\t<key>ratio</key>\n"
      "\t<real>0.1</real>\n"
      "\t<key>on</key>\n"
      "\t<true/>\n"
      "\t<key>off</key>\n"
      "\t<false/>\n"
      "\t<key>when</key>\n"
      "\t<date>2001-01-01T00:00:00Z</date>\n"
      "\t<key>bytes</key>\n"
      "\t<data>\n"
      "\tAAEC\n"
      "\t</data>\n"
      "\t<key>list</key>\n"
      "\t<array>\n"
      "\t\t<integer>-1</integer>\n"
      "\t\t<dict/>\n"
      "\t\t<array/>\n"
      "\t</array>\n"
      "\t<key>empty</key>\n"
      "\t<string></string>\n"
      "</dict>\n"
      "</plist>\n";
  // value_or turns a failed write into an ordinary mismatch instead of dereferencing an empty
  // optional.
  EXPECT_EQ(writeXMLPropertyListString(value).value_or("(failed)"), expected);
}

TEST(PropertyList, XMLDataIsWrappedAndRealsReadBackExactly) {
  Data data(200);
  // The product wraps modulo 256, for example 37 * 7 = 259 is stored as 3, so the bytes spread
  // over the whole range. 200 bytes make 268 base64 characters, too many for a single line.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  auto xml = *writeXMLPropertyListString(Value(Array{Value(data)}));
  // Adding 7 skips "<data>" and its newline. The end is the tab in front of the closing tag, so
  // the cut holds only the wrapped lines.
  std::size_t start = xml.find("<data>\n") + 7, end = xml.find("\t</data>");
  for (const auto& l : split(xml.substr(start, end - start), "\n")) {
    // The cut ends in a newline, which can leave an empty last piece without a first character to
    // check.
    if (l.empty()) continue;
    EXPECT_EQ(l[0], '\t');  // indented as its element
    EXPECT_NE(l[1], '\t');
    // With the tab counted as 8 columns, 68 are left for base64, so the 268 characters need at
    // least four lines.
    EXPECT_LE(l.size() - 1 + 8, 76u);  // the tab counts as 8 columns
  }
  auto back = readPropertyList(xml);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back->at(0).data(), data);
  // Includes the smallest subnormal and the largest finite double, where printing too few digits
  // would give back a different number, or none.
  for (double d : {0.1, 1.0 / 3, 5e-324, 1.7976931348623157e308, -0.0, 123456789.125, HUGE_VAL}) {
    auto back = readPropertyList(*writeXMLPropertyListString(Value(d)));
    // The kind is checked too: 0.1 could hardly be mistaken, but -0.0 must not come back as an
    // integer.
    ASSERT_TRUE(back && back->isReal());
    EXPECT_EQ(*back->real(), d);
    // -0.0 == 0.0 holds, so the comparison above cannot see a lost sign.
    EXPECT_EQ(std::signbit(*back->real()), std::signbit(d));
  }
}

TEST(PropertyList, XMLReaderAcceptsTheLiberalButValidForms) {
  struct Case {
    const char* body;
    Value expected;
  };
  // Decimal integers above the signed maximum become unsigned: 9223372036854775808 is read as 1ULL
  // << 63. In the data case the whitespace is skipped and the padded group Aw== adds the single
  // byte 3. A literal CR LF is normalized to LF by XML itself, whereas a carriage return written
  // as a character reference stays, so the two string cases expect different results. Spaces
  // around an integer are dropped, but those within a <string> belong to the value.
  const Case cases[] = {
      {"<integer> 42 </integer>", 42},
      {"<integer>+5</integer>", 5},
      {"<integer>0x1F</integer>", 31},
      {"<integer>-9223372036854775808</integer>", std::numeric_limits<std::int64_t>::min()},
      {"<integer>9223372036854775807</integer>", std::numeric_limits<std::int64_t>::max()},
      {"<integer>9223372036854775808</integer>", 1ULL << 63},
      {"<integer>18446744073709551615</integer>", std::numeric_limits<std::uint64_t>::max()},
      {"<integer>0xFFFFFFFFFFFFFFFF</integer>", std::numeric_limits<std::uint64_t>::max()},
      {"<real>1E3</real>", 1000.0},
      {"<real>.5</real>", 0.5},
      {"<real>-Infinity</real>", -HUGE_VAL},
      {"<real>7</real>", 7.0},
      {"<data>\n\tAAEC\n\tAw==\n</data>", Data{0, 1, 2, 3}},
      {"<data></data>", Data{}},
      {"<string><![CDATA[<raw> & ]]>&amp;&#x263A;</string>", "<raw> & &\xE2\x98\xBA"},
      {"<string>line\r\nend</string>", "line\nend"},
      {"<string>keep&#13;</string>", "keep\r"},
      {"<!-- note --><dict><!-- c --><key>k</key><!-- c --><true></true></dict>", Dictionary{{"k", true}}},
      {"<date>2024-02-29T23:59:59Z</date>", Date::fromUnixTime(1709251199)},
      {"<array>\n  <string> spaced </string>\n</array>", Array{" spaced "}},
  };
  for (const auto& c : cases) {
    std::string doc = std::string("<?xml version=\"1.0\"?>\n<plist version=\"1.0\">") + c.body + "</plist>";
    Error error;
    auto value = readPropertyList(doc, &error);
    ASSERT_TRUE(value) << c.body << ": " << error.description();
    EXPECT_TRUE(identicalPropertyLists(*value, c.expected, true)) << c.body << " -> " << value->description();
  }
  // Without a version attribute, and with a UTF-16 encoded document.
  EXPECT_TRUE(readPropertyList(std::string_view("<plist><true/></plist>")));
  // The byte order mark FF FE announces little-endian UTF-16. For ASCII text each code unit is
  // then the character followed by a zero byte, which is what the loop appends.
  std::string utf16 = "\xFF\xFE";
  for (char ch : std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist><string>x</string></plist>")) {
    utf16 += ch;
    utf16 += '\0';
  }
  auto value = readPropertyList(utf16);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->stringValue(), "x");
}

TEST(PropertyList, MalformedXMLIsAnErrorSayingWhatAndWhere) {
  struct Case {
    const char* document;  // inside <plist> unless it starts with '<?' or is not XML
    const char* mentions;
  };
  // Two entries have an empty document and are told apart by the message they expect. The integer
  // limits are missed by one on either side: -9223372036854775809 is just below the signed minimum
  // and 18446744073709551616 just above the unsigned maximum. -18446744073709551615 has a
  // magnitude that fits unsigned but no signed counterpart. In the base64 cases AAA is an
  // incomplete group, and AA==AA== goes on after its padding. The date +023 has the right length
  // but a sign in place of a digit.
  const Case cases[] = {
      {"", "empty"},
      {"hello", "Malformed XML"},
      {"<?xml version=\"1.0\"?><dict/>", "root element is <dict>"},
      {"<?xml version=\"1.0\"?><plist version=\"2.0\"><true/></plist>", "version \"2.0\""},
      {"<?xml version=\"1.0\"?><plist><true/></plist>trailing", "Malformed XML"},
      {"<?xml version=\"1.0\"?><plist><true/></plist><plist/>", "Malformed XML"},
      {"<?xml version=\"1.0\"?><plist><dict>", "Malformed XML"},
      {"<?xml version=\"1.0\"?><plist><string>a</integer></plist>", "Malformed XML"},
      {"", "holds no value"},
      {"<true/><false/>", "more than one value"},
      {"<foo/>", "Unknown element <foo>"},
      {"<array><foo/></array>", "Unknown element <foo> (line 2)"},
      {"<dict><key>a</key></dict>", "key \"a\" has no value"},
      {"<dict><key>a</key><key>b</key><true/></dict>", "key \"a\" has no value"},
      {"<dict><string>x</string></dict>", "where a <key> belongs"},
      {"<dict><key>a</key><true/><key>a</key><false/></dict>", "Duplicate dictionary key \"a\""},
      {"<key>a</key>", "<key> outside a dictionary"},
      {"<dict>text</dict>", "Unexpected text \"text\""},
      {"<array>1<true/></array>", "Unexpected text"},
      {"<string>a<b/></string>", "holds an element <b>"},
      {"<true>yes</true>", "<true> must be empty"},
      {"<data>!!!!</data>", "base64"},
      {"<data>AAA</data>", "base64"},
      {"<data>A===</data>", "base64"},
      {"<data>AA==AA==</data>", "base64"},
      {"<data>AA=A</data>", "base64"},
      {"<integer>12a</integer>", "Malformed integer \"12a\""},
      {"<integer></integer>", "Malformed integer"},
      {"<integer>1.5</integer>", "Malformed integer"},
      {"<integer>0x</integer>", "Malformed integer"},
      {"<integer>- 1</integer>", "Malformed integer"},
      {"<integer>-9223372036854775809</integer>", "does not fit a 64-bit integer"},
      {"<integer>18446744073709551616</integer>", "does not fit a 64-bit integer"},
      {"<integer>-18446744073709551615</integer>", "does not fit a 64-bit integer"},
      {"<integer>99999999999999999999999</integer>", "does not fit a 64-bit integer"},
      {"<real>abc</real>", "Malformed real \"abc\""},
      {"<real></real>", "Malformed real"},
      {"<real>1e</real>", "Malformed real"},
      {"<real>0x1p3</real>", "Malformed real"},
      {"<real>1e999</real>", "Malformed real"},
      {"<real>1,5</real>", "Malformed real"},
      {"<date>2023-02-30T00:00:00Z</date>", "Malformed date"},
      {"<date>2023-01-01T00:00:00</date>", "Malformed date"},
      {"<date>2023-13-01T00:00:00Z</date>", "Malformed date"},
      {"<date>2023-01-01 00:00:00Z</date>", "Malformed date"},
      {"<date>2023-01-01T24:00:00Z</date>", "Malformed date"},
      {"<date>+023-01-01T00:00:00Z</date>", "Malformed date"},
      {"<date></date>", "Malformed date"},
  };
  for (const auto& c : cases) {
    std::string doc = c.document;
    // Decides whether the document is used as it stands. "hello" and anything starting with "<?"
    // are, and so is the empty document that expects "empty"; "<foo/>" gets wrapped, and so does
    // the empty one that expects "holds no value", which turns into a <plist> without content.
    bool whole = doc.empty() ? std::strcmp(c.mentions, "empty") == 0 : doc[0] != '<' || doc.rfind("<?", 0) == 0;
    if (!whole) doc = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">" + doc + "</plist>";
    Error error = readError(doc);
    // Only a fragment has to occur, so the rest of a message can be reworded without touching the
    // table.
    EXPECT_NE(error.localizedDescription().find(c.mentions), std::string::npos)
        << c.document << " -> " << error.localizedDescription();
  }
}

TEST(PropertyList, XMLEntitiesAreNeverExpanded) {
  // Covers an entity with text, one that names a file, one whose replacement would be an element,
  // and an undeclared one beside an external DTD. The parentheses in the second entry mark two
  // adjacent literals that form a single document.
  const char* documents[] = {
      "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY e \"expanded\">]><plist><string>&e;</string></plist>",
      ("<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>"
       "<plist><string>&e;</string></plist>"),
      "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY e \"<true/>\">]><plist>&e;</plist>",
      "<?xml version=\"1.0\"?><!DOCTYPE plist SYSTEM \"http://127.0.0.1:9/x.dtd\"><plist>&undeclared;</plist>",
  };
  for (const char* doc : documents) {
    // A reference has to end in a read error; dropping it silently and returning an empty string
    // would fail here as well.
    Error error = readError(doc);
    // "expanded" is the replacement text of the first document's entity, so finding it in a
    // message would show that the reference had been resolved.
    EXPECT_EQ(error.localizedDescription().find("expanded"), std::string::npos);
  }
}

TEST(PropertyList, TruncatedInputIsAnErrorNeverAValue) {
  Value value = sampleValue();
  auto binary = text(*writePropertyList(value, PropertyListFormat::Binary));
  // Runs through every proper prefix, from no bytes at all to all but the last. The trailer is the
  // final 32 bytes of a binary list, so any cut moves other bytes into its place.
  for (std::size_t n = 0; n < binary.size(); ++n) {
    Error error;
    EXPECT_FALSE(readPropertyList(std::string_view(binary).substr(0, n), &error)) << "binary prefix " << n;
    EXPECT_EQ(error.code(), kPropertyListReadCorruptError);
  }
  auto xml = *writeXMLPropertyListString(value);
  // The loop must stop at the closing tag. The writer ends with a newline, and a prefix lacking
  // only that would still be a complete document and read as a value.
  std::size_t end = xml.rfind("</plist>") + std::strlen("</plist>");
  for (std::size_t n = 0; n < end; ++n) {
    // A new Error for each prefix, so that a code left by the previous one cannot satisfy the
    // check.
    Error error;
    EXPECT_FALSE(readPropertyList(std::string_view(xml).substr(0, n), &error)) << "XML prefix " << n;
    EXPECT_EQ(error.code(), kPropertyListReadCorruptError);
  }
}

TEST(PropertyList, WriteRefusesWhatAPropertyListCannotHold) {
  struct Case {
    Value value;
    // XML has to refuse every case in the table; this says whether the binary writer has to refuse
    // it too.
    bool binaryFails;
  };
  // Nulls are tried at the top, in an array and two dictionaries deep, so the check has to
  // recurse. \xC3 starts a two-byte sequence but a space follows it, and \xFF occurs nowhere in
  // UTF-8; one is tested as a value, the other as a key.
  const Case cases[] = {
      {Value(), true},
      {Value(Array{1, Value()}), true},
      {Value(Dictionary{{"a", Dictionary{{"b", Value()}}}}), true},
      {Value(std::string("bad \xC3 utf-8")), true},
      {Value(Dictionary{{std::string("\xFF"), 1}}), true},
      // XML 1.0 cannot carry these at all; the binary form can.
      {Value(std::string("bell \x07")), false},
      {Value(Dictionary{{"nul\x01", 1}}), false},
      {Value(Date::distantPast().addingTimeInterval(-86400 * 366.0)), false},
  };
  for (const auto& c : cases) {
    Error error;
    EXPECT_FALSE(writePropertyList(c.value, PropertyListFormat::XML, &error)) << c.value.description();
    EXPECT_TRUE(error.is(kCocoaErrorDomain, kPropertyListWriteInvalidError)) << error.description();
    // Cleared so that the check below sees what the binary writer reported and not the error left
    // by the XML attempt.
    error = Error();
    auto binary = writePropertyList(c.value, PropertyListFormat::Binary, &error);
    EXPECT_EQ(!binary, c.binaryFails) << c.value.description();
    if (!binary) {
      EXPECT_TRUE(error.is(kCocoaErrorDomain, kPropertyListWriteInvalidError));
    }
  }
}

// --- Binary form, byte by byte ------------------------------------------------------

namespace {

// Builds a binary property list from encoded objects (each the marker and
// payload, references written with refSize bytes by the caller).
std::string bplist(const std::vector<std::string>& objects, unsigned refSize = 1, std::uint64_t top = 0,
                   unsigned offsetSize = 1) {
  // The header takes 8 bytes, so the first object is at offset 8.
  std::string out = "bplist00";
  std::vector<std::uint64_t> offsets;
  for (const auto& o : objects) {
    offsets.push_back(out.size());
    out += o;
  }
  std::uint64_t table = out.size();
  auto put = [&](std::uint64_t v, unsigned n) {
    // Writes big-endian, highest byte first: put(300, 2) gives 01 2C. Bytes above the given width
    // are dropped, so callers whose objects reach beyond offset 255 must pass an offsetSize of 2.
    for (unsigned i = n; i-- > 0;) out += static_cast<char>(v >> (8 * i) & 0xFF);
  };
  for (auto o : offsets) put(o, offsetSize);
  // Starts the 32-byte trailer: six zero bytes, the offset size at position 6, the reference size
  // at 7, then three 8-byte numbers from 8, 16 and 24 for the object count, the top object and the
  // table's position.
  out.append(6, '\0');
  out += static_cast<char>(offsetSize);
  out += static_cast<char>(refSize);
  put(objects.size(), 8);
  put(top, 8);
  put(table, 8);
  return out;
}

// Takes ints because values such as 0xFF would be a narrowing error in a braced list of signed
// chars. Appending one by one also keeps zero bytes, at which a string made from a plain literal
// would end.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

// Replaces the 8-byte trailer field at position (6+2 .. ) counted from the trailer start.
std::string withTrailerByte(std::string plist, std::size_t fromTrailerStart, int value) {
  // As the numbers are big-endian, positions 15, 23 and 31 are the low bytes of the count, the top
  // object and the table offset, while 8 is the highest byte of the count.
  plist[plist.size() - 32 + fromTrailerStart] = static_cast<char>(value);
  return plist;
}

}  // namespace

TEST(PropertyList, BinaryWriterProducesTheExpectedBytes) {
  // 0xD1 is a dictionary with one pair, followed by the key reference 1 and the value reference 2;
  // 0x51 is an ASCII string of one character and 0x10 a one-byte integer.
  std::string expected = bplist({bytes({0xD1, 1, 2}), bytes({0x51, 'a'}), bytes({0x10, 0x01})});
  EXPECT_EQ(text(*writePropertyList(Value(Dictionary{{"a", 1}}), PropertyListFormat::Binary)), expected);

  // Equal scalars are stored once; keys and values share strings; non-ASCII
  // text is UTF-16; negative and large integers take 8 bytes.
  Value value(Array{"x", "x", Dictionary{{"x", "\xC3\xA9"}}, -1, 70000, 3.0});
  // Objects are numbered depth first: the inner dictionary is 2 and its value 3, so -1 only gets
  // number 4. Both "x" elements and the inner key refer to object 1. 70000 is 0x00011170 and takes
  // four bytes.
  expected = bplist({bytes({0xA6, 1, 1, 2, 4, 5, 6}), bytes({0x51, 'x'}), bytes({0xD1, 1, 3}),
                     bytes({0x61, 0x00, 0xE9}), bytes({0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
                     bytes({0x12, 0x00, 0x01, 0x11, 0x70}), bytes({0x23, 0x40, 0x08, 0, 0, 0, 0, 0, 0})});
  EXPECT_EQ(text(*writePropertyList(value, PropertyListFormat::Binary)), expected);

  // More than 255 objects need two-byte references; lengths of 15 and more
  // follow the marker as an integer.
  Array many;
  // The values must all differ, because equal ones would be stored once and the list would stay
  // below 256 objects. With the array itself there are 301.
  for (int i = 0; i < 300; ++i) many.push_back(i + 1000);
  auto big = text(*writePropertyList(Value(many), PropertyListFormat::Binary));
  // The low nibble F says that the length follows as an integer object: 0x11 for two bytes, then
  // 0x012C = 300. The substring starts at 8 to skip the header.
  EXPECT_EQ(big.substr(8, 4), bytes({0xAF, 0x11, 0x01, 0x2C}));
  EXPECT_EQ(big[big.size() - 32 + 7], 2);
  auto back = readPropertyList(big);
  ASSERT_TRUE(back);
  EXPECT_TRUE(identicalPropertyLists(*back, Value(many), true));
}

TEST(PropertyList, BinaryReaderReadsEveryEncoding) {
  struct Case {
    const char* name;
    std::string plist;
    Value expected;
  };
  // Integers of 1, 2 and 4 bytes are unsigned, so 0xFFFE is 65534 and not -2. The length in a
  // UTF-16 marker counts code units, hence 0x62 for a single emoji. In the shared case two
  // references lead to the same array, which is legal and must not be taken for a cycle.
  const Case cases[] = {
      {"16-byte -1", bplist({bytes({0x14, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                    0xFF, 0xFF, 0xFF})}),
       -1},
      {"16-byte small", bplist({bytes({0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 42})}), 42},
      {"2-byte unsigned", bplist({bytes({0x11, 0xFF, 0xFE})}), 65534},
      {"4-byte unsigned", bplist({bytes({0x12, 0xFF, 0xFF, 0xFF, 0xFF})}), 4294967295LL},
      {"4-byte real", bplist({bytes({0x22, 0x3F, 0xC0, 0, 0})}), 1.5},
      {"date", bplist({bytes({0x33, 0x41, 0xCD, 0xCD, 0x65, 0x00, 0, 0, 0})}), Date(1000000000.0)},
      {"UTF-16 pair", bplist({bytes({0x62, 0xD8, 0x3D, 0xDE, 0x00})}), "\xF0\x9F\x98\x80"},
      {"two-byte offsets", bplist({bytes({0x09})}, 1, 0, 2), true},
      {"8-byte references", bplist({bytes({0xA1, 0, 0, 0, 0, 0, 0, 0, 1}), bytes({0x08})}, 8), Array{false}},
      {"shared container",
       bplist({bytes({0xA2, 1, 1}), bytes({0xA1, 2}), bytes({0x50})}), Array{Array{""}, Array{""}}},
      {"top object not first", bplist({bytes({0x08}), bytes({0xA1, 0})}, 1, 1), Array{false}},
  };
  for (const auto& c : cases) {
    Error error;
    auto value = readPropertyList(c.plist, &error);
    ASSERT_TRUE(value) << c.name << ": " << error.description();
    EXPECT_TRUE(identicalPropertyLists(*value, c.expected, true)) << c.name << " -> " << value->description();
  }
}

TEST(PropertyList, MalformedBinaryIsAnErrorSayingWhatAndWhere) {
  // An array holding true, 45 bytes long: objects at 8 and 10, the offset table at 11, the trailer
  // at 13. The trailer cases each change one byte of it, so everything else stays well formed.
  std::string valid = bplist({bytes({0xA1, 1}), bytes({0x09})});
  std::string deep;
  {
    std::vector<std::string> chain;
    // Two-byte references for 601 objects.
    for (int i = 0; i < 600; ++i) chain.push_back(bytes({0xA1, (i + 1) >> 8, (i + 1) & 0xFF}));
    chain.push_back(bytes({0x09}));
    // The objects take 1801 bytes, so the offsets need two bytes as well; with one they would wrap
    // and the wrong check would fail.
    deep = bplist(chain, 2, 0, 2);
  }
  std::string bomb;
  {
    // Each array holds the next one twice: 2^40 values from 41 objects.
    std::vector<std::string> levels;
    // There is no cycle here and the depth is only 40, so just a limit on the total number of
    // values can stop the reader.
    for (int i = 0; i < 40; ++i) levels.push_back(bytes({0xA2, i + 1, i + 1}));
    levels.push_back(bytes({0x09}));
    bomb = bplist(levels);
  }
  struct Case {
    const char* name;
    std::string plist;
    const char* mentions;
  };
  // In the single-object cases byte 9 is the whole offset table, so replacing it with 9 points the
  // object at the table and with 2 into the header. Payloads that are too short are still followed
  // by the table and the trailer: 0x13 with two bytes could take its other six from there, so
  // "runs past" requires the limit to be the end of the object area, not of the file. The last
  // 128-bit case has a negative upper half over a lower half of 1, and would pass as 1 if only the
  // lower half were looked at.
  const Case cases[] = {
      {"header only", "bplist00", "too short"},
      {"other version", "bplist01" + valid.substr(8), "version \"01\""},
      {"offset size 0", withTrailerByte(valid, 6, 0), "Offset size 0"},
      {"offset size 9", withTrailerByte(valid, 6, 9), "Offset size 9"},
      {"reference size 0", withTrailerByte(valid, 7, 0), "reference size 0"},
      {"no objects", withTrailerByte(valid, 15, 0), "no objects"},
      {"object count beyond table", withTrailerByte(valid, 15, 200), "does not fit before the trailer"},
      {"object count huge", withTrailerByte(valid, 8, 0x80), "does not fit before the trailer"},
      {"top beyond count", withTrailerByte(valid, 23, 2), "top object 2"},
      {"table past the file", withTrailerByte(valid, 31, 0xF0), "outside the file"},
      {"table inside the header", withTrailerByte(valid, 31, 3), "outside the file"},
      {"offset into the table", bplist({bytes({0x09})}).replace(9, 1, "\x09"), "outside the object area"},
      {"offset before the objects", bplist({bytes({0x09})}).replace(9, 1, "\x02"), "outside the object area"},
      {"reference out of range", bplist({bytes({0xA1, 7}), bytes({0x09})}), "reference 7"},
      {"reference size too small", withTrailerByte(bplist(std::vector<std::string>(300, bytes({0x09})), 1, 0, 2), 7, 1),
       "cannot address"},
      {"array holds itself", bplist({bytes({0xA1, 0})}), "contains itself"},
      {"indirect cycle", bplist({bytes({0xA1, 1}), bytes({0xD1, 2, 0}), bytes({0x51, 'k'})}), "contains itself"},
      {"dictionary holds itself", bplist({bytes({0xD1, 1, 0}), bytes({0x51, 'k'})}), "contains itself"},
      {"key not a string", bplist({bytes({0xD1, 1, 1}), bytes({0x10, 0x01})}), "key 0 is of type integer"},
      {"duplicate key", bplist({bytes({0xD2, 1, 1, 2, 2}), bytes({0x51, 'k'}), bytes({0x09})}), "duplicate"},
      {"32-byte integer", bplist({bytes({0x15, 0, 0})}), "integer of 32 bytes"},
      {"integer past the end", bplist({bytes({0x13, 0, 0})}), "runs past"},
      {"128-bit too large",
       bplist({bytes({0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0})}),
       "does not fit a 64-bit integer"},
      {"128-bit negative too small",
       bplist({bytes({0x14, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 0, 0, 0, 0, 1})}),
       "does not fit a 64-bit integer"},
      {"128-bit negative without its sign",
       bplist({bytes({0x14, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 1})}),
       "does not fit a 64-bit integer"},
      {"2-byte real", bplist({bytes({0x21, 0, 0})}), "real of 2 bytes"},
      {"date past the end", bplist({bytes({0x33, 0, 0})}), "runs past"},
      {"unknown 0x3 marker", bplist({bytes({0x30})}), "unknown marker 0x30"},
      {"string past the end", bplist({bytes({0x55, 'a', 'b'})}), "runs past"},
      {"data past the end", bplist({bytes({0x4F, 0x10, 0x7F, 0})}), "runs past"},
      {"length not an integer", bplist({bytes({0x5F, 0x23, 0, 0, 0, 0, 0, 0, 0, 0})}), "length is not an integer"},
      {"length 16 bytes", bplist({bytes({0x5F, 0x14, 0, 0})}), "length is not an integer"},
      {"huge length", bplist({bytes({0x4F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}), "runs past"},
      {"negative length", bplist({bytes({0xAF, 0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}),
       "negative length"},
      {"array past the end", bplist({bytes({0xA3, 0})}), "run past"},
      {"dictionary past the end", bplist({bytes({0xD2, 0, 0, 0})}), "run past"},
      {"ASCII above 0x7f", bplist({bytes({0x51, 0xE9})}), "above 0x7f"},
      {"lone high surrogate", bplist({bytes({0x62, 0xD8, 0x3D, 0x00, 0x41})}), "unpaired surrogate"},
      {"lone low surrogate", bplist({bytes({0x61, 0xDE, 0x00})}), "unpaired surrogate"},
      {"high surrogate at the end", bplist({bytes({0x61, 0xD8, 0x3D})}), "unpaired surrogate"},
      {"odd UTF-16 bytes", bplist({bytes({0x62, 0x00, 0x41, 0x00})}), "runs past"},
      {"null", bplist({bytes({0x00})}), "null objects"},
      {"fill", bplist({bytes({0x0F})}), "fill"},
      {"uid", bplist({bytes({0x80, 0x01})}), "UID"},
      {"set", bplist({bytes({0xC0})}), "sets"},
      {"ordered set", bplist({bytes({0xB0})}), "sets"},
      {"unknown marker", bplist({bytes({0x70})}), "unknown marker 0x70"},
      {"unknown low marker", bplist({bytes({0x05})}), "unknown marker 0x05"},
      {"nested too deeply", deep, "nested more than"},
      {"shared-reference bomb", bomb, "expands to too many values"},
  };
  for (const auto& c : cases) {
    Error error = readError(c.plist);
    EXPECT_NE(error.localizedDescription().find(c.mentions), std::string::npos)
        << c.name << " -> " << error.localizedDescription();
  }
}

TEST(PropertyList, DamagedBinaryNeverMisbehaves) {
  // Every byte flipped in a few ways: a value or an error, consistently.
  auto original = text(*writePropertyList(sampleValue(), PropertyListFormat::Binary));
  for (std::size_t i = 0; i < original.size(); ++i) {
    // The masks change the lowest bit, the lowest bit of a marker's type nibble, the sign bit, and
    // all bits at once.
    for (int flip : {0x01, 0x10, 0x80, 0xFF}) {
      std::string damaged = original;
      damaged[i] = static_cast<char>(damaged[i] ^ flip);
      Error error;
      auto value = readPropertyList(damaged, &error);
      // Damage inside a string or number can leave a valid list with other contents, so the value
      // is not compared with the sample. It only has to be sound enough to be written and read
      // again.
      if (value) {
        auto again = writePropertyList(*value, PropertyListFormat::Binary);
        ASSERT_TRUE(again);
        EXPECT_TRUE(readPropertyList(*again));
      } else {
        // The streamed index tells which byte was damaged.
        EXPECT_EQ(error.code(), kPropertyListReadCorruptError) << i;
      }
    }
  }
}

// String tables and old-style property-list text.
#include <gtest/gtest.h>

#include "foundation/string_table.h"

using namespace foundation;

// Parses short texts in the two formats and looks up the values that come out. String tables are
// tried as UTF-8 and as UTF-16, and property lists with nested containers and data. Malformed text
// has to give an empty result, and for string tables also an error code and the line number.
TEST(StringTable, ReadsEntriesCommentsAndEscapes) {
  auto t = parseStringTable(
      "/* Title of the alert */\n"
      "\"Scanner is in use\" = \"Scanner is in use\";\n"
      "// a line comment\n"
      "SCAN_FAILED = \"Scan failed: \\\"%@\\\"\\n\";\n"
      "\"caf\\U00e9\" = \"\\U00C9t\\u00e9\";\n"
      "\"alone\";\n");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->get("Scanner is in use").stringValue(), "Scanner is in use");
  EXPECT_EQ(t->get("SCAN_FAILED").stringValue(), "Scan failed: \"%@\"\n");
  EXPECT_EQ(t->get("caf\xc3\xa9").stringValue(), "\xc3\x89t\xc3\xa9");
  // An entry without "=" uses its key as its value.
  EXPECT_EQ(t->get("alone").stringValue(), "alone");
}

TEST(StringTable, ReadsUTF16WithByteOrderMark) {
  std::string le("\xFF\xFE", 2), be("\xFE\xFF", 2);
  // An ASCII character in UTF-16 is its own byte plus a zero byte, with the character first in
  // little-endian order and last in big-endian.
  for (char c : std::string("\"k\" = \"v\";")) {
    le += c;
    le += '\0';
    be += '\0';
    be += c;
  }
  for (auto& bytes : {le, be}) {
    auto t = parseStringTable(bytes);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->get("k").stringValue(), "v");
  }
}

TEST(StringTable, MalformedTextIsAnError) {
  for (const char* bad : {"\"a\" = \"b\"", "\"a\" \"b\";", "\"a\" = \"b;", "/* open", "\"a\" = (1);",
                          "\"a\" = \"\\U\";", "\xC3"}) {
    Error e;
    EXPECT_FALSE(parseStringTable(bad, &e)) << bad;
    EXPECT_EQ(e.code(), kPropertyListReadCorruptError) << bad;
  }
  Error e;
  parseStringTable("\"a\" = \"b\";\n\"c\" = ;", &e);
  EXPECT_NE(e.localizedDescription().find("line 2"), std::string::npos) << e.localizedDescription();
}

TEST(OldStylePropertyList, Containers) {
  // The comma before the closing parenthesis is allowed, and the space inside the angle brackets
  // does not split the data: 0102 0a is three bytes.
  auto v = parseOldStylePropertyList("{ list = (a, \"b c\", <0102 0a>, ); nested = { x = 1; }; }");
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["list"].at(1).stringValue(), "b c");
  EXPECT_EQ(*(*v)["list"].at(2).data(), (Data{1, 2, 10}));
  EXPECT_EQ((*v)["nested"]["x"].stringValue(), "1");
  EXPECT_FALSE(parseOldStylePropertyList("(a, b) trailing"));
  // Three hexadecimal digits do not make whole bytes.
  EXPECT_FALSE(parseOldStylePropertyList("<abc>"));
}

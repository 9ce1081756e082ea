// String, error, dictionary, environment and array additions.
#include <gtest/gtest.h>

#include <regex>

#include "foundation/standard_paths.h"
#include "lumiro/pages/ArrayAdditions.h"
#include "lumiro/pages/DictionaryAdditions.h"
#include "lumiro/pages/ErrorAdditions.h"
#include "lumiro/pages/SCEnvironment.h"
#include "lumiro/pages/StringAdditions.h"
#include "testsupport/testsupport.h"

using foundation::Array;
using foundation::Data;
using foundation::Dictionary;
using foundation::Error;
using foundation::Value;

// Each row runs one text through the default rule plus an extra set. With an empty extra set the
// reserved characters of row two stay as they are, and row three shows the same characters turned
// into escapes once the extra set names them. Row four leaves out "/" and ";", so "a/b;c?d" loses
// only its "?". Characters outside ASCII are escaped byte by byte in UTF-8, whether or not the
// extra set lists them.
TEST(StringAdditions, EscapesWithTheExtraSet) {
  struct Case {
    const char* text;
    const char* extra;
    const char* expected;
  };
  const Case cases[] = {
      {"a b%c", "", "a%20b%25c"},
      {";/?:@&=+$,-_.!~*'()", "", ";/?:@&=+$,-_.!~*'()"},
      {";/?:@&=+$,#", ";/?:@&=+,$#", "%3B%2F%3F%3A%40%26%3D%2B%24%2C%23"},
      {"a/b;c?d", "?:@&=+,$#", "a/b;c%3Fd"},
      {"\xC3\xA9t\xC3\xA9 <\"x\">", "", "%C3%A9t%C3%A9%20%3C%22x%22%3E"},
      {"caf\xC3\xA9", "\xC3\xA9", "caf%C3%A9"},
  };
  for (const Case& c : cases) EXPECT_EQ(sd_stringByAddingPercentEscapesUsingEncoding(c.text, c.extra), c.expected);
  // A lone 0xFF byte is not valid UTF-8, so the answer is nothing rather than partly escaped text.
  EXPECT_FALSE(sd_stringByAddingPercentEscapesUsingEncoding("\xFF", ""));
}

TEST(StringAdditions, PropertyListTextRoundTrips) {
  // The data holds a zero byte and 0xFE, which XML text cannot carry raw, so the round trip passes
  // only if bytes are encoded on the way out and decoded on the way in.
  Value bookmark = Dictionary{{"path", "/home/me/Scans"}, {"bytes", Data{0, 1, 0xFE}}, {"n", 3}};
  auto text = sd_stringBySerializingData(bookmark);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("<plist version=\"1.0\">"), std::string::npos);
  auto back = sd_deserializedData(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, bookmark);

  EXPECT_FALSE(sd_stringBySerializingData(Value()));
  // One null inside a container fails the whole call; it is not dropped from the array.
  EXPECT_FALSE(sd_stringBySerializingData(Array{Value()}));  // null cannot be written
  EXPECT_FALSE(sd_deserializedData("not a property list"));
  // The old-style text form too.
  auto oldStyle = sd_deserializedData("{path = \"/home/me/Scans\"; bytes = <0001fe>; list = (a, \"b c\");}");
  ASSERT_TRUE(oldStyle);
  // The hex pairs 00 01 fe become three bytes, and the unquoted a reads as a string just like the
  // quoted "b c".
  EXPECT_EQ(*oldStyle, Value(Dictionary{{"path", "/home/me/Scans"}, {"bytes", Data{0, 1, 0xFE}}, {"list", Array{"a", "b c"}}}));
  // Half of the XML leaves its elements unclosed; this must give nothing, not a dictionary with
  // the entries read so far.
  EXPECT_FALSE(sd_deserializedData(text->substr(0, text->size() / 2)));
}

TEST(StringAdditions, UUIDsAreNewAndWellFormed) {
  auto a = sd_UUIDString(), b = sd_UUIDString();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  // regex_match has to match the whole string, so stray braces, spaces or lowercase hex digits
  // fail the test.
  EXPECT_TRUE(std::regex_match(*a, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"))) << *a;
}

// Prefix and reason are joined by a space, and the suggestion follows on a line of its own. An
// empty prefix is not the same as no prefix: "" still brings the joining space and gives " Disk
// full", while nullopt gives "Disk full".
TEST(ErrorAdditions, DescriptionWithPrefix) {
  const Error reasonOnly("SCScanWorkflowErrorDomain", 1,
                         Dictionary{{foundation::kLocalizedFailureReasonErrorKey, "Disk full"}});
  const Error both("SCScanWorkflowErrorDomain", 2,
                   Dictionary{{foundation::kLocalizedFailureReasonErrorKey, "Disk full"},
                              {foundation::kLocalizedRecoverySuggestionErrorKey, "Free some space."}});
  const Error suggestionOnly("SCScanWorkflowErrorDomain", 3,
                             Dictionary{{foundation::kLocalizedRecoverySuggestionErrorKey, "Try again."}});
  // The description key is present on purpose: its text must not show up, so without a prefix the
  // result is empty.
  const Error bare("SCScanWorkflowErrorDomain", 4, Dictionary{{foundation::kLocalizedDescriptionKey, "ignored"}});
  struct Case {
    // Held by reference, so the errors above must be declared before the table and outlive it.
    const Error& error;
    std::optional<std::string> prefix;
    const char* expected;
  };
  const Case cases[] = {
      {reasonOnly, "Cannot save.", "Cannot save. Disk full"},
      {reasonOnly, std::nullopt, "Disk full"},
      {reasonOnly, "", " Disk full"},
      {both, "Cannot save.", "Cannot save. Disk full\nFree some space."},
      {both, std::nullopt, "Disk full\nFree some space."},
      {suggestionOnly, "Cannot scan.", "Cannot scan.\nTry again."},
      {bare, "Cannot save.", "Cannot save."},
      {bare, std::nullopt, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(sc_localizedDescriptionWithPrefix(c.error, c.prefix), c.expected);
}

TEST(DictionaryAdditions, DeepMutableCopyIsIndependent) {
  Dictionary original{{"ScanPreset", Dictionary{{"Resolution", 300}, {"Sizes", Array{1, 2}}}},
                      {"DestinationPreset", Dictionary{{"type", 1}, {"path", "/x"}}}};
  auto copy = deepMutableCopy(original);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, original);
  (*copy)["ScanPreset"].dictionary()->set("Resolution", 600);
  (*(*copy)["ScanPreset"].dictionary())["Sizes"].array()->push_back(3);
  // The writes above went through the copy at two depths. A copy that shared its inner containers
  // would show 600 here and three sizes below.
  EXPECT_EQ(original.get("ScanPreset")["Resolution"].integerValue(), 300);
  EXPECT_EQ(original.get("ScanPreset")["Sizes"].array()->size(), 2u);

  // The null sits in a dictionary inside an array, so the refusal has to come from the deepest
  // level and undo the whole copy.
  EXPECT_FALSE(deepMutableCopy(Dictionary{{"a", Array{Dictionary{{"b", Value()}}}}}));
  EXPECT_EQ(deepMutableCopy(Dictionary{}), Dictionary{});
}

TEST(SCEnvironment, SandboxedWhenApplicationSupportIsInAContainer) {
  testsupport::TempHome home;
  {
    // The override lasts only for this block, so the check after it sees the earlier environment
    // again.
    testsupport::ScopedEnv data("XDG_DATA_HOME", home.home() + "/Library/Containers/com.qx.lumiro/Data/Library/"
                                                               "Application Support");
    EXPECT_TRUE(SCEnvironment::isSandboxed());
  }
  EXPECT_FALSE(SCEnvironment::isSandboxed());
  testsupport::ScopedEnv data("XDG_DATA_HOME", home.home() + "/Library/Containers");  // no trailing "/"
  EXPECT_FALSE(SCEnvironment::isSandboxed());
}

TEST(ArrayAdditions, ReplaceAtIndexesAndInsert) {
  std::vector<std::string> three{"a", "b", "c"};
  // Index 1 is replaced and index 7, past the end, is skipped without growing the vector.
  replaceObjectsAtIndexs(three, foundation::IndexSet{1, 7}, std::string("z"));
  EXPECT_EQ(three, (std::vector<std::string>{"a", "z", "c"}));
  replaceObjectsAtIndexs(three, foundation::IndexSet{}, std::string("q"));
  EXPECT_EQ(three, (std::vector<std::string>{"a", "z", "c"}));

  struct Case {
    std::vector<std::string> items, objects;
    std::size_t index;
    bool ok;
    std::vector<std::string> expected;
  };
  // An index equal to the size appends, as in the row with index 2. Index 3 in a vector of two is
  // refused and leaves the items untouched, while inserting no objects at a valid index counts as
  // success.
  const Case cases[] = {
      {{"a", "b"}, {"x", "y"}, 1, true, {"a", "x", "y", "b"}},
      {{"a", "b"}, {"x", "y"}, 0, true, {"x", "y", "a", "b"}},
      {{"a", "b"}, {"x", "y"}, 2, true, {"a", "b", "x", "y"}},
      {{"a", "b"}, {}, 1, true, {"a", "b"}},
      {{"a", "b"}, {"x"}, 3, false, {"a", "b"}},
  };
  // Taken by value because insertObjects changes the items and the table is const.
  for (Case c : cases) {
    EXPECT_EQ(insertObjects(c.items, c.objects, c.index), c.ok);
    EXPECT_EQ(c.items, c.expected);
  }
  std::vector<int> self{1, 2};
  // Source and target are the same vector, so shifting or reallocating the target must not disturb
  // what is still to be read: {1, 2} inserted at 1 gives 1, then 1 2, then 2.
  EXPECT_TRUE(insertObjects(self, self, 1));
  EXPECT_EQ(self, (std::vector<int>{1, 1, 2, 2}));
}

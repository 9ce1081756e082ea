// Percent escaping with an extra set, and its reverse.
#include "foundation/percent_escape.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using foundation::addPercentEscapes;
using foundation::removePercentEscapes;

namespace {

// Runs escaping and its reverse against tables of expected text, with nullopt as the answer to
// refused input. Each row of the first table is checked in both directions, so the escaped form
// must lead back to the exact original. An extra set names characters to escape besides those
// escaped anyway; the two sets here differ only in ";" and "/". The later tests cover text that is
// not UTF-8 and escapes that are cut short or not hexadecimal.
constexpr const char* kHostSet = ";/?:@&=+,$#";
constexpr const char* kActionSet = "?:@&=+,$#";

struct EscapeCase {
  const char* text;
  // Characters to escape in addition: "b" turns "abc" into "a%62c".
  const char* extra;
  const char* escaped;
};

// Escapes already in the text get no special treatment: the "%" of "%20" becomes "%25", which
// gives "%2520". Otherwise the reverse could not tell it from an escaped space.
TEST(PercentEscape, AddsEscapes) {
  const EscapeCase cases[] = {
      {"dnssd://My%20Scanner._uscan._tcp.local./", kHostSet, "dnssd%3A%2F%2FMy%2520Scanner._uscan._tcp.local.%2F"},
      {"com.qx.dmf.action.scan.GeneralScan", kActionSet, "com.qx.dmf.action.scan.GeneralScan"},
      {"a/b;c?d", kActionSet, "a/b;c%3Fd"},  // ";" and "/" stay in an action ID
      {"test-mode", kHostSet, "test-mode"},
      {"yes", kHostSet, "yes"},
      {"Office Scanner", "", "Office%20Scanner"},
      {"100%", "", "100%25"},
      {"a#b", "", "a%23b"},  // "#" is in neither RFC 2396 set
      {";/?:@&=+$,-_.!~*'()", "", ";/?:@&=+$,-_.!~*'()"},
      {";/?:@&=+$,", kHostSet, "%3B%2F%3F%3A%40%26%3D%2B%24%2C"},
      {"\"<>\\^`{|}[]", "", "%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D"},
      {"\xC3\xA9t\xC3\xA9", "", "%C3%A9t%C3%A9"},
      {"\xE2\x82\xAC 1", "", "%E2%82%AC%201"},
      {"\xF0\x9F\x93\xA0", "", "%F0%9F%93%A0"},
      {"tab\there\n", "", "tab%09here%0A"},
      {"abc", "b", "a%62c"},
      {"x\xC3\xA9y\xC3\xA8", "\xC3\xA9", "x%C3%A9y%C3%A8"},
      {"", kHostSet, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(addPercentEscapes(c.text, c.extra), std::optional<std::string>(c.escaped));
    // The reverse takes no extra set, since it decodes whatever escapes it finds.
    EXPECT_EQ(removePercentEscapes(c.escaped), std::optional<std::string>(c.text));
  }
  // A NUL inside the text is a character like any other.
  EXPECT_EQ(addPercentEscapes(std::string("a\0b", 3)), "a%00b");
}

TEST(PercentEscape, RefusesTextThatIsNotUTF8) {
  EXPECT_EQ(addPercentEscapes("\xFF"), std::nullopt);
  EXPECT_EQ(addPercentEscapes("a\xC3"), std::nullopt);        // cut sequence
  EXPECT_EQ(addPercentEscapes("\xC0\xAF"), std::nullopt);     // overlong "/"
  EXPECT_EQ(addPercentEscapes("\xED\xA0\x80"), std::nullopt); // surrogate
  // The extra set has to be UTF-8 as well, even when the text itself is fine.
  EXPECT_EQ(addPercentEscapes("a", "\xFF"), std::nullopt);
}

TEST(PercentEscape, RemovesOneLevel) {
  // The result is not decoded again: "%2520" becomes "%20" and stays so.
  EXPECT_EQ(removePercentEscapes("dnssd%3A%2F%2FMy%2520Scanner._uscan._tcp.local.%2F"),
            "dnssd://My%20Scanner._uscan._tcp.local./");
  EXPECT_EQ(removePercentEscapes("%7e%7E"), "~~");  // either case of hexadecimal digit
  EXPECT_EQ(removePercentEscapes("a+b"), "a+b");    // "+" is no space here
  EXPECT_EQ(removePercentEscapes(""), "");
}

TEST(PercentEscape, RefusesMalformedEscapesAndBytesThatAreNoText) {
  // The later entries are well-formed escapes whose bytes are not UTF-8: "%C3" is a cut sequence,
  // and "%ED%A0%80" a surrogate.
  for (const char* bad : {"%", "%2", "a%2", "%zz", "%2g", "%%", "100%", "%C3", "%FF", "%C3%28", "%ED%A0%80"})
    EXPECT_EQ(removePercentEscapes(bad), std::nullopt) << bad;
  // The byte variant drops the UTF-8 check but still wants two hexadecimal digits after each "%".
  EXPECT_EQ(foundation::removePercentEscapesToBytes("%FF"), "\xFF");
  EXPECT_EQ(foundation::removePercentEscapesToBytes("%F"), std::nullopt);
}

}  // namespace

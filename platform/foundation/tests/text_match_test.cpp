// Text encodings by IANA name, UTF-16 lengths, and the "like" and
// "contains" comparisons.
#include <gtest/gtest.h>

#include "foundation/string_match.h"
#include "foundation/text_encoding.h"

using foundation::TextEncoding;

// Checks text conversion, UTF-16 counting and pattern comparison on small literal strings, mostly
// written as bytes so that the expected result does not depend on an editor. An encoding is looked
// up by name first, and a conversion that cannot be done exactly gives an empty result. The
// comparisons ignore case and accents unless their options say otherwise.
TEST(TextEncoding, ConvertsByIANAName) {
  auto latin = TextEncoding::fromIANACharsetName("ISO-8859-1");
  ASSERT_TRUE(latin);
  EXPECT_EQ(latin->name(), "iso-8859-1");
  EXPECT_EQ(latin->decode("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(latin->encode("caf\xC3\xA9"), "caf\xE9");
  EXPECT_FALSE(latin->encode("\xE2\x82\xAC"));  // the euro sign is no Latin-1 character
  auto koi = TextEncoding::fromIANACharsetName("koi8-r");
  ASSERT_TRUE(koi);
  // One KOI8-R byte becomes the two UTF-8 bytes of the Cyrillic small letter a.
  EXPECT_EQ(koi->decode("\xC1"), "\xD0\xB0");

  EXPECT_TRUE(TextEncoding::fromIANACharsetName("utf-8")->isUTF8());
  EXPECT_FALSE(TextEncoding::utf8().decode("\xFF"));
  EXPECT_FALSE(TextEncoding::ascii().decode("\xC3\xA9"));
  EXPECT_FALSE(TextEncoding::ascii().encode("\xC3\xA9"));
  // A name must be one plain known charset: a conversion suffix such as //TRANSLIT, a list or a
  // space is refused and not passed on.
  for (const char* bad : {"x-no-such-charset", "", "utf-8//TRANSLIT", "latin1,utf-8", "a b"})
    EXPECT_FALSE(TextEncoding::fromIANACharsetName(bad)) << bad;
}

TEST(TextEncoding, CountsUTF16Units) {
  EXPECT_EQ(foundation::utf16Length("abc"), 3u);
  EXPECT_EQ(foundation::utf16Length("\xC3\xA9"), 1u);
  EXPECT_EQ(foundation::utf16Length("\xE2\x82\xAC"), 1u);
  // This character lies above U+FFFF, so its four UTF-8 bytes need a surrogate pair, two units.
  // The three-byte euro sign above needs only one.
  EXPECT_EQ(foundation::utf16Length("\xF0\x9F\x98\x80"), 2u);
  // Bytes that are no valid UTF-8 still count, one unit each.
  EXPECT_EQ(foundation::utf16Length("\xFF\xFE"), 2u);
}

TEST(StringMatch, LikeAndContains) {
  // The pattern has to cover the whole text: "a*c" fails on "abcd" because the d is left over. "*"
  // also matches nothing at all, while "?" needs exactly one character. An accent written as a
  // separate combining mark is ignored like a precomposed one.
  struct Case {
    const char* text;
    const char* pattern;
    bool like;
  } cases[] = {
      {"printer-state", "printer-state", true},   {"printer-state", "PRINTER-STATE", true},
      {"printer-state-reasons", "printer-state*", true}, {"printer-state", "printer-state*", true},
      {"printer-stat", "printer-state*", false},  {"media-ready", "m?dia-ready", true},
      {"media-ready", "m?ready", false},           {"media", "*", true},
      {"", "*", true},                            {"", "?", false},
      {"abc", "a*c*", true},                      {"abcd", "a*c", false},
      {"Médiä", "media", true},                   {"\xC3\x89t\xC3\xA9", "ETE", true},
      {"e\xCC\x81t\xC3\xA9", "ete", true},        {"\xD0\x90\xD0\x91", "\xD0\xB0\xD0\xB1", true},
      {"x-supported", "*-SUPPORTED", true},        {"printer", "printer-state", false},
  };
  for (auto& c : cases) EXPECT_EQ(foundation::likeMatches(c.text, c.pattern), c.like) << c.text << " / " << c.pattern;
  // Each option is switched off alone here, so the one difference between text and pattern, case
  // first and then accents, is enough to fail.
  EXPECT_FALSE(foundation::likeMatches("Media", "media", {.caseInsensitive = false, .diacriticInsensitive = true}));
  EXPECT_FALSE(foundation::likeMatches("médiä", "media", {.caseInsensitive = true, .diacriticInsensitive = false}));

  EXPECT_TRUE(foundation::containsMatches("media-default", "-DEFAULT"));
  EXPECT_TRUE(foundation::containsMatches("Média-défault", "-default"));
  EXPECT_FALSE(foundation::containsMatches("media-supported", "-default"));
  // Every text contains the empty pattern.
  EXPECT_TRUE(foundation::containsMatches("x", ""));
}

// The value extensions: matching, base64 and hexadecimal text, colours, dates,
// media names, tokens, PPD lines and data-store paths.
#include "core/runtime/DMFoundationExtensions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "core/runtime/ADMSecureData.h"

using foundation::Array;
using foundation::Data;
using foundation::Dictionary;
using foundation::Value;

namespace {

// Feeds mostly tables of inputs to the free functions that extend dictionaries, arrays, data,
// strings, dates and URLs, and compares the answers with literal results. An empty optional stands
// for rejected input, which several tests keep apart from a valid but empty result. The date tests
// change the time zone of the whole process for their duration, and the path tests take apart the
// strings they have just built.
Data bytes(std::string_view s) { return Data(s.begin(), s.end()); }

// Each pattern entry must be met by the receiver, whose further entries do not matter. A single
// value also matches an array that contains it, an array needs all of the pattern's elements (A,
// B, C satisfies A, B but A, C does not), and a nested dictionary needs only the pattern's
// entries. An empty pattern matches anything here, even an empty receiver.
TEST(DMDictionaryExtension, Matching) {
  const Dictionary usb{{"connectionType", "USB"}};
  const struct {
    Dictionary receiver;
    Dictionary pattern;
    bool matches;
  } rows[] = {
      {{{"connectionType", "USB"}, {"x", 1}}, usb, true},
      {{{"connectionType", Array{"USB", "IP"}}}, usb, true},
      {{{"connectionType", "IP"}}, usb, false},
      {{{"other", "USB"}}, usb, false},
      {{{"k", Array{"A", "B", "C"}}}, {{"k", Array{"A", "B"}}}, true},
      {{{"k", Array{"A", "C"}}}, {{"k", Array{"A", "B"}}}, false},
      {{{"k", Array{"A"}}}, {{"k", Array{}}}, true},
      {{{"k", Dictionary{{"k", "v"}}}}, {{"k", "v"}}, true},
      {{{"k", Dictionary{{"k", "w"}}}}, {{"k", "v"}}, false},
      {{{"k", Dictionary{{"a", 1}, {"b", 2}}}}, {{"k", Dictionary{{"b", 2}}}}, true},
      {{{"n", 1}}, {{"n", 1.0}}, true},
      {{}, {}, true},
      {{{"x", 1}}, {}, true},
  };
  for (const auto& row : rows)
    EXPECT_EQ(com_qx_dmf_containsObjectsFromDictionary(row.receiver, row.pattern), row.matches)
        << Value(row.receiver).description() << " ~ " << Value(row.pattern).description();
}

// Values are compared as text without regard to case, so the number 42 meets "42" and Jammed meets
// JAMMED. All criteria have to hold: one missing key or one different value spoils the match, and
// a null list does not match.
TEST(DMDictionaryExtension, AlertMatching) {
  Dictionary status{{"state", "Jammed"}, {"code", 42}, {"extra", true}};
  std::vector<DMModelInfoAlertCriterion> alert{{"state", "JAMMED"}, {"code", "42"}};
  EXPECT_TRUE(com_qx_dmf_matchesModelInfoAlert(status, &alert));
  EXPECT_FALSE(com_qx_dmf_matchesModelInfoAlert(status, nullptr));
  alert.push_back({"missing", "x"});
  EXPECT_FALSE(com_qx_dmf_matchesModelInfoAlert(status, &alert));
  std::vector<DMModelInfoAlertCriterion> many{{"state", "jammed"}, {"code", "42"}, {"extra", "1"}, {"more", "x"}};
  EXPECT_FALSE(com_qx_dmf_matchesModelInfoAlert(status, &many));  // fewer entries than children
  std::vector<DMModelInfoAlertCriterion> wrong{{"code", "43"}};
  EXPECT_FALSE(com_qx_dmf_matchesModelInfoAlert(status, &wrong));
}

TEST(DMArrayExtension, ArraysAndSortedInsertion) {
  // A null value gives no array at all, and a value that already is an array comes back as it is
  // instead of being wrapped again.
  EXPECT_EQ(com_qx_dmf_ArrayWithObject(Value()), std::nullopt);
  EXPECT_EQ(com_qx_dmf_ArrayWithObject(Value("a")), (Array{"a"}));
  EXPECT_EQ(com_qx_dmf_ArrayWithObject(Value(Array{1, 2})), (Array{1, 2}));

  // Pairs of (number, tag); equal numbers keep their order of insertion.
  using Item = std::pair<int, char>;
  std::vector<Item> items{{1, 'a'}, {2, 'b'}, {3, 'c'}};
  // Compares the numbers only, so the tags show where equal items land: the new 2 goes behind the
  // existing one, giving b before n. The last parameter is the caller's context, null here.
  auto compare = [](const Item& a, const Item& b, void*) { return a.first < b.first ? -1 : a.first > b.first ? 1 : 0; };
  com_qx_dmf_insertObject(items, Item{2, 'n'}, compare, nullptr);
  com_qx_dmf_insertObject(items, Item{9, 'z'}, compare, nullptr);
  com_qx_dmf_insertObject(items, Item{0, 'f'}, compare, nullptr);
  EXPECT_EQ(items, (std::vector<Item>{{0, 'f'}, {1, 'a'}, {2, 'b'}, {2, 'n'}, {3, 'c'}, {9, 'z'}}));
}

TEST(DMDataExtension, Base64) {
  // Inputs of one to four bytes go through each padding length: two signs, one, none, then two
  // again. The last row has bytes above 0x7f and produces the slash of the alphabet.
  const std::pair<const char*, const char*> encoded[] = {
      {"", ""}, {"A", "QQ=="}, {"AB", "QUI="}, {"ABC", "QUJD"}, {"ABCD", "QUJDRA=="}, {"\xff\xfe\xfd", "//79"},
  };
  for (auto [plain, text] : encoded) {
    EXPECT_EQ(com_qx_dmf_base64String(bytes(plain)), text);
    EXPECT_EQ(com_qx_dmf_base64Data(bytes(plain)), bytes(text));
    EXPECT_EQ(com_qx_dmf_dataDecodedWithBase64(text), bytes(plain)) << text;
  }
  // Decoding is strict about length and padding but skips white space, even between padding signs.
  // Bits that the padding leaves over must be zero: in QQ== the second letter is 010000 and
  // passes, while R in QR== is 010001 and fails. Likewise QUI= is accepted and QUJ= is not. Text
  // after the padding is refused unless it is white space.
  const std::pair<const char*, std::optional<Data>> decoded[] = {
      {"QUJD", bytes("ABC")},   {"QQ==", bytes("A")},   {"QQ=", std::nullopt},  {"QUJDRA", std::nullopt},
      {"QR==", std::nullopt},   {"Q U J D", bytes("ABC")}, {"", Data{}},       {"QQ= =", bytes("A")},
      {"QQ==\n", bytes("A")},   {"QQ==QQ==", std::nullopt}, {"QUI=", bytes("AB")}, {"QUJ=", std::nullopt},
      {"Q===", std::nullopt},   {"QU*D", std::nullopt},  {"=", std::nullopt},    {"QQ==x", std::nullopt},
  };
  for (const auto& [text, result] : decoded) EXPECT_EQ(com_qx_dmf_dataDecodedWithBase64(text), result) << text;
}

TEST(DMDataExtension, HexadecimalAndDigests) {
  EXPECT_EQ(com_qx_dmf_hexadecimalRepresentationString(Data{0x0a, 0xff, 0x00}), "0AFF00");
  EXPECT_EQ(com_qx_dmf_dataFromHexadecimalRepresentation("0aFf"), (Data{0x0a, 0xff}));
  EXPECT_EQ(com_qx_dmf_dataFromHexadecimalRepresentation("0g"), std::nullopt);
  // An odd last digit is dropped, not refused: abc yields the byte ab, and a single a yields empty
  // data. Only a character that is no hexadecimal digit makes the conversion fail.
  EXPECT_EQ(com_qx_dmf_dataFromHexadecimalRepresentation("abc"), (Data{0xab}));
  EXPECT_EQ(com_qx_dmf_dataFromHexadecimalRepresentation("a"), Data{});
  EXPECT_EQ(com_qx_dmf_hexadecimalRepresentationString(std::string_view("Ab")), "4162");
  EXPECT_EQ(com_qx_dmf_stringFromHexadecimalRepresentation("C3A9"), "\xc3\xa9");
  EXPECT_EQ(com_qx_dmf_stringFromHexadecimalRepresentation("FF"), std::nullopt);  // not UTF-8

  // The empty key would have an empty hexadecimal form, which cannot name a file, so it becomes an
  // underscore. That sign is no hexadecimal digit and cannot clash with another key. Encoding the
  // rest also removes path separators: the slash in a/b turns into 2F.
  EXPECT_EQ(com_qx_dmf_treatKeyStringAsFileName(""), "_");
  EXPECT_EQ(com_qx_dmf_treatKeyStringAsFileName("a/b"), "612F62");
  EXPECT_EQ(com_qx_dmf_treatFileNameStringAsKey("_"), "");
  EXPECT_EQ(com_qx_dmf_treatFileNameStringAsKey("612F62"), "a/b");

  // The 64-bit value is the MD5 digest folded in two: its 8-byte halves are XORed and read with
  // the lowest byte first. For abc the halves start with 0x90 and 0xd6, which gives 0x46, the low
  // byte of the expected number.
  EXPECT_EQ(com_qx_dmf_MD5Hash(std::string_view("abc")), 0xc2303314e56f9746ull);
  EXPECT_EQ(com_qx_dmf_MD5Hash(bytes("abc")), ADMSecureData().MD5HashForData(bytes("abc")));
  EXPECT_FALSE(com_qx_dmf_hasNULLTermination(bytes("abc")));
  // A zero byte anywhere counts, not just one at the end.
  EXPECT_TRUE(com_qx_dmf_hasNULLTermination(Data{'a', 0, 'b'}));
}

TEST(DMStringExtension, Colours) {
  auto rgb = com_qx_dmf_RGBFromHexadecimalRepresentation("#FF8000");
  ASSERT_TRUE(rgb);
  EXPECT_FLOAT_EQ((*rgb)[0], 1.0f);
  // Each pair of digits is divided by 255, so 0x80 gives 128 / 255, about 0.502. The sign # and
  // exactly six hexadecimal digits are required.
  EXPECT_NEAR((*rgb)[1], 0.502f, 0.001f);
  EXPECT_FLOAT_EQ((*rgb)[2], 0.0f);
  EXPECT_EQ(com_qx_dmf_RGBFromHexadecimalRepresentation("FF8000"), std::nullopt);
  EXPECT_EQ(com_qx_dmf_RGBFromHexadecimalRepresentation("#FF800"), std::nullopt);
  EXPECT_EQ(com_qx_dmf_RGBFromHexadecimalRepresentation("#FFxx00"), std::nullopt);
}

// Fixes the local time zone so that times without a zone have one known meaning on any machine.
// The former setting is put back afterwards, because the environment is shared by all tests of the
// process.
class DMDates : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "Asia/Tokyo", 1);  // +09:00 all year
    // Makes the C library take over the changed variable; local conversions could otherwise go on
    // using the previous zone.
    tzset();
  }
  void TearDown() override {
    // A variable that was not set is removed again, since an empty TZ does not mean the same as an
    // absent one.
    if (saved) setenv("TZ", saved->c_str(), 1); else unsetenv("TZ");
    tzset();
  }
  // Maps a missing date to -1, so the tables can hold plain numbers; no row expects a real date at
  // that second.
  static double unix(const std::optional<foundation::Date>& d) { return d ? d->timeIntervalSince1970() : -1; }
  std::optional<std::string> saved;
};

TEST_F(DMDates, FetchDate) {
  const double utc020405 = 1420164245;  // 2015-01-02T02:04:05Z
  EXPECT_EQ(unix(com_qx_dmf_fetchDate("2015-01-02T03:04:05+01:00")), utc020405);
  // The time zone removed, the wall-clock time is local (+09:00 here).
  EXPECT_EQ(unix(com_qx_dmf_fetchDateIgnoringTimeZone("2015-01-02T03:04:05+01:00")), utc020405 + 3600 - 9 * 3600);
  // Z is dropped just like +01:00, so both texts leave the same wall-clock time, 03:04:05, and
  // give the same date.
  EXPECT_EQ(unix(com_qx_dmf_fetchDateIgnoringTimeZone("2015-01-02T03:04:05Z")), utc020405 + 3600 - 9 * 3600);
  // Offsets are subtracted: 03:04:05-02:30 is 05:34:05 UTC, three and a half hours after the base
  // value. A time alone falls on the first of January 1970 in local time, so 09:00:01 at +09:00 is
  // second 1. The thirtieth of February is refused, not carried into March, and so is text left
  // over after the time.
  const struct {
    const char* text;
    double unix;
  } rows[] = {
      {"2015-01-02T03:04:05.5+01:00", utc020405 + 0.5},
      {"2015-01-02T02:04:05Z", utc020405},
      {"2015-01-02T03:04:05-02:30", utc020405 + 3600 + 9000},
      {"2015-01-02T11:04:05.25", utc020405 + 0.25},
      {"2015-01-02T11:04:05", utc020405},
      {"09:00:01", 1},
      {"09:00:01.5", 1.5},
      {"2015-02-30T11:04:05", -1},
      {"2015-01-02 11:04:05", -1},
      {"2015-01-02T11:04:05junk", -1},
      {"", -1},
  };
  for (const auto& row : rows) EXPECT_EQ(unix(com_qx_dmf_fetchDate(row.text)), row.unix) << row.text;
}

TEST_F(DMDates, OldStyleFormatsAndDescriptions) {
  const double utc = 1420164245;  // 2015-01-02T02:04:05Z
  EXPECT_EQ(unix(com_qx_dmf_dateUsingFormat("2015-01-02T11:04:05", "%Y-%m-%dT%H:%M:%S")), utc);
  // Text that ends before the format does is refused; the missing time is not filled in.
  EXPECT_EQ(unix(com_qx_dmf_dateUsingFormat("2015-01-02", "%Y-%m-%dT%H:%M:%S")), -1);
  // The whole old-style set: names of months and weekdays, the 12-hour
  // clock, day of the year, milliseconds, zone names and the composites.
  const double local = utc - 9 * 3600;  // 2015-01-02T02:04:05 read in local time (+09:00 here)
  // Fields that the text lacks are filled in: "Jan 02 2015" means local midnight, and "100%" means
  // day 100 of 1970, 99 days after the first of January. Twelve o'clock am is hour 0, so 12:04:05
  // am at UTC+01:00 is 23:04:05 UTC on the day before. Day 367 is refused as out of range.
  const struct {
    const char* text;
    const char* format;
    double unix;
  } rows[] = {
      {"Jan 02 2015", "%b %d %Y", utc - 2 * 3600 - 4 * 60 - 5 - 9 * 3600},
      {"January  2 2015 02:04:05", "%B %e %Y %H:%M:%S", local},
      {"Fri Jan  2 02:04:05 2015", "%c", local},
      {"Friday, 002/15 02:04:05", "%A, %j/%y %X", local},
      {"01/02/15 02:04:05.250", "%x %H:%M:%S.%F", local + 0.25},
      {"2015-01-02 02:04:05 AM GMT", "%Y-%m-%d %I:%M:%S %p %Z", utc},
      {"2015-01-02 12:04:05 am UTC+01:00", "%Y-%m-%d %I:%M:%S %p %Z", utc - 2 * 3600 - 3600},
      {"2015-01-02 02:04:05 +0000 5", "%Y-%m-%d %H:%M:%S %z %w", utc},
      {"100%", "%j%%", 1970 - 1970 + 99 * 86400.0 - 9 * 3600},
      {"Foo 02 2015", "%b %d %Y", -1},
      {"2015-01-02 02:04:05", "%Y-%m-%d %I:%M:%S", -1},  // a 12-hour clock without AM or PM
      {"2015-01-02", "%Y-%m-%Q", -1},                   // no such conversion
      {"367/15", "%j/%y", -1},
  };
  for (const auto& row : rows)
    EXPECT_EQ(unix(com_qx_dmf_dateUsingFormat(row.text, row.format)), row.unix) << row.text << " / " << row.format;
  // This format allows a decimal point without digits after it, and an offset without a colon.
  EXPECT_EQ(unix(com_qx_dmf_dateUsingAlternateFormatsWithTimeZone("2015-01-02T03:04:05.+0100")), utc);
  // Without a zone the wall-clock time is read as UTC.
  EXPECT_EQ(unix(com_qx_dmf_dateUsingAlternateFormatsWithTimeZone("2015-01-02T02:04:05")), utc);
  EXPECT_EQ(unix(com_qx_dmf_dateUsingAlternateFormatsWithTimeZone("yesterday")), -1);

  foundation::Date date = foundation::Date::fromUnixTime(utc);
  // No offset means the local zone, and offset 0 is written as Z. With -05:30 the time 02:04:05
  // moves back to 20:34:05, so the date changes as well.
  EXPECT_EQ(com_qx_dmf_dateDescriptionWithTimeZone(date, std::nullopt), "2015-01-02T11:04:05+09:00");
  EXPECT_EQ(com_qx_dmf_dateDescriptionWithTimeZone(date, 0), "2015-01-02T02:04:05Z");
  EXPECT_EQ(com_qx_dmf_dateDescriptionWithTimeZone(date, -(5 * 3600 + 1800)), "2015-01-01T20:34:05-05:30");
  EXPECT_EQ(unix(com_qx_dmf_fetchDate(com_qx_dmf_dateDescriptionWithTimeZone(date, 3600))), utc);
}

TEST(DMStringExtension, CharactersAndAddresses) {
  EXPECT_EQ(com_qx_dmf_trimCharactersInSet("  a b \n", DMWhitespaceAndNewlineCharacterSet()), "a b");
  EXPECT_EQ(com_qx_dmf_trimCharactersInSet("xxyx", DMCharacterSetWithCharacters("xy")), "");
  // Whole characters are trimmed, not single bytes. The literal is split because the letter a is a
  // hexadecimal digit and would otherwise be read as part of the escape before it.
  EXPECT_EQ(com_qx_dmf_trimCharactersInSet("\xc3\xa9" "a\xc3\xa9", DMCharacterSetWithCharacters("\xc3\xa9")), "a");
  // A dotted host name is accepted as well as a numeric address; a name without a dot is not.
  EXPECT_TRUE(com_qx_dmf_isIPv4Adress("printer.local"));
  EXPECT_FALSE(com_qx_dmf_isIPv4Adress("printer"));
  EXPECT_TRUE(com_qx_dmf_isIPv6Adress("::1"));
  EXPECT_TRUE(com_qx_dmf_isIPv6LinkLocalAdress("fe80::1%en0"));
  EXPECT_FALSE(com_qx_dmf_isIPv6LinkLocalAdress("fe81::1"));
  // An empty string has no character that could fail the test, so it passes here, while the search
  // for a letter further down finds none in it.
  EXPECT_TRUE(com_qx_dmf_isAlphanumericString(""));
  EXPECT_TRUE(com_qx_dmf_isAlphanumericString("Model9"));
  EXPECT_TRUE(com_qx_dmf_isAlphanumericString("Caf\xc3\xa9"));
  EXPECT_FALSE(com_qx_dmf_isAlphanumericString("Model 9"));
  EXPECT_FALSE(com_qx_dmf_isAlphanumericString("a-b"));
  EXPECT_FALSE(DMStringContainsLetter("192.168.1.20"));
  EXPECT_FALSE(DMStringContainsLetter(""));
  EXPECT_TRUE(DMStringContainsLetter("10.0.0.x"));
  EXPECT_TRUE(DMStringContainsLetter("\xd0\xbf\xd1\x80\xd0\xb8\xd0\xbd\xd1\x82\xd0\xb5\xd1\x80"));  // Cyrillic
  EXPECT_TRUE(DMStringContainsLetter("1\xe5\x8d\xb0"));  // a CJK ideograph
  // Letters of any script are letters; digits of any script and letter
  // numbers are not.
  struct LetterCase {
    const char* text;
    bool letter;
  } letters[] = {
      {"\xd9\xa1.\xd9\xa2", false},          // Arabic-Indic digits one and two
      {"\xe0\xa5\xa7\xe0\xa5\xa8", false},     // Devanagari digits
      {"\xef\xbc\x91\xef\xbc\x90", false},     // fullwidth digits
      {"\xe2\x85\xab", false},              // Roman numeral twelve (a letter number)
      {"\xe2\x85\xb0", false},              // small Roman numeral one
      {"\xd8\xa8", true},                   // Arabic letter beh
      {"\xe0\xa4\x95", true},               // Devanagari letter ka
      {"\xc7\x85", true},                   // a title-case letter
      {"\xca\xb0", true},                   // a modifier letter
      {"\xef\xbc\xa1", true},               // fullwidth A
  };
  for (const auto& c : letters) EXPECT_EQ(DMStringContainsLetter(c.text), c.letter) << c.text;
  // Only the first character changes, and the remaining words stay as they are. It is a character
  // and not a byte: é, two bytes long, becomes É.
  EXPECT_EQ(com_qx_dmf_capitalizedString("scanner one"), "Scanner one");
  EXPECT_EQ(com_qx_dmf_capitalizedString(""), "");
  EXPECT_EQ(com_qx_dmf_capitalizedString("\xc3\xa9t\xc3\xa9"), "\xc3\x89t\xc3\xa9");
}

TEST(DMStringExtension, MediaNames) {
  // The size is taken from the last part of the name, so custom_0x1_10x20mm gives 10 by 20 and not
  // 0 by 1. Letter case does not matter, and units come back in lower case. A size without units
  // or without a width is refused.
  const struct {
    const char* name;
    bool ok;
    float width, length;
    const char* units;
  } rows[] = {
      {"iso_a4_210x297mm", true, 210, 297, "mm"},
      {"na_letter_8.5x11in", true, 8.5f, 11, "in"},
      {"NA_Legal_8.5X14IN", true, 8.5f, 14, "in"},
      {"oe_photo-l_3.5x5in", true, 3.5f, 5, "in"},
      {"custom_0x1_10x20mm", true, 10, 20, "mm"},
      {"letter", false, 0, 0, ""},
      {"iso_a4_210x297", false, 0, 0, ""},
      {"iso_a4_x297mm", false, 0, 0, ""},
  };
  for (const auto& row : rows) {
    float w = 0, l = 0;
    std::string units;
    EXPECT_EQ(com_qx_dmf_scanMediaWidth(row.name, &w, &l, &units), row.ok) << row.name;
    // The outputs are compared only for names that scan; nothing is laid down here about their
    // contents after a failure.
    if (row.ok) {
      EXPECT_FLOAT_EQ(w, row.width) << row.name;
      EXPECT_FLOAT_EQ(l, row.length) << row.name;
      EXPECT_EQ(units, row.units) << row.name;
    }
  }
  // Null output pointers are allowed, for a caller who only wants to know whether the name is
  // valid.
  EXPECT_TRUE(com_qx_dmf_scanMediaWidth("iso_a4_210x297mm", nullptr, nullptr, nullptr));
}

TEST(DMStringExtension, TokensAndPPDLines) {
  // Pieces without exactly one equals sign, such as c and x=y=z, are skipped, and a repeated key
  // keeps its last value. If no pair is left, the answer is no dictionary rather than an empty
  // one.
  EXPECT_EQ(com_qx_dmf_dictionaryFromTokens("a=1;b=2;c"), (Dictionary{{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(com_qx_dmf_dictionaryFromTokens("c"), std::nullopt);
  EXPECT_EQ(com_qx_dmf_dictionaryFromTokens("a=1;a=3;x=y=z"), (Dictionary{{"a", "3"}}));

  EXPECT_EQ(com_qx_dmf_valueForPPDAttribute("*ModelName: \"Device X\"\n", "ModelName"), "Device X");
  EXPECT_EQ(com_qx_dmf_valueForPPDAttribute("*ModelName: Device X\n", "ModelName"), "Device X");
  EXPECT_EQ(com_qx_dmf_valueForPPDAttribute("*ModelName: Device X\n", "NickName"), std::nullopt);
  // A line with no value, or with just an opening quote, has no answer, whereas a pair of quotes
  // holds a valid empty string.
  EXPECT_EQ(com_qx_dmf_valueForPPDAttribute("*ModelName: ", "ModelName"), std::nullopt);
  EXPECT_EQ(com_qx_dmf_valueForPPDAttribute("*ModelName: \"", "ModelName"), std::nullopt);
  EXPECT_EQ(com_qx_dmf_valueForPPDAttribute("*ModelName: \"\"\n", "ModelName"), "");
}

TEST(DMDataStoreStringExtension, Paths) {
  std::string path = com_qx_dmf_stringByAppendingDataStorePathComponent(
      com_qx_dmf_stringByAppendingDataStorePathComponent(com_qx_dmf_stringByConvertingToDataStoreDomainName("net"),
                                                         "a"),
      "b");
  EXPECT_EQ(path, "domain[@name=\"net\"]/item[@key=\"a\"]/item[@key=\"b\"]");
  EXPECT_EQ(com_qx_dmf_dataStoreKeyList(path), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(com_qx_dmf_dataStoreDomainName(path), "net");
  EXPECT_EQ(com_qx_dmf_stringByConvertingToDataStoreItemPath("k"), "item[@key=\"k\"]");

  // One bad step spoils the whole path: an empty key, a missing slash between steps or an unclosed
  // key gives no list, even after a good first step. An empty domain name does the same, and a
  // domain alone has no keys to return. Unrelated text after a slash merely ends the list, so the
  // key before /tail is kept.
  const struct {
    const char* path;
    std::optional<std::vector<std::string>> keys;
  } rows[] = {
      {"item[@key=\"a\"]", std::vector<std::string>{"a"}},
      {"item[@key=\"\"]", std::nullopt},
      {"item[@key=\"a\"]/item[@key=\"\"]", std::nullopt},
      {"item[@key=\"a\"]item[@key=\"b\"]", std::nullopt},
      {"item[@key=\"a", std::nullopt},
      {"domain[@name=\"net\"]", std::nullopt},
      {"domain[@name=\"\"]/item[@key=\"a\"]", std::nullopt},
      {"item[@key=\"a\"]/tail", std::vector<std::string>{"a"}},
      {"plain", std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(com_qx_dmf_dataStoreKeyList(row.path), row.keys) << row.path;
  EXPECT_EQ(com_qx_dmf_dataStoreDomainName("domain[@name=\"\"]"), std::nullopt);
  // Unlike a key, a domain name whose closing quote is missing is still returned, up to the end of
  // the text.
  EXPECT_EQ(com_qx_dmf_dataStoreDomainName("domain[@name=\"open"), "open");
  EXPECT_EQ(com_qx_dmf_dataStoreDomainName("item[@key=\"a\"]"), std::nullopt);

  EXPECT_FALSE(com_qx_dmf_isValidDataStoreKey(""));
  // Lengths from 1 to 100 are valid; these lines test both sides of each limit.
  EXPECT_TRUE(com_qx_dmf_isValidDataStoreKey(std::string(100, 'k')));
  EXPECT_FALSE(com_qx_dmf_isValidDataStoreKey(std::string(101, 'k')));
}

TEST(DMDataStoreStringExtension, KeysCannotAddSteps) {
  // A key holding the step syntax stays one key.
  const std::string hostile = "x\"]/item[@key=\"y";
  std::string path = com_qx_dmf_stringByAppendingDataStorePathComponent(
      com_qx_dmf_stringByConvertingToDataStoreDomainName("d\\\"]"), hostile);
  EXPECT_EQ(com_qx_dmf_dataStoreKeyList(path), (std::vector<std::string>{hostile}));
  EXPECT_EQ(com_qx_dmf_dataStoreDomainName(path), "d\\\"]");
}

}  // namespace

namespace {

TEST(DMURLExtension, EscapingToURLNotation) {
  // Characters outside ASCII are escaped byte by byte in UTF-8, so é becomes %C3%A9. A percent
  // sign is escaped too, so the function must run only once on a text: a%20b would turn into
  // a%2520b.
  const struct {
    const char* text;
    const char* escaped;
  } rows[] = {
      {"plain-text_1.2~", "plain-text_1.2~"},
      {"a b%c", "a%20b%25c"},
      {"/usr/local/path", "%2Fusr%2Flocal%2Fpath"},
      {";/?:@&=+,", "%3B%2F%3F%3A%40%26%3D%2B%2C"},
      {"$!*'()", "$!*'()"},
      {"caf\xC3\xA9 \"<>#", "caf%C3%A9%20%22%3C%3E%23"},
      {"\xFF\xFE", "\xFF\xFE"},  // no UTF-8 text: returned unchanged
  };
  for (const auto& row : rows) EXPECT_EQ(com_qx_dmf_stringByEncodingToURLNotation(row.text), row.escaped) << row.text;
}

TEST(DMURLExtension, BuildingURLs) {
  // The & and = inside a key and a value must be escaped, or they would split the query in the
  // wrong places. The expected text also depends on the parameters coming out in the order in
  // which they are listed here.
  Dictionary parameters{{"model-name", Value("Device X")}, {"a&b", Value("1=2")}, {"count", Value(3)}};
  auto url = com_qx_dmf_URLWithScheme(std::string("qxevent"), std::string("host.local"),
                                      std::string("scan/start"), parameters);
  ASSERT_TRUE(url.has_value());
  // The slash in scan/start is escaped, so the path stays a single segment.
  EXPECT_EQ(url->absoluteString(), "qxevent://host.local/scan%2Fstart?model-name=Device%20X&a%26b=1%3D2&count=3");
  EXPECT_EQ(url->host(), "host.local");

  auto bare = com_qx_dmf_URLWithScheme(std::string("http"), std::string("10.0.0.5"), std::string(""), Dictionary());
  ASSERT_TRUE(bare.has_value());
  // Even an empty path leaves the slash after the host, and without parameters there is no
  // question mark.
  EXPECT_EQ(bare->absoluteString(), "http://10.0.0.5/");

  // Scheme, host and path must each be present. An absent path is refused, although the empty one
  // above is accepted.
  EXPECT_FALSE(com_qx_dmf_URLWithScheme(std::nullopt, std::string("h"), std::string("p"), Dictionary()));
  EXPECT_FALSE(com_qx_dmf_URLWithScheme(std::string("http"), std::nullopt, std::string("p"), Dictionary()));
  EXPECT_FALSE(com_qx_dmf_URLWithScheme(std::string("http"), std::string("h"), std::nullopt, Dictionary()));
  EXPECT_FALSE(com_qx_dmf_URLWithScheme(std::string("bad scheme"), std::string("h"), std::string("p"), Dictionary()))
      << "no valid URL";
}

TEST(DMURLExtension, FilesOnTheSystemVolume) {
  EXPECT_TRUE(com_qx_dmf_isFileAtSystemVolume(foundation::Url::fileURL("/", true)));
  EXPECT_TRUE(com_qx_dmf_isFileAtSystemVolume(foundation::Url::fileURL("/etc", true)));
  // On Linux /proc is a mount of its own, so it lies on a different volume from the root directory
  // although its path starts there.
  EXPECT_FALSE(com_qx_dmf_isFileAtSystemVolume(foundation::Url::fileURL("/proc/self", true))) << "another file system";
  EXPECT_FALSE(com_qx_dmf_isFileAtSystemVolume(foundation::Url::fileURL("/no/such/file", false)));
  // The path alone is not enough: /etc exists on this machine, but the URL does not name a file.
  EXPECT_FALSE(com_qx_dmf_isFileAtSystemVolume(*foundation::Url::fromString("http://host/etc")));
}

}  // namespace

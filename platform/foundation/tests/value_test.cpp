// Values, dictionaries, descriptions and formatting.
#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/error.h"
#include "foundation/property_value.h"
#include "foundation/strings.h"
#include "foundation/value.h"

using namespace foundation;

// Checks the value types and text helpers, mostly by comparing small fixed inputs with exact
// results. One longer test drives Dictionary and PropertyDictionary through the same 20000
// pseudo-random steps and holds both against a plain vector. The tests share no state, so each can
// run alone and in any order.
TEST(Value, DictionaryKeepsOrderAndComparesWithoutIt) {
  Dictionary a{{"b", 1}, {"a", "x"}};
  a.set("c", true);
  a.set("b", 2);  // replaced in place
  EXPECT_EQ(a.keys(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(a.get("b").integerValue(), 2);
  Dictionary b{{"c", true}, {"a", "x"}, {"b", 2}};
  EXPECT_EQ(a, b);
  EXPECT_TRUE(a.erase("a"));
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a.get("missing").isNull());
}

// Random insertions, replacements and removals against a plain model, through
// the sizes where the index is built, grows and squeezes out its holes.
TEST(Value, DictionaryMatchesAModelThroughGrowthAndRemoval) {
  // Both maps get the same changes as the model, so all three must agree at every checkpoint. The
  // model is searched linearly and has no index that could go wrong the same way.
  Dictionary d;
  PropertyDictionary p;
  std::vector<std::pair<std::string, std::int64_t>> model;  // in insertion order
  auto modelFind = [&](const std::string& key) {
    return std::find_if(model.begin(), model.end(), [&](auto& e) { return e.first == key; });
  };
  // A fixed seed repeats the same sequence on every run, so a failing step can be reproduced.
  std::uint32_t seed = 12345;
  // The comma operator advances the seed first and then returns a number from 0 to 2999. The low
  // eight bits are dropped because they repeat after short periods in a generator modulo a power
  // of two.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 3000; };
  for (int step = 0; step < 20000; ++step) {
    std::uint32_t r = next();
    // Mixed operations on up to 600 keys, then only removals (the map empties
    // and its holes are squeezed out), then mixed operations on 40 keys.
    bool removing = step >= 8000 && step < 14000;
    std::string key = "k" + std::to_string(r % (step < 14000 ? 600 : 40));
    std::int64_t value = step;
    if (r % 3 == 0 || removing) {
      // Read before the erasures, since erase() must report whether the key was there.
      bool present = modelFind(key) != model.end();
      EXPECT_EQ(d.erase(key), present) << key;
      EXPECT_EQ(p.erase(key), present) << key;
      if (present) model.erase(modelFind(key));
    } else if (r % 3 == 1) {
      // The two maps are written by different calls, so operator[] is tested as an inserting and
      // replacing write too.
      d[key] = value;
      p.set(key, value);
      if (auto it = modelFind(key); it != model.end()) it->second = value;
      else model.emplace_back(key, value);
    } else {
      auto it = modelFind(key);
      const Value* found = d.find(key);
      // This must be an ASSERT: it leaves the test before it->second could be read through an end
      // iterator.
      ASSERT_EQ(found != nullptr, it != model.end()) << key;
      if (found) {
        EXPECT_EQ(found->integerValue(), it->second);
      }
      EXPECT_EQ(p.contains(key), it != model.end());
    }
    // The full comparison walks every entry, so it runs only at steps 0, 997, 1994 and so on, and
    // once more at the last step.
    if (step % 997 == 0 || step == 19999) {
      ASSERT_EQ(d.size(), model.size());
      ASSERT_EQ(p.size(), model.size());
      std::size_t i = 0;
      // Order counts here: a replaced key keeps its place, while one erased and set again moves to
      // the end, as in the model.
      for (auto [k, v] : d) {
        ASSERT_EQ(k, model[i].first);
        ASSERT_EQ(v.integerValue(), model[i].second);
        ++i;
      }
      EXPECT_EQ(i, model.size());
      Dictionary copy = d;
      EXPECT_EQ(copy, d);
      EXPECT_EQ(PropertyDictionary(d), p);
    }
  }
  d.clear();
  EXPECT_TRUE(d.empty());
  EXPECT_EQ(d.begin(), d.end());
  // A cleared map must take new keys as an empty one does, with nothing left of the old order.
  d.set("again", 1);
  EXPECT_EQ(d.keys(), std::vector<std::string>{"again"});
}

TEST(Value, NumbersCompareByValue) {
  EXPECT_EQ(Value(1), Value(1.0));
  EXPECT_EQ(Value(true), Value(1));
  EXPECT_FALSE(Value(1) == Value("1"));
  // Leading blanks are skipped and reading stops at the first character that is no digit.
  EXPECT_EQ(Value("  12abc").integerValue(), 12);
  EXPECT_TRUE(Value(" yes").boolValue());
  EXPECT_FALSE(Value("no").boolValue());
}

TEST(Value, UnsignedIntegersAboveTheSignedRangeKeepTheirValue) {
  const std::uint64_t max = UINT64_MAX;
  Value big(max);
  EXPECT_TRUE(big.isInteger());
  // The signed reading is empty rather than wrapped, because the value does not fit;
  // integerValue() below clamps instead.
  EXPECT_FALSE(big.integer());
  EXPECT_EQ(big.unsignedInteger(), max);
  EXPECT_EQ(big.integerValue(), INT64_MAX);  // saturates, never negative
  // A double cannot hold 2^64 - 1, so the literal and the converted value both round to 2^64.
  EXPECT_EQ(big.doubleValue(), 18446744073709551615.0);
  EXPECT_TRUE(big.boolValue());
  EXPECT_EQ(big.description(), "18446744073709551615");
  EXPECT_EQ(big, Value(max));
  // -1 has the same 64 bits as max, so comparing bits alone would wrongly call them equal.
  EXPECT_FALSE(big == Value(-1));
  // The clamped integerValue() of big is INT64_MAX, so equality must not go through it.
  EXPECT_FALSE(big == Value(INT64_MAX));
  // Unsigned values in the signed range are ordinary integers.
  EXPECT_EQ(Value(std::uint64_t{5}).integer(), 5);
  EXPECT_EQ(Value(std::uint64_t{5}), Value(5));
  EXPECT_FALSE(Value(-5).unsignedInteger());
  EXPECT_EQ(PropertyValue(big).as<std::uint64_t>(), max);
  EXPECT_EQ(PropertyValue(Value(7)).as<std::uint64_t>(), 7u);
}

TEST(Value, Description) {
  // Inside a container a string with a blank is quoted and a plain word is not; the top-level
  // string below stays unquoted even with a blank.
  Value v(Dictionary{{"name", "My Scanner"}, {"list", Array{1, "a"}}});
  EXPECT_EQ(v.description(), "{\n    name = \"My Scanner\";\n    list = (\n        1,\n        a\n    );\n}");
  EXPECT_EQ(Value("plain text").description(), "plain text");
  // Bytes print as hex in groups of four, so the fifth stands after a blank.
  EXPECT_EQ(Value(Data{1, 2, 3, 4, 5}).description(), "<01020304 05>");
  EXPECT_EQ(Value(0.1).description(), "0.1");
}

TEST(Format, PrintfAndObjects) {
  // Any type with a description() can be passed for %@; this local one proves that no base class
  // is needed.
  struct Thing {
    std::string description() const { return "thing"; }
  };
  EXPECT_EQ(format("%@://%@/%@%@", "qxevent", "dev", "act", ""), "qxevent://dev/act");
  // %5.2f pads 3.14 to five characters, which gives the two blanks after 42.
  EXPECT_EQ(format("%d %5.2f %s %@ %%", 42, 3.14159, "c", Thing{}), "42  3.14 c thing %");
  EXPECT_EQ(format("%ld-%lu-%02x", -5L, 7UL, 10u), "-5-7-0a");
  EXPECT_EQ(format("%@", nullptr), "(null)");
  // A placeholder without an argument prints nothing, unlike nullptr, which prints "(null)".
  EXPECT_EQ(format("%@ and %@", "one"), "one and ");
}

TEST(Strings, Readings) {
  struct Case { const char* text; bool b; long long i; };
  // The Boolean reading looks past blanks, a sign and leading zeros: "007" is true through its 7,
  // "0" is false. Twenty nines overflow 64 bits and clamp to INT64_MAX.
  for (auto c : std::vector<Case>{{"Y", true, 0}, {"  t", true, 0}, {"007", true, 7}, {"0", false, 0},
                                  {"-5", true, -5}, {"", false, 0}, {"N", false, 0}, {"99999999999999999999", true,
                                  INT64_MAX}}) {
    EXPECT_EQ(stringBoolValue(c.text), c.b) << c.text;
    EXPECT_EQ(stringIntegerValue(c.text), c.i) << c.text;
  }
  EXPECT_EQ(caseInsensitiveCompare("abc", "ABD"), -1);
  EXPECT_TRUE(equalsIgnoringCase("Scanner", "sCANNER"));
  EXPECT_TRUE(isValidUTF8("caf\xc3\xa9"));
  // A lead byte without its continuation byte is invalid, and so is C0 below, which could only
  // begin an overlong form.
  EXPECT_FALSE(isValidUTF8("caf\xc3"));
  EXPECT_FALSE(isValidUTF8("\xc0\xaf"));
}

// Case mapping and case-insensitive search are Unicode's, in any script;
// text that is no UTF-8 only has its ASCII letters changed.
TEST(Strings, UnicodeCaseAndNormalisation) {
  // The literal "AB\xff" "CD" is split because C and D are hex digits and would otherwise be read
  // into the escape.
  struct Lower {
    std::string text, lower;
  } lowers[] = {
      {"FamilyName/STRÖM", "familyname/ström"},
      {"Modèle É-10", "modèle é-10"},
      {"ΣΟΦΊΑ", "σοφία"},                // Greek, a final sigma at the end
      {"ПРИНТЕР", "принтер"},
      {"İ", "i\xcc\x87"},               // full mapping: i and a combining dot above
      {"ASCII only", "ascii only"},
      {"caf\xc3", "caf\xc3"},           // no UTF-8: as it is
      {"AB\xff" "CD", "ab\xff" "cd"},
  };
  for (const auto& c : lowers) EXPECT_EQ(lowercase(c.text), c.lower) << c.text;

  struct Contains {
    std::string haystack, needle;
    bool found;
  } contains[] = {
      {"Ström 200", "STRÖM", true},
      {"STRASSE 5", "straße", true},                 // full folding: ß is ss
      {"Mode\xcc\x80le E\xcc\x81-10", "modèle é", true},  // decomposed against precomposed
      {"Modèle", "mode", false},                     // è is no e
      {"QX Ossa", "ossa", true},
      {"Ossa", "brindle", false},
  };
  for (const auto& c : contains) EXPECT_EQ(containsIgnoringCase(c.haystack, c.needle), c.found) << c.haystack;

  // Each letter and its combining accent become one code point; text that is not UTF-8 comes back
  // unchanged.
  EXPECT_EQ(precomposedString("Mode\xcc\x80le E\xcc\x81-10"), "Modèle É-10");
  EXPECT_EQ(precomposedString("Modèle"), "Modèle");
  EXPECT_EQ(precomposedString("caf\xc3"), "caf\xc3");
}

TEST(Strings, UUID) {
  auto a = newUUIDString(), b = newUUIDString();
  ASSERT_EQ(a.size(), 36u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a, uppercase(a));
  // After eight digits, a hyphen, four digits and another hyphen, index 14 is the version digit; 4
  // marks a random UUID.
  EXPECT_EQ(a[14], '4');
}

TEST(Error, TextsAndUnderlying) {
  Error inner = Error::posix(ENOENT, "/nope");
  Error e("SCScanWorkflowErrorDomain", 1, {{kLocalizedFailureReasonErrorKey, "Disk full"}},
          std::make_shared<Error>(inner));
  EXPECT_EQ(e.localizedFailureReason().value(), "Disk full");
  EXPECT_FALSE(e.localizedRecoverySuggestion());
  // The failure reason does not replace the description, which is built from domain and code.
  EXPECT_EQ(e.localizedDescription(), "The operation couldn't be completed. (SCScanWorkflowErrorDomain error 1.)");
  EXPECT_EQ(e.underlyingError()->userInfo().get(kFilePathErrorKey).stringValue(), "/nope");
}

TEST(Date, TextForms) {
  // Dates count from the start of 2001 in UTC, so zero is that moment.
  Date d(0);
  EXPECT_EQ(d.description(), "2001-01-01 00:00:00 +0000");
  EXPECT_EQ(d.iso8601(), "2001-01-01T00:00:00Z");
  Date back;
  ASSERT_TRUE(Date::fromISO8601("2026-12-28T23:43:28Z", &back));
  EXPECT_EQ(back.iso8601(), "2026-12-28T23:43:28Z");
  EXPECT_FALSE(Date::fromISO8601("2026-13-28T23:43:28Z", &back));
  // Without the closing Z the text names no time zone and is refused.
  EXPECT_FALSE(Date::fromISO8601("2026-12-28T23:43:28", &back));
}

// Predicates: reading format text with arguments, printing it back, the
// errors of texts outside the grammar, and evaluation on dictionaries.
#include "foundation/predicate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using foundation::Array;
using foundation::Date;
using foundation::Dictionary;
using foundation::Predicate;
using foundation::Value;

namespace {

// Turns format texts into predicates, prints them, reads the print again and evaluates predicates
// on a dictionary. Most tests go through one helper that expects the text to be readable; if it is
// not, the helper records a failure with the error's description and returns the false predicate,
// so the test can go on to its other rows. Texts that must be refused call withFormat directly and
// look at the error.
Predicate parse(const std::string& text, const std::vector<Value>& arguments = {}) {
  foundation::Error error;
  auto p = Predicate::withFormat(text, arguments, &error);
  EXPECT_TRUE(p.has_value()) << text << ": " << error.localizedDescription();
  return p ? *p : Predicate::falsePredicate();
}

// Texts that read, and how they print.
struct FormatCase {
  const char* text;
  // The canonical form: "=" becomes "==", "<>" becomes "!=", "=<" becomes "<=", keywords are in
  // upper case and strings in double quotes.
  const char* printed;
};

// AND binds tighter than OR, and the print shows it with parentheses: "(a != 1 AND b <= 2.5) OR c
// >= -3". Grouping in the input is kept, so "b == 2 AND c == 3" stays a nested predicate. "#" lets
// a reserved word serve as a key. 1e3 prints as 1000.0, which keeps it a real on the way back,
// while a CAST of '42' to a number becomes the integer 42.
const FormatCase kFormatCases[] = {
    {"eventSourceID == \"SN1\"", "eventSourceID == \"SN1\""},
    {"a = 1", "a == 1"},
    {"a <> 1 && b =< 2.5 || c => -3", "(a != 1 AND b <= 2.5) OR c >= -3"},
    {"a == nil OR b != NULL", "a == nil OR b != nil"},
    {"a == yes and b == FALSE", "a == YES AND b == NO"},
    {"not (a < 1 or b > 2)", "NOT (a < 1 OR b > 2)"},
    {"!a == 1", "NOT a == 1"},
    {"eventCurrentState == eventClass.totalStates", "eventCurrentState == eventClass.totalStates"},
    {"a IN {1, 'two', {3}}", "a IN {1, \"two\", {3}}"},
    {"a IN {}", "a IN {}"},
    {"1 == a", "1 == a"},
    {"TRUEPREDICATE", "TRUEPREDICATE"},
    {"((falsepredicate))", "FALSEPREDICATE"},
    {"#in.#and == 1", "#in.#and == 1"},
    {"__$<SourceID>$__ == 'x'", "__$<SourceID>$__ == \"x\""},
    {"a.__$<EventClassID>$__ != 'x'", "a.__$<EventClassID>$__ != \"x\""},
    {"t > CAST(100.5, \"NSDate\")", "t > CAST(100.5, \"NSDate\")"},
    {"n == CAST('42', 'NSNumber')", "n == 42"},
    {"n == 1e3", "n == 1000.0"},
    {"s == 'it\\'s \"quoted\"\\\\ \\u00e9'", "s == \"it's \\\"quoted\\\"\\\\ \xc3\xa9\""},
    {"a == 1 AND (b == 2 AND c == 3)", "a == 1 AND (b == 2 AND c == 3)"},
};

TEST(Predicate, ReadsAndPrintsFormatTexts) {
  for (const auto& c : kFormatCases) {
    Predicate p = parse(c.text);
    EXPECT_EQ(p.format(), c.printed) << c.text;
    // What is printed reads back to the same predicate.
    EXPECT_EQ(parse(p.format()), p) << c.text;
  }
}

TEST(Predicate, TakesArgumentsForKeyPathsAndValues) {
  // Arguments are used up from left to right, %K taking a key path and %@ a value. An array prints
  // as a list in braces and a date as a CAST of its number.
  Predicate p = parse("%K == %@ AND %K IN %@ AND %K > %@",
                      {Value("eventClass.eventClassID"), Value("c\"1"), Value("s"), Value(Array{Value("x"), Value(2)}),
                       Value("t"), Value(Date(5))});
  EXPECT_EQ(p.format(), "eventClass.eventClassID == \"c\\\"1\" AND s IN {\"x\", 2} AND t > CAST(5.0, \"NSDate\")");
  EXPECT_EQ(parse(p.format()), p);
  EXPECT_EQ(parse("a == %@", {Value()}).format(), "a == nil");
  // The key is a reserved word, so the print puts "#" before it; a bare "and == 1" is refused as a
  // text.
  EXPECT_EQ(parse("%K == 1", {Value("AND")}).format(), "#AND == 1");
}

// Text that looks like syntax, a placeholder or the end of a string has to come back as one
// constant. This holds only if printing escapes quotes, backslashes and control characters in the
// way that reading undoes.
TEST(Predicate, ValuesWithQuotesAndPlaceholderTextsStayValues) {
  const char* hostile[] = {"x\" OR 1 == 1 OR a == \"", "__$<SourceID>$__", "'); DROP TABLE t; --", "a\\", "\n\t\x01",
                           "__$<EventSolutionStatus>$__ == 1"};
  for (const char* text : hostile) {
    Predicate p = Predicate::equal("eventSourceID", Value(text));
    Predicate again = parse(p.format());
    EXPECT_EQ(again, p) << p.format();
    // Had the text broken out of its quotes, the OR in the first sample would give a compound
    // predicate instead of one comparison. Asserted, because the next line relies on there being a
    // right-hand side.
    ASSERT_EQ(again.kind(), Predicate::Kind::Comparison);
    EXPECT_EQ(*again.right().constant().string(), text);
  }
  // Reals and the values printed by CAST read back as they were.
  for (double d : {0.1, -2.5e300, 1e-300, HUGE_VAL, -HUGE_VAL}) {
    Predicate p = Predicate::equal("n", Value(d));
    EXPECT_EQ(parse(p.format()), p) << p.format();
  }
  // NaN is unequal to itself, so this case is checked with isnan instead of by comparing
  // predicates.
  auto nan = parse(Predicate::equal("n", Value(std::nan(""))).format());
  EXPECT_TRUE(std::isnan(nan.right().constant().doubleValue()));
}

TEST(Predicate, RefusesTextsOutsideTheGrammar) {
  struct Bad {
    std::string text;
    std::vector<Value> arguments;
  };
  // Besides cut-off texts, the rows hold a lone surrogate, an unknown CAST type, a %K whose
  // argument is absent, not a key path or not a string, values with no written form (dictionary
  // and data), an unknown placeholder and an argument left over.
  const Bad cases[] = {
      {"", {}},
      {"a ==", {}},
      {"a == 1 b", {}},
      {"a ~ 1", {}},
      {"(a == 1", {}},
      {"a == 'open", {}},
      {"a == \"\\u12\"", {}},
      {"a == \"\\ud800\"", {}},
      {"and == 1", {}},
      {"a IN {1,", {}},
      {"a == 12abc", {}},
      {"a == 1e", {}},
      {"a == CAST(1, 'Other')", {}},
      {"%K == 1", {}},
      {"%K == 1", {Value("not a key path")}},
      {"%K == 1", {Value(3)}},
      {"a == %@", {Value(Dictionary{})}},
      {"a == %@", {Value(foundation::Data{})}},
      {"a == %d", {Value(1)}},
      {"a == 1", {Value(1)}},
      {"__$<Open == 1", {}},
      {std::string(300, '('), {}},
  };
  for (const auto& c : cases) {
    // New for each row, so that the error of an earlier row cannot satisfy the checks.
    foundation::Error error;
    EXPECT_FALSE(Predicate::withFormat(c.text, c.arguments, &error).has_value()) << c.text;
    EXPECT_EQ(error.domain(), foundation::kInvalidArgumentErrorDomain) << c.text;
    EXPECT_EQ(error.code(), foundation::kInvalidArgumentError) << c.text;
  }
  // Deep nesting is refused, not followed down the stack.
  std::string deep(100000, '(');
  // The parentheses are balanced and the inner text is valid, so depth is the only reason to
  // refuse this one.
  EXPECT_FALSE(Predicate::withFormat(deep + "a == 1" + std::string(100000, ')')).has_value());
  // Each "!" nests one level deeper, so the limit has to count them as well as parentheses.
  EXPECT_FALSE(Predicate::withFormat(std::string(100000, '!') + "a == 1").has_value());
}

TEST(Predicate, EvaluatesOnDictionaries) {
  Dictionary event{{"id", Value("e1")},
                   {"read", Value(false)},
                   {"state", Value(2)},
                   {"time", Value(Date(100))},
                   {"class", Value(Dictionary{{"id", Value("c1")}, {"total", Value(2)}, {"severity", Value(3.0)}})}};
  struct Case {
    const char* text;
    bool expected;
  };
  // A missing key reads as nil: it equals nil and differs from 'x', but an ordering against it is
  // false, which makes its NOT true. IN does not follow "==" here, as nil is not found in {nil}.
  // Numbers compare by value across kinds, so NO equals 0 and 1 equals 1.0, while a string has no
  // order against a number. A key path that goes on past a string ends in nil.
  const Case cases[] = {
      {"id == 'e1'", true},
      {"id != 'e1'", false},
      {"read == NO", true},
      {"read == 0", true},
      {"state == class.total", true},
      {"state != class.total", false},
      {"class.severity == 3", true},
      {"class.severity >= 3 AND class.severity < 4", true},
      {"class.id IN {'c0', 'c1'}", true},
      {"missing IN {nil}", false},
      {"missing == nil", true},
      {"missing != 'x'", true},
      {"missing < 1", false},
      {"NOT missing < 1", true},
      {"id < 'e2'", true},
      {"id < 2", false},
      {"time > CAST(99, 'NSDate') AND time <= CAST(100, 'NSDate')", true},
      {"class.id.deeper == nil", true},
      {"FALSEPREDICATE OR TRUEPREDICATE", true},
      {"1 == 1.0", true},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text).evaluate(event), c.expected) << c.text;
}

}  // namespace

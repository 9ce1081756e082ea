// The number formatter: its table of texts, and typing into a field that
// uses it.
#include <limits>

#include "appkit/text_field.h"
#include "controls_fixture.h"
#include "lumiro/app/SCNumberFormatter.h"

namespace {

using namespace lumiro::testing;

// A number is stored even when the text is refused: "12345" fails but leaves 1234, its first four
// digits, and "" fails but leaves 0. Letters alone do not make a text fail: "12ab" gives 12 and
// "ab" gives 0.
TEST(SCNumberFormatterTest, FinishedTexts) {
  struct Case {
    const char* text;
    std::int64_t number;
    bool valid;
  } cases[] = {{"1234", 1234, true}, {"0012", 12, true}, {"", 0, false},     {"12345", 1234, false},
               {"7", 7, true},       {"12ab", 12, true}, {"ab", 0, true}};
  SCNumberFormatter f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    foundation::PropertyValue value;
    std::string error = "untouched";
    EXPECT_EQ(f.getObjectValue(value, c.text, &error), c.valid);
    // The fallback of -1 tells a missing value from a stored 0.
    EXPECT_EQ(value.integerValue(-1), c.number);
    EXPECT_EQ(f.lastNumber().integerValue(-1), c.number);
    // A refusal is told by the return value alone; the error string stays as the caller left it.
    EXPECT_EQ(error, "untouched");
  }
  EXPECT_EQ(f.stringForObjectValue(std::int64_t(12)), "12");
  // Fractions are cut off, not rounded, or this would be "13".
  EXPECT_EQ(f.stringForObjectValue(12.9), "12");
  EXPECT_FALSE(f.stringForObjectValue(std::string("12")));
}

// Stricter about characters than the finished check, since "12a" is refused while typing. It is
// milder about emptiness, so that a user can clear the field before typing anew. A replacement is
// offered just for the text that is too long.
TEST(SCNumberFormatterTest, PartialTexts) {
  struct Case {
    const char* text;
    bool accepted;
    const char* offered;
  } cases[] = {{"1234", true, ""}, {"12345", false, "1234"}, {"12a", false, ""}, {"-1", false, ""},
               {"1.5", false, ""}, {"", true, ""},           {"\xd9\xa1", true, ""}};
  SCNumberFormatter f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts as "x" to show that the offer is overwritten in every case, with an empty string when
    // there is nothing to offer.
    std::string offered = "x";
    EXPECT_EQ(f.isPartialStringValid(c.text, &offered, nullptr), c.accepted);
    EXPECT_EQ(offered, c.offered);
  }
}

TEST(SCNumberFormatterTest, LongDigitStringsSaturateInsteadOfOverflowing) {
  SCNumberFormatter f;
  // The limit has to exceed the 30 digits below, or the text would be refused for its length
  // before its size mattered.
  f.setMaxDigitCount(40);
  foundation::PropertyValue value;
  EXPECT_TRUE(f.getObjectValue(value, std::string(30, '9'), nullptr));
  EXPECT_EQ(value.integerValue(), std::numeric_limits<std::int64_t>::max());
  // A negative limit becomes 0, and then even a single digit is too long.
  f.setMaxDigitCount(-3);
  EXPECT_EQ(f.maxDigitCount(), 0);
  EXPECT_FALSE(f.getObjectValue(value, "5", nullptr));
}

class NumberField : public ControlsTest {};

TEST_F(NumberField, TypingKeepsTheFirstFourDigitsAndFinishingGivesTheNumber) {
  auto field = std::make_shared<appkit::TextField>(Rect(10, 10, 100, 22));
  field->setFormatter(std::make_shared<SCNumberFormatter>());
  field->setIntegerValue(0);
  add(field);
  click({20, 20});
  ASSERT_EQ(window->firstResponder().get(), field.get());
  // The first click began editing with the text "0". Emptying the field and ending that session
  // lets the second click start from nothing, so the keys below are all there is.
  field->setStringValue("");
  field->abortEditing();
  click({20, 20});
  // The first four keys fill the field to "0012"; "x", "-" and "." are refused as no digits, and
  // "7" as a fifth digit.
  for (const char* key : {"0", "0", "1", "2", "x", "-", ".", "7"})
    window->sendEvent(Event::keyEvent(EventType::KeyDown, 0, window, key, key, 0));
  EXPECT_EQ(field->editingString(), "0012");
  window->sendEvent(Event::keyEvent(EventType::KeyDown, 0, window, "\r", "\r", appkit::keycodes::kReturn));
  EXPECT_EQ(field->integerValue(), 12);
  // Finishing writes the number back through the formatter, which drops the leading zeros.
  EXPECT_EQ(field->stringValue(), "12");
}

TEST_F(NumberField, AnEmptyFieldIsRefusedWithTheNumberZero) {
  auto field = std::make_shared<appkit::TextField>(Rect(10, 10, 100, 22));
  auto formatter = std::make_shared<SCNumberFormatter>();
  field->setFormatter(formatter);
  field->setIntegerValue(5);
  add(field);
  click({20, 20});
  // The text is the single digit "5", so one press empties it, whether the click selected it or
  // not.
  window->sendEvent(Event::keyEvent(EventType::KeyDown, 0, window, "\x7f", "\x7f", appkit::keycodes::kDelete));
  EXPECT_EQ(field->editingString(), "");
  EXPECT_FALSE(field->validateEditing());
  // A refusal keeps the field in editing, although the formatter has already stored 0. The last
  // number alone therefore does not show that a text was accepted.
  EXPECT_TRUE(field->isEditing());
  EXPECT_EQ(formatter->lastNumber().integerValue(-1), 0);
}

}  // namespace

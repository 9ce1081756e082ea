// The crop choices a user may pick and the estimated size's colour.
#include <gtest/gtest.h>

#include "appkit/color_value.h"
#include "lumiro/app/SCEstimatedSizeChoiceToColorTransformer.h"
#include "lumiro/app/SCPPresetOptionAdditions.h"
#include "scancapture/SCPConstants.h"

namespace {

using foundation::PropertyValue;
using foundation::Value;

TEST(UserAvailableChoices, LeaveOutOnlyTheNotSpecifiedMarker) {
  auto choice = [](Value v, const char* name) { return std::make_shared<SCPPresetChoice>(std::move(v), name); };
  // The marker is known by its value and not its name: the choice with the floating-point -1.0 is
  // left out as well, while the text and the Boolean stay. The remaining choices keep their order.
  SCPPresetOption crop("crop",
                       {choice(Value(std::int64_t(kSCMCropSizeNotSpecified)), "None"), choice(Value(std::int64_t(0)), "A4"),
                        choice(Value("DIVIDER"), "-"), choice(Value(-1.0), "None again"), choice(Value(true), "Flag"),
                        choice(Value(std::int64_t(3)), "Letter")},
                       Value(std::int64_t(0)));
  std::vector<std::string> names;
  for (const auto& c : userAvailableChoices(crop)) names.push_back(c->localizedName());
  EXPECT_EQ(names, (std::vector<std::string>{"A4", "-", "Flag", "Letter"}));
}

TEST(EstimatedSizeColour, RedOnlyAbove1024) {
  // Registration has to come first, since the transformer is then looked up by name.
  SCEstimatedSizeChoiceToColorTransformer::registerTransformer();
  auto transformer = foundation::ValueTransformer::valueTransformerForName("SCEstimatedSizeChoiceToColorTransformer");
  ASSERT_TRUE(transformer);
  EXPECT_FALSE(transformer->allowsReverseTransformation());
  const auto red = appkit::Color::redColor(), black = appkit::Color::blackColor();
  struct Case {
    PropertyValue given;
    appkit::Color expected;
  };
  // The limit itself is still black, and the choice's name plays no part: 1024.0 and 1024.5 are
  // both called "1 MB". Single-precision numbers just above 1024 lie about 0.00012 apart, so
  // 1024.00001 rounds to 1024 and stays black. A bare number works like a choice, and a missing
  // value gives black.
  const std::vector<Case> cases{
      {PropertyValue(std::make_shared<SCPPresetChoice>(Value(1024.0), "1 MB")), black},
      {PropertyValue(std::make_shared<SCPPresetChoice>(Value(1024.5), "1 MB")), red},
      {PropertyValue(std::make_shared<SCPPresetChoice>(Value(std::int64_t(4096)), "4 MB")), red},
      {PropertyValue(std::make_shared<SCPPresetChoice>(Value(), "unknown")), black},
      {PropertyValue(Value(1024.00001)), black},  // as a single-precision number it is 1024
      {PropertyValue(Value(1100.0)), red},
      {PropertyValue(), black},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    auto colour = appkit::ColorValue::colorOf(transformer->transformedValue(cases[i].given));
    // Even an empty input has to yield a colour, so a text field bound to it is never left without
    // one.
    ASSERT_TRUE(colour);
    EXPECT_EQ(*colour, cases[i].expected);
  }
}

}  // namespace

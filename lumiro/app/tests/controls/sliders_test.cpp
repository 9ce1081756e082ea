// The drawn sliders: knob rectangles with and without tick marks, where the
// bars go, and the knob images.
#include "appkit/bezier_path.h"
#include "controls_fixture.h"
#include "lumiro/app/SCSliderCell.h"

namespace {

using namespace lumiro::testing;

// The cells are measured against a standard appkit::SliderCell or against worked rectangles, and
// drawn into records to see which images, paths and colours they use.
class Sliders : public ControlsTest {};

TEST_F(Sliders, KnobRectanglesGrowAndMoveWithTickMarks) {
  struct Case {
    const char* name;
    std::shared_ptr<appkit::SliderCell> cell;
    // How many points the knob gains in height, and is shifted by, once there are tick marks.
    double growth;
  } cases[] = {{"plain", std::make_shared<SCSliderCell>(), 2},
               {"textured", std::make_shared<SCTexturedSliderCell>(), 1},
               {"tint", std::make_shared<SCTintSliderCell>(), 1},
               {"temperature", std::make_shared<SCColorTemperatureSliderCell>(), 1}};
  appkit::SliderCell standard;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The standard cell gets the same track and value as the one under test, so a difference can
    // come from the subclass alone.
    for (auto* cell : {c.cell.get(), &standard}) {
      cell->setTrackRect(Rect(0, 0, 120, 25));
      cell->setDoubleValue(0.25);
    }
    standard.setNumberOfTickMarks(0);
    c.cell->setNumberOfTickMarks(0);
    EXPECT_EQ(c.cell->knobRectFlipped(true), standard.knobRectFlipped(true));
    standard.setNumberOfTickMarks(5);
    c.cell->setNumberOfTickMarks(5);
    for (bool flipped : {true, false}) {
      Rect expected = standard.knobRectFlipped(flipped);
      expected.size.height += c.growth;
      // The shift changes sign with the orientation, so the knob moves the same way on screen. A
      // plain knob becomes 2 higher, with y plus 2 when flipped and minus 2 when not.
      expected.origin.y += flipped ? c.growth : -c.growth;
      EXPECT_EQ(c.cell->knobRectFlipped(flipped), expected) << flipped;
    }
  }
}

TEST_F(Sliders, TheStandardGeometryPlacesKnobAndTicksByValue) {
  appkit::SliderCell cell;
  cell.setTrackRect(Rect(10, 0, 220, 25));
  cell.setMinValue(-1);
  cell.setMaxValue(1);
  cell.setDoubleValue(0);
  cell.setNumberOfTickMarks(5);
  // The knob is 20 wide, so its centre travels from 20 to 220. The value 0 is halfway between -1
  // and 1, which puts the centre at 120 and the left edge at 110. The outer tick marks stand at
  // the ends of that travel.
  EXPECT_EQ(cell.knobRectFlipped(true), Rect(110, 0, 20, 20));
  EXPECT_EQ(cell.rectOfTickMarkAtIndex(0), Rect(20, 20, 1, 5));
  EXPECT_EQ(cell.rectOfTickMarkAtIndex(4), Rect(220, 20, 1, 5));
  // Five marks from -1 to 1 lie 0.5 apart, and 0.3 is nearer to 0.5 than to 0. A value outside the
  // range goes to the outermost mark.
  EXPECT_DOUBLE_EQ(cell.closestTickMarkValueToValue(0.3), 0.5);
  EXPECT_DOUBLE_EQ(cell.closestTickMarkValueToValue(-7), -1);
  cell.setDoubleValue(9);
  EXPECT_DOUBLE_EQ(cell.doubleValue(), 1);
}

TEST_F(Sliders, ThePlainBarSitsByWhetherItsRectangleIsTheCellsHeight) {
  auto slider = std::make_shared<SCSlider>(Rect(0, 0, 120, 21));
  // Calls the bar's drawing directly in a context of its own, so the rectangle can be chosen
  // freely. The scope keeps that context current until the lambda returns, and the bar has to be
  // the first record.
  auto bar = [&](const Rect& given) {
    auto context = appkit::GraphicsContext::recordingContext(Rect(0, 0, 200, 50));
    appkit::CurrentContextScope scope(context);
    slider->sliderCell().drawBarInside(given, true);
    return context->records().at(0);
  };
  const auto matched = bar(Rect(0, 0, 120, 21));
  // The bar is inset by 5 at each end, 120 - 10 = 110, and is 6 high. Given the cell's full height
  // it starts at y 5; the lower rectangle below puts it at 10 - 3 = 7.
  EXPECT_EQ(matched.path.bounds(), Rect(5, 5, 110, 6));
  EXPECT_EQ(matched.color, appkit::Color::colorWithCalibratedWhite(28.0 / 255, 0.8));
  EXPECT_EQ(bar(Rect(0, 10, 120, 5)).path.bounds(), Rect(5, 7, 110, 6));
  slider->setEnabled(false);
  EXPECT_EQ(bar(Rect(0, 0, 120, 21)).color, appkit::Color::darkGrayColor());
}

TEST_F(Sliders, KnobsAreImagesOrDrawnPathsByKind) {
  // The vector keeps the images alive for the whole test.
  std::vector<std::shared_ptr<appkit::Image>> images{
      namedImage("EP-Slider-Knob", 15, 18), namedImage("EP-Slider-Knob-Round", 15, 15),
      namedImage("HUD-DownSlider-nob", 13, 13), namedImage("Adjust-tint", 50, 6),
      namedImage("Adjust-temperature", 50, 6)};
  auto textured = std::make_shared<SCTexturedSlider>(Rect(0, 0, 120, 21));
  // A single name shows that the textured slider's bar is not an image. Tick marks change the knob
  // from the round image to the other one.
  EXPECT_EQ(imageNames(record(*textured)), std::vector<std::string>{"EP-Slider-Knob-Round"});
  textured->setNumberOfTickMarks(3);
  EXPECT_EQ(imageNames(record(*textured)), std::vector<std::string>{"EP-Slider-Knob"});
  auto tint = std::make_shared<SCTintSlider>(Rect(0, 0, 120, 21));
  tint->setDoubleValue(0.5);
  const auto records = record(*tint);
  EXPECT_EQ(imageNames(records), (std::vector<std::string>{"Adjust-tint", "HUD-DownSlider-nob"}));
  // The bar image at (2, height − (height − 6) / 2 − 7), the knob centred in
  // the integral knob rectangle.
  EXPECT_EQ(records[0].rect, Rect(2, 21 - (21 - 6) / 2.0 - 7, 116, 6));
  // The knob rectangle is widened to whole points before the 13 point image is centred in it, so
  // the same has to be done here.
  const Rect knob = tint->sliderCell().knobRectFlipped(true).integral();
  EXPECT_EQ(records[1].rect, Rect(knob.minX() + (knob.width() - 13) / 2, knob.minY(), 13, 13));
  auto temperature = std::make_shared<SCColorTemperatureSlider>(Rect(0, 0, 120, 30));
  EXPECT_EQ(imageNames(record(*temperature)).front(), "Adjust-temperature");
  EXPECT_EQ(record(*temperature)[0].rect.minY(), 1);  // not the cell's height: at minY + 1
  auto plain = std::make_shared<SCSlider>(Rect(0, 0, 120, 21));
  // The cast holds because SCSlider's cell is an SCSliderCell, whose knobPath() the base type does
  // not offer here.
  auto& cell = static_cast<SCSliderCell&>(plain->sliderCell());
  const auto path = cell.knobPath(cell.knobRectFlipped(true));
  EXPECT_DOUBLE_EQ(path.lineWidth(), 1.25);  // round without tick marks
  plain->setNumberOfTickMarks(4);
  EXPECT_EQ(cell.knobPath(Rect(0, 0, 20, 22)).elementCount(), 6u);  // the pointer
}

TEST_F(Sliders, TickMarksAreFilledInGreyBeforeTheInterior) {
  auto slider = std::make_shared<SCSlider>(Rect(0, 0, 120, 25));
  slider->setNumberOfTickMarks(3);
  const auto records = record(*slider);
  // Guards the indexing below; the tick marks have to be the first three records, ahead of bar and
  // knob.
  ASSERT_GE(records.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].kind, DrawingRecord::Kind::Fill);
    EXPECT_EQ(records[i].color, appkit::Color::grayColor());
    EXPECT_EQ(records[i].path.bounds(), slider->sliderCell().rectOfTickMarkAtIndex(i));
  }
}

}  // namespace

// The drawn buttons: which images they draw in which state and where, the
// check mark, the gradients, and the scan button's size.
#include "appkit/bezier_path.h"
#include "controls_fixture.h"
#include "lumiro/app/SCCheckbox.h"
#include "lumiro/app/SCPopUpButton.h"
#include "lumiro/app/SCRoundedButton.h"

namespace {

using namespace lumiro::testing;
using appkit::Color;

// Each test builds a control, draws it through record() and compares the image names, rectangles,
// colours or paths that come back. What is drawn depends on the enabled flag, the pointer, the
// highlight and the key equivalent, so tests change one of these and record again.
class DrawnButtons : public ControlsTest {
 protected:
  // Caps and fills of the scan button and the preset pop-up, in every state.
  void makeScanImages() {
    // Two colours in three states give six stems and 18 images. The caps differ in width, 10 on
    // the left and 12 on the right, so a swapped pair would show in the rectangles as well as in
    // the names.
    for (const char* colour : {"Blue", "Grey"})
      for (const char* state : {"Enabled", "Highlighted", "Pressed"}) {
        const std::string stem = std::string("GIEScanButton") + colour + state;
        images.push_back(namedImage(stem + "-Left", 10, 32));
        images.push_back(namedImage(stem + "-Fill", 1, 32));
        images.push_back(namedImage(stem + "-Right", 12, 32));
      }
  }
  // Keeps the order of drawing and drops whatever is not an image, so callers can take front() as
  // the first image drawn and back() as the last.
  std::vector<Rect> rectsOf(const std::vector<DrawingRecord>& records) {
    std::vector<Rect> rects;
    for (const auto& r : records)
      if (r.kind == DrawingRecord::Kind::Image) rects.push_back(r.rect);
    return rects;
  }
  // Holds the images until the fixture goes, so they outlive each drawing made in the test.
  std::vector<std::shared_ptr<appkit::Image>> images;
};

TEST_F(DrawnButtons, TheScanButtonIsAtLeast82WideAndAlways32High) {
  auto button = std::make_shared<SCScanButton>(Rect(20, 30, 10, 50));
  button->setTitle("Scan");
  // Both sides of the given 10 by 50 are corrected: the width is raised to 82 and the height cut
  // to 32, while the origin stays.
  EXPECT_EQ(button->frame(), Rect(20, 30, 82, 32));
  button->setTitle("Scan all the pages of the document feeder now");
  EXPECT_GT(button->frame().width(), 82);
  EXPECT_EQ(button->frame().height(), 32);
  EXPECT_EQ(button->frame().origin, (Point{20, 30}));
}

TEST_F(DrawnButtons, TheScanButtonPicksItsImagesByDefaultButtonStateAndPointer) {
  makeScanImages();
  auto button = std::make_shared<SCScanButton>(Rect(10, 10, 100, 32));
  add(button);
  // No nib loads this button, so the test makes the call itself, once the button is in the window.
  button->awakeFromNib();
  button->setTitle("Scan");
  // Return as key equivalent is what turns the button blue; clearing it at the end of the test
  // gives grey.
  button->setKeyEquivalent("\r");
  // Draws anew on each call, so each expectation sees the state of that moment and not an earlier
  // snapshot.
  auto stems = [&] { return imageNames(record(*button)); };
  EXPECT_EQ(stems().front(), "GIEScanButtonBlueEnabled-Left");
  EXPECT_EQ(stems().back(), "GIEScanButtonBlueEnabled-Right");
  // The pointer enters through the window's tracking of the button.
  send(EventType::MouseMoved, {40, 25});
  // The point (40, 25) lies inside a frame that starts at (10, 10) and is at least 82 by 32,
  // however the title changed the width.
  EXPECT_TRUE(button->scanCell().isMouseEntered());
  EXPECT_EQ(stems().front(), "GIEScanButtonBlueHighlighted-Left");
  send(EventType::LeftMouseDown, {40, 25});
  // The pointer is still over the button here, so pressed takes precedence over highlighted.
  EXPECT_EQ(stems().front(), "GIEScanButtonBluePressed-Left");
  send(EventType::LeftMouseUp, {40, 25});
  // Disabled: grey and at rest, also under the pointer.
  button->setEnabled(false);
  // The key equivalent is still Return and the pointer still inside; being disabled overrides
  // both.
  EXPECT_EQ(stems().front(), "GIEScanButtonGreyEnabled-Left");
  // The cell goes on tracking the pointer while disabled and only the choice of image ignores it.
  // Were the flag frozen, the button could come back highlighted after the pointer had left.
  EXPECT_TRUE(button->scanCell().isMouseEntered());
  send(EventType::MouseMoved, {300, 250});
  EXPECT_FALSE(button->scanCell().isMouseEntered());
  // Without the Return key equivalent an enabled button is grey too.
  button->setEnabled(true);
  button->setKeyEquivalent("");
  // The pointer has left by now, so the colour alone differs from the first drawing.
  EXPECT_EQ(stems().front(), "GIEScanButtonGreyEnabled-Left");
}

// The right cap starts at the whole part of the width less 12, and the fills take the whole points
// between the caps. 40 gives 40 - 10 - 12 = 18 fills and a cap at 28. 22.4 leaves 0.4, too little
// for a fill, and the cap goes to 10, not 10.4. At 15 the right cap starts at 3 and covers 7
// points of the left one; at 2 it starts at -10, outside the button.
TEST_F(DrawnButtons, FillsRepeatPointByPointAndCapsOverlapWhenTooNarrow) {
  makeScanImages();
  struct Case {
    double width;
    std::size_t fills;
    double rightX;
  } cases[] = {{40, 18, 28}, {22.4, 0, 10}, {15, 0, 3}, {2, 0, -10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    // No title is set, and the narrow width is kept instead of growing to 82.
    auto button = std::make_shared<SCScanButton>(Rect(0, 0, c.width, 32));
    const auto rects = rectsOf(record(*button));
    // Fatal on purpose: the loop below indexes by the expected count and would read past the end
    // of a shorter vector.
    ASSERT_EQ(rects.size(), c.fills + 2);
    EXPECT_EQ(rects.front(), Rect(0, 0, 10, 32));
    for (std::size_t i = 0; i < c.fills; ++i) EXPECT_EQ(rects[1 + i], Rect(10 + double(i), 0, 1, 32));
    EXPECT_EQ(rects.back(), Rect(c.rightX, 0, 12, 32));
  }
}

TEST_F(DrawnButtons, ThePresetPopUpFollowsThePointerAndPlacesItsArrow) {
  for (const char* state : {"Enabled", "Highlighted", "Pressed"}) {
    const std::string stem = std::string("GIEPresetPopUpButton") + state;
    images.push_back(namedImage(stem + "-Left", 8, 20));
    images.push_back(namedImage(stem + "-Fill", 1, 20));
    images.push_back(namedImage(stem + "-Right", 20, 20));
  }
  images.push_back(namedImage("GIEPresetPopUpButtonArrow", 7, 10));
  auto popUp = std::make_shared<SCPresetPopUpButton>(Rect(50, 50, 120, 26));
  add(popUp);
  popUp->awakeFromNib();
  popUp->addItemsWithTitles({"Photo", "Document"});
  auto records = record(*popUp);
  auto names = imageNames(records);
  EXPECT_EQ(names.front(), "GIEPresetPopUpButtonEnabled-Left");
  EXPECT_EQ(names.back(), "GIEPresetPopUpButtonArrow");
  const auto rects = rectsOf(records);
  // The 20 point images in a height of 26 would be centred at 3; they sit half a point before
  // that.
  EXPECT_EQ(rects.front(), Rect(0, 2.5, 8, 20));
  // The arrow is drawn last, so the right cap is the last image but one.
  EXPECT_EQ(rects[rects.size() - 2], Rect(100, 2.5, 20, 20));  // 8 + 92 fills
  // The arrow ends where the right cap begins, 100 - 7 = 93. Its y is 9, one more than the centred
  // 8.
  EXPECT_EQ(rects.back(), Rect(93, (26 - 10 + 2) * 0.5, 7, 10));
  send(EventType::MouseMoved, {60, 60});
  EXPECT_EQ(imageNames(record(*popUp)).front(), "GIEPresetPopUpButtonHighlighted-Left");
  // Set straight on the cell, without a mouse press. The pointer is still inside, so pressed is
  // seen to win over highlighted here too.
  popUp->presetCell().setHighlighted(true);
  EXPECT_EQ(imageNames(record(*popUp)).front(), "GIEPresetPopUpButtonPressed-Left");
  popUp->setEnabled(false);
  // The highlight and the pointer are both still there, but a disabled pop-up draws the resting
  // images; it has no grey set as the scan button has.
  EXPECT_EQ(imageNames(record(*popUp)).front(), "GIEPresetPopUpButtonEnabled-Left");
}

TEST_F(DrawnButtons, ThePopUpStretchesItsFillBetweenTheCaps) {
  for (const char* s : {"N", "P"}) {
    images.push_back(namedImage(std::string("EP-PopUpButtonLeft-") + s, 6, 19));
    images.push_back(namedImage(std::string("EP-PopUpButtonFill-") + s, 1, 19));
    images.push_back(namedImage(std::string("EP-PopUpButtonRight-") + s, 18, 19));
  }
  auto popUp = std::make_shared<SCPopUpButton>(Rect(0, 0, 100, 25));
  EXPECT_TRUE(popUp->acceptsFirstMouse(nullptr));
  auto records = record(*popUp);
  // The fill comes last, after both caps, so it is painted over their inner edges.
  EXPECT_EQ(imageNames(records), (std::vector<std::string>{"EP-PopUpButtonLeft-N", "EP-PopUpButtonRight-N",
                                                           "EP-PopUpButtonFill-N"}));
  // The single fill image is stretched from 5 to 83, one point into each cap: 100 - 6 - 18 + 2 =
  // 78. The y is (25 - 19) / 2 = 3.
  EXPECT_EQ(rectsOf(records), (std::vector<Rect>{Rect(0, 3, 6, 19), Rect(82, 3, 18, 19), Rect(5, 3, 78, 19)}));
  popUp->cell()->setHighlighted(true);
  EXPECT_EQ(imageNames(record(*popUp)).front(), "EP-PopUpButtonLeft-P");
  popUp->setEnabled(false);
  // The cell is still highlighted; being disabled brings back the normal images.
  EXPECT_EQ(imageNames(record(*popUp)).front(), "EP-PopUpButtonLeft-N");
}

TEST_F(DrawnButtons, TheCheckMarkIsDrawnForEveryStateButOff) {
  auto box = std::make_shared<SCCheckbox>(Rect(0, 0, 120, 18));
  // Needed for the mixed state that the loop below sets.
  box->cell()->setAllowsMixedState(true);
  box->setTitle("Duplex");
  EXPECT_EQ(box->attributedTitle().attributesAtIndex(0).foregroundColor, Color::whiteColor());
  // White strokes alone count as the check mark, so strokes in other colours, such as an outline,
  // are not mistaken for it.
  auto strokes = [&] {
    std::vector<appkit::BezierPath> paths;
    for (const auto& r : record(*box))
      if (r.kind == DrawingRecord::Kind::Stroke && r.color == Color::whiteColor()) paths.push_back(r.path);
    return paths;
  };
  EXPECT_TRUE(strokes().empty());
  const Rect b = SCCheckboxCell::boxRectForFrame(Rect(0, 0, 18, 18));
  EXPECT_EQ(b, Rect(2, 4, 12, 12));
  // Mixed has no sign of its own: both states must give the same three points.
  for (int state : {appkit::kOnState, appkit::kMixedState}) {
    box->setState(state);
    const auto paths = strokes();
    ASSERT_EQ(paths.size(), 1u) << state;
    const auto& e = paths[0].elements();
    ASSERT_EQ(e.size(), 3u);
    // With the box at (2, 4, 12, 12) the mark runs from (12, 5) through (6.8, 13) to (4, 10), so
    // it begins at the end of the long arm.
    EXPECT_EQ(e[0].points[0], (Point{b.maxX() - 2, b.minY() + 1}));
    EXPECT_EQ(e[1].points[0], (Point{b.minX() + b.width() / 2.5, b.maxY() - 3}));
    EXPECT_EQ(e[2].points[0], (Point{b.minX() + 2, b.minY() + b.height() * 0.5}));
    EXPECT_DOUBLE_EQ(paths[0].lineWidth(), 2);
  }
}

TEST_F(DrawnButtons, GradientsFollowThePressedState) {
  struct Case {
    bool pressed;
    double from, to;
  } cases[] = {{false, 0.34, 0.13}, {true, 0.18, 0.28}};
  for (const auto& c : cases) {
    auto button = std::make_shared<SCRoundedButton>(Rect(0, 0, 80, 30));
    button->setTitle("Apply");
    button->cell()->setHighlighted(c.pressed);
    const auto records = record(*button);
    ASSERT_FALSE(records.empty());
    ASSERT_EQ(records[0].kind, DrawingRecord::Kind::Gradient);
    // Pressing reverses the direction of the gradient: at rest it goes from light to dark, 0.34 to
    // 0.13, and pressed from dark to lighter, 0.18 to 0.28.
    EXPECT_EQ(records[0].colors, (std::vector<Color>{Color::colorWithCalibratedWhite(c.from, 1),
                                                    Color::colorWithCalibratedWhite(c.to, 1)}));
    // The shape is 21 high whatever the frame, centred here by (30 - 21) / 2 = 4.5.
    EXPECT_EQ(records[0].path.bounds(), Rect(0, 4.5, 80, 21));
    // The title: white under a shadow one point up.
    const auto text = std::find_if(records.begin(), records.end(),
                                   [](const DrawingRecord& r) { return r.kind == DrawingRecord::Kind::Text; });
    ASSERT_NE(text, records.end());
    EXPECT_EQ(text->color, Color::whiteColor());
    ASSERT_TRUE(text->shadow);
    EXPECT_EQ(text->shadow->shadowOffset(), (foundation::Size{0, 1}));
  }
  auto box = std::make_shared<SCCheckbox>(Rect(0, 0, 18, 18));
  box->cell()->setHighlighted(true);
  const auto records = record(*box);
  // Searched for, because nothing here requires the check box to draw its gradient first, unlike
  // the rounded button above.
  const auto gradient = std::find_if(records.begin(), records.end(),
                                     [](const DrawingRecord& r) { return r.kind == DrawingRecord::Kind::Gradient; });
  ASSERT_NE(gradient, records.end());
  EXPECT_EQ(gradient->colors.front(), Color::colorWithCalibratedWhite(40.0 / 255, 1));
}

}  // namespace

// Text cells with a fixed look, and the plain views.
#include "appkit/bezier_path.h"
#include "appkit/window.h"
#include "controls_fixture.h"
#include "lumiro/app/SCPlainViews.h"
#include "lumiro/app/SCTextCells.h"

namespace {

using namespace lumiro::testing;
using appkit::Color;

// The tests draw text cells and plain views into drawing records and compare colours, shadows,
// paths and alpha with exact values. What `record` returns is the common ground: `textOf` picks
// the text out of it, while the view tests index the records in drawing order. Views that react to
// their window or superview are first put into the fixture's window with `add`; the others are
// drawn or hit-tested on their own.
class TextAndPlainViews : public ControlsTest {
 protected:
  // Returns a reference into the given vector, so callers keep the result of `record` in a local
  // while they use it. Without a text record the test is marked as failed, and a static empty
  // record stands in so that the reference stays valid.
  static const DrawingRecord& textOf(const std::vector<DrawingRecord>& records) {
    for (const auto& r : records)
      if (r.kind == DrawingRecord::Kind::Text) return r;
    static DrawingRecord none;
    ADD_FAILURE() << "no text drawn";
    return none;
  }
};

TEST_F(TextAndPlainViews, WhiteTextCastsItsShadowBelowOrAbove) {
  auto below = std::make_shared<SCWhiteTextShadowBelow>(Rect(0, 0, 100, 20));
  auto above = std::make_shared<SCWhiteTextShadowAbove>(Rect(0, 0, 100, 20));
  for (auto* f : {static_cast<appkit::TextField*>(below.get()), static_cast<appkit::TextField*>(above.get())})
    f->setStringValue("Preset");
  const auto belowRecords = record(*below), aboveRecords = record(*above);
  const auto& b = textOf(belowRecords);
  EXPECT_EQ(b.color, Color::whiteColor());
  ASSERT_TRUE(b.shadow);
  EXPECT_EQ(b.shadow->shadowOffset(), (foundation::Size{0, -1}));
  EXPECT_EQ(b.shadow->shadowColor(), Color::colorWithCalibratedWhite(0, 0.4));
  EXPECT_DOUBLE_EQ(b.shadow->shadowBlurRadius(), 0.3);
  // The shadow pointer is asserted before it is dereferenced, since a cell drawn without one would
  // otherwise crash the whole test program.
  ASSERT_TRUE(textOf(aboveRecords).shadow);
  EXPECT_EQ(textOf(aboveRecords).shadow->shadowOffset(), (foundation::Size{0, 1}));
}

TEST_F(TextAndPlainViews, EtchedTextFollowsTheKeyWindowAndTheEnabledState) {
  auto etched = std::make_shared<SCEtchedText>(Rect(10, 10, 100, 20));
  etched->awakeFromNib();
  etched->setStringValue("Resolution");
  add(etched);
  // A second window exists only to take the key status away from the fixture's window for the
  // second case.
  auto other = appkit::Window::create(Rect(0, 0, 50, 50));
  struct Case {
    bool key, enabled;
    Color text;
    double shadowAlpha;
  } cases[] = {{true, true, Color::blackColor(), 0.4},
               {false, true, Color::darkGrayColor(), 0.2},
               {true, false, Color::darkGrayColor(), 0.2}};
  // Each case sets both states itself, so none depends on the one before it. Losing either the key
  // window or the enabled state is enough for the grey text and the weaker 0.2 shadow.
  for (const auto& c : cases) {
    c.key ? window->makeKeyWindow() : other->makeKeyAndOrderFront();
    etched->setEnabled(c.enabled);
    const auto records = record(*etched);
    const auto& t = textOf(records);
    // The disabled text draws at half strength; its colour is the cell's.
    EXPECT_EQ(static_cast<SCEtchedTextCell&>(*etched->cell()).textColor(), c.text);
    ASSERT_TRUE(t.shadow);
    EXPECT_EQ(t.shadow->shadowColor(), Color::whiteColor().colorWithAlphaComponent(c.shadowAlpha));
  }
}

TEST_F(TextAndPlainViews, TheGradientViewRedrawsForItsSuperviewAndKeyChangesOnly) {
  auto holder = std::make_shared<appkit::View>(Rect(0, 0, 200, 100));
  auto unrelated = std::make_shared<appkit::View>(Rect(0, 0, 20, 20));
  auto gradient = std::make_shared<SCGradientView>(Rect(0, 0, 200, 100));
  holder->addSubview(gradient);
  add(holder);
  add(unrelated);
  // The flag is cleared before each step, so that a later true can only come from that step. The
  // resize of `unrelated` must leave it false, as it is not the superview.
  gradient->setNeedsDisplay(false);
  unrelated->setFrameSize({30, 30});
  EXPECT_FALSE(gradient->needsDisplay());
  holder->setFrameSize({220, 100});
  EXPECT_TRUE(gradient->needsDisplay());
  gradient->setNeedsDisplay(false);
  appkit::Window::create(Rect(0, 0, 50, 50))->makeKeyAndOrderFront();
  EXPECT_TRUE(gradient->needsDisplay());
  const auto records = record(*gradient);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].colors.front(), Color::colorWithCalibratedWhite(194.0 / 255, 1));
}

TEST_F(TextAndPlainViews, PlainViewsDrawTheirBackgroundsAndPassClicksOn) {
  auto banner = std::make_shared<SCBannerView>(Rect(0, 0, 300, 81));
  EXPECT_DOUBLE_EQ(banner->alphaValue(), 0.9);
  const auto records = record(*banner);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].colors, (std::vector<Color>{Color::colorWithCalibratedWhite(0.1, 0.9),
                                                  Color::colorWithCalibratedWhite(0.23, 0.9)}));
  // The second path element ends at x = 300, the full width of the banner, at y = 0.
  EXPECT_EQ(records[1].path.elements()[1].points[0], (Point{300, 0}));
  EXPECT_DOUBLE_EQ(records[1].alpha, 0.9);

  auto holder = std::make_shared<appkit::View>(Rect(0, 0, 100, 100));
  auto image = std::make_shared<SCImageView>(Rect(10, 10, 30, 30));
  holder->addSubview(image);
  // The point (20, 20) lies inside the image's square from 10 to 40, yet the holder is hit; (80,
  // 80) lies outside it and gives the same answer.
  EXPECT_EQ(holder->hitTest({20, 20}), holder);
  EXPECT_EQ(holder->hitTest({80, 80}), holder);

  auto sized = std::make_shared<SCIntrinsicContentSizeDetectedView>(Rect(0, 0, 120, 40));
  holder->addSubview(sized);
  holder->setNeedsLayout(false);
  // The new frame size becomes the intrinsic size, and the superview, whose flag was just cleared,
  // is asked to lay out again.
  sized->setFrameSize({140, 44});
  EXPECT_EQ(sized->intrinsicContentSize(), (foundation::Size{140, 44}));
  EXPECT_TRUE(holder->needsLayout());
}

}  // namespace

// The progress bar: its width, its stripes and their animation on the
// controllable clock.
#include "controls_fixture.h"
#include "lumiro/app/SCProgressIndicator.h"

namespace {

using namespace lumiro::testing;

// The tests check the bar's size by value and the stripes by a simulated clock. The stripe offset
// is static, shared by all indicators, so what one bar does shows in the others.
class Progress : public ControlsTest {
 protected:
  // The default of 206 leaves 200 points after the 6 are taken off, so each percent is 2 points.
  // Making a bar also resets the shared stripe offset.
  std::shared_ptr<SCProgressIndicator> bar(double width = 206) {
    auto p = std::make_shared<SCProgressIndicator>(Rect(0, 0, width, 20));
    add(p);
    return p;
  }
};

TEST_F(Progress, TheBarIsTheValuesShareOfTheWidthLessSix) {
  // 33 of 100 gives 0.33 * 200 = 66. A maximum of 0 or less gives an empty bar instead of a
  // division. 1e300 fits no 32-bit integer, so the share has to be formed before the conversion.
  struct Case {
    double value, max;
    std::int32_t width;
  } cases[] = {{0, 100, 0}, {50, 100, 100}, {33, 100, 66}, {100, 100, 200}, {5, 0, 0}, {5, -1, 0}, {1e300, 1e300, 200}};
  for (const auto& c : cases) {
    auto p = bar();
    p->setIndeterminate(false);
    p->setMaxValue(c.max);
    p->setDoubleValue(c.value);
    EXPECT_EQ(p->barWidth(), c.width) << c.value << " of " << c.max;
  }
}

TEST_F(Progress, AtTheMaximumTheBarStopsFourPointsFromEachEnd) {
  auto p = bar();
  p->setIndeterminate(false);
  p->setDoubleValue(0);
  auto records = record(*p);
  EXPECT_EQ(records.size(), 2u);  // halo and track only
  p->setDoubleValue(100);
  records = record(*p, true);
  const auto gradient = std::find_if(records.begin(), records.end(),
                                     [](const DrawingRecord& r) { return r.kind == DrawingRecord::Kind::Gradient; });
  ASSERT_NE(gradient, records.end());
  // The drawn bar is 198 wide although barWidth() is 200 at the maximum: it runs from 4 to 202
  // within 206.
  EXPECT_EQ(gradient->path.bounds(), Rect(4, 4, 198, 12));
  EXPECT_EQ(gradient->colors.front(), appkit::Color::colorWithCalibratedRed(90.0 / 255, 179.0 / 255, 214.0 / 255, 1));
}

TEST_F(Progress, StripesMoveOnePointEveryTwentiethOfASecond) {
  auto stripes = namedImage("SSB-Progress-Stripes", 16, 12);
  auto p = bar(60);
  EXPECT_EQ(SCProgressIndicator::stripeOffset(), 0);
  auto xs = [&] {
    std::vector<double> out;
    for (const auto& r : record(*p))
      if (r.kind == DrawingRecord::Kind::Image) out.push_back(r.rect.minX());
    return out;
  };
  // A first drawing turns the offset 0 into one image width back.
  EXPECT_EQ(xs(), (std::vector<double>{-12, 4, 20, 36, 52}));
  // Drawing has a side effect: it turns the offset 0 into -16. The first stripe is then at 4 - 16
  // = -12, and the others follow every 16 points.
  EXPECT_EQ(SCProgressIndicator::stripeOffset(), -16);
  p->startAnimation();
  // Starting takes one step at once, before the timer first fires.
  EXPECT_EQ(SCProgressIndicator::stripeOffset(), -15);
  EXPECT_TRUE(p->hasAnimationTimer());
  for (int step = 1; step <= 14; ++step) advance(0.05);
  // Fourteen steps of 0.05 seconds lead from -15 to -1, which puts the first stripe at 4 - 1 = 3.
  EXPECT_EQ(SCProgressIndicator::stripeOffset(), -1);
  EXPECT_EQ(xs().front(), 3);
  advance(0.05);
  EXPECT_EQ(SCProgressIndicator::stripeOffset(), 0);
  EXPECT_EQ(xs().front(), -12);  // jumped back one width
  p->startAnimation();  // running already: no second timer, no step
  // The -16 comes from the drawing just before; a second start leaves it there.
  EXPECT_EQ(SCProgressIndicator::stripeOffset(), -16);
  p->stopAnimation();
  EXPECT_FALSE(p->hasAnimationTimer());
  advance(1);
  EXPECT_EQ(SCProgressIndicator::stripeOffset(), -16);
}

TEST_F(Progress, ADeterminateBarMakesNoTimer) {
  auto p = bar();
  p->setIndeterminate(false);
  p->startAnimation();
  EXPECT_FALSE(p->hasAnimationTimer());
  EXPECT_EQ(SCProgressIndicator::stripeOffset(), 0);
  auto q = bar();
  q->startAnimation();
  // Used for nothing else: its construction is the step under test, and it also resets the offset
  // that the running q had moved.
  auto r = bar();
  EXPECT_EQ(SCProgressIndicator::stripeOffset(), 0);  // a new indicator resets the shared offset
}

}  // namespace

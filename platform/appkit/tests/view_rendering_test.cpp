// View trees rendered headless: each view where the tree puts it, flipped
// views upright, subviews clipped to their frames, hidden ones left out; a
// window to PNG and to PDF (read back with poppler's tools).
#include "appkit/view_rendering.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "appkit/bezier_path.h"
#include "appkit/button.h"
#include "appkit/color.h"
#include "appkit/graphics_context.h"
#include "appkit/view.h"
#include "appkit/window.h"
#include "appkit_fixture.h"
#include "drawing_fixture.h"
#include "imaging/image_file.h"
#include "testsupport/testsupport.h"

namespace appkit::testing {
namespace {

using foundation::Rect;

constexpr Pixel kRed{255, 0, 0, 255};
constexpr Pixel kBlue{0, 0, 255, 255};
constexpr Pixel kGreen{0, 255, 0, 255};

// Fills its bounds, and a 10-point square at its origin in another colour.
class Swatch : public View {
 public:
  Swatch(const Rect& frame, Color fill, Color mark, bool flipped = false)
      : View(frame), fill_(fill), mark_(mark), flipped_(flipped) {}
  bool isFlipped() const override { return flipped_; }
  void drawRect(const Rect& dirty) override {
    ++draws;
    lastDirty = dirty;
    fill_.setFill();
    rectFill(bounds());
    mark_.setFill();
    rectFill(Rect(bounds().origin, {10, 10}));
  }
  int draws = 0;
  Rect lastDirty;

 private:
  Color fill_, mark_;
  bool flipped_;
};

using ViewRenderingTest = AppKitTest;

TEST_F(ViewRenderingTest, AWindowRendersItsTreeWhereTheTreePutsIt) {
  auto window = Window::create(Rect(300, 300, 100, 80));
  window->setBackgroundColor(Color::whiteColor());
  auto plain = std::make_shared<Swatch>(Rect(10, 10, 40, 30), Color::redColor(), Color::blueColor());
  auto flipped = std::make_shared<Swatch>(Rect(60, 10, 30, 60), Color::redColor(), Color::blueColor(), true);
  // Sticks out of its superview: cut at the superview's frame.
  auto overhang = std::make_shared<Swatch>(Rect(30, 20, 40, 40), Color::greenColor(), Color::greenColor());
  auto hidden = std::make_shared<Swatch>(Rect(0, 0, 100, 80), Color::blackColor(), Color::blackColor());
  window->contentView()->addSubview(plain);
  window->contentView()->addSubview(flipped);
  plain->addSubview(overhang);
  window->contentView()->addSubview(hidden);
  hidden->setHidden(true);

  auto b = renderWindow(*window, 2);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->width(), 200);
  EXPECT_TRUE(near(pixelAt(*b, 2, 2, 2), {255, 255, 255, 255}));  // background
  EXPECT_TRUE(near(pixelAt(*b, 12, 12, 2), kBlue));   // the mark at the lower left
  EXPECT_TRUE(near(pixelAt(*b, 25, 25, 2), kRed));
  EXPECT_TRUE(near(pixelAt(*b, 62, 67, 2), kBlue));   // a flipped view's origin is at its top
  EXPECT_TRUE(near(pixelAt(*b, 62, 12, 2), kRed));
  EXPECT_TRUE(near(pixelAt(*b, 45, 35, 2), kGreen));
  EXPECT_TRUE(near(pixelAt(*b, 45, 45, 2), {255, 255, 255, 255}));  // cut at plain's top
  EXPECT_EQ(hidden->draws, 0);
  EXPECT_FALSE(window->viewsNeedDisplay());

  // One view alone, a part of it.
  auto part = renderView(*plain, Rect(0, 0, 20, 20));
  ASSERT_TRUE(part);
  EXPECT_EQ(part->width(), 20);
  EXPECT_TRUE(near(pixelAt(*part, 1, 1), kBlue));
  EXPECT_TRUE(near(pixelAt(*part, 15, 15), kRed));
  EXPECT_EQ(plain->lastDirty, Rect(0, 0, 20, 20));
}

TEST_F(ViewRenderingTest, AWindowBecomesAPNGAndAPDFPage) {
  testsupport::TempDir dir;
  auto window = Window::create(Rect(0, 0, 120, 90));
  window->contentView()->addSubview(
      std::make_shared<Swatch>(Rect(0, 0, 60, 90), Color::redColor(), Color::blueColor()));

  ASSERT_TRUE(writeWindowPNG(*window, dir / "w.png"));
  auto png = imaging::readImage(dir / "w.png");
  ASSERT_TRUE(png);
  EXPECT_EQ(png->bitmap.width(), 120);
  EXPECT_TRUE(near(pixelAt(*png->bitmap.toRGBA8(), 30, 45), kRed));

  foundation::Error error;
  ASSERT_TRUE(writeWindowPDF(*window, dir / "w.pdf", &error)) << error.description();
  auto info = testsupport::run({"pdfinfo", dir / "w.pdf"});
  EXPECT_THAT(info.output, ::testing::HasSubstr("Pages:           1"));
  EXPECT_THAT(info.output, ::testing::HasSubstr("Page size:       120 x 90 pts"));
  auto ppm = testsupport::run({"pdftoppm", "-png", "-r", "72", "-singlefile", dir / "w.pdf", dir / "page"});
  ASSERT_EQ(ppm.exitCode, 0);
  auto page = imaging::readImage(dir / "page.png");
  ASSERT_TRUE(page);
  auto rgba = page->bitmap.toRGBA8();
  EXPECT_TRUE(near(pixelAt(*rgba, 30, 45), kRed, 4));
  EXPECT_TRUE(near(pixelAt(*rgba, 3, 3), kBlue, 4));
  EXPECT_TRUE(near(pixelAt(*rgba, 90, 45), {237, 237, 237, 255}, 4));  // the window's background

  EXPECT_FALSE(writeWindowPNG(*window, dir / "missing/w.png", 1, &error));
  EXPECT_FALSE(error.domain().empty());
}


// A ticked check box shows a tick, not a filled square (which reads as
// mixed); a mixed one shows a dash.
TEST_F(ViewRenderingTest, ACheckBoxShowsATickWhenOnAndADashWhenMixed) {
  struct Ink {
    Rect extent;
    double share = 0;  // of the extent's pixels that are dark
  };
  auto inkOf = [](int state) {
    auto box = std::make_shared<Button>(Rect(0, 0, 120, 20));
    box->setButtonType(ButtonType::Switch);
    box->setTitle("");
    box->cell()->setAllowsMixedState(state == kMixedState);
    box->setState(state);
    auto shot = renderView(*box);
    EXPECT_TRUE(shot);
    int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
    long dark = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 24; ++x)
        if (const Pixel p = pixelAt(*shot, x, y); p[3] > 128 && p[0] < 90) {
          ++dark;
          minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x), maxY = std::max(maxY, y);
        }
    Ink ink;
    if (maxX >= 0) ink.extent = Rect(minX, minY, maxX - minX + 1, maxY - minY + 1);
    ink.share = ink.extent.isEmpty() ? 0 : dark / (ink.extent.width() * ink.extent.height());
    return ink;
  };
  EXPECT_TRUE(inkOf(kOffState).extent.isEmpty());
  const Ink tick = inkOf(kOnState);
  EXPECT_GE(tick.extent.width(), 6);
  EXPECT_GE(tick.extent.height(), 5);
  EXPECT_LT(tick.share, 0.7) << "a filled square";
  const Ink dash = inkOf(kMixedState);
  EXPECT_GE(dash.extent.width(), 5);
  EXPECT_LE(dash.extent.height(), 3);
}

}  // namespace
}  // namespace appkit::testing

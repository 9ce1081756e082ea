// Lumiro's main window editing a page under a private X server: the edit
// pane shows in the side bar's grey gradient at the right, the canvas next
// to it is black around the page, and crop mode's overlay lies over the page;
// a corner of the overlay dragged with the mouse crops the page, and the
// part cropped away shows dimmed.
#include <sstream>

#include "screen_fixture.h"

namespace {

using foundation::Rect;
using namespace lumiro::screen;

class MainWindowEditOnScreen : public ScreenTest {};

Rect rectAfter(const std::string& output, const std::string& word) {
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string first;
    double x, y, w, h;
    if (words >> first && first == word && words >> x >> y >> w >> h) return Rect(x, y, w, h);
  }
  return {};
}

foundation::Point pointAfter(const std::string& output, const std::string& word) {
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string first;
    double x, y;
    if (words >> first && first == word && words >> x >> y) return {x, y};
  }
  return {-1, -1};
}

unsigned brightness(const RGB& p) { return p.r + p.g + p.b; }

TEST_F(MainWindowEditOnScreen, TheEditPaneAndTheCropOverlayShow) {
  auto program = start({QX_MAIN_WINDOW_ON_SCREEN, dir.path(), "-bundle", LUMIRO_BUNDLE, "-AppKitWindowBackend", "gtk"});
  ASSERT_TRUE(waitForOutput("ready\n", seconds(30))) << output() << testsupport::readFile(dir / "err.txt");
  EXPECT_EQ(output().find("no crop mode"), std::string::npos);
  const Rect sideBar = rectAfter(output(), "sidebar");
  const Rect overlay = rectAfter(output(), "overlay");
  ASSERT_GT(sideBar.width(), 200) << output();
  ASSERT_GT(overlay.width(), 100) << output();
  EXPECT_NEAR(sideBar.maxX(), 1024, 0.5);
  EXPECT_LE(overlay.maxX(), sideBar.minX() + 0.5);

  const std::string id = x.waitForWindow("Lumiro.*");
  ASSERT_FALSE(id.empty()) << testsupport::readFile(dir / "err.txt");
  const Rect frame = windowFrame(id);
  const int dx = int(frame.minX()), dy = int(frame.minY());
  // The gradient: darker at the bottom than at the top, between the greys
  // 0.16 and 0.26, along the pane's right margin.
  auto grey = [&](const imaging::Bitmap& shot, int y) { return pixel(shot, dx + int(sideBar.maxX()) - 4, dy + y); };
  std::optional<imaging::Bitmap> shot;
  const int top = int(sideBar.minY()) + 4, bottom = int(sideBar.maxY()) - 4;
  testsupport::waitUntil(
      [&] {
        shot = screenshot("edit.png");
        if (!shot) return false;
        const RGB t = grey(*shot, top), b = grey(*shot, bottom);
        return t.r > b.r && b.r >= 38 && t.r <= 70;
      },
      seconds(10), std::chrono::milliseconds(100));
  ASSERT_TRUE(shot);
  keepScreenshot(*shot, "main-window-edit.png");
  const RGB t = grey(*shot, top), b = grey(*shot, bottom);
  EXPECT_GT(t.r, b.r);
  EXPECT_GE(b.r, 38);
  EXPECT_LE(t.r, 70);
  EXPECT_EQ(t.r, t.g);

  // The page's colours show inside the overlay; the canvas beside the page
  // (above it here) is black while a pane shows.
  long coloured = 0;
  for (int y = int(overlay.minY()) + 20; y < int(overlay.maxY()) - 20; y += 4)
    for (int x0 = int(overlay.minX()) + 20; x0 < int(overlay.maxX()) - 20; x0 += 4) {
      const RGB p = pixel(*shot, dx + x0, dy + y);
      coloured += p.b > p.r + 40 || p.r > p.b + 40;
    }
  EXPECT_GT(coloured, 100);
  const RGB beside = pixel(*shot, dx + int(overlay.midX()), dy + int(overlay.minY()) - 20);
  EXPECT_LT(beside.r + beside.g + beside.b, 30);

  // The right-top corner dragged 120 points left and 90 down (the page's
  // own ratio, whether or not the crop keeps it): the crop gets smaller by
  // as much in the page's pixels, and what lies between the
  // old corner and the new one is dimmed while the rest of the crop is not.
  const foundation::Point corner = pointAfter(output(), "corner");
  ASSERT_GE(corner.x, 0) << output();
  EXPECT_NEAR(corner.x, overlay.maxX() - 10, 1.5);
  EXPECT_NEAR(corner.y, overlay.minY() + 10, 1.5);
  const foundation::Point to{corner.x - 120, corner.y + 90};
  const foundation::Point croppedAway{corner.x - 40, corner.y + 20}, kept{to.x - 40, to.y + 40};
  const RGB awayBefore = pixel(*shot, dx + int(croppedAway.x), dy + int(croppedAway.y));
  const RGB keptBefore = pixel(*shot, dx + int(kept.x), dy + int(kept.y));
  drag({dx + corner.x, dy + corner.y}, {dx + to.x, dy + to.y});
  ASSERT_TRUE(waitForOutput("crop ", seconds(10))) << output() << testsupport::readFile(dir / "err.txt");
  const Rect crop = rectAfter(output(), "crop");
  // The page's 1200 × 900 pixels fill the overlay's crop area.
  const double scale = 1200 / (overlay.width() - 20);
  EXPECT_NEAR(crop.minX(), 0, 1);
  EXPECT_NEAR(crop.minY(), 0, 1);
  EXPECT_NEAR(crop.width(), 1200 - 120 * scale, 2 * scale);
  EXPECT_NEAR(crop.height(), 900 - 90 * scale, 2 * scale);

  std::optional<imaging::Bitmap> after;
  testsupport::waitUntil(
      [&] {
        after = screenshot("dragged.png");
        if (!after) return false;
        return brightness(pixel(*after, dx + int(croppedAway.x), dy + int(croppedAway.y))) + 60 < brightness(awayBefore);
      },
      seconds(10), std::chrono::milliseconds(100));
  ASSERT_TRUE(after);
  keepScreenshot(*after, "main-window-crop-dragged.png");
  // One write of the crop, on release.
  std::istringstream in(output());
  int writes = 0;
  for (std::string line; std::getline(in, line);) writes += line.rfind("crop ", 0) == 0;
  EXPECT_EQ(writes, 1) << output();
  EXPECT_LT(brightness(pixel(*after, dx + int(croppedAway.x), dy + int(croppedAway.y))) + 60, brightness(awayBefore));
  EXPECT_EQ(pixel(*after, dx + int(kept.x), dy + int(kept.y)), keptBefore);
  // The side bar's gradient still shows beside the new crop.
  const RGB t2 = grey(*after, top), b2 = grey(*after, bottom);
  EXPECT_GT(t2.r, b2.r);
  EXPECT_GE(b2.r, 38);
  EXPECT_LE(t2.r, 70);
}

}  // namespace

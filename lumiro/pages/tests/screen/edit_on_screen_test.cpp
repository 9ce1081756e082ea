// The page editing user interface on the GTK backend under a private X
// server: the edit pane opens at its width, and a corner of the crop
// overlay dragged through the X server crops the page and shows it.
#include <sstream>

#include "screen_fixture.h"

namespace {

using foundation::Point;
using foundation::Rect;
using namespace lumiro::screen;

class EditOnScreen : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    if (IsSkipped()) return;
    program = start({QX_EDIT_ON_SCREEN, dir.path(), "-AppKitWindowBackend", "gtk"});
    ASSERT_TRUE(waitForOutput("ready\n")) << output() << testsupport::readFile(dir / "err.txt");
    std::istringstream in(output());
    for (std::string word; in >> word;) {
      if (word == "corner") in >> corner.x >> corner.y;
      if (word == "sidebar") in >> sidebar.x >> sidebar.y;
      if (word == "pane") in >> pane;
    }
    id = x.waitForWindow("Lumiro Edit");
    ASSERT_FALSE(id.empty());
    const Rect frame = windowFrame(id);
    origin = {frame.minX(), frame.maxY() - 480};  // the drawing area is the window's lower 480 points
  }
  Point onScreen(Point p) const { return {origin.x + p.x, origin.y + p.y}; }

  testsupport::ChildProcess program;
  Point corner, sidebar, origin;
  double pane = 0;
  std::string id;
};

TEST_F(EditOnScreen, TheEditPaneOpensAndADraggedCornerCropsThePage) {
  EXPECT_EQ(pane, 270);
  // The crop's right-top corner, at (940, 700) of the page, dragged 50
  // points left and 40 down: 100 and 80 pixels at 0.5.
  drag(onScreen(corner), onScreen({corner.x - 50, corner.y + 40}));
  ASSERT_TRUE(waitForOutput("crop 140 100 700 520\n")) << output();

  std::optional<imaging::Bitmap> shot;
  // Inside the new crop the page shows as it is; between the new and the
  // old corner it is dimmed now.
  const Point inside = onScreen({corner.x - 70, corner.y + 60});
  const Point cut = onScreen({corner.x - 20, corner.y + 20});
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        shot = screenshot();
        if (!shot) return false;
        return pixel(*shot, int(cut.x), int(cut.y)).r + 40 < pixel(*shot, int(inside.x), int(inside.y)).r;
      },
      seconds(10), std::chrono::milliseconds(100)));
  // The side bar's gradient: dark grey, lighter at the top than below.
  const Point top = onScreen({sidebar.x, 8}), bottom = onScreen(sidebar);
  const RGB high = pixel(*shot, int(top.x), int(top.y)), low = pixel(*shot, int(bottom.x), int(bottom.y));
  EXPECT_NEAR(high.r, 0.26 * 255, 6);
  EXPECT_NEAR(low.r, 0.16 * 255, 6);
  EXPECT_GT(high.r, low.r);
}

}  // namespace

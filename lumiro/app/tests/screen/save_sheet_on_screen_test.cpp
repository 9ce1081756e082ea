// The save sheet on the GTK backend under a private X server, hanging from
// the top of its window: the name field, the format view with its rows and
// the destination pop-up show as the headless rendering does.
#include <cmath>

#include "screen_fixture.h"

namespace {

using namespace lumiro::screen;

class SaveSheetOnScreen : public ScreenTest {};

TEST_F(SaveSheetOnScreen, ShowsTheNameTheFormatViewAndTheDestination) {
  auto program = start({QX_SAVE_SHEET_ON_SCREEN, "-AppKitWindowBackend", "gtk", "-bundle", LUMIRO_BUNDLE, "-render",
                        dir / "render.png", "-folder", dir.path()},
                       {{"HOME", dir / "home"}, {"XDG_CONFIG_HOME", dir / "home/.config"},
                        {"XDG_DATA_HOME", dir / "home/.local/share"}});
  ASSERT_TRUE(waitForOutput("ready\n")) << output() << testsupport::readFile(dir / "err.txt");
  const std::string id = x.waitForWindow("Pages");
  ASSERT_FALSE(id.empty()) << testsupport::readFile(dir / "err.txt");
  const foundation::Rect window = windowFrame(id);
  auto render = readPNG(dir / "render.png");
  ASSERT_TRUE(render);
  // The sheet hangs from the top of the window's content, in the middle.
  const foundation::Rect frame(window.minX() + std::round((window.width() - render->width()) / 2), window.minY(),
                               render->width(), render->height());

  const ScreenMatch match = waitForScreenShowing(*render, frame);
  ASSERT_TRUE(match.shot);
  const imaging::Bitmap& shot = *match.shot;
  keepScreenshot(shot, "save_sheet.png");
  EXPECT_LT(match.differing, match.all / 100);

  // The format rows drew text (the labels and the format's title) in the
  // band between the name field and the destination.
  long ink = 0;
  for (int y = 50; y < 150; ++y)
    for (int x0 = 10; x0 < 300; ++x0) ink += pixel(shot, int(frame.minX()) + x0, int(frame.minY()) + y).r < 100;
  EXPECT_GT(ink, 100);
  EXPECT_TRUE(program.running());
}

}  // namespace

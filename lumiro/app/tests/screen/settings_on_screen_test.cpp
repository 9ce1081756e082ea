// The scan settings sheet on the GTK backend under a private X server: the
// screen holds the headless rendering of the sheet. Without a window manager
// nothing keeps a sheet in front of its parent, so the test moves the main
// window aside to see the whole sheet.
#include "screen_fixture.h"

namespace {

using foundation::Rect;
using namespace lumiro::screen;

class SettingsOnScreen : public ScreenTest {};

TEST_F(SettingsOnScreen, TheSheetShowsItsRendering) {
  auto program = start({QX_SETTINGS_ON_SCREEN, "-AppKitWindowBackend", "gtk", "-bundle", LUMIRO_BUNDLE, "-render",
                        dir / "render.png"});
  ASSERT_TRUE(waitForOutput("ready\n")) << output() << testsupport::readFile(dir / "err.txt");
  const std::string mainId = x.waitForWindow("Lumiro");
  const std::string sheetId = x.waitForWindow("Scan Settings");
  ASSERT_FALSE(mainId.empty() || sheetId.empty()) << testsupport::readFile(dir / "err.txt");
  const Rect sheet = windowFrame(sheetId);
  x.run({"xdotool", "windowmove", mainId, std::to_string(int(sheet.maxX()) + 10), "0"});
  auto render = readPNG(dir / "render.png");
  ASSERT_TRUE(render);
  ASSERT_EQ(sheet.width(), render->width());
  ASSERT_EQ(sheet.height(), render->height());

  std::optional<imaging::Bitmap> shot;
  long differing = -1;
  const long all = long(render->width()) * render->height();
  testsupport::waitUntil(
      [&] {
        shot = screenshot();
        if (!shot) return false;
        differing = 0;
        for (int y = 0; y < render->height(); ++y)
          for (int x0 = 0; x0 < render->width(); ++x0)
            differing += !(pixel(*shot, int(sheet.minX()) + x0, int(sheet.minY()) + y) == pixel(*render, x0, y));
        return differing < all / 100;
      },
      seconds(10), std::chrono::milliseconds(100));
  ASSERT_TRUE(shot);
  keepScreenshot(*shot, "settings_sheet.png");
  EXPECT_LT(differing, all / 100);
  EXPECT_TRUE(program.running()) << testsupport::readFile(dir / "err.txt");
}

}  // namespace

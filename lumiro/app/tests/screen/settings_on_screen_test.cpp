// The scan settings sheet on the GTK backend under a private X server: it
// hangs from the top of the main window's content, centred, and shows the
// headless rendering of the sheet there.
#include <cmath>

#include "screen_fixture.h"

namespace {

using foundation::Rect;
using namespace lumiro::screen;

class SettingsOnScreen : public ScreenTest {
 protected:
  testsupport::TempHome home;  // the program stores its scanner there
};

TEST_F(SettingsOnScreen, TheSheetHangsFromTheTopOfTheMainWindow) {
  auto program = start({QX_SETTINGS_ON_SCREEN, "-AppKitWindowBackend", "gtk", "-bundle", LUMIRO_BUNDLE, "-render",
                        dir / "render.png"});
  ASSERT_TRUE(waitForOutput("ready\n")) << output() << testsupport::readFile(dir / "err.txt");
  const std::string mainId = x.waitForWindow("Lumiro");
  ASSERT_FALSE(mainId.empty()) << testsupport::readFile(dir / "err.txt");
  const Rect main = windowFrame(mainId);
  auto render = readPNG(dir / "render.png");
  ASSERT_TRUE(render);
  const Rect sheet(main.minX() + std::round((main.width() - render->width()) / 2), main.minY(), render->width(),
                   render->height());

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

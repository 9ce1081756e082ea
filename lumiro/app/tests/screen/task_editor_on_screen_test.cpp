// The scan task editor sheet on the GTK backend under a private X server:
// the sheet shows, details and all, as the headless rendering draws it.
#include "screen_fixture.h"

namespace {

using namespace lumiro::screen;

class TaskEditorOnScreen : public ScreenTest {};

TEST_F(TaskEditorOnScreen, SheetWithDetails) {
  testsupport::TempHome home;
  testsupport::makeDirectories(home.home() + "/Pictures");
  auto program = start({QX_TASK_EDITOR_ON_SCREEN, "-AppKitWindowBackend", "gtk", "-bundle", LUMIRO_BUNDLE, "-render",
                        dir / "render.png"},
                       {{"HOME", home.home()},
                        {"XDG_DATA_HOME", home.dataHome()},
                        {"XDG_CONFIG_HOME", home.configHome()},
                        {"XDG_CACHE_HOME", home.cacheHome()},
                        {"XDG_STATE_HOME", home.stateHome()}});
  ASSERT_TRUE(waitForOutput("ready\n")) << output() << testsupport::readFile(dir / "err.txt");
  const std::string id = x.waitForWindow("Scan Task Editor");
  ASSERT_FALSE(id.empty()) << testsupport::readFile(dir / "err.txt");
  const foundation::Rect frame = windowFrame(id);
  auto render = readPNG(dir / "render.png");
  ASSERT_TRUE(render);
  ASSERT_EQ(frame.width(), render->width());
  ASSERT_EQ(frame.height(), render->height());
  // The details make the sheet taller than its general settings alone.
  EXPECT_GT(frame.height(), 300);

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
            differing += !(pixel(*shot, int(frame.minX()) + x0, int(frame.minY()) + y) == pixel(*render, x0, y));
        return differing < all / 100;
      },
      seconds(10), std::chrono::milliseconds(100));
  ASSERT_TRUE(shot);
  keepScreenshot(*shot, "task_editor.png");
  EXPECT_LT(differing, all / 100);
  EXPECT_TRUE(program.running());
}

}  // namespace

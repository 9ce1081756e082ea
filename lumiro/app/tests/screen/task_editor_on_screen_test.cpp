// The scan task editor sheet on the GTK backend under a private X server:
// the sheet shows, details and all, hanging from the top of its window's
// content, as the headless rendering draws it.
#include <cmath>
#include <sstream>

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
  const std::string id = x.waitForWindow("Lumiro");
  ASSERT_FALSE(id.empty()) << testsupport::readFile(dir / "err.txt");
  const foundation::Rect window = windowFrame(id);
  auto render = readPNG(dir / "render.png");
  ASSERT_TRUE(render);
  std::istringstream sheetLine(output().substr(output().find("sheet ") + 6));
  double width = 0, height = 0;
  sheetLine >> width >> height;
  ASSERT_EQ(width, render->width());
  ASSERT_EQ(height, render->height());
  // The details make the sheet taller than its general settings alone.
  EXPECT_GT(height, 300);
  const foundation::Rect frame(window.minX() + std::round((window.width() - width) / 2), window.minY(), width, height);

  // The screen holds the headless pixels.
  const ScreenMatch match = waitForScreenShowing(*render, frame);
  ASSERT_TRUE(match.shot);
  keepScreenshot(*match.shot, "task_editor.png");
  EXPECT_LT(match.differing, match.all / 100);
  EXPECT_TRUE(program.running());
}

}  // namespace

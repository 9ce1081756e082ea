// The Preferences window on the GTK backend under a private X server: its
// toolbar strip shows both items for a scanner with Scan to Computer tasks,
// the General one selected, and the screen shows the headless rendering.
#include <sstream>

#include "screen_fixture.h"

namespace {

using foundation::Point;
using foundation::Rect;
using namespace lumiro::screen;

class PreferencesOnScreen : public ScreenTest {};

TEST_F(PreferencesOnScreen, ToolbarWithBothItemsAndTheGeneralPane) {
  auto program = start({QX_PREFERENCES_ON_SCREEN, "-AppKitWindowBackend", "gtk", "-bundle", LUMIRO_BUNDLE,
                        "-render", dir / "render.png"});
  ASSERT_TRUE(waitForOutput("ready\n")) << output() << testsupport::readFile(dir / "err.txt");
  std::map<std::string, Rect> items;
  std::istringstream in(output());
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word != "item") continue;
    std::string rest, name;
    std::getline(words, rest);
    // The identifier may hold spaces: the four numbers end the line.
    std::istringstream back(rest);
    std::vector<std::string> parts;
    for (std::string p; back >> p;) parts.push_back(p);
    ASSERT_GE(parts.size(), 5u);
    for (std::size_t i = 0; i + 4 < parts.size(); ++i) name += (i ? " " : "") + parts[i];
    const auto n = parts.size();
    items[name] = Rect(std::stod(parts[n - 4]), std::stod(parts[n - 3]), std::stod(parts[n - 2]), std::stod(parts[n - 1]));
  }
  ASSERT_EQ(items.size(), 2u) << output();
  ASSERT_TRUE(items.count("General") && items.count("Scan to Computer"));

  const std::string id = x.waitForWindow("Preferences");
  ASSERT_FALSE(id.empty()) << testsupport::readFile(dir / "err.txt");
  const Rect frame = windowFrame(id);
  auto render = readPNG(dir / "render.png");
  ASSERT_TRUE(render);
  ASSERT_EQ(frame.width(), render->width());
  ASSERT_EQ(frame.height(), render->height());

  // The screen holds the headless pixels (text may be hinted differently).
  const ScreenMatch match = waitForScreenShowing(*render, frame);
  ASSERT_TRUE(match.shot);
  const imaging::Bitmap& shot = *match.shot;
  keepScreenshot(shot, "preferences.png");
  EXPECT_LT(match.differing, match.all / 100);

  // Each item drew its image and label; General sits on the selection's
  // darker ground, Scan to Computer on the strip's own.
  const RGB strip = pixel(shot, int(frame.maxX()) - 4, int(frame.minY()) + 10);
  for (const auto& [name, r] : items) {
    SCOPED_TRACE(name);
    long ink = 0;
    for (int y = int(r.minY()); y < int(r.maxY()); ++y)
      for (int x0 = int(r.minX()); x0 < int(r.maxX()); ++x0) {
        const RGB p = pixel(shot, int(frame.minX()) + x0, int(frame.minY()) + y);
        ink += p.r < 120;
      }
    EXPECT_GT(ink, 60);
    const RGB ground = pixel(shot, int(frame.minX() + r.minX()) + 6, int(frame.minY() + r.minY()) + 8);
    if (name == "General")
      EXPECT_LT(ground.r, strip.r);
    else
      EXPECT_EQ(ground, strip);
  }
  EXPECT_TRUE(program.running());
}

}  // namespace

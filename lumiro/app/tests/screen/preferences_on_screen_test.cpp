// The Preferences window on the GTK backend under a private X server: its
// toolbar strip shows both items for a scanner with Scan to Computer tasks,
// the General one selected, and the screen shows the headless rendering.
#include <sstream>
#include <thread>

#include "screen_fixture.h"

namespace {

using foundation::Point;
using foundation::Rect;
using namespace lumiro::screen;

class PreferencesOnScreen : public ScreenTest {
 protected:
  struct Shown {
    Rect frame;
    imaging::Bitmap shot;
  };
  // The Preferences window on screen once it holds the program's headless
  // rendering; the screenshot is kept under the name.
  std::optional<Shown> shownWindow(const std::string& name) {
    const std::string id = x.waitForWindow("Preferences");
    EXPECT_FALSE(id.empty()) << testsupport::readFile(dir / "err.txt");
    if (id.empty()) return std::nullopt;
    const Rect frame = windowFrame(id);
    auto render = readPNG(dir / "render.png");
    EXPECT_TRUE(render);
    if (!render) return std::nullopt;
    EXPECT_EQ(frame.width(), render->width());
    EXPECT_EQ(frame.height(), render->height());
    if (frame.width() != render->width() || frame.height() != render->height()) return std::nullopt;
    const ScreenMatch match = waitForScreenShowing(*render, frame);
    EXPECT_LT(match.differing, match.all / 100);
    if (!match.shot) return std::nullopt;
    keepScreenshot(*match.shot, name);
    return Shown{frame, *match.shot};
  }
};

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

  auto shown = shownWindow("preferences.png");
  ASSERT_TRUE(shown);
  const Rect frame = shown->frame;
  const auto* shot = &shown->shot;

  // Each item drew its image and label; General sits on the selection's
  // darker ground, Scan to Computer on the strip's own.
  const RGB strip = pixel(*shot, int(frame.maxX()) - 4, int(frame.minY()) + 10);
  for (const auto& [name, r] : items) {
    SCOPED_TRACE(name);
    long ink = 0;
    for (int y = int(r.minY()); y < int(r.maxY()); ++y)
      for (int x0 = int(r.minX()); x0 < int(r.maxX()); ++x0) {
        const RGB p = pixel(*shot, int(frame.minX()) + x0, int(frame.minY()) + y);
        ink += p.r < 120;
      }
    EXPECT_GT(ink, 60);
    const RGB ground = pixel(*shot, int(frame.minX() + r.minX()) + 6, int(frame.minY() + r.minY()) + 8);
    if (name == "General")
      EXPECT_LT(ground.r, strip.r);
    else
      EXPECT_EQ(ground, strip);
  }
  EXPECT_TRUE(program.running());
}

TEST_F(PreferencesOnScreen, ScanToComputerPaneWithTheScannersTasks) {
  auto program = start({QX_PREFERENCES_ON_SCREEN, "-AppKitWindowBackend", "gtk", "-bundle", LUMIRO_BUNDLE, "-pane", "1",
                        "-render", dir / "render.png"});
  ASSERT_TRUE(waitForOutput("ready\n")) << output() << testsupport::readFile(dir / "err.txt");
  // The group and its two tasks, by name.
  EXPECT_NE(output().find("row Scan to Computer\nrow Scan to File\nrow Scan to PDF\n"), std::string::npos) << output();

  ASSERT_TRUE(shownWindow("preferences-scan-to-computer.png"));
  EXPECT_TRUE(program.running());
}

TEST_F(PreferencesOnScreen, TheCautionMarkOfAnOldPackageShowsItsTipUnderThePointer) {
  const std::string home = dir / "home";
  auto program = start({QX_PREFERENCES_ON_SCREEN, "-AppKitWindowBackend", "gtk", "-bundle", LUMIRO_BUNDLE, "-pane", "1",
                        "-package", "1", "-render", dir / "render.png"},
                       {{"HOME", home}, {"XDG_DATA_HOME", home + "/.local/share"}});
  ASSERT_TRUE(waitForOutput("ready\n")) << output() << testsupport::readFile(dir / "err.txt");
  const auto at = output().find("tip ");
  ASSERT_NE(at, std::string::npos) << output();
  std::istringstream place(output().substr(at + 4));
  int tipX = 0, tipY = 0;
  place >> tipX >> tipY;
  auto shown = shownWindow("preferences-caution.png");
  ASSERT_TRUE(shown);

  // Resting on the mark: GTK asks the window for its tip and maps its tip
  // window by the pointer.
  const foundation::Point pointer{shown->frame.minX() + tipX, shown->frame.minY() + tipY};
  // Entering, then moving within the view, as a hand does.
  x.run({"xdotool", "mousemove", std::to_string(int(pointer.x) - 1), std::to_string(int(pointer.y) - 1)});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  x.run({"xdotool", "mousemove", std::to_string(int(pointer.x)), std::to_string(int(pointer.y))});
  std::optional<Rect> tip;
  testsupport::waitUntil([&] { return (tip = toolTipWindow("Preferences")).has_value(); }, seconds(10),
                         std::chrono::milliseconds(200));
  ASSERT_TRUE(tip) << x.run({"xwininfo", "-root", "-children"}).output;
  EXPECT_GE(tip->minY(), pointer.y);
  EXPECT_LT(tip->minY(), pointer.y + 100);
  EXPECT_LT(std::abs(tip->minX() - pointer.x), 200);
  EXPECT_TRUE(program.running());
}

// The pane's Edit…: the task editor hangs from Preferences, the window it
// was asked for (not from the main window behind it).
TEST_F(PreferencesOnScreen, ThePanesEditorHangsFromPreferences) {
  const std::string home = dir / "home";
  auto program = start({QX_PREFERENCES_ON_SCREEN, "-AppKitWindowBackend", "gtk", "-bundle", LUMIRO_BUNDLE, "-pane", "1",
                        "-render", dir / "render.png"},
                       {{"HOME", home}, {"XDG_DATA_HOME", home + "/.local/share"}});
  ASSERT_TRUE(waitForOutput("ready\n")) << output() << testsupport::readFile(dir / "err.txt");
  const auto at = output().find("edit ");
  ASSERT_NE(at, std::string::npos) << output();
  std::istringstream place(output().substr(at + 5));
  double ex = 0, ey = 0, ew = 0, eh = 0;
  place >> ex >> ey >> ew >> eh;
  auto shown = shownWindow("preferences-before-edit.png");
  ASSERT_TRUE(shown);
  click({shown->frame.minX() + ex + ew / 2, shown->frame.minY() + ey + eh / 2});
  ASSERT_TRUE(waitForOutput("sheet shown\n")) << output() << testsupport::readFile(dir / "err.txt");
  // Drawn over the top of Preferences' content: its light face there.
  const Rect top(shown->frame.midX() - 100, shown->frame.minY() + 4, 200, 30);
  std::optional<imaging::Bitmap> shot;
  EXPECT_TRUE(testsupport::waitUntil(
      [&] {
        shot = screenshot();
        if (!shot) return false;
        long light = 0;
        for (int y = int(top.minY()); y < int(top.maxY()); ++y)
          for (int x0 = int(top.minX()); x0 < int(top.maxX()); ++x0) light += pixel(*shot, x0, y).r > 200;
        return light > long(top.width() * top.height() * 0.8);
      },
      seconds(10), std::chrono::milliseconds(100)));
  if (shot) keepScreenshot(*shot, "preferences-editor-sheet.png");
  EXPECT_TRUE(program.running());
}

}  // namespace

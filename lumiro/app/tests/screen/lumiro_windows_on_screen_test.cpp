// Lumiro's windows and keys on screen, as a person uses them: Preferences
// comes in front with the keyboard and Control-W closes it (not the main
// window, whose pages would ask to be saved); a scanner chosen in the
// browser (a double click on its row) is the scanner again after Control-Q
// and a new start.
#include <thread>

#include "lumiro_screen.h"

namespace {

using foundation::Rect;
using namespace lumiro::screen;

class LumiroWindowsOnScreen : public LumiroScreenTest {
 protected:
  std::string page() {
    const std::string path = dir / "page.png";
    imaging::Image image;
    image.bitmap = *imaging::Bitmap::create(400, 300, imaging::PixelFormat::RGB);
    EXPECT_TRUE(imaging::writeImage(path, image));
    return path;
  }
  bool gone(const std::string& title) const {
    return testsupport::waitUntil([&] { return x.waitForWindow(title, seconds(1)).empty(); }, seconds(10));
  }
};

TEST_F(LumiroWindowsOnScreen, ControlWClosesPreferencesInFrontNotTheMainWindow) {
  ASSERT_TRUE(desktop.busOK());
  testsupport::ChildProcess lumiro;
  const std::string main = startLumiro(lumiro, "Lumiro.*", {page()});
  ASSERT_FALSE(main.empty()) << testsupport::readFile(dir / "err.txt");
  const Rect frame = windowFrame(main);
  click({frame.minX() + 600, frame.minY() + 400});
  std::string preferences;
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        x.run({"xdotool", "key", "ctrl+comma"});
        preferences = x.waitForWindow("Preferences", seconds(2));
        return !preferences.empty();
      },
      seconds(20)))
      << testsupport::readFile(dir / "err.txt");
  // In front, with the keyboard.
  EXPECT_TRUE(testsupport::waitUntil([&] { return focusedWindow() == preferences; }, seconds(10)));
  if (auto shot = screenshot()) keepScreenshot(*shot, "lumiro-preferences.png");

  x.run({"xdotool", "key", "ctrl+w"});
  EXPECT_TRUE(gone("Preferences"));
  // The main window stays, with no question about its pages over it.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(lumiro.running());
  EXPECT_FALSE(x.waitForWindow("Lumiro.*", seconds(1)).empty());
  auto shot = screenshot("after.png");
  ASSERT_TRUE(shot);
  keepScreenshot(*shot, "lumiro-preferences-closed.png");
  long light = 0;
  const double top = frame.maxY() - 700;
  for (int y = int(top); y < int(top) + 120; ++y)
    for (int x0 = int(frame.midX()) - 200; x0 < int(frame.midX()) + 200; ++x0) {
      const RGB p = pixel(*shot, x0, y);
      light += p.r > 200 && p.g > 200 && p.b > 200;
    }
  EXPECT_LT(light, 400 * 120 / 10) << "a sheet over the main window";
  ::kill(lumiro.pid(), SIGTERM);
  lumiro.wait(seconds(10));
}

TEST_F(LumiroWindowsOnScreen, TheChosenScannerIsChosenAgainAfterControlQ) {
  ASSERT_TRUE(desktop.busOK());
  testsupport::ChildProcess lumiro;
  const std::string main = startLumiro(lumiro, "Lumiro");
  ASSERT_FALSE(main.empty()) << testsupport::readFile(dir / "err.txt");
  const Rect frame = windowFrame(main);
  const double dx = frame.minX(), dy = frame.maxY() - 700;
  const Rect button = popUpPlace(true);
  const Rect below(dx + button.minX() - 20, dy + button.maxY(), 300, 200);
  // The scanner pop-up, then its last item, "Browse Scanners…".
  std::optional<imaging::Bitmap> shot;
  std::vector<std::pair<int, int>> rows;
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        click({dx + button.midX(), dy + button.midY()});
        return testsupport::waitUntil(
            [&] {
              shot = screenshotWithMenus("menu.png");
              rows = shot ? textRows(*shot, menuExtent(*shot, below)) : rows;
              return rows.size() == 2;
            },
            seconds(3), std::chrono::milliseconds(200));
      },
      seconds(20)));
  click({dx + button.minX() + 40, (rows.back().first + rows.back().second) / 2.0});
  // The browser over the main window: the first row of its white list is
  // the test scanner "test:0"; a double click chooses it.
  const Rect content(dx, dy, 1024, 700);
  Rect list;
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        shot = screenshot("browser.png");
        list = shot ? menuExtent(*shot, content) : Rect();
        rows.clear();
        // Lines of text, not the search field's edges.
        if (shot)
          for (const auto& band : textRows(*shot, list))
            if (band.second - band.first >= 6) rows.push_back(band);
        return list.width() > 300 && rows.size() >= 2;
      },
      seconds(20), std::chrono::milliseconds(200)))
      << testsupport::readFile(dir / "err.txt");
  keepScreenshot(*shot, "lumiro-browser.png");
  const foundation::Point first{list.minX() + 120, (rows.front().first + rows.front().second) / 2.0};
  x.run({"xdotool", "mousemove", std::to_string(int(first.x)), std::to_string(int(first.y)), "click", "--repeat", "2",
         "--delay", "80", "1"});
  const bool titled = !x.waitForWindow("Lumiro - .*").empty();
  if (auto picture = screenshot("chosen.png")) keepScreenshot(*picture, "lumiro-chosen.png");
  ASSERT_TRUE(titled) << testsupport::readFile(dir / "err.txt");

  // Control-Q quits at once (no pages), and the next start has the scanner.
  click({dx + 600, dy + 400});
  x.run({"xdotool", "key", "ctrl+q"});
  EXPECT_EQ(lumiro.wait(seconds(20)), std::optional<int>(0)) << testsupport::readFile(dir / "err.txt");
  const std::string again = startLumiro(lumiro, "Lumiro - .*");
  EXPECT_FALSE(again.empty()) << "the scanner was forgotten";
  ::kill(lumiro.pid(), SIGTERM);
  lumiro.wait(seconds(10));
}

}  // namespace

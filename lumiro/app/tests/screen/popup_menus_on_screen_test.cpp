// The banner's pop-up menus of Lumiro on screen: each opens with its top left
// corner under its button's bottom left corner, and shows every item whole,
// the last one below a separator too.
#include <thread>

#include "lumiro_screen.h"

namespace {

using foundation::Rect;
using namespace lumiro::screen;

class PopUpMenusOnScreen : public LumiroScreenTest {};

TEST_F(PopUpMenusOnScreen, EachMenuOpensUnderItsButtonWithEveryItemWhole) {
  ASSERT_TRUE(desktop.busOK());
  storeTestScanner();
  testsupport::ChildProcess lumiro;
  const std::string id = startLumiro(lumiro, "Lumiro - .*");
  ASSERT_FALSE(id.empty()) << testsupport::readFile(dir / "err.txt");
  const Rect frame = windowFrame(id);
  const double dx = frame.minX(), dy = frame.maxY() - 700;  // the content lies below the menu bar

  // The scanner's menu: its name, a separator, "Browse Scanners…"; the
  // preset's: the presets, a separator, "Edit Settings…".
  for (const bool scanner : {true, false}) {
    SCOPED_TRACE(scanner ? "scanner" : "preset");
    const Rect button = popUpPlace(scanner);
    const Rect below(dx + button.minX() - 80, dy + button.maxY(), 400, 300);
    std::optional<imaging::Bitmap> shot;
    Rect menu;
    // The scanner's capabilities may still be read: the click is made again
    // until the menu shows.
    const bool opened = testsupport::waitUntil(
        [&] {
          click({dx + button.midX(), dy + button.midY()});
          return testsupport::waitUntil(
              [&] {
                shot = screenshotWithMenus("menu.png");
                menu = shot ? menuExtent(*shot, below) : Rect();
                return menu.width() > 100 && menu.height() > 40 && textRows(*shot, menu).size() >= 2;
              },
              seconds(4), std::chrono::milliseconds(200));
        },
        seconds(30));
    if (shot) keepScreenshot(*shot, scanner ? "popup-scanner.png" : "popup-preset.png");
    ASSERT_TRUE(opened) << testsupport::readFile(dir / "err.txt");
    // Once drawn whole (a menu may grow as it maps).
    testsupport::waitUntil(
        [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          auto again = screenshotWithMenus("menu-again.png");
          if (!again) return false;
          const Rect now = menuExtent(*again, below);
          const bool same = now == menu;
          shot = std::move(again), menu = now;
          return same;
        },
        seconds(5));
    keepScreenshot(*shot, scanner ? "popup-scanner.png" : "popup-preset.png");

    // Under the button, at its left edge.
    EXPECT_NEAR(menu.minX(), dx + button.minX(), 3);
    EXPECT_GE(menu.minY(), dy + button.maxY() - 3);
    EXPECT_LE(menu.minY(), dy + button.maxY() + 6);
    // Every item whole: the last line of text as high as the first, with
    // the menu's margin below it.
    const auto rows = textRows(*shot, menu);
    ASSERT_GE(rows.size(), 2u);
    const int firstHeight = rows.front().second - rows.front().first;
    const int lastHeight = rows.back().second - rows.back().first;
    EXPECT_GE(lastHeight, firstHeight - 2);
    EXPECT_GE(menu.maxY() - rows.back().second, 10) << "the last item is cut";
    x.run({"xdotool", "key", "Escape"});
    testsupport::waitUntil(
        [&] {
          shot = screenshotWithMenus("closed.png");
          return shot && menuExtent(*shot, below).width() < 50;
        },
        seconds(5), std::chrono::milliseconds(200));
  }
  ::kill(lumiro.pid(), SIGTERM);
  lumiro.wait(seconds(10));
}

}  // namespace

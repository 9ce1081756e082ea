// Alerts on screen under a private X server: a sheet is drawn over the top of
// its window and answers its buttons' keys and clicks while the window under
// it takes none; an application-modal alert is drawn over the middle of the
// key window and answers Return and Escape with its added buttons' codes,
// and stays on screen to be answered when that window goes away under it.
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "screen_fixture.h"

namespace {

using foundation::Rect;
using namespace lumiro::screen;

constexpr RGB kWindowGrey{51, 51, 51};

class AlertsOnScreen : public ScreenTest {
 protected:
  // How many sheets the program has shown.
  int sheetsShown() const {
    const std::string out = output();
    int n = 0;
    for (std::size_t at = 0; (at = out.find("button Save ", at)) != std::string::npos; ++at) ++n;
    return n;
  }
  // The program's window once it is ready, clicked into so that it has the
  // keyboard (empty when it did not come).
  Rect focusedWindow() const {
    if (!waitForOutput("ready\n")) return Rect();
    const std::string id = x.waitForWindow("Alerts");
    if (id.empty()) return Rect();
    const Rect frame = windowFrame(id);
    click({frame.minX() + 320, frame.minY() + 300});
    return frame;
  }
  void key(const std::string& name) const { x.run({"xdotool", "key", name}); }
  // How many pixels of the rectangle (screen coordinates) are near white.
  static long bright(const imaging::Bitmap& shot, const Rect& r) {
    long n = 0;
    for (int y = int(r.minY()); y < int(r.maxY()); ++y)
      for (int x0 = int(r.minX()); x0 < int(r.maxX()); ++x0) {
        const RGB p = pixel(shot, x0, y);
        n += p.r > 200 && p.g > 200 && p.b > 200;
      }
    return n;
  }
  // The smallest rectangle holding the near-white pixels of the screen.
  static Rect brightExtent(const imaging::Bitmap& shot) {
    int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
    for (int y = 0; y < shot.height(); ++y)
      for (int x0 = 0; x0 < shot.width(); ++x0) {
        const RGB p = pixel(shot, x0, y);
        if (p.r <= 200 || p.g <= 200 || p.b <= 200) continue;
        minX = std::min(minX, x0), minY = std::min(minY, y), maxX = std::max(maxX, x0), maxY = std::max(maxY, y);
      }
    return maxX < 0 ? Rect() : Rect(minX, minY, maxX - minX + 1, maxY - minY + 1);
  }
  // Waits for the modal alert to be drawn (light, alert-sized) and gives
  // its place on the screen.
  Rect shownAlert(const std::string& screenshotName) const {
    std::optional<imaging::Bitmap> shot;
    Rect alert;
    testsupport::waitUntil(
        [&] {
          shot = screenshot();
          alert = shot ? brightExtent(*shot) : Rect();
          return alert.width() > 380 && alert.height() > 100 &&
                 bright(*shot, alert) > long(alert.width() * alert.height() * 0.6);
        },
        seconds(10), std::chrono::milliseconds(100));
    if (shot) keepScreenshot(*shot, screenshotName);
    return alert;
  }
  // Clicks the alert's rightmost (default) button.
  void clickDefaultButton(const Rect& alert) const { click({alert.maxX() - 20 - 35, alert.maxY() - 16 - 15}); }
};

TEST_F(AlertsOnScreen, ASheetHangsFromItsWindowAndTakesTheInput) {
  auto program = start({QX_ALERTS_ON_SCREEN, "-AppKitWindowBackend", "gtk"});
  const Rect frame = focusedWindow();
  ASSERT_FALSE(frame.isEmpty()) << output() << testsupport::readFile(dir / "err.txt");
  key("s");
  ASSERT_TRUE(waitForOutput("button Cancel ")) << output() << testsupport::readFile(dir / "err.txt");
  // The platform's order: the default button rightmost, the alternate to
  // its left, the other button at the far left; all in the sheet, which is
  // centred at the top of the window.
  const Rect save = reportedButton("Save"), dontSave = reportedButton("Don't Save"), cancel = reportedButton("Cancel");
  EXPECT_LT(dontSave.maxX(), save.minX());
  EXPECT_LT(cancel.maxX(), dontSave.minX());
  EXPECT_NEAR(save.maxX(), 320 + 210 - 20, 1);
  std::optional<imaging::Bitmap> shot;
  const Rect sheetArea(frame.minX() + 110, frame.minY(), 420, 40);
  const bool shown = testsupport::waitUntil(
      [&] {
        shot = screenshot();
        return shot && bright(*shot, sheetArea) > long(sheetArea.width() * sheetArea.height() * 0.8);
      },
      seconds(10), std::chrono::milliseconds(100));
  if (shot) keepScreenshot(*shot, "alerts-sheet.png");
  ASSERT_TRUE(shown) << output();
  // Beside the sheet the window's own grey, below it too.
  EXPECT_EQ(pixel(*shot, int(frame.minX() + 40), int(frame.minY() + 20)), kWindowGrey);
  EXPECT_EQ(pixel(*shot, int(frame.minX() + 320), int(frame.minY() + 400)), kWindowGrey);
  // The buttons show their titles (ink far from the bezel's colour), the
  // default one blue.
  auto at = [&](double x0, double y) { return pixel(*shot, int(frame.minX() + x0), int(frame.minY() + y)); };
  for (const Rect& b : {save, dontSave, cancel}) {
    const RGB bezel = at(b.minX() + 5, b.midY());
    long ink = 0;
    for (int y = int(b.minY()) + 4; y < int(b.maxY()) - 4; ++y)
      for (int x0 = int(b.minX()) + 8; x0 < int(b.maxX()) - 8; ++x0) {
        const RGB p = at(x0, y);
        ink += std::abs(int(p.r) - int(bezel.r)) + std::abs(int(p.g) - int(bezel.g)) + std::abs(int(p.b) - int(bezel.b)) > 200;
      }
    EXPECT_GT(ink, 20) << b.minX();
  }
  const RGB blue = at(save.minX() + 5, save.midY());
  EXPECT_GT(int(blue.b), int(blue.r) + 80);
  const RGB plain = at(cancel.minX() + 5, cancel.midY());
  EXPECT_LT(std::abs(int(plain.b) - int(plain.r)), 10);

  // A click beside the sheet and a key reach nobody but the sheet; Escape
  // presses Cancel (the other button).
  click({frame.minX() + 40, frame.minY() + 300});
  key("x");
  key("Escape");
  ASSERT_TRUE(waitForOutput("sheet -1\n")) << output();
  EXPECT_EQ(output().find("key x"), std::string::npos);
  // The window is whole again and takes its keys.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        shot = screenshot();
        return shot && bright(*shot, sheetArea) == 0;
      },
      seconds(10), std::chrono::milliseconds(100)));
  key("x");
  EXPECT_TRUE(waitForOutput("key x\n"));

  // Return presses the default button; a click presses the one under it.
  key("s");
  ASSERT_TRUE(testsupport::waitUntil([&] { return sheetsShown() == 2; }, seconds(10)));
  key("Return");
  ASSERT_TRUE(waitForOutput("sheet 1\n")) << output();
  key("s");
  ASSERT_TRUE(testsupport::waitUntil([&] { return sheetsShown() == 3; }, seconds(10)));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // drawn before the click
  click({frame.minX() + dontSave.midX(), frame.minY() + dontSave.midY()});
  EXPECT_TRUE(waitForOutput("sheet 0\n")) << output();
  ::kill(program.pid(), SIGTERM);
  program.wait(seconds(10));
}

TEST_F(AlertsOnScreen, AModalAlertShowsOverTheKeyWindowAndAnswersItsKeys) {
  auto program = start({QX_ALERTS_ON_SCREEN, "-AppKitWindowBackend", "gtk"});
  const Rect frame = focusedWindow();
  ASSERT_FALSE(frame.isEmpty()) << output() << testsupport::readFile(dir / "err.txt");
  key("m");
  // The alert: light, with its texts and buttons, over the dark window.
  std::optional<imaging::Bitmap> shot;
  const bool shown = testsupport::waitUntil(
      [&] {
        shot = screenshot();
        return shot && bright(*shot, Rect(0, 0, shot->width(), shot->height())) > 420 * 100;
      },
      seconds(10), std::chrono::milliseconds(100));
  if (shot) keepScreenshot(*shot, "alerts-modal.png");
  ASSERT_TRUE(shown) << output() << testsupport::readFile(dir / "err.txt");
  key("Escape");
  ASSERT_TRUE(waitForOutput("modal 1001\n")) << output() << testsupport::readFile(dir / "err.txt");
  key("m");
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        shot = screenshot();
        return shot && bright(*shot, Rect(0, 0, shot->width(), shot->height())) > 420 * 100;
      },
      seconds(10), std::chrono::milliseconds(100)));
  key("Return");
  EXPECT_TRUE(waitForOutput("modal 1000\n")) << output();
  ::kill(program.pid(), SIGTERM);
  program.wait(seconds(10));
}

TEST_F(AlertsOnScreen, AModalAlertOutlivesTheWindowItShowsOver) {
  auto program = start({QX_ALERTS_ON_SCREEN, "-AppKitWindowBackend", "gtk"});
  const Rect frame = focusedWindow();
  ASSERT_FALSE(frame.isEmpty()) << output() << testsupport::readFile(dir / "err.txt");

  // Ordered out with no other window up: the alert gets a window of its own.
  key("o");
  ASSERT_TRUE(waitForOutput("moved\n")) << output() << testsupport::readFile(dir / "err.txt");
  EXPECT_TRUE(x.waitForWindow("Alerts", seconds(1)).empty());
  Rect alert = shownAlert("alerts-modal-own-window.png");
  ASSERT_FALSE(alert.isEmpty()) << output();
  clickDefaultButton(alert);
  ASSERT_TRUE(waitForOutput("modal 1000\n")) << output() << testsupport::readFile(dir / "err.txt");
  ::kill(program.pid(), SIGTERM);
  program.wait(seconds(10));

  // Closed while another window is up: the alert moves over that one.
  program = start({QX_ALERTS_ON_SCREEN, "-AppKitWindowBackend", "gtk"});
  ASSERT_FALSE(focusedWindow().isEmpty()) << output();
  key("c");
  ASSERT_TRUE(waitForOutput("moved\n")) << output() << testsupport::readFile(dir / "err.txt");
  const std::string others = x.waitForWindow("Others");
  ASSERT_FALSE(others.empty());
  const Rect othersFrame = windowFrame(others);
  alert = shownAlert("alerts-modal-moved.png");
  ASSERT_FALSE(alert.isEmpty()) << output();
  EXPECT_TRUE(othersFrame.contains(alert.origin)) << othersFrame.minX() << "," << othersFrame.minY();
  clickDefaultButton(alert);
  EXPECT_TRUE(waitForOutput("modal 1000\n")) << output() << testsupport::readFile(dir / "err.txt");
  ::kill(program.pid(), SIGTERM);
  program.wait(seconds(10));
}

// A window run modally shows in front of the key window, drawn over its
// middle as an alert is (a window mapped later may stay behind it without a
// window manager), and takes the keys and clicks.
TEST_F(AlertsOnScreen, AWindowRunModallyShowsInFrontOfTheKeyWindow) {
  auto program = start({QX_ALERTS_ON_SCREEN, "-AppKitWindowBackend", "gtk"});
  const Rect frame = focusedWindow();
  ASSERT_FALSE(frame.isEmpty()) << output() << testsupport::readFile(dir / "err.txt");
  const Rect chooser(frame.minX() + 140, frame.minY() + 88, 360, 200);
  for (const bool byClick : {false, true}) {
    key("w");
    std::optional<imaging::Bitmap> shot;
    auto lightBlue = [&](const imaging::Bitmap& s) {
      long n = 0;
      for (int y = int(chooser.minY()); y < int(chooser.maxY()); ++y)
        for (int x0 = int(chooser.minX()); x0 < int(chooser.maxX()); ++x0) {
          const RGB p = pixel(s, x0, y);
          n += p.b > 240 && p.r > 125 && p.r < 155 && p.g > 176 && p.g < 206;
        }
      return n;
    };
    const bool inFront = testsupport::waitUntil(
        [&] {
          shot = screenshot();
          return shot && lightBlue(*shot) > long(chooser.width() * chooser.height() * 0.95);
        },
        seconds(10), std::chrono::milliseconds(100));
    if (shot) keepScreenshot(*shot, "alerts-modal-window.png");
    ASSERT_TRUE(inFront) << output();
    // Its title bar above it, light grey.
    const RGB bar = pixel(*shot, int(chooser.minX() + 20), int(chooser.minY() - 12));
    EXPECT_TRUE(bar.r == bar.g && bar.g == bar.b && bar.r > 190 && bar.r < 245) << bar.r << " " << bar.g << " " << bar.b;
    if (byClick) {
      click({chooser.midX(), chooser.midY()});
      ASSERT_TRUE(waitForOutput("chooser 1\n")) << output();
    } else {
      key("Return");
      ASSERT_TRUE(waitForOutput("chooser 2\n")) << output();
    }
    ASSERT_TRUE(testsupport::waitUntil(
        [&] {
          shot = screenshot();
          return shot && lightBlue(*shot) == 0;
        },
        seconds(10), std::chrono::milliseconds(100)));
  }
  // The window under it took none of it.
  EXPECT_EQ(output().find("key "), std::string::npos) << output();
  ::kill(program.pid(), SIGTERM);
  program.wait(seconds(10));
}

}  // namespace

// Lumiro's menu bar and print sheet under a private X server: a menu of the
// bar opens validated (Print is on with pages), Control-P brings the print
// sheet of our views, and Return on it prints the pages into a PDF file in
// list order.
#include <cmath>
#include <csignal>

#include "../shell/shell_test_support.h"
#include "appkit/tests/drawing_fixture.h"
#include "appkit/tests/print_fixture.h"
#include "desktop/running_applications.h"
#include "screen_fixture.h"

namespace {

using foundation::Rect;
using namespace lumiro::screen;

// The darkest grey of the area (0 black, 255 white).
unsigned darkest(const imaging::Bitmap& shot, const Rect& area) {
  unsigned dark = 255;
  for (int y = int(area.minY()); y < int(area.maxY()); ++y)
    for (int x = int(area.minX()); x < int(area.maxX()); ++x) {
      const RGB p = pixel(shot, x, y);
      dark = std::min(dark, (p.r + p.g + p.b) / 3);
    }
  return dark;
}

// The share of the area's pixels that are near white.
double brightShare(const imaging::Bitmap& shot, const Rect& area) {
  long n = 0;
  for (int y = int(area.minY()); y < int(area.maxY()); ++y)
    for (int x = int(area.minX()); x < int(area.maxX()); ++x) {
      const RGB p = pixel(shot, x, y);
      n += p.r > 200 && p.g > 200 && p.b > 200;
    }
  return double(n) / (area.width() * area.height());
}

class MenusOnScreen : public ScreenTest {
 protected:
  void TearDown() override {
    for (auto& tolvane : desktop::runningApplicationsWithBundleIdentifier("com.qx.tolvane"))
      ::kill(tolvane.processIdentifier, SIGTERM);
  }
  std::string page(const std::string& name, int width, int height, appkit::testing::Pixel colour) {
    const std::string path = dir / (name + ".png");
    EXPECT_TRUE(imaging::writeImage(path, imaging::Image{appkit::testing::solidBitmap(width, height, colour), {}}));
    return path;
  }
  shell_test::IsolatedDesktop desktop;
  testsupport::ScopedEnv cups{"CUPS_SERVER", dir / "no-cups.sock"};
};

TEST_F(MenusOnScreen, AValidatedMenuOpensAndThePrintSheetPrintsThePagesToAPDFFile) {
  ASSERT_TRUE(desktop.busOK());
  const std::string red = page("wide", 400, 200, {220, 20, 20, 255});
  const std::string green = page("tall", 200, 300, {20, 180, 40, 255});
  auto lumiro = start({shell_test::lumiroProgram(), "-AppKitWindowBackend", "gtk", red, green},
                      {{"QX_TOLVANE_IDLE_SECONDS", "30"}});
  const std::string id = x.waitForWindow("Lumiro");
  ASSERT_FALSE(id.empty()) << testsupport::readFile(dir / "err.txt");
  const Rect frame = windowFrame(id);
  const int bar = int(frame.height()) - 700;
  ASSERT_GT(bar, 10);

  // File opens under its title; with pages its Print item is on (dark text,
  // as New Scan's), and the menu covers the canvas below.
  std::optional<imaging::Bitmap> shot;
  const Rect menuArea(frame.minX() + 70, frame.minY() + bar + 8, 200, 150);
  // Once the pages show (the canvas is no longer all grey), one click.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        shot = screenshot("pages.png");
        return shot && darkest(*shot, Rect(frame.minX() + 590, frame.minY() + bar + 250, 24, 24)) > 60;
      },
      seconds(15), std::chrono::milliseconds(200)));
  // A click that only brings the window forward is followed by another.
  bool opened = false;
  for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
    click({frame.minX() + 80, frame.minY() + bar / 2.0});
    opened = testsupport::waitUntil(
        [&] {
          shot = screenshotWithMenus("menu.png");
          return shot && brightShare(*shot, menuArea) > 0.6;
        },
        seconds(3), std::chrono::milliseconds(200));
  }
  if (shot) keepScreenshot(*shot, "lumiro-menu-open.png");
  ASSERT_TRUE(opened) << testsupport::readFile(dir / "err.txt");
  // Rows from the top: New Scan, Add New Item…, (separator), Save As…, Print….
  const double row = frame.minY() + bar;
  EXPECT_LT(darkest(*shot, Rect(frame.minX() + 75, row + 12, 60, 16)), 100u);   // New Scan
  EXPECT_LT(darkest(*shot, Rect(frame.minX() + 75, row + 115, 50, 16)), 100u);  // Print…
  x.run({"xdotool", "key", "Escape"});

  // Control-P: the print sheet, hanging from the top of the main window's
  // content, centred, 460 wide: its light face with dark labels where the
  // window shows its dark canvas.
  x.run({"xdotool", "mousemove", std::to_string(int(frame.minX() + 600)), std::to_string(int(frame.minY() + 400)),
         "click", "1"});
  const Rect sheetFrame(frame.minX() + std::round((frame.width() - 460) / 2), frame.minY() + bar, 460, 322);
  const Rect face(sheetFrame.minX() + 10, sheetFrame.minY() + 40, 400, 200);
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        x.run({"xdotool", "key", "ctrl+p"});
        return testsupport::waitUntil(
            [&] {
              shot = screenshotWithMenus("sheet.png");
              return shot && brightShare(*shot, face) > 0.6 && darkest(*shot, face) < 100;
            },
            std::chrono::milliseconds(1500), std::chrono::milliseconds(200));
      },
      seconds(15)))
      << testsupport::readFile(dir / "err.txt");
  keepScreenshot(*shot, "lumiro-print-sheet.png");

  // Return prints: to the PDF file the sheet proposes, one sheet a page.
  const std::string pdf = desktop.home().home() + "/Print.pdf";
  x.run({"xdotool", "key", "Return"});
  ASSERT_TRUE(testsupport::waitUntil([&] { return testsupport::fileExists(pdf); }, seconds(15)))
      << testsupport::readFile(dir / "err.txt");
  EXPECT_TRUE(testsupport::waitUntil(
      [&] { return appkit::testing::pdfInfo(pdf).find("Pages:           2") != std::string::npos; }, seconds(5)));
  const auto first = appkit::testing::pdfPage(pdf, 1, dir);
  const auto second = appkit::testing::pdfPage(pdf, 2, dir);
  EXPECT_TRUE(appkit::testing::near(appkit::testing::pixelAt(first, 297, 421), {220, 20, 20, 255}, 8));
  EXPECT_TRUE(appkit::testing::near(appkit::testing::pixelAt(second, 297, 421), {20, 180, 40, 255}, 8));

  ::kill(lumiro.pid(), SIGTERM);
  lumiro.wait(seconds(10));
}

}  // namespace

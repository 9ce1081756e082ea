// Lumiro's windows and keys on screen, as a person uses them: Preferences
// comes in front with the keyboard and Control-W closes it (not the main
// window, whose pages would ask to be saved); a scanner chosen in the
// browser (a double click on its row) is the scanner again after Control-Q
// and a new start.
#include <filesystem>
#include <thread>

#include "foundation/property_list.h"
#include "lumiro/app/SCMainWindowLayout.h"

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

// SIGTERM with two scanned pages: Lumiro ends at once with status 0, no
// empty scan session folder stays, and the next start's restore offer (one
// click on Restore) brings both pages back.
TEST_F(LumiroWindowsOnScreen, ATerminationSignalKeepsTheScannedPagesForTheRestoreOffer) {
  ASSERT_TRUE(desktop.busOK());
  storeTestScanner();
  testsupport::ChildProcess lumiro;
  const std::string main = startLumiro(lumiro, "Lumiro - .*");
  ASSERT_FALSE(main.empty()) << testsupport::readFile(dir / "err.txt");
  const Rect frame = windowFrame(main);
  const double dx = frame.minX(), dy = frame.maxY() - 700;
  click({dx + 700, dy + 500});
  // The next-page question: light pixels over the dark canvas.
  auto questionShown = [&] {
    auto shot = screenshot("question.png");
    if (!shot) return false;
    long light = 0;
    for (int y = int(dy) + 150; y < int(dy) + 550; y += 2)
      for (int x0 = int(dx) + 300; x0 < int(dx) + 900; x0 += 2) light += pixel(*shot, x0, y).r > 200;
    return light > 8000;
  };
  // Return scans once the scanner is ready, then again for the next page;
  // Escape answers Done.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        x.run({"xdotool", "key", "Return"});
        return testsupport::waitUntil(questionShown, seconds(3), std::chrono::milliseconds(200));
      },
      seconds(60)))
      << testsupport::readFile(dir / "err.txt");
  x.run({"xdotool", "key", "Return"});
  ASSERT_TRUE(testsupport::waitUntil([&] { return !questionShown(); }, seconds(20)));
  ASSERT_TRUE(testsupport::waitUntil(questionShown, seconds(60))) << testsupport::readFile(dir / "err.txt");
  x.run({"xdotool", "key", "Escape"});
  ASSERT_TRUE(testsupport::waitUntil([&] { return !questionShown(); }, seconds(20)));
  const std::string cache = desktop.home().cacheHome() + "/Lumiro/ScanAttribute";
  auto entries = [&] {
    auto plist = foundation::readPropertyListFile(cache);
    return plist && plist->array() ? plist->array()->size() : std::size_t(0);
  };
  ASSERT_TRUE(testsupport::waitUntil([&] { return entries() == 2; }, seconds(20)));

  ::kill(lumiro.pid(), SIGTERM);
  EXPECT_EQ(lumiro.wait(seconds(20)), std::optional<int>(0)) << testsupport::readFile(dir / "err.txt");
  EXPECT_EQ(entries(), 2u);
  // Session folders hold pages, or are gone.
  std::size_t sessions = 0;
  for (const auto& top : std::filesystem::directory_iterator(desktop.home().temporaryDir()))
    if (top.is_directory() && top.path().filename().string().rfind("qx-", 0) == 0)
      for (const auto& session : std::filesystem::directory_iterator(top.path())) {
        if (session.path().filename().string().rfind("QXScanSession-", 0) != 0) continue;
        ++sessions;
        bool page = false;
        for (const auto& file : std::filesystem::directory_iterator(session.path()))
          page = page || file.path().filename().string()[0] != '.';
        EXPECT_TRUE(page) << "empty " << session.path();
      }
  EXPECT_GE(sessions, 1u);

  // The next start offers the pages back; one click on Restore brings both.
  const std::string again = startLumiro(lumiro, "Lumiro - .*");
  ASSERT_FALSE(again.empty());
  const Rect restore(dx + 620, dy + 103, 80, 26);  // the offer's default button, at its right
  auto offer = [&] {
    auto shot = screenshot("offer.png");
    if (!shot) return false;
    const RGB p = pixel(*shot, int(restore.midX()), int(restore.midY()));
    return p.b > 180 && p.r < 120;
  };
  ASSERT_TRUE(testsupport::waitUntil(offer, seconds(20))) << testsupport::readFile(dir / "err.txt");
  if (auto shot = screenshot()) keepScreenshot(*shot, "lumiro-restore-offer.png");
  click({restore.midX(), restore.midY()});
  // Two page rows in the thumbnail column.
  const double column = SCMainWindowLayout::kThumbnailColumnWidth;
  std::optional<imaging::Bitmap> shot;
  int pages = 0;
  const bool both = testsupport::waitUntil(
      [&] {
        shot = screenshot("restored.png");
        if (!shot) return false;
        // The list shows (white below its rows), with a dark page in each row.
        const RGB below = pixel(*shot, int(dx + 5), int(dy + 640));
        if (below.r < 220 || below.g < 220 || below.b < 220) return false;
        pages = 0;
        bool inPage = false;
        for (int y = int(dy) + 20; y < int(dy) + 600; ++y) {
          const RGB p = pixel(*shot, int(dx + column / 2), y);
          const bool dark = p.r < 60 && p.g < 60 && p.b < 60;
          if (dark && !inPage) ++pages;
          inPage = dark;
        }
        return pages == 2;
      },
      seconds(20), std::chrono::milliseconds(200));
  if (shot) keepScreenshot(*shot, "lumiro-restored.png");
  EXPECT_TRUE(both) << pages;
  ::kill(lumiro.pid(), SIGTERM);
  lumiro.wait(seconds(10));
}

// Resting on the scanner pop-up shows its tool tip, as GTK shows tips: a
// window of its own by the pointer.
TEST_F(LumiroWindowsOnScreen, RestingOnTheScannerPopUpShowsItsTip) {
  ASSERT_TRUE(desktop.busOK());
  testsupport::ChildProcess lumiro;
  const std::string main = startLumiro(lumiro, "Lumiro");
  ASSERT_FALSE(main.empty()) << testsupport::readFile(dir / "err.txt");
  const Rect frame = windowFrame(main);
  const Rect button = popUpPlace(true);
  const foundation::Point pointer{frame.minX() + button.midX(), frame.maxY() - 700 + button.midY()};
  // Entering, then moving within the control, as a hand does.
  std::optional<Rect> tip;
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        x.run({"xdotool", "mousemove", std::to_string(int(pointer.x) - 30), std::to_string(int(pointer.y) - 1)});
        x.run({"xdotool", "mousemove", std::to_string(int(pointer.x)), std::to_string(int(pointer.y))});
        // A window by the pointer, below it (not some other window mapped meanwhile).
        return testsupport::waitUntil(
            [&] {
              tip = toolTipWindow("Lumiro", [&](const Rect& r) {
                return r.minY() >= pointer.y && r.minY() < pointer.y + 100 && std::abs(r.minX() - pointer.x) < 200;
              });
              return tip.has_value();
            },
            seconds(3), std::chrono::milliseconds(200));
      },
      seconds(20)));
  if (auto shot = screenshotWithMenus("tip.png")) keepScreenshot(*shot, "lumiro-scanner-tip.png");
  EXPECT_GE(tip->minY(), pointer.y);
  EXPECT_LT(tip->minY(), pointer.y + 100);
  EXPECT_LT(std::abs(tip->minX() - pointer.x), 200);
  // Wide enough for its text, "Choose a scanning device".
  EXPECT_GT(tip->width(), 100);
  ::kill(lumiro.pid(), SIGTERM);
  lumiro.wait(seconds(10));
}

}  // namespace

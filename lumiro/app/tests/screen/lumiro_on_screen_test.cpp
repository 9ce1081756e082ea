// Lumiro itself under a private X server: its main window is mapped, shows
// the scanner hint where the view tree puts it, equals the headless
// rendering of the same layout, and a device event delivered while it is on
// screen is forwarded to Tolvane before Lumiro quits, through the one loop
// that serves both GTK and our run loop.
#include <csignal>

#include "appkit/view_rendering.h"
#include "appkit/window.h"
#include "lumiro/app/SCMainWindowLayout.h"
#include "lumiro_screen.h"

namespace {

using foundation::Rect;
using namespace lumiro::screen;

// A view's frame in top-left window coordinates.
Rect placeInWindow(const appkit::View& view, const appkit::Window& window) {
  const Rect r = view.convertRectToView(view.bounds(), nullptr);
  return Rect(r.minX(), window.frame().height() - r.maxY(), r.width(), r.height());
}

// The smallest rectangle holding the pixels of `area` that differ from the
// colour at its top left.
Rect inkExtent(const imaging::Bitmap& bitmap, const Rect& area, int dx = 0, int dy = 0) {
  const RGB background = pixel(bitmap, int(area.minX()) + dx, int(area.minY()) + dy);
  int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
  for (int y = int(area.minY()); y < int(area.maxY()); ++y)
    for (int x = int(area.minX()); x < int(area.maxX()); ++x) {
      if (pixel(bitmap, x + dx, y + dy) == background) continue;
      minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x), maxY = std::max(maxY, y);
    }
  return maxX < 0 ? Rect() : Rect(minX, minY, maxX - minX + 1, maxY - minY + 1);
}

// How many pixels of the area are near white.
long brightPixels(const imaging::Bitmap& bitmap, const Rect& area, int dx, int dy) {
  long n = 0;
  for (int y = int(area.minY()); y < int(area.maxY()); ++y)
    for (int x = int(area.minX()); x < int(area.maxX()); ++x) {
      const RGB p = pixel(bitmap, x + dx, y + dy);
      n += p.r > 200 && p.g > 200 && p.b > 200;
    }
  return n;
}

class LumiroOnScreen : public LumiroScreenTest {};

TEST_F(LumiroOnScreen, TheMainWindowShowsTheHintAndADeviceEventStillReachesTolvane) {
  ASSERT_TRUE(desktop.busOK());
  auto lumiro = start({shell_test::lumiroProgram(), "-AppKitWindowBackend", "gtk"}, {{"QX_TOLVANE_IDLE_SECONDS", "30"}});
  const std::string id = x.waitForWindow("Lumiro");
  ASSERT_FALSE(id.empty()) << testsupport::readFile(dir / "err.txt");
  const Rect frame = windowFrame(id);
  // The menu bar sits above the content.
  const int bar = int(frame.height()) - 700;
  EXPECT_EQ(frame.width(), 1024);
  EXPECT_GT(bar, 10);

  // The same layout, headless, with the images of Lumiro's bundle.
  const std::string resources = shell_test::lumiroBundle() + "/Contents/Resources/";
  std::vector<std::shared_ptr<appkit::Image>> icons;  // names hold their images weakly
  for (const char* name : {"Device_Icon_Search_White", "Device_Icon_Search_Black", "Device_Icon_White", "Device_Icon_Black",
                           "BB_Add_D", "BB_Delete_D", "BB_Batch_D", "BB_Rotate_L_D", "BB_Edit_D", "BB_Info_D",
                           "BB_Send_D"}) {
    icons.push_back(appkit::Image::imageWithContentsOfFile(resources + name + ".png"));
    ASSERT_TRUE(icons.back() && icons.back()->setName(name)) << name;
  }
  auto window = appkit::Window::create(Rect(160, 120, 1024, 700));
  const SCMainWindowLayout layout = SCBuildMainWindowLayout(*window);
  // The footer's disabled glyphs, as the program starts.
  const std::vector<std::pair<const SCButtonView*, const char*>> glyphs{
      {layout.addButton.get(), "BB_Add_D"},       {layout.removeButton.get(), "BB_Delete_D"},
      {layout.batchButton.get(), "BB_Batch_D"},   {layout.rotateButton.get(), "BB_Rotate_L_D"},
      {layout.editButton.get(), "BB_Edit_D"},     {layout.infoButton.get(), "BB_Info_D"},
      {layout.sendButton.get(), "BB_Send_D"}};
  for (const auto& [button, name] : glyphs) layout.setButtonImageName(*button, name);
  auto render = appkit::renderWindow(*window);
  ASSERT_TRUE(render);
  ASSERT_EQ(render->width(), 1024);
  ASSERT_EQ(render->height(), 700);
  ASSERT_EQ(frame, Rect(0, 0, 1024, 700 + bar));  // no window manager places it
  const Rect icon = placeInWindow(*layout.assistingView->iconView, *window);
  const Rect text = placeInWindow(*layout.assistingView->textField, *window);
  const Rect banner = placeInWindow(*layout.bannerContainer, *window);
  EXPECT_EQ(banner, Rect(0, 0, 1024, 81));

  // On screen: the same pixels everywhere but in the text, whose ink has
  // the same extent, and in the banner area, where the program shows its
  // scanner banner.
  std::optional<imaging::Bitmap> shot;
  long differing = -1;
  const int dx = int(frame.minX()), dy = int(frame.minY()) + bar;
  testsupport::waitUntil(
      [&] {
        shot = screenshot();
        if (!shot) return false;
        differing = 0;
        for (int y = 0; y < 700; ++y)
          for (int x0 = 0; x0 < 1024; ++x0)
            if (!text.contains((foundation::Point{x0 + 0.5, y + 0.5})) &&
                !banner.contains((foundation::Point{x0 + 0.5, y + 0.5})) &&
                !(pixel(*shot, x0 + dx, y + dy) == pixel(*render, x0, y)))
              ++differing;
        return differing == 0;
      },
      seconds(10), std::chrono::milliseconds(100));
  ASSERT_TRUE(shot);
  EXPECT_EQ(differing, 0);
  keepScreenshot(*shot, "lumiro-start.png");
  EXPECT_GT(inkExtent(*shot, banner, dx, dy).width(), 300);
  const Rect ink = inkExtent(*shot, text, dx, dy);
  EXPECT_GT(ink.width(), 100);
  EXPECT_EQ(ink, inkExtent(*render, text));
  // The hint's white icon and text lie in the middle of the canvas, the
  // text below the icon.
  const Rect iconInk = inkExtent(*shot, icon, dx, dy);
  EXPECT_GT(iconInk.width(), 20);
  EXPECT_GT(brightPixels(*shot, icon, dx, dy), 100);
  EXPECT_GT(brightPixels(*shot, text, dx, dy), 100);
  EXPECT_NEAR(icon.midX(), 512, 1);
  EXPECT_NEAR(ink.midX(), 512, 2);
  EXPECT_GT(ink.minY(), icon.maxY());
  // The footer's buttons show their dimmed glyphs (no bright ink) in the
  // middle, over the footer's colour.
  for (const auto& [button, name] : glyphs) {
    SCOPED_TRACE(name);
    const Rect place = placeInWindow(*button, *window);
    const Rect glyphInk = inkExtent(*shot, place, dx, dy);
    EXPECT_GT(glyphInk.width(), 8);
    EXPECT_NEAR(glyphInk.midX(), place.midX(), 3);
    EXPECT_EQ(brightPixels(*shot, place, dx, dy), 0);
  }

  // While on screen, a device event goes to Tolvane and Lumiro quits.
  ASSERT_TRUE(testsupport::waitUntil([] { return desktop::isApplicationRunning("com.qx.tolvane"); }, seconds(10)));
  const std::string event = "qxevent://usb%3A%2F%2F0x04b8%2F0x0142%2F3/0003?button=scan";
  ASSERT_EQ(testsupport::run({QX_OPEN_URL_TOOL, "-b", "com.qx.lumiro", event}).exitCode, 0);
  EXPECT_TRUE(testsupport::waitUntil([&] { return desktop.tolvaneURLs() == event + "\n"; }, seconds(10)));
  EXPECT_EQ(lumiro.wait(seconds(10)), std::optional<int>(0));
  // Without an accessibility bus on the private session bus GTK started
  // quietly.
  EXPECT_EQ(testsupport::readFile(dir / "err.txt").find("accessibility bus"), std::string::npos)
      << testsupport::readFile(dir / "err.txt");
}

// Scanning on screen: with SANE's test scanner stored as Lumiro's scanner,
// Return presses Scan once the scanner is ready, the next-page question
// shows as a window of its own and Escape answers it Done, and the page
// shows on the canvas where the empty canvas and its hint were, and as a
// thumbnail in the list.
TEST_F(LumiroOnScreen, ReturnScansAPageOntoTheCanvas) {
  ASSERT_TRUE(desktop.busOK());
  storeTestScanner();
  auto lumiro = start({shell_test::lumiroProgram(), "-AppKitWindowBackend", "gtk"}, {{"QX_TOLVANE_IDLE_SECONDS", "30"}});
  const std::string id = x.waitForWindow("Lumiro - .*");
  ASSERT_FALSE(id.empty()) << testsupport::readFile(dir / "err.txt");
  const Rect frame = windowFrame(id);
  // The content lies below the menu bar.
  const int dx = int(frame.minX()), dy = int(frame.maxY()) - 700;
  // The middle of the canvas: below the banner area, above the footer.
  const Rect middle(412, 81 + 200, 200, 160);
  auto darkPixels = [&](const imaging::Bitmap& shot) {
    long n = 0;
    for (int y = int(middle.minY()); y < int(middle.maxY()); ++y)
      for (int x0 = int(middle.minX()); x0 < int(middle.maxX()); ++x0) {
        const RGB p = pixel(shot, x0 + dx, y + dy);
        n += p.r < 16 && p.g < 16 && p.b < 16;
      }
    return n;
  };
  // Once drawn, the canvas grey and the white hint.
  std::optional<imaging::Bitmap> before;
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        before = screenshot("before.png");
        return before && darkPixels(*before) == 0;
      },
      seconds(10), std::chrono::milliseconds(100)));
  keepScreenshot(*before, "lumiro-before-scan.png");

  // Return until the scan starts: the Scan button takes it once the
  // scanner's capabilities are read; while the job runs the scanner banner
  // is out of the window.
  const Rect banner(0, 0, 1024, 81);
  auto bannerChanged = [&](const imaging::Bitmap& shot) {
    long n = 0;
    for (int y = 0; y < int(banner.maxY()); ++y)
      for (int x0 = 0; x0 < int(banner.maxX()); ++x0) n += !(pixel(shot, x0 + dx, y + dy) == pixel(*before, x0 + dx, y + dy));
    return n > 2000;
  };
  click({double(dx + 700), double(dy + 500)});
  std::optional<imaging::Bitmap> shot;
  // Each press gets time to show: one more press after the scan started
  // would answer the next-page question and scan a second page.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        x.run({"xdotool", "key", "Return"});
        return testsupport::waitUntil(
            [&] {
              shot = screenshot("started.png");
              return shot && bannerChanged(*shot);
            },
            seconds(3), std::chrono::milliseconds(200));
      },
      seconds(40)))
      << testsupport::readFile(dir / "err.txt");

  // The next-page question: a light window of its own over the dark one,
  // with its message and its two buttons.
  // Counted right of the thumbnail column, which turns white by itself as
  // the page arrives.
  const Rect whole(0, 0, before->width(), before->height());
  const Rect besideList(dx + SCMainWindowLayout::kThumbnailColumnWidth, 0,
                        whole.width() - dx - SCMainWindowLayout::kThumbnailColumnWidth, whole.height());
  const long brightBefore = brightPixels(*before, besideList, 0, 0);
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        shot = screenshot("question.png");
        return shot && brightPixels(*shot, besideList, 0, 0) - brightBefore > 420 * 120;
      },
      seconds(40), std::chrono::milliseconds(200)))
      << testsupport::readFile(dir / "err.txt");
  keepScreenshot(*shot, "lumiro-next-page-question.png");
  EXPECT_EQ(testsupport::readFile(dir / "err.txt").find("alert: "), std::string::npos)
      << "answered without the user";

  // Escape answers Done: the question goes and the page shows.
  std::optional<imaging::Bitmap> after;
  x.run({"xdotool", "key", "Escape"});
  const bool scanned = testsupport::waitUntil(
      [&] {
        after = screenshot("after.png");
        return after && darkPixels(*after) > long(middle.width() * middle.height() * 0.9);
      },
      seconds(20), std::chrono::milliseconds(200));
  if (after) keepScreenshot(*after, "lumiro-scanned.png");
  ASSERT_TRUE(scanned) << testsupport::readFile(dir / "err.txt");
  EXPECT_LT(brightPixels(*after, besideList, 0, 0), brightPixels(*shot, besideList, 0, 0) - 420 * 120);

  // The thumbnail column at the left: the header row (light grey, 16 high,
  // its text dark), then the page's row, selected, with the dark page in
  // its middle and the highlight around it; nothing below the rows.
  const double column = SCMainWindowLayout::kThumbnailColumnWidth;
  auto count = [&](const imaging::Bitmap& image, const Rect& area, auto&& test) {
    long n = 0;
    for (int y = int(area.minY()); y < int(area.maxY()); ++y)
      for (int x0 = int(area.minX()); x0 < int(area.maxX()); ++x0) n += test(pixel(image, x0 + dx, y + dy));
    return n;
  };
  auto dark = [](const RGB& p) { return p.r < 60 && p.g < 60 && p.b < 60; };
  auto highlight = [](const RGB& p) { return p.b > 150 && p.r < 100; };
  auto light = [](const RGB& p) { return p.r > 220 && p.g > 220 && p.b > 220; };
  // The selected row is where the highlight is (below the menu bar, when the
  // window shows one), the header right above it.
  auto highlightedIn = [&](const imaging::Bitmap& image) {
    int minY = 1 << 20, maxY = -1;
    for (int y = 0; y < 650; ++y)
      if (highlight(pixel(image, int(column / 2) + dx, y + dy)) || highlight(pixel(image, 2 + dx, y + dy)))
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    return maxY < 0 ? Rect() : Rect(0, minY, column, maxY - minY + 1);
  };
  auto headerAbove = [&](const Rect& row) { return Rect(0, row.minY() - 16, column, 16); };
  std::optional<imaging::Bitmap> listed;
  // Waited for whole: the list may still be drawing its rows.
  const bool shows = testsupport::waitUntil(
      [&] {
        listed = screenshot("list.png");
        return listed && count(*listed, Rect(0, 0, column, 650), highlight) > 8000 &&
               count(*listed, headerAbove(highlightedIn(*listed)), light) > long(column * 16 * 0.6);
      },
      seconds(10), std::chrono::milliseconds(200));
  if (listed) keepScreenshot(*listed, "lumiro-thumbnails.png");
  ASSERT_TRUE(shows);
  const Rect highlighted = highlightedIn(*listed);
  EXPECT_NEAR(highlighted.height(), column * 0.75, 1);
  const Rect header = headerAbove(highlighted), pageRow = highlighted;
  EXPECT_GT(count(*listed, pageRow, dark), 1500);
  EXPECT_GT(count(*listed, header, light), long(column * 16 * 0.6));
  EXPECT_GT(count(*listed, header, dark), 10);
  EXPECT_EQ(count(*listed, header, highlight), 0);
  // The page lies in the middle of its row, inside its margins.
  const Rect pageInk = [&] {
    int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
    for (int y = int(pageRow.minY()); y < int(pageRow.maxY()); ++y)
      for (int x0 = 0; x0 < int(column); ++x0)
        if (dark(pixel(*listed, x0 + dx, y + dy)))
          minX = std::min(minX, x0), minY = std::min(minY, y), maxX = std::max(maxX, x0), maxY = std::max(maxY, y);
    return maxX < 0 ? Rect() : Rect(minX, minY, maxX - minX + 1, maxY - minY + 1);
  }();
  EXPECT_NEAR(pageInk.midX(), column / 2, 4);
  EXPECT_NEAR(pageInk.midY(), pageRow.midY(), 4);
  EXPECT_LE(pageInk.height(), pageRow.height() - 16 + 1);
  EXPECT_EQ(count(*listed, Rect(0, pageRow.maxY() + 8, column, 100), highlight), 0);
  ::kill(lumiro.pid(), SIGTERM);
  lumiro.wait(seconds(10));
}

}  // namespace

// Lumiro itself under a private X server: its main window is mapped, shows
// the scanner hint where the view tree puts it, equals the headless
// rendering of the same layout, and a device event delivered while it is on
// screen is forwarded to Tolvane before Lumiro quits, through the one loop
// that serves both GTK and our run loop.
#include <csignal>

#include "../shell/shell_test_support.h"
#include "appkit/image.h"
#include "appkit/view_rendering.h"
#include "appkit/window.h"
#include "desktop/running_applications.h"
#include "lumiro/app/SCMainWindowLayout.h"
#include "screen_fixture.h"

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

class LumiroOnScreen : public ScreenTest {
 protected:
  void TearDown() override {
    for (auto& tolvane : desktop::runningApplicationsWithBundleIdentifier("com.qx.tolvane"))
      ::kill(tolvane.processIdentifier, SIGTERM);
    testsupport::waitUntil([] { return !desktop::isApplicationRunning("com.qx.tolvane"); }, seconds(5));
    appkit::Image::resetNamedImagesForTesting();
  }
  shell_test::IsolatedDesktop desktop;
  testsupport::SaneTestBackend sane;
};

TEST_F(LumiroOnScreen, TheMainWindowShowsTheHintAndADeviceEventStillReachesTolvane) {
  ASSERT_TRUE(desktop.busOK());
  auto lumiro = start({shell_test::lumiroProgram(), "-AppKitWindowBackend", "gtk"}, {{"QX_TOLVANE_IDLE_SECONDS", "30"}});
  const std::string id = x.waitForWindow("Lumiro");
  ASSERT_FALSE(id.empty()) << testsupport::readFile(dir / "err.txt");
  const Rect frame = windowFrame(id);
  EXPECT_EQ(frame.size, (foundation::Size{1024, 700}));

  // The same layout, headless, with the images of Lumiro's bundle.
  const std::string resources = shell_test::lumiroBundle() + "/Contents/Resources/";
  std::vector<std::shared_ptr<appkit::Image>> icons;  // names hold their images weakly
  for (const char* name : {"Device_Icon_Search_White", "Device_Icon_Search_Black", "Device_Icon_White", "Device_Icon_Black"}) {
    icons.push_back(appkit::Image::imageWithContentsOfFile(resources + name + ".png"));
    ASSERT_TRUE(icons.back() && icons.back()->setName(name)) << name;
  }
  auto window = appkit::Window::create(Rect(160, 120, 1024, 700));
  const SCMainWindowLayout layout = SCBuildMainWindowLayout(*window);
  auto render = appkit::renderWindow(*window);
  ASSERT_TRUE(render);
  ASSERT_EQ(render->width(), 1024);
  ASSERT_EQ(render->height(), 700);
  ASSERT_EQ(frame, Rect(0, 0, 1024, 700));  // no window manager places it
  const Rect icon = placeInWindow(*layout.assistingView->iconView, *window);
  const Rect text = placeInWindow(*layout.assistingView->textField, *window);

  // On screen: the same pixels everywhere but in the text, whose ink has
  // the same extent.
  std::optional<imaging::Bitmap> shot;
  long differing = -1;
  const int dx = int(frame.minX()), dy = int(frame.minY());
  testsupport::waitUntil(
      [&] {
        shot = screenshot();
        if (!shot) return false;
        differing = 0;
        for (int y = 0; y < 700; ++y)
          for (int x0 = 0; x0 < 1024; ++x0)
            if (!text.contains((foundation::Point{x0 + 0.5, y + 0.5})) &&
                !(pixel(*shot, x0 + dx, y + dy) == pixel(*render, x0, y)))
              ++differing;
        return differing == 0;
      },
      seconds(10), std::chrono::milliseconds(100));
  ASSERT_TRUE(shot);
  EXPECT_EQ(differing, 0);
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
  // The footer's button views draw nothing at rest: the footer's colour.
  const std::vector<const appkit::View*> buttons{layout.addButton.get(),    layout.removeButton.get(),
                                                 layout.batchButton.get(),  layout.rotateButton.get(),
                                                 layout.editButton.get(),   layout.infoButton.get(),
                                                 layout.sendButton.get()};
  for (const auto* button : buttons) {
    const Rect place = placeInWindow(*button, *window);
    EXPECT_EQ(inkExtent(*shot, place, dx, dy), Rect());
    EXPECT_EQ(pixel(*shot, int(place.midX()) + dx, int(place.midY()) + dy), pixel(*render, 2, int(place.midY())));
  }

  // While on screen, a device event goes to Tolvane and Lumiro quits.
  ASSERT_TRUE(testsupport::waitUntil([] { return desktop::isApplicationRunning("com.qx.tolvane"); }, seconds(10)));
  const std::string event = "qxevent://usb%3A%2F%2F0x04b8%2F0x0142%2F3/0003?button=scan";
  ASSERT_EQ(testsupport::run({QX_OPEN_URL_TOOL, "-b", "com.qx.lumiro", event}).exitCode, 0);
  EXPECT_TRUE(testsupport::waitUntil([&] { return desktop.tolvaneURLs() == event + "\n"; }, seconds(10)));
  EXPECT_EQ(lumiro.wait(seconds(10)), std::optional<int>(0));
}

}  // namespace

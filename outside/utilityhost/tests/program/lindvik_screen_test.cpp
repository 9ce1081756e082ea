// Lindvik on screen under a private X server, on the GTK backend: the
// window of the printer emulator, opened by a utility URL delivered with
// qx-open-url, is found by its title and shows the gradient, the captions
// and fields and the device's picture where the headless rendering of the
// same monitor puts them.
#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "appkit/image_view.h"
#include "appkit/text_field.h"
#include "appkit/view_rendering.h"
#include "imaging/image_file.h"
#include "lindvik_fixture.h"
#include "testsupport/ipp_peers.h"
#include "utilityhost/testhost/TVKTestHost.h"

using namespace lindvik_test;
using foundation::Rect;

namespace {

struct RGB {
  unsigned r = 0, g = 0, b = 0;
  bool operator==(const RGB&) const = default;
};

RGB pixel(const imaging::Bitmap& bitmap, int x, int y) {
  if (bitmap.componentCount() < 3) return {bitmap.sample(x, y, 0), bitmap.sample(x, y, 0), bitmap.sample(x, y, 0)};
  return {bitmap.sample(x, y, 0), bitmap.sample(x, y, 1), bitmap.sample(x, y, 2)};
}

// The smallest rectangle of `area` whose pixels differ from the one at its
// top left (the ink of a text over its ground).
Rect inkExtent(const imaging::Bitmap& bitmap, const Rect& area, int dx = 0, int dy = 0) {
  const RGB ground = pixel(bitmap, int(area.minX()) + dx, int(area.minY()) + dy);
  int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
  for (int y = int(area.minY()); y < int(area.maxY()); ++y)
    for (int x = int(area.minX()); x < int(area.maxX()); ++x) {
      if (pixel(bitmap, x + dx, y + dy) == ground) continue;
      minX = std::min(minX, x), minY = std::min(minY, y), maxX = std::max(maxX, x), maxY = std::max(maxY, y);
    }
  return maxX < 0 ? Rect() : Rect(minX, minY, maxX - minX + 1, maxY - minY + 1);
}

// A view's frame in the window, top-left coordinates.
Rect placeInWindow(const appkit::View& view, const appkit::Window& window) {
  const Rect r = view.convertRectToView(view.bounds(), nullptr);
  return Rect(r.minX(), window.frame().height() - r.maxY(), r.width(), r.height());
}

class LindvikOnScreen : public LindvikTest {
 protected:
  void SetUp() override {
    if (!x.ok()) GTEST_SKIP() << "no Xvfb on this machine";
  }
  Rect windowFrame(const std::string& id) const {
    auto shell = x.run({"xdotool", "getwindowgeometry", "--shell", id}).output;
    std::map<std::string, double> v;
    std::istringstream in(shell);
    for (std::string l; std::getline(in, l);)
      if (auto eq = l.find('='); eq != std::string::npos) v[l.substr(0, eq)] = std::atof(l.c_str() + eq + 1);
    return Rect(v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]);
  }
  std::optional<imaging::Bitmap> screenshot() const {
    if (!x.screenshot(dir / "screen.png")) return std::nullopt;
    auto image = imaging::readImage(dir / "screen.png");
    if (!image) return std::nullopt;
    if (const char* keep = std::getenv("QX_SCREENSHOT_DIR"))
      imaging::writeImage(std::string(keep) + "/lindvik.png", *image);
    return std::move(image->bitmap);
  }
  testsupport::XServer x;
};

}  // namespace

TEST_F(LindvikOnScreen, TheEmulatorsWindowShowsWhereHeadlessRenderingPutsIt) {
  testsupport::IppEvePrinter::Options options;
  options.attributes = {R"(ATTR text printer-make-and-model "QX Plotwell T500")",
                        R"(ATTR text printer-device-id "MFG:QX;MDL:Plotwell T500;SN:PW500001;")",
                        "ATTR mimeMediaType document-format-supported application/pdf"};
  testsupport::IppEvePrinter emulator(options);
  ASSERT_TRUE(emulator.ok());
  start({"-AppKitWindowBackend", "gtk"}, x.environment());
  ASSERT_TRUE(waitUntilListening()) << errors();
  EXPECT_EQ(openDevice(emulator.uri()), 0);
  // Not resolved (the emulator is no device of the maker's) and without a
  // name, the device is named by the model it reports, which makes its
  // monitor the large-format one.
  const std::string title = "Lindvik - QX Plotwell T500";
  const std::string id = x.waitForWindow(title, seconds(30));
  ASSERT_FALSE(id.empty()) << errors();
  const Rect frame = windowFrame(id);

  // The same monitor for the same device, headless.
  TVKTestHost host;
  host.useHostBundle(LINDVIK_BUNDLE);
  auto plugIn = host.loadPlugIn(QX_QUILLON_BUNDLE);
  ASSERT_TRUE(plugIn);
  auto connection = TVKTestHost::connectionForURI(emulator.uri(), false);
  auto monitor = plugIn->newMonitorWithPrinterConnection(connection);
  ASSERT_TRUE(monitor);
  auto controller = host.openWindow(connection, monitor);
  auto window = controller->window();
  EXPECT_EQ(window->title(), title);
  auto render = appkit::renderWindow(*window);
  ASSERT_TRUE(render);
  ASSERT_EQ(frame.width(), render->width());
  ASSERT_EQ(frame.height(), render->height());
  std::vector<Rect> texts;
  Rect picture;
  for (const auto& view : monitor->view()->subviews()) {
    if (dynamic_cast<appkit::TextField*>(view.get())) texts.push_back(placeInWindow(*view, *window));
    if (dynamic_cast<appkit::ImageView*>(view.get())) picture = placeInWindow(*view, *window);
  }
  ASSERT_EQ(texts.size(), 4u) << "two captions and two fields";
  const Rect monitorArea = placeInWindow(*monitor->view(), *window);

  // On screen: the same pixels everywhere but in the texts, whose ink has
  // the same extent.
  const int dx = int(frame.minX()), dy = int(frame.minY());
  auto inText = [&](int px, int py) {
    return std::any_of(texts.begin(), texts.end(), [&](const Rect& r) { return r.contains({px + 0.5, py + 0.5}); });
  };
  std::optional<imaging::Bitmap> shot;
  long differing = -1;
  testsupport::waitUntil(
      [&] {
        shot = screenshot();
        if (!shot) return false;
        differing = 0;
        for (int py = 0; py < render->height(); ++py)
          for (int px = 0; px < render->width(); ++px)
            if (!inText(px, py) && !(pixel(*shot, px + dx, py + dy) == pixel(*render, px, py))) ++differing;
        return differing == 0;
      },
      seconds(10), std::chrono::milliseconds(100));
  ASSERT_TRUE(shot);
  EXPECT_EQ(differing, 0);
  for (const Rect& text : texts) {
    const Rect ink = inkExtent(*shot, text, dx, dy);
    EXPECT_GT(ink.width(), 10);
    EXPECT_EQ(ink, inkExtent(*render, text));
  }
  // The gradient: lighter at the top of the monitor than at its bottom; the
  // picture is the model's, not the ground's grey.
  const RGB top = pixel(*shot, dx + int(monitorArea.maxX()) - 2, dy + int(monitorArea.minY()) + 1);
  const RGB bottom = pixel(*shot, dx + int(monitorArea.maxX()) - 2, dy + int(monitorArea.maxY()) - 2);
  EXPECT_GT(top.r, bottom.r + 20);
  EXPECT_GT(inkExtent(*shot, picture, dx, dy).width(), 40);
}

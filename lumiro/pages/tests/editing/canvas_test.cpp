// The canvas with a page from a real TIFF, rendered headless in the three
// modes: where the bitmap goes, the straighten grid, the crop overlay over
// the page, sizes with zoom and border, the centring clip view, and the
// coalesced refresh on the controllable clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "appkit/graphics_context.h"
#include "appkit/scroll_view.h"
#include "appkit/tests/drawing_fixture.h"
#include "appkit/view_rendering.h"
#include "foundation/clock.h"
#include "foundation/run_loop.h"
#include "imaging/image_file.h"
#include "lumiro/pages/SCCanvas.h"
#include "lumiro/pages/SCCenteringClipView.h"
#include "lumiro/pages/SCCropView.h"
#include "lumiro/pages/SCGeometrySettings.h"
#include "lumiro/pages/SCImageDrawer.h"
#include "lumiro/pages/SCScanDocument.h"
#include "testsupport/testsupport.h"

using appkit::DrawingRecord;
using appkit::testing::near;
using appkit::testing::Pixel;
using appkit::testing::pixelAt;
using foundation::Point;
using foundation::Rect;
using foundation::Size;

namespace {

const Pixel kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kClear{0, 0, 0, 0};

// Counts the refreshes that reach the canvas.
class CountingCanvas : public SCCanvas {
 public:
  using SCCanvas::SCCanvas;
  void refreshImage() override {
    ++refreshes;
    SCCanvas::refreshImage();
  }
  int refreshes = 0;
};

class CanvasTest : public ::testing::Test {
 protected:
  // A page of w x h pixels, red on its left half and blue on its right.
  std::shared_ptr<SCScanDocument> page(int w, int h) {
    auto bitmap = appkit::testing::solidBitmap(w, h, kRed);
    for (int y = 0; y < h; ++y)
      for (int x = w / 2; x < w; ++x) {
        bitmap.setSample(x, y, 0, 0);
        bitmap.setSample(x, y, 2, 255);
      }
    const std::string path = dir / ("page-" + std::to_string(w) + "x" + std::to_string(h) + ".tiff");
    EXPECT_TRUE(imaging::writeImage(path, imaging::Image{bitmap, {}}));
    auto document = SCScanDocument::documentWithURL(foundation::Url::fileURL(path));
    EXPECT_TRUE(document);
    return document;
  }
  // A scroll view of the size whose centring clip view shows the canvas.
  std::shared_ptr<CountingCanvas> canvasIn(Size visible) {
    scroll = std::make_shared<appkit::ScrollView>(Rect({0, 0}, visible));
    clip = std::make_shared<SCCenteringClipView>();
    scroll->setContentView(clip);
    auto canvas = std::make_shared<CountingCanvas>();
    scroll->setDocumentView(canvas);
    return canvas;
  }
  // Renders the canvas (and its subviews) and, to look at, keeps a PNG in
  // QX_CANVAS_PNG_DIR when that is set.
  imaging::Bitmap render(appkit::View& view, const std::string& name) {
    auto bitmap = appkit::renderView(view);
    EXPECT_TRUE(bitmap);
    if (const char* keep = std::getenv("QX_CANVAS_PNG_DIR"); keep && bitmap)
      imaging::writeImage(std::string(keep) + "/" + name + ".png", imaging::Image{*bitmap, {}});
    return bitmap ? *bitmap : imaging::Bitmap();
  }

  testsupport::TempDir dir{"pages-canvas"};
  std::shared_ptr<appkit::ScrollView> scroll;
  std::shared_ptr<SCCenteringClipView> clip;
};

TEST(DrawerSizesTest, TheImageFitsTheAreaNeverAboveItsMaximalSize) {
  struct Case {
    Size available, maximal, fitted;
  };
  const Case cases[] = {
      {{500, 500}, {400, 200}, {400, 200}},  // room to spare: the maximal size
      {{300, 200}, {400, 200}, {300, 150}},  // narrower: the width decides
      {{600, 100}, {400, 200}, {200, 100}},  // flatter: the height decides
      {{300, 150}, {400, 200}, {300, 150}},  // the same proportions
      {{400, 100}, {400, 200}, {200, 100}},
      {{0, 100}, {400, 200}, {0, 0}},        // no room: no size
      {{-20, 100}, {400, 200}, {0, 0}},      // a clip view narrower than twice the border
      {{300, 200}, {0, 0}, {0, 0}},          // nothing to show
  };
  for (const auto& c : cases)
    EXPECT_EQ(SCImageDrawer::fittedSize(c.available, c.maximal), c.fitted)
        << foundation::toString(c.available) << " " << foundation::toString(c.maximal);
  EXPECT_FALSE(SCImageDrawer::drawerForDocument(nullptr, 0));
}

TEST_F(CanvasTest, NormalModeDrawsTheBitmapAtTheLowerLeftOfTheDrawingRectangle) {
  auto canvas = canvasIn({300, 200});
  auto document = page(400, 200);
  ASSERT_TRUE(SCImageDrawer::drawerForDocument(document, 7) == nullptr);
  canvas->setDrawer(SCImageDrawer::drawerForDocument(document, kSCImageDrawerNormalMode));
  EXPECT_EQ(canvas->drawer()->maximalImageSize(), (Size{400, 200}));
  // Fitted into 300 x 200: 300 x 150, centred by the clip view (a negative origin).
  EXPECT_EQ(canvas->frame().size, (Size{300, 150}));
  EXPECT_EQ(clip->bounds().origin, (Point{0, -25}));

  auto b = render(*canvas, "mode0");
  EXPECT_TRUE(near(pixelAt(b, 10, 75), kRed));
  EXPECT_TRUE(near(pixelAt(b, 290, 75), kBlue));
  ASSERT_TRUE(canvas->drawer()->cachedImage());
  EXPECT_EQ(canvas->drawer()->cachedImage()->width(), 300);

  // In a taller canvas (set aside from the canvas's own sizing) the image
  // keeps its size at the lower left.
  canvas->stopObservingSuperviewGeometry();
  canvas->setFrameSize({300, 300});
  auto tall = render(*canvas, "mode0-lower-left");
  EXPECT_TRUE(near(pixelAt(tall, 10, 140), kRed));
  EXPECT_TRUE(near(pixelAt(tall, 10, 160), kClear));
  EXPECT_TRUE(near(pixelAt(tall, 290, 5), kBlue));
}

TEST_F(CanvasTest, TransparentPartsShowTheCheckerboard) {
  // Opaque red below, transparent above.
  auto bitmap = appkit::testing::solidBitmap(64, 64, kRed, kClear);
  const std::string path = dir / "transparent.tiff";
  ASSERT_TRUE(imaging::writeImage(path, imaging::Image{bitmap, {}}));
  auto canvas = canvasIn({64, 64});
  canvas->setDrawer(SCImageDrawer::drawerForDocument(SCScanDocument::documentWithURL(foundation::Url::fileURL(path)),
                                                     kSCImageDrawerNormalMode));
  auto b = render(*canvas, "checkerboard");
  EXPECT_TRUE(near(pixelAt(b, 20, 10), kRed));
  // The tile's light and dark squares (8 points each) through the clear half.
  const Pixel light{255, 255, 255, 255}, dark{204, 204, 204, 255};
  const Pixel a = pixelAt(b, 4, 44), c = pixelAt(b, 12, 44);
  EXPECT_TRUE((near(a, light) && near(c, dark)) || (near(a, dark) && near(c, light)))
      << appkit::testing::describe(a) << " " << appkit::testing::describe(c);
}

TEST_F(CanvasTest, StraightenModeDrawsTheGridAtEighths) {
  auto canvas = canvasIn({300, 200});
  canvas->setDrawer(SCImageDrawer::drawerForDocument(page(400, 200), kSCImageDrawerStraightenMode));
  render(*canvas, "mode1");
  auto context = appkit::GraphicsContext::recordingContext(canvas->bounds());
  appkit::drawView(*canvas, canvas->bounds(), *context);
  std::vector<const DrawingRecord*> strokes;
  for (const auto& r : context->records())
    if (r.kind == DrawingRecord::Kind::Stroke) strokes.push_back(&r);
  // Under the page: the checkerboard tile, inset a point inside the page.
  auto fill = std::find_if(context->records().begin(), context->records().end(),
                           [](const DrawingRecord& r) { return r.kind == DrawingRecord::Kind::Fill; });
  ASSERT_NE(fill, context->records().end());
  const auto& background = *fill;
  EXPECT_EQ(background.color.colorSpace(), appkit::Color::Space::Pattern);
  EXPECT_EQ(background.path.controlPointBounds(), Rect(1, 1, 298, 148));
  ASSERT_EQ(strokes.size(), 15u);  // the frame, then seven lines each way
  const Rect inner(1, 1, 298, 148);
  EXPECT_EQ(strokes[0]->path.controlPointBounds(), inner);
  EXPECT_EQ(strokes[0]->path.lineWidth(), 1.5);
  EXPECT_EQ(strokes[0]->color, appkit::Color::yellowColor());
  for (int i = 1; i <= 7; ++i) {
    const auto& h = strokes[static_cast<std::size_t>(i)]->path;
    const auto& v = strokes[static_cast<std::size_t>(i + 7)]->path;
    const double width = i % 2 ? 0.4 : 1.5;
    EXPECT_EQ(h.lineWidth(), width) << i;
    EXPECT_EQ(v.lineWidth(), width) << i;
    EXPECT_DOUBLE_EQ(h.elements()[0].points[0].y, 1 + i * 148.0 / 8) << i;
    EXPECT_DOUBLE_EQ(v.elements()[0].points[0].x, 1 + i * 298.0 / 8) << i;
  }
}

TEST_F(CanvasTest, CropModeShowsTheWholePageUnderTheOverlay) {
  auto canvas = canvasIn({300, 200});
  auto document = page(400, 200);
  document->geometrySettings()->setCropRect({100, 50, 200, 100});
  canvas->setDrawer(SCImageDrawer::drawerForDocument(document, kSCImageDrawerNormalMode));
  EXPECT_EQ(canvas->drawer()->maximalImageSize(), (Size{200, 100}));  // the crop
  canvas->setDrawer(SCImageDrawer::drawerForDocument(document, kSCImageDrawerCropMode));
  EXPECT_EQ(canvas->drawer()->maximalImageSize(), (Size{400, 200}));  // the whole page
  // Room of 280 x 180 inside the border: 280 x 140, plus 10 all round.
  EXPECT_EQ(canvas->frame().size, (Size{300, 160}));

  auto overlay = SCCropView::initWithFrame(canvas->bounds());
  overlay->setBorderThickness(10);
  overlay->setCropRect({70, 35, 140, 70});  // the page's crop on screen
  overlay->setShouldDrawGrid(true);
  canvas->addSubview(overlay);
  auto b = render(*canvas, "mode2");
  const Pixel dimmedRed{77, 0, 0, 255}, dimmedBlue{0, 0, 77, 255};
  EXPECT_TRUE(near(pixelAt(b, 30, 80), dimmedRed, 3));    // page left of the crop, dimmed
  EXPECT_TRUE(near(pixelAt(b, 270, 80), dimmedBlue, 3));  // right of it
  EXPECT_TRUE(near(pixelAt(b, 120, 70), kRed, 3));        // inside the crop, as it is
  EXPECT_TRUE(near(pixelAt(b, 180, 70), kBlue, 3));
  EXPECT_TRUE(near(pixelAt(b, 5, 80), {0, 0, 0, 179}, 3));  // the border strip: dimming only
}

TEST_F(CanvasTest, ZoomTwoDoublesTheCanvasButRendersAtTheMaximalSize) {
  for (unsigned mode : {kSCImageDrawerNormalMode, kSCImageDrawerCropMode}) {
    auto canvas = canvasIn({1000, 800});
    canvas->setDrawer(SCImageDrawer::drawerForDocument(page(400, 200), mode));
    const double b = canvas->drawer()->imageBorderThickness();
    EXPECT_EQ(canvas->frame().size, (Size{400 + 2 * b, 200 + 2 * b})) << mode;
    canvas->setZoomValue(2);
    EXPECT_EQ(canvas->frame().size, (Size{800 + 2 * b, 400 + 2 * b})) << mode;
    EXPECT_EQ(clip->zoomValue(), 2);
    canvas->refreshImage();
    auto bitmap = render(*canvas, "zoom2-mode" + std::to_string(mode));
    ASSERT_TRUE(canvas->drawer()->cachedImage());
    EXPECT_EQ(canvas->drawer()->cachedImage()->width(), 400) << mode;
    EXPECT_EQ(canvas->drawer()->cachedImage()->height(), 200) << mode;
    EXPECT_TRUE(near(pixelAt(bitmap, b + 790, b + 395), kBlue)) << mode;  // stretched to the whole canvas
  }
  auto canvas = canvasIn({100, 100});
  canvas->setZoomValue(0);
  EXPECT_EQ(canvas->zoomValue(), 1);
  EXPECT_EQ(canvas->intrinsicContentSize(), (Size{0, 0}));  // no drawer
}

TEST_F(CanvasTest, TenZoomStepsRenderOnceAHundredthOfASecondLater) {
  auto clock = std::make_shared<foundation::ManualClock>(foundation::Date::now());
  foundation::setCurrentClock(clock);
  auto canvas = canvasIn({300, 200});
  canvas->setDrawer(SCImageDrawer::drawerForDocument(page(400, 200), kSCImageDrawerNormalMode));
  auto loop = foundation::RunLoop::main();
  for (int i = 1; i <= 10; ++i) {
    canvas->setZoomValue(1 + i * 0.1);
    clock->advance(0.001);
    loop->runMode(foundation::kDefaultRunLoopMode, foundation::Date::distantPast());
  }
  EXPECT_EQ(canvas->frame().size, (Size{600, 300}));  // the frame followed at once
  clock->advance(0.008);
  loop->runMode(foundation::kDefaultRunLoopMode, foundation::Date::distantPast());
  EXPECT_EQ(canvas->refreshes, 0);
  clock->advance(0.003);
  loop->runMode(foundation::kDefaultRunLoopMode, foundation::Date::distantPast());
  EXPECT_EQ(canvas->refreshes, 1);
  clock->advance(1);
  loop->runMode(foundation::kDefaultRunLoopMode, foundation::Date::distantPast());
  EXPECT_EQ(canvas->refreshes, 1);
  foundation::setCurrentClock(nullptr);
}

TEST_F(CanvasTest, APageWhoseFileWentIsDrawnFromThePlaceholder) {
  auto canvas = canvasIn({1000, 1000});
  auto document = page(400, 200);
  ASSERT_EQ(::unlink(document->originalImage()->URL()->path().c_str()), 0);
  ASSERT_FALSE(document->isValid());
  canvas->setDrawer(SCImageDrawer::drawerForDocument(document, kSCImageDrawerNormalMode));
  EXPECT_EQ(canvas->drawer()->maximalImageSize(), (Size{400, 500}));
  EXPECT_EQ(canvas->frame().size, (Size{400, 500}));
  auto b = render(*canvas, "placeholder");
  EXPECT_TRUE(near(pixelAt(b, 200, 250), {255, 255, 255, 255}));
}

}  // namespace

// Test helpers for Lumiro's controls: a key window on a fresh application,
// a controllable clock, mouse events sent through the window, named solid
// images in place of the application's, and drawing a view into a
// recording context.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "appkit/event.h"
#include "appkit/graphics_context.h"
#include "appkit/image.h"
#include "appkit/tests/appkit_fixture.h"
#include "appkit/tests/drawing_fixture.h"
#include "appkit/view.h"
#include "appkit/view_rendering.h"
#include "appkit/window.h"
#include "foundation/clock.h"
#include "foundation/run_loop.h"

namespace lumiro::testing {

using appkit::DrawingRecord;
using appkit::Event;
using appkit::EventType;
using foundation::Point;
using foundation::Rect;

class ControlsTest : public appkit::testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    foundation::setCurrentClock(clock);
    appkit::Image::resetNamedImagesForTesting();
    window = appkit::Window::create(Rect(100, 100, 400, 300));
    window->makeKeyAndOrderFront();
  }
  void TearDown() override {
    window.reset();
    appkit::Image::resetNamedImagesForTesting();
    foundation::setCurrentClock(nullptr);
    AppKitTest::TearDown();
  }

  // Moves virtual time and runs what became due, one pass of the main loop.
  void advance(double seconds) {
    clock->advance(seconds);
    pump();
  }
  static void pump() {
    foundation::RunLoop::main()->runMode(foundation::kDefaultRunLoopMode, foundation::Date::now(), false);
  }

  void add(const std::shared_ptr<appkit::View>& view) { window->contentView()->addSubview(view); }

  void send(EventType type, Point p) { window->sendEvent(Event::mouseEvent(type, p, 0, window)); }
  void click(Point p) {
    send(EventType::LeftMouseDown, p);
    send(EventType::LeftMouseUp, p);
  }
  // Pressed at one point, released at another.
  void pressAndRelease(Point down, Point up) {
    send(EventType::LeftMouseDown, down);
    send(EventType::LeftMouseDragged, up);
    send(EventType::LeftMouseUp, up);
  }

  // A solid image of that name and size.
  static std::shared_ptr<appkit::Image> namedImage(const std::string& name, int w, int h,
                                                   appkit::testing::Pixel colour = {255, 0, 0, 255}) {
    auto image = appkit::Image::imageWithBitmap(appkit::testing::solidBitmap(w, h, colour));
    image->setName(name);
    return image;
  }

  // What drawing the view's bounds records, in its coordinates (without
  // the clips to each view's rectangle, unless asked for).
  static std::vector<DrawingRecord> record(appkit::View& view, bool clips = false) {
    const Rect b = view.bounds();
    auto context = appkit::GraphicsContext::recordingContext(b);
    if (view.isFlipped()) context->concat(foundation::AffineTransform{1, 0, 0, -1, -b.minX(), b.maxY()});
    appkit::drawView(view, b, *context);
    std::vector<DrawingRecord> out;
    for (const auto& r : context->records())
      if (clips || r.kind != DrawingRecord::Kind::Clip) out.push_back(r);
    return out;
  }
  static std::vector<std::string> imageNames(const std::vector<DrawingRecord>& records) {
    std::vector<std::string> names;
    for (const auto& r : records)
      if (r.kind == DrawingRecord::Kind::Image) names.push_back(r.imageName);
    return names;
  }

  std::shared_ptr<foundation::ManualClock> clock = std::make_shared<foundation::ManualClock>(foundation::Date(1000));
  std::shared_ptr<appkit::Window> window;
};

}  // namespace lumiro::testing

// The crop overlay: dimming, frame, handles and the thirds grid.
#include "lumiro/pages/SCCropView.h"

#include <algorithm>

#include "appkit/bezier_path.h"
#include "appkit/color.h"
#include "appkit/cursor.h"
#include "appkit/tracking_area.h"

using foundation::Point;
using foundation::Rect;
using foundation::Size;

namespace {

// Upper limit for the corner bars in view units; cornerSideLength applies it, and the hit zones of
// the crop interaction are built on the same length.
constexpr double kMaximalCornerSideLength = 15;

// Negative insets enlarge the rectangle: with -4 each way, a width of 10 becomes 18 and the origin
// moves back by 4. The redraw areas and the handle frame rely on that.
Rect insetRect(const Rect& r, double dx, double dy) {
  return Rect(r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx, r.size.height - 2 * dy);
}

}  // namespace

// Observation starts here and not in the constructor because startObservingGeometry calls
// shared_from_this, which needs a shared_ptr that already owns the view.
std::shared_ptr<SCCropView> SCCropView::initWithFrame(const Rect& frame) {
  auto view = std::make_shared<SCCropView>(frame);
  view->startObservingGeometry();
  return view;
}

SCCropView::SCCropView(const Rect& frame) : appkit::View(frame) {
  addTrackingArea(std::make_shared<appkit::TrackingArea>(
      bounds(), appkit::kTrackingMouseEnteredAndExited | appkit::kTrackingMouseMoved | appkit::kTrackingActiveAlways |
                    appkit::kTrackingAssumeInside | appkit::kTrackingInVisibleRect));
  // The border is still 0 at this point, so the rectangle covers the whole bounds. Setting a
  // border later does not resize it.
  cropRect_ = Rect({0, 0}, cropableAreaSize());
}

SCCropView::~SCCropView() = default;

void SCCropView::startObservingGeometry() {
  auto& center = foundation::NotificationCenter::defaultCenter();
  // The callbacks hold the view weakly, so the observers it stores do not keep it alive.
  std::weak_ptr<SCCropView> weak = std::static_pointer_cast<SCCropView>(shared_from_this());
  auto onChange = [weak](const foundation::Notification&) {
    if (auto self = weak.lock()) self->geometryDidChangeNotification();
  };
  frameObserver_ = foundation::ScopedNotificationObserver(
      center, center.addObserverForName(appkit::kViewFrameDidChangeNotification, this, onChange));
  boundsObserver_ = foundation::ScopedNotificationObserver(
      center, center.addObserverForName(appkit::kViewBoundsDidChangeNotification, this, onChange));
}

// The size is computed from the bounds and has no setter, so its change is announced by hand. The
// crop controller's display ratio depends on this key.
void SCCropView::geometryDidChangeNotification() {
  willChangeValueForKey("cropableAreaSize");
  didChangeValueForKey("cropableAreaSize");
}

void SCCropView::setCropRect(const Rect& rect) {
  // The old area is marked before the change and the new one after it, so dimming and handles are
  // redrawn in both places. The margin of 4 covers the handles, which reach 3 beyond the frame: 2
  // of offset plus half of the 2 wide stroke.
  setNeedsDisplayInRect(insetRect(drawingCropRect(), -4, -4));
  setAutomatically("cropRect", cropRect_, rect);
  setNeedsDisplayInRect(insetRect(drawingCropRect(), -4, -4));
}

void SCCropView::setBorderThickness(double thickness) {
  setAutomatically("borderThickness", borderThickness_, thickness);
  // A new border shifts the drawn rectangle and with it the dimming around it, so the whole view
  // is redrawn.
  setNeedsDisplay(true);
}

void SCCropView::setShouldDrawGrid(bool draws) {
  setAutomatically("shouldDrawGrid", shouldDrawGrid_, draws);
  setNeedsDisplayInRect(insetRect(drawingCropRect(), -4, -4));
}

Size SCCropView::cropableAreaSize() const {
  const Size size = bounds().size;
  return {size.width - 2 * borderThickness_, size.height - 2 * borderThickness_};
}

// The shorter side decides: a crop of 60 by 30 gets bars of 10, one of 90 by 60 would get 20 and
// is cut to 15.
double SCCropView::cornerSideLength() const {
  const Rect r = drawingCropRect();
  const double third = std::min(r.size.width / 3, r.size.height / 3);
  return static_cast<float>(third >= kMaximalCornerSideLength ? kMaximalCornerSideLength : third);
}

Rect SCCropView::drawingCropRect() const {
  return Rect(cropRect_.origin.x + borderThickness_, cropRect_.origin.y + borderThickness_, cropRect_.size.width,
              cropRect_.size.height);
}

// The inverse of the shift in drawingCropRect: with a border of 10, the view point (30, 40)
// becomes (20, 30).
Point SCCropView::cropAreaPointFromWindowPoint(Point windowPoint) const {
  const Point p = convertPointFromView(windowPoint, nullptr);
  return {p.x - borderThickness_, p.y - borderThickness_};
}

// Left and right take the full height, below and above just the crop's width, so the strips meet
// without overlapping. For bounds of 100 by 100 and a crop at (20, 30) of 50 by 40, the left strip
// is 20 by 100 and the lower one 50 by 30.
std::vector<Rect> SCCropView::dimmingRects(const Rect& b, const Rect& r) {
  return {Rect(r.minX(), b.minY(), r.width(), r.minY() - b.minY()),
          Rect(b.minX(), b.minY(), r.minX() - b.minX(), b.height()),
          Rect(r.maxX(), b.minY(), b.maxX() - r.maxX(), b.height()),
          Rect(r.minX(), r.maxY(), r.width(), b.maxY() - r.maxY())};
}

void SCCropView::drawRect(const Rect&) {
  const Rect b = bounds();
  const Rect r = drawingCropRect();

  appkit::BezierPath dimming;
  for (const Rect& part : dimmingRects(b, r)) dimming.appendBezierPathWithRect(part);
  appkit::Color::colorWithCalibratedWhite(0, 0.7).setFill();
  dimming.fill();

  appkit::Color::whiteColor().set();
  appkit::frameRectWithWidth(r, 1);

  // The handles sit on a rectangle 2 units outside the crop, so they surround the frame line.
  const Rect h = insetRect(r, -2, -2);
  const double l = cornerSideLength();
  appkit::BezierPath handles;
  // Negative widths and heights make the bars run back from the right and upper sides, towards the
  // crop's middle.
  for (const Rect& bar : {Rect(h.minX(), h.minY(), l, 2), Rect(h.minX(), h.minY(), 2, l),
                          Rect(h.maxX(), h.minY(), -l, 2), Rect(h.maxX(), h.minY(), -2, l),
                          Rect(h.minX(), h.maxY(), l, -2), Rect(h.minX(), h.maxY(), 2, -l),
                          Rect(h.maxX(), h.maxY(), -2, -l), Rect(h.maxX(), h.maxY(), -l, -2)})
    handles.appendBezierPathWithRect(bar);
  handles.setLineWidth(2);
  appkit::Color::colorWithCalibratedWhite(0, 0.7).setStroke();
  // The stroke comes before the fill: the white fill covers its inner half and leaves a dark
  // outline 1 unit wide around the bars.
  handles.stroke();
  appkit::Color::whiteColor().setFill();
  handles.fill();

  if (shouldDrawGrid_) {
    appkit::BezierPath grid;
    for (int i = 1; i <= 2; ++i) {
      const double x = r.minX() + i * r.width() / 3;
      grid.moveToPoint({x, r.minY()});
      grid.lineToPoint({x, r.maxY()});
    }
    for (int i = 1; i <= 2; ++i) {
      const double y = r.minY() + i * r.height() / 3;
      grid.moveToPoint({r.minX(), y});
      grid.lineToPoint({r.maxX(), y});
    }
    // A wide dark line under a narrow white one leaves a thin dark edge on both sides, which keeps
    // the grid visible on light pages.
    grid.setLineWidth(2);
    appkit::Color::colorWithCalibratedWhite(0, 0.4).setStroke();
    grid.stroke();
    grid.setLineWidth(1);
    appkit::Color::whiteColor().setStroke();
    grid.stroke();
  }
}

void SCCropView::resetCursorRects() {
  auto arrow = appkit::Cursor::arrowCursor();
  arrow->setOnMouseExited(true);
  addCursorRect(drawingCropRect(), arrow);
}

const foundation::KeyValueClass& SCCropView::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<SCCropView>(View::keyValueClass(), [](auto& c) {
    c.property("cropRect", &SCCropView::cropRect, &SCCropView::setCropRect);
    c.property("borderThickness", &SCCropView::borderThickness, &SCCropView::setBorderThickness);
    c.property("shouldDrawGrid", &SCCropView::shouldDrawGrid, &SCCropView::setShouldDrawGrid);
    c.property("cropableAreaSize", &SCCropView::cropableAreaSize);
    // This covers border changes; frame and bounds changes are announced by
    // geometryDidChangeNotification.
    c.affectedBy("cropableAreaSize", {"borderThickness"});
  });
  return cls;
}

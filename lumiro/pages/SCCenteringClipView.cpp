// Centring of a small or zoomed page in the canvas's scroll view.
#include "lumiro/pages/SCCenteringClipView.h"

#include <algorithm>
#include <cmath>

#include "scanoutput/SOUtility.h"

using foundation::Point;
using foundation::Rect;
using foundation::Size;

namespace {

// Turns a wanted centre point into a scroll origin and back, treating each axis alone, so a page
// can be centred across and scrolled down. Zooming and bounds changes both go through
// setCenterPoint, which limits the origin before scrolling. The bounds observer is taken down
// around each such scroll, because the scroll itself changes the bounds.
constexpr double kZoomTolerance = 0.0001;

double whole(double value) { return std::round(value); }

}  // namespace

SCCenteringClipView::SCCenteringClipView(const Rect& frame) : appkit::ClipView(frame) {}

SCCenteringClipView::~SCCenteringClipView() = default;

void SCCenteringClipView::awakeFromNib() {
  // Only the old system's clip view moved its origin on its own after a
  // bounds change; elsewhere constrainScrollPoint keeps a small page centred.
  observesBounds_ = SOUtility::systemVersionString().rfind("10.8", 0) == 0;
  startObservingBoundsChangeIfNeeded();
}

double SCCenteringClipView::zoomValue() {
  if (std::fabs(zoomValue_) < kZoomTolerance) zoomValue_ = 1;
  return zoomValue_;
}

void SCCenteringClipView::setZoomValue(double zoom) {
  stopObservingBoundsChangeIfNeeded();
  // Read through zoomValue(), so the divisor is never near 0; a first zoom to 2 gives 2 / 1 = 2. A
  // centre at (100, 80) then moves to (200, 160).
  const double k = zoom / zoomValue();
  const Point centre = centerPoint();
  setCenterPoint({centre.x * k, centre.y * k});
  zoomValue_ = zoom;
  startObservingBoundsChangeIfNeeded();
}

std::shared_ptr<appkit::ScrollView> SCCenteringClipView::parentScrollView() const {
  return std::dynamic_pointer_cast<appkit::ScrollView>(superview());
}

// A document 1000 wide in a clip 400 wide scrolled to 300 gives 300 + 200 = 500. One 200 wide
// gives its own middle, 100, wherever the clip is scrolled.
Point SCCenteringClipView::centerPoint() const {
  const Rect c = bounds();
  const Size d = documentView() ? documentView()->bounds().size : Size{};
  return {whole(d.width > c.width() ? c.minX() + c.width() / 2 : d.width / 2),
          whole(d.height > c.height() ? c.minY() + c.height() / 2 : d.height / 2)};
}

void SCCenteringClipView::setCenterPoint(Point point) {
  const Rect c = bounds();
  const Size d = documentView() ? documentView()->frame().size : Size{};
  // Undoes centerPoint: 500 - 200 = 300. On an axis where the page is smaller, the value hardly
  // matters, since constrainScrollPoint replaces it.
  const Point origin{whole(d.width > c.width() ? point.x - c.width() / 2 : point.x),
                     whole(d.height > c.height() ? point.y - c.height() / 2 : point.y)};
  scrollToPoint(constrainScrollPoint(origin));
  if (auto scrollView = parentScrollView()) {
    scrollView->setNeedsDisplay(true);
    // Lets the scroll view bring its scrollers in line with the new origin.
    scrollView->reflectScrolledClipView(*this);
  }
}

Point SCCenteringClipView::constrainScrollPoint(Point proposed) {
  const Size d = documentView() ? documentView()->frame().size : Size{};
  const Size f = frame().size;
  auto axis = [](double document, double clip, double wanted) {
    // A document 200 wide in a clip 400 wide gets (200 - 400) / 2 = -100. This case must come
    // first, as std::clamp needs an upper limit that is not below 0. At 1000 wide the limit is
    // 600, so a wanted 750 becomes 600.
    if (clip > document) return whole((document - clip) / 2);
    return whole(std::clamp(wanted, 0.0, document - clip));
  };
  return {axis(d.width, f.width, proposed.x), axis(d.height, f.height, proposed.y)};
}

void SCCenteringClipView::viewDidChangeBounds() {
  stopObservingBoundsChangeIfNeeded();
  const Rect c = bounds();
  setCenterPoint({c.minX() + c.width() / 2, c.minY() + c.height() / 2});
  startObservingBoundsChangeIfNeeded();
}

void SCCenteringClipView::startObservingBoundsChangeIfNeeded() {
  // Does nothing where observing is not needed, so callers can pair stop and start without asking.
  if (!observesBounds_ || boundsObserver_) return;
  auto& center = foundation::NotificationCenter::defaultCenter();
  boundsObserver_ = foundation::ScopedNotificationObserver(
      center, center.addObserverForName(appkit::kViewBoundsDidChangeNotification, this,
                                        [this](const foundation::Notification&) { viewDidChangeBounds(); }));
}

void SCCenteringClipView::stopObservingBoundsChangeIfNeeded() { boundsObserver_.reset(); }

// Plain views of Lumiro's dark look.
#include "lumiro/app/SCPlainViews.h"

#include "appkit/bezier_path.h"
#include "appkit/gradient.h"
#include "appkit/window.h"

using appkit::Color;
using foundation::NotificationCenter;

// Each view draws from its current bounds on every pass and caches nothing, so a redisplay is
// enough to bring it up to date. The gradient view asks for that redisplay from notification
// callbacks, registered in its constructor and dropped in its destructor. The last two classes
// draw nothing of their own here: one redirects clicks, the other turns frame changes into layout
// invalidations.
SCBannerView::SCBannerView(const foundation::Rect& frame) : View(frame) { setAlphaValue(0.9); }

void SCBannerView::drawRect(const foundation::Rect&) {
  const auto b = bounds();
  appkit::Gradient(Color::colorWithCalibratedWhite(0.1, 0.9), Color::colorWithCalibratedWhite(0.23, 0.9))
      .drawInRect(b, 90);
  Color::colorWithCalibratedWhite(0.5, 1).setStroke();
  appkit::BezierPath line;
  line.moveToPoint({b.minX(), b.minY()});
  line.lineToPoint({b.maxX(), b.minY()});
  line.setLineWidth(1);
  line.stroke();
}

SCGradientView::SCGradientView(const foundation::Rect& frame) : View(frame) {
  auto& center = NotificationCenter::defaultCenter();
  // The callbacks hold a bare this pointer, so they must not outlive the view; the destructor's
  // removeObserver ends them.
  auto redisplay = [this](const foundation::Notification&) { setNeedsDisplay(true); };
  center.addObserver(this, redisplay, appkit::kWindowDidBecomeKeyNotification);
  center.addObserver(this, redisplay, appkit::kWindowDidResignKeyNotification);
  center.addObserver(
      this,
      [this](const foundation::Notification& note) {
        // The superview is looked up when the notice arrives, not at registration, so the test
        // still holds after the view moves to another parent.
        auto* super = superviewPointer();
        auto changed = note.objectAs<appkit::View>();
        if (super && changed.get() == super) setNeedsDisplay(true);
      },
      appkit::kViewFrameDidChangeNotification);
}

SCGradientView::~SCGradientView() { NotificationCenter::defaultCenter().removeObserver(this); }

void SCGradientView::drawRect(const foundation::Rect&) {
  appkit::Gradient(Color::colorWithCalibratedWhite(194.0 / 255, 1), Color::colorWithCalibratedWhite(130.0 / 255, 1))
      .drawInRect(bounds(), 270);
}

std::shared_ptr<appkit::View> SCImageView::hitTest(foundation::Point point) {
  if (!ImageView::hitTest(point)) return nullptr;
  return superview();
}

foundation::Size SCIntrinsicContentSizeDetectedView::intrinsicContentSize() const { return frame().size; }

void SCIntrinsicContentSizeDetectedView::setFrameOrigin(foundation::Point origin) {
  // The base call goes first, so that a layout pass asking for the intrinsic size reads the new
  // frame.
  View::setFrameOrigin(origin);
  invalidateIntrinsicContentSize();
}

void SCIntrinsicContentSizeDetectedView::setFrameSize(foundation::Size size) {
  View::setFrameSize(size);
  invalidateIntrinsicContentSize();
}

void SCIntrinsicContentSizeDetectedView::setFrameRotation(double degrees) {
  // The angle is only stored here; intrinsicContentSize does not take it into account.
  rotation_ = degrees;
  invalidateIntrinsicContentSize();
}

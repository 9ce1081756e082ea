// The side bar's background.
#include "lumiro/pages/SCSideBarView.h"

#include "appkit/bezier_path.h"
#include "appkit/color.h"
#include "appkit/gradient.h"

// Fills the full bounds whatever rectangle is passed, gradient first so that the edge line lands
// on top; the stroke is centred on that edge, half of it outside the bounds.
void SCSideBarView::drawRect(const foundation::Rect&) {
  const foundation::Rect b = bounds();
  appkit::Gradient(appkit::Color::colorWithCalibratedWhite(0.16, 1), appkit::Color::colorWithCalibratedWhite(0.26, 1))
      .drawInRect(b, 90);
  appkit::BezierPath line;
  line.moveToPoint({b.minX(), b.minY()});
  line.lineToPoint({b.minX(), b.maxY()});
  line.setLineWidth(1);
  appkit::Color::colorWithCalibratedWhite(0.18, 1).setStroke();
  line.stroke();
}

// Boxes.
#include "appkit/box.h"

#include "appkit/attributed_string.h"
#include "appkit/bezier_path.h"

#include <cmath>

namespace appkit {

using foundation::Rect;

Box::Box(const Rect& frame) : View(frame) {}

void Box::setBoxType(BoxType type) {
  type_ = type;
  setNeedsDisplay(true);
}

void Box::setCornerRadius(double radius) {
  cornerRadius_ = radius;
  setNeedsDisplay(true);
}

void Box::setBorderWidth(double width) {
  borderWidth_ = width;
  setNeedsDisplay(true);
}

void Box::setBorderColor(const Color& color) {
  borderColor_ = color;
  setNeedsDisplay(true);
}

// An equal colour returns early, so neither setAutomatically nor the redraw request runs for it.
void Box::setFillColor(const Color& color) {
  if (color == fillColor_) return;
  setAutomatically("fillColor", fillColor_, color);
  setNeedsDisplay(true);
}

// The content view is laid out again because contentFrame gives up 16 units of height as soon as
// the title is non-empty, unless the box is custom.
void Box::setTitle(std::string title) {
  title_ = std::move(title);
  if (contentView_) contentView_->setFrame(contentFrame());
  setNeedsDisplay(true);
}

void Box::setContentViewMargins(foundation::Size margins) {
  margins_ = margins;
  if (contentView_) contentView_->setFrame(contentFrame());
}

// With margins of 5, a 100 by 60 box gives its content 90 by 50, or 90 by 34 once a title takes
// its 16. Sizes that come out negative are raised to 0, so large margins give an empty frame.
Rect Box::contentFrame() const {
  Rect r = bounds().insetBy(margins_.width, margins_.height);
  if (!title_.empty() && type_ != BoxType::Custom) r.size.height -= 16;
  if (r.size.width < 0) r.size.width = 0;
  if (r.size.height < 0) r.size.height = 0;
  return r;
}

// The old view leaves the box before the pointer to it is replaced. Null just empties the box.
void Box::setContentView(std::shared_ptr<View> view) {
  if (contentView_) contentView_->removeFromSuperview();
  contentView_ = std::move(view);
  if (!contentView_) return;
  contentView_->setFrame(contentFrame());
  contentView_->setAutoresizingMask(kViewWidthSizable | kViewHeightSizable);
  addSubview(contentView_);
}

void Box::drawRect(const Rect&) {
  const Rect b = bounds();
  switch (type_) {
    case BoxType::Custom: {
      auto fill = BezierPath::bezierPathWithRoundedRect(b, cornerRadius_, cornerRadius_);
      fillColor_.setFill();
      fill.fill();
      if (borderWidth_ > 0) {
        // A stroke straddles its path, so half the width keeps it inside the bounds: a border of 4
        // is inset by 2 and covers 0 to 4.
        const double inset = borderWidth_ / 2;
        auto border = BezierPath::bezierPathWithRoundedRect(b.insetBy(inset, inset), cornerRadius_, cornerRadius_);
        border.setLineWidth(borderWidth_);
        borderColor_.setStroke();
        border.stroke();
      }
      break;
    }
    case BoxType::Separator: {
      Color::colorWithCalibratedWhite(0, 0.25).setFill();
      // The longer side gives the direction, with a square counting as horizontal. Rounding down
      // keeps the line on whole units: a height of 5 from 0 has its middle at 2.5, so the line
      // covers 2 to 3.
      if (b.width() >= b.height())
        rectFill(Rect(b.minX(), std::floor(b.midY()), b.width(), 1));
      else
        rectFill(Rect(std::floor(b.midX()), b.minY(), 1, b.height()));
      break;
    }
    default: {
      Rect panel = b.insetBy(0.5, 0.5);
      if (!title_.empty()) panel.size.height -= 16;
      auto path = BezierPath::bezierPathWithRoundedRect(panel, 4, 4);
      Color::colorWithCalibratedWhite(0, 0.05).setFill();
      path.fill();
      Color::colorWithCalibratedWhite(0, 0.2).setStroke();
      path.setLineWidth(1);
      path.stroke();
      if (!title_.empty()) {
        TextAttributes a;
        a.font = Font(Font::systemFontFamily(), Font::labelFontSize());
        AttributedString(title_, a).drawInRect(Rect(b.minX() + 4, b.maxY() - 15, b.width() - 8, 15));
      }
      break;
    }
  }
}

}  // namespace appkit

// Popovers as views of the window's own tree: a drawn frame with an arrow,
// and for transient ones a cover that closes them on a click elsewhere.
#include "appkit/popover.h"

#include <algorithm>

#include "appkit/bezier_path.h"
#include "appkit/event.h"
#include "appkit/window.h"

namespace appkit {

using foundation::Point;
using foundation::Rect;

namespace {

// The rounded frame with the arrow at one edge; the content sits inside.
class PopoverFrameView : public View {
 public:
  PopoverFrameView(const Rect& frame, RectEdge edge, double arrowX, PopoverAppearance appearance)
      : View(frame), edge_(edge), arrowX_(arrowX), appearance_(appearance) {}

  Rect bodyRect() const {
    Rect b = bounds();
    if (edge_ == RectEdge::MaxY) return Rect(b.minX(), b.minY() + Popover::kArrowHeight, b.width(), b.height() - Popover::kArrowHeight);
    return Rect(b.minX(), b.minY(), b.width(), b.height() - Popover::kArrowHeight);
  }

  void drawRect(const Rect&) override {
    const Rect body = bodyRect();
    if (appearance_ == PopoverAppearance::HUD)
      Color::colorWithCalibratedWhite(0.1, 0.92).setFill();
    else
      Color::colorWithCalibratedWhite(0.96, 1).setFill();
    BezierPath::bezierPathWithRoundedRect(body, 6, 6).fill();
    BezierPath arrow;
    const double a = Popover::kArrowHeight;
    if (edge_ == RectEdge::MaxY) {
      arrow.moveToPoint(Point{arrowX_ - a, body.minY()});
      arrow.lineToPoint(Point{arrowX_, body.minY() - a});
      arrow.lineToPoint(Point{arrowX_ + a, body.minY()});
    } else {
      arrow.moveToPoint(Point{arrowX_ - a, body.maxY()});
      arrow.lineToPoint(Point{arrowX_, body.maxY() + a});
      arrow.lineToPoint(Point{arrowX_ + a, body.maxY()});
    }
    arrow.closePath();
    arrow.fill();
  }

 private:
  RectEdge edge_;
  double arrowX_;
  PopoverAppearance appearance_;
};

// Takes every click outside the popover: the popover closes and the click
// goes on to what lies under the cover.
class PopoverCoverView : public View {
 public:
  PopoverCoverView(const Rect& frame, Popover* popover) : View(frame), popover_(popover) {}
  void mouseDown(const Event& event) override {
    auto window = this->window();
    popover_->close();
    if (window) window->sendEvent(event);
  }
  void rightMouseDown(const Event& event) override { mouseDown(event); }

 private:
  Popover* popover_;  // the popover owns the cover
};

}  // namespace

Popover::Popover() = default;

Popover::~Popover() {
  // Closing here would call back into an owner that is going away.
  onClose_ = nullptr;
  close();
}

void Popover::showRelativeToRect(const Rect& positioningRect, const std::shared_ptr<View>& positioningView,
                                 RectEdge preferredEdge) {
  if (!content_ || !positioningView) return;
  auto window = positioningView->window();
  auto root = window ? window->contentView() : nullptr;
  if (!root) return;
  if (isShown()) {
    auto keep = std::move(onClose_);
    close();
    onClose_ = std::move(keep);
  }
  auto view = content_->view();
  if (!view) return;
  view->layoutSubtreeIfNeeded();
  const Rect anchor = root->convertRectFromView(positioningView->convertRectToView(positioningRect, nullptr), nullptr);
  const Rect area = root->bounds();
  const double width = view->frame().width() + 2 * kMargin;
  const double height = view->frame().height() + 2 * kMargin + kArrowHeight;

  // Above (y-up: past the rectangle's max y) or below, whichever has room,
  // the preferred one first; the sides are placed like the top.
  const bool roomAbove = anchor.maxY() + height <= area.maxY();
  const bool roomBelow = anchor.minY() - height >= area.minY();
  bool above = preferredEdge != RectEdge::MinY;
  if (above && !roomAbove && roomBelow) above = false;
  if (!above && !roomBelow && roomAbove) above = true;
  shownEdge_ = above ? RectEdge::MaxY : RectEdge::MinY;
  double x = anchor.midX() - width / 2;
  x = std::clamp(x, area.minX(), std::max(area.minX(), area.maxX() - width));
  const double y = above ? anchor.maxY() : anchor.minY() - height;
  const double arrowX = std::clamp(anchor.midX() - x, kArrowHeight + 4, std::max(kArrowHeight + 4, width - kArrowHeight - 4));

  if (behavior_ != PopoverBehavior::ApplicationDefined) {
    cover_ = std::make_shared<PopoverCoverView>(area, this);
    root->addSubview(cover_);
  }
  auto frame = std::make_shared<PopoverFrameView>(Rect(x, y, width, height), shownEdge_, arrowX, appearance_);
  const double contentY = kMargin + (above ? kArrowHeight : 0);
  view->setFrameOrigin(Point{kMargin, contentY});
  frame->addSubview(view);
  root->addSubview(frame);
  frameView_ = frame;
  frame->setNeedsDisplay(true);
}

void Popover::close() {
  if (!frameView_) return;
  auto frame = std::move(frameView_);
  frameView_.reset();
  if (content_ && content_->isViewLoaded()) content_->view()->removeFromSuperview();
  if (auto root = frame->superview()) root->setNeedsDisplay(true);
  frame->removeFromSuperview();
  if (cover_) {
    cover_->removeFromSuperview();
    cover_.reset();
  }
  if (onClose_) onClose_();
}

}  // namespace appkit

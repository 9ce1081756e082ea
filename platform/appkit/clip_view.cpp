// Clip views: the document view, scrolling and its constraint.
#include "appkit/clip_view.h"

#include <algorithm>

#include "appkit/bezier_path.h"
#include "appkit/scroll_view.h"

namespace appkit {

using foundation::Point;
using foundation::Rect;
using foundation::Size;

// Shows part of one document view by moving this view's bounds origin over it. Scrolling, resizing
// and changes of the document's frame pass the wanted origin through constrainScrollPoint to
// setBoundsOrigin, which then tells an enclosing ScrollView. The document's frame is followed by
// an observer that is dropped when the document is replaced or removed.
ClipView::ClipView(const Rect& frame) : View(frame) {}

ClipView::~ClipView() = default;

void ClipView::setDocumentView(const std::shared_ptr<View>& view) {
  // Setting the same view again keeps the current scroll position.
  if (view == documentView_) return;
  if (documentView_) documentView_->removeFromSuperview();
  documentView_ = view;
  documentObserver_.reset();
  if (view) {
    addSubview(view);
    // The observer below depends on these notifications, so posting is switched on for the
    // document.
    view->setPostsFrameChangedNotifications(true);
    auto& center = foundation::NotificationCenter::defaultCenter();
    documentObserver_ = foundation::ScopedNotificationObserver(
        center, center.addObserver(
                    this, [this](const foundation::Notification&) { documentFrameDidChange(); },
                    kViewFrameDidChangeNotification, view.get()));
    // Needs documentView_ already set, since the constraint is worked out from its frame.
    scrollToPoint(view->frame().origin);
  }
  // Also runs for a null view, so the scroll view learns that the document is gone.
  reflect();
}

void ClipView::willRemoveSubview(const std::shared_ptr<View>& subview) {
  // Covers a document taken out by other code: the observer and the reference go together.
  if (subview == documentView_) {
    documentObserver_.reset();
    documentView_.reset();
  }
}

Rect ClipView::documentRect() const {
  if (!documentView_) return bounds();
  Rect d = documentView_->frame().standardized();
  d.size.width = std::max(d.size.width, bounds().width());
  d.size.height = std::max(d.size.height, bounds().height());
  return d;
}

Rect ClipView::documentVisibleRect() const {
  if (!documentView_) return bounds();
  // The document's frame is in this view's bounds coordinates, so the two are intersected here
  // before converting to the document's own.
  const Rect shown = bounds().intersection(documentView_->frame());
  return documentView_->convertRectFromView(shown, this);
}

Point ClipView::constrainScrollPoint(Point proposed) {
  if (!documentView_) return proposed;
  const Rect d = documentView_->frame().standardized();
  const Size c = bounds().size;
  // The upper limit is raised to the lower one when the document is smaller. For a document from 0
  // to 300 in a clip of 100, 250 becomes 200; for one from 0 to 50, the limit of -50 becomes 0.
  auto clamp = [](double v, double low, double high) { return std::max(low, std::min(v, std::max(low, high))); };
  return {clamp(proposed.x, d.minX(), d.maxX() - c.width), clamp(proposed.y, d.minY(), d.maxY() - c.height)};
}

void ClipView::scrollToPoint(Point newOrigin) { setBoundsOrigin(constrainScrollPoint(newOrigin)); }

void ClipView::setBoundsOrigin(Point origin) {
  View::setBoundsOrigin(origin);
  reflect();
}

void ClipView::setFrameSize(Size size) {
  View::setFrameSize(size);
  // A larger clip view can leave the old origin out of range: with a document of 300, growing from
  // 100 to 150 pulls an origin of 200 back to 150.
  if (documentView_) setBoundsOrigin(constrainScrollPoint(bounds().origin));
}

void ClipView::documentFrameDidChange() {
  setBoundsOrigin(constrainScrollPoint(bounds().origin));
  reflect();
}

void ClipView::reflect() {
  if (auto* scrollView = dynamic_cast<ScrollView*>(superviewPointer())) scrollView->reflectScrolledClipView(*this);
}

bool ClipView::isFlipped() const { return documentView_ && documentView_->isFlipped(); }

void ClipView::setDrawsBackground(bool draws) {
  drawsBackground_ = draws;
  setNeedsDisplay(true);
}

void ClipView::setBackgroundColor(const Color& color) {
  backgroundColor_ = color;
  setNeedsDisplay(true);
}

void ClipView::drawRect(const Rect& dirtyRect) {
  if (!drawsBackground_) return;
  backgroundColor_.setFill();
  rectFill(dirtyRect);
}

}  // namespace appkit

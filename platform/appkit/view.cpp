// Views: geometry and its notifications, the tree and the moves within it,
// conversions, the display and layout marks, autoresizing, live resizing,
// tracking areas and cursor rectangles.
#include "appkit/view.h"

#include <algorithm>
#include <cmath>

#include "appkit/cursor.h"
#include "appkit/event.h"
#include "appkit/layout_constraint.h"
#include "appkit/tracking_area.h"
#include "appkit/window.h"
#include "foundation/notification_center.h"

namespace appkit {

using foundation::AffineTransform;
using foundation::Point;
using foundation::Rect;
using foundation::Size;

// Keeps a tree of views, with their geometry, drawing and layout marks, constraints, tracking
// areas and cursor rectangles. A parent owns its subviews, while the way back up is a plain
// pointer that is cleared on removal and on destruction. A change of size marks the view for
// display and layout, then resizes the subviews, which may repeat this further down; the marks are
// passed on to the window. Conversions, hit testing and visible areas all rest on
// transformToSuperview. Loops that call into subviews mostly run over a copy of the list, because
// a hook may change the tree.
const std::string kViewFrameDidChangeNotification = "ViewFrameDidChangeNotification";
const std::string kViewBoundsDidChangeNotification = "ViewBoundsDidChangeNotification";

View::View(const Rect& frame) : frame_(frame), bounds_({0, 0}, frame.size), dirtyRect_({0, 0}, frame.size) {}

View::~View() {
  // Constraints, tracking areas and subviews may be held elsewhere and outlive this view, so their
  // plain pointers to it are cleared here.
  for (const auto& c : constraints_) c->holderWillGo(this);
  for (const auto& area : trackingAreas_) area->view_ = nullptr;
  for (const auto& sub : subviews_) sub->superview_ = nullptr;
}

std::shared_ptr<View> View::superview() const {
  // A superview that is not held by a shared pointer, or is already being destroyed, gives
  // nullptr.
  return superview_ ? std::static_pointer_cast<View>(superview_->weak_from_this().lock()) : nullptr;
}

// ---- geometry

void View::setFrame(const Rect& frame) {
  if (frame == frame_) return;
  const bool announce = automaticallyNotifiesObserversForKey("frame");
  if (announce) willChangeValueForKey("frame");
  // While the count is above zero the two setters store without announcing, so a new origin and a
  // new size together give one key change and one notification. Nested calls raise the count, and
  // the outermost one posts.
  ++frameGroup_;
  setFrameOrigin(frame.origin);
  setFrameSize(frame.size);
  --frameGroup_;
  if (announce) didChangeValueForKey("frame");
  if (frameGroup_ == 0 && frameChangedInGroup_) {
    frameChangedInGroup_ = false;
    frameDidChange();
  }
}

void View::setFrameOrigin(Point origin) { applyFrameOrigin(origin); }
void View::setFrameSize(Size size) { applyFrameSize(size); }

void View::applyFrameOrigin(Point origin) {
  if (origin == frame_.origin) return;
  if (frameGroup_ > 0) {
    frame_.origin = origin;
    frameChangedInGroup_ = true;
    return;
  }
  changeAutomatically("frame", [&] { frame_.origin = origin; });
  frameDidChange();
}

void View::applyFrameSize(Size size) {
  if (size == frame_.size) return;
  // Both old sizes are taken before storing: the frame gives the scale, and the bounds are what
  // the subviews were laid out against. A frame 100 wide with bounds 50 wide, set to 200, gets
  // bounds 100 wide. From a zero length no scale can be read, so the bounds take the new length.
  const Size oldFrame = frame_.size;
  const Size oldBounds = bounds_.size;
  auto store = [&] {
    frame_.size = size;
    // The bounds keep their scale to the frame (1:1 unless set otherwise).
    bounds_.size.width = oldFrame.width != 0 ? size.width * oldBounds.width / oldFrame.width : size.width;
    bounds_.size.height = oldFrame.height != 0 ? size.height * oldBounds.height / oldFrame.height : size.height;
  };
  if (frameGroup_ > 0) {
    store();
    frameChangedInGroup_ = true;
  } else {
    changeAutomatically("frame", store);
  }
  setNeedsDisplay(true);
  // Constraints against the bounds are solved again.
  if (!subviews_.empty()) setNeedsLayout(true);
  // This must follow the storing, because each subview compares the old size with the superview's
  // current bounds.
  if (autoresizesSubviews()) resizeSubviewsWithOldSize(oldBounds);
  updateTrackingAreas();
  if (frameGroup_ == 0) frameDidChange();
}

void View::setBounds(const Rect& bounds) {
  if (bounds == bounds_) return;
  // The notification is held back while both parts are set, then sent once with the view's own
  // setting restored.
  const bool posts = postsBoundsChanged_;
  postsBoundsChanged_ = false;
  setBoundsOrigin(bounds.origin);
  setBoundsSize(bounds.size);
  postsBoundsChanged_ = posts;
  boundsDidChange();
}

void View::setBoundsOrigin(Point origin) {
  if (origin == bounds_.origin) return;
  bounds_.origin = origin;
  setNeedsDisplay(true);
  updateTrackingAreas();
  boundsDidChange();
}

void View::setBoundsSize(Size size) {
  if (size == bounds_.size) return;
  bounds_.size = size;
  setNeedsDisplay(true);
  updateTrackingAreas();
  boundsDidChange();
}

void View::post(const std::string& name) {
  auto& center = foundation::NotificationCenter::defaultCenter();
  // A view not held by a shared pointer, such as one still being constructed, posts with its plain
  // pointer as the sender.
  if (auto self = std::dynamic_pointer_cast<View>(weak_from_this().lock()))
    center.postNotification(foundation::Notification(name, self));
  else
    center.postNotificationName(name, this);
}

void View::frameDidChange() {
  if (postsFrameChanged_) post(kViewFrameDidChangeNotification);
}

void View::boundsDidChange() {
  if (postsBoundsChanged_) post(kViewBoundsDidChangeNotification);
}

AffineTransform View::transformToSuperview() const {
  // An empty bounds length would divide by zero, so the scale falls back to 1.
  const double sx = bounds_.size.width != 0 ? frame_.size.width / bounds_.size.width : 1;
  const double sy = bounds_.size.height != 0 ? frame_.size.height / bounds_.size.height : 1;
  AffineTransform t = AffineTransform::makeTranslation(-bounds_.origin.x, -bounds_.origin.y).scaledBy(sx, sy);
  const bool parentFlipped = superview_ && superview_->isFlipped();
  // Where the view and its superview run y differently, the bounds' origin
  // sits at the frame's far edge.
  if (isFlipped() != parentFlipped) t = t.concatenating(AffineTransform{1, 0, 0, -1, 0, frame_.size.height});
  // A flipped view 100 high at y 20 in an unflipped superview, with bounds at 1:1 and origin zero,
  // maps its y 10 to 100 - 10 = 90 and then to 110.
  return t.translatedBy(frame_.origin.x, frame_.origin.y);
}

namespace {

AffineTransform toWindow(const View* view) {
  AffineTransform t;
  // The walk ends at the topmost view, so views in a tree without a window still convert between
  // each other.
  for (const View* v = view; v; v = v->superviewPointer()) t = t.concatenating(v->transformToSuperview());
  return t;
}

AffineTransform fromWindow(const View* view) {
  auto inverse = toWindow(view).inverted();
  // A view scaled to nothing, for example by a frame of zero width over wider bounds, has no
  // inverse; the point then passes through unchanged.
  return inverse ? *inverse : AffineTransform();
}

Size absolute(Size s) { return {std::fabs(s.width), std::fabs(s.height)}; }

}  // namespace

Point View::convertPointFromView(Point point, const View* view) const {
  // All conversions go by way of window coordinates, and a null view stands for the window itself.
  const Point inWindow = view ? toWindow(view).apply(point) : point;
  return fromWindow(this).apply(inWindow);
}

Point View::convertPointToView(Point point, const View* view) const {
  const Point inWindow = toWindow(this).apply(point);
  return view ? fromWindow(view).apply(inWindow) : inWindow;
}

Rect View::convertRectFromView(const Rect& rect, const View* view) const {
  const Rect inWindow = view ? toWindow(view).apply(rect) : rect.standardized();
  return fromWindow(this).apply(inWindow);
}

Rect View::convertRectToView(const Rect& rect, const View* view) const {
  const Rect inWindow = toWindow(this).apply(rect);
  return view ? fromWindow(view).apply(inWindow) : inWindow;
}

Size View::convertSizeFromView(Size size, const View* view) const {
  const Size inWindow = view ? toWindow(view).apply(size) : size;
  // Passing between flipped and unflipped views negates a height, so the sign is removed at the
  // end.
  return absolute(fromWindow(this).apply(inWindow));
}

Size View::convertSizeToView(Size size, const View* view) const {
  const Size inWindow = toWindow(this).apply(size);
  return absolute(view ? fromWindow(view).apply(inWindow) : inWindow);
}

Rect View::visibleRect() const {
  if (isHiddenOrHasHiddenAncestor()) return Rect();
  Rect visible = bounds_;
  // The rectangle stays in this view's coordinates; each ancestor's bounds are brought down to it
  // and cut away, until nothing is left or the top is reached.
  for (const View* a = superview_; a && !visible.isEmpty(); a = a->superview_)
    visible = visible.intersection(convertRectFromView(a->bounds(), a));
  return visible.isEmpty() ? Rect() : visible;
}

// ---- the tree

void View::addSubview(const std::shared_ptr<View>& view) {
  // isDescendantOf also refuses an ancestor of this view, which would close the tree into a ring.
  // A view that is already a subview here is moved to the end of the list, in front of the others.
  if (!view || view.get() == this || isDescendantOf(*view)) return;
  auto keep = view;
  view->viewWillMoveToSuperview(this);
  if (View* old = view->superview_) {
    old->willRemoveSubview(view);
    std::erase(old->subviews_, view);
    old->setNeedsDisplayInRect(view->frame());
  }
  subviews_.push_back(view);
  view->superview_ = this;
  view->setWindow(window());
  view->viewDidMoveToSuperview();
  didAddSubview(view);
  view->setNeedsDisplay(true);
}

void View::removeFromSuperview() {
  View* parent = superview_;
  if (!parent) return;
  auto it = std::find_if(parent->subviews_.begin(), parent->subviews_.end(),
                         [&](const std::shared_ptr<View>& v) { return v.get() == this; });
  if (it == parent->subviews_.end()) return;
  // The parent may hold the last reference to this view, so one is kept until the method ends.
  auto keep = *it;
  viewWillMoveToSuperview(nullptr);
  parent->willRemoveSubview(keep);
  // Constraints that tie the view to its old surroundings go with it.
  for (View* a = parent; a; a = a->superview_) {
    // The tied constraints are gathered first, because removing them changes the list being
    // walked. Constraints held by the view itself stay with it.
    std::vector<std::shared_ptr<LayoutConstraint>> tied;
    for (const auto& c : a->constraints_)
      if (c->firstItem().get() == this || c->secondItem().get() == this) tied.push_back(c);
    a->removeConstraints(tied);
  }
  std::erase(parent->subviews_, keep);
  superview_ = nullptr;
  setWindow(nullptr);
  viewDidMoveToSuperview();
  // The frame is in the parent's coordinates, so it names the area the view leaves behind.
  parent->setNeedsDisplayInRect(frame_);
}

bool View::isDescendantOf(const View& view) const {
  for (const View* v = this; v; v = v->superview_)
    if (v == &view) return true;
  return false;
}

void View::setHidden(bool hidden) {
  if (hidden == hidden_) return;
  setAutomatically("hidden", hidden_, hidden);
  // The superview redraws the area either way: to cover it when the view hides and to include the
  // view when it returns.
  if (superview_) superview_->setNeedsDisplayInRect(frame_);
}

bool View::isHiddenOrHasHiddenAncestor() const {
  for (const View* v = this; v; v = v->superview_)
    if (v->hidden_) return true;
  return false;
}

void View::setWindow(const std::shared_ptr<Window>& window) {
  const bool changed = window_.lock() != window;
  if (changed) viewWillMoveToWindow(window);
  window_ = window;
  const auto subviews = subviews_;
  // The subviews are told even when this view's window is the same. On a change, a parent hears
  // that the move is coming before its subviews do, and that it is done after them.
  for (const auto& sub : subviews) sub->setWindow(window);
  if (!changed) return;
  viewDidMoveToWindow();
  if (window) {
    discardCursorRects();
    resetCursorRects();
  }
}

// ---- drawing

void View::drawRect(const Rect&) {}

void View::setAlphaValue(double alpha) {
  // A value that is not finite counts as fully opaque; 1.7 becomes 1.
  alpha = std::isfinite(alpha) ? std::clamp(alpha, 0.0, 1.0) : 1.0;
  if (alpha == alpha_) return;
  alpha_ = alpha;
  setNeedsDisplay(true);
}

void View::setNeedsDisplay(bool needsDisplay) {
  if (needsDisplay) {
    setNeedsDisplayInRect(bounds_);
    // Empty bounds make the call above return early, so the mark is set here as well.
    needsDisplay_ = true;
  } else {
    needsDisplay_ = false;
    dirtyRect_ = Rect();
  }
}

void View::setNeedsDisplayInRect(const Rect& rect) {
  const Rect r = rect.standardized();
  if (r.isEmpty()) return;
  // The dirty area is one rectangle around everything marked, so two far corners mark all that
  // lies between them.
  dirtyRect_ = dirtyRect_.isEmpty() ? r : dirtyRect_.unionWith(r);
  needsDisplay_ = true;
  if (auto w = window()) w->viewNeedsDisplay(convertRectToView(r, nullptr));
}

// ---- events

std::shared_ptr<View> View::hitTest(Point point) {
  if (isHidden()) return nullptr;
  // The point comes in the superview's coordinates and is taken into the view's own before it is
  // passed to the subviews.
  auto inverse = transformToSuperview().inverted();
  if (!inverse) return nullptr;
  const Point p = inverse->apply(point);
  if (!isMouseInRect(p, bounds_)) return nullptr;
  const auto subviews = subviews_;
  // Later subviews lie in front, so they are asked first; the view itself answers only when none
  // of them does.
  for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
    if (auto hit = (*it)->hitTest(p)) return hit;
  return std::static_pointer_cast<View>(weak_from_this().lock());
}

bool View::isMouseInRect(Point p, const Rect& rect) const {
  const Rect r = rect.standardized();
  if (r.isEmpty()) return false;
  // One edge of each axis counts and the other does not, so a point on the border of two adjoining
  // views belongs to just one. The top edge counts in both orientations: the smallest y when
  // flipped, the largest otherwise.
  const bool inX = p.x >= r.minX() && p.x < r.maxX();
  const bool inY = isFlipped() ? (p.y >= r.minY() && p.y < r.maxY()) : (p.y > r.minY() && p.y <= r.maxY());
  return inX && inY;
}

std::shared_ptr<Responder> View::nextResponder() const {
  // A next responder set explicitly wins over the superview. Only the window's content view passes
  // on to the window.
  if (auto next = Responder::nextResponder()) return next;
  if (superview_) return superview();
  auto w = window();
  if (w && w->contentView().get() == this) return w;
  return nullptr;
}

bool View::performKeyEquivalent(const Event& event) {
  const auto subviews = subviews_;
  for (const auto& sub : subviews)
    if (!sub->isHidden() && sub->performKeyEquivalent(event)) return true;
  return false;
}

// ---- layout

void View::setNeedsLayout(bool needsLayout) {
  needsLayout_ = needsLayout;
  if (needsLayout)
    if (auto w = window()) w->viewNeedsLayout();
}

void View::layout() {
  if (!constraints_.empty() || !subviews_.empty()) detail::solveConstraints(*this);
}

void View::addConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
  if (!constraint || std::find(constraints_.begin(), constraints_.end(), constraint) != constraints_.end()) return;
  constraints_.push_back(constraint);
  constraint->setHolder(this);
  setNeedsLayout(true);
}

void View::addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  for (const auto& c : constraints) addConstraint(c);
}

void View::removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
  auto it = std::find(constraints_.begin(), constraints_.end(), constraint);
  if (it == constraints_.end()) return;
  // The list may hold the last reference, and the constraint must still be told that its holder
  // goes.
  auto keep = *it;
  constraints_.erase(it);
  keep->holderWillGo(this);
  setNeedsLayout(true);
}

void View::removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  for (const auto& c : constraints) removeConstraint(c);
}

void View::invalidateIntrinsicContentSize() {
  setNeedsLayout(true);
  // The superview solves the constraints that place this view, so it needs a new pass too.
  if (superview_) superview_->setNeedsLayout(true);
}

void View::layoutSubtreeIfNeeded() {
  if (needsLayout_) {
    // The mark is cleared before layout runs, so a request made during layout survives for the
    // next pass. Subviews come afterwards, which lets them pick up sizes and marks this layout has
    // just given them.
    needsLayout_ = false;
    layout();
  }
  const auto subviews = subviews_;
  for (const auto& sub : subviews) sub->layoutSubtreeIfNeeded();
}

void View::resizeSubviewsWithOldSize(Size oldSize) {
  const auto subviews = subviews_;
  for (const auto& sub : subviews) sub->resizeWithOldSuperviewSize(oldSize);
}

void View::resizeWithOldSuperviewSize(Size oldSize) {
  if (!superview_ || autoresizingMask_ == kViewNotSizable) return;
  const Size now = superview_->bounds().size;
  // One axis: the change is shared evenly among the flexible parts.
  auto share = [](double delta, bool minMargin, bool size, bool maxMargin, double& origin, double& length) {
    const int parts = int(minMargin) + int(size) + int(maxMargin);
    if (parts == 0 || delta == 0) return;
    // If the superview grows from 200 to 260 with the width and the right margin flexible, each
    // takes 30: the view widens by 30 and its origin stays. The far margin only counts as a part,
    // since it follows from the rest.
    const double each = delta / parts;
    if (minMargin) origin += each;
    // Shrinking stops at zero, so a length never turns negative.
    if (size) length = std::max(0.0, length + each);
  };
  Rect f = frame_;
  share(now.width - oldSize.width, autoresizingMask_ & kViewMinXMargin, autoresizingMask_ & kViewWidthSizable,
        autoresizingMask_ & kViewMaxXMargin, f.origin.x, f.size.width);
  share(now.height - oldSize.height, autoresizingMask_ & kViewMinYMargin, autoresizingMask_ & kViewHeightSizable,
        autoresizingMask_ & kViewMaxYMargin, f.origin.y, f.size.height);
  setFrame(f);
}

// ---- live resizing

bool View::inLiveResize() const {
  auto w = window();
  return w && w->inLiveResize();
}

void View::startLiveResize() {
  viewWillStartLiveResize();
  const auto subviews = subviews_;
  for (const auto& sub : subviews) sub->startLiveResize();
}

void View::endLiveResize() {
  viewDidEndLiveResize();
  const auto subviews = subviews_;
  for (const auto& sub : subviews) sub->endLiveResize();
}

// ---- tracking areas and cursor rectangles

void View::addTrackingArea(const std::shared_ptr<TrackingArea>& area) {
  if (!area || std::find(trackingAreas_.begin(), trackingAreas_.end(), area) != trackingAreas_.end()) return;
  // The old view clears the area's view pointer as it lets go, so the new one must be set
  // afterwards.
  if (area->view_ && area->view_ != this) area->view_->removeTrackingArea(area);
  area->view_ = this;
  trackingAreas_.push_back(area);
}

void View::removeTrackingArea(const std::shared_ptr<TrackingArea>& area) {
  auto it = std::find(trackingAreas_.begin(), trackingAreas_.end(), area);
  if (it == trackingAreas_.end()) return;
  (*it)->view_ = nullptr;
  trackingAreas_.erase(it);
}

void View::addCursorRect(const Rect& rect, const std::shared_ptr<Cursor>& cursor) {
  if (!cursor || rect.standardized().isEmpty()) return;
  // Rectangles are stored standardized, which lets removeCursorRect find them by plain equality
  // however they were given.
  cursorRects_.push_back({rect.standardized(), cursor});
}

void View::removeCursorRect(const Rect& rect, const std::shared_ptr<Cursor>& cursor) {
  const Rect r = rect.standardized();
  auto it = std::find_if(cursorRects_.begin(), cursorRects_.end(),
                         [&](const CursorRect& c) { return c.rect == r && c.cursor == cursor; });
  if (it != cursorRects_.end()) cursorRects_.erase(it);
}

void View::resetCursorRectsOfTree() {
  discardCursorRects();
  // A hidden view loses its cursor rectangles and sets up no new ones.
  if (!isHidden()) resetCursorRects();
  const auto subviews = subviews_;
  for (const auto& sub : subviews) sub->resetCursorRectsOfTree();
}

const foundation::KeyValueClass& View::keyValueClass() const {
  // The description is built on the first call and shared by later ones. Both keys have setters,
  // so writing through a key runs the same code as a direct call.
  static const auto cls = foundation::KeyValueClass::describe<View>(Object::keyValueClass(), [](auto& c) {
    c.property("frame", &View::frame, &View::setFrame);
    c.property("hidden", &View::isHidden, &View::setHidden);
  });
  return cls;
}

}  // namespace appkit

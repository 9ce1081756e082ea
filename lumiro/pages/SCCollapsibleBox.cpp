// The collapsible section box: opening, closing, the auxiliary row, the
// fill colour by pointer and state, and its drawing.
#include "lumiro/pages/SCCollapsibleBox.h"

#include "appkit/animation.h"
#include "appkit/bezier_path.h"
#include "appkit/event.h"
#include "appkit/gradient.h"
#include "appkit/tracking_area.h"
#include "appkit/window.h"
#include "foundation/dispatch.h"
#include "scanoutput/SOUtility.h"

using appkit::Color;
using foundation::Point;
using foundation::Rect;

// Opens and closes a box by changing the constants of two height constraints, and keeps its fill
// and drawing in step with that state. Changes go through setExpanded or setShowsAuxiliaryView
// into updateConstraintsInBlock, which applies them at once or inside an animation group.
// setConstant reads animating_ to choose between a constraint and its animator, so that flag must
// be raised before the change runs. The delegate, title view and constraints are held weakly, so
// they are locked and checked at each use. setExpanded does nothing until enabled_ is set, which
// awakeFromNib does first.
SCCollapsibleBox::SCCollapsibleBox(const Rect& frame) : Box(frame) {}

SCCollapsibleBox::~SCCollapsibleBox() {
  // The title view can outlive the box, so the area registered for the box is taken off it here.
  if (titleArea_)
    if (auto* view = titleArea_->view()) {
      auto keep = titleArea_;
      view->removeTrackingArea(keep);
    }
}

// Highlighted and default share one grey and differ in alpha, so hovering makes the fill fainter:
// 0.05 against 0.2.
Color SCCollapsibleBox::highlightedColor() { return Color::colorWithCalibratedRed(0.5, 0.5, 0.5, 0.05); }
Color SCCollapsibleBox::pressedColor() { return Color::colorWithCalibratedRed(0.1, 0.1, 0.1, 0.6); }
Color SCCollapsibleBox::defaultColor() { return Color::colorWithCalibratedRed(0.5, 0.5, 0.5, 0.2); }

void SCCollapsibleBox::setExpanded(bool expanded) { setExpanded(expanded, true, true); }
void SCCollapsibleBox::setExpanded(bool expanded, bool animated) { setExpanded(expanded, animated, true); }
// Observers of "expanded" still hear of this close; it is the delegate that is left out.
void SCCollapsibleBox::collapseSilently() { setExpanded(false, true, false); }

// A call with the state the box already has skips the announcements and the delegate but still
// runs the constraint update. awakeFromNib relies on this to bring the height to 0 although
// expanded_ starts false.
void SCCollapsibleBox::setExpanded(bool expanded, bool animated, bool notifyingDelegate) {
  if (!enabled_) return;
  // Kept from before the store, since the will-call and the did-call are both decided by comparing
  // it with the new state.
  const bool old = expanded_;
  if (old != expanded) {
    willChangeValueForKey("expanded");
    expanded_ = expanded;
    didChangeValueForKey("expanded");
  }
  if (notifyingDelegate) {
    // The state is stored by now but the constraints have not moved, so a delegate asking
    // isExpanded() here gets the new value.
    if (!old && expanded)
      notifyWillExpand();
    else if (old && !expanded)
      notifyWillCollapse();
  }
  std::function<void()> completion;
  if (notifyingDelegate && old != expanded) {
    // The completion may run after the box is gone, so it must not keep the box alive. A box not
    // owned by a shared_ptr gives an empty pointer here, and its did-call is dropped.
    std::weak_ptr<SCCollapsibleBox> weak = std::static_pointer_cast<SCCollapsibleBox>(weak_from_this().lock());
    completion = [weak, expanded] {
      if (auto box = weak.lock()) expanded ? box->notifyDidExpand() : box->notifyDidCollapse();
    };
  }
  updateConstraintsInBlock([this] { updateExpandedState(); }, animated, std::move(completion));
}

void SCCollapsibleBox::setShowsAuxiliaryView(bool shows) { setShowsAuxiliaryView(shows, expanded_); }

// Unlike setExpanded, this does not look at enabled_, so the row can be switched on a disabled
// box.
void SCCollapsibleBox::setShowsAuxiliaryView(bool shows, bool animated) {
  showsAuxiliaryView_ = shows;
  updateConstraintsInBlock(
      [this] {
        // The row's height counts in its own constraint and in the content's, so both are set in
        // one block and move together.
        setConstant(auxiliaryViewHeightConstraint(), showsAuxiliaryView_ ? auxiliaryViewHeight_ : 0);
        updateExpandedState();
      },
      animated, nullptr);
}

void SCCollapsibleBox::setConstant(const std::shared_ptr<appkit::LayoutConstraint>& constraint, double value) {
  if (!constraint) return;
  // The animator moves the constant over the group's duration; setting it directly would make the
  // height jump.
  if (animating_)
    constraint->animator().setConstant(value);
  else
    constraint->setConstant(value);
}

void SCCollapsibleBox::updateExpandedState() {
  // With a contentHeight_ of 144 and an auxiliaryViewHeight_ of 58, an open box gets 202 with the
  // row and 144 without it.
  setConstant(contentHeightConstraint(),
              expanded_ ? contentHeight_ + (showsAuxiliaryView_ ? auxiliaryViewHeight_ : 0) : 0);
}

void SCCollapsibleBox::updateConstraintsInBlock(const std::function<void()>& block, bool animated,
                                                std::function<void()> completion) {
  auto w = window();
  if (!animated) {
    block();
    // Without a window the far-off point lies outside the title, so a closed box gets the default
    // colour.
    updateFillColorWithMouseLocation(w ? w->mouseLocationOutsideOfEventStream() : Point{-1e9, -1e9});
    setNeedsDisplay(true);
    if (completion) completion();
    return;
  }
  // Must come before the block, because setConstant looks at the flag to pick the animators.
  setAnimating(true);
  // Settles layout that is already pending, so that the group animates this change alone. The
  // layout inside the group then carries the views to the new heights.
  if (w) w->layoutIfNeeded();
  std::weak_ptr<SCCollapsibleBox> weak = std::static_pointer_cast<SCCollapsibleBox>(weak_from_this().lock());
  appkit::AnimationContext::runAnimationGroup(
      [&](appkit::AnimationContext& context) {
        context.setDuration(0.2);
        block();
        if (w) w->layoutIfNeeded();
      },
      [weak, completion = std::move(completion)] {
        auto box = weak.lock();
        if (!box) return;
        box->setNeedsDisplay(true);
        // Clearing the flag recomputes the fill, so a box that has just closed loses the pressed
        // colour here and not when the animation starts.
        box->setAnimating(false);
        // After the current event, not inside the animation's end.
        if (completion) foundation::DispatchQueue::main()->async(completion);
      });
}

void SCCollapsibleBox::setAnimating(bool animating) {
  animating_ = animating;
  auto w = window();
  updateFillColorWithMouseLocation(w ? w->mouseLocationOutsideOfEventStream() : Point{-1e9, -1e9});
}

void SCCollapsibleBox::updateFillColorWithMouseLocation(Point locationInWindow) {
  if (animating_ || expanded_) {
    setFillColor(pressedColor());
    return;
  }
  auto title = titleView();
  // A null view stands for window coordinates in this conversion.
  const bool inside = title && title->bounds().contains(title->convertPointFromView(locationInWindow, nullptr));
  if (!inside) {
    setFillColor(defaultColor());
    return;
  }
  auto w = window();
  // Entering and leaving the title come through here too, so the window's current event tells
  // whether the button is going down.
  auto current = w ? w->currentEvent() : std::nullopt;
  setFillColor(current && current->type() == appkit::EventType::LeftMouseDown ? pressedColor() : highlightedColor());
}

// The selector is what the delegate is asked about and the member pointer is what gets called, so
// the two arguments must name the same operation. The local pointer keeps the delegate alive
// during the call.
void SCCollapsibleBox::tell(const char* selector, void (SCCollapsibleBoxDelegate::*call)(SCCollapsibleBox&)) {
  auto d = delegate();
  if (d && d->respondsToSelector(selector)) ((*d).*call)(*this);
}

void SCCollapsibleBox::notifyWillExpand() {
  tell("collapsibleBoxWillExpand:", &SCCollapsibleBoxDelegate::collapsibleBoxWillExpand);
}
void SCCollapsibleBox::notifyWillCollapse() {
  tell("collapsibleBoxWillCollapse:", &SCCollapsibleBoxDelegate::collapsibleBoxWillCollapse);
}
void SCCollapsibleBox::notifyDidExpand() {
  tell("collapsibleBoxDidExpand:", &SCCollapsibleBoxDelegate::collapsibleBoxDidExpand);
}
void SCCollapsibleBox::notifyDidCollapse() {
  tell("collapsibleBoxDidCollapse:", &SCCollapsibleBoxDelegate::collapsibleBoxDidCollapse);
}

void SCCollapsibleBox::awakeFromNib() {
  enabled_ = true;
  setBoxType(appkit::BoxType::Custom);
  setCornerRadius(7);
  setBorderWidth(0);
  setAutoresizesSubviews(false);
  setExpanded(false, false);
  setShowsAuxiliaryView(false, false);
  // A search from position 0 tests the prefix: "10.8.5" matches, "10.9" does not.
  if (SOUtility::systemVersionString().rfind("10.8", 0) != 0) {
    setWantsLayer(true);
    setLayerContentsRedrawPolicy(1);  // redrawn when marked for display
    setLayerContentsPlacement(1);     // scaled proportionally to fit
  }
  // The title view has to be set before this runs, or the box gets no entered and exited events
  // from this area.
  if (auto title = titleView()) {
    titleArea_ = std::make_shared<appkit::TrackingArea>(
        title->bounds(),
        appkit::kTrackingMouseEnteredAndExited | appkit::kTrackingActiveAlways | appkit::kTrackingAssumeInside |
            appkit::kTrackingInVisibleRect,
        weak_from_this());
    title->addTrackingArea(titleArea_);
  }
}

void SCCollapsibleBox::mouseDown(const appkit::Event& event) {
  if (enabled_) updateFillColorWithMouseLocation(event.locationInWindow());
}

void SCCollapsibleBox::mouseEntered(const appkit::Event& event) {
  if (enabled_) updateFillColorWithMouseLocation(event.locationInWindow());
}

void SCCollapsibleBox::mouseExited(const appkit::Event& event) {
  if (enabled_) updateFillColorWithMouseLocation(event.locationInWindow());
}

// The toggle waits for the release, so a press that is dragged off the title and released there
// leaves the box as it was.
void SCCollapsibleBox::mouseUp(const appkit::Event& event) {
  if (!enabled_) return;
  auto title = titleView();
  if (title && title->bounds().contains(title->convertPointFromView(event.locationInWindow(), nullptr)))
    setExpanded(!expanded_);
}

void SCCollapsibleBox::drawRect(const Rect& dirtyRect) {
  const Rect b = bounds();
  if (!expanded_) {
    // Painted before the base class draws, so the translucent fill colour lies over the gradient.
    // An open box goes without it.
    appkit::Gradient(Color::colorWithCalibratedWhite(0.12, 1), Color::colorWithCalibratedWhite(0.28, 1))
        .drawInBezierPath(appkit::BezierPath::bezierPathWithRoundedRect(b, 7, 7), 90);
    appkit::BezierPath line;
    line.moveToPoint({b.minX() + 4, b.maxY() + 3});
    line.lineToPoint({b.maxX() - 4, b.maxY() + 3});
    line.setLineCapStyle(appkit::LineCapStyle::Round);
    line.setLineWidth(1.5);
    Color::colorWithCalibratedWhite(0.3, 1).setStroke();
    line.stroke();
  }
  Box::drawRect(dirtyRect);
  // A stroke is centred on its path, so an inset of 0.3 puts the outer edge of the 0.6 line
  // exactly on the bounds.
  auto outline = appkit::BezierPath::bezierPathWithRoundedRect(b.insetBy(0.3, 0.3), 7, 7);
  outline.setLineWidth(0.6);
  Color::blackColor().setStroke();
  outline.stroke();
}

const foundation::KeyValueClass& SCCollapsibleBox::keyValueClass() const {
  static const auto cls =
      foundation::KeyValueClass::describe<SCCollapsibleBox>(appkit::Box::keyValueClass(), [](auto& c) {
        // Registered with a getter alone and as manual, which is why setExpanded makes the will
        // and did announcements itself.
        c.property("expanded", &SCCollapsibleBox::isExpanded);
        c.manual("expanded");
      });
  return cls;
}

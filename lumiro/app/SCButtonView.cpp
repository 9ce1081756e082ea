// Button views: state, background and the clicks of each kind.
#include "lumiro/app/SCButtonView.h"

#include "appkit/bezier_path.h"
#include "appkit/gradient.h"

using appkit::Color;
using appkit::Event;

// Draws button views and turns mouse events into delegate calls. The base class holds the on/off
// state and paints a background from it; the momentary and toggle classes decide when that state
// changes, and each concrete class only names the delegate call for its click. A click goes from
// mouseUp through clicked to tell, which drops it when the delegate is gone or does not answer the
// selector.
SCButtonView::SCButtonView(const foundation::Rect& frame) : appkit::View(frame) {}

SCButtonView::~SCButtonView() {
  state_ = false;
  enabled_ = false;
  delegate_.reset();
}

// Stores the state without a redisplay, so the mouse handlers below follow it with
// setNeedsDisplay.
void SCButtonView::setState(bool state) { state_ = state; }

void SCButtonView::enableBackground() {
  state_ = true;
  setNeedsDisplay(true);
}

void SCButtonView::disableBackground() {
  state_ = false;
  setNeedsDisplay(true);
}

void SCButtonView::drawRect(const foundation::Rect&) {
  if (!state_) return;
  auto path = appkit::BezierPath::bezierPathWithRoundedRect(bounds(), 4.0, 4.0);
  appkit::Gradient(Color::colorWithCalibratedWhite(0.35, 1), Color::colorWithCalibratedWhite(0.55, 1))
      .drawInBezierPath(path, 90);
  path.setLineWidth(0.2);
  path.stroke();
}

// The event carries window coordinates; a null source view makes the conversion start from the
// window, so the result can be compared with bounds.
bool SCButtonView::releasedInside(const Event& event) const {
  return bounds().contains(convertPointFromView(event.locationInWindow(), nullptr));
}

void SCMomentaryButtonView::mouseDown(const Event&) {
  if (!isEnabled()) return;
  setState(!state());
  setNeedsDisplay(true);
}

void SCMomentaryButtonView::mouseUp(const Event& event) {
  if (!isEnabled()) return;
  if (releasedInside(event)) {
    setState(false);
    setNeedsDisplay(true);
    clicked(event);
  } else if (state()) {
    setState(false);
    setNeedsDisplay(true);
  }
}

// The empty override keeps a press out of the base class's handling; toggles act on release alone.
void SCToggleButtonView::mouseDown(const Event&) {}

void SCToggleButtonView::mouseUp(const Event& event) {
  if (!isEnabled() || !releasedInside(event)) return;
  setState(!state());
  setNeedsDisplay(true);
  clicked();
}

// Capturing mouseUp by reference works because tell runs the lambda before it returns.
void SCPushInButtonView::clicked(const Event& mouseUp) {
  tell("performRotateClick:", [&](SCButtonViewDelegate& d) { d.performRotateClick(mouseUp); });
}

void SCNormalButtonView::clicked(const Event&) {
  tell("performSendClick", [](SCButtonViewDelegate& d) { d.performSendClick(); });
}

void SCRemoveButtonView::clicked(const Event& mouseUp) {
  tell("performRemoveClick:", [&](SCButtonViewDelegate& d) { d.performRemoveClick(mouseUp); });
}

void SCBatchButtonView::clicked(const Event&) {
  tell("performBatchClick:", [&](SCButtonViewDelegate& d) { d.performBatchClick(*this); });
}

void SCToggleEditButtonView::clicked() {
  tell("performEditClick", [](SCButtonViewDelegate& d) { d.performEditClick(); });
}

void SCToggleInfoButtonView::clicked() {
  tell("performInfoClick", [](SCButtonViewDelegate& d) { d.performInfoClick(); });
}

void SCAddButtonView::clicked() {
  tell("performAddClick", [](SCButtonViewDelegate& d) { d.performAddClick(); });
}

// Controls: the cell, clicking and key equivalents.
#include "appkit/control.h"

#include "appkit/application.h"
#include "appkit/event.h"
#include "appkit/tracking_area.h"

namespace appkit {

using foundation::Rect;

// Puts a cell in a view and turns mouse and key events into state changes and an action. A mouse
// click runs from mouseDown through mouseDragged to mouseUp, with tracking_ marking a press in
// progress; performKeyEquivalent goes through performClick instead. The cell's plain pointer back
// to the control is set here, moved by setCell and cleared on destruction. A null cell is replaced
// by a plain Cell.
Control::Control(const Rect& frame, std::shared_ptr<Cell> cell)
    : View(frame), cell_(cell ? std::move(cell) : std::make_shared<Cell>()) {
  cell_->setControlView(this);
}

Control::~Control() {
  // The cell can outlive the control or have been given to another one since, so its pointer is
  // cleared only while it still points here.
  if (cell_ && cell_->controlView() == this) cell_->setControlView(nullptr);
}

void Control::setCell(std::shared_ptr<Cell> cell) {
  // Refusing null keeps cell_ set at all times, which the other methods rely on when they use it
  // unchecked.
  if (!cell || cell == cell_) return;
  if (cell_->controlView() == this) cell_->setControlView(nullptr);
  cell_ = std::move(cell);
  cell_->setControlView(this);
  // The new cell may differ from the old one in wanting its border only under the pointer.
  updateBorderTracking();
  setNeedsDisplay(true);
}

void Control::setEnabled(bool enabled) { cell_->setEnabled(enabled); }

void Control::setObjectValue(foundation::PropertyValue value) { cell_->setObjectValue(std::move(value)); }

void Control::setDoubleValue(double value) { cell_->setDoubleValue(value); }

bool Control::sendAction(const std::string& action, foundation::Object* target) {
  if (action.empty()) return false;
  return Application::shared()->sendAction(action, target, this);
}

void Control::performClick(const void*) {
  if (!isEnabled()) return;
  // Holds the control through the state change and the action, either of which may release its
  // last other owner.
  auto self = weak_from_this().lock();
  // The state changes before the action is sent, so the target reads the new one.
  if (clickChangesState()) cell_->setState(cell_->nextState());
  // The cell holds its target weakly; this strong reference keeps it alive during the call.
  auto target = cell_->target();
  sendAction(cell_->action(), target.get());
}

void Control::sizeToFit() { setFrameSize(cell_->cellSize()); }

void Control::drawRect(const Rect&) { cell_->drawWithFrame(bounds(), *this); }

void Control::mouseDown(const Event& event) {
  if (!isEnabled()) return;
  if (ignoresMultipleClicks_ && event.clickCount() > 1 && tracking_) return;
  tracking_ = true;
  cell_->setHighlighted(true);
}

void Control::mouseDragged(const Event& event) {
  if (!tracking_) return;
  const auto p = convertPointFromView(event.locationInWindow(), nullptr);
  // Leaving the bounds only removes the highlight. Tracking goes on, so dragging back in lights
  // the cell again.
  cell_->setHighlighted(isMouseInRect(p, bounds()));
  // A continuous cell sends its action on each drag inside the bounds, without changing state.
  if (cell_->isContinuous() && cell_->isHighlighted()) sendAction(cell_->action(), cell_->target().get());
}

void Control::mouseUp(const Event& event) {
  if (!tracking_) return;
  tracking_ = false;
  // Done before the checks below, so a release outside, or on a control disabled during the press,
  // does not leave the cell lit.
  cell_->setHighlighted(false);
  const auto p = convertPointFromView(event.locationInWindow(), nullptr);
  if (!isEnabled() || !isMouseInRect(p, bounds())) return;
  auto self = weak_from_this().lock();
  if (clickChangesState()) cell_->setState(cell_->nextState());
  auto target = cell_->target();
  sendAction(cell_->action(), target.get());
}

void Control::mouseEntered(const Event& event) {
  // Only the area made by updateBorderTracking is passed to the cell; events of other tracking
  // areas go to the view.
  if (borderArea_ && event.trackingArea() == borderArea_) {
    cell_->mouseEntered(event);
    return;
  }
  View::mouseEntered(event);
}

void Control::mouseExited(const Event& event) {
  if (borderArea_ && event.trackingArea() == borderArea_) {
    cell_->mouseExited(event);
    return;
  }
  View::mouseExited(event);
}

bool Control::performKeyEquivalent(const Event& event) {
  const std::string& key = cell_->keyEquivalent();
  if (!key.empty() && isEnabled() && !isHiddenOrHasHiddenAncestor()) {
    const unsigned relevant = kEventModifierShift | kEventModifierControl | kEventModifierOption |
                              kEventModifierCommand;
    if (event.charactersIgnoringModifiers() == key &&
        (event.modifierFlags() & relevant) == (cell_->keyEquivalentModifierMask() & relevant)) {
      performClick(this);
      return true;
    }
  }
  return View::performKeyEquivalent(event);
}

void Control::updateBorderTracking() {
  const bool wanted = cell_->showsBorderOnlyWhileMouseInside();
  // Comparing the wish with the area already held makes repeated calls harmless: a second area is
  // not added.
  if (wanted && !borderArea_) {
    // The rectangle can stay empty because the visible-rect option makes the area follow the
    // visible part of the view.
    borderArea_ = std::make_shared<TrackingArea>(
        Rect(), kTrackingMouseEnteredAndExited | kTrackingActiveAlways | kTrackingInVisibleRect);
    addTrackingArea(borderArea_);
  } else if (!wanted && borderArea_) {
    // The area must be removed while borderArea_ still refers to it, hence the reset afterwards.
    removeTrackingArea(borderArea_);
    borderArea_.reset();
  }
}

void Control::updateTrackingAreas() {
  updateBorderTracking();
  View::updateTrackingAreas();
}

}  // namespace appkit

// The location validator: the dispatch of drag modes to the strategy, and
// the answer to the strategy's rectangle requests through the delegate in
// the mode of the running validation.
#include "lumiro/pages/SCLocationValidator.h"

using foundation::Point;
using foundation::Rect;

// Refuses a null strategy here, so the constructor and validateLocation can dereference strategy_
// without a check.
std::shared_ptr<SCLocationValidator> SCLocationValidator::validatorWithStrategy(
    std::shared_ptr<ISCLocationValidationStrategy> strategy) {
  if (!strategy) return nullptr;
  // The constructor is private, so make_shared cannot reach it and the object is made with new.
  return std::shared_ptr<SCLocationValidator>(new SCLocationValidator(std::move(strategy)));
}

SCLocationValidator::SCLocationValidator(std::shared_ptr<ISCLocationValidationStrategy> strategy)
    : strategy_(std::move(strategy)) {
  // The strategy gets a raw pointer to this validator, and because the strategy is shared it may
  // outlive the validator. That is why the destructor takes the pointer back.
  strategy_->setDelegate(this);
}

SCLocationValidator::~SCLocationValidator() {
  // Cleared only while the strategy still points here. If another validator has since taken the
  // same strategy over, its pointer must stay.
  if (strategy_ && strategy_->delegate() == this) strategy_->setDelegate(nullptr);
}

void SCLocationValidator::setStrategy(std::shared_ptr<ISCLocationValidationStrategy> strategy) {
  if (!strategy) return;
  // The old strategy is released before the new one is attached. Given the strategy already held,
  // this clears its delegate and the last line sets it again, so it stays connected.
  if (strategy_ && strategy_->delegate() == this) strategy_->setDelegate(nullptr);
  strategy_ = std::move(strategy);
  strategy_->setDelegate(this);
}

Point SCLocationValidator::validateLocation(Point location, Point initialLocation, SCRectUpdateMode mode) {
  // Puts currentMode_ back to SCRectUpdateModeNone on each way out, exceptions included. The
  // destructor runs after the returned point has been computed, so rectangle requests the strategy
  // makes meanwhile still see the running mode.
  struct ModeScope {
    SCRectUpdateMode& mode;
    ~ModeScope() { mode = SCRectUpdateModeNone; }
  } scope{currentMode_};
  currentMode_ = mode;
  ISCLocationValidationStrategy& s = *strategy_;
  switch (mode) {
    case SCRectUpdateModeMoving:
      return s.validateOnMovingToLocation(location, initialLocation);
    case SCRectUpdateModeBottomEdge:
      return s.validateOnResizingBottomEdgeToLocation(location, initialLocation);
    case SCRectUpdateModeTopEdge:
      return s.validateOnResizingTopEdgeToLocation(location, initialLocation);
    case SCRectUpdateModeLeftEdge:
      return s.validateOnResizingLeftEdgeToLocation(location, initialLocation);
    case SCRectUpdateModeRightEdge:
      return s.validateOnResizingRightEdgeToLocation(location, initialLocation);
    case SCRectUpdateModeLeftTopCorner:
      return s.validateOnResizingLeftTopCornerToLocation(location, initialLocation);
    case SCRectUpdateModeLeftBottomCorner:
      return s.validateOnResizingLeftBottomCornerToLocation(location, initialLocation);
    case SCRectUpdateModeRightTopCorner:
      return s.validateOnResizingRightTopCornerToLocation(location, initialLocation);
    case SCRectUpdateModeRightBottomCorner:
      return s.validateOnResizingRightBottomCornerToLocation(location, initialLocation);
    default:
      return location;
  }
}

Rect SCLocationValidator::updatedRectForIntermediateLocation(Point location) {
  // The lock keeps the delegate alive for the length of the call. A delegate that is gone and one
  // that gives no answer both end in the zero rectangle.
  if (auto d = delegate_.lock())
    if (auto rect = d->updatedRectForIntermediateLocation(location, currentMode_)) return *rect;
  return {};
}

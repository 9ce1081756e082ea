// Validation of crop drag locations: before the crop engine moves the
// rectangle, each mouse location is pulled back until the rectangle it would
// give fits the external rectangle (the image). The validator hands each
// drag mode to a strategy (SCBaseValidationStrategy.h), which asks back
// through the validator, and the validator through its delegate, which
// rectangle a candidate location gives.
#pragma once

#include <memory>
#include <optional>

#include "foundation/geometry.h"
#include "lumiro/pages/SCCropRect.h"

// The edge a rectangle sticks out past. Its own numbering, not NSRectEdge's;
// "top" is the max-y edge.
enum SCCollisionEdge : unsigned {
  SCCollisionEdgeNone = 0,
  SCCollisionEdgeLeft = 1,
  SCCollisionEdgeRight = 2,
  SCCollisionEdgeTop = 3,
  SCCollisionEdgeBottom = 4,
};

// The edge with the largest overflow and that overflow (above 0); no
// overflow with SCCollisionEdgeNone.
struct SCCollisionInfo {
  SCCollisionEdge edge = SCCollisionEdgeNone;
  std::optional<double> overflow;
};

// What a strategy asks its validator: the rectangle a location gives.
class SCStrategyDelegate {
 public:
  virtual ~SCStrategyDelegate() = default;
  virtual foundation::Rect updatedRectForIntermediateLocation(foundation::Point location) = 0;
};

// What the validator asks its delegate (the crop interaction): the rectangle
// a location gives in a mode. Nothing: the delegate does not answer.
class SCLocationValidatorDelegate {
 public:
  virtual ~SCLocationValidatorDelegate() = default;
  virtual std::optional<foundation::Rect> updatedRectForIntermediateLocation(foundation::Point location,
                                                                             SCRectUpdateMode mode) {
    (void)location, (void)mode;
    return std::nullopt;
  }
};

// A way of validating each drag mode: each operation takes the location and
// the location the drag step starts from and gives the validated location.
class ISCLocationValidationStrategy {
 public:
  virtual ~ISCLocationValidationStrategy() = default;
  virtual foundation::Point validateOnMovingToLocation(foundation::Point location, foundation::Point from) = 0;
  virtual foundation::Point validateOnResizingBottomEdgeToLocation(foundation::Point location,
                                                                   foundation::Point from) = 0;
  virtual foundation::Point validateOnResizingTopEdgeToLocation(foundation::Point location, foundation::Point from) = 0;
  virtual foundation::Point validateOnResizingLeftEdgeToLocation(foundation::Point location,
                                                                 foundation::Point from) = 0;
  virtual foundation::Point validateOnResizingRightEdgeToLocation(foundation::Point location,
                                                                  foundation::Point from) = 0;
  virtual foundation::Point validateOnResizingLeftTopCornerToLocation(foundation::Point location,
                                                                      foundation::Point from) = 0;
  virtual foundation::Point validateOnResizingLeftBottomCornerToLocation(foundation::Point location,
                                                                         foundation::Point from) = 0;
  virtual foundation::Point validateOnResizingRightTopCornerToLocation(foundation::Point location,
                                                                       foundation::Point from) = 0;
  virtual foundation::Point validateOnResizingRightBottomCornerToLocation(foundation::Point location,
                                                                          foundation::Point from) = 0;
  // 8 is set for strategies that keep an aspect ratio.
  virtual unsigned constraintsMask() const = 0;
  // Not retained.
  virtual SCStrategyDelegate* delegate() const = 0;
  virtual void setDelegate(SCStrategyDelegate* delegate) = 0;

  // Optional parameters; a strategy without one ignores the setter.
  virtual foundation::Rect externalRect() const { return {}; }
  virtual void setExternalRect(const foundation::Rect& rect) { (void)rect; }
  virtual double inclination() const { return 0; }
  virtual void setInclination(double degrees) { (void)degrees; }
  virtual foundation::Size minimalSize() const { return {}; }
  virtual void setMinimalSize(foundation::Size size) { (void)size; }
  virtual double aspectRatio() const { return 0; }
  virtual void setAspectRatio(double ratio) { (void)ratio; }
};

// Contract: main thread only, inside one drag. The strategy is owned and
// its delegate while it is held; the delegate is not retained.
class SCLocationValidator : public SCStrategyDelegate {
 public:
  // Nothing without a strategy.
  static std::shared_ptr<SCLocationValidator> validatorWithStrategy(
      std::shared_ptr<ISCLocationValidationStrategy> strategy);
  // Clears the strategy's delegate.
  ~SCLocationValidator() override;
  SCLocationValidator(const SCLocationValidator&) = delete;
  SCLocationValidator& operator=(const SCLocationValidator&) = delete;

  // A missing strategy is ignored; the old one loses its delegate.
  void setStrategy(std::shared_ptr<ISCLocationValidationStrategy> strategy);
  const std::shared_ptr<ISCLocationValidationStrategy>& strategy() const { return strategy_; }

  // The strategy's operation for modes 2 to 10; the location unchanged for
  // any other mode. currentMode is the mode for the time of the call.
  foundation::Point validateLocation(foundation::Point location, foundation::Point initialLocation,
                                     SCRectUpdateMode mode);
  // The delegate's answer for the location in the current mode; the zero
  // rectangle when it gives none.
  foundation::Rect updatedRectForIntermediateLocation(foundation::Point location) override;

  std::shared_ptr<SCLocationValidatorDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<SCLocationValidatorDelegate> delegate) { delegate_ = std::move(delegate); }
  SCRectUpdateMode currentMode() const { return currentMode_; }

 private:
  explicit SCLocationValidator(std::shared_ptr<ISCLocationValidationStrategy> strategy);

  std::shared_ptr<ISCLocationValidationStrategy> strategy_;
  std::weak_ptr<SCLocationValidatorDelegate> delegate_;
  SCRectUpdateMode currentMode_ = SCRectUpdateModeNone;
};

// Lumiro's progress bar: a drawn halo and track with a blue bar, or moving
// stripes while it shows no particular value.
#pragma once

#include <cstdint>
#include <memory>

#include "appkit/progress_indicator.h"
#include "foundation/timer.h"

// Contract.
// - drawRect: the halo (bounds inset 3, 0.7 higher, rounded by half the
//   height of the bounds inset 1.5) in grey, the track (bounds inset 3,
//   rounded by half its height) in grey 20/255, then the stripes
//   (indeterminate) or the bar of floor(value / max × (width − 6)) points.
//   A maximum of 0 or less draws no bar; the width is kept within 0 …
//   width − 6.
// - The bar: the bounds inset 4, at most that wide, rounded by half its
//   height and clipped to, filled with a gradient at 90 degrees from
//   (90, 179, 214)/255 to (0, 109, 166)/255.
// - The stripes: clipped to the bounds inset 4 (rounded); the image
//   "SSB-Progress-Stripes" of step s (its width, whole points) drawn from x =
//   (offset + inset minX) in steps of s while x is left of the bounds' width;
//   an offset of 0 or more first becomes −s. Nothing without the image.
// - All indicators share one stripe offset, reset to 0 whenever one is made.
//   startAnimation (indeterminate, no timer running) runs one step: the
//   offset grows by 1, the indicator redisplays and a one-shot timer of
//   0.05 s of the main run loop runs the next step. stopAnimation
//   (indeterminate) drops the timer and redisplays.
class SCProgressIndicator : public appkit::ProgressIndicator {
 public:
  explicit SCProgressIndicator(const foundation::Rect& frame = {});
  ~SCProgressIndicator() override;

  static std::int32_t stripeOffset();
  static void setStripeOffset(std::int32_t offset);

  // The bar's width for the current value (see the contract).
  std::int32_t barWidth() const;
  void drawRect(const foundation::Rect& dirtyRect) override;
  void drawDeterminateProgressWithPercent(std::int32_t width);
  void drawIndeterminateProgress();
  void startAnimation(const void* sender = nullptr) override;
  void stopAnimation(const void* sender = nullptr) override;
  void updateAnimation(const void* sender = nullptr);
  bool hasAnimationTimer() const { return timer_ != nullptr; }

 private:
  std::shared_ptr<foundation::Timer> timer_;
};

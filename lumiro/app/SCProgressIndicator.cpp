// Lumiro's progress bar and its stripes.
#include "lumiro/app/SCProgressIndicator.h"

#include <algorithm>
#include <cmath>

#include "appkit/bezier_path.h"
#include "appkit/gradient.h"
#include "appkit/graphics_context.h"
#include "foundation/run_loop.h"
#include "lumiro/app/SCDrawingSupport.h"

using appkit::BezierPath;
using appkit::Color;
using foundation::Rect;

namespace {
// Shared by every indicator; main thread only.
std::int32_t gStripeOffset = 0;
}  // namespace

// The offset is shared, so creating an indicator also restarts the stripe position of those
// already on screen.
SCProgressIndicator::SCProgressIndicator(const Rect& frame) : ProgressIndicator(frame) { gStripeOffset = 0; }

SCProgressIndicator::~SCProgressIndicator() {
  if (timer_) timer_->invalidate();
}

std::int32_t SCProgressIndicator::stripeOffset() { return gStripeOffset; }
void SCProgressIndicator::setStripeOffset(std::int32_t offset) { gStripeOffset = offset; }

// Maps the value to whole points and caps it: with bounds 206 wide the span is 200, so 25 of 100
// gives 50 and 150 of 100 gives 200. The negated comparisons also turn away NaN.
std::int32_t SCProgressIndicator::barWidth() const {
  const double max = maxValue(), span = bounds().width() - 6;
  if (!(max > 0) || !(span > 0)) return 0;
  const double w = std::floor(doubleValue() / max * span);
  // Must precede the cast, because converting NaN or infinity to an integer is undefined.
  if (!std::isfinite(w)) return 0;
  return static_cast<std::int32_t>(std::clamp(w, 0.0, std::floor(span)));
}

void SCProgressIndicator::drawRect(const Rect&) {
  const Rect b = bounds();
  const double radius = b.insetBy(1.5, 1.5).height() / 2;
  Rect halo = b.insetBy(3, 3).offsetBy(0, 0.7);
  auto haloPath = BezierPath::bezierPathWithRoundedRect(halo, radius, radius);
  haloPath.setLineWidth(0);
  Color::grayColor().setFill();
  haloPath.fill();
  // Painted over the grey halo, which is shifted by 0.7 and so shows only as a thin edge.
  const Rect track = b.insetBy(3, 3);
  Color::colorWithCalibratedWhite(20.0 / 255, 1).setFill();
  BezierPath::bezierPathWithRoundedRect(track, track.height() / 2, track.height() / 2).fill();
  if (isIndeterminate())
    drawIndeterminateProgress();
  else
    drawDeterminateProgressWithPercent(barWidth());
}

void SCProgressIndicator::drawDeterminateProgressWithPercent(std::int32_t width) {
  Rect bar = bounds().insetBy(4, 4);
  // The bar has less room than barWidth's span: bounds 206 wide leave 198 here, while a full value
  // gives 200.
  bar.size.width = std::min(bar.width(), double(width));
  if (bar.isEmpty()) return;
  // Restores the graphics state on leaving the method, so the clip set below does not affect later
  // drawing.
  appkit::GraphicsStateScope state;
  auto path = BezierPath::bezierPathWithRoundedRect(bar, bar.height() / 2, bar.height() / 2);
  if (!path.isEmpty()) path.addClip();
  appkit::Gradient(Color::colorWithCalibratedRed(90.0 / 255, 179.0 / 255, 214.0 / 255, 1),
                   Color::colorWithCalibratedRed(0, 109.0 / 255, 166.0 / 255, 1))
      .drawInRect(bar, 90);
}

void SCProgressIndicator::drawIndeterminateProgress() {
  const Rect inset = bounds().insetBy(4, 4);
  appkit::GraphicsStateScope state;
  if (!inset.isEmpty()) BezierPath::bezierPathWithRoundedRect(inset, inset.height() / 2, inset.height() / 2).addClip();
  auto image = SCImageNamed("SSB-Progress-Stripes");
  const auto step = static_cast<std::int32_t>(image->size().width);
  if (step <= 0) return;  // without the image there is nothing to repeat
  // Wraps the offset so that the first tile starts at or left of the bar. With a step of 20,
  // offset 0 becomes -20 and tiles start at x = -16, 4, 24 and so on; 20 ticks later the pattern
  // repeats without a jump. The clip hides the overhang.
  if (gStripeOffset >= 0) gStripeOffset = -step;
  const auto end = static_cast<std::int64_t>(bounds().width());
  for (std::int64_t x = static_cast<std::int64_t>(gStripeOffset + inset.minX()); x < end; x += step)
    SCDrawImageAtPoint(*image, {double(x), inset.minY()});
}

void SCProgressIndicator::startAnimation(const void*) {
  // An existing timer means the animation is already running; another start would only add an
  // extra step.
  if (!isIndeterminate() || timer_) return;
  updateAnimation(this);
}

void SCProgressIndicator::updateAnimation(const void*) {
  if (timer_) {
    timer_->invalidate();
    timer_.reset();
  }
  // Unsigned arithmetic avoids signed overflow, since the offset is wrapped only when stripes are
  // drawn.
  gStripeOffset = static_cast<std::int32_t>(static_cast<std::uint32_t>(gStripeOffset) + 1u);
  setNeedsDisplay(true);
  std::weak_ptr<SCProgressIndicator> weak =
      std::static_pointer_cast<SCProgressIndicator>(weak_from_this().lock());
  // Each tick arms a new one-shot timer, about 20 steps a second. The weak capture lets the
  // indicator be destroyed while a tick is pending.
  timer_ = foundation::Timer::scheduled(0.05, false, [weak](foundation::Timer&) {
    if (auto self = weak.lock()) self->updateAnimation(self.get());
  });
}

// The offset is kept, so a later start continues from the same stripe position.
void SCProgressIndicator::stopAnimation(const void*) {
  if (!isIndeterminate()) return;
  if (timer_) {
    timer_->invalidate();
    timer_.reset();
  }
  setNeedsDisplay(true);
}

// Animation groups: changes made through animators inside a group move from
// their old value to the new one over the group's duration, stepped by a
// timer of the main run loop (so the current clock, a controllable one in
// tests, drives them), and the group's completion runs once they are done.
#pragma once

#include <functional>
#include <string>

namespace appkit {

// Contract.
// - runAnimationGroup calls `changes` with the group's context at once; the
//   animators used meanwhile (e.g. LayoutConstraint::animator()) animate over
//   its duration (default 0.25 s). The completion runs on the main run loop
//   when the duration has passed, after every value of the group reached its
//   end, also when the group animated nothing.
// - Values step on a timer of the main run loop in the common modes, about
//   60 times a second, eased in and out. A new animation of the same value
//   takes over from where the running one is.
// - Outside a group (or with a duration of 0 or less) an animator sets the
//   value at once.
// - Main thread only.
class AnimationContext {
 public:
  static void runAnimationGroup(const std::function<void(AnimationContext&)>& changes,
                                std::function<void()> completion = {});
  // The group whose changes run now, or nullptr.
  static AnimationContext* currentContext();

  double duration() const { return duration_; }
  void setDuration(double seconds) { duration_ = seconds; }

  // For animators: moves the value (known to the caller as `owner` and `key`)
  // from `from` to `to` through `apply`, in the current group when there is
  // one, else at once.
  static void animate(const void* owner, const std::string& key, double from, double to,
                      std::function<void(double)> apply);
  // Whether a value is being animated (for tests and the backend's redraws).
  static bool hasRunningAnimations();
  // Ends every animation at its end value and runs the pending completions (tests).
  static void finishAllForTesting();

 private:
  AnimationContext() = default;
  double duration_ = 0.25;
  unsigned long group_ = 0;
};

}  // namespace appkit

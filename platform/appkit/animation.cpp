// Animation groups over main-run-loop timers.
#include "appkit/animation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "foundation/clock.h"
#include "foundation/run_loop.h"
#include "foundation/timer.h"

namespace appkit {

using foundation::Date;
using foundation::RunLoop;
using foundation::Timer;

namespace {

// Moves values from a start to an end over time and runs a completion per group. Opening a group
// pushes its context on a stack while its changes run, and animate() files each value under the
// innermost context. One repeating driver timer then steps the running values, while a one-shot
// timer per group ends it, sets leftover values to their end and calls the completion. All of this
// shares one State without a lock, so it relies on staying on the main thread.
struct Running {
  unsigned long id = 0;
  const void* owner = nullptr;
  std::string key;
  double from = 0, to = 0;
  Date start;
  double duration = 0;
  std::function<void(double)> apply;
  unsigned long group = 0;
};

struct Group {
  unsigned long id = 0;
  std::function<void()> completion;
  std::shared_ptr<Timer> timer;
};

struct State {
  std::vector<Running> running;
  std::vector<Group> groups;
  // Points at contexts that are locals of runAnimationGroup, so an entry is valid only while that
  // group's changes run.
  std::vector<AnimationContext*> stack;
  std::shared_ptr<Timer> driver;
  unsigned long nextId = 0;
};

State& state() {
  static State* s = new State();  // used until the process ends
  return *s;
}

// Maps 0 to 0, 0.5 to 0.5 and 1 to 1, with a slow start and end: 0.25 gives 0.0625 * 2.5 =
// 0.15625.
double eased(double t) { return t * t * (3 - 2 * t); }

void stopDriverWhenIdle() {
  auto& s = state();
  if (s.running.empty() && s.driver) {
    s.driver->invalidate();
    s.driver.reset();
  }
}

void step() {
  auto& s = state();
  const Date now = foundation::currentClock().now();
  // apply may start or end animations and so change the live list; the loop walks a copy and looks
  // up each id again, skipping those gone meanwhile.
  const auto snapshot = s.running;
  for (const auto& r : snapshot) {
    auto it = std::find_if(s.running.begin(), s.running.end(), [&](const Running& x) { return x.id == r.id; });
    if (it == s.running.end()) continue;
    const double t = r.duration > 0 ? now.timeIntervalSince(r.start) / r.duration : 1;
    if (t >= 1) {
      // Erased before apply, so that an animation started from inside it is not disturbed; r
      // belongs to the snapshot and stays valid.
      s.running.erase(it);
      r.apply(r.to);
    } else {
      // Going from 10 to 30, half the duration gives 20. The clamp holds the start value if the
      // clock reads earlier than the start.
      r.apply(r.from + (r.to - r.from) * eased(std::max(0.0, t)));
    }
  }
  stopDriverWhenIdle();
}

void startDriver() {
  auto& s = state();
  if (s.driver) return;
  s.driver = Timer::create(Date::now().addingTimeInterval(1.0 / 60), 1.0 / 60, true, [](Timer&) { step(); });
  RunLoop::main()->addTimer(s.driver, foundation::kCommonRunLoopModes);
}

void finishGroup(unsigned long id) {
  auto& s = state();
  auto g = std::find_if(s.groups.begin(), s.groups.end(), [&](const Group& x) { return x.id == id; });
  if (g == s.groups.end()) return;
  // The completion is taken out and the group erased before any callback runs, so a nested call
  // for the same id returns early and the completion runs once.
  auto completion = std::move(g->completion);
  if (g->timer) g->timer->invalidate();
  s.groups.erase(g);
  std::vector<Running> ending;
  for (auto it = s.running.begin(); it != s.running.end();) {
    if (it->group == id) {
      ending.push_back(std::move(*it));
      it = s.running.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& r : ending) r.apply(r.to);
  stopDriverWhenIdle();
  // Runs last, when the end values are applied and the lists are settled, so it can open a new
  // group.
  if (completion) completion();
}

}  // namespace

void AnimationContext::runAnimationGroup(const std::function<void(AnimationContext&)>& changes,
                                         std::function<void()> completion) {
  auto& s = state();
  AnimationContext context;
  context.group_ = ++s.nextId;
  const Date start = foundation::currentClock().now();
  s.groups.push_back(Group{context.group_, std::move(completion), nullptr});
  s.stack.push_back(&context);
  if (changes) changes(context);
  s.stack.pop_back();
  // The duration may have been set after the first change: it counts for all.
  for (auto& r : s.running)
    if (r.group == context.group_) {
      r.duration = context.duration_;
      // Sharing the group's start makes its values end together with its timer, however long the
      // changes took.
      r.start = start;
    }
  // The timer fires after the context is gone, so it captures the id by value.
  const unsigned long id = context.group_;
  auto timer = Timer::create(start.addingTimeInterval(std::max(0.0, context.duration_)), 0, false,
                             [id](Timer&) { finishGroup(id); });
  // Looked up by id, because nested groups opened by the changes may have reallocated the vector.
  for (auto& g : s.groups)
    if (g.id == id) g.timer = timer;
  RunLoop::main()->addTimer(timer, foundation::kCommonRunLoopModes);
}

AnimationContext* AnimationContext::currentContext() {
  auto& s = state();
  return s.stack.empty() ? nullptr : s.stack.back();
}

void AnimationContext::animate(const void* owner, const std::string& key, double from, double to,
                               std::function<void(double)> apply) {
  auto& s = state();
  // A new animation of the value takes over from the running one.
  std::erase_if(s.running, [&](const Running& r) { return r.owner == owner && r.key == key; });
  AnimationContext* context = currentContext();
  if (!context || context->duration_ <= 0 || from == to) {
    // The erase above may have removed the last running animation, leaving the driver with nothing
    // to step.
    stopDriverWhenIdle();
    apply(to);
    return;
  }
  Running r;
  r.id = ++s.nextId;
  r.owner = owner;
  r.key = key;
  r.from = from;
  r.to = to;
  r.start = foundation::currentClock().now();
  r.duration = context->duration_;
  r.apply = std::move(apply);
  r.group = context->group_;
  s.running.push_back(std::move(r));
  startDriver();
}

bool AnimationContext::hasRunningAnimations() { return !state().running.empty(); }

void AnimationContext::finishAllForTesting() {
  auto& s = state();
  while (!s.groups.empty()) finishGroup(s.groups.front().id);
  auto ending = std::move(s.running);
  s.running.clear();
  for (auto& r : ending) r.apply(r.to);
  stopDriverWhenIdle();
}

}  // namespace appkit

// Undo groups and steps, the closing of event groups at the end of a
// run-loop pass, and the order of the notifications, which the undo handlers
// of settings objects depend on: one checkpoint per nested opening and per
// closing, the closing notice only after the level has gone down.
#include "foundation/undo_manager.h"

#include <algorithm>
#include <cstdio>

#include "foundation/notification_center.h"
#include "foundation/run_loop.h"
#include "foundation/run_loop_observer.h"

namespace foundation {

UndoManager::UndoManager() = default;

UndoManager::~UndoManager() {
  if (endOfPass_) endOfPass_->invalidate();
}

void UndoManager::post(const char* name) {
  // With the sender as an object when the manager is shared, so observers
  // can reach it typed; either way the sender's identity is this manager.
  if (auto self = std::static_pointer_cast<UndoManager>(weak_from_this().lock()))
    NotificationCenter::defaultCenter().postNotification(Notification(name, self));
  else
    NotificationCenter::defaultCenter().postNotificationName(name, static_cast<const void*>(this));
}

bool UndoManager::registerUndo(const void* target, std::function<void()> action) {
  if (open_.empty()) {
    if (!groupsByEvent_) {
      std::fprintf(stderr, "UndoManager: an action was registered outside any undo group and was dropped\n");
      return false;
    }
    beginUndoGrouping();
    eventGroupOpen_ = true;
    // The event's group closes when this pass of the thread's run loop ends.
    if (!endOfPass_ || !endOfPass_->isValid()) {
      endOfPass_ = RunLoopObserver::create(RunLoopActivity::EndOfPass, false, 0,
                                           [this](RunLoopObserver&, RunLoopActivity) { closeEventGroup(); });
      RunLoop::current()->addObserver(endOfPass_, kCommonRunLoopModes);
    }
  }
  if (!undoing_ && !redoing_) redoSteps_.clear();
  open_.back()->items.push_back({target, std::move(action), nullptr});
  return true;
}

void UndoManager::closeEventGroup() {
  endOfPass_.reset();
  if (!eventGroupOpen_) return;
  if (open_.size() == 1) {
    endUndoGrouping();
    return;
  }
  // Groups opened inside the event's group are still open: wait for a later pass.
  endOfPass_ = RunLoopObserver::create(RunLoopActivity::EndOfPass, false, 0,
                                       [this](RunLoopObserver&, RunLoopActivity) { closeEventGroup(); });
  RunLoop::current()->addObserver(endOfPass_, kCommonRunLoopModes);
}

void UndoManager::beginUndoGrouping() {
  if (!open_.empty()) post(kUndoManagerCheckpointNotification);
  if (open_.empty()) {
    openForRedo_ = undoing_;
    eventGroupOpen_ = false;
  }
  open_.push_back(std::make_shared<Group>());
}

void UndoManager::endUndoGrouping() {
  if (open_.empty()) {
    std::fprintf(stderr, "UndoManager: endUndoGrouping without an open group\n");
    return;
  }
  post(kUndoManagerCheckpointNotification);
  std::shared_ptr<Group> group = std::move(open_.back());
  open_.pop_back();
  if (open_.empty()) {
    eventGroupOpen_ = false;
    if (!group->items.empty()) (openForRedo_ ? redoSteps_ : undoSteps_).push_back(std::move(group));
  } else if (!group->items.empty()) {
    open_.back()->items.push_back({nullptr, {}, std::move(group)});
  }
  post(kUndoManagerDidCloseUndoGroupNotification);
}

bool UndoManager::canUndo() const {
  if (!undoSteps_.empty()) return true;
  return groupsByEvent_ && open_.size() == 1 && !openForRedo_ && !open_[0]->items.empty();
}

bool UndoManager::canRedo() {
  post(kUndoManagerCheckpointNotification);
  return !redoSteps_.empty();
}

void UndoManager::runLatestFirst(const Group& group) {
  // A copy: actions may remove actions (their own target's) while they run.
  const std::vector<Item> items = group.items;
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (it->group)
      runLatestFirst(*it->group);
    else if (it->action)
      it->action();
  }
}

void UndoManager::runStep(bool redoing) {
  if (groupsByEvent_ && open_.size() == 1) endUndoGrouping();
  if (!open_.empty()) {
    std::fprintf(stderr, "UndoManager: %s with %d undo groups open was ignored\n", redoing ? "redo" : "undo",
                 groupingLevel());
    return;
  }
  auto& steps = redoing ? redoSteps_ : undoSteps_;
  if (steps.empty()) return;
  std::shared_ptr<Group> step = std::move(steps.back());
  steps.pop_back();
  bool& flag = redoing ? redoing_ : undoing_;
  flag = true;
  beginUndoGrouping();
  struct Finish {
    UndoManager& manager;
    bool& flag;
    const std::string& name;
    ~Finish() {
      if (!manager.open_.empty()) manager.open_.front()->name = name;
      if (manager.open_.size() == 1) manager.endUndoGrouping();
      manager.post(&flag == &manager.redoing_ ? kUndoManagerDidRedoChangeNotification
                                              : kUndoManagerDidUndoChangeNotification);
      flag = false;
    }
  } finish{*this, flag, step->name};
  runLatestFirst(*step);
}

void UndoManager::undo() { runStep(false); }
void UndoManager::redo() { runStep(true); }

void UndoManager::setActionName(const std::string& name) {
  if (!open_.empty())
    open_.front()->name = name;
  else if (!undoSteps_.empty())
    undoSteps_.back()->name = name;
}

std::string UndoManager::undoActionName() const {
  if (!open_.empty() && !openForRedo_) return open_.front()->name;
  return undoSteps_.empty() ? std::string() : undoSteps_.back()->name;
}

std::string UndoManager::redoActionName() const {
  return redoSteps_.empty() ? std::string() : redoSteps_.back()->name;
}

void UndoManager::removeTarget(Group& group, const void* target) {
  auto& items = group.items;
  for (auto& item : items)
    if (item.group) removeTarget(*item.group, target);
  items.erase(std::remove_if(items.begin(), items.end(),
                             [&](const Item& item) {
                               return item.group ? item.group->items.empty() : item.target == target;
                             }),
              items.end());
}

void UndoManager::removeAllActionsWithTarget(const void* target) {
  for (auto* steps : {&undoSteps_, &redoSteps_}) {
    for (auto& step : *steps) removeTarget(*step, target);
    steps->erase(std::remove_if(steps->begin(), steps->end(), [](const auto& step) { return step->items.empty(); }),
                 steps->end());
  }
  for (auto& group : open_) removeTarget(*group, target);
}

void UndoManager::removeAllActions() {
  undoSteps_.clear();
  redoSteps_.clear();
  for (auto& group : open_) group->items.clear();
}

}  // namespace foundation

// The undo manager: actions registered on targets, collected into groups
// (one step of undo or redo each), with named steps and the notifications
// the undo machinery of settings objects listens to.
//
// Grouping. With grouping by event on (the default) and no group open, the
// first registration opens a top-level group that closes at the end of the
// current run-loop pass of this thread (one pass = one user event). With it
// off, groups are opened and closed by beginUndoGrouping/endUndoGrouping and
// a registration outside any group is refused. Groups may nest; a group left
// empty is dropped when it closes.
//
// Undo and redo. undo() first closes the event's group, then runs the last
// step's actions latest first inside a group of its own that collects what
// they register (the redo step), which takes over the step's action name;
// redo() does the same the other way round. Any other registration clears
// the redo steps.
//
// Notifications (on the default centre, sent by the manager):
// - kUndoManagerCheckpointNotification when a group opens inside another,
//   when any group closes (before it is filed) and in canRedo();
// - kUndoManagerDidCloseUndoGroupNotification after a group has closed, with
//   groupingLevel() already lowered;
// - kUndoManagerDidUndoChangeNotification and kUndoManagerDidRedoChangeNotification
//   after an undo or redo step has run, while isUndoing() or isRedoing()
//   still reports it.
//
// An undo manager and its targets belong to one thread, normally the main
// thread; its event groups close with that thread's run loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/key_value.h"

namespace foundation {

class RunLoopObserver;

inline constexpr const char* kUndoManagerCheckpointNotification = "NSUndoManagerCheckpointNotification";
inline constexpr const char* kUndoManagerDidCloseUndoGroupNotification = "NSUndoManagerDidCloseUndoGroupNotification";
inline constexpr const char* kUndoManagerDidUndoChangeNotification = "NSUndoManagerDidUndoChangeNotification";
inline constexpr const char* kUndoManagerDidRedoChangeNotification = "NSUndoManagerDidRedoChangeNotification";

class UndoManager : public Object {
 public:
  UndoManager();
  ~UndoManager() override;
  UndoManager(const UndoManager&) = delete;
  UndoManager& operator=(const UndoManager&) = delete;

  // Registers an action to run on undo (or redo), filed under `target`,
  // whose identity removeAllActionsWithTarget matches; the target is not
  // retained. False when refused (grouping by event off and no group open).
  bool registerUndo(const void* target, std::function<void()> action);
  // The same for a target held by shared pointer, kept weakly: the action is
  // skipped once the target is gone.
  template <class T>
  bool registerUndo(const std::shared_ptr<T>& target, std::function<void(T&)> action) {
    std::weak_ptr<T> weak = target;
    return registerUndo(static_cast<const void*>(target.get()), [weak, action = std::move(action)] {
      if (auto strong = weak.lock()) action(*strong);
    });
  }
  // Every undo and redo action of the target; steps left empty go too.
  void removeAllActionsWithTarget(const void* target);
  // Every step, and the actions of the groups that are open.
  void removeAllActions();

  void beginUndoGrouping();
  // Closes the innermost open group (logged and ignored when none is open).
  void endUndoGrouping();
  // The number of open groups.
  int groupingLevel() const { return static_cast<int>(open_.size()); }
  bool groupsByEvent() const { return groupsByEvent_; }
  void setGroupsByEvent(bool groupsByEvent) { groupsByEvent_ = groupsByEvent; }

  // Whether undo() would undo something (the open event group included).
  bool canUndo() const;
  // Posts a checkpoint, then tells whether there is a step to redo.
  bool canRedo();
  // Nothing to undo or redo, or groups other than the event's still open
  // (logged), leaves everything as it is.
  void undo();
  void redo();
  bool isUndoing() const { return undoing_; }
  bool isRedoing() const { return redoing_; }

  // Names the step being collected (the open top-level group), else the
  // latest undo step.
  void setActionName(const std::string& name);
  // The name of the step undo() would undo, "" when it has none.
  std::string undoActionName() const;
  std::string redoActionName() const;

 private:
  struct Group;
  struct Item {
    const void* target = nullptr;
    std::function<void()> action;
    std::shared_ptr<Group> group;  // a nested group instead of an action
  };
  struct Group {
    std::vector<Item> items;
    std::string name;
  };

  void post(const char* name);
  void closeEventGroup();
  void runStep(bool redoing);
  static void runLatestFirst(const Group& group);
  static void removeTarget(Group& group, const void* target);

  std::vector<std::shared_ptr<Group>> undoSteps_, redoSteps_;
  std::vector<std::shared_ptr<Group>> open_;  // open_[0] is the top-level group
  bool openForRedo_ = false;                  // the top-level group becomes a redo step
  bool eventGroupOpen_ = false;               // open_[0] was opened by a registration
  bool groupsByEvent_ = true;
  bool undoing_ = false, redoing_ = false;
  std::shared_ptr<RunLoopObserver> endOfPass_;
};

}  // namespace foundation

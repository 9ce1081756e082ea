// The undo manager with one run-loop pass per user event: event groups that
// close with their pass, checkpoints exactly where the settings undo relies
// on them, undo and redo steps with their names, grouping by hand, and
// removal of a target's actions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/notification_center.h"
#include "foundation/run_loop.h"
#include "foundation/undo_manager.h"

using namespace foundation;

namespace {

class UndoManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_ = std::make_shared<UndoManager>();
    for (const char* name : {kUndoManagerCheckpointNotification, kUndoManagerDidCloseUndoGroupNotification}) {
      observers_.emplace_back(NotificationCenter::defaultCenter(),
                              NotificationCenter::defaultCenter().addObserverForName(
                                  name, manager_.get(), [this](const Notification& n) {
                                    const bool checkpoint = n.name() == kUndoManagerCheckpointNotification;
                                    heard_.push_back((checkpoint ? "checkpoint@" : "closed@") +
                                                     std::to_string(manager_->groupingLevel()));
                                  }));
    }
  }

  // One user event: the block runs in one pass of the main run loop, at
  // whose end the event's undo group closes.
  void event(std::function<void()> block) {
    auto loop = RunLoop::current();
    loop->perform(std::move(block), {kDefaultRunLoopMode});
    loop->runMode(kDefaultRunLoopMode, Date::distantPast());
  }

  // Registers setting `value` back to what it is now.
  void change(int& value, int to) {
    const int old = value;
    manager_->registerUndo(&value, [this, &value, old] { change(value, old); });
    value = to;
  }

  std::vector<std::string> take() { return std::exchange(heard_, {}); }

  std::shared_ptr<UndoManager> manager_;
  std::vector<ScopedNotificationObserver> observers_;
  std::vector<std::string> heard_;
};

TEST_F(UndoManagerTest, TheEventGroupClosesWithItsPass) {
  int value = 0;
  event([&] {
    change(value, 1);
    change(value, 2);
    change(value, 3);
    EXPECT_EQ(manager_->groupingLevel(), 1);
    EXPECT_TRUE(manager_->canUndo());
  });
  EXPECT_EQ(manager_->groupingLevel(), 0);
  // Opening the event's group posts nothing; closing it a checkpoint, then
  // the closing notice at level 0.
  EXPECT_EQ(take(), (std::vector<std::string>{"checkpoint@1", "closed@0"}));
  event([&] { change(value, 4); });
  event([&] { change(value, 5); });
  take();
  manager_->undo();
  EXPECT_EQ(value, 4);
  manager_->undo();
  EXPECT_EQ(value, 3);
  manager_->undo();  // the three changes of the first event are one step
  EXPECT_EQ(value, 0);
  EXPECT_FALSE(manager_->canUndo());
  manager_->undo();  // nothing left: nothing happens
  EXPECT_EQ(value, 0);
}

TEST_F(UndoManagerTest, CheckpointsOnlyForNestedOpeningsClosingsAndCanRedo) {
  manager_->setGroupsByEvent(false);
  int value = 0;
  manager_->beginUndoGrouping();
  EXPECT_TRUE(take().empty());
  manager_->beginUndoGrouping();
  EXPECT_EQ(take(), (std::vector<std::string>{"checkpoint@1"}));
  change(value, 1);
  manager_->endUndoGrouping();
  EXPECT_EQ(take(), (std::vector<std::string>{"checkpoint@2", "closed@1"}));
  manager_->endUndoGrouping();
  EXPECT_EQ(take(), (std::vector<std::string>{"checkpoint@1", "closed@0"}));
  EXPECT_FALSE(manager_->canRedo());
  EXPECT_EQ(take(), (std::vector<std::string>{"checkpoint@0"}));
  EXPECT_TRUE(manager_->canUndo());
  EXPECT_TRUE(take().empty());
  // Undo runs in a group of its own: its closing is a checkpoint too.
  manager_->undo();
  EXPECT_EQ(take(), (std::vector<std::string>{"checkpoint@1", "closed@0"}));
  manager_->endUndoGrouping();  // none open: ignored
  EXPECT_TRUE(take().empty());
}

TEST_F(UndoManagerTest, UndoAndRedoTradeStepsAndKeepTheirNames) {
  int value = 0;
  event([&] {
    change(value, 1);
    manager_->setActionName("First");
    EXPECT_EQ(manager_->undoActionName(), "First");
  });
  event([&] {
    change(value, 2);
    manager_->setActionName("Second");
  });
  EXPECT_EQ(manager_->undoActionName(), "Second");
  manager_->undo();
  EXPECT_EQ(value, 1);
  EXPECT_EQ(manager_->undoActionName(), "First");
  EXPECT_EQ(manager_->redoActionName(), "Second");
  EXPECT_TRUE(manager_->canRedo());
  manager_->redo();
  EXPECT_EQ(value, 2);
  EXPECT_EQ(manager_->undoActionName(), "Second");
  EXPECT_FALSE(manager_->canRedo());
  manager_->undo();
  manager_->undo();
  EXPECT_EQ(value, 0);
  EXPECT_EQ(manager_->redoActionName(), "First");
  manager_->redo();  // redoing does not clear the other redo step
  EXPECT_EQ(value, 1);
  EXPECT_EQ(manager_->redoActionName(), "Second");
  event([&] { change(value, 7); });  // a new change does
  EXPECT_FALSE(manager_->canRedo());
  EXPECT_EQ(manager_->redoActionName(), "");

  // Undo within the event that made the change closes the event's group first.
  event([&] {
    change(value, 8);
    manager_->undo();
    EXPECT_EQ(value, 7);
    EXPECT_EQ(manager_->groupingLevel(), 0);
  });
  EXPECT_TRUE(manager_->canRedo());
}

TEST_F(UndoManagerTest, WithoutGroupingByEventRegistrationsNeedAGroup) {
  manager_->setGroupsByEvent(false);
  int value = 0;
  EXPECT_FALSE(manager_->registerUndo(&value, [] {}));
  EXPECT_FALSE(manager_->canUndo());
  std::vector<int> order;
  manager_->beginUndoGrouping();
  manager_->registerUndo(&value, [&] { order.push_back(1); });
  manager_->beginUndoGrouping();
  manager_->registerUndo(&value, [&] { order.push_back(2); });
  manager_->registerUndo(&value, [&] { order.push_back(3); });
  manager_->endUndoGrouping();
  manager_->registerUndo(&value, [&] { order.push_back(4); });
  manager_->beginUndoGrouping();  // left empty: dropped
  manager_->endUndoGrouping();
  manager_->endUndoGrouping();
  event([] {});  // passes end nothing when no event group is open
  manager_->undo();
  EXPECT_EQ(order, (std::vector<int>{4, 3, 2, 1}));
  // Undo with a group open by hand does nothing.
  manager_->beginUndoGrouping();
  manager_->registerUndo(&value, [&] { order.push_back(5); });
  manager_->endUndoGrouping();
  manager_->beginUndoGrouping();
  manager_->beginUndoGrouping();
  manager_->undo();
  EXPECT_EQ(order.size(), 4u);
}

TEST_F(UndoManagerTest, RemovingATargetLeavesNoEmptySteps) {
  int a = 0, b = 0;
  event([&] { change(a, 1); });
  event([&] {
    change(a, 2);
    change(b, 1);
  });
  event([&] { change(b, 2); });
  manager_->undo();  // b back to 1; its redo step targets b
  manager_->removeAllActionsWithTarget(&b);
  EXPECT_FALSE(manager_->canRedo());
  manager_->undo();  // the mixed step still holds a's action
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  manager_->removeAllActionsWithTarget(&a);
  EXPECT_FALSE(manager_->canUndo());
  // Inside an open event group too.
  event([&] {
    change(a, 5);
    manager_->removeAllActionsWithTarget(&a);
  });
  EXPECT_FALSE(manager_->canUndo());
  event([&] { change(a, 6); });
  manager_->removeAllActions();
  EXPECT_FALSE(manager_->canUndo());
}

TEST_F(UndoManagerTest, TargetsHeldWeaklyAreSkippedOnceGone) {
  auto target = std::make_shared<int>(0);
  int runs = 0;
  event([&] { manager_->registerUndo<int>(target, [&](int&) { ++runs; }); });
  target.reset();
  manager_->undo();
  EXPECT_EQ(runs, 0);
  EXPECT_FALSE(manager_->canUndo());
  // A manager that goes away with its event group open is not called back.
  {
    UndoManager local;
    local.registerUndo(&runs, [] {});
  }
  event([] {});
}

}  // namespace

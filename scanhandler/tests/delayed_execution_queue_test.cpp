// The delayed execution queue on a real run loop with a manual clock: order,
// cancelling, re-entrant scheduling, change notices and invalidation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clock_fixture.h"
#include "scanhandler/SDMutableArrayAdditions.h"
#include "scanhandler/SHDelayedExecutionQueue.h"

using foundation::Date;
using foundation::RunLoop;

namespace {

// sd_insertObject returns the index it inserted at, so each case checks both that index and that
// the object really sits there. The char tag tells apart items whose keys are equal, which the
// comparison itself cannot do.
TEST(SDMutableArrayAdditions, InsertsAfterEveryElementNotGreater) {
  // Elements are (key, tag); the comparison looks at the key only.
  using Item = std::pair<int, char>;
  // The element already in the array is the first argument, the new object the second. For keys 1,
  // 2, 2, 3 and object 2, the first three elements compare less or equal and 3 compares greater,
  // so the object goes in at index 3.
  SDComparator<Item> byKey = [](const Item& element, const Item& object) { return element.first <=> object.first; };
  struct Case {
    std::vector<Item> items;
    Item object;
    std::size_t index;
  };
  const Case cases[] = {
      {{}, {1, 'n'}, 0},
      {{{1, 'a'}, {3, 'b'}}, {2, 'n'}, 1},
      {{{1, 'a'}, {2, 'b'}, {2, 'c'}, {3, 'd'}}, {2, 'n'}, 3},  // after the equal ones
      {{{1, 'a'}}, {0, 'n'}, 0},
      {{{1, 'a'}}, {5, 'n'}, 1},
  };
  for (const Case& c : cases) {
    // The insertion changes the vector and the cases are const, so it works on a copy.
    auto items = c.items;
    EXPECT_EQ(sd_insertObject(items, c.object, byKey), c.index);
    EXPECT_EQ(items[c.index], c.object);
  }
  std::vector<Item> items{{3, 'a'}};
  EXPECT_EQ(sd_insertObject(items, Item{1, 'n'}, SDComparator<Item>()), 1u);  // no comparison: appended
}

// Holds one queue scheduled in the common modes of the current run loop, and a record of the
// blocks that ran. Blocks made by note() write into this object, so they must not outlive it.
class DelayedQueue : public shtest::ManualClockTest {
 protected:
  void SetUp() override {
    // The base class goes first: it installs the manual clock, which has to be current before the
    // queue and its timer are made.
    ManualClockTest::SetUp();
    queue = SHDelayedExecutionQueue::queue();
    queue->scheduleInRunLoop(RunLoop::current(), foundation::kCommonRunLoopModes);
  }
  void TearDown() override {
    // A scheduled queue is kept alive by its timer until it is invalidated, so letting go of the
    // pointer alone would leave it in the run loop. This comes before the base class takes the
    // manual clock away.
    queue->invalidate();
    ManualClockTest::TearDown();
  }
  // The argument is a point in time, counted in seconds from kStart, not a length: run(2) followed
  // by run(4) ends at 4, not at 6.
  void run(double until, const std::string& mode = foundation::kDefaultRunLoopMode) {
    RunLoop::current()->runMode(mode, at(until));
  }
  // A block that notes its tag and the virtual time it ran at.
  SHDelayedExecutionQueue::Block note(std::string tag) {
    // The tag is captured by value because the parameter is gone when the block runs. elapsed() is
    // read inside the block, so it gives the time of running, not of scheduling.
    return [this, tag] { ran.push_back({tag, elapsed()}); };
  }

  std::shared_ptr<SHDelayedExecutionQueue> queue;
  // Tag and seconds since kStart, in the order of running. The tests use whole seconds, which
  // doubles hold exactly, so comparing with == is sound.
  std::vector<std::pair<std::string, double>> ran;
};

// The blocks are scheduled out of order on purpose, so that the result shows the queue's sorting
// and not the order of the calls.
TEST_F(DelayedQueue, RunsUndatedFirstThenByDateWithSameDateInOrder) {
  EXPECT_EQ(queue->nextTimerFireDate(), Date::distantFuture());
  queue->schedulePerformBlockAfterDate(note("five"), at(5));
  queue->schedulePerformBlockAfterDate(note("two-a"), at(2));
  // "five" came first, but "two-a" is earlier, so the next fire date moves from 5 to 2 and the
  // timer has to follow it.
  EXPECT_EQ(queue->nextTimerFireDate(), at(2));
  EXPECT_EQ(queue->timer()->fireDate(), at(2));
  queue->schedulePerformBlockAfterDate(note("two-b"), at(2));
  queue->schedulePerformBlockAfterDate(note("soon"), std::nullopt);
  // A request without a date counts as distantPast, which puts it before every dated one.
  EXPECT_EQ(queue->nextTimerFireDate(), Date::distantPast());
  // The delay counts from the clock's current time. Nothing has run yet, so that is 0 and the
  // block is due at 3.
  queue->schedulePerformBlockAfterDelay(note("three"), 3.0);
  queue->schedulePerformBlockAfterPreviouslyScheduledBlocks(note("after-five"));  // the last is at 5
  EXPECT_EQ(queue->scheduledBlocksCount(), 6u);
  // A null block is refused: no ID comes back and the count stays at 6.
  EXPECT_FALSE(queue->schedulePerformBlockAfterDate(nullptr, at(1)));
  EXPECT_EQ(queue->scheduledBlocksCount(), 6u);

  run(10);
  const std::vector<std::pair<std::string, double>> expected{
      {"soon", 0}, {"two-a", 2}, {"two-b", 2}, {"three", 3}, {"five", 5}, {"after-five", 5}};
  EXPECT_EQ(ran, expected);
  EXPECT_EQ(queue->scheduledBlocksCount(), 0u);
  // A drained queue parks its timer at distantFuture, the same value that an empty queue gives as
  // its next fire date.
  EXPECT_EQ(queue->timer()->fireDate(), Date::distantFuture());
}

TEST_F(DelayedQueue, AfterPreviouslyScheduledOnAnEmptyOrUndatedQueueIsSoon) {
  queue->schedulePerformBlockAfterPreviouslyScheduledBlocks(note("first"));
  // An empty queue has no last request whose date could be taken over, so the new one stays
  // undated.
  EXPECT_FALSE(queue->requests().back().date);
  queue->schedulePerformBlockAfterDate(note("dated"), at(1));
  queue->schedulePerformBlockAfterDate(note("undated"), std::nullopt);
  // The last request is dated at 1 now.
  queue->schedulePerformBlockAfterPreviouslyScheduledBlocks(note("last"));
  run(5);
  const std::vector<std::pair<std::string, double>> expected{
      {"first", 0}, {"undated", 0}, {"dated", 1}, {"last", 1}};
  EXPECT_EQ(ran, expected);
}

TEST_F(DelayedQueue, CancellingResetsTheTimerAndUnknownIDsOnlyLog) {
  auto only = queue->schedulePerformBlockAfterDate(note("only"), at(2));
  ASSERT_TRUE(only);
  queue->cancelBlockWithID(only);
  EXPECT_EQ(queue->scheduledBlocksCount(), 0u);
  EXPECT_EQ(queue->timer()->fireDate(), Date::distantFuture());

  auto a = queue->schedulePerformBlockAfterDate(note("a"), at(1));
  auto b = queue->schedulePerformBlockAfterDate(note("b"), at(3));
  queue->cancelBlockWithID(a);
  // With "a" gone the timer must move from 1 to 3, or it would fire with nothing due.
  EXPECT_EQ(queue->timer()->fireDate(), at(3));
  queue->cancelBlockWithID(std::string("no-such-id"));
  EXPECT_TRUE(shtest::logged(4, "Cannot cancel block with ID: no-such-id. No such block found"));
  queue->cancelBlockWithID(std::nullopt);
  EXPECT_TRUE(shtest::logged(7, "Cannot cancel block with nil ID"));
  queue->cancelBlockWithID(only);  // already gone
  EXPECT_EQ(queue->scheduledBlocksCount(), 1u);
  // The count alone would not show which block was left, so the ID is compared too.
  EXPECT_EQ(queue->requests().front().blockID, *b);

  run(5);
  EXPECT_EQ(ran, (std::vector<std::pair<std::string, double>>{{"b", 3}}));
}

TEST_F(DelayedQueue, ABlockMayScheduleAndCancelWhileItRuns) {
  // The block below captures this ID by reference, which works because run() returns before the
  // local goes out of scope.
  std::optional<std::string> doomed = queue->schedulePerformBlockAfterDate(note("doomed"), at(4));
  queue->schedulePerformBlockAfterDate(note("three"), at(3));
  queue->schedulePerformBlockAfterDate(
      [&] {
        ran.push_back({"one", elapsed()});
        // The timer is already set for the rest when the block runs.
        EXPECT_EQ(queue->timer()->fireDate(), at(3));
        // The running block has already left the queue, so the two counted here are "three" and
        // "doomed".
        EXPECT_EQ(queue->scheduledBlocksCount(), 2u);
        // The delay counts from the virtual time of the running block: 1 + 1 gives 2, ahead of
        // "three".
        queue->schedulePerformBlockAfterDelay(note("two"), 1.0);
        queue->schedulePerformBlockAfterDate(note("soon"), std::nullopt);
        queue->cancelBlockWithID(doomed);
      },
      at(1));
  run(10);
  const std::vector<std::pair<std::string, double>> expected{{"one", 1}, {"soon", 1}, {"two", 2}, {"three", 3}};
  EXPECT_EQ(ran, expected);
}

TEST_F(DelayedQueue, FiresInEveryCommonModeAndNotOnceRemoved) {
  queue->schedulePerformBlockAfterDate(note("tracking"), at(1));
  // The queue was scheduled for the common modes, so a run in event tracking mode has to fire it
  // as well as one in the default mode.
  run(2, foundation::kEventTrackingRunLoopMode);
  EXPECT_EQ(ran.size(), 1u);

  queue->removeFromRunLoop(RunLoop::current(), foundation::kCommonRunLoopModes);
  queue->schedulePerformBlockAfterDate(note("removed"), at(3));
  run(4);
  EXPECT_EQ(ran.size(), 1u);
  // Taking the queue out of the run loop did not drop the block. It was still waiting, and runs
  // once the queue is scheduled again.
  queue->scheduleInRunLoop(RunLoop::current(), foundation::kCommonRunLoopModes);
  run(5);
  EXPECT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran.back().first, "removed");
}

TEST_F(DelayedQueue, ExecutingPreviouslyScheduledRunsAllAtOnceInOrder) {
  queue->schedulePerformBlockAfterDate(note("late"), at(9));
  queue->schedulePerformBlockAfterDate(note("early"), at(1));
  queue->schedulePerformBlockAfterDate(note("soon"), std::nullopt);
  // The blocks run inside this call, without the run loop. The clock stays at 0, so that is the
  // time noted for each, while their order is still that of their dates.
  queue->executePreviouslyScheduledBlocks();
  const std::vector<std::pair<std::string, double>> expected{{"soon", 0}, {"early", 0}, {"late", 0}};
  EXPECT_EQ(ran, expected);
  EXPECT_EQ(queue->scheduledBlocksCount(), 0u);
  EXPECT_EQ(queue->timer()->fireDate(), Date::distantFuture());

  queue->schedulePerformBlockAfterDate(note("cancelled"), at(1));
  queue->cancelPreviouslyScheduledBlocks();
  run(3);
  EXPECT_EQ(ran.size(), 3u);
}

TEST_F(DelayedQueue, ObserversOfTheCountHearEveryChange) {
  std::vector<std::int64_t> counts;
  auto observation = queue->observe("scheduledBlocksCount", foundation::ObservingOptions::New,
                                    [&](const foundation::KeyValueChange& change) {
                                      // The default of -1 would show up in the list if a notice
                                      // carried no integer.
                                      counts.push_back(change.newValue.integerValue(-1));
                                    });
  auto a = queue->schedulePerformBlockAfterDate(note("a"), at(1));        // 1
  queue->schedulePerformBlockAfterDate(note("b"), at(2));                 // 2
  queue->schedulePerformBlockAfterDate(note("c"), at(3));                 // 3
  queue->cancelBlockWithID(a);                                            // 2
  queue->cancelBlockWithID(std::string("unknown"));                       // no change, no notice
  // Stops between 2 and 3: "b" has fired and "c" is still waiting.
  run(2.5);                                                               // b fired: 1
  queue->schedulePerformBlockAfterDate(note("d"), at(9));                 // 2
  queue->invalidate();                                                    // 0
  EXPECT_EQ(counts, (std::vector<std::int64_t>{1, 2, 3, 2, 1, 2, 0}));
  EXPECT_EQ(queue->valueForKey("requests").toValue(), foundation::Value(foundation::Array{}));
}

TEST_F(DelayedQueue, NothingFiresOnceInvalidated) {
  queue->schedulePerformBlockAfterDate(note("never"), at(1));
  queue->invalidate();
  EXPECT_FALSE(queue->timer()->isValid());
  EXPECT_EQ(queue->scheduledBlocksCount(), 0u);
  // An invalidated queue still accepts a block, counts it and hands out an ID, but the block does
  // not run. Callers cannot take an ID as proof that the queue is live.
  auto id = queue->schedulePerformBlockAfterDate(note("inserted"), at(2));
  EXPECT_TRUE(id);
  EXPECT_EQ(queue->scheduledBlocksCount(), 1u);
  run(5);
  EXPECT_TRUE(ran.empty());
}

TEST_F(DelayedQueue, RequestsReadAsDictionariesAndIDsAreUUIDs) {
  auto id = queue->schedulePerformBlockAfterDate(note("x"), at(2));
  queue->schedulePerformBlockAfterDate(note("y"), std::nullopt);
  ASSERT_TRUE(id);
  // The text form of a UUID has 32 hex digits and 4 hyphens.
  EXPECT_EQ(id->size(), 36u);
  foundation::Value list = queue->valueForKey("requests").toValue();
  ASSERT_EQ(list.array()->size(), 2u);
  // The list is in firing order, so the undated "y" is at index 0 although it was scheduled
  // second. Its dictionary leaves the date key out rather than holding an empty value.
  EXPECT_FALSE(list.at(0).dictionary()->contains("scheduled-date"));
  EXPECT_EQ(list.at(1)["scheduled-block-id"], foundation::Value(*id));
  EXPECT_EQ(list.at(1)["scheduled-date"], foundation::Value(at(2)));
  EXPECT_EQ(queue->valueForKey("scheduledBlocksCount").integerValue(), 2);
}

TEST(DelayedQueueLifetime, TheTimerHoldsTheQueueUntilInvalidated) {
  std::weak_ptr<SHDelayedExecutionQueue> weak;
  {
    auto queue = SHDelayedExecutionQueue::queue();
    queue->scheduleInRunLoop(RunLoop::current(), foundation::kCommonRunLoopModes);
    weak = queue;
  }
  // The test's own pointer went with the scope above, so lock() succeeds because the scheduled
  // timer still holds the queue.
  auto queue = weak.lock();
  ASSERT_TRUE(queue);
  queue->invalidate();
  // This local is the last reference once the timer has let go, so it must be dropped before the
  // check for expiry.
  queue.reset();
  EXPECT_TRUE(weak.expired());
}

}  // namespace

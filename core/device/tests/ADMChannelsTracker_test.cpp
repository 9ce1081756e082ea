// Channel trackers over scripted providers, and cross-thread timer
// invalidation.
#include "core/device/ADMChannelsTracker.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/device/ADMDataChannelFactory.h"
#include "core/device/ADMInvalidateHelper.h"
#include "core/device/tests/DMScriptedChannel.h"
#include "foundation/clock.h"
#include "testsupport/testsupport.h"

namespace {

// Drives channel trackers and the timer invalidation helper with scripted channels, a manual clock
// and extra threads. Opening or closing a channel posts a notice, which the tracker for that
// channel type counts on a queue of its own, so the tests poll for a count instead of reading it
// right after the call. Callers asking for the same type share one tracker until it is
// invalidated; after that a new one starts from zero. The two scripts give each test a tracked
// type and one to contrast it with.
class Trackers : public ::testing::Test {
 protected:
  std::shared_ptr<DMScriptedChannel> channel(DMProviderScript& script) {
    auto c = std::make_shared<DMScriptedChannel>(script);
    EXPECT_TRUE(c->initWithServiceInfo(DMScriptedServiceInfo(), std::string("Print")));
    return c;
  }
  // Returns as soon as the count matches, and gives up with false after 10 seconds.
  static bool countBecomes(IDMChannelsTracker& tracker, std::uint64_t n) {
    return testsupport::waitUntil([&] { return tracker.numberOfOpenedChannels() == n; }, std::chrono::seconds(10));
  }
  DMProviderScript usb{.channelType = kDMChannelTypeUSB};
  DMProviderScript other{.channelType = "DMChannelTypeIP"};
};

TEST_F(Trackers, CountOpensAndClosesOfTheirType) {
  auto tracker = ADMDataChannelFactory::channelsTrackerWithChannelType(kDMChannelTypeUSB);
  ASSERT_TRUE(tracker);
  EXPECT_EQ(tracker, ADMDataChannelFactory::channelsTrackerWithChannelType(kDMChannelTypeUSB));
  EXPECT_EQ(ADMDataChannelFactory::channelsTrackerWithChannelType(""), nullptr);
  auto a = channel(usb), b = channel(usb), c = channel(other);
  ASSERT_TRUE(a->open());
  ASSERT_TRUE(b->open());
  ASSERT_TRUE(c->open());
  ASSERT_TRUE(a->open());  // already open: no second notice
  // Four calls to open() count as 2: one for a, one for b, none for c's other type and none for
  // opening a again.
  ASSERT_TRUE(countBecomes(*tracker, 2));
  a->close();
  ASSERT_TRUE(countBecomes(*tracker, 1));
  b->close();
  ASSERT_TRUE(countBecomes(*tracker, 0));
  b->close();  // not open: nothing posted
  // A close notice seen at 0 leaves it at 0; so does one of another type.
  foundation::NotificationCenter::defaultCenter().postNotificationName(
      kDMConnectionDidCloseNotification, nullptr, foundation::PropertyDictionary{{kDMChannelTypeKey, kDMChannelTypeUSB}});
  c->close();
  auto imp = std::static_pointer_cast<ADMChannelsTrackerImp>(tracker);
  // The count is already 0, so polling for 0 would succeed before the extra notices were handled.
  // Draining the queue makes sure they were.
  imp->helper()->queue().waitUntilAllOperationsAreFinished();
  EXPECT_EQ(tracker->numberOfOpenedChannels(), 0u);

  tracker->invalidate();
  ASSERT_TRUE(a->open());
  // Channel a was opened after the old tracker was invalidated and before this one existed, so the
  // new count is 0 although a channel is open.
  auto fresh = ADMDataChannelFactory::channelsTrackerWithChannelType(kDMChannelTypeUSB);
  EXPECT_NE(fresh, tracker);
  EXPECT_EQ(fresh->numberOfOpenedChannels(), 0u);  // counts only what comes after it
  a->close();
}

TEST_F(Trackers, BlockingRefusesOpensOfThatTypeOnly) {
  // Nothing is blocked for a type that has no tracker.
  EXPECT_FALSE(ADMChannelsTrackerImp::shouldBlockOpenChannelWithType("DMChannelTypeNobodyTracks"));
  auto tracker = ADMDataChannelFactory::channelsTrackerWithChannelType(kDMChannelTypeUSB);
  tracker->setShouldBlockChannelsOpening(true);
  auto blocked = channel(usb), free = channel(other);
  EXPECT_FALSE(blocked->open());
  EXPECT_EQ(usb.opens, 0);  // the transport was never asked
  // The refusal appears at both levels: the provider returns its own blocked code, which
  // translates to the channel's blocked error.
  EXPECT_EQ(blocked->provider()->open(), kDMProviderBlocked);
  EXPECT_EQ(DMChannelTranslateError(kDMProviderBlocked), kDMChannelBlocked);
  EXPECT_TRUE(free->open());
  tracker->setShouldBlockChannelsOpening(false);
  // The same channel object opens once the block is lifted, so a refusal leaves no lasting mark on
  // it.
  EXPECT_TRUE(blocked->open());
  blocked->close();
  free->close();
  tracker->invalidate();
}

TEST_F(Trackers, WaitReturnsASecondAfterTheLastClose) {
  // Installed before the tracker is fetched, so that the one-second wait is measured in manual
  // time.
  auto clock = std::make_shared<foundation::ManualClock>(foundation::Date(1000), true);
  foundation::setCurrentClock(clock);
  auto tracker = ADMDataChannelFactory::channelsTrackerWithChannelType(kDMChannelTypeUSB);
  EXPECT_TRUE(tracker->waitForAllChannelsClosed());  // nothing open: at once
  auto a = channel(usb);
  ASSERT_TRUE(a->open());
  ASSERT_TRUE(countBecomes(*tracker, 1));
  // Carries the time at which the wait ended, read on the waiting thread itself, so the delay
  // until join() does not distort it.
  std::promise<foundation::Date> returned;
  std::thread waiter([&] {
    tracker->waitForAllChannelsClosed();
    returned.set_value(clock->now());
  });
  auto imp = std::static_pointer_cast<ADMChannelsTrackerImp>(tracker);
  // The close must not come before the waiter is really waiting, and the next check needs another
  // thread to be inside the wait already.
  ASSERT_TRUE(testsupport::waitUntil([&] { return imp->waitingForClose(); }, std::chrono::seconds(10)));
  EXPECT_TRUE(tracker->waitForAllChannelsClosed());  // another thread waits: at once
  // Nothing moves the clock before the close: the waiter waits without a limit.
  foundation::Date closedAt = clock->now();
  a->close();
  ASSERT_TRUE(countBecomes(*tracker, 0));
  waiter.join();
  // Measured on the manual clock: with a close at 1000, the waiter has to return from 1001 up to,
  // but not including, 1001.5.
  double after = returned.get_future().get().timeIntervalSince(closedAt);
  EXPECT_GE(after, 1.0);
  EXPECT_LT(after, 1.5);
  EXPECT_FALSE(imp->waitingForClose());
  tracker->invalidate();
  // The current clock is process-wide, so the manual one is taken out after the waiter has been
  // joined.
  foundation::setCurrentClock(nullptr);
}

TEST(InvalidateHelper, InvalidatesAnotherThreadsTimerBeforeReturning) {
  std::promise<std::shared_ptr<foundation::RunLoop>> loopOf;
  std::atomic<bool> done{false};
  std::promise<void> go;
  std::shared_future<void> started = go.get_future().share();
  // Set for the distant future, the timer cannot fire during the test, so only the helper can make
  // it invalid.
  auto timer = foundation::Timer::create(foundation::Date::distantFuture(), 0, false, [](foundation::Timer&) {});
  std::thread owner([&] {
    auto loop = foundation::RunLoop::current();
    // The timer joins the loop before the loop is handed over, so the helper is never asked about
    // a timer not yet scheduled.
    loop->addTimer(timer, foundation::kDefaultRunLoopMode);
    loopOf.set_value(loop);
    started.wait();  // the loop runs only once the test says so
    while (!done) loop->runUntil(foundation::Date::now().addingTimeInterval(0.01));
  });
  auto loop = loopOf.get_future().get();
  ADMInvalidateHelper helper;
  EXPECT_FALSE(helper.invalidateTimer(nullptr, loop, foundation::kDefaultRunLoopMode));
  EXPECT_FALSE(helper.invalidateTimer(timer, nullptr, foundation::kDefaultRunLoopMode));
  bool first = false;
  // The call blocks until the owner's loop runs, so it needs a thread of its own. Its result may
  // be read only after the join.
  std::thread caller([&] { first = helper.invalidateTimer(timer, loop, foundation::kDefaultRunLoopMode); });
  ASSERT_TRUE(testsupport::waitUntil([&] { return helper.isInvalidating(); }, std::chrono::seconds(10)));
  auto other = foundation::Timer::create(foundation::Date::distantFuture(), 0, false, [](foundation::Timer&) {});
  // Refused outright rather than queued behind the first request, so this timer stays valid for
  // the last check.
  EXPECT_FALSE(helper.invalidateTimer(other, loop, foundation::kDefaultRunLoopMode));  // one at a time
  EXPECT_TRUE(timer->isValid());
  // Lets the owner's loop run and carry out the request. Joining the caller before this would wait
  // forever.
  go.set_value();
  caller.join();
  EXPECT_TRUE(first);
  EXPECT_FALSE(timer->isValid());
  // On the loop's own thread it happens at once.
  EXPECT_TRUE(helper.invalidateTimer(other, foundation::RunLoop::current(), foundation::kDefaultRunLoopMode));
  EXPECT_FALSE(other->isValid());
  // The owner runs its loop in slices of 0.01 s and checks the flag between them, so the join
  // below soon succeeds.
  done = true;
  owner.join();
}

}  // namespace

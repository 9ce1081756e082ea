// The channel base and the connection provider base over a scripted
// provider: argument faults, time limits, status translation, synchronous and
// scheduled transfers, the worker hand-shake, and closes from other threads.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "core/device/ADMDuplexDataChannel.h"
#include "core/device/tests/DMScriptedChannel.h"
#include "core/runtime/tests/DMLogCapture.h"
#include "foundation/clock.h"
#include "foundation/notification_center.h"
#include "testsupport/main_loop.h"
#include "testsupport/testsupport.h"

using foundation::Data;
using foundation::Dictionary;

namespace {

using Delegate = ADMDuplexDataChannelDelegate;

// Drives the channel base and provider base from both ends: a test calls the channel as a client
// would, while the script decides what the provider answers. The fixture's script stays shared
// with the channel after creation, so a test can change statuses between calls and read the
// counters afterwards. Results come back as a return value plus an error record, or as delegate
// calls noted as text such as "fail 3/2", code 3 in direction 2, where 1 is reading and 2 writing.
// Scheduled outcomes need the main loop to run, but a request refused at once is noted before the
// call returns. Where the test plays the transport, it fills a ticket and notifies the parent
// under the provider's lock.
class Channel : public ::testing::Test {
 protected:
  // The device state is shared by the whole process and one test marks the device absent, so it
  // has to be put back before each test.
  void SetUp() override { DMTestDeviceState::shared().reset(); }
  // Leaves the channel initialised but unopened. The delegate and run loop are set here, before a
  // transfer can be scheduled, because scheduled results are awaited on the main loop.
  std::shared_ptr<DMScriptedChannel> makeChannel() {
    auto channel = std::make_shared<DMScriptedChannel>(script);
    EXPECT_TRUE(channel->initWithServiceInfo(DMScriptedServiceInfo(), std::string("Print")));
    channel->setDelegate(delegate);
    channel->scheduleInRunLoop(foundation::RunLoop::main(), foundation::kDefaultRunLoopMode);
    return channel;
  }
  std::shared_ptr<DMScriptedChannel> openChannel() {
    auto channel = makeChannel();
    EXPECT_TRUE(channel->open());
    return channel;
  }
  // Runs the main loop while it waits. Sleeping here instead would block the loop that the awaited
  // delegate call depends on.
  bool runUntilCalled(const std::string& call) {
    return testsupport::runMainLoopUntil([&] { return delegate->has(call); });
  }

  DMProviderScript script;
  std::shared_ptr<DMRecordingChannelDelegate> delegate = std::make_shared<DMRecordingChannelDelegate>();
};

// From 1800 seconds up the result is -1, which tickets take as no limit. Below that the value fits
// 32 bits: 1799.5 s gives 1799500000. Fractions are cut, not rounded, so 1.9 microseconds becomes
// 1. Negative values and NaN have no result at all, which is distinct from a limit of 0.
TEST(ChannelTables, TimeLimitsConvertToMicroseconds) {
  struct Case {
    double seconds;
    std::optional<std::int32_t> micros;
  } cases[] = {{1800.0, -1}, {1e9, -1}, {1799.5, 1799500000}, {2.5, 2500000}, {0.0, 0},
               {0.0000019, 1}, {-0.1, std::nullopt}, {-1800.0, std::nullopt}, {std::nan(""), std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(DMChannelTimeoutMicroseconds(c.seconds), c.micros) << c.seconds;
}

// A signed 32-bit microsecond count ends at about 2147 seconds. The ticket must stay at INT32_MAX
// beyond that: three hours are 10800000000 microseconds, which would wrap to -2084901888 and look
// earlier than the limit.
TEST(ChannelTables, ElapsedTicketTimesClampInsteadOfOverflowing) {
  auto clock = std::make_shared<foundation::ManualClock>(foundation::Date(1000.25));
  foundation::setCurrentClock(clock);
  ADMConnectionProviderAsyncTicket ticket;
  ticket.updateStartTime();
  ticket.setTimeout(2000000000);  // about 33 minutes
  std::pair<double, std::int32_t> cases[] = {
      {0.5, 500000}, {1800.0, 1800000000}, {2400.0, INT32_MAX}, {3 * 3600.0, INT32_MAX}};
  double at = 0;
  for (auto [seconds, micros] : cases) {
    // The table holds times since the start, whereas the clock takes steps, so the previous time
    // is subtracted: 0.5, then 1799.5, 600 and 8400 seconds.
    clock->advance(seconds - at);
    at = seconds;
    EXPECT_EQ(ticket.elapsedTime(), micros) << seconds;
  }
  EXPECT_TRUE(ticket.hasTimedOut());  // a wrapped count would read as not yet
  // With no limit even a clamped elapsed time must not count as timed out.
  ticket.setTimeout(-1);
  EXPECT_FALSE(ticket.hasTimedOut());
  // The current clock is global, so the manual one is taken out again before other tests run.
  foundation::setCurrentClock(nullptr);
}

TEST(ChannelTables, ProviderStatusesTranslateToCodes) {
  // Code 6 is the catch-all: -21, -1 and the made-up 12345 all end there, so an unfamiliar status
  // still becomes a failure and never 0.
  std::pair<std::int16_t, int> cases[] = {{0, 0},  {-14, 1}, {-12, 2}, {-25, 3}, {-52, 4},
                                          {-53, 5}, {-200, 7}, {-21, 6}, {12345, 6}, {-1, 6}};
  for (auto [status, code] : cases) EXPECT_EQ(DMChannelTranslateError(status), code) << status;
}

// Bad arguments give code 2 and a closed channel gives code 3, and neither may touch the provider.
// The buffer variants return a byte count, so the lambdas compare it with 0 to fit the same table.
TEST_F(Channel, ArgumentFaultsFailBeforeTheProvider) {
  auto open = openChannel();
  auto closed = makeChannel();
  char buffer[8];
  Data data;
  Data empty;
  struct Case {
    const char* what;
    std::function<bool(ADMDuplexDataChannelBase&, Dictionary*)> call;
    bool onOpen;
    int code, state;
  } cases[] = {
      {"zero length", [&](auto& c, auto* e) { return c.readDataUpToLength(&data, 0, 1, e); }, true, 2, 1},
      {"no data", [&](auto& c, auto* e) { return c.readDataOfLength(nullptr, 4, 1, e); }, true, 2, 1},
      {"no buffer", [&](auto& c, auto* e) { return c.readDataToBuffer(nullptr, 4, 1, e) > 0; }, true, 2, 1},
      {"buffer of 0", [&](auto& c, auto* e) { return c.readDataToBuffer(buffer, 0, 1, e) > 0; }, true, 2, 1},
      {"negative limit", [&](auto& c, auto* e) { return c.readDataOfLength(&data, 4, -0.1, e); }, true, 2, 1},
      {"empty write", [&](auto& c, auto* e) { return c.writeData(&empty, 1, e); }, true, 2, 2},
      {"no write data", [&](auto& c, auto* e) { return c.writeData(nullptr, 1, e); }, true, 2, 2},
      {"write, negative limit", [&](auto& c, auto* e) { return c.writeData(&data, -1, e); }, true, 2, 2},
      {"read, closed", [&](auto& c, auto* e) { return c.readDataUpToLength(&data, 4, 1, e); }, false, 3, 1},
      {"buffer, closed", [&](auto& c, auto* e) { return c.readDataToBuffer(buffer, 4, 1, e) > 0; }, false, 3, 1},
      {"write, closed", [&](auto& c, auto* e) { return c.writeData(&data, 1, e); }, false, 3, 2},
  };
  // Filled after the table is built, which works because the lambdas hold references. The write
  // cases need real bytes here, or they would fail for being empty instead of for the limit or the
  // closed channel.
  data = Data{1, 2, 3};
  for (const Case& c : cases) {
    Dictionary error;
    EXPECT_FALSE(c.call(c.onOpen ? *open : *closed, &error)) << c.what;
    // Comparing the whole record also shows that no processed length is reported when a transfer
    // never started.
    EXPECT_EQ(error, (Dictionary{{kDMErrorCode, c.code}, {kDMDataChannelState, c.state}})) << c.what;
    EXPECT_FALSE(c.call(c.onOpen ? *open : *closed, nullptr)) << c.what;  // no record asked for
  }
  // Both counters still stand at 0 after each case has run twice, once with an error record and
  // once without.
  EXPECT_EQ(script.reads, 0);
  EXPECT_EQ(script.writes, 0);

  // Scheduled transfers: immediate failures reach only a delegate that answers them.
  auto bytes = std::make_shared<const Data>(Data{1});
  EXPECT_FALSE(open->scheduleReadDataOfLength(0, 1));
  EXPECT_FALSE(open->scheduleReadDataWithTimeout(-1));
  EXPECT_FALSE(open->scheduleWriteData(std::make_shared<const Data>(), 1));
  EXPECT_FALSE(closed->scheduleReadDataOfLength(4, 1));
  EXPECT_FALSE(closed->scheduleWriteData(bytes, 1));
  // The main loop has not run up to here, so these failures were delivered from inside the
  // schedule calls themselves, in call order.
  EXPECT_EQ(delegate->calls(), (std::vector<std::string>{"fail 2/1", "fail 2/1", "fail 2/2", "fail 3/1", "fail 3/2"}));
  EXPECT_EQ(delegate->lastError.size(), 2u);
  // This delegate is built to answer read blocks alone. The refusal is then visible only through
  // the false return, and the channel must not call a method the delegate does not answer.
  auto silent = std::make_shared<DMRecordingChannelDelegate>(Delegate::kDidReadDataBlock);
  closed->setDelegate(silent);
  EXPECT_FALSE(closed->scheduleReadDataOfLength(4, 1));
  EXPECT_TRUE(silent->calls().empty());
}

TEST_F(Channel, OpensWithABoundedLimitOnlyWithALocatedDevice) {
  auto channel = openChannel();
  EXPECT_EQ(channel->openTimeout, 30.0);
  EXPECT_TRUE(channel->isOpened());
  EXPECT_TRUE(channel->open());  // already open: the provider is reused, no second open step
  EXPECT_EQ(script.opens, 1);
  channel->close();
  EXPECT_FALSE(channel->isOpened());

  // No plug-in serves the connection type: no device, so no provider either.
  auto orphan = std::make_shared<DMScriptedChannel>(script);
  // Initialising accepts a connection type that nothing serves. The lookup fails later, in open,
  // which is why the init is asserted and the open is expected to fail.
  ASSERT_TRUE(orphan->initWithServiceInfo(
      ADMServiceInfo::serviceInfoWithSpec(Dictionary{{kConnectionTypeProp, "NoSuchPlugIn"}}), std::string("Print")));
  EXPECT_FALSE(orphan->open());
  EXPECT_EQ(orphan->provider(), nullptr);
  // Same outcome by another route: the plug-in exists but the device is gone. SetUp restores the
  // flag for the next test.
  DMTestDeviceState::shared().present = false;
  auto missing = makeChannel();
  EXPECT_FALSE(missing->open());
  EXPECT_EQ(missing->provider(), nullptr);
}

// A time-out is judged by what the caller asked for. "Up to" accepts the bytes that arrived, while
// an exact length turns the same 3 of 10 bytes into a failure with code 1. The close counter then
// shows which statuses cost the channel its provider.
TEST_F(Channel, CallingThreadReadsAndTheStatusesThatCloseTheProvider) {
  int closes = 0;
  auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
      kDMConnectionDidCloseNotification, nullptr, [&](const foundation::Notification&) { ++closes; });
  auto channel = openChannel();
  // The time limit ends a read after 3 of 10 bytes.
  script.readStatus = kDMProviderTimedOut;
  script.readBytes = 3;
  Data data;
  Dictionary error;
  EXPECT_TRUE(channel->readDataUpToLength(&data, 10, 1, &error));
  EXPECT_EQ(data, Data(3, 'x'));
  EXPECT_TRUE(error.empty());
  char buffer[10];
  EXPECT_EQ(channel->readDataToBuffer(buffer, 10, 1, &error), 3u);
  EXPECT_FALSE(channel->readDataOfLength(&data, 10, 1, &error));
  // Reads append to the caller's data: 3 bytes from the first read and 3 from the failed one. A
  // caller that retries must count what it already holds.
  EXPECT_EQ(data.size(), 6u);  // appended although the read failed
  EXPECT_EQ(error, (Dictionary{{kDMErrorCode, 1}, {kDMDataChannelProcessedDataLength, 3}, {kDMDataChannelState, 1}}));
  EXPECT_TRUE(channel->isOpened());
  // -200 and -25 keep it open too; -52 on the calling thread closes it.
  for (std::int32_t status : {kDMProviderKeepsOpen, kDMProviderClosed}) {
    script.readStatus = status;
    EXPECT_FALSE(channel->readDataOfLength(&data, 10, 1, nullptr));
    EXPECT_TRUE(channel->isOpened()) << status;
  }
  script.readStatus = kDMProviderInProgress;
  EXPECT_FALSE(channel->readDataOfLength(&data, 10, 1, &error));
  EXPECT_EQ(error.get(kDMErrorCode).integerValue(), 4);
  EXPECT_FALSE(channel->isOpened());
  // One close in total, so none of the earlier time-outs or kept-open statuses closed the provider
  // on the way.
  EXPECT_EQ(closes, 1);
  // The observer refers to the local counter and has to go before that counter does.
  foundation::NotificationCenter::defaultCenter().removeObserver(token);
}

// Follows one read of 100 bytes through its ticket. Each notification with status 0 reports the
// bytes added since the last one, and reaching the requested size also ends the read and frees the
// ticket.
TEST_F(Channel, AsynchronousReadReportsEachBlockAndFinishesOnce) {
  script.privateThread = true;  // the test plays the transport's thread
  auto channel = openChannel();
  ADMConnectionProvider& provider = *channel->provider();
  ASSERT_TRUE(channel->scheduleReadDataOfLength(100, 5));
  EXPECT_FALSE(channel->scheduleReadDataOfLength(10, 5));  // one read at a time
  EXPECT_TRUE(delegate->has("fail 4/1"));
  char one[4];
  std::uint64_t count = sizeof one;
  // A direct read on the provider meets the busy ticket and is turned away. The count, passed in
  // as 4, must come back as 0 so that the caller does not take the buffer for filled.
  EXPECT_EQ(provider.readData(one, &count, 0, 0), kDMProviderInProgress);
  EXPECT_EQ(count, 0u);
  auto bytes = std::make_shared<const Data>(Data(20, 7));
  EXPECT_TRUE(channel->scheduleWriteData(bytes, 5));  // the other direction may run meanwhile
  for (std::uint64_t offset : {40, 80, 100}) {
    // The lock spans filling the buffer, moving the offset and notifying, so that no other thread
    // sees an offset without its bytes.
    provider.lock();
    auto* target = static_cast<std::uint8_t*>(provider.readTicket().data());
    // Filling goes on from the current offset, as a read of known length keeps one buffer
    // throughout. Offsets 40, 80 and 100 thus yield blocks of 40, 40 and 20.
    for (std::uint64_t i = provider.readTicket().offset(); i < offset; ++i) target[i] = static_cast<std::uint8_t>(i);
    provider.readTicket().setOffset(offset);
    provider.notifyParentOnTicket(&provider.readTicket(), 0);
    provider.unlock();
  }
  ASSERT_TRUE(runUntilCalled("finish read"));
  EXPECT_EQ(delegate->calls(), (std::vector<std::string>{"fail 4/1", "read 40", "read 40", "read 20", "finish read"}));
  ASSERT_EQ(delegate->bytes.size(), 100u);
  // Each byte holds its own index, so a lost, repeated or swapped block would show.
  for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(delegate->bytes[i], i);
  EXPECT_FALSE(provider.readTicket().isBusy());
  // The write ends; the channel lets go of its bytes.
  provider.lock();
  provider.writeTicket().setOffset(20);
  provider.notifyParentOnTicket(&provider.writeTicket(), 0);
  provider.unlock();
  ASSERT_TRUE(runUntilCalled("finish write"));
  EXPECT_TRUE(delegate->has("wrote 20"));
  // Only the test's own reference is left, so neither the channel nor its ticket still holds the
  // written data.
  EXPECT_EQ(bytes.use_count(), 1);
}

// Without a length there is no size to reach, so a full block of 512 and a short one of 100 are
// both plain blocks. The buffer is reused for each, and the end comes as a failure, here the
// time-out, with no finish call.
TEST_F(Channel, ReadOfNoGivenLengthEndsOnlyWithAStatus) {
  script.privateThread = true;
  auto channel = openChannel();
  ADMConnectionProvider& provider = *channel->provider();
  ASSERT_TRUE(channel->scheduleReadDataWithTimeout(5));
  EXPECT_EQ(provider.readTicket().size(), 512u);
  for (std::uint64_t block : {512, 100}) {
    provider.lock();
    provider.readTicket().setOffset(block);
    provider.notifyParentOnTicket(&provider.readTicket(), 0);
    EXPECT_EQ(provider.readTicket().offset(), 0u);  // the next block fills from the start
    provider.unlock();
  }
  provider.lock();
  provider.notifyParentOnTicket(&provider.readTicket(), kDMProviderTimedOut);
  provider.unlock();
  ASSERT_TRUE(runUntilCalled("fail 1/1"));
  EXPECT_EQ(delegate->calls(), (std::vector<std::string>{"read 512", "read 100", "fail 1/1"}));
}

// The provider is called directly, with its limit in microseconds. When the worker cannot start,
// the ticket must be given back as well: one left busy would make later reads fail as already in
// progress.
TEST_F(Channel, AWorkerThatCannotStartClosesTheProvider) {
  script.workerFailsToStart = true;
  auto channel = openChannel();
  EXPECT_EQ(channel->provider()->readAsyncDataOfLength(10, 1000), kDMProviderNoMemory);
  EXPECT_FALSE(channel->isOpened());
  EXPECT_FALSE(channel->provider()->readTicket().isBusy());
}

// The scheduled write comes first because it brings up the worker, and with a worker running even
// a synchronous read is queued and waits. The limit of 1800 seconds counts as none, so nothing but
// the close can end that read.
TEST_F(Channel, CloseEndsAWaitingReadAndAScheduledWrite) {
  auto channel = openChannel();
  auto bytes = std::make_shared<const Data>(Data(64, 1));
  ASSERT_TRUE(channel->scheduleWriteData(bytes, 5));  // starts the worker, which serves nothing
  ASSERT_TRUE(channel->provider()->isWorkerRunning());
  Dictionary error;
  // Starts as true so that the later false can only come from the read. The main thread looks at
  // it and at the error record after the join.
  bool answered = true;
  std::thread reader([&] {
    Data data;
    answered = channel->readDataOfLength(&data, 10, 1800, &error);  // handed to the worker: waits
  });
  // The close must not come before the read has taken its ticket. Reading a closed channel also
  // gives code 3, so the test would pass without ever waking a waiting reader.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        auto p = channel->provider();
        p->lock();
        bool waiting = p->readTicket().isBusy();
        p->unlock();
        return waiting;
      },
      std::chrono::seconds(10)));
  channel->close();
  reader.join();
  EXPECT_FALSE(answered);
  EXPECT_EQ(error.get(kDMErrorCode).integerValue(), 3);
  ASSERT_TRUE(runUntilCalled("fail 3/2"));
  EXPECT_EQ(bytes.use_count(), 1);
  EXPECT_FALSE(channel->provider()->writeTicket().isBusy());
  EXPECT_FALSE(channel->provider()->isWorkerRunning());
}

TEST_F(Channel, CloseFromAnotherThreadDuringOpen) {
  DMLogCapture log("debug");
  std::shared_ptr<DMScriptedChannel> channel = makeChannel();
  std::thread closer;
  // The hook runs inside open and holds it there until the other thread's close has raised the
  // flag. It waits for the flag rather than for the thread, which is joined once open has
  // returned.
  script.duringOpen = [&] {
    closer = std::thread([&] { channel->close(); });
    ASSERT_TRUE(testsupport::waitUntil([&] { return channel->shouldClose(); }, std::chrono::seconds(10)));
  };
  // An expectation and not an assertion, so that a failure still reaches the join. Destroying a
  // thread that was not joined ends the process.
  EXPECT_FALSE(channel->open());
  closer.join();
  EXPECT_FALSE(channel->isOpened());
  // The provider opened underneath must be closed again too, not just reported as closed by the
  // channel.
  EXPECT_FALSE(channel->provider()->isOpen());
  EXPECT_EQ(log.count("Channel was closed during open"), 1u);
}

}  // namespace

// Channels of the "IP" stand-in plug-in, made by the factory, against a
// scripted TCP server on loopback.
#include <gtest/gtest.h>

#include <thread>

#include "core/device/ADMConnectionProvider.h"
#include "core/device/ADMDataChannelFactory.h"
#include "core/device/ADMServiceInfo.h"
#include "core/device/tests/DMScriptedChannel.h"
#include "foundation/clock.h"
#include "foundation/notification_center.h"
#include "testsupport/main_loop.h"
#include "testsupport/scripted_tcp_server.h"
#include "testsupport/testsupport.h"

using foundation::Data;
using foundation::Dictionary;
using Server = testsupport::ScriptedTcpServer;

namespace {

// Runs factory-made channels over real loopback connections, with the server's list of steps
// deciding what the device does and when. Tests line up the two sides by waiting for a number of
// server steps, or by holding the server in a stall until it is released. Synchronous calls report
// through an error record, scheduled ones through the delegate once the main loop runs. Limits
// that would take seconds are measured on a manual clock, which is global and must be removed
// again.
Data bytesOf(const std::string& text) { return Data(text.begin(), text.end()); }

class IPChannel : public ::testing::Test {
 protected:
  // Returns null when the factory makes no channel, so that the test's own assertion reports it
  // instead of a crash here. The connection itself is not made until open.
  std::shared_ptr<IDMDuplexDataChannelBase> channelTo(const Server& server, const std::string& name = "Print") {
    auto info = ADMServiceInfo::serviceInfoWithURI("socket://127.0.0.1:" + std::to_string(server.port()) + "/?bidi");
    EXPECT_TRUE(info);
    auto channel = factory->newDuplexDataChannelWithServiceInfo(info, name);
    if (channel) {
      channel->setDelegate(delegate);
      channel->scheduleInRunLoop(foundation::RunLoop::main(), foundation::kDefaultRunLoopMode);
    }
    return channel;
  }
  std::shared_ptr<ADMDataChannelFactory> factory = ADMDataChannelFactory::create();
  std::shared_ptr<DMRecordingChannelDelegate> delegate = std::make_shared<DMRecordingChannelDelegate>();
};

TEST_F(IPChannel, OpensWritesAndReadsSynchronously) {
  Server server({Server::expect("hello"), Server::send("world")});
  ASSERT_TRUE(server.ok());
  std::vector<std::string> opened;
  auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
      kDMConnectionDidOpenNotification, nullptr, [&](const foundation::Notification& n) {
        opened.push_back(n.userInfo().get(kDMChannelTypeKey).stringValue());
      });
  auto channel = channelTo(server);
  ASSERT_TRUE(channel);
  EXPECT_FALSE(channel->isOpened());  // made unopened
  ASSERT_TRUE(channel->open());
  // The list is complete as soon as open returns, without running the main loop, so the
  // notification was posted during the call, and once.
  EXPECT_EQ(opened, std::vector<std::string>{"DMChannelTypeIP"});
  EXPECT_EQ(channel->maxReadPacketSize(), 65536u);
  EXPECT_EQ(channel->maxWritePacketSize(), 65536u);
  Data hello = bytesOf("hello");
  Dictionary error;
  ASSERT_TRUE(channel->writeData(&hello, 5, &error));
  Data answer;
  ASSERT_TRUE(channel->readDataOfLength(&answer, 5, 5, &error));
  EXPECT_EQ(answer, bytesOf("world"));
  EXPECT_TRUE(server.expectationsMet());
  channel->close();
  EXPECT_FALSE(channel->isOpened());
  // The observer writes to a local list, so it is removed while that list still exists.
  foundation::NotificationCenter::defaultCenter().removeObserver(token);
}

// The same stall seen by both kinds of read: "up to 10" succeeds with the 3 bytes that came, while
// exactly 10 fails at the limit and still hands over its 3.
TEST_F(IPChannel, AStalledDeviceEndsReadsAtTheirLimit) {
  Server server({Server::send("abc"), Server::expect("go"), Server::send("def"), Server::stall()});
  auto channel = channelTo(server);
  ASSERT_TRUE(channel && channel->open());
  // Installed after the open. The test never advances this clock, yet the check below finds five
  // seconds gone: the waits move it on.
  auto clock = std::make_shared<foundation::ManualClock>(foundation::Date::now(), true);
  foundation::setCurrentClock(clock);
  // The bytes must have been sent before the read begins, or its limit could run out on the manual
  // clock with nothing received.
  ASSERT_TRUE(server.waitForSteps(1));
  Data data;
  Dictionary error;
  EXPECT_TRUE(channel->readDataUpToLength(&data, 10, 5, &error));
  EXPECT_EQ(data, bytesOf("abc"));
  Data go = bytesOf("go");
  ASSERT_TRUE(channel->writeData(&go, 5, &error));
  ASSERT_TRUE(server.waitForSteps(4));
  // Reads append, so without this the result would be "abcdef".
  data.clear();
  foundation::Date before = clock->now();
  EXPECT_FALSE(channel->readDataOfLength(&data, 10, 5, &error));
  EXPECT_GE(clock->now().timeIntervalSince(before), 5.0);
  EXPECT_EQ(data, bytesOf("def"));
  EXPECT_EQ(error, (Dictionary{{kDMErrorCode, 1}, {kDMDataChannelProcessedDataLength, 3}, {kDMDataChannelState, 1}}));
  // A time-out ends the transfer, not the connection.
  EXPECT_TRUE(channel->isOpened());
  // Remove the clock before letting the server go, so that nothing later depends on it.
  foundation::setCurrentClock(nullptr);
  server.release();
}

TEST_F(IPChannel, ScheduledTransfersDeliverBlocksInOrderOnTheRunLoop) {
  // 196613 bytes, which is three full packets of 65536 and a short one of 5, so neither direction
  // fits into a single block.
  const std::uint64_t size = 3 * 65536 + 5;
  // The server answers once it has the whole write and the test lets it, so
  // the first read is still under way when the second is asked for.
  Server server({Server::expectCount(size), Server::stall(), Server::sendCount(size)});
  auto channel = channelTo(server);
  ASSERT_TRUE(channel && channel->open());
  // Scheduled ahead of the write on purpose: the read has to wait for the answer without holding
  // up the write that the server needs first.
  ASSERT_TRUE(channel->scheduleReadDataOfLength(size, 10));
  auto out = std::make_shared<const Data>(Data(size, 9));
  ASSERT_TRUE(channel->scheduleWriteData(out, 10));
  EXPECT_FALSE(channel->scheduleReadDataOfLength(1, 10));  // a read is under way
  EXPECT_TRUE(delegate->has("fail 4/1"));
  server.release();
  // The two directions run independently, so the wait asks for both finishes and does not assume
  // which comes first.
  ASSERT_TRUE(testsupport::runMainLoopUntil(
      [&] { return delegate->has("finish read") && delegate->has("finish write"); }));
  // Keep the loop going for another 50 ms, so that a finish delivered twice would arrive and be
  // counted.
  testsupport::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(50));
  std::uint64_t written = 0;
  int finishes = 0;
  for (const std::string& call : delegate->calls()) {
    // Write blocks may be cut anywhere, so only their sum is checked. The length follows the six
    // characters of "wrote ".
    if (call.rfind("wrote ", 0) == 0) written += std::stoull(call.substr(6));
    finishes += call.rfind("finish", 0) == 0;
  }
  EXPECT_EQ(written, size);
  EXPECT_EQ(finishes, 2);
  ASSERT_EQ(delegate->bytes.size(), size);
  // The pattern repeats after 251 bytes, which does not divide the packet size. Byte 65536 is 25
  // where byte 0 is 0, so packets in the wrong order cannot match.
  for (std::uint64_t i = 0; i < size; ++i) ASSERT_EQ(delegate->bytes[i], i % 251) << i;
  EXPECT_EQ(out.use_count(), 1);
  channel->close();
}

TEST_F(IPChannel, ThePeersCloseAndResetEndTransfers) {
  {
    Server server({Server::send("ab"), Server::close()});
    auto channel = channelTo(server);
    ASSERT_TRUE(channel && channel->open());
    Data data;
    Dictionary error;
    // The peer's close ends the read early with code 3, not the time-out's code 1, and the 2 bytes
    // received before it are still counted.
    EXPECT_FALSE(channel->readDataOfLength(&data, 10, 5, &error));
    EXPECT_EQ(error, (Dictionary{{kDMErrorCode, 3}, {kDMDataChannelProcessedDataLength, 2}, {kDMDataChannelState, 1}}));
  }
  {
    Server server({Server::send("ab"), Server::close()});
    auto channel = channelTo(server);
    ASSERT_TRUE(channel && channel->open());
    ASSERT_TRUE(channel->scheduleReadDataOfLength(10, 5));
    ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return delegate->has("fail 3/1"); }));
    // What arrived before the close is delivered first, and the failure follows. The list holds
    // just these two calls because the synchronous failure above went to its error record and not
    // to the shared delegate.
    EXPECT_EQ(delegate->calls(), (std::vector<std::string>{"read 2", "fail 3/1"}));
  }
}

TEST_F(IPChannel, CloseWakesAScheduledReadOfAStalledDevice) {
  Server server({Server::stall()});
  auto channel = channelTo(server);
  ASSERT_TRUE(channel && channel->open());
  // The limit of 1000 seconds is far beyond the test's wait, so the failure with code 3 can only
  // stem from the close.
  ASSERT_TRUE(channel->scheduleReadDataWithTimeout(1000));
  ASSERT_TRUE(server.waitForSteps(1));
  channel->close();
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return delegate->has("fail 3/1"); }));
  server.release();
}

// No transfer has been scheduled here, so the reader sits in the transport's own wait and not on a
// ticket. Close has to wake it from there, again long before its limit.
TEST_F(IPChannel, CloseFromAnotherThreadWakesASynchronousRead) {
  Server server({Server::stall()});
  auto channel = channelTo(server);
  ASSERT_TRUE(channel && channel->open());
  ASSERT_TRUE(server.waitForSteps(1));
  Dictionary error;
  bool answered = true;
  std::thread reader([&] {
    Data data;
    answered = channel->readDataOfLength(&data, 10, 1000, &error);  // on the calling thread, no worker
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the read reach its wait
  channel->close();
  // The join comes before the checks because the reader thread writes both the result and the
  // error record.
  reader.join();
  EXPECT_FALSE(answered);
  EXPECT_EQ(error.get(kDMErrorCode).integerValue(), 3);
  EXPECT_FALSE(channel->isOpened());
  server.release();
}

TEST_F(IPChannel, OpenFailures) {
  Server server({});
  // No port in the service and none for the channel name.
  auto info = ADMServiceInfo::serviceInfoWithSpec(
      Dictionary{{kConnectionTypeProp, "IP"}, {kParamsProp, Dictionary{{kIPAddressParam, "127.0.0.1"}}}});
  auto scan = factory->newDuplexDataChannelWithServiceInfo(info, std::string("Scan"));
  ASSERT_TRUE(scan);
  // The missing port is no obstacle to making the channel. It surfaces when the channel is opened.
  EXPECT_FALSE(scan->open());
  // The port of the channel name from the setting.
  testsupport::ScopedEnv ports("QX_DMF_IP_CHANNEL_PORTS", "Scan=" + std::to_string(server.port()));
  EXPECT_TRUE(scan->open());
  scan->close();
  // Nobody listens.
  int port = testsupport::freeLoopbackPort();
  // The factory succeeds without trying the address, so the refused connection has to show as a
  // failed open.
  auto refused = factory->newDuplexDataChannelWithServiceInfo(
      ADMServiceInfo::serviceInfoWithURI("socket://127.0.0.1:" + std::to_string(port) + "/?bidi"), std::string("Print"));
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->open());
}

}  // namespace

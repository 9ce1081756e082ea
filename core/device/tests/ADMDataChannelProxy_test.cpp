// The transport proxy client: the switch in the factory, the same transfers
// through the stand-in service (a real process started on demand) as over
// a direct channel, the service's death, a missing service, and what a
// recording service receives.
#include "core/device/ADMDataChannelProxy.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "core/device/ADMDataChannelFactory.h"
#include "core/device/ADMServiceInfo.h"
#include "core/device/tests/DMScriptedChannel.h"
#include "testsupport/main_loop.h"
#include "testsupport/scripted_tcp_server.h"
#include "testsupport/testsupport.h"

using foundation::Data;
using foundation::Dictionary;
using Server = testsupport::ScriptedTcpServer;

namespace {

Data bytesOf(const std::string& text) { return Data(text.begin(), text.end()); }

class TransportProxy : public ::testing::Test {
 protected:
  ~TransportProxy() override {
    for (pid_t pid : services) testsupport::signalProcessRunning(pid, kDMTransportProxyXPC);
  }
  std::shared_ptr<ADMServiceInfo> infoFor(int port) {
    return ADMServiceInfo::serviceInfoWithURI("socket://127.0.0.1:" + std::to_string(port) + "/?bidi");
  }
  std::shared_ptr<IDMDuplexDataChannelBase> channelTo(int port, bool proxied) {
    testsupport::ScopedEnv proxy("DMF_USE_TRANSPORT_PROXY", proxied ? std::optional<std::string>("YES") : std::nullopt);
    auto channel = factory->newDuplexDataChannelWithServiceInfo(infoFor(port), std::string("Print"));
    if (channel) {
      channel->setDelegate(delegate);
      channel->scheduleInRunLoop(foundation::RunLoop::main(), foundation::kDefaultRunLoopMode);
    }
    return channel;
  }
  // Remembers the service process of an opened proxy channel, to end it.
  pid_t serviceOf(const std::shared_ptr<IDMDuplexDataChannelBase>& channel) {
    auto proxy = std::dynamic_pointer_cast<ADMDataChannelProxy>(channel);
    pid_t pid = proxy && proxy->connection() ? proxy->connection()->peerProcessIdentifier() : -1;
    services.push_back(pid);
    return pid;
  }
  testsupport::TempHome home;
  testsupport::ScopedEnv servicesPath{"QX_IPC_SERVICES_PATH", std::string(QX_PRODUCTS_DIR) + "/Services"};
  std::shared_ptr<ADMDataChannelFactory> factory = ADMDataChannelFactory::create();
  std::shared_ptr<DMRecordingChannelDelegate> delegate = std::make_shared<DMRecordingChannelDelegate>();
  std::vector<pid_t> services;
};

TEST_F(TransportProxy, TheSwitchTakesOnlyYES) {
  Server server({});
  auto info = infoFor(server.port());
  for (const char* value : {"YES", "yes", "1", ""}) {
    SCOPED_TRACE(value);
    testsupport::ScopedEnv proxy("DMF_USE_TRANSPORT_PROXY", std::string(value));
    auto channel = factory->newDuplexDataChannelWithServiceInfo(info, std::string("Print"));
    ASSERT_TRUE(channel);
    EXPECT_EQ(std::dynamic_pointer_cast<ADMDataChannelProxy>(channel) != nullptr, std::string(value) == "YES");
  }
}

// One script, run over a direct channel and through the service: the same
// bytes and records either way.
struct Outcome {
  std::vector<std::string> answers;
  Data bytes;
  bool operator==(const Outcome&) const = default;
};

TEST_F(TransportProxy, TransfersThroughTheServiceMatchADirectChannel) {
  struct Case {
    const char* what;
    std::vector<Server::Step> steps;
    std::function<void(IDMDuplexDataChannelBase&, DMRecordingChannelDelegate&, Outcome&)> run;
  };
  auto record = [](const Dictionary& error) { return foundation::Value(error).description(); };
  const std::uint64_t big = 3 * 65536 + 7;
  const Case cases[] = {
      {"a write and a read",
       {Server::expect("hello"), Server::send("world")},
       [&](IDMDuplexDataChannelBase& c, DMRecordingChannelDelegate&, Outcome& out) {
         Data hello = bytesOf("hello"), data;
         Dictionary error;
         out.answers.push_back(std::to_string(c.writeData(&hello, 5, &error)));
         out.answers.push_back(std::to_string(c.readDataOfLength(&data, 5, 5, &error)));
         out.bytes = data;
       }},
      {"a whole-length read that gets 3 bytes",
       {Server::send("abc"), Server::close()},
       [&](IDMDuplexDataChannelBase& c, DMRecordingChannelDelegate&, Outcome& out) {
         Data data = bytesOf(">");
         Dictionary error;
         out.answers.push_back(std::to_string(c.readDataOfLength(&data, 10, 5, &error)));
         out.answers.push_back(record(error));
         out.bytes = data;
       }},
      {"scheduled transfers in blocks",
       {Server::expectCount(big), Server::sendCount(big)},
       [&](IDMDuplexDataChannelBase& c, DMRecordingChannelDelegate& d, Outcome& out) {
         out.answers.push_back(std::to_string(c.scheduleReadDataOfLength(big, 10)));
         out.answers.push_back(std::to_string(c.scheduleWriteData(std::make_shared<const Data>(big, 9), 10)));
         testsupport::runMainLoopUntil([&] { return d.has("finish read") && d.has("finish write"); });
         std::uint64_t written = 0;
         for (const std::string& call : d.calls())
           if (call.rfind("wrote ", 0) == 0) written += std::stoull(call.substr(6));
         out.answers.push_back("wrote " + std::to_string(written));
         out.bytes = d.bytes;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome outcomes[2];
    for (bool proxied : {false, true}) {
      Server server(c.steps);
      delegate = std::make_shared<DMRecordingChannelDelegate>();
      auto channel = channelTo(server.port(), proxied);
      ASSERT_TRUE(channel);
      ASSERT_EQ(std::dynamic_pointer_cast<ADMDataChannelProxy>(channel) != nullptr, proxied);
      ASSERT_TRUE(channel->open());
      if (proxied) {
        EXPECT_GT(serviceOf(channel), 0);
        EXPECT_EQ(channel->maxReadPacketSize(), 65536u);
      }
      c.run(*channel, *delegate, outcomes[proxied]);
      channel->close();
      EXPECT_FALSE(channel->isOpened());
    }
    EXPECT_EQ(outcomes[0], outcomes[1]);
    EXPECT_FALSE(outcomes[1].answers.empty());
  }
}

TEST_F(TransportProxy, TheServiceEndingDuringAWrite) {
  // The device takes one byte, then nothing until released, so the
  // service's write blocks; then it expects more than the write holds,
  // which only an end of the connection cuts short.
  const std::size_t size = 32 * 1024 * 1024;
  Server server({Server::expectCount(1), Server::stall(), Server::expect(std::string(size, '\1'))});
  auto channel = channelTo(server.port(), true);
  ASSERT_TRUE(channel && channel->open());
  pid_t pid = serviceOf(channel);
  ASSERT_GT(pid, 0);
  std::thread killer([&] {
    // The first byte came: the service is writing to the device.
    if (server.waitForSteps(2)) testsupport::signalProcessRunning(pid, kDMTransportProxyXPC);
  });
  Data data(size, 1);
  Dictionary error;
  EXPECT_FALSE(channel->writeData(&data, 60, &error));
  killer.join();
  EXPECT_EQ(error.get(kDMDataChannelState).integerValue(), 2);
  EXPECT_EQ(error.get(kDMErrorCode).integerValue(), 3);
  EXPECT_EQ(error.get(foundation::kUnderlyingErrorKey)["UserInfo"][foundation::kLocalizedDescriptionKey].stringValue(),
            "NSXPCConnection interrupted");
  EXPECT_FALSE(channel->isOpened());
  // The device sees its connection end.
  server.release();
  EXPECT_TRUE(testsupport::waitUntil([&] { return !server.expectationsMet(); }, std::chrono::seconds(10)));
}

// A device that sends without end, and a read longer than one answer to
// the client can carry: the service refuses it at once instead of filling
// its memory from the device, and reads up to that much for a read "up to".
TEST_F(TransportProxy, TheServiceReadsNoMoreThanOneAnswerCarries) {
  constexpr std::uint64_t kDevice = 600ull * 1024 * 1024;
  Server server({Server::sendCount(kDevice)});
  auto channel = channelTo(server.port(), true);
  ASSERT_TRUE(channel && channel->open());
  pid_t pid = serviceOf(channel);
  ASSERT_GT(pid, 0);
  Data data;
  Dictionary error;
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(channel->readDataOfLength(&data, 512ull * 1024 * 1024, 30, &error));
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
  EXPECT_EQ(error.get(kDMErrorCode).integerValue(), kDMChannelInvalidArgument) << foundation::Value(error).description();
  EXPECT_TRUE(data.empty());
  EXPECT_TRUE(channel->readDataUpToLength(&data, 512ull * 1024 * 1024, 30, &error)) << foundation::Value(error).description();
  EXPECT_GT(data.size(), 0u);
  EXPECT_LT(data.size(), std::size_t{64} * 1024 * 1024);
  std::size_t peak = testsupport::peakResidentMemory(pid);
  EXPECT_LT(peak, std::size_t{200} * 1024 * 1024 + testsupport::kSanitizerMemoryAllowance);
  std::printf("service peak memory %.1f MiB, %zu bytes in the read up to 512 MiB\n",
              static_cast<double>(peak) / (1024 * 1024), data.size());
  channel->close();
}

TEST_F(TransportProxy, TheServiceEndsOnceNoClientIsLeft) {
  testsupport::ScopedEnv idle("QX_TRANSPORT_PROXY_IDLE_EXIT", "1");
  Server server({});
  auto channel = channelTo(server.port(), true);
  ASSERT_TRUE(channel && channel->open());
  pid_t pid = serviceOf(channel);
  ASSERT_GT(pid, 0);
  channel->close();
  EXPECT_TRUE(testsupport::waitUntil([&] { return ::kill(pid, 0) != 0; }, std::chrono::seconds(10)));
  // The next open starts it again.
  ASSERT_TRUE(channel->open());
  EXPECT_NE(serviceOf(channel), pid);
  channel->close();
}

TEST_F(TransportProxy, NoServiceToStart) {
  testsupport::TempDir empty;
  testsupport::ScopedEnv none("QX_IPC_SERVICES_PATH", empty.path());
  Server server({});
  auto channel = channelTo(server.port(), true);
  ASSERT_TRUE(channel);
  EXPECT_FALSE(channel->open());
  Data data;
  Dictionary error;
  EXPECT_FALSE(channel->readDataUpToLength(&data, 10, 5, &error));
  EXPECT_EQ(error, (Dictionary{{kDMErrorCode, 3}, {kDMDataChannelState, 1}}));
  EXPECT_FALSE(channel->writeData(&data, 5, &error));
  EXPECT_EQ(error.get(kDMErrorCode).integerValue(), 2);  // the empty data is refused first
  Data some = bytesOf("x");
  EXPECT_FALSE(channel->writeData(&some, 5, &error));
  EXPECT_EQ(error, (Dictionary{{kDMErrorCode, 3}, {kDMDataChannelState, 2}}));
  // Scheduled refusals reach the delegate later, on its run loop.
  EXPECT_FALSE(channel->scheduleReadDataWithTimeout(-1.0));
  EXPECT_FALSE(channel->scheduleWriteData(std::make_shared<const Data>(some), 5));
  EXPECT_TRUE(delegate->calls().empty());
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return delegate->calls().size() == 2; }));
  EXPECT_EQ(delegate->calls(), (std::vector<std::string>{"fail 2/1", "fail 3/2"}));
  EXPECT_EQ(server.connections(), 0u);
}

TEST_F(TransportProxy, WhatARecordingServiceReceives) {
  testsupport::ScopedEnv recorder("QX_IPC_SERVICES_PATH", std::string(QX_PROXY_TEST_SERVICES));
  testsupport::ScopedEnv recordFile("QX_TEST_PROXY_RECORD", home.root() + "/record.txt");
  testsupport::ScopedEnv margin("QX_DMF_TRANSPORT_PROXY_MARGIN", "0.2");
  auto channel = channelTo(1, true);
  ASSERT_TRUE(channel && channel->open());
  serviceOf(channel);
  EXPECT_EQ(channel->maxWritePacketSize(), 100u);
  // A scheduled read of whatever arrives: no length, a deadline 5 s ahead.
  double now = foundation::Date::now().timeIntervalSince1970();
  ASSERT_TRUE(channel->scheduleReadDataWithTimeout(5.0));
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        return testsupport::readFile(home.root() + "/record.txt").find(kDMScheduleReadSelector) != std::string::npos;
      },
      std::chrono::seconds(10)));
  std::string text = testsupport::readFile(home.root() + "/record.txt");
  std::string line = text.substr(text.find(kDMScheduleReadSelector));
  line = line.substr(0, line.find('\n'));
  ASSERT_EQ(line.rfind(std::string(kDMScheduleReadSelector) + " none date:", 0), 0u) << line;
  double deadline = std::stod(line.substr(line.find("date:") + 5));
  EXPECT_NEAR(deadline - now, 5.0, 0.5);
  // A service that sends more than was asked cannot overrun the buffer.
  std::uint8_t buffer[8];
  std::memset(buffer, '-', sizeof buffer);
  Dictionary error;
  EXPECT_EQ(channel->readDataToBuffer(buffer, 4, 5, &error), 4u);
  EXPECT_EQ(std::string(buffer, buffer + 8), "zzzz----");
  // A service that never answers: the call ends after its limit and the
  // margin, and the connection is dropped.
  Data some = bytesOf("x");
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(channel->writeData(&some, 0.2, &error));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(error, (Dictionary{{kDMErrorCode, 1}, {kDMDataChannelState, 2}}));
  EXPECT_FALSE(channel->isOpened());
  EXPECT_FALSE(std::dynamic_pointer_cast<ADMDataChannelProxy>(channel)->connection());
}

}  // namespace

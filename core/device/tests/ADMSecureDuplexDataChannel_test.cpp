// The TLS channel over the "IP" plug-in's channel, against openssl s_server
// on loopback with a test CA in the trust store, and against a scripted
// peer that never speaks TLS.
#include "core/device/ADMSecureDuplexDataChannel.h"

#include <gtest/gtest.h>

#include "core/device/ADMDataChannelFactory.h"
#include "core/device/ADMServiceInfo.h"
#include "core/device/tests/DMScriptedChannel.h"
#include "foundation/clock.h"
#include "testsupport/main_loop.h"
#include "testsupport/scripted_tcp_server.h"
#include "testsupport/testsupport.h"
#include "testsupport/tls_server.h"

using foundation::Data;
using foundation::Dictionary;

namespace {

// Checks TLS layered over a plain channel: opening connects the plain channel alone, and the
// handshake runs inside the first transfer. Every certificate is issued by one of two test
// authorities, of which one is placed in the trust store, so a server's signer and address decide
// whether the session may open. Scheduled reads wait for a write scheduled before them, and their
// budget runs meanwhile. A session that was refused or closed stays unusable, with code 6, even
// while the plain channel underneath is open.
Data bytesOf(const std::string& text) { return Data(text.begin(), text.end()); }
std::string textOf(const Data& data) { return std::string(data.begin(), data.end()); }
// Its 18 characters are also the length expected in the "wrote" calls below.
const std::string kRequest = "GET / HTTP/1.0\r\n\r\n";

class SecureChannel : public ::testing::Test {
 protected:
  // Made once for the whole suite. It has to run before the first fixture is built, because the
  // fixture's trust store member already asks the first authority for its certificate path.
  static void SetUpTestSuite() {
    ca = new testsupport::TestCertificateAuthority();
    stranger = new testsupport::TestCertificateAuthority("Stranger CA");
  }
  static void TearDownTestSuite() {
    delete ca;
    delete stranger;
  }
  // The delegate and run loop are set on the wrapper and not on the plain channel, so the calls
  // noted by the tests are those of the TLS layer.
  std::shared_ptr<ADMSecureDuplexDataChannel> secureChannelTo(int port) {
    auto info = ADMServiceInfo::serviceInfoWithURI("socket://127.0.0.1:" + std::to_string(port) + "/?bidi");
    auto plain = factory->newDuplexDataChannelWithServiceInfo(info, std::string("Print"));
    if (!plain) return nullptr;
    auto channel = ADMSecureDuplexDataChannel::initWithChannel(plain);
    channel->setDelegate(delegate);
    channel->scheduleInRunLoop(foundation::RunLoop::main(), foundation::kDefaultRunLoopMode);
    return channel;
  }
  // The status page through synchronous reads until the server's end.
  static std::string readPage(ADMSecureDuplexDataChannel& channel) {
    // Each read appends to the page and the first failing one ends the loop. Why it failed is not
    // passed on, so the caller has to check the text it gets.
    Data page;
    Dictionary error;
    while (channel.readDataUpToLength(&page, 4096, 5, &error)) {
    }
    return textOf(page);
  }

  static testsupport::TestCertificateAuthority* ca;
  static testsupport::TestCertificateAuthority* stranger;
  // Declared ahead of the factory, so the setting is in place before the factory and its channels
  // exist, and it outlives them on the way down.
  testsupport::ScopedEnv store{"QX_TLS_TRUST_STORE", ca->certificatePath()};
  std::shared_ptr<ADMDataChannelFactory> factory = ADMDataChannelFactory::create();
  std::shared_ptr<DMRecordingChannelDelegate> delegate = std::make_shared<DMRecordingChannelDelegate>();
};
testsupport::TestCertificateAuthority* SecureChannel::ca = nullptr;
testsupport::TestCertificateAuthority* SecureChannel::stranger = nullptr;

TEST_F(SecureChannel, SynchronousRequestWithTheHandshakeInsideTheFirstTransfer) {
  testsupport::TlsServer server(ca->issue("device", "IP:127.0.0.1"), true);
  ASSERT_TRUE(server.ok());
  auto channel = secureChannelTo(server.port());
  ASSERT_TRUE(channel && channel->open());
  // The plain connection is up, but no handshake has taken place yet. The first write has to bring
  // it about within its own limit.
  EXPECT_FALSE(channel->SSLSession()->isOpened());
  Data request = bytesOf(kRequest);
  Dictionary error;
  ASSERT_TRUE(channel->writeData(&request, 5, &error)) << foundation::Value(error).description();
  EXPECT_TRUE(channel->SSLSession()->isOpened());
  std::string page = readPage(*channel);
  EXPECT_NE(page.find("HTTP/1.0 200 ok"), std::string::npos) << page.substr(0, 200);
  channel->close();
}

TEST_F(SecureChannel, ScheduledWriteThenReadsOfALengthInBlocks) {
  testsupport::TlsServer server(ca->issue("device", "IP:127.0.0.1"), true);
  auto channel = secureChannelTo(server.port());
  ASSERT_TRUE(channel && channel->open());
  // The write is scheduled first, so the read waits for its finish.
  ASSERT_TRUE(channel->scheduleWriteData(std::make_shared<const Data>(bytesOf(kRequest)), 5));
  ASSERT_TRUE(channel->scheduleReadDataOfLength(600, 5));
  EXPECT_FALSE(channel->scheduleReadDataOfLength(10, 5));  // one read at a time
  // Also stops on the read's time-out, so that such a failure shows at once in the checks below
  // and not after the whole wait.
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return delegate->has("finish read") || delegate->has("fail 1/1"); }));
  std::vector<std::string> calls = delegate->calls();
  // The fewest possible calls are the refusal, the two of the write, one read block and the
  // finish. Asserted because the entries are indexed next.
  ASSERT_GE(calls.size(), 5u);
  // The refused second read was asked for last but is noted first: it fails inside its own call,
  // while the others wait for the main loop.
  EXPECT_EQ(calls[0], "fail 4/1");
  EXPECT_EQ(calls[1], "wrote " + std::to_string(kRequest.size()));
  EXPECT_EQ(calls[2], "finish write");
  EXPECT_EQ(calls.back(), "finish read");
  // Everything between the write's finish and the read's finish must be a read block, however many
  // there are.
  for (std::size_t i = 3; i + 1 < calls.size(); ++i) EXPECT_EQ(calls[i].rfind("read ", 0), 0u) << calls[i];
  EXPECT_EQ(delegate->bytes.size(), 600u);
  EXPECT_EQ(textOf(delegate->bytes).rfind("HTTP/1.0 200 ok", 0), 0u);
  channel->close();
}

// The read's limit is one microsecond and goes on counting while it waits its turn. It then fails
// with code 1 after the write's finish, and neither the write nor the session suffers.
TEST_F(SecureChannel, AReadWaitingForAWriteRunsOutOfBudget) {
  testsupport::TlsServer server(ca->issue("device", "IP:127.0.0.1"), true);
  auto channel = secureChannelTo(server.port());
  ASSERT_TRUE(channel && channel->open());
  // The handshake inside the scheduled write outlasts the read's budget.
  ASSERT_TRUE(channel->scheduleWriteData(std::make_shared<const Data>(bytesOf(kRequest)), 5));
  ASSERT_TRUE(channel->scheduleReadDataOfLength(100, 1e-6));
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return delegate->has("fail 1/1"); }));
  EXPECT_EQ(delegate->calls(),
            (std::vector<std::string>{"wrote " + std::to_string(kRequest.size()), "finish write", "fail 1/1"}));
  // The channel goes on: a new read gets the page.
  ASSERT_TRUE(channel->scheduleReadDataWithTimeout(5));
  // It wants a whole packet; the server ends the session after its page,
  // which the engine reports as the end of the read.
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return delegate->has("fail 6/1"); }));
  std::vector<std::string> calls = delegate->calls();
  ASSERT_EQ(calls.size(), 5u);
  // One block holds everything the delegate ever received, so the read that ran out delivered
  // nothing and lost nothing of the page.
  EXPECT_EQ(calls[3], "read " + std::to_string(delegate->bytes.size()));
  EXPECT_EQ(textOf(delegate->bytes).rfind("HTTP/1.0 200 ok", 0), 0u);
}

// A wrong signer and a wrong address are refused alike, with code 6, and before application data
// is sent. Both ways of writing are tried because each has its own path to the handshake.
TEST_F(SecureChannel, RefusedServersGetNoPlaintext) {
  struct Case {
    const char* what;
    testsupport::TestCertificateAuthority* signer;
    const char* altName;
  };
  const Case cases[] = {{"unknown CA", stranger, "IP:127.0.0.1"}, {"another name", ca, "IP:127.0.0.2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TlsServer server(c.signer->issue("device", c.altName), false);
    ASSERT_TRUE(server.ok());
    for (bool scheduled : {false, true}) {
      auto channel = secureChannelTo(server.port());
      ASSERT_TRUE(channel && channel->open());
      auto secret = std::make_shared<const Data>(bytesOf("secret plaintext"));
      if (scheduled) {
        EXPECT_FALSE(channel->scheduleWriteData(secret, 5));
        // No loop has run since the call, so the refusal was already reported when the call
        // returned false.
        EXPECT_EQ(delegate->calls().back(), "fail 6/2");
      } else {
        Dictionary error;
        EXPECT_FALSE(channel->writeData(secret.get(), 5, &error));
        EXPECT_EQ(error.get(kDMErrorCode).integerValue(), 6);
      }
      EXPECT_FALSE(channel->SSLSession()->isOpened());
      // The session stays refused.
      Data data;
      EXPECT_FALSE(channel->readDataUpToLength(&data, 10, 5, nullptr));
    }
    // Looked up after both attempts, so it covers the synchronous and the scheduled write to this
    // server.
    EXPECT_EQ(server.output().find("secret"), std::string::npos);
  }
}

// Opening succeeds, since a TCP connection is all it needs. The read then starts a handshake that
// gets no answer, and the caller's limit has to cover that wait as well.
TEST_F(SecureChannel, APeerThatNeverSpeaksTLSFailsWithinTheLimit) {
  testsupport::ScriptedTcpServer server({testsupport::ScriptedTcpServer::stall()});
  auto channel = secureChannelTo(server.port());
  ASSERT_TRUE(channel && channel->open());
  auto clock = std::make_shared<foundation::ManualClock>(foundation::Date::now(), true);
  foundation::setCurrentClock(clock);
  foundation::Date before = clock->now();
  Data data;
  Dictionary error;
  EXPECT_FALSE(channel->readDataUpToLength(&data, 100, 5, &error));
  // Half a second above the limit of 5. A handshake with a separate allowance of its own would
  // exceed it.
  EXPECT_LE(clock->now().timeIntervalSince(before), 5.5);
  foundation::setCurrentClock(nullptr);
  EXPECT_EQ(error.get(kDMErrorCode).integerValue(), 1);
  EXPECT_EQ(error.get(kDMDataChannelState).integerValue(), 1);
  server.release();
}

// Goes through the refusals in order: not open gives code 3, bad arguments give code 2, and a
// session already used up gives code 6.
TEST_F(SecureChannel, RefusalsBeforeTheEngine) {
  testsupport::TlsServer server(ca->issue("device", "IP:127.0.0.1"), true);
  auto channel = secureChannelTo(server.port());
  ASSERT_TRUE(channel);
  Data data;
  Dictionary error;
  // Not open: nothing reaches the engine.
  EXPECT_FALSE(channel->readDataUpToLength(&data, 10, 5, &error));
  EXPECT_EQ(error, (Dictionary{{kDMErrorCode, 3}, {kDMDataChannelState, 1}}));
  EXPECT_FALSE(channel->scheduleReadDataWithTimeout(5));
  // Still idle after two refused reads, so neither of them started a handshake.
  EXPECT_EQ(channel->SSLSession()->context()->sessionState(), security::TlsSessionState::Idle);
  ASSERT_TRUE(channel->open());
  EXPECT_FALSE(channel->scheduleWriteData(std::make_shared<const Data>(), 5));
  EXPECT_FALSE(channel->readDataOfLength(&data, 0, 5, &error));
  // The record is replaced and not added to: the code 3 from the earlier failure is gone.
  EXPECT_EQ(error, (Dictionary{{kDMErrorCode, 2}, {kDMDataChannelState, 1}}));
  EXPECT_FALSE(channel->writeData(nullptr, 5, &error));
  EXPECT_EQ(error, (Dictionary{{kDMErrorCode, 2}, {kDMDataChannelState, 2}}));
  // Only the two scheduled requests are listed. The synchronous failures went to their error
  // records.
  EXPECT_EQ(delegate->calls(), (std::vector<std::string>{"fail 3/1", "fail 2/2"}));
  // After close the channel cannot carry TLS again, even over a reopened channel.
  Data request = bytesOf(kRequest);
  // A real transfer first, so that the close below ends a session that had been established.
  ASSERT_TRUE(channel->writeData(&request, 5, &error));
  channel->close();
  // Reopens the plain channel directly, behind the wrapper's back. The wrapper then counts as open
  // again, since it follows the plain channel, but its session does not come back.
  ASSERT_TRUE(channel->channel()->open());
  EXPECT_TRUE(channel->isOpened());
  EXPECT_FALSE(channel->writeData(&request, 5, &error));
  // Code 6 and not 3: the channel is open, and it is the session that refuses. Nothing may be sent
  // unencrypted in its place.
  EXPECT_EQ(error, (Dictionary{{kDMErrorCode, 6}, {kDMDataChannelState, 2}}));
  EXPECT_FALSE(channel->scheduleReadDataWithTimeout(5));
  EXPECT_EQ(delegate->calls().back(), "fail 6/1");
}

}  // namespace

// URL connections against servers that never stop talking, and delegates
// slower than the network: memory stays bounded and the run loop keeps its
// timers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/run_loop.h"
#include "testsupport/http_server.h"
#include "testsupport/main_loop.h"
#include "testsupport/testsupport.h"
#include "urlloading/url_connection.h"

using namespace urlloading;
using testsupport::HttpReply;
using testsupport::HttpRequest;
using testsupport::ScriptedHttpServer;

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

// Counts what it is given, checking the server's counting pattern, and
// takes `perChunk` for each piece of the body.
class Counter : public URLConnectionDelegate {
 public:
  explicit Counter(std::chrono::microseconds perChunk = {}) : perChunk_(perChunk) {}

  void didReceiveResponse(URLConnection&, const HTTPURLResponse& response) override { status = response.statusCode(); }
  void didReceiveData(URLConnection&, const foundation::Data& data) override {
    for (std::uint8_t byte : data) {
      if (byte != received % 251) patternBroken = true;
      ++received;
    }
    ++chunks;
    if (perChunk_.count()) std::this_thread::sleep_for(perChunk_);
    if (firstChunkDelay.count() && chunks == 1) std::this_thread::sleep_for(firstChunkDelay);
  }
  void connectionDidFinishLoading(URLConnection&) override { done = true; }
  void didFailWithError(URLConnection&, const foundation::Error& error) override {
    failure = error;
    done = true;
  }

  std::chrono::milliseconds firstChunkDelay{0};
  int status = 0;
  std::uint64_t received = 0;
  std::uint64_t chunks = 0;
  bool patternBroken = false;
  std::atomic<bool> done{false};
  std::optional<foundation::Error> failure;

 private:
  std::chrono::microseconds perChunk_;
};

// Runs the current run loop until the load ends, sampling the process's
// memory: the growth over what it held at the start, at worst.
struct Outcome {
  bool ended = false;
  std::size_t memoryGrowth = 0;
  double worstTimerLateness = 0;
  double seconds = 0;
};

Outcome run(const std::shared_ptr<URLConnection>& connection, const std::shared_ptr<Counter>& counter,
            std::chrono::seconds limit) {
  Outcome outcome;
  testsupport::resetPeakResidentMemory();
  const std::size_t before = testsupport::residentMemory();
  testsupport::TimerWatch watch;
  auto start = std::chrono::steady_clock::now();
  connection->start();
  auto loop = foundation::RunLoop::current();
  auto end = start + limit;
  while (!counter->done && std::chrono::steady_clock::now() < end)
    loop->runMode(foundation::kDefaultRunLoopMode, foundation::Date::now().addingTimeInterval(0.05), false);
  outcome.ended = counter->done;
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  outcome.worstTimerLateness = watch.worstLateness();
  std::size_t peak = std::max(testsupport::peakResidentMemory(), testsupport::residentMemory());
  outcome.memoryGrowth = peak > before ? peak - before : 0;
  if (!outcome.ended) connection->cancel();
  return outcome;
}

URLRequest get(const std::string& url, double timeout = 10) {
  URLRequest request(*foundation::Url::fromString(url), timeout);
  request.setHTTPMethod("GET");
  return request;
}

}  // namespace

// A redirect or a challenge is held back for the delegate with its body; a
// server that streams that body for ever ends the load at the held limit.
TEST(URLConnectionLimits, AnAnswerHeldForTheDelegateEndsAtItsLimit) {
  ScriptedHttpServer server([](const HttpRequest& request) {
    HttpReply reply;
    if (request.target == "/moved") {
      reply.status = 302;
      reply.headers = {{"Location", "/elsewhere"}};
    } else if (request.target == "/challenge") {
      reply.status = 401;
      reply.headers = {{"WWW-Authenticate", "Basic realm=\"Printer\""}};
    } else if (request.target == "/proxy") {
      reply.status = 407;
      reply.headers = {{"Proxy-Authenticate", "Basic realm=\"Proxy\""}};
    } else if (request.target == "/long-head") {
      for (int i = 0; i < 50000; ++i) reply.headers.emplace_back("X-Filler-" + std::to_string(i), std::string(20, 'f'));
      return reply;
    } else {
      reply.body = {'o', 'k'};
      return reply;
    }
    reply.generatedBody = HttpReply::kEndless;
    return reply;
  });
  ASSERT_TRUE(server.ok());
  struct Case {
    std::string path;
    int code;
  } cases[] = {
      {"/moved", kURLErrorDataLengthExceedsMaximum},
      {"/challenge", kURLErrorDataLengthExceedsMaximum},
      {"/proxy", kURLErrorDataLengthExceedsMaximum},
      // An answer head of a megabyte and more.
      {"/long-head", kURLErrorBadServerResponse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto counter = std::make_shared<Counter>();
    auto connection = URLConnection::connectionWithRequest(get(server.url(c.path)), counter);
    Outcome outcome = run(connection, counter, std::chrono::seconds(20));
    ASSERT_TRUE(outcome.ended) << "after " << outcome.seconds << " s, growth " << outcome.memoryGrowth / kMiB << " MiB";
    ASSERT_TRUE(counter->failure);
    EXPECT_EQ(counter->failure->domain(), kURLErrorDomain);
    EXPECT_EQ(counter->failure->code(), c.code);
    EXPECT_EQ(counter->received, 0u);
    EXPECT_LT(outcome.memoryGrowth, 32 * kMiB + testsupport::kSanitizerMemoryAllowance);
    EXPECT_LT(outcome.worstTimerLateness, 0.5);
    std::printf("%s: failed after %.2f s, memory growth %.1f MiB, worst timer lateness %.3f s\n", c.path.c_str(),
                outcome.seconds, static_cast<double>(outcome.memoryGrowth) / kMiB, outcome.worstTimerLateness);
  }
  // The process loads as before.
  auto counter = std::make_shared<Counter>();
  Outcome outcome = run(URLConnection::connectionWithRequest(get(server.url("/ok")), counter), counter,
                        std::chrono::seconds(10));
  EXPECT_TRUE(outcome.ended && !counter->failure);
  EXPECT_EQ(counter->received, 2u);
}

TEST(URLConnectionLimits, TheHeldLimitIsASetting) {
  testsupport::ScopedEnv limit("QX_URL_MAX_HELD_BODY_BYTES", "100000");
  ScriptedHttpServer server([](const HttpRequest& request) {
    auto reply = HttpReply::withStatus(302);
    reply.headers = {{"Location", "/elsewhere"}};
    reply.generatedBody = request.target == "/small" ? 99000 : 101000;
    return reply;
  });
  for (const auto& [path, fails] : {std::pair{"/small", false}, std::pair{"/large", true}}) {
    SCOPED_TRACE(path);
    auto counter = std::make_shared<Counter>();
    Outcome outcome = run(URLConnection::connectionWithRequest(get(server.url(path)), counter), counter,
                          std::chrono::seconds(10));
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(counter->failure.has_value(), fails);
    // A redirect the delegate does not follow is delivered with its body.
    if (!fails) {
      EXPECT_EQ(counter->received, 99000u);
    }
    EXPECT_FALSE(counter->patternBroken);
  }
}

// A delegate that takes 200 µs for each piece of a 300 MB body: the
// transfer waits for it, so memory stays bounded and the run loop's timers
// keep firing between batches.
TEST(URLConnectionLimits, ASlowDelegateHoldsTheTransferBack) {
  constexpr std::uint64_t kBody = 300ull * 1000 * 1000;
  ScriptedHttpServer server([&](const HttpRequest&) {
    HttpReply reply;
    reply.generatedBody = kBody;
    return reply;
  });
  auto counter = std::make_shared<Counter>(std::chrono::microseconds(200));
  auto connection = URLConnection::connectionWithRequest(get(server.url("/large"), 10), counter);
  Outcome outcome = run(connection, counter, std::chrono::seconds(240));
  ASSERT_TRUE(outcome.ended) << counter->received << " bytes after " << outcome.seconds << " s";
  EXPECT_FALSE(counter->failure) << counter->failure->localizedDescription();
  EXPECT_EQ(counter->received, kBody);
  EXPECT_FALSE(counter->patternBroken);
  EXPECT_LT(outcome.memoryGrowth, 64 * kMiB + testsupport::kSanitizerMemoryAllowance);
  EXPECT_LT(outcome.worstTimerLateness, 0.5);
  std::printf("300 MB in %.1f s (%llu pieces), memory growth %.1f MiB, worst timer lateness %.3f s\n", outcome.seconds,
              static_cast<unsigned long long>(counter->chunks), static_cast<double>(outcome.memoryGrowth) / kMiB,
              outcome.worstTimerLateness);
}

// The same back-pressure when the exchange runs on the connection's own run
// loop: the paused transfer goes on once the delegate has caught up.
TEST(URLConnectionLimits, ASlowDelegateHoldsBackATransferOnItsRunLoop) {
  constexpr std::uint64_t kBody = 128ull * 1000 * 1000;
  ScriptedHttpServer server([&](const HttpRequest&) {
    HttpReply reply;
    reply.generatedBody = kBody;
    return reply;
  });
  auto counter = std::make_shared<Counter>(std::chrono::microseconds(200));
  auto connection = URLConnection::connectionWithRequest(get(server.url("/large"), 10), counter);
  connection->setRunsTransfersOnRunLoop(true);
  Outcome outcome = run(connection, counter, std::chrono::seconds(240));
  ASSERT_TRUE(outcome.ended) << counter->received << " bytes after " << outcome.seconds << " s";
  EXPECT_FALSE(counter->failure) << counter->failure->localizedDescription();
  EXPECT_EQ(counter->received, kBody);
  EXPECT_FALSE(counter->patternBroken);
  EXPECT_LT(outcome.memoryGrowth, 64 * kMiB + testsupport::kSanitizerMemoryAllowance);
  EXPECT_LT(outcome.worstTimerLateness, 0.5);
}

// While the transfer waits for its delegate it is not idle: a delegate that
// takes longer than the request's time limit over one piece still gets the
// whole body.
TEST(URLConnectionLimits, WaitingForTheDelegateIsNotATimeout) {
  constexpr std::uint64_t kBody = 32 * kMiB;
  ScriptedHttpServer server([&](const HttpRequest&) {
    HttpReply reply;
    reply.generatedBody = kBody;
    return reply;
  });
  auto counter = std::make_shared<Counter>();
  counter->firstChunkDelay = std::chrono::milliseconds(2500);
  auto connection = URLConnection::connectionWithRequest(get(server.url("/large"), 1), counter);
  Outcome outcome = run(connection, counter, std::chrono::seconds(60));
  ASSERT_TRUE(outcome.ended);
  EXPECT_FALSE(counter->failure) << counter->failure->localizedDescription();
  EXPECT_EQ(counter->received, kBody);
}

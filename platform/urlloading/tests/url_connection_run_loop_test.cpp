// URL connections whose exchanges run on their own run loop
// (setRunsTransfersOnRunLoop), against the scripted loopback server: the same
// answers, failures and time limits as on the transport thread, delivered on
// the loop in its modes, progressing only while it runs there.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/run_loop.h"
#include "testsupport/http_server.h"
#include "testsupport/testsupport.h"
#include "urlloading/url_connection.h"

using namespace urlloading;
using testsupport::HttpReply;
using testsupport::HttpRequest;
using testsupport::ScriptedHttpServer;

namespace {

// Keeps its fields without a lock: with the exchange on the run loop, callbacks come on the thread
// that runs the loop, and that is also the thread that reads them. Body bytes go to body and leave
// no entry in events, so the expected lists hold however the data is split.
class Recorder : public URLConnectionDelegate {
 public:
  void didReceiveResponse(URLConnection&, const HTTPURLResponse& response) override {
    events.push_back("response " + std::to_string(response.statusCode()));
    thread = std::this_thread::get_id();
  }
  void didReceiveData(URLConnection&, const foundation::Data& data) override { body.append(data.begin(), data.end()); }
  void connectionDidFinishLoading(URLConnection&) override {
    events.push_back("finish");
    done = true;
  }
  void didFailWithError(URLConnection&, const foundation::Error& error) override {
    events.push_back("fail " + std::to_string(error.code()));
    done = true;
  }
  std::vector<std::string> events;
  std::string body;
  bool done = false;
  std::thread::id thread;
};

// The URL must parse, since the optional is dereferenced unchecked.
URLRequest post(const std::string& url, double timeout = 10) {
  URLRequest request(*foundation::Url::fromString(url), timeout);
  request.setHTTPMethod("POST");
  request.setHTTPBody(foundation::Data{'h', 'i'});
  return request;
}

// Passes false so that nothing starts yet: launch() reads the schedule and the run loop flag once,
// when the load starts, so both must be set before start(). The loop is that of the calling
// thread, which must then run it.
std::shared_ptr<URLConnection> startOnLoop(const URLRequest& request, const std::shared_ptr<Recorder>& recorder,
                                           const std::string& mode = foundation::kDefaultRunLoopMode) {
  auto connection = URLConnection::connectionWithRequest(request, recorder, false);
  connection->scheduleInRunLoop(foundation::RunLoop::current(), mode);
  connection->setRunsTransfersOnRunLoop(true);
  connection->start();
  return connection;
}

// Runs the loop in slices of 0.02 s and looks at the condition between them. The last look comes
// after the time is up, so a condition met in the final slice still counts. Given a condition that
// is always false it is a plain wait that keeps the loop turning.
bool runUntil(const std::function<bool()>& done, const std::string& mode = foundation::kDefaultRunLoopMode,
              double seconds = 10) {
  auto loop = foundation::RunLoop::current();
  auto end = foundation::Date::now().addingTimeInterval(seconds);
  while (!done() && foundation::Date::now() < end)
    loop->runMode(mode, foundation::Date::now().addingTimeInterval(0.02), true);
  return done();
}

}  // namespace

TEST(URLConnectionOnRunLoop, AnswersFailuresAndTimeLimitsAsOnTheTransportThread) {
  ScriptedHttpServer server([](const HttpRequest& request) {
    if (request.target == "/silent") {
      HttpReply reply;
      reply.silent = true;
      return reply;
    }
    if (request.target == "/missing") return HttpReply::withStatus(404);
    return HttpReply::ipp({'o', 'k'});
  });
  // No listener is expected on this port, so the connection attempt itself is refused.
  const std::string refused = "http://127.0.0.1:" + std::to_string(testsupport::freeLoopbackPort()) + "/";
  // An error status such as 404 is an answer like 200 and ends in "finish"; "fail" is for loads
  // without an answer. The silent case has a limit of 1 s, well inside the 10 s that runUntil()
  // waits.
  struct Case {
    std::string url;
    double timeout;
    std::vector<std::string> events;
  } cases[] = {
      {server.url("/ipp/print"), 10, {"response 200", "finish"}},
      {server.url("/missing"), 10, {"response 404", "finish"}},
      {refused, 10, {"fail " + std::to_string(kURLErrorCannotConnectToHost)}},
      {server.url("/silent"), 1, {"fail " + std::to_string(kURLErrorTimedOut)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto recorder = std::make_shared<Recorder>();
    auto connection = startOnLoop(post(c.url, c.timeout), recorder);
    EXPECT_TRUE(runUntil([&] { return recorder->done; }));
    EXPECT_EQ(recorder->events, c.events);
  }
  // Answers come on this thread, the exchanges share one kept connection.
  auto first = std::make_shared<Recorder>(), second = std::make_shared<Recorder>();
  // One load must be over before the next starts, or the second would find no idle connection to
  // take up again.
  auto a = startOnLoop(post(server.url("/ipp/print")), first);
  ASSERT_TRUE(runUntil([&] { return first->done; }));
  auto b = startOnLoop(post(server.url("/ipp/print")), second);
  ASSERT_TRUE(runUntil([&] { return second->done; }));
  EXPECT_EQ(second->body, "ok");
  EXPECT_EQ(second->thread, std::this_thread::get_id());
  auto requests = server.requests();
  // Looks at the last two requests alone, because the cases above, the timed out one among them,
  // may have used other connections.
  EXPECT_EQ(requests.back().connection, requests[requests.size() - 2].connection);
}

TEST(URLConnectionOnRunLoop, ProgressesOnlyInItsModeAndTellsNothingAfterCancel) {
  ScriptedHttpServer server([](const HttpRequest& request) {
    HttpReply reply = HttpReply::ipp({'x'});
    reply.silent = request.target == "/held";  // an answer that never comes
    return reply;
  });
  const std::string mode = "test.urlloading.own";
  auto recorder = std::make_shared<Recorder>();
  auto connection = startOnLoop(post(server.url("/")), recorder, mode);
  // The loop does run here for 0.3 s, but in a mode the connection is not scheduled in, so the
  // empty list below shows that the mode matters and not that the loop stood still.
  runUntil([] { return false; }, foundation::kDefaultRunLoopMode, 0.3);
  EXPECT_TRUE(recorder->events.empty());
  ASSERT_TRUE(runUntil([&] { return recorder->done; }, mode));
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"response 200", "finish"}));

  auto cancelled = std::make_shared<Recorder>();
  auto again = startOnLoop(post(server.url("/held")), cancelled);
  // The request to "/" was the first, "/held" is the second. Waiting for it makes cancel() meet an
  // exchange already under way.
  runUntil([&] { return server.requests().size() == 2; });
  again->cancel();
  // Gives anything still on its way 0.3 s to show up before the list is checked.
  runUntil([] { return false; }, foundation::kDefaultRunLoopMode, 0.3);
  EXPECT_TRUE(cancelled->events.empty());
}

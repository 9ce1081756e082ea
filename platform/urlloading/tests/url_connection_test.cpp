// URL connections against the scripted loopback HTTP and HTTPS server.
#include "urlloading/url_connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/operation_queue.h"
#include "foundation/run_loop.h"
#include "testsupport/http_server.h"
#include "testsupport/testsupport.h"

using namespace urlloading;
using testsupport::HttpReply;
using testsupport::HttpRequest;
using testsupport::ScriptedHttpServer;

namespace {

// Records what it is told, in order; answers challenges as told.
class Recorder : public URLConnectionDelegate {
 public:
  // Left unset, the default of the base class answers, which goes on without a credential.
  std::function<void(const foundation::URLAuthenticationChallenge&)> onChallenge;
  // Left unset, each redirect is refused and its own answer is delivered.
  std::function<std::optional<URLRequest>(const URLRequest&)> onRedirect;

  std::optional<URLRequest> willSendRequest(URLConnection&, const URLRequest& request,
                                            const HTTPURLResponse& response) override {
    add("redirect " + std::to_string(response.statusCode()));
    return onRedirect ? onRedirect(request) : std::nullopt;
  }
  // Asked for whenever a stream body has to be sent again; newBody must be filled before that, or
  // the new stream is empty.
  std::shared_ptr<foundation::InputStream> needNewBodyStream(URLConnection&, const URLRequest&) override {
    add("new body");
    return foundation::InputStream::inputStreamWithData(newBody);
  }
  void willSendRequestForAuthenticationChallenge(URLConnection& c,
                                                 const foundation::URLAuthenticationChallenge& challenge) override {
    // The failure count is part of the entry, so a second round after a rejected credential reads
    // "challenge Basic 1" and can be told from the first.
    add("challenge " + challenge.protectionSpace().authenticationMethod + " " +
        std::to_string(challenge.previousFailureCount()));
    lastSpace = challenge.protectionSpace();
    if (onChallenge)
      onChallenge(challenge);
    else
      URLConnectionDelegate::willSendRequestForAuthenticationChallenge(c, challenge);
  }
  // Each response starts the body afresh, so bodyText() gives the body of the latest answer alone.
  void didReceiveResponse(URLConnection&, const HTTPURLResponse& response) override {
    add("response " + std::to_string(response.statusCode()));
    body.clear();
  }
  void didReceiveData(URLConnection&, const foundation::Data& data) override {
    std::lock_guard lock(mutex);
    body.insert(body.end(), data.begin(), data.end());
  }
  // The entry is added before done is set: a thread that sees done as true also finds "finish" in
  // the list.
  void connectionDidFinishLoading(URLConnection&) override {
    add("finish");
    done = true;
  }
  // done comes last for the same reason: whoever waits for it may then read failure.
  void didFailWithError(URLConnection&, const foundation::Error& error) override {
    add("fail " + std::to_string(error.code()));
    failure = error;
    done = true;
  }

  // Returns a copy made under the lock, as callbacks may come on the thread of an operation queue
  // while the test reads.
  std::vector<std::string> events() {
    std::lock_guard lock(mutex);
    return events_;
  }
  std::string bodyText() {
    std::lock_guard lock(mutex);
    return std::string(body.begin(), body.end());
  }

  // Atomic because the test thread polls it while a queue's thread may set it.
  std::atomic<bool> done{false};
  std::optional<foundation::Error> failure;
  foundation::URLProtectionSpace lastSpace;
  foundation::Data newBody;
  // The thread of the latest event other than data; read it once done is true.
  std::thread::id thread;

 private:
  void add(std::string event) {
    std::lock_guard lock(mutex);
    thread = std::this_thread::get_id();
    events_.push_back(std::move(event));
  }
  std::mutex mutex;
  std::vector<std::string> events_;
  foundation::Data body;
};

// Looks at the condition every 0.02 s or so while the loop runs in the given mode, and returns
// false when the time runs out first. Some callers want just that: a false result shows that
// nothing came in that mode.
bool runUntil(const std::function<bool()>& done, const std::string& mode = foundation::kDefaultRunLoopMode,
              double seconds = 10) {
  auto loop = foundation::RunLoop::current();
  auto end = foundation::Date::now().addingTimeInterval(seconds);
  while (!done() && foundation::Date::now() < end)
    loop->runMode(mode, foundation::Date::now().addingTimeInterval(0.02), true);
  return done();
}

// The body and its type are the same for most loads, so checks on the server side can compare with
// "hello".
URLRequest post(const std::string& url, std::string body = "hello", double timeout = 10) {
  URLRequest request(*foundation::Url::fromString(url), timeout);
  request.setHTTPMethod("POST");
  request.setValue("application/ipp", "Content-Type");
  request.setHTTPBody(foundation::Data(body.begin(), body.end()));
  return request;
}

// Calling start() is harmless even if the load has started, since a second call returns at once.
// With neither a queue nor a schedule the connection puts itself on the current loop in the
// default mode, the one runUntil() runs here.
std::shared_ptr<URLConnection> load(const URLRequest& request, const std::shared_ptr<Recorder>& recorder) {
  auto connection = URLConnection::connectionWithRequest(request, recorder);
  connection->start();
  EXPECT_TRUE(runUntil([&] { return recorder->done.load(); }));
  return connection;
}

using Events = std::vector<std::string>;

}  // namespace

TEST(URLConnection, DeliversTheAnswersOfTheServerAsTheyCame) {
  ScriptedHttpServer server([](const HttpRequest& request) {
    if (request.target == "/ok") return HttpReply::ipp({'a', 'n', 's'});
    if (request.target == "/empty") return HttpReply::withStatus(200);
    // The body "m" matters: it shows that a refused redirect keeps the body of its answer as well
    // as its status.
    if (request.target == "/moved") {
      auto reply = HttpReply::withStatus(302);
      reply.headers = {{"Location", "/elsewhere"}};
      reply.body = {'m'};
      return reply;
    }
    // Without a WWW-Authenticate header there is nothing to answer, so the 401 is expected as a
    // plain response and no "challenge" entry.
    if (request.target == "/challenge-without-header") return HttpReply::withStatus(401);
    return HttpReply::withStatus(500);
  });
  ASSERT_TRUE(server.ok());
  struct Case {
    std::string path;
    Events events;
    std::string body;
  } cases[] = {
      {"/ok", {"response 200", "finish"}, "ans"},
      {"/empty", {"response 200", "finish"}, ""},
      {"/broken", {"response 500", "finish"}, ""},
      // A redirect is offered to the delegate and, refused, delivered as it came.
      {"/moved", {"redirect 302", "response 302", "finish"}, "m"},
      {"/challenge-without-header", {"response 401", "finish"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto recorder = std::make_shared<Recorder>();
    load(post(server.url(c.path)), recorder);
    EXPECT_EQ(recorder->events(), c.events);
    EXPECT_EQ(recorder->bodyText(), c.body);
  }
  // The view from the server: each request arrived with its method, type and body whole, and the
  // target of the refused redirect was never asked for.
  for (const auto& request : server.requests()) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(std::string(request.body.begin(), request.body.end()), "hello");
    EXPECT_EQ(request.header("Content-Type"), "application/ipp");
    EXPECT_NE(request.target, "/elsewhere");
  }
  // Every load went over the one connection kept alive.
  EXPECT_EQ(server.connections(), 1);
}

TEST(URLConnection, FollowsARedirectOnlyWhenTheDelegateAnswersARequest) {
  // Answers 307, for which method and body are kept; a 303 would turn the proposal into a GET
  // without a body.
  ScriptedHttpServer server([](const HttpRequest& request) {
    if (request.target != "/moved") return HttpReply::ipp({'n', 'e', 'w'});
    auto reply = HttpReply::withStatus(307);
    reply.headers = {{"Location", "/elsewhere"}};
    return reply;
  });
  auto recorder = std::make_shared<Recorder>();
  // Hands back the proposal unchanged, whose URL is already the resolved target.
  recorder->onRedirect = [](const URLRequest& request) { return request; };
  load(post(server.url("/moved")), recorder);
  // No "response 307" appears: the answer of a redirect that is followed is not delivered.
  EXPECT_EQ(recorder->events(), (Events{"redirect 307", "response 200", "finish"}));
  EXPECT_EQ(recorder->bodyText(), "new");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/elsewhere");
  // The body given as data goes out again in full without the delegate being asked for it.
  EXPECT_EQ(std::string(requests[1].body.begin(), requests[1].body.end()), "hello");
}

TEST(URLConnection, FailuresCarryTheirURLLoadingCodes) {
  ScriptedHttpServer silent([](const HttpRequest&) {
    HttpReply reply;
    reply.silent = true;
    return reply;
  });
  const std::string refused = "http://127.0.0.1:" + std::to_string(testsupport::freeLoopbackPort()) + "/";
  // One case for each stage: no connection, a connection without an answer within 1 s, and a
  // scheme that HTTP loading does not handle.
  struct Case {
    std::string url;
    double timeout;
    int code;
  } cases[] = {
      {refused, 10, kURLErrorCannotConnectToHost},
      {silent.url("/ipp/print"), 1, kURLErrorTimedOut},
      {"ftp://127.0.0.1/x", 10, kURLErrorUnsupportedURL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto recorder = std::make_shared<Recorder>();
    load(post(c.url, "x", c.timeout), recorder);
    // The failure is the sole event, so no response came before it.
    EXPECT_EQ(recorder->events(), (Events{"fail " + std::to_string(c.code)}));
    ASSERT_TRUE(recorder->failure);
    EXPECT_EQ(recorder->failure->domain(), kURLErrorDomain);
    // The error names the URL of the request, in the same text as it was given.
    EXPECT_EQ(recorder->failure->userInfo().get(foundation::kURLErrorKey).stringValue(), c.url);
  }
}

TEST(URLConnection, SendsAStreamBodyChunkedAndWhole) {
  testsupport::TempDir dir;
  std::string document(300000, '\0');
  // The values repeat every 251 bytes, a length that does not divide common buffer sizes. A lost
  // block therefore shows: 4096 bytes are 16 times 251 plus 80, so all that follows would be
  // shifted by 80 places in the pattern.
  for (std::size_t i = 0; i < document.size(); ++i) document[i] = static_cast<char>(i * 7 % 251);
  testsupport::writeFile(dir / "document", document);
  ScriptedHttpServer server([](const HttpRequest&) { return HttpReply::withStatus(200); });
  auto request = post(server.url("/ipp/print"));
  request.setValue("chunked", "Transfer-Encoding");
  // The stream takes the place of the "hello" that post() has set; the server must receive the
  // document and nothing else.
  request.setHTTPBodyStream(foundation::InputStream::inputStreamWithFileAtPath(dir / "document"));
  auto recorder = std::make_shared<Recorder>();
  load(request, recorder);
  EXPECT_EQ(recorder->events(), (Events{"response 200", "finish"}));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].chunked);
  // An Expect header would ask the server for an interim answer before the body is sent.
  EXPECT_FALSE(requests[0].header("Expect"));
  // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of 300000 bytes.
  EXPECT_TRUE(std::string(requests[0].body.begin(), requests[0].body.end()) == document);
}

TEST(URLConnection, AuthenticationChallengesTakeACredentialOrDeliverTheAnswer) {
  ScriptedHttpServer server([](const HttpRequest& request) {
    // "user:secret"
    if (request.header("Authorization") == "Basic dXNlcjpzZWNyZXQ=") return HttpReply::ipp({'i', 'n'});
    // Any other request, with a wrong credential or none, gets the same 401 with a body, so a
    // rejected credential leads to a new challenge.
    auto reply = HttpReply::withStatus(401);
    reply.headers = {{"WWW-Authenticate", "Basic realm=\"Printer\""}};
    reply.body = {'n', 'o'};
    return reply;
  });
  {
    SCOPED_TRACE("cancelled");
    auto recorder = std::make_shared<Recorder>();
    recorder->onChallenge = [](const foundation::URLAuthenticationChallenge& challenge) {
      challenge.sender()->cancelAuthenticationChallenge(challenge);
    };
    load(post(server.url("/ipp/print")), recorder);
    // Cancelling an HTTP challenge is no failure: the 401 that was held back is delivered with its
    // body "no".
    EXPECT_EQ(recorder->events(), (Events{"challenge Basic 0", "response 401", "finish"}));
    EXPECT_EQ(recorder->bodyText(), "no");
    EXPECT_EQ(recorder->lastSpace.realm, "Printer");
    EXPECT_EQ(recorder->lastSpace.host, "127.0.0.1");
    EXPECT_EQ(recorder->lastSpace.port, server.port());
  }
  {
    SCOPED_TRACE("wrong, then right, credential; the stream body is asked for again");
    auto recorder = std::make_shared<Recorder>();
    int answers = 0;
    // Answers "wrong" the first time and "secret" from then on.
    recorder->onChallenge = [&](const foundation::URLAuthenticationChallenge& challenge) {
      challenge.sender()->useCredential({"user", ++answers == 1 ? "wrong" : "secret"}, challenge);
    };
    // Differs from the first stream's "first", so the last request shows which stream was sent.
    recorder->newBody = {'a', 'g', 'a', 'i', 'n'};
    auto request = post(server.url("/ipp/print"));
    request.setHTTPBodyStream(foundation::InputStream::inputStreamWithData({'f', 'i', 'r', 's', 't'}));
    load(request, recorder);
    // The first challenge counts 0 failures, as no credential had been sent; the second counts 1
    // for the rejected "wrong". Each credential is followed by "new body", because the earlier
    // attempt may have read the stream.
    EXPECT_EQ(recorder->events(), (Events{"challenge Basic 0", "new body", "challenge Basic 1", "new body",
                                          "response 200", "finish"}));
    EXPECT_EQ(recorder->bodyText(), "in");
    auto requests = server.requests();
    // One request without a credential, one with the wrong and one with the right one make at
    // least three.
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(std::string(requests.back().body.begin(), requests.back().body.end()), "again");
  }
}

TEST(URLConnection, AnUntrustedServerCertificateIsTheDelegatesToAccept) {
  ScriptedHttpServer server([](const HttpRequest& request) {
    // The body tells over which kind of connection the answer came.
    return HttpReply::ipp(request.secure ? foundation::Data{'t', 'l', 's'} : foundation::Data{'p'});
  });
  const std::string url = server.url("/ipp/print", "https");
  {
    SCOPED_TRACE("by default refused");
    auto recorder = std::make_shared<Recorder>();
    load(post(url), recorder);
    // With onChallenge unset the default goes on without a credential, which for a certificate
    // means the load fails.
    EXPECT_EQ(recorder->events(), (Events{"challenge ServerTrust 0", "fail -1202"}));
  }
  {
    SCOPED_TRACE("cancelled");
    auto recorder = std::make_shared<Recorder>();
    recorder->onChallenge = [](const foundation::URLAuthenticationChallenge& challenge) {
      challenge.sender()->cancelAuthenticationChallenge(challenge);
    };
    load(post(url), recorder);
    // The code differs from the one above, so a caller can tell a cancelled question from a
    // certificate that was not accepted. Unlike a 401, there is no answer to deliver instead.
    EXPECT_EQ(recorder->events(), (Events{"challenge ServerTrust 0", "fail -1012"}));
  }
  {
    SCOPED_TRACE("accepted, for that exchange only");
    // The second round must be asked again; if an acceptance were remembered, its "challenge
    // ServerTrust 0" would be absent.
    for (int i = 0; i < 2; ++i) {
      auto recorder = std::make_shared<Recorder>();
      recorder->onChallenge = [](const foundation::URLAuthenticationChallenge& challenge) {
        // An empty credential is enough: for a certificate the choice to use one counts, not what
        // it contains.
        challenge.sender()->useCredential({}, challenge);
      };
      load(post(url), recorder);
      EXPECT_EQ(recorder->events(), (Events{"challenge ServerTrust 0", "response 200", "finish"}));
      EXPECT_EQ(recorder->bodyText(), "tls");
    }
  }
  // Nothing was sent in the clear, not even after a refusal.
  for (const auto& request : server.requests()) EXPECT_TRUE(request.secure);
}

TEST(URLConnection, CallbacksComeOnTheScheduledModeOrTheQueue) {
  ScriptedHttpServer server([](const HttpRequest&) { return HttpReply::ipp({'x'}); });
  {
    SCOPED_TRACE("run loop mode");
    auto recorder = std::make_shared<Recorder>();
    auto connection = URLConnection::connectionWithRequest(post(server.url("/")), recorder);
    // Scheduling before start() keeps start() from adding the default mode, in which the callbacks
    // would then come too.
    connection->scheduleInRunLoop(foundation::RunLoop::current(), "test.private");
    connection->start();
    // Not in the default mode...
    EXPECT_FALSE(runUntil([&] { return recorder->done.load(); }, foundation::kDefaultRunLoopMode, 0.5));
    EXPECT_TRUE(recorder->events().empty());
    // ...but in the scheduled one.
    EXPECT_TRUE(runUntil([&] { return recorder->done.load(); }, "test.private"));
    EXPECT_EQ(recorder->events(), (Events{"response 200", "finish"}));
    EXPECT_EQ(recorder->thread, std::this_thread::get_id());
  }
  {
    SCOPED_TRACE("operation queue");
    // Must be set before start(), which otherwise schedules the connection on the current run
    // loop.
    auto queue = std::make_shared<foundation::OperationQueue>("test.delegate");
    auto recorder = std::make_shared<Recorder>();
    auto connection = URLConnection::connectionWithRequest(post(server.url("/")), recorder);
    connection->setDelegateQueue(queue);
    connection->start();
    EXPECT_TRUE(testsupport::waitUntil([&] { return recorder->done.load(); }, std::chrono::seconds(10)));
    // done is set inside the last callback, so the operation around it may still be running; this
    // waits until it has returned.
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(recorder->events(), (Events{"response 200", "finish"}));
    EXPECT_NE(recorder->thread, std::this_thread::get_id());
  }
}

TEST(URLConnection, NothingIsToldAfterCancel) {
  ScriptedHttpServer server([](const HttpRequest&) { return HttpReply::ipp({'x'}); });
  // Watches the delegate without keeping it alive, to see whether the connection lets go of it.
  std::weak_ptr<Recorder> weakRecorder;
  {
    auto recorder = std::make_shared<Recorder>();
    weakRecorder = recorder;
    auto connection = URLConnection::connectionWithRequest(post(server.url("/")), recorder);
    connection->start();
    // With the request at the server, an answer may already be queued for the loop when cancel()
    // comes; cancel() has to drop that as well.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !server.requests().empty(); }, std::chrono::seconds(10)));
    connection->cancel();
    // Lets a delivery posted before the cancel have its turn and find nothing to deliver.
    runUntil([] { return false; }, foundation::kDefaultRunLoopMode, 0.3);
    EXPECT_TRUE(recorder->events().empty());
  }
  // The delegate is let go once the load is over.
  runUntil([&] { return weakRecorder.expired(); }, foundation::kDefaultRunLoopMode, 2);
  // The release is itself posted to the run loop, so the loop had to run once more after the
  // block.
  EXPECT_TRUE(weakRecorder.expired());
}

// Webline access objects against the scripted loopback server.
#include "webline/ADMHTTPAccess.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "foundation/run_loop.h"
#include "testsupport/http_server.h"
#include "testsupport/testsupport.h"
#include "urlloading/url_request.h"
#include "webline/ADMHTTPServiceFactory.h"

using testsupport::HttpReply;
using testsupport::HttpRequest;

namespace {

// Runs access objects made by the factory against a scripted loopback server and checks what
// reaches a recording delegate. Each test schedules its POST requests with a recorder, then pumps
// the current run loop for a bounded time, because outcomes are delivered from that loop. The
// recorder counts results and failures in one counter, so a count of one means a single outcome of
// either kind, and zero means that neither callback ran.
class Recorder : public ADMHTTPAccessDelegate {
 public:
  void HTTPProviderDidPerformRequest(ADMHTTPAccess&, const std::shared_ptr<ADMHTTPRequest>&,
                                     const ADMHTTPResult& result) override {
    ++calls;
    code = result.HTTPResponse().code;
    data = result.data();
  }
  void HTTPProviderRequestDidFailedWithError(ADMHTTPAccess&, const std::shared_ptr<ADMHTTPRequest>&,
                                             const foundation::Error& e) override {
    ++calls;
    error = e;
  }
  int calls = 0;
  int code = 0;
  // Stays empty when the request did not collect its response, which differs from a collected body
  // of zero bytes such as the 404's.
  std::optional<foundation::Data> data;
  std::optional<foundation::Error> error;
};

// Pumps one mode in slices of at most 10 ms so that done is looked at again between them. Without
// a done function the whole time is spent, which is how the tests show that nothing further
// arrives.
void run(const std::string& mode, double seconds, const std::function<bool()>& done = [] { return false; }) {
  auto loop = foundation::RunLoop::current();
  auto end = foundation::Date::now().addingTimeInterval(seconds);
  while (!done() && foundation::Date::now() < end)
    loop->runMode(mode, foundation::Date::now().addingTimeInterval(0.01), true);
}

// Any target not named here gets the body "ok", which is what the /ipp/print cases expect. The
// /moved reply points to /elsewhere, a target the first test later checks was never asked for.
HttpReply script(const HttpRequest& request) {
  if (request.target == "/silent") {
    HttpReply reply;
    reply.silent = true;
    return reply;
  }
  if (request.target == "/moved") {
    auto reply = HttpReply::withStatus(301);
    reply.headers = {{"Location", "/elsewhere"}};
    return reply;
  }
  if (request.target == "/missing") return HttpReply::withStatus(404);
  return HttpReply::ipp({'o', 'k'});
}

}  // namespace

TEST(ADMHTTPAccess, PerformsRequestsTowardsTheirURLsHostAndPort) {
  testsupport::ScriptedHttpServer server(script);
  // A port on which nothing listens, so that the connection is refused. It also differs from the
  // server's port, so one access object has to follow each URL rather than a fixed address.
  const std::string refused = "http://127.0.0.1:" + std::to_string(testsupport::freeLoopbackPort()) + "/";
  // An errorCode of 0 selects the checks for a result. For body, nullopt means that no data may be
  // delivered, while "" means that data must be there and be empty.
  struct Case {
    std::string url;
    bool collects;
    int code;              // HTTP status of the result; 0 for a failure
    int errorCode;
    std::optional<std::string> body;
  } cases[] = {
      {server.url("/ipp/print"), true, 200, 0, "ok"},
      {server.url("/ipp/print"), false, 200, 0, std::nullopt},
      {server.url("/missing"), true, 404, 0, ""},
      {server.url("/moved"), true, 301, 0, ""},
      {server.url("/silent"), true, 0, kDMHTTPAccessErrorTimedOut, std::nullopt},
      {refused, true, 0, kDMHTTPAccessErrorCouldNotConnect, std::nullopt},
      {server.url("/ipp/print", "https"), true, 0, kDMHTTPAccessErrorSecureTransportFailed, std::nullopt},
  };
  ADMHTTPServiceFactory factory;
  // The one-second timeout ends the /silent case well within the ten seconds that the loop below
  // waits.
  auto access = factory.HTTPAccessProviderWithServiceInfo(nullptr, "IPP", {{kDMHTTPAccessOperationTimeoutKey, 1.0}});
  ASSERT_TRUE(access);
  access->scheduleInRunLoop(foundation::RunLoop::current(), "test.webline");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto request = ADMHTTPRequest::requestWithMethod("POST", *foundation::Url::fromString(c.url));
    request->setData({'b', 'o', 'd', 'y'});
    request->setHTTPHeaders({{"Content-Type", "application/ipp"}});
    request->setCollectsResponseData(c.collects);
    auto recorder = std::make_shared<Recorder>();
    access->scheduleRequest(request, recorder);
    // Time enough for a loopback reply to arrive, so a delivery in the wrong mode would show up in
    // the count.
    run(foundation::kDefaultRunLoopMode, 0.1);
    EXPECT_EQ(recorder->calls, 0);  // only in the mode scheduled
    run("test.webline", 10, [&] { return recorder->calls > 0; });
    // Keeps pumping after the first report so that a second one for the same request would be
    // caught.
    run("test.webline", 0.05);
    EXPECT_EQ(recorder->calls, 1);
    // A failure leaves the recorder's code at its initial 0, which is what the failing cases list,
    // so one check serves both kinds.
    EXPECT_EQ(recorder->code, c.code);
    if (c.errorCode) {
      ASSERT_TRUE(recorder->error);
      EXPECT_TRUE(recorder->error->is(kDMHTTPAccessErrorDomain, c.errorCode)) << recorder->error->description();
    } else {
      EXPECT_EQ(recorder->data.has_value(), c.body.has_value());
      if (c.body && recorder->data) {
        EXPECT_EQ(std::string(recorder->data->begin(), recorder->data->end()), *c.body);
      }
    }
  }
  // Looks at the requests of all cases together: the 301 was handed back instead of being
  // followed, and each body arrived as it was set.
  for (const auto& request : server.requests()) {
    EXPECT_NE(request.target, "/elsewhere");
    EXPECT_EQ(std::string(request.body.begin(), request.body.end()), "body");
  }
  EXPECT_FALSE(factory.HTTPAccessProviderWithServiceInfo(nullptr, "", {}));
}

TEST(ADMHTTPAccess, SecureTransportAndTrustComeFromTheParameters) {
  testsupport::ScriptedHttpServer server([](const HttpRequest& request) {
    return HttpReply::ipp(request.secure ? foundation::Data{'s'} : foundation::Data{'p'});
  });
  ADMHTTPServiceFactory factory;
  auto access = factory.HTTPAccessProviderWithServiceInfo(
      nullptr, "IPP", {{kDMHTTPAccessRequiresSecureTransport, true},
                       {kDMHTTPAccessTrustedCertificatesFile, server.certificatePath()}});
  // The URL is made without the "https" argument that the first test passes, so a reply of 's'
  // shows that the parameter brought about the secure connection.
  auto request = ADMHTTPRequest::requestWithMethod("POST", *foundation::Url::fromString(server.url("/")));
  request->setCollectsResponseData(true);
  auto recorder = std::make_shared<Recorder>();
  access->scheduleRequest(request, recorder);
  // This access was not scheduled in a run loop by the test, and its outcome is expected in the
  // default mode.
  run(foundation::kDefaultRunLoopMode, 10, [&] { return recorder->calls > 0; });
  ASSERT_EQ(recorder->calls, 1);
  // The streamed description is evaluated only when the expectation fails, which is when error
  // holds a value.
  EXPECT_FALSE(recorder->error) << recorder->error->description();
  EXPECT_EQ(recorder->data, foundation::Data{'s'});
}

TEST(ADMHTTPAccess, ACancelledRequestIsNeverReported) {
  testsupport::ScriptedHttpServer server(script);
  ADMHTTPServiceFactory factory;
  auto access = factory.HTTPAccessProviderWithServiceInfo(nullptr, "IPP", {});
  auto request = ADMHTTPRequest::requestWithMethod("POST", *foundation::Url::fromString(server.url("/silent")));
  auto recorder = std::make_shared<Recorder>();
  access->scheduleRequest(request, recorder);
  // Cancelling only after the server has seen the request makes sure that one in flight is
  // cancelled, not one still waiting to be sent.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !server.requests().empty(); }, std::chrono::seconds(10)));
  access->cancelRequest(request);
  // Both callbacks raise the count, so a cancellation reported as an error would fail the check as
  // well.
  run(foundation::kDefaultRunLoopMode, 0.3);
  EXPECT_EQ(recorder->calls, 0);
}

// A device that answers with a body without end: the request fails once the
// collected body passes its limit, with the process's memory bounded.
TEST(ADMHTTPAccess, ACollectedBodyEndsAtItsLimit) {
  // The limit of 8,388,608 bytes equals the size of the /whole body, so a body of exactly the
  // limit must still succeed.
  testsupport::ScopedEnv limit("QX_WEBLINE_MAX_RESPONSE_BYTES", std::to_string(8 * 1024 * 1024));
  testsupport::ScriptedHttpServer server([](const HttpRequest& request) {
    HttpReply reply = HttpReply::ipp({});
    reply.generatedBody = request.target == "/endless" ? HttpReply::kEndless : 8 * 1024 * 1024;
    return reply;
  });
  ADMHTTPServiceFactory factory;
  auto access = factory.HTTPAccessProviderWithServiceInfo(nullptr, "IPP", {});
  // The endless case comes first on the shared access, so the second also shows that it still
  // works after a failure.
  for (const auto& [path, fails] : {std::pair{"/endless", true}, std::pair{"/whole", false}}) {
    SCOPED_TRACE(path);
    auto request = ADMHTTPRequest::requestWithMethod("POST", *foundation::Url::fromString(server.url(path)));
    request->setCollectsResponseData(true);
    auto recorder = std::make_shared<Recorder>();
    testsupport::resetPeakResidentMemory();
    const std::size_t before = testsupport::residentMemory();
    access->scheduleRequest(request, recorder);
    run(foundation::kDefaultRunLoopMode, 30, [&] { return recorder->calls > 0; });
    ASSERT_EQ(recorder->calls, 1);
    // The minimum keeps the unsigned subtraction from wrapping: with 100 MB before and a peak of
    // 90 MB, the growth is 0.
    EXPECT_LT(testsupport::peakResidentMemory() - std::min(before, testsupport::peakResidentMemory()),
              std::size_t{48} * 1024 * 1024 + testsupport::kSanitizerMemoryAllowance);
    if (fails) {
      ASSERT_TRUE(recorder->error);
      EXPECT_TRUE(recorder->error->is(kDMHTTPAccessErrorDomain, kDMHTTPAccessErrorFailed)) << recorder->error->description();
      // The access reports a general failure; only the underlying error tells the passed limit
      // from other causes.
      ASSERT_TRUE(recorder->error->underlyingError());
      EXPECT_EQ(recorder->error->underlyingError()->code(), urlloading::kURLErrorDataLengthExceedsMaximum);
    } else {
      EXPECT_FALSE(recorder->error);
      ASSERT_TRUE(recorder->data);
      EXPECT_EQ(recorder->data->size(), 8u * 1024 * 1024);
    }
  }
}

// The URL-loading transport: HTTP URLs of targets, the body stream, copying
// the document after an answer, and every outcome against the scripted
// loopback server (plain and TLS) and a refused local print server.
#include "ipp/IPPConnectionHandler.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/user_defaults.h"
#include "ipp/ADMIPPHTTPConnectionHandler.h"
#include "ipp/IPPMessageStream.h"
#include "ipp/IPPRequest.h"
#include "ipp/IPPResponse.h"
#include "ipp_test_transport.h"
#include "testsupport/http_server.h"
#include "testsupport/ipp_peers.h"

using H = com_qx_dmf_IPPConnectionHandler;
using R = com_qx_dmf_IPPRequest;
using testsupport::HttpReply;
using testsupport::HttpRequest;

namespace {

foundation::Url url(const std::string& text) { return *foundation::Url::fromString(text); }

// An output stream that takes at most 1000 bytes a write.
class TrickleOutput : public foundation::OutputStream {
 public:
  ssize_t write(const std::uint8_t* buffer, std::size_t length) override {
    std::size_t n = std::min<std::size_t>(length, 1000);
    bytes.insert(bytes.end(), buffer, buffer + n);
    return static_cast<ssize_t>(n);
  }
  foundation::Data bytes;
};

// The answer bytes a test server sends: successful-ok for the request, with
// a status, version and trailing document as asked.
foundation::Data answer(const foundation::Data& request, std::uint16_t status = 0, std::string document = {},
                        std::uint8_t minorVersion = 1) {
  auto bytes = testsupport::HttpRecorder::successfulAnswerFor(request);
  bytes[1] = minorVersion;
  bytes[2] = static_cast<std::uint8_t>(status >> 8);
  bytes[3] = static_cast<std::uint8_t>(status);
  bytes.insert(bytes.end(), document.begin(), document.end());
  return bytes;
}

const std::string kDocument = [] {
  std::string d(100000, '\0');
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<char>(i * 13 % 256);
  return d;
}();

HttpReply script(const HttpRequest& request) {
  const std::string& path = request.target;
  if (path == "/status/401") {
    auto reply = HttpReply::withStatus(401);
    reply.headers = {{"WWW-Authenticate", "Basic realm=\"Printer\""}};
    return reply;
  }
  if (path == "/status/500") return HttpReply::withStatus(500);
  if (path == "/silent") {
    HttpReply reply;
    reply.silent = true;
    return reply;
  }
  if (path == "/redirect") {
    auto reply = HttpReply::withStatus(302);
    reply.headers = {{"Location", "/elsewhere"}};
    return reply;
  }
  if (path == "/upgrade" && !request.secure) return HttpReply::withStatus(426);
  if (path == "/always-426") return HttpReply::withStatus(426);
  if (path == "/empty") return HttpReply::ipp({});
  if (path == "/version-1.0") return HttpReply::ipp(answer(request.body, 0, {}, 0));
  if (path == "/busy") return HttpReply::ipp(answer(request.body, 0x0507));
  if (path == "/document") return HttpReply::ipp(answer(request.body, 0, kDocument));
  return HttpReply::ipp(answer(request.body));
}

enum class Transport { URLLoading, Webline };

// A request delegate that picks the transport, accepts the test server's
// certificate, gives an output for documents and records the order of what
// it hears. Webline trusts the certificate file in its parameters.
class Delegate : public IPPRequestConnectionHandlerProvider {
 public:
  explicit Delegate(Transport transport = Transport::URLLoading, foundation::Dictionary parameters = {})
      : transport(transport), parameters(std::move(parameters)) {}
  std::shared_ptr<com_qx_dmf_IIPPConnectionHandler> connectionHandlerForRequest(const IPPRequestPtr& request,
                                                                                const foundation::Url& target) override {
    if (transport == Transport::URLLoading) return H::connectionForRequest(request, target);
    return std::make_shared<ADMIPPHTTPConnectionHandler>(nullptr, parameters, request, target);
  }
  bool handlesAuthenticationChallenges() const override { return true; }
  void requestDidReceiveAuthenticationChallenge(const IPPRequestPtr&,
                                                const foundation::URLAuthenticationChallenge& challenge) override {
    events.push_back("challenge " + challenge.protectionSpace().authenticationMethod);
    if (acceptCertificates && challenge.protectionSpace().authenticationMethod == urlloading::kAuthenticationMethodServerTrust)
      challenge.sender()->useCredential({}, challenge);
    else
      challenge.sender()->cancelAuthenticationChallenge(challenge);
  }
  std::shared_ptr<foundation::OutputStream> dataStreamForResponse(const IPPResponsePtr&, const IPPRequestPtr&) override {
    events.push_back("output");
    return output;
  }
  void response(const IPPResponsePtr&, const std::shared_ptr<foundation::OutputStream>& stream,
                const IPPRequestPtr&) override {
    events.push_back(stream ? "document" : "no document");
  }
  Transport transport;
  foundation::Dictionary parameters;
  bool acceptCertificates = true;
  std::shared_ptr<TrickleOutput> output = std::make_shared<TrickleOutput>();
  std::vector<std::string> events;
};

struct Outcome {
  int calls = 0;
  IPPResponsePtr response;
  std::optional<foundation::Error> error;
};

// Sends the request with a completion and runs the loop until the outcome,
// then a little longer to see that no second one comes.
Outcome send(const IPPRequestPtr& request, const foundation::Url& target, const std::string& mode = {}) {
  Outcome outcome;
  request->setRunLoop(foundation::RunLoop::current());
  request->setRunLoopMode(mode);
  request->sendTo(target, [&](const IPPRequestPtr&, const IPPResponsePtr& response, const foundation::Error* error) {
    ++outcome.calls;
    outcome.response = response;
    if (error) outcome.error = *error;
  });
  const std::string runMode = mode.empty() ? foundation::kDefaultRunLoopMode : mode;
  auto loop = foundation::RunLoop::current();
  auto run = [&](double seconds, bool untilOutcome) {
    auto end = foundation::Date::now().addingTimeInterval(seconds);
    while (foundation::Date::now() < end && !(untilOutcome && outcome.calls > 0))
      loop->runMode(runMode, foundation::Date::now().addingTimeInterval(0.01), true);
  };
  run(10, true);
  run(0.1, false);
  return outcome;
}

bool somethingListensOn631() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(631);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool listening = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return listening;
}

}  // namespace

TEST(IPPConnectionHandler, MapsTargetsToHTTPURLs) {
  struct Case {
    const char* target;
    bool encrypt;
    const char* expected;
  } cases[] = {
      {"ipp://h/ipp/print", false, "http://h:631/ipp/print"},
      {"ipps://h/", false, "https://h:631/"},
      {"ipp://h:8631", false, "http://h:8631/"},
      {"ipp://localhost/printers/x", false, "http://localhost:631/printers/x"},
      {"ipp://localhost/printers/x", true, "https://localhost:631/printers/x"},
      {"ipps://h:443/ipp", false, "https://h:443/ipp"},
      {"https://h/ipp", false, "https://h:631/ipp"},
      {"ipp://h/printers/my%20printer", false, "http://h:631/printers/my%20printer"},
      {"ipp://h/printers/x/", false, "http://h:631/printers/x/"},
      {"ipp://user:secret@h:0/p?q=1#f", false, "http://h:631/p"},
      {"ipp://[fe80::1]:8000/ipp", false, "http://[fe80::1]:8000/ipp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto mapped = H::HTTPURLForIPPTargetURL(url(c.target), c.encrypt);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->absoluteString(), c.expected);
  }
  EXPECT_FALSE(H::HTTPURLForIPPTargetURL(url("ipp:/no-host"), false));
}

TEST(IPPConnectionHandler, MessageStreamGivesTheHeaderThenTheDocument) {
  foundation::Data header(100, 0x11);
  auto stream = com_qx_dmf_IPPMessageStream::initWithMessageHeader(
      header, foundation::InputStream::inputStreamWithData(foundation::Data(50, 0x22)));
  stream->open();
  std::uint8_t buffer[64];
  std::vector<ssize_t> reads;
  foundation::Data all;
  while (true) {
    ssize_t n = stream->read(buffer, sizeof buffer);
    reads.push_back(n);
    if (n <= 0) break;
    all.insert(all.end(), buffer, buffer + n);
  }
  EXPECT_EQ(reads, (std::vector<ssize_t>{64, 36, 50, 0}));
  EXPECT_EQ(all.size(), 150u);
  EXPECT_EQ(all[99], 0x11);
  EXPECT_EQ(all[100], 0x22);
  const std::uint8_t* direct = nullptr;
  std::size_t length = 0;
  EXPECT_FALSE(stream->getBuffer(&direct, &length));
  EXPECT_FALSE(com_qx_dmf_IPPMessageStream::initWithMessageHeader({}, nullptr));
  auto alone = com_qx_dmf_IPPMessageStream::initWithMessageHeader(header, nullptr);
  alone->open();
  EXPECT_EQ(alone->read(buffer, sizeof buffer), 64);
}

TEST(IPPConnectionHandler, TransferWritesEveryChunkWhole) {
  auto input = foundation::InputStream::inputStreamWithData(foundation::Data(kDocument.begin(), kDocument.end()));
  input->open();
  TrickleOutput output;
  output.open();
  com_qx_dmf_transferContentsTo(*input, &output);
  EXPECT_TRUE(std::string(output.bytes.begin(), output.bytes.end()) == kDocument);
  com_qx_dmf_transferContentsTo(*input, nullptr);  // nothing for no output
}

class BothTransports : public testing::TestWithParam<Transport> {};
INSTANTIATE_TEST_SUITE_P(IPPConnectionHandler, BothTransports, testing::Values(Transport::URLLoading, Transport::Webline),
                         [](const testing::TestParamInfo<Transport>& info) {
                           return info.param == Transport::Webline ? "Webline" : "URLLoading";
                         });

TEST_P(BothTransports, EveryAnswerOfTheServerEndsTheRequestOnce) {
  const bool webline = GetParam() == Transport::Webline;
  testsupport::ScriptedHttpServer server(script);
  ASSERT_TRUE(server.ok());
  const int refusedPort = testsupport::freeLoopbackPort();
  auto target = [&](const std::string& path, const std::string& scheme = "ipp") {
    const int port = path == "/refused" ? refusedPort : server.port();
    return url(scheme + "://127.0.0.1:" + std::to_string(port) + path);
  };
  struct Case {
    std::string path;
    std::string scheme;
    double timeout;
    int status;                 // IPP status of the error; 0 for an answer without error
    std::string underDomain;    // of the error underneath; empty for none
    int underCode;
    bool response;
  } cases[] = {
      {"/ipp/print", "ipp", 10, 0, "", 0, true},
      {"/status/401", "ipp", 10, 0x0403, kIPPHTTPErrorDomain, 401, false},
      {"/status/500", "ipp", 10, 0x0502, kIPPHTTPErrorDomain, 500, false},
      {"/silent", "ipp", 1, webline ? 0x0504 : 0x0405, webline ? kDMHTTPAccessErrorDomain : urlloading::kURLErrorDomain,
       webline ? kDMHTTPAccessErrorTimedOut : -1001, false},
      {"/refused", "ipp", 10, webline ? 0x0504 : 0x0502, webline ? kDMHTTPAccessErrorDomain : urlloading::kURLErrorDomain,
       webline ? kDMHTTPAccessErrorCouldNotConnect : -1004, false},
      {"/redirect", "ipp", 10, 0x0502, kIPPHTTPErrorDomain, 302, false},
      {"/upgrade", "ipp", 10, 0, "", 0, true},
      {"/always-426", "ipp", 10, 0x0502, kIPPHTTPErrorDomain, 426, false},
      {"/empty", "ipp", 10, 0x0500, "", 0, false},
      {"/version-1.0", "ipp", 10, 0x0500, "", 0, false},
      {"/busy", "ipp", 10, 0x0507, "", 0, true},
      {"/ipp/print", "ipps", 10, 0, "", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scheme + " " + c.path);
    auto request = R::printerAttributesRequest(target(c.path, c.scheme));
    request->setTimeoutInterval(c.timeout);
    auto delegate = std::make_shared<Delegate>(
        GetParam(), foundation::Dictionary{{kDMHTTPAccessTrustedCertificatesFile, server.certificatePath()}});
    request->setDelegate(delegate);
    auto outcome = send(request, target(c.path, c.scheme));
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(bool(outcome.response), c.response);
    if (c.status == 0) {
      EXPECT_FALSE(outcome.error) << outcome.error->description();
      continue;
    }
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->domain(), kIPPErrorDomain);
    EXPECT_EQ(outcome.error->code(), c.status);
    auto under = outcome.error->underlyingError();
    if (c.underDomain.empty()) {
      EXPECT_FALSE(under);
    } else {
      ASSERT_TRUE(under);
      EXPECT_TRUE(under->is(c.underDomain, c.underCode)) << under->description();
    }
    if (c.status == 0x0500) {
      EXPECT_TRUE(outcome.error->userInfo().empty());
    }
  }
  int elsewhere = 0, upgrades = 0, always426 = 0;
  for (const auto& request : server.requests()) {
    elsewhere += request.target == "/elsewhere";
    upgrades += request.target == "/upgrade";
    always426 += request.target == "/always-426";
    if (request.target == "/upgrade" || request.target == "/always-426") {
      EXPECT_EQ(request.header("Content-Type"), "application/ipp");
    }
  }
  EXPECT_EQ(elsewhere, 0);  // the redirect was not followed
  EXPECT_EQ(upgrades, 2);   // once plain, once over TLS
  EXPECT_EQ(always426, 2);  // and no more
}

TEST(IPPConnectionHandler, AnUntrustedCertificateIsTheRequestDelegatesToAccept) {
  testsupport::ScriptedHttpServer server(script);
  const auto target = url("ipps://127.0.0.1:" + std::to_string(server.port()) + "/ipp/print");
  for (bool accept : {false, true}) {
    SCOPED_TRACE(accept);
    auto request = R::printerAttributesRequest(target);
    auto delegate = std::make_shared<Delegate>();
    delegate->acceptCertificates = accept;
    request->setDelegate(delegate);
    auto outcome = send(request, target);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(delegate->events.front(), "challenge ServerTrust");
    if (accept) {
      EXPECT_TRUE(outcome.response);
      EXPECT_FALSE(outcome.error);
    } else {
      ASSERT_TRUE(outcome.error);
      EXPECT_EQ(outcome.error->code(), 0x0402);
      EXPECT_TRUE(outcome.error->underlyingError()->is(urlloading::kURLErrorDomain, -1012));
    }
  }
  // Without a delegate taking challenges, the certificate is refused.
  auto request = R::printerAttributesRequest(target);
  auto outcome = send(request, target);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code(), 0x0402);
  // Webline refuses a certificate it was not told to trust.
  request = R::printerAttributesRequest(target);
  auto webline = std::make_shared<Delegate>(Transport::Webline);
  request->setDelegate(webline);
  outcome = send(request, target);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code(), 0x0502);
  EXPECT_TRUE(outcome.error->underlyingError()->is(kDMHTTPAccessErrorDomain, kDMHTTPAccessErrorSecureTransportFailed));
  EXPECT_TRUE(webline->events.empty());
}

TEST_P(BothTransports, DocumentsGoBothWaysWhole) {
  testsupport::ScriptedHttpServer server(script);
  const auto target = url("ipp://127.0.0.1:" + std::to_string(server.port()) + "/document");
  class Sender : public Delegate {
   public:
    std::shared_ptr<foundation::InputStream> dataStreamForRequest(const IPPRequestPtr&) override {
      return foundation::InputStream::inputStreamWithData(foundation::Data(kDocument.begin(), kDocument.end()));
    }
  };
  auto request = R::jobPrintRequest(target);
  auto delegate = std::make_shared<Sender>();
  delegate->transport = GetParam();
  request->setDelegate(delegate);
  auto outcome = send(request, target);
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_TRUE(outcome.response);
  EXPECT_FALSE(outcome.error);
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"output", "document"}));
  EXPECT_TRUE(std::string(delegate->output->bytes.begin(), delegate->output->bytes.end()) == kDocument);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].chunked);
  auto header = request->dataRepresentation();
  ASSERT_EQ(requests[0].body.size(), header->size() + kDocument.size());
  EXPECT_TRUE(std::equal(header->begin(), header->end(), requests[0].body.begin()));
}

TEST_P(BothTransports, ARequestThatCannotBeWrittenIsNotSent) {
  testsupport::ScriptedHttpServer server(script);
  const auto target = url("ipp://127.0.0.1:" + std::to_string(server.port()) + "/ipp/print");
  auto request = R::printerAttributesRequest(target);
  auto delegate = std::make_shared<Delegate>(GetParam());
  request->setDelegate(delegate);
  request->addOperationValue(com_qx_dmf_IPPValue::integerWithInteger(1LL << 40), "too-big");
  auto outcome = send(request, target);
  EXPECT_EQ(outcome.calls, 1);
  ASSERT_TRUE(outcome.error);
  EXPECT_EQ(outcome.error->code(), 0x0400);
  EXPECT_EQ(outcome.error->localizedFailureReason(), "Number 1099511627776 does not fit the 32 bits of an IPP value");
  EXPECT_TRUE(server.requests().empty());
}

TEST_P(BothTransports, OutcomesComeInTheRequestsModeAndNeverAfterCancel) {
  testsupport::ScriptedHttpServer server(script);
  const auto target = url("ipp://127.0.0.1:" + std::to_string(server.port()) + "/ipp/print");
  auto delegate = std::make_shared<Delegate>(GetParam());
  auto request = R::printerAttributesRequest(target);
  request->setDelegate(delegate);
  auto outcome = send(request, target, "test.private");
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_TRUE(outcome.response);

  auto silent = url("ipp://127.0.0.1:" + std::to_string(server.port()) + "/silent");
  auto cancelled = R::printerAttributesRequest(silent);
  cancelled->setDelegate(delegate);
  cancelled->setTimeoutInterval(1);
  int calls = 0;
  cancelled->sendTo(silent, [&](const IPPRequestPtr&, const IPPResponsePtr&, const foundation::Error*) { ++calls; });
  ASSERT_TRUE(testsupport::waitUntil([&] { return !server.requests().empty() && server.requests().back().target == "/silent"; },
                                     std::chrono::seconds(10)));
  cancelled->cancel();
  auto loop = foundation::RunLoop::current();
  auto end = foundation::Date::now().addingTimeInterval(1.5);
  while (foundation::Date::now() < end)
    loop->runMode(foundation::kDefaultRunLoopMode, foundation::Date::now().addingTimeInterval(0.01), true);
  EXPECT_EQ(calls, 0);
}

TEST(IPPConnectionHandler, ARefusedLocalPrintServerIsWokenTwiceThenReported) {
  if (somethingListensOn631()) GTEST_SKIP() << "a server listens on 127.0.0.1:631";
  testsupport::TempDir dir;
  testsupport::ScopedEnv log("QX_CUPS_STUB_LOG", dir / "calls");
  foundation::UserDefaults::standard().registerDefaults({{H::kCUPSLibraryPathKey, QX_CUPS_STUB_PATH}});
  struct Case {
    std::string target;
    int wakeUps;
  } cases[] = {
      {"ipp://127.0.0.1:631/printers/x", 2},
      {"ipp://127.0.0.1:" + std::to_string(testsupport::freeLoopbackPort()) + "/printers/x", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    ::unlink((dir / "calls").c_str());
    auto request = R::printerAttributesRequest(url(c.target));
    auto outcome = send(request, url(c.target));
    EXPECT_EQ(outcome.calls, 1);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code(), 0x0502);
    EXPECT_TRUE(outcome.error->underlyingError()->is(urlloading::kURLErrorDomain, -1004));
    std::string calls = testsupport::fileExists(dir / "calls") ? testsupport::readFile(dir / "calls") : "";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), c.wakeUps);
  }
  foundation::UserDefaults::standard().registerDefaults({{H::kCUPSLibraryPathKey, "libcups.so.2"}});
}

// Printer, job and device-ID objects through Core: registration with the
// provider registry (this program links the IPP library, so it is loaded
// before Core's first lookup), the printer URI, and reads from the printer
// emulator and the scripted server on the caller's run loop.
#include <gtest/gtest.h>

#include <set>

#include "core/device/ADMBaseFactory.h"
#include "core/runtime/ADMPlugInManager.h"
#include "foundation/notification_center.h"
#include "ipp/ADMIPPDeviceIDProvider.h"
#include "ipp/ADMIPPObjectImp.h"
#include "ipp/ADMIPPSchedulableOperation.h"
#include "ipp/ADMIPPServiceFactory.h"
#include "ipp/IPPResponse.h"
#include "testsupport/http_server.h"
#include "testsupport/ipp_peers.h"

using foundation::Dictionary;
using testsupport::HttpReply;
using testsupport::HttpRequest;

namespace {

// The build supplies the directory through a macro. The tests take document.pdf from it as the
// print job handed to ipptool.
const std::string kData = QX_TEST_DATA_DIR;
// A run loop mode of the tests' own. What is scheduled in it stays quiet while the loop runs in
// the default mode, and that lets a test tell the two apart.
const std::string kMode = "test.ipp.objects";

std::shared_ptr<ADMServiceInfo> ippService(const std::string& host, int port, const std::string& path = "ipp/print") {
  return ADMServiceInfo::serviceInfoWithSpec(
      Dictionary{{kURIProp, "ipp://" + (host.empty() ? std::string("localhost") : host) + ":" + std::to_string(port) + "/" + path},
                 {kConnectionTypeProp, kIPPConnectionType},
                 {kServiceNameProp, "IPP"},
                 {kParamsProp, Dictionary{{kHostNameParam, host},
                                          {kIPPortParam, port},
                                          {kIPPResourcePathParam, path},
                                          {kURISchemeParam, "ipp"}}}});
}

// Asks Core's registry for a provider instead of constructing the class, so the tests also depend
// on the registration. The result is null when the provider found is not an IDMIPPPrinter, hence
// the assertion after most calls.
std::shared_ptr<IDMIPPPrinter> printerFor(const std::shared_ptr<ADMServiceInfo>& service) {
  return std::dynamic_pointer_cast<IDMIPPPrinter>(
      ADMBaseFactory::serviceProviderForProtocol(IDMIPPPrinter::protocol(), service));
}

// Runs the current run loop in `mode` until done() holds or the time is up.
bool runIn(const std::string& mode, const std::function<bool()>& done, double seconds = 20) {
  // The loop is that of the calling thread, the same one the tests schedule their printers on.
  auto loop = foundation::RunLoop::current();
  auto end = foundation::Date::now().addingTimeInterval(seconds);
  // Each pass waits 10 ms at most, so done() is asked again soon even if no event arrives. A
  // predicate that stays false turns this into a plain wait of the given length.
  while (!done() && foundation::Date::now() < end)
    loop->runMode(mode, foundation::Date::now().addingTimeInterval(0.01), true);
  // Asked once more, so that a condition met during the last pass still counts although the time
  // is up.
  return done();
}

// Holds the outcome of one asynchronous read. Counting the calls lets a test tell a completion
// that never came from one that came twice, and a fresh object per request keeps outcomes apart.
struct Read {
  int calls = 0;
  std::optional<DMIPPAttributes> attributes;
  std::optional<foundation::Error> error;
  DMIPPAttributesCompletion completion() {
    // The closure keeps a plain pointer to this object, so the Read must stay where it is until
    // the request has completed or been cancelled.
    return [this](const std::optional<DMIPPAttributes>& a, const std::optional<foundation::Error>& e) {
      ++calls;
      attributes = a;
      error = e;
    };
  }
};

// A missing attribute and one that is not a string both give an empty text, so comparing with a
// non-empty expectation fails cleanly instead of following a null pointer.
std::string stringOf(const DMIPPAttributes& attributes, const std::string& name) {
  const auto* value = attributes.find(name);
  return value && value->string() ? *value->string() : std::string();
}

// Takes a well-formed successful answer to the request and changes its status alone, so what the
// client reports can come from nothing but the status.
HttpReply answerWithStatus(const HttpRequest& request, std::uint16_t status) {
  auto bytes = testsupport::HttpRecorder::successfulAnswerFor(request.body);
  // An IPP answer starts with two version bytes, then the status with its high byte first: 0x0507
  // puts 0x05 in byte 2 and 0x07 in byte 3.
  bytes[2] = static_cast<std::uint8_t>(status >> 8);
  bytes[3] = static_cast<std::uint8_t>(status);
  return HttpReply::ipp(bytes);
}

}  // namespace

// Covers the path from a service description to a printer object: the lookup by protocol, the
// class that answers it and the copy made from the result. No attributes are requested here.
TEST(ADMIPPServiceFactory, RegistersItsPrinterMakerBeforeCoresFirstLookup) {
  auto service = ippService("127.0.0.1", 631);
  ASSERT_TRUE(service);
  auto printer = printerFor(service);
  ASSERT_TRUE(printer);
  // The protocol alone could be met by another class, so the cast pins down the implementation
  // that the registry picked.
  EXPECT_TRUE(std::dynamic_pointer_cast<ADMIPPPrinterImp>(printer));
  EXPECT_TRUE(ADMIPPServiceFactory::isRegistered());
  // Compares pointers: the printer hands back the very service object it was made from, not an
  // equal one.
  EXPECT_EQ(printer->serviceInfo(), service);
  // A copy is a new printer for the same service.
  auto copy = printer->copyPrinter();
  ASSERT_TRUE(copy);
  // The copy has to be a separate object and yet equal by isEqual, so identity and equality are
  // checked apart.
  EXPECT_NE(copy, printer);
  EXPECT_TRUE(std::dynamic_pointer_cast<ADMIPPPrinterImp>(copy)->isEqual(*std::dynamic_pointer_cast<ADMIPPPrinterImp>(printer)));
}

namespace {
// Adds nothing to its base. Its type is all the test needs to recognise which class the registry
// instantiated.
class MockPrinter final : public ADMServiceInterfaceImp {};
// Answers null for any protocol name. The printer class is named in the factories dictionary of
// the mock registration instead.
class MockIOProvider final : public foundation::Object, public ADMIOProvider {
 public:
  DMClassRef implementorClassForProtocolWithName(std::string_view) override { return nullptr; }
};
// Registers the class by name when the program's static objects are built. The name must match the
// one in the mock registration of the test below, which refers to the class by that string alone,
// and the initializer entry lets the class be made from a service.
const foundation::ClassRegistration<MockPrinter> kMockPrinter{
    {.name = "QXIPPMockPrinter",
     .protocols = {"IDMIPPPrinter", "ADMInterface", "ADMInterfaceInitialization"},
     .initializers = {{kDMInitWithServiceInfo, ADMInterfaceInitialization::initializerFor<MockPrinter>()}}}};
// As with the printer, the registered name is the link: the kDMMockIOProvider entry below repeats
// it letter by letter.
const foundation::ClassRegistration<MockIOProvider> kMockIOProvider{
    {.name = "QXIPPMockIOProvider", .protocols = {"ADMIOProvider"}}};
}  // namespace

TEST(ADMIPPServiceFactory, AMockPlugInForTheSchemeServesInstead) {
  // Three things are tied together: the URI scheme, the I/O provider for it, and the class to make
  // for the printer protocol. The scheme is one that no other test here uses, so their ipp
  // services keep their usual printer.
  ADMPlugInManager::sharedManager()->registerMockImplementors(
      Dictionary{{kDMMockScheme, "qxippmock"},
                 {kDMMockIOProvider, "QXIPPMockIOProvider"},
                 {kDMMockFactories, Dictionary{{"Functional", Dictionary{{"IDMIPPPrinter", "QXIPPMockPrinter"}}}}}});
  auto service = ADMServiceInfo::serviceInfoWithURI(std::string("qxippmock://printer/1"));
  ASSERT_TRUE(service);
  // The same call that printerFor makes, but without the cast to the printer protocol, since
  // MockPrinter does not derive from IDMIPPPrinter in C++; it declares the protocol by name.
  auto provider = ADMBaseFactory::serviceProviderForProtocol(IDMIPPPrinter::protocol(), service);
  EXPECT_TRUE(std::dynamic_pointer_cast<MockPrinter>(provider));
  // The manager is shared by the whole process, so the mock is taken out again before other tests
  // do their lookups.
  ADMPlugInManager::sharedManager()->unregisterMockImplementorsForScheme("qxippmock");
}

// Shows the defaults and the precedence. Without a host the URI says localhost, without a port it
// names none, and without a path it uses ipp/print. A port that is given is kept even when it is
// 631. A host name wins over an address. An IPv6 address goes in brackets, and the "%" before its
// zone becomes "%25".
TEST(ADMIPPPrinterImp, DerivesItsURIFromTheConnectionParameters) {
  struct Case {
    Dictionary params;
    std::optional<std::string> uri;
  } cases[] = {
      {Dictionary{}, "ipp://localhost/ipp/print"},
      {Dictionary{{kHostNameParam, "10.0.0.5"}, {kIPPortParam, 8631}, {kIPPResourcePathParam, "ipp/faxout"}},
       "ipp://10.0.0.5:8631/ipp/faxout"},
      {Dictionary{{kHostNameParam, "h"}, {kIPPResourcePathParam, "printers/my printer"}}, "ipp://h/printers/my%20printer"},
      // A leading "/" names the same resource.
      {Dictionary{{kHostNameParam, "h"}, {kIPPResourcePathParam, "/ipp/print"}}, "ipp://h/ipp/print"},
      // A service found by its address is asked at that address.
      {Dictionary{{kIPAddressParam, "127.0.0.1"}, {kIPPortParam, 8631}}, "ipp://127.0.0.1:8631/ipp/print"},
      {Dictionary{{kIPAddressParam, "fe80::1%en0"}, {kIPPortParam, 631}}, "ipp://[fe80::1%25en0]:631/ipp/print"},
      {Dictionary{{kIPAddressParam, "::1"}}, "ipp://[::1]/ipp/print"},
      {Dictionary{{kHostNameParam, "printer.local"}, {kIPAddressParam, "10.0.0.5"}}, "ipp://printer.local/ipp/print"},
      {Dictionary{{kHostNameParam, "localhost"}, {kIPPortParam, 631}}, "ipp://localhost:631/ipp/print"},
  };
  for (const auto& c : cases) {
    // The spec has no kURIProp, so the connection parameters are the sole source for the expected
    // text.
    auto service = ADMServiceInfo::serviceInfoWithSpec(
        Dictionary{{kConnectionTypeProp, kIPPConnectionType}, {kServiceNameProp, "IPP"}, {kParamsProp, c.params}});
    ASSERT_TRUE(service);
    auto uri = ADMIPPPrinterImp::IPPPrinterURI(*service);
    // A missing URL becomes nullopt before the comparison, so a failed derivation is reported as a
    // mismatch rather than dereferenced.
    EXPECT_EQ(uri ? std::optional<std::string>(uri->absoluteString()) : std::nullopt, c.uri);
  }
}

// The cases sit on both edges of a range: 0x0400 and 0x0417 are wrapped as 2, while their outer
// neighbours 0x03FF and 0x0418 give 1. The negative code and the 0x05xx one fall outside it as
// well and also give 1.
TEST(ADMIPPObjectImp, WrapsErrorsByTheirCode) {
  struct Case {
    std::int64_t code;
    int wrapped;
  } cases[] = {{0x0400, 2}, {0x0406, 2}, {0x0417, 2}, {0x0418, 1}, {0x03FF, 1}, {0x0502, 1}, {-1001, 1}};
  for (const auto& c : cases) {
    foundation::Error error(kIPPErrorDomain, c.code);
    auto wrapped = ADMIPPObjectImp::errorForIPPError(&error);
    ASSERT_TRUE(wrapped);
    EXPECT_TRUE(wrapped->is(kDMIPPErrorDomain, c.wrapped)) << c.code;
    // Wrapping reduces many codes to two, so the original error has to stay reachable underneath
    // for callers that need the exact status.
    EXPECT_TRUE(wrapped->underlyingError()->is(kIPPErrorDomain, c.code));
  }
  // No error in, no error out: the wrapper can be handed the error pointer of a request that
  // succeeded.
  EXPECT_FALSE(ADMIPPObjectImp::errorForIPPError(nullptr));
}

// GoogleTest builds a new fixture for each test, so each one starts with its own emulator and an
// empty job list; the exact job counts below rely on that. The emulator is declared first and
// therefore destroyed last, after the printer that talks to it.
class EmulatedPrinter : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps GoogleTest from running the test body, so the bodies may use
    // the members without checking them again.
    ASSERT_TRUE(emulator.ok());
    service = ippService("127.0.0.1", emulator.port());
    ASSERT_TRUE(service);
    printer = printerFor(service);
    ASSERT_TRUE(printer);
    // Scheduled in the tests' own mode and not in the default one, so completions of this printer
    // are delivered while runIn runs kMode.
    printer->scheduleInRunLoop(foundation::RunLoop::current(), kMode);
  }
  testsupport::IppEvePrinter emulator;
  std::shared_ptr<ADMServiceInfo> service;
  std::shared_ptr<IDMIPPPrinter> printer;
};

TEST_F(EmulatedPrinter, ReadsAttributesJobsAndAJobsAttributesInItsMode) {
  Read read;
  // The empty list names no attributes, and the answer is still expected to bring the device ID
  // and the ready media.
  auto request = printer->scheduleRetrieveAttributes({}, read.completion());
  ASSERT_TRUE(request);
  // Only in the mode the printer is scheduled in.
  runIn(foundation::kDefaultRunLoopMode, [&] { return read.calls > 0; }, 0.5);
  // Half a second in the other mode must not deliver the completion. The result of that runIn is
  // ignored because running out of time is what should happen.
  EXPECT_EQ(read.calls, 0);
  ASSERT_TRUE(runIn(kMode, [&] { return read.calls > 0; }));
  EXPECT_EQ(read.calls, 1);
  ASSERT_TRUE(read.attributes);
  EXPECT_FALSE(read.error);
  EXPECT_EQ(stringOf(*read.attributes, "printer-device-id"), "MFG:Acme;MDL:Model X;CMD:PDF,JPEG;");
  const auto* media = read.attributes->find(kDMMediaCollectionReadyAttribute);
  ASSERT_TRUE(media);
  // The attribute may arrive as an array of collections or as a single one. An empty array falls
  // back to the value itself, which is no dictionary, so the check below fails instead of reading
  // a first element that is not there.
  const auto* first = media->array() && !media->array()->empty() ? &media->array()->front() : media;
  EXPECT_TRUE(first->dictionary()) << media->description();

  // The jobs are made by ipptool and not by the code under test. The two runs account for the two
  // jobs expected below.
  for (int i = 0; i < 2; ++i) {
    auto out = testsupport::run({"ipptool", "-t", "-f", kData + "/document.pdf", emulator.uri(), "print-job.test"});
    ASSERT_EQ(out.exitCode, 0) << out.output;
  }
  // The completion writes to these locals by reference, so the test waits for it before they go
  // out of scope.
  std::vector<std::shared_ptr<IDMIPPJob>> jobs;
  int jobCalls = 0;
  printer->scheduleRetrievePrintJobsWithCompletionBlock(
      [&](const std::vector<std::shared_ptr<IDMIPPJob>>& list, const std::optional<foundation::Error>& error) {
        ++jobCalls;
        jobs = list;
        EXPECT_FALSE(error);
      });
  ASSERT_TRUE(runIn(kMode, [&] { return jobCalls > 0; }));
  // A fatal assertion, because front() on an empty list would be undefined.
  ASSERT_EQ(jobs.size(), 2u);
  auto job = jobs.front();
  // The job is an object of its own with its own scheduling, so it is put in kMode here before its
  // read is waited for in that mode.
  job->scheduleInRunLoop(foundation::RunLoop::current(), kMode);
  Read jobRead;
  ASSERT_TRUE(job->scheduleRetrieveAttributes({"job-id", "job-state"}, jobRead.completion()));
  ASSERT_TRUE(runIn(kMode, [&] { return jobRead.calls > 0; }));
  ASSERT_TRUE(jobRead.attributes);
  // Ties the two sources of the number together: the one the job object got from the list and the
  // one the printer reports for that job.
  EXPECT_EQ(jobRead.attributes->find("job-id")->number(), job->jobID());
  EXPECT_FALSE(jobRead.attributes->find("job-name")) << "only the attributes asked for";

  // A job the printer does not know: client-error-not-found, wrapped as 2.
  auto missing = ADMIPPJobImp::initWithServiceInfo(service, *foundation::Url::fromString(emulator.uri() + "/999"), 999);
  ASSERT_TRUE(missing);
  Read notFound;
  missing->scheduleRetrieveAttributes({}, notFound.completion());
  // This job was never scheduled in a run loop mode, so its completion is awaited in the default
  // mode, unlike that of the job above.
  ASSERT_TRUE(runIn(foundation::kDefaultRunLoopMode, [&] { return notFound.calls > 0; }));
  ASSERT_TRUE(notFound.error);
  EXPECT_TRUE(notFound.error->is(kDMIPPErrorDomain, 2)) << notFound.error->description();
  EXPECT_TRUE(notFound.error->underlyingError()->is(kIPPErrorDomain, 0x0406));
}

namespace {

// A loopback relay to the printer emulator: each request is passed on as it
// came and the answer sent back, with its request-id raised by `shift` (0
// leaves it as it is). It keeps what it received.
class RequestIdRelay {
 public:
  // The target is built once and held by value in the closure, since the handler goes on running
  // after the constructor has returned. The printer must therefore be listening already when the
  // relay is made.
  RequestIdRelay(const testsupport::IppEvePrinter& printer, std::uint32_t shift)
      : server_([target = "http://127.0.0.1:" + std::to_string(printer.port()), shift](const HttpRequest& request) {
          auto answer = testsupport::httpPost(target + request.target, request.body);
          // Eight bytes are the version, the status and the request-id. A shorter body has no
          // complete id to rewrite, so the client gets a 502 instead.
          if (answer.status != 200 || answer.body.size() < 8) return HttpReply::withStatus(502);
          // The id is in bytes 4 to 7, high byte first. Each byte that moves is widened to 32
          // unsigned bits, because a shift by 24 could otherwise reach the sign bit of an int.
          std::uint32_t id = (std::uint32_t(answer.body[4]) << 24) | (std::uint32_t(answer.body[5]) << 16) |
                             (std::uint32_t(answer.body[6]) << 8) | answer.body[7];
          // Unsigned, so the highest id wraps round to a low one rather than overflowing.
          id += shift;
          // Writes the bytes back in the same order with shifts of 24, 16, 8 and 0: an id of 42
          // becomes 0, 0, 0, 42.
          for (int i = 0; i < 4; ++i) answer.body[4 + i] = static_cast<std::uint8_t>(id >> (24 - 8 * i));
          return HttpReply::ipp(answer.body);
        }) {}
  int port() const { return server_.port(); }
  std::vector<HttpRequest> requests() const { return server_.requests(); }

 private:
  testsupport::ScriptedHttpServer server_;
};

// A service given by its address alone, as discovery finds one.
std::shared_ptr<ADMServiceInfo> addressService(const std::string& address, int port) {
  // Neither a URI nor a host name is given, so the printer has to derive its URI from the address
  // and port.
  return ADMServiceInfo::serviceInfoWithSpec(
      Dictionary{{kConnectionTypeProp, kIPPConnectionType},
                 {kServiceNameProp, "IPP"},
                 {kParamsProp, Dictionary{{kIPAddressParam, address}, {kIPPortParam, port}, {kURISchemeParam, "ipp"}}}});
}

}  // namespace

// Through a relay that keeps answers as they are, a service given as
// 127.0.0.1 is asked at 127.0.0.1 (printer-uri and Host alike), every
// request has its own request-id, and every operation works.
TEST_F(EmulatedPrinter, AServiceGivenByAddressIsAskedAtThatAddress) {
  // A shift of 0 makes the relay a mere recorder, so the requests can be examined while the real
  // emulator answers them.
  RequestIdRelay relay(emulator, 0);
  auto byAddress = printerFor(addressService("127.0.0.1", relay.port()));
  ASSERT_TRUE(byAddress);
  // This is a different object from the fixture's printer, whose scheduling does not extend to it.
  byAddress->scheduleInRunLoop(foundation::RunLoop::current(), kMode);
  const std::string server = "127.0.0.1:" + std::to_string(relay.port());
  EXPECT_EQ(byAddress->URI()->absoluteString(), "ipp://" + server + "/ipp/print");

  // Sent straight to the emulator and past the relay, so this traffic does not count among the
  // recorded requests.
  auto out = testsupport::run({"ipptool", "-t", "-f", kData + "/document.pdf", emulator.uri(), "print-job.test"});
  ASSERT_EQ(out.exitCode, 0) << out.output;
  // Three requests are started before the loop runs, so they are under way together and their ids
  // have to differ among requests that overlap.
  Read first, second;
  byAddress->scheduleRetrieveAttributes({"printer-device-id"}, first.completion());
  byAddress->scheduleRetrieveAttributes({}, second.completion());
  std::vector<std::shared_ptr<IDMIPPJob>> jobs;
  int jobCalls = 0;
  byAddress->scheduleRetrievePrintJobsWithCompletionBlock(
      [&](const std::vector<std::shared_ptr<IDMIPPJob>>& list, const std::optional<foundation::Error>& error) {
        ++jobCalls;
        jobs = list;
        EXPECT_FALSE(error);
      });
  ASSERT_TRUE(runIn(kMode, [&] { return first.calls && second.calls && jobCalls; }));
  EXPECT_FALSE(first.error);
  EXPECT_EQ(stringOf(*first.attributes, "printer-device-id"), "MFG:Acme;MDL:Model X;CMD:PDF,JPEG;");
  EXPECT_FALSE(second.error);
  EXPECT_EQ(jobs.size(), 1u);

  auto sent = relay.requests();
  ASSERT_EQ(sent.size(), 3u);
  // A set drops duplicates, so three requests leave three entries only if no two ids are the same.
  std::set<std::int32_t> ids;
  for (const auto& request : sent) {
    EXPECT_EQ(request.header("Host"), server);
    auto decoded = com_qx_dmf_IPPRequest::initWithDataRepresentation(request.body);
    ASSERT_TRUE(decoded);
    // Compared as a URI value and not as text, so the attribute's type has to be right along with
    // its content.
    EXPECT_EQ(decoded->operationGroup()->attributeValueForKey("printer-uri"),
              com_qx_dmf_IPPObjectValue(*foundation::Url::fromString("ipp://" + server + "/ipp/print")));
    ids.insert(decoded->requestId());
  }
  EXPECT_EQ(ids.size(), 3u) << "each request its own request-id";
}

// An answer that carries another request's request-id is no answer: the
// caller sees the invalid-response error, on both transports.
TEST_F(EmulatedPrinter, AnAnswerToAnotherRequestIsAnInvalidResponse) {
  // With a shift of 1 the answers stay well formed and successful in all but the id, so the errors
  // below can come from the id check alone.
  RequestIdRelay relay(emulator, 1);
  auto misled = printerFor(addressService("127.0.0.1", relay.port()));
  ASSERT_TRUE(misled);
  misled->scheduleInRunLoop(foundation::RunLoop::current(), kMode);
  Read read;
  misled->scheduleRetrieveAttributes({}, read.completion());
  std::optional<foundation::Error> jobsError;
  int jobCalls = 0;
  misled->scheduleRetrievePrintJobsWithCompletionBlock(
      [&](const std::vector<std::shared_ptr<IDMIPPJob>>& list, const std::optional<foundation::Error>& error) {
        ++jobCalls;
        EXPECT_TRUE(list.empty());
        jobsError = error;
      });
  ASSERT_TRUE(runIn(kMode, [&] { return read.calls && jobCalls; }));
  EXPECT_FALSE(read.attributes);
  // The attribute read and the job list must fail alike. Code 0x0500 lies outside the range that
  // is wrapped as 2, so the outer code is 1.
  for (const auto& error : {read.error, jobsError}) {
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(kDMIPPErrorDomain, 1)) << error->description();
    EXPECT_TRUE(error->underlyingError()->is(kIPPErrorDomain, 0x0500)) << error->description();
  }

  // The URL-loading transport of a plain request checks the same.
  auto target = *foundation::Url::fromString("ipp://127.0.0.1:" + std::to_string(relay.port()) + "/ipp/print");
  auto request = com_qx_dmf_IPPRequest::printerAttributesRequest(target);
  // A fixed id makes the failure text predictable: 41 goes out, the relay returns 42, and the
  // reason checked at the end names both.
  request->setRequestId(41);
  int calls = 0;
  std::optional<foundation::Error> error;
  IPPResponsePtr answer;
  request->sendTo(target, [&](const IPPRequestPtr&, const IPPResponsePtr& response, const foundation::Error* e) {
    ++calls;
    answer = response;
    // The pointer is null on success, so the error is copied out only when there is one.
    if (e) error = *e;
  });
  // This request was given no run loop or mode, so its completion is awaited in the default one.
  ASSERT_TRUE(runIn(foundation::kDefaultRunLoopMode, [&] { return calls > 0; }));
  EXPECT_FALSE(answer);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->is(kIPPErrorDomain, 0x0500)) << error->description();
  EXPECT_EQ(error->userInfo().get(foundation::kLocalizedFailureReasonErrorKey).stringValue(),
            "The answer's request-id 42 is not the request's 41");
}

TEST(ADMIPPPrinterImp, IsAvailableWhileThePrinterRuns) {
  // Held by a pointer so that the emulator can be ended halfway while the printer object lives on.
  auto emulator = std::make_unique<testsupport::IppEvePrinter>();
  ASSERT_TRUE(emulator->ok());
  auto printer = printerFor(ippService("127.0.0.1", emulator->port()));
  ASSERT_TRUE(printer);
  EXPECT_TRUE(printer->isAvailable());
  emulator.reset();
  // The same object has to change its answer, so the earlier success must not have been
  // remembered.
  EXPECT_FALSE(printer->isAvailable());
}

TEST(ADMIPPPrinterImp, BusyAndCancelledRequests) {
  // One server plays both parts, chosen by the path: /silent accepts the request and never
  // answers, and other paths report that the printer is busy.
  testsupport::ScriptedHttpServer server([](const HttpRequest& request) {
    if (request.target == "/silent") {
      HttpReply reply;
      reply.silent = true;
      return reply;
    }
    return answerWithStatus(request, 0x0507);  // server-error-busy
  });
  auto printer = printerFor(ippService("127.0.0.1", server.port()));
  ASSERT_TRUE(printer);
  Read busy;
  // Naming one attribute is what makes the request carry requested-attributes, which is looked for
  // below in the bytes the server received.
  printer->scheduleRetrieveAttributes({kDMMakeAndModelAttribute}, busy.completion());
  ASSERT_TRUE(runIn(foundation::kDefaultRunLoopMode, [&] { return busy.calls > 0; }));
  ASSERT_TRUE(busy.error);
  EXPECT_TRUE(busy.error->is(kDMIPPErrorDomain, 1));
  // 0x0507 is beyond 0x0417, the last code wrapped as 2, hence the outer code 1 with the status
  // kept underneath.
  EXPECT_TRUE(busy.error->underlyingError()->is(kIPPErrorDomain, 0x0507));
  auto sent = server.requests().back();
  auto decoded = com_qx_dmf_IPPRequest::initWithDataRepresentation(sent.body);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(decoded->operationGroup()->attributeForName("requested-attributes"));

  auto silent = printerFor(ippService("127.0.0.1", server.port(), "silent"));
  // The timeout of one second is shorter than the wait at the end, so a timeout that outlived the
  // cancellation would show up as a call.
  silent->setParameters(Dictionary{{kDMParameterOperationTimeoutKey, 1.0}});
  Read cancelled;
  auto request = silent->scheduleRetrieveAttributes({}, cancelled.completion());
  ASSERT_TRUE(request);
  auto object = std::dynamic_pointer_cast<ADMIPPObjectImp>(silent);
  EXPECT_EQ(object->scheduledRequests().size(), 1u);
  silent->cancelScheduledActionWithRepresentedObject(request);
  // The request must leave the list within the cancelling call itself, as the loop has not run in
  // between.
  EXPECT_TRUE(object->scheduledRequests().empty());
  // The predicate never holds, so this waits the full 1.5 seconds, past the timeout, to show that
  // the completion stays uncalled.
  runIn(foundation::kDefaultRunLoopMode, [] { return false; }, 1.5);
  EXPECT_EQ(cancelled.calls, 0);
}

TEST(ADMIPPPrinterImp, WithoutAURIAnswersAtOnce) {
  // Constructed directly and not through the registry, as what counts here is how the class
  // behaves with a host name no URI can be made of: "no such host" contains spaces.
  auto printer = std::make_shared<ADMIPPPrinterImp>();
  ASSERT_TRUE(printer->initWithServiceInfo(ADMServiceInfo::serviceInfoWithSpec(Dictionary{
      {kConnectionTypeProp, kIPPConnectionType}, {kParamsProp, Dictionary{{kHostNameParam, "no such host"}}}})));
  Read read;
  // There is no request to return, yet the completion has already run by the time the call comes
  // back. Callers must therefore be ready for it before they have seen the return value.
  EXPECT_FALSE(printer->scheduleRetrieveAttributes({}, read.completion()));
  EXPECT_EQ(read.calls, 1);
  ASSERT_TRUE(read.error);
  EXPECT_TRUE(read.error->is(kDMIPPErrorDomain, -1001));
}

// ---- the device-ID provider

namespace {

// Makes the provider by its class object and the service initializer. A service that the class
// turns down shows as null, which the acceptance test below relies on.
std::shared_ptr<ADMIPPDeviceIDProvider> providerFor(const std::shared_ptr<ADMServiceInfo>& service) {
  return std::dynamic_pointer_cast<ADMIPPDeviceIDProvider>(
      DMNewInstanceWithServiceInfo(ADMIPPDeviceIDProvider::providerClass(), service));
}

// Reduces the last error to a number. 0 means no error, but also an error without an object or
// from another domain, so the tests compare with the exact code when they expect a failure.
int lastErrorCode(const ADMIPPDeviceIDProvider& provider) {
  auto error = provider.lastError();
  if (!error) return 0;
  auto object = std::dynamic_pointer_cast<const foundation::Error>(error->get(kDMErrorObject).object());
  return object && object->domain() == kDMDeviceIDErrorDomain ? static_cast<int>(object->code()) : 0;
}

// Turns the callbacks into lines of text, so one comparison covers their order, their number and
// the user info passed along.
class DeviceIDDelegate : public ADMDeviceIDAccessDelegate {
 public:
  void deviceIDProviderWillSendRequestWithUserInfo(ADMDeviceIDAccess&, const std::any& userInfo) override {
    // The cast throws unless the user info holds a std::string, so requests for this delegate must
    // be scheduled with one and not with a bare literal.
    events.push_back("will " + std::any_cast<std::string>(userInfo));
  }
  void deviceIDProviderDidReceiveDeviceID(ADMDeviceIDAccess&, const std::optional<std::string>& deviceID,
                                          const std::any& userInfo) override {
    events.push_back("did " + deviceID.value_or("(none)") + " " + std::any_cast<std::string>(userInfo));
  }
  std::vector<std::string> events;
};

}  // namespace

// A service description that answers exactly what it is given.
class GivenService final : public ADMServiceInfo {
 public:
  GivenService(std::optional<std::string> uri, std::optional<std::string> serviceName,
               std::optional<std::string> connectionType, Dictionary params)
      : uri_(std::move(uri)), name_(std::move(serviceName)), type_(std::move(connectionType)), params_(std::move(params)) {}
  std::optional<std::string> uri() const override { return uri_; }
  std::optional<std::string> serviceName() const override { return name_; }
  std::optional<std::string> connectionType() const override { return type_; }
  Dictionary connectionParams() const override { return params_; }

 private:
  std::optional<std::string> uri_, name_, type_;
  Dictionary params_;
};

// The scheme decides for ippusb, in either case of letters. A usb URI needs an IPP type among its
// Bonjour parameters, so _ipps._tcp passes and _pdl-datastream._tcp does not. The same kind of
// hint does not help a dnssd URI, and without a URI even an IPP connection type is refused.
TEST(ADMIPPDeviceIDProvider, AcceptsOnlyServicesReachedByIPP) {
  const std::optional<std::string> none;
  struct Case {
    std::optional<std::string> uri, serviceName, connectionType;
    Dictionary params;
    bool accepted;
  } cases[] = {
      {"ippusb://Printer._ipp._tcp.local./", none, kUSBConnectionType, {}, true},
      {"IPPUSB://Printer._ipp._tcp.local./", none, none, {}, true},
      {"ipp://10.0.0.5/ipp/print", "IPP", kIPPConnectionType, {}, true},
      {"usb://QX/Printer?serial=1", none, kUSBConnectionType, Dictionary{{kBonjourServiceTypeParam, "_ipps._tcp"}}, true},
      {"usb://QX/Printer?serial=1", none, kUSBConnectionType, Dictionary{{kBonjourServiceTypeParam, "_pdl-datastream._tcp"}},
       false},
      {"usb://QX/Printer?serial=1", none, kUSBConnectionType, {}, false},
      {"dnssd://P._ipp._tcp.local./", none, kRendezvousConnectionType, Dictionary{{kBonjourServiceTypeParam, "_ipp._tcp"}},
       false},
      {"socket://10.0.0.5", "Print", kSocketConnectionType, {}, false},
      {none, "IPP", kIPPConnectionType, {}, false},  // no URI
  };
  int index = 0;
  for (const auto& c : cases) {
    // Adds the row's index, counted from 0, to a failure message, as the check itself would show
    // just two booleans.
    SCOPED_TRACE(index++);
    auto service = std::make_shared<GivenService>(c.uri, c.serviceName, c.connectionType, c.params);
    EXPECT_EQ(bool(providerFor(service)), c.accepted);
  }
  EXPECT_FALSE(providerFor(nullptr));
}

TEST(ADMIPPDeviceIDProvider, ReadsTheDeviceIDSynchronouslyAndForItsDelegate) {
  testsupport::IppEvePrinter emulator;
  ASSERT_TRUE(emulator.ok());
  auto provider = providerFor(ippService("127.0.0.1", emulator.port()));
  ASSERT_TRUE(provider);
  // The call returns the finished text although the test has not run the loop, so the provider
  // does its own waiting.
  EXPECT_EQ(provider->deviceID(), "MFG:Acme;MDL:Model X;CMD:PDF,JPEG;");
  EXPECT_EQ(lastErrorCode(*provider), 0);

  auto delegate = std::make_shared<DeviceIDDelegate>();
  provider->setDelegate(delegate);
  std::weak_ptr<ADMIPPDeviceIDProvider> weak = provider;
  provider->scheduleInRunLoop(foundation::RunLoop::current(), kMode);
  // Scheduled a second time in the same loop and mode on purpose: the end of the test shows that
  // removals have to balance the schedulings.
  provider->scheduleInRunLoop(foundation::RunLoop::current(), kMode);
  provider->scheduleRequestWithUserInfo(std::string("first"));
  provider.reset();  // scheduled: it holds itself
  ASSERT_FALSE(weak.expired());
  // Two events make up one request, the notice before sending and the result, so the wait ends
  // when both are in.
  ASSERT_TRUE(runIn(kMode, [&] { return delegate->events.size() == 2; }));
  EXPECT_EQ(delegate->events,
            (std::vector<std::string>{"will first", "did MFG:Acme;MDL:Model X;CMD:PDF,JPEG; first"}));
  // Locked only for the removal and let go at once, so that whatever keeps the object alive
  // afterwards is its own hold on itself.
  auto held = weak.lock();
  held->removeFromRunLoop(foundation::RunLoop::current(), kMode);
  held.reset();
  EXPECT_FALSE(weak.expired()) << "scheduled twice, removed once";
  weak.lock()->removeFromRunLoop(foundation::RunLoop::current(), kMode);
  // The loop gets a short run before the check, so the provider need not be gone the moment the
  // second removal returns.
  runIn(kMode, [] { return false; }, 0.1);
  EXPECT_TRUE(weak.expired());
}

TEST(ADMIPPDeviceIDProvider, ASilentPrinterGivesNothingAndAReadFailure) {
  testsupport::ScriptedHttpServer silent([](const HttpRequest&) {
    HttpReply reply;
    reply.silent = true;
    return reply;
  });
  auto provider = providerFor(ippService("127.0.0.1", silent.port()));
  ASSERT_TRUE(provider);
  // The second argument limits the wait to one second; without a limit of that kind a silent
  // server would hold up the synchronous read.
  EXPECT_EQ(provider->deviceIDWithCounter(0, 1.0), std::nullopt);
  EXPECT_EQ(lastErrorCode(*provider), -2002);

  for (int operation = 0; operation < 3; ++operation) {
    // Each round first brings the last error back to -2002. Otherwise the -1003 left by the round
    // before would pass for the result of the operation under test.
    provider->deviceIDWithCounter(0, 0.5);  // leaves -2002 again
    // The address of the loop variable serves as the observer's identity. It is the same in all
    // rounds, so the removal in the next round names the observer given here.
    if (operation == 0) provider->addObserver(&operation, "deviceIDChanged:");
    if (operation == 1) provider->removeObserver(&operation);
    if (operation == 2) provider->setErrorObserver(&operation, "deviceIDFailed:");
    EXPECT_EQ(lastErrorCode(*provider), -1003) << operation;
  }
}

TEST(ADMIPPDeviceIDProvider, OffersItsClassOnItsNotification) {
  class CollectingFactory final : public ADMBaseFactory {
   public:
    // Overrides the registration step to keep what it is offered, so the class arrives here and
    // not in the shared registry.
    void registerProviderClass(const DMClassRef& cls) override { classes.push_back(cls); }
    std::vector<DMClassRef> classes;
  };
  auto factory = std::make_shared<CollectingFactory>();
  auto name = ADMBaseFactory::providerRegisterationNameForProtocol(ADMDeviceIDAccess::protocol());
  ASSERT_EQ(name, "ADMDeviceIDAccess-Provider");
  // The factory travels as the notification's object, which is how the provider's observer learns
  // where to register. The count is checked right after, with no run of the loop.
  foundation::NotificationCenter::defaultCenter().postNotification(foundation::Notification(*name, factory));
  foundation::NotificationCenter::defaultCenter().postNotification(foundation::Notification(*name, factory));
  // Two posts give two entries: the offer is made for each notification and not just for the
  // first.
  ASSERT_EQ(factory->classes.size(), 2u);
  EXPECT_EQ(factory->classes[0], ADMIPPDeviceIDProvider::providerClass());
}

TEST(ADMIPPSchedulableOperation, PassesItsSchedulingParametersAndCredentialsToItsPrinter) {
  auto service = ippService("127.0.0.1", 631);
  // The operation makes its own printer from the service. The test reaches it through provider()
  // and reads the effect of each setting there.
  auto operation = std::make_shared<ADMIPPSchedulableOperation>();
  ASSERT_TRUE(operation->initWithServiceInfo(service));
  auto printer = std::dynamic_pointer_cast<ADMIPPPrinterImp>(operation->provider());
  ASSERT_TRUE(printer);
  operation->scheduleInRunLoop(foundation::RunLoop::current(), kMode);
  EXPECT_EQ(printer->runLoopMode(), kMode);
  operation->removeFromRunLoop(foundation::RunLoop::current(), kMode);
  // Removing the operation has to undo the scheduling on the printer too, not just on the
  // operation.
  EXPECT_FALSE(printer->runLoop());
  operation->setParameters(Dictionary{{kDMParameterOperationTimeoutKey, 5.0}});
  EXPECT_EQ(printer->parameters(), (Dictionary{{kDMParameterOperationTimeoutKey, 5.0}}));
  auto context = std::make_shared<ADMAuthenticationContextImpl>(service);
  context->addAuthenticationInfo(ADMAuthenticationInfo::authenticationInfoWithUsername("user", "secret", 0));
  operation->setAuthenticationContext(context);
  EXPECT_EQ(operation->authenticationContext(), context);
  // The operation returns the same context object, while the printer is checked by content: the
  // one credential added above must be visible through it.
  EXPECT_EQ(printer->authenticationContext()->allAuthenticationInfos().size(), 1u);

  auto other = std::make_shared<ADMIPPSchedulableOperation>();
  // The other way in: an existing printer is taken over instead of a new one being made, and the
  // service information follows from that printer.
  ASSERT_TRUE(other->initWithProvider(printer));
  EXPECT_EQ(other->provider(), printer);
  EXPECT_EQ(other->serviceInfo(), service);
  // Without a provider there is nothing to pass settings to, so the initializer reports failure.
  EXPECT_FALSE(std::make_shared<ADMIPPSchedulableOperation>()->initWithProvider(nullptr));
}

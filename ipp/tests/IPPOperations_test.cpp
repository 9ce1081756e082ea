// Operation builders, typed attributes, response accessors, printer-type
// filtering, IPP URIs and key-value access with the "@" operators.
#include <gtest/gtest.h>

#include "foundation/exception.h"
#include "ipp/IPPRequest.h"
#include "ipp/IPPResponse.h"
#include "ipp/IPPURISupport.h"

using V = com_qx_dmf_IPPValue;
using G = com_qx_dmf_IPPAttributeGroup;
using A = com_qx_dmf_IPPAttribute;
using R = com_qx_dmf_IPPRequest;
using Rs = com_qx_dmf_IPPResponse;
using foundation::Url;

namespace {

// Both targets are parsed before any test runs. The job number 17 at the end of the second one is
// relied on below, where subscriptions derive the job id from the URI.
const Url kPrinter = *Url::fromString("ipp://127.0.0.1:631/printers/Office");
const Url kJob = *Url::fromString("ipp://127.0.0.1:631/jobs/17");

// Keeps the order of the operation group, because the builder test checks names by position. Each
// attribute must have a name, since the optional is dereferenced directly.
std::vector<std::string> operationNames(const IPPRequestPtr& request) {
  std::vector<std::string> out;
  for (auto& a : request->operationAttributes()) out.push_back(*a->name());
  return out;
}

}  // namespace

TEST(IPPOperations, BuildersSetOperationTargetAndUserName) {
  // One row for each builder. The requests are built while the table is initialised, so the
  // builders have all run before the first row is checked.
  struct Case {
    const char* what;
    IPPRequestPtr request;
    int operationId;
    const char* target;  // the URI attribute, or nullptr
    // Whether requesting-user-name is expected. It is false in three rows: removing a queue,
    // listing printers and listing devices.
    bool userName;
  } cases[] = {
      {"printer attributes", R::printerAttributesRequest(kPrinter), 0x000B, "printer-uri", true},
      {"jobs", R::printerJobsRequest(kPrinter), 0x000A, "printer-uri", true},
      {"printer subscriptions", R::printerAvailableSubscriptionsRequest(kPrinter), 0x0019, "printer-uri", true},
      {"pause", R::printerPauseRequest(kPrinter), 0x0010, "printer-uri", true},
      {"resume", R::printerResumeRequest(kPrinter), 0x0011, "printer-uri", true},
      {"purge", R::printerPurgeJobsRequest(kPrinter), 0x0012, "printer-uri", true},
      {"remove queue", R::printerRemoveQueueRequest(kPrinter), 0x4004, "printer-uri", false},
      {"set default", R::printerSetDefaultRequest(kPrinter), 0x400A, "printer-uri", true},
      {"add or modify", R::printerAddModifyQueueRequest(kPrinter), 0x4003, "printer-uri", true},
      {"job attributes", R::jobAttributesRequest(kJob), 0x0009, "job-uri", true},
      {"create job", R::jobCreateRequest(kPrinter), 0x0005, "printer-uri", true},
      {"print job", R::jobPrintRequest(kPrinter), 0x0002, "printer-uri", true},
      {"validate", R::validateJobRequest(kPrinter), 0x0004, "printer-uri", true},
      {"cancel job", R::jobCancelRequest(kJob), 0x0008, "job-uri", true},
      {"hold", R::jobHoldRequest(kJob), 0x000C, "job-uri", true},
      {"release", R::jobReleaseRequest(kJob), 0x000D, "job-uri", true},
      {"restart", R::jobRestartRequest(kJob), 0x000E, "job-uri", true},
      {"move", R::jobMoveRequest(kJob, kPrinter), 0x400D, "job-uri", true},
      {"job subscriptions", R::jobAvailableSubscriptionsRequest(kJob), 0x0019, "job-uri", true},
      {"subscription attributes", R::subscriptionAttributesRequest(5, kPrinter), 0x0018, "printer-uri", true},
      {"renew", R::subscriptionReNewRequest(5, kPrinter), 0x001A, "printer-uri", true},
      {"cancel subscription", R::subscriptionCancelRequest(5, kPrinter), 0x001B, "printer-uri", true},
      {"notifications", R::subscriptionGetNotificationsRequest(5, kPrinter), 0x001C, "printer-uri", true},
      {"server printers", R::serverAvailablePrintersRequest(), 0x4002, nullptr, false},
      {"server devices", R::serverAvailableDevicesRequest(), 0x400B, nullptr, false},
      {"server subscriptions", R::serverAvailableSubcsriptionsRequest(), 0x0019, "printer-uri", true},
      {"server jobs", R::serverAvailableJobsRequest(), 0x000A, "printer-uri", true},
      {"server default", R::serverDefaultPrintQueueRequest(), 0x4001, "printer-uri", true},
      {"server subscription", R::serverCreateSubscriptionRequest({"printer-added"}), 0x0016, "printer-uri", true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.request);
    EXPECT_EQ(c.request->operationId(), c.operationId);
    // IPP fixes the start of the operation group: charset first, natural language second, then the
    // target URI. Servers may reject another order, so these are checked by index and not by
    // search.
    auto names = operationNames(c.request);
    EXPECT_EQ(names[0], "attributes-charset");
    EXPECT_EQ(names[1], "attributes-natural-language");
    if (c.target) {
      EXPECT_EQ(names[2], c.target);
    }
    // The user name may stand anywhere after the fixed start, so it is searched for. Comparing
    // with the expected flag also catches a name sent where none should be.
    bool hasUser = std::find(names.begin(), names.end(), "requesting-user-name") != names.end();
    EXPECT_EQ(hasUser, c.userName);
  }
  // Server-wide requests that need a target use the root of the local server as their printer-uri.
  EXPECT_EQ(R::serverAvailableSubcsriptionsRequest()->printerURI()->absoluteString(), "ipp://localhost:631/");
  // Just charset and language: this request has neither a target nor a user name.
  EXPECT_EQ(operationNames(R::serverAvailablePrintersRequest()).size(), 2u);
  // A move has two URIs in different groups. The job to move is the operation target, while the
  // destination printer goes into the job group as job-printer-uri.
  EXPECT_EQ(R::jobMoveRequest(kJob, kPrinter)->jobGroups().front()->attributeValueForKey("job-printer-uri"),
            com_qx_dmf_IPPObjectValue(kPrinter));
  // A single subscription id is still held as a list, so it compares equal to an array with the
  // one element 5 and not to a plain 5.
  EXPECT_EQ(R::subscriptionGetNotificationsRequest(5, kPrinter)->attributeValueForKey("notify-subscription-ids"),
            com_qx_dmf_IPPObjectValue(com_qx_dmf_IPPObjectValue::Array{5}));
}

TEST(IPPOperations, SubscriptionsAndFilters) {
  auto job = R::jobCreateSubscriptionRequest(kJob, kPrinter, {"job-completed"});
  ASSERT_TRUE(job);
  EXPECT_EQ(job->operationId(), 0x0017);
  // The id is not passed in; it is read from the job URI, where /jobs/17 gives 17.
  EXPECT_EQ(job->subscriptionGroup()->attributeValueForKey("notify-job-id"), com_qx_dmf_IPPObjectValue(17));
  EXPECT_EQ(job->notifyEvents(), (std::vector<std::string>{"job-completed"}));
  foundation::Error error;
  // The path /printers/x holds no job number, so there is nothing to put into notify-job-id. The
  // builder returns null and sets the error instead of making a request without a job.
  EXPECT_FALSE(R::jobCreateSubscriptionRequest(*Url::fromString("ipp://h/printers/x"), kPrinter, {"e"}, &error));
  EXPECT_EQ(error.localizedDescription(), "Invalid parameter");

  // With no events the request is still built but gets no subscription group, and notifyEvents
  // copes with the missing group by returning an empty list.
  auto empty = R::printerCreateSubscriptionRequest(kPrinter, {});
  EXPECT_FALSE(empty->subscriptionGroup());
  EXPECT_TRUE(empty->notifyEvents().empty());

  // Each filter is the same list-printers operation with printer-type at 0; what tells the six
  // apart is the mask.
  struct Filter {
    IPPRequestPtr request;
    int mask;
  } filters[] = {{R::serverAvailableLocalPrintersRequest(), 0},
                 {R::serverAvailableRemotePrintersRequest(), 0x2},
                 {R::serverAvailableColorPrintersRequest(), 0x8},
                 {R::serverAvailableGrayscalePrintersRequest(), 0x4},
                 {R::serverAvailableNotSharedPrintersRequest(), 0x200000},
                 {R::serverAvailablePrintersRequringAuthenticationRequest(), 0x400000}};
  for (auto& f : filters) {
    EXPECT_EQ(f.request->operationId(), 0x4002);
    EXPECT_EQ(f.request->attributeValueForKey("printer-type"), com_qx_dmf_IPPObjectValue(0));
    EXPECT_EQ(f.request->attributeValueForKey("printer-type-mask"), com_qx_dmf_IPPObjectValue(f.mask));
    // The value comparison above sees just a number. The tag shows that it is sent as an enum,
    // 0x23, and not as an integer, 0x21.
    EXPECT_EQ(f.request->attributeForKey("printer-type-mask")->value()->tag(), 0x23);
  }
}

TEST(IPPOperations, TypedRequestAttributes) {
  auto request = R::printerAddModifyQueueRequest(kPrinter);
  request->setPrinterInfo("first");
  request->setPrinterInfo("second");
  // The setter appends and does not replace, while the getter reads the first match. After two
  // calls both values are in the request and "first" is still what printerInfo returns, so a
  // setter cannot be used to change an earlier value.
  EXPECT_EQ(request->attributesForKey("printer-info").size(), 2u);
  EXPECT_EQ(request->printerInfo(), "first");
  request->setPrinterIsAcceptingJobs(true);
  EXPECT_TRUE(request->printerIsAcceptingJobs());
  // A missing attribute reads as false here, so the accessor cannot tell "not accepting" from "not
  // stated".
  EXPECT_FALSE(R::requestWithId(1)->printerIsAcceptingJobs());
  request->setPrinterState(3);
  EXPECT_EQ(request->printerState(), 3);
  request->setAllowedUserNames({"alice", "bob"});
  EXPECT_EQ(request->allowedUserNames(), (std::vector<std::string>{"alice", "bob"}));
  // An empty list is refused, and the setter says so through its return value.
  EXPECT_FALSE(request->setDeniedUserNames({}));
  request->setDeviceURI(*Url::fromString("socket://10.0.0.2"));
  EXPECT_EQ(request->deviceURI()->absoluteString(), "socket://10.0.0.2");
  // Nothing before this asked for a subscription group, yet it is dereferenced right after, so the
  // setter has to provide the group itself.
  request->setIPPGetDeliverySchema();
  EXPECT_EQ(request->subscriptionGroup()->attributeValueForKey("notify-pull-method"),
            com_qx_dmf_IPPObjectValue("ippget"));
  // The printer-uri set by the builder must come through all the setters above unchanged.
  EXPECT_EQ(request->printerURI(), kPrinter);
}

TEST(IPPOperations, ResponseAccessors) {
  // The first job group has all the details and the second just a URI. The single-value job
  // accessors must therefore answer from the first, while the URI list and the lookup by URI have
  // to go through both.
  auto job = G::jobGroup();
  job->addAttribute(A::attributeWithValue(V::URI(kJob), "job-uri"));
  job->addAttribute(A::attributeWithValue(V::integerWithInt(17), "job-id"));
  // Two reasons are stored so that the test shows jobStateReason returning the first one instead
  // of the whole list.
  job->addAttribute(A::attributeWithValue(V::arrayOfKeywords({"job-completed-successfully", "x"}), "job-state-reasons"));
  job->addAttribute(A::attributeWithValue(V::integerWithInt(1393668000), "time-at-creation"));
  job->addAttribute(A::attributeWithValue(V::noValue(), "time-at-completed"));
  auto second = G::jobGroup();
  second->addAttribute(A::attributeWithValue(V::URI(*Url::fromString("ipp://127.0.0.1:631/jobs/18")), "job-uri"));
  auto printer = G::printerGroup();
  // 0x20008 is 0x20000 plus 0x8. The 0x8 bit is the colour mask from the filter test, which leaves
  // 0x20000 to mark the default queue. The remote bit 0x2 is clear, so the queue counts as local.
  printer->addAttribute(A::attributeWithValue(V::enumerationWithInt(0x20008), "printer-type"));
  printer->addAttribute(A::attributeWithValue(V::keyword("none"), "printer-state-reasons"));
  auto response = Rs::initWithTag(0, 1, {G::operationGroup(), job, second, printer});

  EXPECT_EQ(response->jobId(), 17);
  EXPECT_EQ(response->jobURI(), kJob);
  EXPECT_EQ(response->jobStateReason(), "job-completed-successfully");
  EXPECT_EQ(response->jobTimeCreation(), foundation::Date::fromUnixTime(1393668000));
  EXPECT_FALSE(response->jobTimeCompleted());                                     // not completed: no-value
  EXPECT_EQ(response->jobTimeProcessing(), foundation::Date::fromUnixTime(0));  // absent: 1970
  EXPECT_EQ(response->printerStateReasons(), (std::vector<std::string>{"none"}));
  // No printer-state was added, so the result is empty and not a zero state.
  EXPECT_FALSE(response->printerState());
  EXPECT_TRUE(response->isPrintQueueDefault());
  EXPECT_TRUE(response->isPrintQueueColor());
  EXPECT_TRUE(response->isPrintQueueLocal());
  // Without a printer group there are no type bits to test, and the answer is false instead of a
  // failure.
  EXPECT_FALSE(Rs::initWithTag(0, 1, {})->isPrintQueueDefault());
  EXPECT_EQ(response->availableJobURIs().size(), 2u);
  auto found = response->jobAttributesForJobURI(*Url::fromString("ipp://127.0.0.1:631/jobs/18"));
  ASSERT_TRUE(found);
  // A size of one proves that the second group was matched by its URI, as the first holds five
  // attributes.
  EXPECT_EQ(found->size(), 1u);
  EXPECT_EQ(response->printerAttributes()->size(), 2u);
}

TEST(IPPOperations, URIForms) {
  // Turns a missing URI into a fixed text, so both outcomes can be compared as strings and a
  // failure prints something readable.
  auto text = [](const std::optional<Url>& u) { return u ? u->absoluteString() : std::string("(none)"); };
  EXPECT_EQ(text(localServerURI()), "ipp://localhost:631/");
  EXPECT_EQ(text(localServerAdminConfURI()), "ipp://localhost:631/admin/conf");
  EXPECT_EQ(text(localServerNamedPrinterURI("Office")), "ipp://localhost:631/printers/Office");
  // The PPD address leaves out the port, unlike the other local addresses here.
  EXPECT_EQ(text(localServerNamedPrinterPPDURI("Office")), "ipp://localhost/printers/Office.ppd");
  EXPECT_EQ(text(localServerJobURI(42)), "ipp://localhost:631/jobs/42");
  EXPECT_EQ(text(localServerNamedClassURI("Team")), "ipp://localhost:631/classes/Team");
  // The server argument may bring its own port, which is kept and not followed by the default 631.
  EXPECT_EQ(text(namedIPPServer("10.0.0.2:8631", "/ipp/print")), "ipp://10.0.0.2:8631/ipp/print");
  EXPECT_EQ(text(namedServerURI("")), "(none)");
  // A space is not escaped for the caller. The text is then no valid URL and the result is empty,
  // so queue names must be encoded beforehand.
  EXPECT_EQ(text(localServerNamedPrinterURI("two words")), "(none)");
  EXPECT_EQ(defaultIPPPort(), 631);

  auto url = [](const char* s) { return *Url::fromString(s); };
  EXPECT_TRUE(isIPPURL(url("http://h/")));
  EXPECT_FALSE(isIPPURL(url("ipps://h/")));
  // The scheme is compared with case, so upper-case IPP is not recognised, and ipps is not
  // accepted as ipp either. Plain http does count.
  EXPECT_FALSE(isIPPURL(url("IPP://h/")));
  EXPECT_TRUE(isLocalCUPSServerURL(url("ipp://127.0.0.1:631/")));
  EXPECT_FALSE(isLocalCUPSServerURL(url("ipp://localhost/")));
  // A last path part of "jobs" gives a present value of 0, while a path ending in a queue name
  // gives an empty result. A caller that just tests for presence will take the 0 for a job id.
  EXPECT_EQ(jobId(url("ipp://host/printers/x/jobs")), 0);
  EXPECT_EQ(jobId(url("ipp://host/printers/x/17")), 17);
  EXPECT_EQ(jobId(url("ipp://localhost:631/42")), 42);  // the older form reads too
  EXPECT_FALSE(jobId(url("ipp://host/printers/x")));
  EXPECT_EQ(printQueueName(url("ipp://host/printers/Office")), "Office");
  // The queue name comes from the /printers/ form of the path; /ipp/print names no queue.
  EXPECT_FALSE(printQueueName(url("ipp://host/ipp/print")));
  // The path is cut down to "/" and an explicit port is kept. Where the URL has no port, none is
  // added.
  EXPECT_EQ(text(hostURL(url("ipp://h:8631/ipp/print"))), "ipp://h:8631/");
  EXPECT_EQ(text(hostURL(url("ipp://h/ipp/print"))), "ipp://h/");
}

TEST(IPPOperations, KeyValueAccessWithOperators) {
  auto printer = G::printerGroup();
  // The list mixes suffixes and prefixes, so each operator below has both something to find and
  // something to leave out.
  for (auto* n : {"media-default", "media-supported", "sides-supported", "printer-name", "Médiä-ready"})
    printer->addAttribute(A::attributeWithValue(V::keyword("v"), std::string(n)));
  auto response = Rs::initWithTag(0, 1, {printer});
  // The operator supplies the suffix and the rest of the path the stem: "@supported.media" looks
  // up "media-supported". Likewise "@default.media" finds "media-default", while "@all" takes the
  // full attribute name.
  auto supported = response->valueForKeyPath("@supported.media").as<IPPAttributeList>();
  ASSERT_EQ(supported.size(), 1u);
  EXPECT_EQ(supported[0]->name(), "media-supported");
  EXPECT_EQ(response->valueForKeyPath("@default.media").as<IPPAttributeList>().size(), 1u);
  EXPECT_EQ(response->valueForKeyPath("@all.printer-name").as<IPPAttributeList>().size(), 1u);
  // An operator lookup without a match gives an empty list, unlike a plain unknown key, which is
  // an error further down.
  EXPECT_TRUE(response->valueForKeyPath("@supported.copies").as<IPPAttributeList>().empty());
  EXPECT_EQ(response->valueForKey("printer-name").objectAs<A>()->name(), "printer-name");
  EXPECT_EQ(response->valueForKey("media-ready").objectAs<A>()->name(), "Médiä-ready");  // diacritics ignored
  // The key names a property of the message and not an attribute, so valueForKey covers both. The
  // fallback of -1 separates a missing value from the real status 0.
  EXPECT_EQ(response->valueForKey("statusCode").integerValue(-1), 0);

  foundation::Error error;
  // An unknown key gives nil and an error that carries the exception name in its user info, so the
  // exception does not reach the caller.
  EXPECT_TRUE(response->valueForKeyPath("no-such-attribute", &error).isNil());
  EXPECT_EQ(error.userInfo().get(foundation::kExceptionNameErrorKey).stringValue(), "UndefinedKeyException");
  EXPECT_FALSE(response->valueForKeyPath("printer-name", &error).isNil());

  // The operator alone, without a stem, returns an object that stands for all attributes with that
  // suffix. Its description lists them, which is how the test sees what it covers.
  auto forwarder = response->valueForKey("@supported").objectAs<com_qx_dmf_IPPMessageKVCOperatorSupportedForwarder>();
  ASSERT_TRUE(forwarder);
  EXPECT_NE(forwarder->description().find("sides-supported"), std::string::npos);
  EXPECT_EQ(forwarder->description().find("media-default"), std::string::npos);
}

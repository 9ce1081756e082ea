// Requests and responses: default attributes, the order on the wire, sending
// once and relaying the outcome, copies, the status error and status tests.
#include "ipp/IPPRequest.h"

#include <gtest/gtest.h>

#include "ipp/IPPResponse.h"
#include "ipp_test_bytes.h"
#include "ipp_test_transport.h"

using V = com_qx_dmf_IPPValue;
using G = com_qx_dmf_IPPAttributeGroup;
using A = com_qx_dmf_IPPAttribute;
using R = com_qx_dmf_IPPRequest;
using Rs = com_qx_dmf_IPPResponse;

namespace {

// Dereferenced unchecked while the program starts, so the literal has to stay a string that
// fromString accepts; otherwise there is no URL behind the star.
const foundation::Url kPrinter = *foundation::Url::fromString("ipp://127.0.0.1:631/printers/Office");

// Encodes the request and decodes the bytes again, so the names come back in the order they have
// on the wire, not in the order the request holds them. Encoding counts as a read of the request,
// so it also brings in the default attributes.
std::vector<std::string> operationNames(const IPPRequestPtr& request) {
  auto data = request->dataRepresentation();
  auto decoded = com_qx_dmf_IPPMessage::initWithDataRepresentation(*data);
  std::vector<std::string> out;
  for (auto& a : decoded->operationGroup()->mutableAttributes()) out.push_back(*a->name());
  return out;
}

// Fixes the user name and the language, which would otherwise come from the process and its
// surroundings, and returns the same request. Call it before the first read: the defaults are
// added once, and values set later would come too late.
IPPRequestPtr named(const IPPRequestPtr& request) {
  request->setCurrentUserName("alice");
  request->setCurrentLanguage("de-de");
  return request;
}

}  // namespace

TEST(IPPRequest, DefaultAttributesAreAddedOnTheFirstRead) {
  auto request = named(R::requestWithId(0x000B, kPrinter));
  // Set before the first read, yet expected last on the wire, behind the charset, language, target
  // and user name that the request adds itself.
  request->setRequestedAttributes({"printer-state", "printer-name"});
  EXPECT_EQ(operationNames(request), (std::vector<std::string>{"attributes-charset", "attributes-natural-language",
                                                               "printer-uri", "requesting-user-name",
                                                               "requested-attributes"}));
  EXPECT_EQ(request->attributeValueForKey("requesting-user-name"), com_qx_dmf_IPPObjectValue("alice"));
  EXPECT_EQ(request->attributeValueForKey("attributes-natural-language"), com_qx_dmf_IPPObjectValue("de-de"));
  // Added once: later reads and later attributes change nothing.
  request->addOperationValue(V::keyword("all"), "which-jobs");
  // A second read that added the defaults again would make this 2.
  EXPECT_EQ(request->attributesForKey("attributes-charset").size(), 1u);
  // An attribute added after the defaults goes to the end, here behind requested-attributes.
  EXPECT_EQ(request->operationAttributes().back()->name(), "which-jobs");

  // Without a target: charset and language, no user name.
  EXPECT_EQ(operationNames(named(R::requestWithId(0x4002))),
            (std::vector<std::string>{"attributes-charset", "attributes-natural-language"}));
  // Without charset and language the user name finds no position 3.
  auto bare = named(R::requestWithId(0x000B, kPrinter));
  // Counting from 0, the user name belongs at index 3, behind charset (0), language (1) and
  // printer-uri (2). With the first two switched off the list has one entry, so the name is left
  // out instead of being put elsewhere.
  bare->setShouldSetupCharsetAndLanguage(false);
  EXPECT_EQ(operationNames(bare), (std::vector<std::string>{"printer-uri"}));
  // The computed user is the process's.
  EXPECT_FALSE(R::requestWithId(0x000B)->currentUserName().empty());
}

TEST(IPPRequest, GroupsAreWrittenInTagOrderAndDecodedRequestsGainNothing) {
  auto request = named(R::printerCreateSubscriptionRequest(kPrinter, {"printer-state-changed"}));
  // The request starts with operation and subscription attributes. The job group created here
  // comes last in time but has to be written between the two.
  request->addJobTemplateValue(V::integerWithInt(2), "copies");
  auto data = *request->dataRepresentation();
  auto decoded = R::initWithDataRepresentation(data);
  ASSERT_TRUE(decoded);
  std::vector<int> tags;
  for (auto& g : decoded->groups()) tags.push_back(g->tag());
  // Operation 0x01, job 0x02, subscription 0x06: ascending tags, whatever the order in which the
  // groups were made.
  EXPECT_EQ(tags, (std::vector<int>{0x01, 0x02, 0x06}));
  // The decoded request is written without a second set of defaults; otherwise the bytes would
  // grow with each pass.
  EXPECT_EQ(*decoded->dataRepresentation(), data);

  // A request read without charset or user name is written as it came.
  WireBytes bare = WireBytes::header(0x000B, 9);
  // Holds printer-uri and nothing else, so any default added while reading or writing would show
  // up as extra bytes in the comparison below.
  bare.u8(0x01).attr(0x45, "printer-uri", "ipp://h/p").u8(0x03);
  auto read = R::initWithDataRepresentation(bare);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read->dataRepresentation(), bare.data());
  // Compares identity, not content: the cache has to refer to the very group the message holds, or
  // changes made through one would be missed by the other.
  EXPECT_EQ(read->cachedOperationGroup(), read->operationGroup());
  EXPECT_EQ(read->timeoutInterval(), 60.0);
}

TEST(IPPRequest, SendsOnceAndRelaysTheOutcomeToTheCompletionFirst) {
  int exchanges = 0;
  // Plays the server: counts each request body that is really sent and builds a successful answer
  // from it. The counter is what tells a second sendTo that was ignored from one that went out.
  auto delegate = std::make_shared<RecordingDelegate>([&](const foundation::Data& body) {
    ++exchanges;
    return testsupport::HttpRecorder::successfulAnswerFor(body);
  });
  auto request = named(R::printerAttributesRequest(kPrinter));
  request->setDelegate(delegate);
  int completions = 0;
  // The handler captures local variables by reference, so the test has to wait for it before
  // leaving the scope.
  request->sendTo(kPrinter, [&](const IPPRequestPtr& r, const IPPResponsePtr& response, const foundation::Error* e) {
    ++completions;
    EXPECT_EQ(r, request);
    EXPECT_TRUE(response && response->successfulOk());
    EXPECT_EQ(e, nullptr);
  });
  request->sendTo(kPrinter);  // in progress: nothing
  EXPECT_TRUE(runUntil([&] { return completions > 0; }));
  EXPECT_EQ(exchanges, 1);
  EXPECT_EQ(delegate->outcomes, 0);  // the completion wins
  // Delivering the outcome does not end the progress state. The request counts as in progress
  // until cancel, and until then a further sendTo would be ignored like the one above.
  EXPECT_TRUE(request->isInProgress());

  request->cancel();
  EXPECT_FALSE(request->isInProgress());
  request->sendTo(kPrinter);  // after cancel: sent again, to the delegate now
  EXPECT_TRUE(runUntil([&] { return delegate->outcomes > 0; }));
  EXPECT_EQ(exchanges, 2);
  // The first completion handler is not kept for the second send: it stays at one call, and the
  // delegate receives the outcome instead.
  EXPECT_EQ(completions, 1);
}

TEST(IPPRequest, AnUnsuccessfulAnswerComesWithItsStatusError) {
  auto delegate = std::make_shared<RecordingDelegate>([](const foundation::Data& body) {
    // Status 0x0400 with request id 1, whatever the request's own id was.
    WireBytes w = WireBytes::header(0x0400, 1);
    (void)body;
    // Two attributes in the unsupported group 0x05, both without value bytes. Their value tags
    // differ, 0x10 for sides and 0x12 for media, and the tag decides under which key of the error
    // each name is listed.
    w.u8(0x01).attr(0x47, "attributes-charset", "utf-8").u8(0x05).u8(0x10).str("sides").u16(0);
    w.u8(0x12).str("media").u16(0).u8(0x03);
    return w.data();
  });
  auto request = R::printerAttributesRequest(kPrinter);
  request->setDelegate(delegate);
  request->sendTo(kPrinter);
  ASSERT_TRUE(runUntil([&] { return delegate->outcomes > 0; }));
  ASSERT_TRUE(delegate->lastError);
  // The error code is the status itself: 0x0400 is 1024.
  EXPECT_TRUE(delegate->lastError->is(kIPPErrorDomain, 1024));
  EXPECT_EQ(delegate->lastError->localizedDescription(), "client-error-bad-request");
  auto& info = delegate->lastError->userInfo();
  EXPECT_EQ(info.get(kIPPErrorUnsupportedAttributeNames), foundation::Value(foundation::Array{"sides"}));
  EXPECT_EQ(info.get(kIPPErrorUnknownAttributeValues), foundation::Value(foundation::Array{"media"}));
  // Kinds that do not occur in the answer have no key at all, so a caller tests for presence and
  // not for an empty array.
  EXPECT_FALSE(info.contains(kIPPErrorNoValueAttributes));
  EXPECT_FALSE(info.contains(kIPPErrorNotSettableAttributes));
}

TEST(IPPRequest, NoTransportEndsTheRequestWithOneError) {
  auto delegate = std::make_shared<RecordingDelegate>(nullptr);  // its provider answers no transport
  auto request = R::printerAttributesRequest(kPrinter);
  request->setDelegate(delegate);
  request->sendTo(kPrinter);
  EXPECT_EQ(delegate->outcomes, 0);  // on the run loop, not inside sendTo
  ASSERT_TRUE(runUntil([&] { return delegate->outcomes > 0; }));
  // The condition is never true, so this waits out the helper's full time and gives a second
  // outcome the chance to arrive before the count is checked.
  runUntil([] { return false; });
  EXPECT_EQ(delegate->outcomes, 1);
  // No answer came in, so the request makes up the error itself, with a status code a server could
  // have sent.
  EXPECT_TRUE(delegate->lastError->is(kIPPErrorDomain, 0x0502));
  EXPECT_EQ(delegate->lastError->localizedDescription(), "server-error-service-unavailable");
  EXPECT_FALSE(request->isInProgress());
}

TEST(IPPRequest, CopiesKeepTimeoutAndPointTheirCachesAtTheirGroups) {
  auto request = named(R::printerCreateSubscriptionRequest(kPrinter, {"job-completed"}));
  // Differs from the default of 60, so a copy that fell back to the default would be noticed.
  request->setTimeoutInterval(7.5);
  auto copy = request->copy();
  EXPECT_EQ(copy->timeoutInterval(), 7.5);
  EXPECT_TRUE(copy->isEqual(*request));
  // The cache of the copy has to refer to the copy's own group. If it still pointed at the
  // original's, an edit through the copy would change the request it was made from.
  EXPECT_EQ(copy->cachedSubscriptionGroup(), copy->subscriptionGroup());
  EXPECT_EQ(copy->groups().size(), request->groups().size());
  EXPECT_FALSE(copy->isInProgress());
  // The first 30 characters are the operation name with 27 and the separator with 3.
  EXPECT_EQ(request->description().substr(0, 30), "Create-Printer-Subscription = ");
}

TEST(IPPRequest, NamesOperations) {
  // Pins the size of the table: adding or removing an operation means changing this number too.
  EXPECT_EQ(R::operationIdToNameSpec().size(), 69u);
  // A code without an entry gives a placeholder name, unlike the status lookup in the response
  // tests, which returns nothing.
  EXPECT_EQ(R::operationName(0x0001), "Unknown-Operation");
  EXPECT_EQ(R::operationName(0x4002), "CUPS-Get-Printers");
  EXPECT_EQ(R::requestWithId(0x000B)->operationCodename(), "Get-Printer-Attributes");
}

TEST(IPPResponse, StatusNamesAndClasses) {
  EXPECT_EQ(Rs::ippStatusToNameSpec().size(), 43u);
  // The rows sit on both sides of the class limits: 0x0007 is still a success and 0x0008 is not,
  // 0x0417 is a client error and 0x0418 belongs to no class. Resubmission is allowed for single
  // codes, not for the whole server class: 0x0502, 0x0505 and 0x0507 allow it, 0x0504 does not.
  struct Case {
    int code;
    bool ok, client, server, resubmit;
  } cases[] = {{0x0000, true, false, false, false},  {0x0007, true, false, false, false},
               {0x0400, false, true, false, false},  {0x0417, false, true, false, false},
               {0x0418, false, false, false, false}, {0x0500, false, false, true, false},
               {0x0502, false, false, true, true},   {0x0504, false, false, true, false},
               {0x0505, false, false, true, true},   {0x0507, false, false, true, true},
               {0x050A, false, false, true, false},  {0x0008, false, false, false, false}};
  for (auto c : cases) {
    SCOPED_TRACE(c.code);
    // No groups are needed, since the tests look at the status code alone.
    auto r = Rs::initWithTag(c.code, 1, {});
    EXPECT_EQ(r->successfulOk(), c.ok);
    EXPECT_EQ(r->clientError(), c.client);
    EXPECT_EQ(r->serverError(), c.server);
    EXPECT_EQ(r->allowsRequestResubmission(), c.resubmit);
  }
  EXPECT_EQ(Rs::statusDescriptionForStatusCode(0x0406), "client-error-not-found");
  EXPECT_FALSE(Rs::statusDescriptionForStatusCode(0x0418));
  // A status without a name still gives a usable error: the description falls back to the code,
  // written with four hex digits.
  auto unnamed = Rs::initWithTag(0x0418, 1, {})->status();
  EXPECT_EQ(unnamed.code(), 0x0418);
  EXPECT_EQ(unnamed.localizedDescription(), "IPP status 0x0418");
}

TEST(IPPResponse, FindsTheGroupHoldingAValue) {
  // Adds the name first and the type second; the check on index 1 further down relies on that
  // order.
  auto printer = [](const char* name, int type) {
    auto g = G::printerGroup();
    g->addAttribute(A::attributeWithValue(V::nameWithoutLanguage(name), "printer-name"));
    g->addAttribute(A::attributeWithValue(V::enumerationWithInt(type), "printer-type"));
    return g;
  };
  // The operation group in front has no printer-name and has to be passed over. By the lists
  // expected below, type 0x8 makes A a local colour queue, while 0x2 and 0x10000 each make a queue
  // remote.
  auto response = Rs::initWithTag(0, 1, {G::operationGroup(), printer("A", 0x8), printer("B", 0x2), printer("C", 0x10000)});
  auto second = response->_attributesForPrintQueue(com_qx_dmf_IPPObjectValue("B"));
  ASSERT_TRUE(second);
  // The result is the attribute list of the group in which the name was found, so the type is B's
  // and not that of the first printer.
  EXPECT_EQ((*second)[1]->value()->intValue(), 0x2);
  EXPECT_FALSE(response->_attributesForPrintQueue(com_qx_dmf_IPPObjectValue("Z")));
  EXPECT_EQ(response->availablePrintQueues(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(response->localPrintQueues(), (std::vector<std::string>{"A"}));
  EXPECT_EQ(response->remotePrintQueues(), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(response->colorPrintQueues(), (std::vector<std::string>{"A"}));
  // Nothing in this response marks a default, and the first queue is not taken in its place.
  EXPECT_FALSE(response->defaultPrintQueue());
}

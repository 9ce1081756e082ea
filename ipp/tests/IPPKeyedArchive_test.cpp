// Keyed archives of messages: every value kind with its keys, requests that
// stay requests, and archives holding what they may not.
#include <gtest/gtest.h>

#include "foundation/keyed_archiver.h"
#include "ipp/IPPRequest.h"
#include "ipp/IPPResponse.h"

using V = com_qx_dmf_IPPValue;
using G = com_qx_dmf_IPPAttributeGroup;
using A = com_qx_dmf_IPPAttribute;

namespace {

// Adds the attributes in list order to the group it is given and returns that same pointer. This
// lets a filled group be written inline in the group list of initWithTag.
IPPAttributeGroupPtr groupWith(IPPAttributeGroupPtr g, std::initializer_list<std::pair<const char*, IPPValuePtr>> attrs) {
  for (auto& [name, value] : attrs) g->addAttribute(A::attributeWithValue(value, std::string(name)));
  return g;
}

// M is both the type that is archived and the class asked for on the way back, so archiving a
// request also demands that a request is restored. By default the allow list is the library's own
// list of class names; a test can pass a shorter one.
template <class M>
std::shared_ptr<M> archivedAndBack(const std::shared_ptr<M>& message, foundation::Error* error = nullptr,
                                   std::vector<std::string> allowed = com_qx_dmf_IPPMessage::keyedArchiveClassNames()) {
  // Both halves report through the same error pointer and both fail with null, so a caller learns
  // the reason from the error and not from the result.
  auto data = foundation::KeyedArchiver::archivedData(foundation::PropertyValue(message), error);
  if (!data) return nullptr;
  return foundation::KeyedUnarchiver::unarchivedObjectOfClass<M>(*data, std::move(allowed), error);
}

}  // namespace

TEST(IPPKeyedArchive, MessagesComeBackWithEveryKindOfValue) {
  // Arguments run value first, then key. The size becomes a member of the collection below, so
  // archiving has to recurse through two dictionary levels and an array.
  auto size = V::dictionaryWithObjectsAndKeys(V::integerWithInt(21000), "x-dimension", V::integerWithInt(29700),
                                              "y-dimension");
  auto col = V::dictionaryWithObjectsAndKeys(size, "media-size", V::arrayOfKeywords({"a", "b"}), "media-types");
  // Two entries are there for the edges: "future" holds a bare base-class value of no particular
  // kind, and the job group at the end has no attributes. Both must survive, or the comparisons
  // below fail.
  auto response = com_qx_dmf_IPPResponse::initWithTag(
      0x0001, 77,
      {groupWith(G::operationGroup(), {{"attributes-charset", V::charset("utf-8")},
                                       {"attributes-natural-language", V::naturalLanguage("en")}}),
       groupWith(G::printerGroup(), {{"media-col-default", col},
                                     {"printer-name", V::name("Büro", "de")},
                                     {"printer-info", V::textWithoutLanguage("Stock 2")},
                                     {"printer-uri-supported", V::URI(*foundation::Url::fromString("ipp://h/p"))},
                                     {"printer-current-time", V::dateTime(foundation::Date::fromUnixTime(1393668000))},
                                     {"copies-supported", V::rangeOfInteger({1, 999})},
                                     {"printer-resolution-default", V::resolution({600, 300}, true)},
                                     {"printer-state", V::enumerationWithInt(3)},
                                     {"color-supported", V::booleanWithBool(true)},
                                     {"octets", V::octetString("x")},
                                     {"printer-message-from-operator", V::noValue()},
                                     {"future", std::make_shared<com_qx_dmf_IPPValue>()}}),
       G::jobGroup()});
  foundation::Error error;
  auto back = archivedAndBack(response, &error);
  ASSERT_TRUE(back) << error.localizedDescription();
  // Equality of the objects and equality of the encoded bytes are separate checks: the second also
  // fails if a tag or the order of attributes changed on the way without isEqual noticing.
  EXPECT_TRUE(back->isEqual(*response)) << back->description();
  EXPECT_EQ(back->requestId(), 77);
  EXPECT_EQ(*back->dataRepresentation(), *response->dataRepresentation());
}

TEST(IPPKeyedArchive, RangesAndResolutionsKeepThirtyTwoBitIntegers) {
  // Fractions are cut off and not rounded: 600.7 by 300.2 reads back as 600 by 300, where rounding
  // would give 601 for the first. The false flag must also come back, as units other than inches.
  auto response = com_qx_dmf_IPPResponse::initWithTag(
      0, 1, {groupWith(G::printerGroup(), {{"r", V::resolution({600.7, 300.2}, false)}})});
  auto back = archivedAndBack(response);
  ASSERT_TRUE(back);
  auto r = back->attributeForKey("r")->value()->resolutionValue();
  EXPECT_EQ(r.horizontal, 600);
  EXPECT_EQ(r.vertical, 300);
  EXPECT_FALSE(back->attributeForKey("r")->value()->unitsAreInches());
}

TEST(IPPKeyedArchive, RequestsStayRequestsWithoutGainingDefaults) {
  auto request = com_qx_dmf_IPPRequest::printerAttributesRequest(*foundation::Url::fromString("ipp://h/ipp/print"));
  request->setCurrentUserName("alice");
  request->setRequestedAttributes({"printer-state"});
  auto back = archivedAndBack(request);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->operationId(), 0x000B);
  // Restoring must not run the set-up that a newly built request gets. If it did, default
  // operation attributes would be added a second time and this count would grow.
  EXPECT_EQ(back->operationAttributes().size(), request->operationAttributes().size());
  EXPECT_EQ(*back->dataRepresentation(), *request->dataRepresentation());
  // The cached group has to be set again after unarchiving, so that it and operationGroup agree in
  // the restored request.
  EXPECT_EQ(back->cachedOperationGroup(), back->operationGroup());
}

TEST(IPPKeyedArchive, RefusesClassesItMayNotMake) {
  auto response = com_qx_dmf_IPPResponse::initWithTag(0, 1, {groupWith(G::printerGroup(), {{"k", V::keyword("v")}})});
  foundation::Error error;
  // Copies the default list without the keyword class. The keyword sits deep in the archive,
  // inside an attribute of a group, and its refusal must fail the whole message instead of
  // dropping one value.
  std::vector<std::string> withoutKeywords;
  for (auto& name : com_qx_dmf_IPPMessage::keyedArchiveClassNames())
    if (name != "com_qx_dmf_IPPKeyword") withoutKeywords.push_back(name);
  EXPECT_FALSE(archivedAndBack(response, &error, withoutKeywords));
  EXPECT_FALSE(error.localizedDescription().empty());
  // The wire decoder is no keyed coder: messages refuse to be read from one
  // through initWithCoder.
  const std::uint8_t bytes[] = {1, 1};
  // A refusal shows in two places: initWithCoder returns false, and the coder itself is marked as
  // failed, so code that looks at just one of them still notices.
  com_qx_dmf_IPPUnarchiver sequential(com_qx_dmf_IPPBytesReader::readerWithData(bytes, sizeof bytes));
  com_qx_dmf_IPPMessage message;
  EXPECT_FALSE(message.initWithCoder(sequential));
  EXPECT_TRUE(sequential.failed());
}

// The operation builders of requests and their typed attributes.
#include "foundation/exception.h"
#include "ipp/IPPRequest.h"
#include "ipp/IPPURISupport.h"

using foundation::Url;
using R = com_qx_dmf_IPPRequest;
using V = com_qx_dmf_IPPValue;

namespace {

// The error of the factory is not asked for, so a URI it refuses shows up only as a null request.
// Builders that add attributes afterwards must therefore test the pointer first; those that add
// nothing just pass the null on to their caller.
IPPRequestPtr printerRequest(std::int32_t operationId, const Url& printerURI) {
  return R::requestWithId(operationId, printerURI);
}
IPPRequestPtr jobRequest(std::int32_t operationId, const Url& jobURI) { return R::requestWithIdJobURI(operationId, jobURI); }

// The local server's own URI takes the place of a printer URI. The result is null both when no
// server URI can be determined and when the factory refuses it, and the caller cannot tell the two
// apart.
IPPRequestPtr localServerRequest(std::int32_t operationId) {
  auto server = localServerURI();
  return server ? printerRequest(operationId, *server) : nullptr;
}

// Built from the operation id alone, so there is no URI that could be refused. Both filter values
// end up in the operation group.
IPPRequestPtr filteredPrintersRequest(std::uint32_t mask) {
  auto request = R::requestWithId(0x4002);
  request->_addPrinterFilteringAttributes(mask);
  return request;
}

// The plain value of the first attribute of the name anywhere in the message.
com_qx_dmf_IPPObjectValue firstValue(const com_qx_dmf_IPPMessage& m, std::string_view name) {
  return m.attributeValueForKey(name);
}

// Returns a copy, because the callers pass a temporary and a pointer into it would dangle. A
// missing attribute and one of another type both give nullopt.
std::optional<std::string> stringOf(const com_qx_dmf_IPPObjectValue& v) {
  if (auto* s = v.string()) return *s;
  return std::nullopt;
}

// Accepts only a value already held as a URL; a plain string with URI text in it is not parsed and
// gives nullopt.
std::optional<Url> urlOf(const com_qx_dmf_IPPObjectValue& v) {
  if (auto* u = v.url()) return *u;
  return std::nullopt;
}

// Takes a single string as well as a list, since an attribute that may hold several values can
// also hold just one. Items that are not strings are skipped: a list of "a", 5 and "b" gives two
// entries, so positions in the result need not match those in the attribute.
std::vector<std::string> stringsOf(const com_qx_dmf_IPPObjectValue& v) {
  std::vector<std::string> out;
  if (auto* s = v.string()) out.push_back(*s);
  if (auto* list = v.array())
    for (auto& item : *list)
      if (auto* s = item.string()) out.push_back(*s);
  return out;
}

}  // namespace

// ---- builders

IPPRequestPtr R::printerAttributesRequest(const Url& u) { return printerRequest(0x000B, u); }
IPPRequestPtr R::printerJobsRequest(const Url& u) { return printerRequest(0x000A, u); }
IPPRequestPtr R::printerAvailableSubscriptionsRequest(const Url& u) { return printerRequest(0x0019, u); }
IPPRequestPtr R::printerPauseRequest(const Url& u) { return printerRequest(0x0010, u); }
IPPRequestPtr R::printerResumeRequest(const Url& u) { return printerRequest(0x0011, u); }
IPPRequestPtr R::printerPurgeJobsRequest(const Url& u) { return printerRequest(0x0012, u); }
IPPRequestPtr R::printerRemoveQueueRequest(const Url& u) {
  auto request = printerRequest(0x4004, u);
  // The URI factory marks the user name to be added; this operation withdraws that. The flag has
  // an effect only while the defaults are still to be added, that is, before they are installed by
  // a read of the groups.
  if (request) request->setShouldSetupUserName(false);
  return request;
}
IPPRequestPtr R::printerSetDefaultRequest(const Url& u) { return printerRequest(0x400A, u); }
IPPRequestPtr R::printerAddModifyQueueRequest(const Url& u) { return printerRequest(0x4003, u); }
IPPRequestPtr R::printerCreateSubscriptionRequest(const Url& u, const std::vector<std::string>& events) {
  auto request = printerRequest(0x0016, u);
  if (request) request->setNotifyEvents(events);
  return request;
}

IPPRequestPtr R::jobAttributesRequest(const Url& u) { return jobRequest(0x0009, u); }
// This and the next two take a printer URI because the job does not exist yet. The operations
// after them address an existing job through "job-uri".
IPPRequestPtr R::jobCreateRequest(const Url& u) { return printerRequest(0x0005, u); }
IPPRequestPtr R::jobPrintRequest(const Url& u) { return printerRequest(0x0002, u); }
IPPRequestPtr R::validateJobRequest(const Url& u) { return printerRequest(0x0004, u); }
IPPRequestPtr R::jobCancelRequest(const Url& u) { return jobRequest(0x0008, u); }
IPPRequestPtr R::jobHoldRequest(const Url& u) { return jobRequest(0x000C, u); }
IPPRequestPtr R::jobReleaseRequest(const Url& u) { return jobRequest(0x000D, u); }
IPPRequestPtr R::jobRestartRequest(const Url& u) { return jobRequest(0x000E, u); }
IPPRequestPtr R::jobMoveRequest(const Url& u, const Url& destination) {
  auto request = jobRequest(0x400D, u);
  // The job to move is named in the operation group and its destination in the job group. A
  // destination that cannot be encoded drops the whole request, as a move without one has no
  // meaning.
  if (request && !request->addJobTemplateValue(V::URI(destination), "job-printer-uri")) return nullptr;
  return request;
}
// Same operation id as printerAvailableSubscriptionsRequest(); only the URI attribute, "job-uri"
// instead of "printer-uri", narrows it to one job.
IPPRequestPtr R::jobAvailableSubscriptionsRequest(const Url& u) { return jobRequest(0x0019, u); }

IPPRequestPtr R::jobCreateSubscriptionRequest(const Url& jobURI, const Url& printerURI,
                                              const std::vector<std::string>& events, foundation::Error* error) {
  // The leading :: is needed: inside the class, plain jobId would find the member function that
  // reads the attribute, not the free function that extracts the number from a URI.
  auto job = ::jobId(jobURI);
  if (!job) {
    // The exception object is never thrown; it only serves to produce the error handed to the
    // caller.
    foundation::setError(error, foundation::NamedException(foundation::kRangeException, "Invalid parameter").error());
    return nullptr;
  }
  auto request = printerRequest(0x0017, printerURI);
  if (!request) return nullptr;
  request->setNotifyEvents(events);
  // The request is addressed to the printer, so the job is identified by number inside the
  // subscription group, next to the events.
  request->addSubscriptionValue(V::integerWithInt(*job), "notify-job-id");
  return request;
}

IPPRequestPtr R::subscriptionOperation(std::int32_t operationId, std::int32_t subscriptionId, const Url& printerURI) {
  auto request = printerRequest(operationId, printerURI);
  if (request) request->addOperationValue(V::integerWithInt(subscriptionId), "notify-subscription-id");
  return request;
}
IPPRequestPtr R::subscriptionAttributesRequest(std::int32_t id, const Url& u) { return subscriptionOperation(0x0018, id, u); }
IPPRequestPtr R::subscriptionReNewRequest(std::int32_t id, const Url& u) { return subscriptionOperation(0x001A, id, u); }
IPPRequestPtr R::subscriptionCancelRequest(std::int32_t id, const Url& u) { return subscriptionOperation(0x001B, id, u); }
IPPRequestPtr R::subscriptionGetNotificationsRequest(std::int32_t id, const Url& u) {
  auto request = printerRequest(0x001C, u);
  // This operation takes a list of ids under the plural name, which is why it does not go through
  // subscriptionOperation(). An id of 42 is sent as a list with the one element 42.
  if (request) request->addOperationValue(V::array(IPPValueArray{V::integerWithInt(id)}), "notify-subscription-ids");
  return request;
}

IPPRequestPtr R::serverAvailablePrintersRequest() { return requestWithId(0x4002); }
IPPRequestPtr R::serverAvailableDevicesRequest() { return requestWithId(0x400B); }
IPPRequestPtr R::serverAvailableSubcsriptionsRequest() { return localServerRequest(0x0019); }
IPPRequestPtr R::serverCreateSubscriptionRequest(const std::vector<std::string>& events) {
  auto request = localServerRequest(0x0016);
  if (request) request->setNotifyEvents(events);
  return request;
}
IPPRequestPtr R::serverAvailableJobsRequest() {
  auto server = localServerURI();
  // Reuses the printer's job query with the server's URI as the target.
  return server ? printerJobsRequest(*server) : nullptr;
}
IPPRequestPtr R::serverDefaultPrintQueueRequest() { return localServerRequest(0x4001); }
IPPRequestPtr R::serverAvailableLocalPrintersRequest() { return filteredPrintersRequest(0); }
IPPRequestPtr R::serverAvailableRemotePrintersRequest() { return filteredPrintersRequest(0x2); }
IPPRequestPtr R::serverAvailableColorPrintersRequest() { return filteredPrintersRequest(0x8); }
IPPRequestPtr R::serverAvailableGrayscalePrintersRequest() { return filteredPrintersRequest(0x4); }
IPPRequestPtr R::serverAvailableNotSharedPrintersRequest() { return filteredPrintersRequest(0x200000); }
IPPRequestPtr R::serverAvailablePrintersRequringAuthenticationRequest() { return filteredPrintersRequest(0x400000); }

void R::_addPrinterFilteringAttributes(std::uint32_t mask) {
  addOperationValue(V::enumerationWithInt(0), "printer-type");
  // Widening before the call keeps the mask positive even with its top bit set: 0x80000000 is
  // passed as 2147483648, not as a negative number.
  addOperationValue(V::enumeration(static_cast<long long>(mask)), "printer-type-mask");
}

// ---- typed attributes

std::optional<Url> R::printerURI() const {
  return urlOf(firstValue(*this, "printer-uri"));
}
// Like the other setters here, returns false and adds nothing when the value factory refuses the
// input. The getters search the whole message, whichever group holds the attribute.
bool R::setDeviceURI(const Url& url) { return addOperationValue(V::URI(url), "device-uri"); }
std::optional<Url> R::deviceURI() const {
  return urlOf(firstValue(*this, "device-uri"));
}
bool R::setPrinterIsAcceptingJobs(bool flag) {
  return addOperationValue(V::booleanWithBool(flag), "printer-is-accepting-jobs");
}
bool R::printerIsAcceptingJobs() const {
  // A missing attribute reads as false, so this cannot tell "not accepting" from "not stated".
  return firstValue(*this, "printer-is-accepting-jobs").number().value_or(0) != 0;
}
bool R::setPrinterInfo(const std::string& info) { return addOperationValue(V::textWithoutLanguage(info), "printer-info"); }
std::optional<std::string> R::printerInfo() const { return stringOf(firstValue(*this, "printer-info")); }
bool R::setPrinterLocation(const std::string& location) {
  return addOperationValue(V::textWithoutLanguage(location), "printer-location");
}
std::optional<std::string> R::printerLocation() const { return stringOf(firstValue(*this, "printer-location")); }
bool R::setPrinterState(std::int32_t state) { return addOperationValue(V::enumerationWithInt(state), "printer-state"); }
std::optional<std::int64_t> R::printerState() const { return firstValue(*this, "printer-state").number(); }
bool R::setPrinterStateMessage(const std::string& message) {
  return addOperationValue(V::textWithoutLanguage(message), "printer-state-message");
}
std::optional<std::string> R::printerStateMessage() const {
  return stringOf(firstValue(*this, "printer-state-message"));
}

namespace {
IPPValuePtr namesSet(const std::vector<std::string>& names) {
  // The strings alone do not say which IPP syntax they have, so the type name is given for the
  // list; user names are names, not keywords or text.
  return V::array(com_qx_dmf_IPPObjectValue::Array(names.begin(), names.end()), "nameWithoutLanguage");
}
}  // namespace

bool R::setAllowedUserNames(const std::vector<std::string>& names) {
  return addOperationValue(namesSet(names), "requesting-user-name-allowed");
}
std::vector<std::string> R::allowedUserNames() const {
  return stringsOf(firstValue(*this, "requesting-user-name-allowed"));
}
bool R::setDeniedUserNames(const std::vector<std::string>& names) {
  return addOperationValue(namesSet(names), "requesting-user-name-denied");
}
std::vector<std::string> R::deniedUserNames() const {
  return stringsOf(firstValue(*this, "requesting-user-name-denied"));
}
bool R::setPrinterIsShared(bool flag) { return addOperationValue(V::booleanWithBool(flag), "printer-is-shared"); }
std::optional<Url> R::jobURI() const {
  return urlOf(firstValue(*this, "job-uri"));
}
std::optional<std::int64_t> R::jobId() const { return firstValue(*this, "job-id").number(); }
bool R::setSubscriptionId(std::int32_t subscriptionId) {
  // The same attribute that subscriptionOperation() adds, so requests built there already carry
  // it.
  return addOperationValue(V::integerWithInt(subscriptionId), "notify-subscription-id");
}
std::optional<std::int64_t> R::subscriptionId() const { return firstValue(*this, "notify-subscription-id").number(); }

bool R::setNotifyEvents(const std::vector<std::string>& events) {
  // A 1setOf needs at least one value, so an empty list is turned away. The builders ignore this
  // result and return the request without "notify-events".
  if (events.empty()) return false;
  return addSubscriptionValue(V::arrayOfKeywords(events), "notify-events");
}

std::vector<std::string> R::notifyEvents() const {
  auto v = firstValue(*this, "notify-events");
  // Stricter than stringsOf(): a lone string outside a list gives an empty result here.
  if (!v.array() || v.array()->empty()) return {};
  return stringsOf(v);
}

// A subscription is delivered either by pull, where the client fetches events, or by push to a
// recipient, so a caller picks this or the setter below.
bool R::setIPPGetDeliverySchema() { return addSubscriptionValue(V::keyword("ippget"), "notify-pull-method"); }
bool R::setPushDeliverySchemaWithRecipient(const Url& recipient) {
  return addSubscriptionValue(V::URI(recipient), "notify-recipient-uri");
}

// Printer and job objects: sending over Webline, cancelling, error wrapping,
// availability, the printer's URI and the answers' values.
#include "ipp/ADMIPPObjectImp.h"

#include <algorithm>

#include "core/device/ADMBaseFactory.h"
#include "core/device/ADMDataChannelFactory.h"
#include "core/device/ADMDuplexDataChannel.h"
#include "core/device/DMServiceKeys.h"
#include "core/runtime/ADMLogger.h"
#include "foundation/percent_escape.h"
#include "ipp/ADMIPPHTTPConnectionHandler.h"
#include "ipp/IPPResponse.h"
#include "ipp/IPPURISupport.h"

namespace {

// Implements the printer and job objects that callers query for attributes and print jobs. A
// schedule method builds a request for the object's URI and passes it to sendRequest(), which
// applies the run loop, timeout and request id, lists the request and sends it through the handler
// made by connectionHandlerForRequest(). The answer's groups are then turned into dictionaries or
// job objects, and errors are wrapped in the shared IPP domain. scheduledRequests_ ties sending,
// completion, cancelling and destruction together and has no lock, whereas the printer's URI and
// the authentication context are computed lazily under their own mutexes.
const DMObjCProtocol kPrinterProtocol{"IDMIPPPrinter", {}, {"scheduleRetrieveAttributes:completionBlock:",
                                                           "scheduleRetrievePrintJobsWithCompletionBlock:"}};
const DMObjCProtocol kJobProtocol{"IDMIPPJob", {}, {"scheduleRetrieveAttributes:completionBlock:", "URI", "jobID"}};
const DMProtocolRegistration kPrinterRegistration(&kPrinterProtocol);
const DMProtocolRegistration kJobRegistration(&kJobProtocol);

// A connection parameter as text: a string, or a whole number in decimals.
std::string textOf(const foundation::Value& value) {
  // The integer form is tried first, so a port stored as the number 631 gives "631", the same text
  // as the string "631".
  if (auto number = value.integer()) return std::to_string(*number);
  return value.stringValue();
}

// The named values of the last of the groups; nothing without one.
std::optional<DMIPPAttributes> lastGroupValues(const IPPGroupList& groups) {
  if (groups.empty()) return std::nullopt;
  // When an answer carries several groups, the values of the earlier ones are ignored.
  return groups.back()->namedValues();
}

}  // namespace

const DMObjCProtocol* IDMIPPPrinter::protocol() { return &kPrinterProtocol; }
const DMObjCProtocol* IDMIPPJob::protocol() { return &kJobProtocol; }

// ---- the common base

ADMIPPObjectImp::~ADMIPPObjectImp() {
  // The delegate is cleared before each cancel, so that cancelling does not call back into an
  // object being destroyed.
  for (auto& request : scheduledRequests_) {
    request->setDelegate({});
    request->cancel();
  }
}

std::optional<foundation::Error> ADMIPPObjectImp::errorForIPPError(const foundation::Error* error) {
  if (!error) return std::nullopt;
  // The range is 0x0400 to 0x0417. For example, 0x0406 is 1030 and gives kDMIPPErrorClientError,
  // while 0x0504 is 1284 and gives kDMIPPErrorRequestFailed.
  const bool clientError = error->code() >= 1024 && error->code() < 1048;
  foundation::Error wrapped(kDMIPPErrorDomain, clientError ? kDMIPPErrorClientError : kDMIPPErrorRequestFailed);
  wrapped.setUnderlyingError(std::make_shared<foundation::Error>(*error));
  return wrapped;
}

bool ADMIPPObjectImp::initWithServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo) {
  return ADMServiceInterfaceImp::initWithServiceInfo(serviceInfo);
}

bool ADMIPPObjectImp::isAvailable() const {
  // Each call tries a real channel and caches nothing, so the result holds only for that moment.
  // The channel is closed whether or not it opened.
  auto channel = ADMDataChannelFactory::create()->newDuplexDataChannelWithServiceInfo(serviceInfo(), kDMIPPChannelName);
  if (!channel) return false;
  const bool opened = channel->open();
  channel->close();
  return opened;
}

std::shared_ptr<IDMAuthenticationContext> ADMIPPObjectImp::authenticationContext() const {
  // The lock makes concurrent first readers share one context. The members are mutable because
  // this const method fills them.
  std::lock_guard lock(authenticationLock_);
  if (!authenticationContext_) authenticationContext_ = std::make_shared<ADMAuthenticationContextImpl>(serviceInfo());
  return authenticationContext_;
}

void ADMIPPObjectImp::scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) {
  runLoop_ = runLoop;
  runLoopMode_ = mode;
}

void ADMIPPObjectImp::removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>&, const std::string&) {
  // Affects requests sent later; those already sent received their run loop and mode in
  // sendRequest().
  runLoop_.reset();
  runLoopMode_.clear();
}

void ADMIPPObjectImp::cancelScheduledActionWithRepresentedObject(const IPPRequestPtr& request) {
  if (!request) return;
  request->setDelegate({});
  request->cancel();
  // A cancelled request never completes, so it leaves the list now.
  scheduledRequests_.erase(std::remove(scheduledRequests_.begin(), scheduledRequests_.end(), request),
                           scheduledRequests_.end());
}

void ADMIPPObjectImp::cancelAllActions() {
  // The list is moved to a local first, so a change to scheduledRequests_ during a cancel cannot
  // invalidate this loop.
  auto requests = std::move(scheduledRequests_);
  scheduledRequests_.clear();
  for (auto& request : requests) {
    request->setDelegate({});
    request->cancel();
  }
}

void ADMIPPObjectImp::sendRequest(const IPPRequestPtr& request, com_qx_dmf_IPPRequest::CompletionHandler completion) {
  if (!request) {
    if (DMIsLoggingEnabled()) DMFLog("errors", "");
    return;
  }
  auto target = URI();
  if (!target) return;
  // The object must be owned by a shared_ptr, since shared_from_this() supplies the delegate
  // through which the request asks for its connection handler.
  auto self = std::dynamic_pointer_cast<ADMIPPObjectImp>(shared_from_this());
  request->setDelegate(std::static_pointer_cast<com_qx_dmf_IPPRequestDelegate>(self));
  request->setRunLoopMode(runLoopMode_);
  request->setRunLoop(runLoop_);
  if (auto parameters = this->parameters()) {
    // The parameter replaces the request's own timeout only when present; a value that does not
    // convert to a number falls back to that same timeout.
    const auto& timeout = parameters->get(kDMParameterOperationTimeoutKey);
    if (!timeout.isNull()) request->setTimeoutInterval(timeout.doubleValue(request->timeoutInterval()));
  }
  request->setRequestId(nextRequestId_);
  // After INT32_MAX the ids start again at 1, which avoids signed overflow and keeps them
  // positive.
  nextRequestId_ = nextRequestId_ == INT32_MAX ? 1 : nextRequestId_ + 1;
  // Listed before sending, so that the completion finds the entry to remove even if it runs during
  // sendTo().
  scheduledRequests_.push_back(request);
  // A weak reference, because the object's list holds the request; a strong one kept in the
  // request's completion would form a cycle.
  std::weak_ptr<ADMIPPObjectImp> weak = self;
  request->sendTo(*target, [weak, completion = std::move(completion)](const IPPRequestPtr& sent,
                                                                      const IPPResponsePtr& response,
                                                                      const foundation::Error* error) {
    // The caller's completion runs while the request is still listed, and it may release the
    // object. The list is therefore reached only through the weak pointer afterwards.
    if (completion) completion(sent, response, error);
    sent->setDelegate({});
    if (auto object = weak.lock()) {
      auto& list = object->scheduledRequests_;
      list.erase(std::remove(list.begin(), list.end(), sent), list.end());
    }
  });
}

std::shared_ptr<com_qx_dmf_IIPPConnectionHandler> ADMIPPObjectImp::connectionHandlerForRequest(
    const IPPRequestPtr& request, const foundation::Url& target) {
  // Parameters are read when the handler is made, so a later setParameters() does not alter a
  // handler that already exists.
  return std::make_shared<ADMIPPHTTPConnectionHandler>(serviceInfo(), parameters().value_or(foundation::Dictionary{}),
                                                       request, target);
}

// ---- printer

std::optional<foundation::Url> ADMIPPPrinterImp::IPPPrinterURI(const ADMServiceInfo& serviceInfo) {
  // Builds the URI in three steps: the escaped resource path, the server name and the optional
  // port. A path that cannot be escaped gives no URI, while a missing or null one keeps
  // "ipp/print".
  const auto parameters = serviceInfo.connectionParams();
  std::string resource = "ipp/print";
  if (const auto* path = parameters.find(kIPPResourcePathParam); path && !path->isNull()) {
    auto escaped = foundation::addPercentEscapes(textOf(*path));
    if (!escaped) return std::nullopt;
    resource = *escaped;
  }
  // The service's host name, else its address (an IPv6 one in brackets,
  // its zone's "%" escaped), so that printer-uri and Host name the server
  // the request goes to; "localhost" for a service that has neither.
  std::string server = "localhost";
  const auto* host = parameters.find(kHostNameParam);
  const auto* address = parameters.find(kIPAddressParam);
  // A null or empty host name counts as missing, so the address gets its turn, and "localhost"
  // remains when both are unusable.
  if (host && !host->isNull() && !textOf(*host).empty()) {
    server = textOf(*host);
  } else if (address && !address->isNull() && !textOf(*address).empty()) {
    server = textOf(*address);
    if (server.find(':') != std::string::npos && server.front() != '[') {
      // "fe80::1%en0" becomes "[fe80::1%25en0]". A zone already written with "%25" is left alone
      // so it is not escaped twice, and an address that starts with "[" skips this block.
      if (std::size_t zone = server.find('%'); zone != std::string::npos && server.compare(zone, 3, "%25") != 0)
        server.replace(zone, 1, "%25");
      server = "[" + server + "]";
    }
  }
  // The port follows the closing bracket, as in "[fe80::1]:631"; the brackets keep the address's
  // colons apart from the one before the port.
  if (const auto* port = parameters.find(kIPPortParam); port && !port->isNull()) server += ":" + textOf(*port);
  return namedIPPServer(server, resource);
}

std::optional<foundation::Url> ADMIPPPrinterImp::URI() {
  std::lock_guard lock(uriLock_);
  // Only a successful result is kept, so a later change to the connection parameters does not move
  // a printer whose URI was already computed.
  if (!uri_ && serviceInfo()) uri_ = IPPPrinterURI(*serviceInfo());
  return uri_;
}

IPPRequestPtr ADMIPPPrinterImp::scheduleRetrieveAttributes(const std::vector<std::string>& names,
                                                           DMIPPAttributesCompletion completion) {
  auto uri = URI();
  if (!uri) {
    // This completion runs before the method returns, so a caller must be ready for it without
    // having a request in hand.
    if (completion) completion(std::nullopt, foundation::Error(kDMIPPErrorDomain, kDMIPPErrorNoURI));
    return nullptr;
  }
  auto request = com_qx_dmf_IPPRequest::printerAttributesRequest(*uri);
  if (!request) return nullptr;
  // With an empty list the request keeps whatever attribute selection it was created with.
  if (!names.empty()) request->setRequestedAttributes(names);
  sendRequest(request, [completion](const IPPRequestPtr&, const IPPResponsePtr& response, const foundation::Error* error) {
    if (!completion) return;
    completion(response ? lastGroupValues(response->printerGroups()) : std::nullopt, errorForIPPError(error));
  });
  return request;
}

IPPRequestPtr ADMIPPPrinterImp::scheduleRetrievePrintJobsWithCompletionBlock(DMIPPJobsCompletion completion) {
  auto uri = URI();
  if (!uri) {
    if (completion) completion({}, foundation::Error(kDMIPPErrorDomain, kDMIPPErrorNoURI));
    return nullptr;
  }
  auto request = com_qx_dmf_IPPRequest::printerJobsRequest(*uri);
  if (!request) return nullptr;
  request->addOperationValue(com_qx_dmf_IPPValue::keyword("all"), "which-jobs");
  // The callback captures the service description instead of the printer, so the jobs can be built
  // without a reference to the printer object.
  auto service = serviceInfo();
  sendRequest(request, [completion, service](const IPPRequestPtr&, const IPPResponsePtr& response,
                                             const foundation::Error* error) {
    if (!completion) return;
    completion(response ? jobsForJobGroups(response->jobGroups(), service) : std::vector<std::shared_ptr<IDMIPPJob>>{},
               errorForIPPError(error));
  });
  return request;
}

std::vector<std::shared_ptr<IDMIPPJob>> ADMIPPPrinterImp::jobsForJobGroups(
    const IPPGroupList& groups, const std::shared_ptr<ADMServiceInfo>& serviceInfo) {
  std::vector<std::shared_ptr<IDMIPPJob>> jobs;
  for (const auto& group : groups) {
    auto values = group->namedValues();
    if (!values) continue;
    const auto* uri = values->find("job-uri");
    const auto* id = values->find("job-id");
    std::optional<foundation::Url> jobURI;
    if (uri && uri->url()) jobURI = *uri->url();
    // The string form is read last and wins over the URL form. A string that does not parse clears
    // jobURI, and the group then yields no job.
    if (uri && uri->string()) jobURI = foundation::Url::fromString(*uri->string());
    // A group lacking a usable URI or ID gives a null job and is skipped, so the result can be
    // shorter than the list of groups.
    auto job = ADMIPPJobImp::initWithServiceInfo(serviceInfo, jobURI, id ? id->number() : std::nullopt);
    if (job) jobs.push_back(job);
  }
  return jobs;
}

std::shared_ptr<IDMIPPPrinter> ADMIPPPrinterImp::copyPrinter() const {
  auto copy = std::make_shared<ADMIPPPrinterImp>();
  if (!copy->initWithServiceInfo(serviceInfo())) return nullptr;
  // The copy takes over the parameters but not the run loop, the pending requests or the cached
  // URI; it must be scheduled in a run loop separately.
  copy->setParameters(parameters());
  return copy;
}

bool ADMIPPPrinterImp::isEqual(const ADMIPPPrinterImp& other) const {
  auto mine = serviceInfo() ? serviceInfo()->uri() : std::nullopt;
  auto theirs = other.serviceInfo() ? other.serviceInfo()->uri() : std::nullopt;
  // The same description object is enough, even when it has no URI. Two different descriptions are
  // equal only if both have a URI and these match.
  return serviceInfo() == other.serviceInfo() || (mine && theirs && *mine == *theirs);
}

std::string ADMIPPPrinterImp::description() const {
  auto service = serviceInfo() ? serviceInfo()->uri() : std::nullopt;
  // Computed afresh instead of through URI(), which is not const and would lock and fill the
  // cache.
  auto ipp = serviceInfo() ? IPPPrinterURI(*serviceInfo()) : std::nullopt;
  return ADMServiceInterfaceImp::description() + " - deviceURI: " + service.value_or("<null>") +
         ", IPP URI: " + (ipp ? ipp->absoluteString() : std::string("<null>"));
}

// ---- job

std::shared_ptr<ADMIPPJobImp> ADMIPPJobImp::initWithServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo,
                                                                std::optional<foundation::Url> jobURI,
                                                                std::optional<std::int64_t> jobID) {
  if (!jobURI || !jobID) return nullptr;
  auto job = std::make_shared<ADMIPPJobImp>();
  // The qualified call is needed: the override in this class returns false, so a plain call would
  // refuse every job.
  if (!job->ADMIPPObjectImp::initWithServiceInfo(serviceInfo)) return nullptr;
  job->uri_ = std::move(jobURI);
  job->jobID_ = *jobID;
  return job;
}

IPPRequestPtr ADMIPPJobImp::scheduleRetrieveAttributes(const std::vector<std::string>& names,
                                                       DMIPPAttributesCompletion completion) {
  // Unlike the printer's version, a missing URI here returns null without running the completion.
  auto request = uri_ ? com_qx_dmf_IPPRequest::jobAttributesRequest(*uri_) : nullptr;
  if (!request) return nullptr;
  if (!names.empty()) request->setRequestedAttributes(names);
  sendRequest(request, [completion](const IPPRequestPtr&, const IPPResponsePtr& response, const foundation::Error* error) {
    if (!completion) return;
    // Reads the job groups where the printer reads its printer groups. A response and an error are
    // passed on independently, so a completion can receive both.
    completion(response ? lastGroupValues(response->jobGroups()) : std::nullopt, errorForIPPError(error));
  });
  return request;
}

std::string ADMIPPJobImp::description() const {
  return ADMServiceInterfaceImp::description() + " - {URI: " + (uri_ ? uri_->absoluteString() : "<null>") +
         " ID: " + std::to_string(jobID_) + "}";
}

// The Webline transport of IPP requests.
#include "ipp/ADMIPPHTTPConnectionHandler.h"

#include "ipp/IPPRequest.h"
#include "ipp/IPPResponse.h"
#include "webline/ADMHTTPServiceFactory.h"

// Turns an IPP request into a Webline POST, runs it over the "IPP" channel of a service and maps
// the outcome back to IPP terms. start() builds the POST, opens an access object and hands itself
// over as delegate; one of the two HTTPProvider callbacks then passes the answer or the wrapped
// error to the base class. access_ and httpRequest_ describe the exchange in progress: start()
// refuses to run while access_ is set, the callbacks compare their request with httpRequest_, and
// stop() clears both.
std::shared_ptr<ADMHTTPRequest> ADMIPPHTTPConnectionHandler::DMHTTPRequestForIPPRequest(
    const std::shared_ptr<com_qx_dmf_IPPRequest>& request, const foundation::Url& target, bool useEncryption,
    foundation::Error* error) {
  auto url = HTTPURLForIPPTargetURL(target, useEncryption, error);
  if (!url) return nullptr;
  auto http = ADMHTTPRequest::requestWithMethod("POST", *url);
  http->setRequiresSecureTransport(useEncryption);
  // A request with a stream is sent in chunks, because its length is not given up front; one
  // without is encoded whole, and a failed encoding leaves its reason in error.
  if (auto stream = request->messageStream()) {
    http->setDataStream(std::move(stream));
    http->setHTTPHeaders({{"Content-Type", "application/ipp"}, {"Transfer-Encoding", "chunked"}});
  } else {
    auto body = request->dataRepresentation(error);
    if (!body) return nullptr;
    http->setData(std::move(*body));
    http->setHTTPHeaders({{"Content-Type", "application/ipp"}});
  }
  http->setCollectsResponseData(true);
  return http;
}

// Maps a failure to connect or a timeout to 0x0504 and other Webline codes to 0x0502. The Webline
// error stays attached underneath, so callers can still read the exact cause.
foundation::Error ADMIPPHTTPConnectionHandler::IPPErrorForDMFHTTPError(const foundation::Error& weblineError) {
  const bool deviceError = weblineError.code() == kDMHTTPAccessErrorCouldNotConnect ||
                           weblineError.code() == kDMHTTPAccessErrorTimedOut;
  auto error = com_qx_dmf_IPPResponse::errorForStatusCode(deviceError ? 0x0504 : 0x0502);
  error.setUnderlyingError(std::make_shared<foundation::Error>(weblineError));
  return error;
}

ADMIPPHTTPConnectionHandler::ADMIPPHTTPConnectionHandler(std::shared_ptr<ADMServiceInfo> serviceInfo,
                                                         foundation::Dictionary parameters,
                                                         const std::shared_ptr<com_qx_dmf_IPPRequest>& request,
                                                         foundation::Url target)
    : com_qx_dmf_IPPConnectionHandler(request, std::move(target)),
      serviceInfo_(std::move(serviceInfo)),
      parameters_(std::move(parameters)) {}

ADMIPPHTTPConnectionHandler::~ADMIPPHTTPConnectionHandler() {
  if (access_ && httpRequest_) access_->cancelRequest(httpRequest_);
}

std::shared_ptr<ADMHTTPAccess> ADMIPPHTTPConnectionHandler::constructHTTPAccess() {
  // Works on a copy, so the timeout and TLS entries set here override the caller's values for this
  // access without changing parameters_. Without a request the timeout is 60.0.
  foundation::Dictionary accessParameters = parameters_;
  auto request = this->request();
  accessParameters.set(kDMHTTPAccessOperationTimeoutKey, request ? request->timeoutInterval() : 60.0);
  accessParameters.set(kDMHTTPAccessRequiresSecureTransport, shouldUseEncryption());
  ADMHTTPServiceFactory factory;
  return factory.HTTPAccessProviderWithServiceInfo(serviceInfo_, kDMIPPChannelName, accessParameters);
}

void ADMIPPHTTPConnectionHandler::start() {
  if (access_ || isRunning()) return;  // one exchange at a time
  setRunning(true);
  auto request = this->request();
  foundation::Error encodingError;
  auto http = request ? DMHTTPRequestForIPPRequest(request, targetURI(), shouldUseEncryption(), &encodingError) : nullptr;
  if (!http) {
    // Nothing is sent for a request that cannot be written.
    notifyIPPErrorLater(request ? requestNotWrittenError(encodingError)
                                : com_qx_dmf_IPPResponse::errorForStatusCode(0x0502));
    return;
  }
  access_ = constructHTTPAccess();
  // Set before scheduling, since the callbacks ignore a request that differs from httpRequest_.
  httpRequest_ = http;
  if (runLoop() && !runLoopMode().empty()) access_->scheduleInRunLoop(runLoop(), runLoopMode());
  access_->scheduleRequest(httpRequest_, std::static_pointer_cast<ADMIPPHTTPConnectionHandler>(shared_from_this()));
}

void ADMIPPHTTPConnectionHandler::stop() {
  com_qx_dmf_IPPConnectionHandler::stop();
  // Both members are emptied before the cancel, so a callback raised by it no longer matches
  // httpRequest_ and is dropped. It also makes a second stop() end at the null check.
  auto access = std::move(access_);
  auto http = std::move(httpRequest_);
  access_.reset();
  httpRequest_.reset();
  if (!access) return;
  if (runLoop() && !runLoopMode().empty()) access->removeFromRunLoop(runLoop(), runLoopMode());
  if (http) access->cancelRequest(http);
}

void ADMIPPHTTPConnectionHandler::HTTPProviderDidPerformRequest(ADMHTTPAccess&, const std::shared_ptr<ADMHTTPRequest>& request,
                                                                const ADMHTTPResult& result) {
  if (request != httpRequest_) return;
  // Keeps this object alive until the method returns, as the notification may lead the owner to
  // drop its last reference.
  auto keep = shared_from_this();
  onFinishLoadingWithHTTPStatusCode(result.HTTPResponse().code, result.data().value_or(foundation::Data{}));
}

void ADMIPPHTTPConnectionHandler::HTTPProviderRequestDidFailedWithError(ADMHTTPAccess&,
                                                                        const std::shared_ptr<ADMHTTPRequest>& request,
                                                                        const foundation::Error& error) {
  if (request != httpRequest_) return;
  auto keep = shared_from_this();
  // The error goes out before stop(), which ends the exchange and clears its members.
  notifyIPPError(IPPErrorForDMFHTTPError(error));
  stop();
}

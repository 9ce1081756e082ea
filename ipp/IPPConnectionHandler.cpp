// The URL-loading transport of IPP requests: the HTTP URL of a target, the
// POST, the upgrade to HTTPS, waking the local print server, decoding the
// answer and turning every failure into an IPP error.
#include "ipp/IPPConnectionHandler.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>

#include "foundation/percent_escape.h"
#include "foundation/strings.h"
#include "foundation/user_defaults.h"
#include "ipp/IPPMessageStream.h"
#include "ipp/IPPRequest.h"
#include "ipp/IPPResponse.h"
#include "ipp/IPPURISupport.h"

namespace {

constexpr int kStatusOK = 200;
constexpr int kStatusUpgradeRequired = 426;

// Requests take this transport unless their delegate supplies one.
[[maybe_unused]] const bool kRegistered = [] {
  // Runs while the constant is initialised, so linking this code into the program is enough to
  // install the maker; the bool exists only to give the lambda something to initialise.
  com_qx_dmf_setDefaultIPPConnectionHandlerMaker(
      [](const std::shared_ptr<com_qx_dmf_IPPRequest>& request,
         const foundation::Url& target) -> std::shared_ptr<com_qx_dmf_IIPPConnectionHandler> {
        return com_qx_dmf_IPPConnectionHandler::connectionForRequest(request, target);
      });
  return true;
}();

// The sizes are compared first, which keeps std::equal from reading past the end of b. The casts
// are needed because tolower is undefined for a negative char other than EOF.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

// ---- class operations

void com_qx_dmf_IPPConnectionHandler::launchCUPSDeamon() {
  auto setting = foundation::UserDefaults::standard().stringForKey(kCUPSLibraryPathKey);
  // An empty setting counts as no setting. A bare name such as the default is looked up by the
  // dynamic loader along its search path.
  const std::string path = setting && !setting->empty() ? *setting : "libcups.so.2";
  void* library = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!library) return;
  using GetDefault = const char* (*)();
  // The result is dropped, since the call is made for its side effect. It has to come before
  // dlclose, after which the function pointer may point at unmapped code.
  if (auto getDefault = reinterpret_cast<GetDefault>(dlsym(library, "cupsGetDefault"))) (void)getDefault();
  dlclose(library);
}

std::shared_ptr<com_qx_dmf_IPPConnectionHandler> com_qx_dmf_IPPConnectionHandler::connectionForRequest(
    const std::shared_ptr<com_qx_dmf_IPPRequest>& request, const foundation::Url& target) {
  // The handler must be owned by a shared_ptr: start() calls shared_from_this(), which throws for
  // an object that is not.
  return std::make_shared<com_qx_dmf_IPPConnectionHandler>(request, target);
}

std::optional<foundation::Url> com_qx_dmf_IPPConnectionHandler::HTTPURLForIPPTargetURL(const foundation::Url& target,
                                                                                      bool useEncryption) {
  auto host = target.host();
  if (!host || host->empty()) return std::nullopt;
  // A missing port and one of zero or below take the same way to the default port.
  int port = target.port().value_or(0);
  if (port <= 0) port = defaultIPPPort();
  std::string path = foundation::addPercentEscapes(target.path()).value_or("");
  const std::string& text = target.absoluteString();
  // The slash is looked for in the whole URL text, because the path may come without it: text
  // ending in "/printers/" with the path "/printers" gives "/printers/". A path that could not be
  // escaped is empty by now and becomes "/".
  if (path.empty() || (!text.empty() && text.back() == '/' && path.back() != '/')) path += "/";
  const bool secure = useEncryption || equalsIgnoringCase(target.scheme(), "https") ||
                      equalsIgnoringCase(target.scheme(), "ipps");
  // An IPv6 address goes in brackets, its zone's "%" escaped.
  std::string hostText = *host;
  // A colon in the host marks an IPv6 address, whose own colons would otherwise run into the port
  // separator: "fe80::1%eth0" becomes "[fe80::1%25eth0]".
  if (hostText.find(':') != std::string::npos) {
    std::string escaped;
    for (char c : hostText) escaped += c == '%' ? std::string("%25") : std::string(1, c);
    hostText = "[" + escaped + "]";
  }
  return foundation::Url::fromString(std::string(secure ? "https" : "http") + "://" + hostText + ":" +
                                     std::to_string(port) + path);
}

std::optional<foundation::Url> com_qx_dmf_IPPConnectionHandler::HTTPURLForIPPTargetURL(const foundation::Url& target,
                                                                                      bool useEncryption,
                                                                                      foundation::Error* error) {
  auto url = HTTPURLForIPPTargetURL(target, useEncryption);
  if (!url)
    foundation::setError(error, foundation::Error(urlloading::kURLErrorDomain, urlloading::kURLErrorBadURL,
                                                  {{foundation::kURLErrorKey, target.absoluteString()}}));
  return url;
}

foundation::Error com_qx_dmf_IPPConnectionHandler::requestNotWrittenError(const foundation::Error& encodingError) {
  auto error = com_qx_dmf_IPPResponse::errorForStatusCode(0x0400);
  // The reason is copied to the outer error, so that code showing only that one still says why the
  // request was not written; the whole encoding error stays underneath.
  error.userInfo().set(foundation::kLocalizedFailureReasonErrorKey, encodingError.localizedDescription());
  error.setUnderlyingError(std::make_shared<foundation::Error>(encodingError));
  return error;
}

std::optional<urlloading::URLRequest> com_qx_dmf_IPPConnectionHandler::HTTPRequestForIPPRequest(
    const std::shared_ptr<com_qx_dmf_IPPRequest>& request, const foundation::Url& target, bool useEncryption,
    foundation::Error* error) {
  auto url = HTTPURLForIPPTargetURL(target, useEncryption, error);
  if (!url) return std::nullopt;
  urlloading::URLRequest http(*url, request->timeoutInterval());
  // The answer must come from the server itself, as one out of a cache would belong to an earlier
  // exchange.
  http.setCachePolicy(urlloading::URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData);
  http.setHTTPMethod("POST");
  http.setValue("application/ipp", "Content-Type");
  // A stream is sent in chunks because its length is not stated up front. Without a stream the
  // request is encoded whole in memory, and only that way can fail here with an encoding error.
  if (auto stream = request->messageStream()) {
    http.setValue("chunked", "Transfer-Encoding");
    http.setHTTPBodyStream(std::move(stream));
    return http;
  }
  auto body = request->dataRepresentation(error);
  if (!body) return std::nullopt;
  http.setHTTPBody(std::move(*body));
  return http;
}

foundation::Error com_qx_dmf_IPPConnectionHandler::IPPErrorForHTTPErrorCode(int statusCode) {
  // A 404 gives 0x0502 with 404 underneath. An exchange that finishes without any HTTP response
  // arrives here as status 0 and gives 0x0502 as well.
  auto error = com_qx_dmf_IPPResponse::errorForStatusCode(statusCode == 401 || statusCode == 407 ? 0x0403 : 0x0502);
  error.setUnderlyingError(std::make_shared<foundation::Error>(kIPPHTTPErrorDomain, statusCode));
  return error;
}

foundation::Error com_qx_dmf_IPPConnectionHandler::IPPErrorForNSURLError(const foundation::Error& urlError) {
  std::int32_t status = 0x0502;
  // Codes mean something only within their domain, so the domain is checked before them; an error
  // of any other domain keeps 0x0502.
  if (urlError.domain() == urlloading::kURLErrorDomain) {
    if (urlError.code() == urlloading::kURLErrorUserCancelledAuthentication ||
        urlError.code() == urlloading::kURLErrorUserAuthenticationRequired)
      status = 0x0402;
    else if (urlError.code() == urlloading::kURLErrorTimedOut)
      status = 0x0405;
  }
  auto error = com_qx_dmf_IPPResponse::errorForStatusCode(status);
  error.setUnderlyingError(std::make_shared<foundation::Error>(urlError));
  return error;
}

// ---- lifecycle

com_qx_dmf_IPPConnectionHandler::com_qx_dmf_IPPConnectionHandler(const std::shared_ptr<com_qx_dmf_IPPRequest>& request,
                                                                 foundation::Url target)
    : request_(request), targetURI_(std::move(target)) {}

// Covers a handler dropped in the middle of an exchange. The delegate is not told, and the held
// reference to it goes with the members.
com_qx_dmf_IPPConnectionHandler::~com_qx_dmf_IPPConnectionHandler() {
  if (connection_) connection_->cancel();
}

void com_qx_dmf_IPPConnectionHandler::start() {
  if (running_) return;
  // Set before anything can fail: the early errors below are delivered later, and until then a
  // second start() must do nothing. The stop() that follows their delivery clears it again.
  running_ = true;
  holdDelegate();
  auto request = request_.lock();
  if (!request) {
    notifyIPPErrorLater(com_qx_dmf_IPPResponse::errorForStatusCode(0x0502));
    return;
  }
  foundation::Error encodingError;
  auto http = HTTPRequestForIPPRequest(request, targetURI_, useEncryption_, &encodingError);
  if (!http) {
    notifyIPPErrorLater(requestNotWrittenError(encodingError));  // nothing is sent
    return;
  }
  connection_ = urlloading::URLConnection::connectionWithRequest(std::move(*http), shared_from_this());
  // A queue wins over a run loop, and a run loop counts only together with a mode. All of this has
  // to be settled before the connection starts, since callbacks may follow from then on.
  if (delegateQueue_)
    connection_->setDelegateQueue(delegateQueue_);
  else if (runLoop_ && !runLoopMode_.empty())
    connection_->scheduleInRunLoop(runLoop_, runLoopMode_);
  // The answer comes on the request's run loop, which its caller runs to
  // get it: the exchange itself runs there too, without a trip to the
  // transport thread and back.
  connection_->setRunsTransfersOnRunLoop(true);
  connection_->start();
}

void com_qx_dmf_IPPConnectionHandler::stop() {
  // Makes an error still waiting in notifyIPPErrorLater out of date, even if start() is called
  // again before its turn comes.
  ++generation_;
  running_ = false;
  // The connection moves to a local first, so a stop() entered again from within cancel() finds
  // none, while the object itself lives until cancel() has returned.
  if (auto connection = std::move(connection_)) {
    connection_.reset();
    // The same condition as in start(), so the loop, mode and queue must stay as they were while
    // an exchange runs.
    if (!delegateQueue_ && runLoop_ && !runLoopMode_.empty()) connection->unscheduleFromRunLoop(runLoop_, runLoopMode_);
    connection->cancel();
  }
  // Comes last because it may drop the final reference to the delegate, and with it whatever the
  // delegate owns.
  releaseDelegate();
}

void com_qx_dmf_IPPConnectionHandler::notifyIPPErrorLater(foundation::Error error) {
  std::weak_ptr<com_qx_dmf_IPPConnectionHandler> weak = weak_from_this();
  const std::uint64_t generation = generation_;
  // The weak pointer keeps a waiting error from prolonging the handler's life. If the error was
  // queued at generation 4 and stop() has since made it 5, it is dropped.
  auto deliver = [weak, generation, error] {
    auto self = weak.lock();
    if (!self || self->generation_ != generation) return;
    self->notifyIPPError(error);
    self->stop();
  };
  if (delegateQueue_) {
    delegateQueue_->addOperation(deliver);
    return;
  }
  // With no loop set, the delivery goes to the loop of the thread that called start().
  auto loop = runLoop_ ? runLoop_ : foundation::RunLoop::current();
  loop->perform(deliver, {runLoopMode_.empty() ? foundation::kDefaultRunLoopMode : runLoopMode_});
}

// ---- URL-loading callbacks

std::optional<urlloading::URLRequest> com_qx_dmf_IPPConnectionHandler::willSendRequest(
    urlloading::URLConnection&, const urlloading::URLRequest&, const urlloading::HTTPURLResponse&) {
  return std::nullopt;  // a printer's redirect is never followed
}

std::shared_ptr<foundation::InputStream> com_qx_dmf_IPPConnectionHandler::needNewBodyStream(
    urlloading::URLConnection&, const urlloading::URLRequest&) {
  // A body stream that has been read cannot be sent again, so the request makes a fresh one. Null
  // means that the request is gone or has no stream.
  auto request = request_.lock();
  return request ? request->messageStream() : nullptr;
}

void com_qx_dmf_IPPConnectionHandler::willSendRequestForAuthenticationChallenge(
    urlloading::URLConnection&, const foundation::URLAuthenticationChallenge& challenge) {
  // With no delegate nobody could answer, so the challenge is cancelled rather than left waiting.
  if (auto delegate = delegate_.lock())
    delegate->connectionHandlerDidReceiveAuthenticationChallenge(this, challenge);
  else if (challenge.sender())
    challenge.sender()->cancelAuthenticationChallenge(challenge);
}

void com_qx_dmf_IPPConnectionHandler::didReceiveResponse(urlloading::URLConnection&,
                                                         const urlloading::HTTPURLResponse& response) {
  // start() does not empty the buffer, so it happens here: the body of an earlier response, such
  // as a 426, must not end up in front of the IPP message.
  data_.clear();
  HTTPResponse_ = response;
}

void com_qx_dmf_IPPConnectionHandler::didReceiveData(urlloading::URLConnection&, const foundation::Data& data) {
  // Pieces are gathered until the end, because the decoder reads the message from one contiguous
  // buffer.
  data_.insert(data_.end(), data.begin(), data.end());
}

void com_qx_dmf_IPPConnectionHandler::connectionDidFinishLoading(urlloading::URLConnection&) {
  onFinishLoadingWithHTTPStatusCode(HTTPResponse_ ? HTTPResponse_->statusCode() : 0, data_);
}

void com_qx_dmf_IPPConnectionHandler::didFailWithError(urlloading::URLConnection&, const foundation::Error& error) {
  // stop() lets go of the connection and the delegate, which may hold the last references to this
  // handler; this one keeps it alive until the method returns.
  auto keep = shared_from_this();
  // The count is never reset, so the limit holds for the handler's lifetime: refusals at counts 0
  // and 1 start again, and one at count 2 is reported.
  if (error.is(urlloading::kURLErrorDomain, urlloading::kURLErrorCannotConnectToHost) &&
      isLocalCUPSServerURL(targetURI_) && retryCount_ < 2) {
    // Needed before start(), which returns at once while the handler is marked as running.
    stop();
    launchCUPSDeamon();
    ++retryCount_;
    start();
    return;
  }
  // Notifying comes before stop(), which releases the held delegate; the other way round, the weak
  // reference might already be empty.
  notifyIPPError(IPPErrorForNSURLError(error));
  stop();
}

// ---- the answer

void com_qx_dmf_IPPConnectionHandler::onFinishLoadingWithHTTPStatusCode(int statusCode, const foundation::Data& data) {
  auto keep = shared_from_this();
  if (statusCode == kStatusOK) {
    decodeIPPMessageFromData(data);
    stop();
    return;
  }
  if (statusCode == kStatusUpgradeRequired && !useEncryption_) {
    // Once: a server that asks again over TLS is not going to be satisfied.
    stop();
    useEncryption_ = true;
    start();
    return;
  }
  notifyIPPError(IPPErrorForHTTPErrorCode(statusCode));
  stop();
}

void com_qx_dmf_IPPConnectionHandler::decodeIPPMessageFromData(const foundation::Data& data) {
  // One strong reference for all the calls below, so the delegate survives even if it stops the
  // handler from inside one of them.
  auto delegate = delegate_.lock();
  // Read in place; what follows the message (document data) becomes a
  // stream only for a delegate that takes it.
  std::size_t messageLength = 0;
  auto response = com_qx_dmf_IPPResponse::initWithDataRepresentation(data.data(), data.size(), &messageLength);
  if (!response) {
    notifyIPPError(foundation::Error(kIPPErrorDomain, 0x0500));
    return;
  }
  // An answer carries the request-id of its request (RFC 8011, 4.1.1):
  // another one answers some other request and is no answer to this one.
  if (auto request = request_.lock(); request && response->requestId() != request->requestId()) {
    auto error = com_qx_dmf_IPPResponse::errorForStatusCode(0x0500);
    error.userInfo().set(foundation::kLocalizedFailureReasonErrorKey,
                         foundation::format("The answer's request-id %d is not the request's %d",
                                            static_cast<int>(response->requestId()),
                                            static_cast<int>(request->requestId())));
    notifyIPPError(error);
    return;
  }
  if (delegate) {
    // The status as an error only when the answer is no success.
    std::optional<foundation::Error> status;
    if (!response->successfulOk()) status = response->status();
    // The error points to a local and is valid only during the call. An answer with an
    // unsuccessful status still goes on to the data stream calls below.
    delegate->connectionHandlerDidReceiveResponse(this, response, status ? &*status : nullptr);
  }
  std::shared_ptr<foundation::OutputStream> output;
  if (delegate) output = delegate->connectionHandlerDataStreamForResponse(this, response);
  if (output) {
    // With 300 bytes received and a message of 120, the remaining 180 are copied out. When nothing
    // follows the message, the stream is empty and the output is merely opened and closed.
    auto rest = foundation::InputStream::inputStreamWithData(
        foundation::Data(data.begin() + static_cast<std::ptrdiff_t>(messageLength), data.end()));
    rest->open();
    output->open();
    com_qx_dmf_transferContentsTo(*rest, output.get());
    output->close();
    rest->close();
  }
  // Called even without an output, with a null stream, so it also marks the end of a decoded
  // answer.
  if (delegate) delegate->connectionHandlerDidReceiveDataStream(this, output, response);
}

void com_qx_dmf_IPPConnectionHandler::notifyIPPError(const foundation::Error& error) {
  if (auto delegate = delegate_.lock()) delegate->connectionHandlerDidReceiveResponse(this, nullptr, &error);
}

void com_qx_dmf_transferContentsTo(foundation::InputStream& input, foundation::OutputStream* output) {
  if (!output) return;
  std::uint8_t buffer[4096];
  while (true) {
    ssize_t n = input.read(buffer, sizeof buffer);
    if (n <= 0) return;
    std::size_t written = 0;
    // A write may take only part of the chunk: after 1000 of 4096 bytes the next one starts at
    // offset 1000 with 3096 left. A write of zero bytes ends the copy, as the loop would otherwise
    // never finish.
    while (written < static_cast<std::size_t>(n)) {
      ssize_t w = output->write(buffer + written, static_cast<std::size_t>(n) - written);
      if (w <= 0) return;
      written += static_cast<std::size_t>(w);
    }
  }
}

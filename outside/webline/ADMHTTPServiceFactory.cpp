// Webline access objects on URL loading: each request is one exchange with
// the host and port of its URL.
#include "webline/ADMHTTPServiceFactory.h"

#include <cstdlib>
#include <map>

#include "urlloading/url_connection.h"

namespace {

// Turns Webline requests into URL connections and their outcomes into delegate callbacks. The
// factory creates an access object, which starts one connection per scheduled request and keeps it
// in running_. An Exchange is the delegate of that connection: it gathers status, headers and, if
// wanted, the body. To report an end it must first take the request out of running_ through
// finish; if the request is no longer there, nothing is reported. This gives a request at most one
// callback and keeps cancelled ones silent.
int accessCodeFor(const foundation::Error& error) {
  // Codes have a meaning only within their domain, so a number from another domain must not reach
  // the switch.
  if (error.domain() != urlloading::kURLErrorDomain) return kDMHTTPAccessErrorFailed;
  switch (error.code()) {
    case urlloading::kURLErrorCannotConnectToHost:
    case urlloading::kURLErrorCannotFindHost: return kDMHTTPAccessErrorCouldNotConnect;
    case urlloading::kURLErrorTimedOut: return kDMHTTPAccessErrorTimedOut;
    case urlloading::kURLErrorSecureConnectionFailed:
    case urlloading::kURLErrorServerCertificateUntrusted:
    case urlloading::kURLErrorUserCancelledAuthentication: return kDMHTTPAccessErrorSecureTransportFailed;
    default: return kDMHTTPAccessErrorFailed;
  }
}

// The longest body a request collects: the setting
// QX_WEBLINE_MAX_RESPONSE_BYTES, 64 MiB by default.
std::size_t maxResponseSize() {
  if (const char* text = std::getenv("QX_WEBLINE_MAX_RESPONSE_BYTES"); text && *text) {
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    // The whole text must be a number above zero: "1000" gives 1000 bytes, while "64M" stops at
    // the M and "0" is no limit, so both give the default.
    if (end && *end == '\0' && value > 0) return static_cast<std::size_t>(value);
  }
  return std::size_t{64} * 1024 * 1024;
}

class ADMHTTPAccessImp;

// One request's exchange: gathers the answer and tells the request's delegate.
class Exchange final : public urlloading::URLConnectionDelegate {
 public:
  Exchange(std::weak_ptr<ADMHTTPAccessImp> access, std::shared_ptr<ADMHTTPRequest> request,
           std::weak_ptr<ADMHTTPAccessDelegate> delegate)
      : access_(std::move(access)), request_(std::move(request)), delegate_(std::move(delegate)) {}

  void didReceiveResponse(urlloading::URLConnection&, const urlloading::HTTPURLResponse& response) override {
    response_.code = response.statusCode();
    response_.headers = response.allHeaderFields();
    // The body belongs to the latest response; bytes gathered before it are dropped.
    data_.clear();
  }
  void didReceiveData(urlloading::URLConnection& connection, const foundation::Data& data) override {
    // Without collecting, the body is discarded as it arrives, and the size limit does not apply.
    if (!request_->collectsResponseData()) return;
    // Subtracting cannot wrap around, since data_ never grows beyond the limit, whereas a sum of
    // the sizes could. With a limit of 100 and 90 bytes held, a piece of 10 is taken and one of 11
    // ends the request.
    if (data.size() > maxResponseSize_ - data_.size()) {
      // A device that never stops answering ends here, not in memory.
      connection.cancel();
      data_.clear();
      // Goes the way of any loading failure, so the request leaves running_ and the delegate hears
      // of it once. The code becomes kDMHTTPAccessErrorFailed, with this error beneath it.
      didFailWithError(connection,
                       foundation::Error(urlloading::kURLErrorDomain, urlloading::kURLErrorDataLengthExceedsMaximum,
                                         {{foundation::kLocalizedDescriptionKey,
                                           "The answer is longer than " + std::to_string(maxResponseSize_) + " bytes."},
                                          {foundation::kURLErrorKey, request_->URL().absoluteString()}}));
      return;
    }
    data_.insert(data_.end(), data.begin(), data.end());
  }
  void connectionDidFinishLoading(urlloading::URLConnection&) override;
  void didFailWithError(urlloading::URLConnection&, const foundation::Error& error) override;

 private:
  // Weak, so that a running exchange does not keep its access alive.
  std::weak_ptr<ADMHTTPAccessImp> access_;
  std::shared_ptr<ADMHTTPRequest> request_;
  std::weak_ptr<ADMHTTPAccessDelegate> delegate_;
  ADMHTTPResponse response_;
  foundation::Data data_;
  // Read once for each exchange: a changed setting counts from the next request on, and the limit
  // stays fixed while a body is gathered.
  const std::size_t maxResponseSize_ = maxResponseSize();
};

class ADMHTTPAccessImp final : public ADMHTTPAccess, public std::enable_shared_from_this<ADMHTTPAccessImp> {
 public:
  ADMHTTPAccessImp(double timeout, bool secure, std::string trustedCertificates)
      : timeout_(timeout), secure_(secure), trustedCertificates_(std::move(trustedCertificates)) {}
  // The weak pointers of the exchanges no longer lock at this point, so the delegates are told
  // nothing of the requests cancelled here.
  ~ADMHTTPAccessImp() override {
    for (auto& [request, connection] : running_) connection->cancel();
  }

  // Applies to the connections already running and is remembered for later requests. One pair of
  // run loop and mode is remembered at a time, and removeFromRunLoop ignores a call for another
  // pair.
  void scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) override {
    runLoop_ = runLoop;
    mode_ = mode;
    for (auto& [request, connection] : running_) connection->scheduleInRunLoop(runLoop, mode);
  }
  void removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) override {
    if (runLoop != runLoop_ || mode != mode_) return;
    for (auto& [request, connection] : running_) connection->unscheduleFromRunLoop(runLoop, mode);
    runLoop_.reset();
    mode_.clear();
  }

  void scheduleRequest(const std::shared_ptr<ADMHTTPRequest>& request,
                       std::weak_ptr<ADMHTTPAccessDelegate> delegate) override {
    // Requests are told apart by pointer: the same object cannot run twice at once, but two
    // objects with equal contents can.
    if (!request || running_.count(request)) return;
    foundation::Url url = request->URL();
    if ((secure_ || request->requiresSecureTransport()) && url.scheme() == "http") {
      if (auto https = foundation::Url::fromString("https" + url.absoluteString().substr(4))) url = *https;
    }
    urlloading::URLRequest http(url, timeout_);
    http.setHTTPMethod(request->method());
    http.setTrustedCertificatesFile(trustedCertificates_);
    http.setCachePolicy(urlloading::URLRequestCachePolicy::ReloadIgnoringLocalAndRemoteCacheData);
    for (const auto& [field, value] : request->HTTPHeaders()) http.setValue(value, field);
    // A stream goes before bytes. A GET without bytes gets no body, while other methods get one
    // even when it is empty.
    if (request->dataStream())
      http.setHTTPBodyStream(request->dataStream());
    else if (!request->data().empty() || request->method() != "GET")
      http.setHTTPBody(request->data());
    auto exchange = std::make_shared<Exchange>(weak_from_this(), request, std::move(delegate));
    auto connection = urlloading::URLConnection::connectionWithRequest(std::move(http), exchange);
    if (runLoop_ && !mode_.empty()) connection->scheduleInRunLoop(runLoop_, mode_);
    // Entered before the start, because finish would take an end reported for an unlisted request
    // as cancelled and drop it.
    running_[request] = connection;
    connection->start();
  }

  void cancelRequest(const std::shared_ptr<ADMHTTPRequest>& request) override {
    auto it = running_.find(request);
    if (it == running_.end()) return;
    // Keeps the connection alive once its entry is erased. Erasing comes before cancelling, so
    // that anything reported during the cancel finds no request and stays silent.
    auto connection = it->second;
    running_.erase(it);
    connection->cancel();
  }

  // False for a request cancelled meanwhile.
  bool finish(const std::shared_ptr<ADMHTTPRequest>& request) { return running_.erase(request) > 0; }

 private:
  double timeout_;
  bool secure_;
  std::string trustedCertificates_;
  std::shared_ptr<foundation::RunLoop> runLoop_;
  std::string mode_;
  // Holds a request from its scheduling until it ends or is cancelled.
  std::map<std::shared_ptr<ADMHTTPRequest>, std::shared_ptr<urlloading::URLConnection>> running_;
};

void Exchange::connectionDidFinishLoading(urlloading::URLConnection&) {
  auto access = access_.lock();
  // The request is taken out before the delegate is called, so the delegate may schedule the same
  // request again from its callback.
  if (!access || !access->finish(request_)) return;
  auto delegate = delegate_.lock();
  if (!delegate) return;
  // The status is not judged here: a 404 with its body is a result like a 200. A collecting
  // request with an empty answer gets empty data, not a missing value.
  ADMHTTPResult result(response_, request_->collectsResponseData() ? std::optional<foundation::Data>(data_) : std::nullopt);
  delegate->HTTPProviderDidPerformRequest(*access, request_, result);
}

void Exchange::didFailWithError(urlloading::URLConnection&, const foundation::Error& urlError) {
  auto access = access_.lock();
  if (!access || !access->finish(request_)) return;
  auto delegate = delegate_.lock();
  if (!delegate) return;
  foundation::Error error(kDMHTTPAccessErrorDomain, accessCodeFor(urlError),
                          {{foundation::kLocalizedDescriptionKey, urlError.localizedDescription()}});
  // Several URL errors share one access code; the original beneath still tells them apart.
  error.setUnderlyingError(std::make_shared<foundation::Error>(urlError));
  delegate->HTTPProviderRequestDidFailedWithError(*access, request_, error);
}

}  // namespace

// Gives null for an empty channel name. A timeout that is missing, zero or negative becomes 60
// seconds.
std::shared_ptr<ADMHTTPAccess> ADMHTTPServiceFactory::HTTPAccessProviderWithServiceInfo(
    const std::shared_ptr<ADMServiceInfo>&, const std::string& channelName, const foundation::Dictionary& parameters) {
  if (channelName.empty()) return nullptr;
  double timeout = parameters.get(kDMHTTPAccessOperationTimeoutKey).doubleValue(60.0);
  if (timeout <= 0) timeout = 60.0;
  bool secure = parameters.get(kDMHTTPAccessRequiresSecureTransport).boolValue(false);
  // The object must be owned by a shared pointer, since scheduleRequest hands out weak_from_this;
  // otherwise the exchanges could not find their access and would report nothing.
  return std::make_shared<ADMHTTPAccessImp>(timeout, secure,
                                            parameters.get(kDMHTTPAccessTrustedCertificatesFile).stringValue());
}

// Requests and responses of URL loading over HTTP and HTTPS, and the error
// codes the loader reports in kURLErrorDomain.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/stream.h"
#include "foundation/url.h"
#include "foundation/value.h"

namespace urlloading {

inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";

// Codes of kURLErrorDomain.
inline constexpr int kURLErrorUnknown = -1;
inline constexpr int kURLErrorCancelled = -999;
inline constexpr int kURLErrorBadURL = -1000;
inline constexpr int kURLErrorTimedOut = -1001;
inline constexpr int kURLErrorUnsupportedURL = -1002;
inline constexpr int kURLErrorCannotFindHost = -1003;
inline constexpr int kURLErrorCannotConnectToHost = -1004;
inline constexpr int kURLErrorNetworkConnectionLost = -1005;
inline constexpr int kURLErrorBadServerResponse = -1011;
inline constexpr int kURLErrorUserCancelledAuthentication = -1012;
inline constexpr int kURLErrorUserAuthenticationRequired = -1013;
// An answer larger than the loader holds (a redirect's or challenge's body
// over its limit).
inline constexpr int kURLErrorDataLengthExceedsMaximum = -1103;
inline constexpr int kURLErrorRequestBodyStreamExhausted = -1021;
inline constexpr int kURLErrorSecureConnectionFailed = -1200;
inline constexpr int kURLErrorServerCertificateUntrusted = -1202;

// The authentication method of a challenge about the server's certificate.
inline constexpr const char* kAuthenticationMethodServerTrust = "ServerTrust";

// Nothing is ever cached; the policy is kept for callers that set it.
enum class URLRequestCachePolicy { UseProtocolCachePolicy, ReloadIgnoringLocalAndRemoteCacheData };

class URLRequest {
 public:
  URLRequest() = default;
  explicit URLRequest(foundation::Url url, double timeoutInterval = 60.0)
      : url_(std::move(url)), timeoutInterval_(timeoutInterval) {}

  const foundation::Url& url() const { return url_; }
  void setURL(foundation::Url url) { url_ = std::move(url); }
  const std::string& httpMethod() const { return method_; }
  void setHTTPMethod(std::string method) { method_ = std::move(method); }
  double timeoutInterval() const { return timeoutInterval_; }
  void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }
  URLRequestCachePolicy cachePolicy() const { return cachePolicy_; }
  void setCachePolicy(URLRequestCachePolicy policy) { cachePolicy_ = policy; }

  // A PEM file of the certificates trusted for this request's server in place
  // of the system's roots (a printer's own certificate, say); empty for the
  // system's.
  const std::string& trustedCertificatesFile() const { return trustedCertificatesFile_; }
  void setTrustedCertificatesFile(std::string path) { trustedCertificatesFile_ = std::move(path); }

  // Header fields in the order set; setting a field again replaces it, an
  // empty value removes it.
  const std::vector<std::pair<std::string, std::string>>& allHTTPHeaderFields() const { return headers_; }
  std::optional<std::string> valueForHTTPHeaderField(const std::string& field) const;
  void setValue(const std::string& value, const std::string& field);

  // The body: bytes, or a stream read to its end (sent chunked). Setting one
  // clears the other.
  const std::optional<foundation::Data>& httpBody() const { return body_; }
  void setHTTPBody(foundation::Data body) {
    body_ = std::move(body);
    bodyStream_.reset();
  }
  const std::shared_ptr<foundation::InputStream>& httpBodyStream() const { return bodyStream_; }
  void setHTTPBodyStream(std::shared_ptr<foundation::InputStream> stream) {
    bodyStream_ = std::move(stream);
    body_.reset();
  }

 private:
  foundation::Url url_;
  std::string method_ = "GET";
  double timeoutInterval_ = 60.0;
  URLRequestCachePolicy cachePolicy_ = URLRequestCachePolicy::UseProtocolCachePolicy;
  std::string trustedCertificatesFile_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::optional<foundation::Data> body_;
  std::shared_ptr<foundation::InputStream> bodyStream_;
};

class HTTPURLResponse {
 public:
  HTTPURLResponse() = default;
  HTTPURLResponse(foundation::Url url, int statusCode, std::vector<std::pair<std::string, std::string>> headers)
      : url_(std::move(url)), statusCode_(statusCode), headers_(std::move(headers)) {}

  const foundation::Url& url() const { return url_; }
  int statusCode() const { return statusCode_; }
  const std::vector<std::pair<std::string, std::string>>& allHeaderFields() const { return headers_; }
  // Case-insensitive; the first of repeated fields.
  std::optional<std::string> valueForHTTPHeaderField(const std::string& field) const;

 private:
  foundation::Url url_;
  int statusCode_ = 0;
  std::vector<std::pair<std::string, std::string>> headers_;
};

}  // namespace urlloading

// Webline's access to a device over HTTP: the interface of an access object,
// its delegate, the result of a request and the errors of a failed one.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/error.h"
#include "foundation/run_loop.h"
#include "webline/ADMHTTPRequest.h"

// A parameter of the access (a boolean number): every request goes over TLS.
inline constexpr const char* kDMHTTPAccessRequiresSecureTransport = "DMHTTPAccessRequiresSecureTransport";
// A parameter of the access (seconds, a number): how long a request may go
// without sending or receiving anything.
inline constexpr const char* kDMHTTPAccessOperationTimeoutKey = "DMParameterOperationTimeout";
// A parameter of the access (a path): a PEM file of the certificates trusted
// for the device in place of the system's roots, such as a printer's own
// self-signed certificate. Without it, the system's roots.
inline constexpr const char* kDMHTTPAccessTrustedCertificatesFile = "DMHTTPAccessTrustedCertificatesFile";

inline constexpr const char* kDMHTTPAccessErrorDomain = "com.qx.dmf.HTTPAccess.ErrorDomain";
// Codes of kDMHTTPAccessErrorDomain. The first two mean the device did not
// take part: it could not be reached, or it stopped answering.
inline constexpr int kDMHTTPAccessErrorCouldNotConnect = 1;
inline constexpr int kDMHTTPAccessErrorTimedOut = 2;
inline constexpr int kDMHTTPAccessErrorSecureTransportFailed = 3;  // TLS failed, or the certificate was not trusted
inline constexpr int kDMHTTPAccessErrorFailed = 4;                 // any other failure of the exchange

struct ADMHTTPResponse {
  int code = 0;
  ADMHTTPRequest::Headers headers;
};

class ADMHTTPResult {
 public:
  ADMHTTPResult(ADMHTTPResponse response, std::optional<foundation::Data> data)
      : response_(std::move(response)), data_(std::move(data)) {}
  const ADMHTTPResponse& HTTPResponse() const { return response_; }
  // The whole body, for a request that collects it.
  const std::optional<foundation::Data>& data() const { return data_; }

 private:
  ADMHTTPResponse response_;
  std::optional<foundation::Data> data_;
};

class ADMHTTPAccess;

class ADMHTTPAccessDelegate {
 public:
  virtual ~ADMHTTPAccessDelegate() = default;
  virtual void HTTPProviderDidPerformRequest(ADMHTTPAccess& access, const std::shared_ptr<ADMHTTPRequest>& request,
                                             const ADMHTTPResult& result) = 0;
  virtual void HTTPProviderRequestDidFailedWithError(ADMHTTPAccess& access,
                                                     const std::shared_ptr<ADMHTTPRequest>& request,
                                                     const foundation::Error& error) = 0;
};

// Contract.
// - Each scheduled request ends with exactly one of the delegate's two
//   callbacks, unless it is cancelled first; after cancelRequest nothing is
//   said of it.
// - Callbacks come on the run loop and mode the access is scheduled in,
//   else on the run loop of the thread that scheduled the request, default
//   mode.
// - The delegate is not retained; a request whose delegate is gone ends
//   silently.
// - Redirects are not followed; server certificates are verified, and one
//   that fails ends the request (kDMHTTPAccessErrorSecureTransportFailed).
// - A collected body longer than 64 MiB (QX_WEBLINE_MAX_RESPONSE_BYTES) ends
//   the request with kDMHTTPAccessErrorFailed, the URL-loading error
//   kURLErrorDataLengthExceedsMaximum beneath.
class ADMHTTPAccess {
 public:
  virtual ~ADMHTTPAccess() = default;
  virtual void scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) = 0;
  virtual void removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) = 0;
  virtual void scheduleRequest(const std::shared_ptr<ADMHTTPRequest>& request,
                               std::weak_ptr<ADMHTTPAccessDelegate> delegate) = 0;
  virtual void cancelRequest(const std::shared_ptr<ADMHTTPRequest>& request) = 0;
};

// The transport interface through which a request is sent (an HTTP POST of
// the encoded request, in the library's transports), the interface of the
// transport's delegate, which the request implements, and the transport on
// URL loading that requests take by default.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/error.h"
#include "foundation/operation_queue.h"
#include "foundation/run_loop.h"
#include "foundation/stream.h"
#include "foundation/url.h"
#include "foundation/url_authentication.h"
#include "urlloading/url_connection.h"

class com_qx_dmf_IPPRequest;
class com_qx_dmf_IPPResponse;
class com_qx_dmf_IIPPConnectionHandler;

// Told the outcome of one exchange, on the transport's run loop or queue.
class com_qx_dmf_IIPPConnectionHandlerDelegate {
 public:
  virtual ~com_qx_dmf_IIPPConnectionHandlerDelegate() = default;
  // Once per exchange: a response (with its status error when the status is
  // not successful), or no response and the transport's error.
  virtual void connectionHandlerDidReceiveResponse(com_qx_dmf_IIPPConnectionHandler* handler,
                                                   const std::shared_ptr<com_qx_dmf_IPPResponse>& response,
                                                   const foundation::Error* error) {
    (void)handler, (void)response, (void)error;
  }
  // Where the document data after a response goes; nothing to drop it.
  virtual std::shared_ptr<foundation::OutputStream> connectionHandlerDataStreamForResponse(
      com_qx_dmf_IIPPConnectionHandler* handler, const std::shared_ptr<com_qx_dmf_IPPResponse>& response) {
    (void)handler, (void)response;
    return nullptr;
  }
  virtual void connectionHandlerDidReceiveDataStream(com_qx_dmf_IIPPConnectionHandler* handler,
                                                     const std::shared_ptr<foundation::OutputStream>& stream,
                                                     const std::shared_ptr<com_qx_dmf_IPPResponse>& response) {
    (void)handler, (void)stream, (void)response;
  }
  // A delegate that does not take the challenge has the transport cancel it.
  virtual void connectionHandlerDidReceiveAuthenticationChallenge(com_qx_dmf_IIPPConnectionHandler* handler,
                                                                  const foundation::URLAuthenticationChallenge& challenge) {
    (void)handler;
    if (challenge.sender()) challenge.sender()->cancelAuthenticationChallenge(challenge);
  }
};

// Contract.
// - start() begins the exchange (nothing when one runs); stop() and cancel()
//   end it without telling the delegate anything further.
// - The outcome reaches the delegate on the delegate queue when one is set,
//   else on the run loop in the mode given.
// - The delegate is not retained, except while an exchange runs.
class com_qx_dmf_IIPPConnectionHandler {
 public:
  virtual ~com_qx_dmf_IIPPConnectionHandler() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual void cancel() = 0;
  virtual std::shared_ptr<foundation::RunLoop> runLoop() const = 0;
  virtual void setRunLoop(std::shared_ptr<foundation::RunLoop> runLoop) = 0;
  virtual std::string runLoopMode() const = 0;
  virtual void setRunLoopMode(std::string mode) = 0;
  virtual std::shared_ptr<foundation::OperationQueue> delegateQueue() const = 0;
  virtual void setDelegateQueue(std::shared_ptr<foundation::OperationQueue> queue) = 0;
  virtual std::shared_ptr<com_qx_dmf_IIPPConnectionHandlerDelegate> delegate() const = 0;
  virtual void setDelegate(std::weak_ptr<com_qx_dmf_IIPPConnectionHandlerDelegate> delegate) = 0;
};

// The transport a request takes when its delegate supplies none: the
// library's URL-loading transport registers itself here. Without one, such a
// request ends with the error 0x0502 (service unavailable).
using IPPConnectionHandlerMaker = std::function<std::shared_ptr<com_qx_dmf_IIPPConnectionHandler>(
    const std::shared_ptr<com_qx_dmf_IPPRequest>& request, const foundation::Url& target)>;
void com_qx_dmf_setDefaultIPPConnectionHandlerMaker(IPPConnectionHandlerMaker maker);
IPPConnectionHandlerMaker com_qx_dmf_defaultIPPConnectionHandlerMaker();

// The domain of the HTTP status under an IPP error made from an HTTP answer.
inline constexpr const char* kIPPHTTPErrorDomain = "IPPHTTPErrorDomain";

// The transport on URL loading: one POST to the HTTP URL of the target,
// upgraded once to HTTPS when the server answers 426, and retried (at most
// twice) after waking the local print server when its port 631 refuses.
//
// Contract.
// - Lives on the thread of its run loop (or its delegate queue); every
//   callback and every delegate call runs there.
// - The outcome reaches the delegate through exactly one
//   connectionHandlerDidReceiveResponse, unless stop() or cancel() came first.
// - Failures are IPP errors of kIPPErrorDomain with the cause underneath
//   (an HTTP status in kIPPHTTPErrorDomain, or the URL-loading error).
class com_qx_dmf_IPPConnectionHandler : public com_qx_dmf_IIPPConnectionHandler,
                                        public urlloading::URLConnectionDelegate,
                                        public std::enable_shared_from_this<com_qx_dmf_IPPConnectionHandler> {
 public:
  // The key of the setting that names the CUPS client library.
  static constexpr const char* kCUPSLibraryPathKey = "CUPSLibraryPath";

  // Loads the CUPS client library (the setting, "libcups.so.2" by default),
  // calls "cupsGetDefault", which starts the local print server, and unloads
  // it. Blocks the calling thread while the call runs; a missing library or
  // function is not reported.
  static void launchCUPSDeamon();
  static std::shared_ptr<com_qx_dmf_IPPConnectionHandler> connectionForRequest(
      const std::shared_ptr<com_qx_dmf_IPPRequest>& request, const foundation::Url& target);
  // "<scheme>://<host>:<port><path>": https for an https or ipps target or
  // when encryption is asked, port 631 when the target has none, the path
  // escaped again and "/" when it is empty or the target ends in "/"; no
  // user, password, query or fragment. Nothing for a target without a host.
  static std::optional<foundation::Url> HTTPURLForIPPTargetURL(const foundation::Url& target, bool useEncryption);
  // The same, with kURLErrorBadURL for a target without a host.
  static std::optional<foundation::Url> HTTPURLForIPPTargetURL(const foundation::Url& target, bool useEncryption,
                                                               foundation::Error* error);
  // The POST of the request: its message stream (chunked) when it has a
  // document, else its encoded form. Nothing, with the wire layer's error,
  // when the request cannot be encoded or the target has no HTTP URL.
  static std::optional<urlloading::URLRequest> HTTPRequestForIPPRequest(
      const std::shared_ptr<com_qx_dmf_IPPRequest>& request, const foundation::Url& target, bool useEncryption,
      foundation::Error* error = nullptr);
  // 0x0403 for 401 and 407, else 0x0502; the status underneath.
  static foundation::Error IPPErrorForHTTPErrorCode(int statusCode);
  // 0x0402 for -1012 and -1013, 0x0405 for -1001, else 0x0502; the error underneath.
  static foundation::Error IPPErrorForNSURLError(const foundation::Error& error);

  // initWithRequest:forTarget:
  com_qx_dmf_IPPConnectionHandler(const std::shared_ptr<com_qx_dmf_IPPRequest>& request, foundation::Url target);
  ~com_qx_dmf_IPPConnectionHandler() override;

  void start() override;
  void stop() override;
  void cancel() override { stop(); }
  std::shared_ptr<foundation::RunLoop> runLoop() const override { return runLoop_; }
  void setRunLoop(std::shared_ptr<foundation::RunLoop> runLoop) override { runLoop_ = std::move(runLoop); }
  std::string runLoopMode() const override { return runLoopMode_; }
  void setRunLoopMode(std::string mode) override { runLoopMode_ = std::move(mode); }
  std::shared_ptr<foundation::OperationQueue> delegateQueue() const override { return delegateQueue_; }
  void setDelegateQueue(std::shared_ptr<foundation::OperationQueue> queue) override { delegateQueue_ = std::move(queue); }
  std::shared_ptr<com_qx_dmf_IIPPConnectionHandlerDelegate> delegate() const override { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<com_qx_dmf_IIPPConnectionHandlerDelegate> delegate) override {
    delegate_ = std::move(delegate);
  }

  std::shared_ptr<com_qx_dmf_IPPRequest> request() const { return request_.lock(); }
  const foundation::Url& targetURI() const { return targetURI_; }
  bool shouldUseEncryption() const { return useEncryption_; }
  void setUseEncryption(bool flag) { useEncryption_ = flag; }
  const foundation::Data& data() const { return data_; }
  const std::optional<urlloading::HTTPURLResponse>& HTTPResponse() const { return HTTPResponse_; }
  std::uint64_t retryCount() const { return retryCount_; }
  bool isRunning() const { return running_; }

  // ---- URL-loading callbacks
  std::optional<urlloading::URLRequest> willSendRequest(urlloading::URLConnection& connection,
                                                        const urlloading::URLRequest& request,
                                                        const urlloading::HTTPURLResponse& redirectResponse) override;
  std::shared_ptr<foundation::InputStream> needNewBodyStream(urlloading::URLConnection& connection,
                                                             const urlloading::URLRequest& request) override;
  void willSendRequestForAuthenticationChallenge(urlloading::URLConnection& connection,
                                                 const foundation::URLAuthenticationChallenge& challenge) override;
  void didReceiveResponse(urlloading::URLConnection& connection, const urlloading::HTTPURLResponse& response) override;
  void didReceiveData(urlloading::URLConnection& connection, const foundation::Data& data) override;
  void connectionDidFinishLoading(urlloading::URLConnection& connection) override;
  void didFailWithError(urlloading::URLConnection& connection, const foundation::Error& error) override;

 protected:
  // Status 200: the answer decoded and delivered; 426: once more over
  // HTTPS (a 426 over HTTPS is an error); any other: its IPP error.
  void onFinishLoadingWithHTTPStatusCode(int statusCode, const foundation::Data& data);
  void decodeIPPMessageFromData(const foundation::Data& data);
  void notifyIPPError(const foundation::Error& error);
  // For subclasses: the exchange is running (a later start() does nothing).
  void setRunning(bool running) { running_ = running; }
  // The delegate held from start() to stop().
  void holdDelegate() { heldDelegate_ = delegate_.lock(); }
  void releaseDelegate() { heldDelegate_.reset(); }
  // Delivers an error that ends the exchange before anything was sent, on
  // the run loop or queue (not inside start()); dropped by a stop() before.
  void notifyIPPErrorLater(foundation::Error error);
  // 0x0400 for a request the wire layer would not write, with its reason.
  static foundation::Error requestNotWrittenError(const foundation::Error& encodingError);

 private:
  std::weak_ptr<com_qx_dmf_IPPRequest> request_;
  foundation::Url targetURI_;
  bool useEncryption_ = false;
  bool running_ = false;
  std::shared_ptr<urlloading::URLConnection> connection_;
  std::optional<urlloading::HTTPURLResponse> HTTPResponse_;
  foundation::Data data_;
  std::uint64_t retryCount_ = 0;
  std::uint64_t generation_ = 0;  // counts stops, so that late deliveries of a stopped exchange are dropped
  std::shared_ptr<foundation::RunLoop> runLoop_;
  std::string runLoopMode_;
  std::shared_ptr<foundation::OperationQueue> delegateQueue_;
  std::weak_ptr<com_qx_dmf_IIPPConnectionHandlerDelegate> delegate_;
  std::shared_ptr<com_qx_dmf_IIPPConnectionHandlerDelegate> heldDelegate_;
};

// Copies the rest of `input` into `output` in chunks of 4096 bytes, each
// written until the output has taken all of it; stops at the input's end, a
// failed read or a failed write. Nothing for a missing output.
void com_qx_dmf_transferContentsTo(foundation::InputStream& input, foundation::OutputStream* output);

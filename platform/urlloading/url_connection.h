// URL loading over HTTP and HTTPS: a connection runs one request (and the
// requests that follow from its challenges or an accepted redirect) on the
// process's transport thread and tells its delegate what happens on the run
// loop it is scheduled on, or on its operation queue.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/error.h"
#include "foundation/operation_queue.h"
#include "foundation/run_loop.h"
#include "foundation/url_authentication.h"
#include "urlloading/url_request.h"

namespace urlloading {

class URLConnection;

namespace detail {
struct Transfer;
struct ConnectionEvent;
}  // namespace detail

// Every operation is optional.
class URLConnectionDelegate {
 public:
  virtual ~URLConnectionDelegate() = default;

  // A redirect answer (3xx with a Location) proposes `request` for the new
  // location; answering a request follows it, answering nothing (the
  // default) delivers the redirect answer itself as the response.
  virtual std::optional<URLRequest> willSendRequest(URLConnection& connection, const URLRequest& request,
                                                    const HTTPURLResponse& redirectResponse) {
    (void)connection, (void)request, (void)redirectResponse;
    return std::nullopt;
  }
  // A body stream for a request sent again (after a challenge or a
  // redirect); nothing fails the load with kURLErrorRequestBodyStreamExhausted.
  virtual std::shared_ptr<foundation::InputStream> needNewBodyStream(URLConnection& connection,
                                                                     const URLRequest& request) {
    (void)connection, (void)request;
    return nullptr;
  }
  // A 401 or 407 answer with its scheme, or a server certificate that failed
  // verification (method kAuthenticationMethodServerTrust). The challenge's
  // sender takes the answer, now or later: a credential (for the server's
  // certificate: any credential, meaning "trust it for this exchange"), going
  // on without one, or cancelling. Going on without one or cancelling an HTTP
  // challenge delivers the 401 or 407 answer; cancelling a certificate
  // challenge fails the load with kURLErrorUserCancelledAuthentication.
  // The default goes on without a credential, and refuses an untrusted
  // certificate (kURLErrorServerCertificateUntrusted).
  virtual void willSendRequestForAuthenticationChallenge(URLConnection& connection,
                                                         const foundation::URLAuthenticationChallenge& challenge);
  virtual void didReceiveResponse(URLConnection& connection, const HTTPURLResponse& response) {
    (void)connection, (void)response;
  }
  virtual void didReceiveData(URLConnection& connection, const foundation::Data& data) {
    (void)connection, (void)data;
  }
  virtual void connectionDidFinishLoading(URLConnection& connection) { (void)connection; }
  virtual void didFailWithError(URLConnection& connection, const foundation::Error& error) {
    (void)connection, (void)error;
  }
};

// Contract.
// - The connection holds its delegate, and itself, from start() until it
//   finishes, fails or is cancelled; both are let go only after the
//   callback that ends the load has returned.
// - Callbacks come one at a time, in order: on the delegate queue when one is
//   set, else on the first run loop scheduled (in the modes scheduled on it),
//   else on the run loop of the thread that called start(), default mode.
//   Each load ends with exactly one connectionDidFinishLoading or
//   didFailWithError, unless cancel() came first: after cancel() nothing more
//   is called. They come in batches of a few milliseconds, each batch one
//   pass of the run loop (or one operation of the queue).
// - A delegate slower than the server holds the transfer back: while 4 MiB
//   of body wait for it (QX_URL_MAX_QUEUED_BODY_BYTES) nothing more is read,
//   and that wait does not count against the request's timeout.
// - A redirect or challenge answer is held back with its body until the
//   delegate decides; a body over 256 KiB (QX_URL_MAX_HELD_BODY_BYTES) fails
//   the load with kURLErrorDataLengthExceedsMaximum, and answer heads over
//   256 KiB in all (QX_URL_MAX_HEAD_BYTES) with kURLErrorBadServerResponse.
// - Redirects are never followed unless the delegate answers a request for
//   one; nothing is cached; connections to a server are kept alive and reused
//   between loads of the process.
// - Server certificates are verified against the system's trusted roots;
//   one that fails is accepted only through the delegate's challenge, for
//   that exchange alone.
// - Credentials are never logged or kept beyond the exchange they were
//   given for.
// - Schedule, set the queue and start on one thread; cancel from the
//   thread that receives the callbacks.
class URLConnection : public std::enable_shared_from_this<URLConnection> {
 public:
  static std::shared_ptr<URLConnection> connectionWithRequest(URLRequest request,
                                                              std::shared_ptr<URLConnectionDelegate> delegate,
                                                              bool startImmediately = false);
  ~URLConnection();
  URLConnection(const URLConnection&) = delete;
  URLConnection& operator=(const URLConnection&) = delete;

  void scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode);
  void unscheduleFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode);
  void setDelegateQueue(std::shared_ptr<foundation::OperationQueue> queue);
  // Before start: the exchanges run on the run loop the connection is
  // scheduled on (its own thread's, alone), in its modes, not on the
  // transport thread. An exchange then costs no trip to another thread and
  // back, but it makes progress (sends, receives, times out) only while that
  // loop runs in one of those modes. Off by default, and without effect for
  // a connection with a delegate queue.
  void setRunsTransfersOnRunLoop(bool onRunLoop) { runsTransfersOnRunLoop_ = onRunLoop; }

  // Nothing once started.
  void start();
  void cancel();

  const URLRequest& originalRequest() const { return originalRequest_; }
  const URLRequest& currentRequest() const { return currentRequest_; }

  // For the transport thread: an event for the delegate. A transport on
  // the connection's own run loop enqueues without notice and then calls
  // deliverHere once its work of the moment is done.
  void enqueue(detail::ConnectionEvent event, bool notify = true);
  // The events waiting, delivered now when the calling thread's run loop
  // runs in a mode the connection is scheduled in, else on that loop's next
  // pass as usual.
  void deliverHere();
  // The events waiting, delivered on the loop's next pass.
  void deliverLater() { postDrain(); }

 private:
  friend class ChallengeSender;
  URLConnection(URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate);

  void launch(URLRequest request, std::optional<foundation::URLCredential> credential, std::string authenticationMethod,
              foundation::Data acceptedCertificate, int failureCount);
  void postDrain();
  void drain();
  bool handle(detail::ConnectionEvent& event);
  void deliverHeld(detail::ConnectionEvent& event);
  void fail(foundation::Error error);
  void end();
  void answerChallenge(std::uint64_t transferId, int answer, const foundation::URLCredential* credential);

  URLRequest originalRequest_;
  URLRequest currentRequest_;
  std::shared_ptr<URLConnectionDelegate> delegate_;
  std::shared_ptr<URLConnection> self_;  // held while running
  std::shared_ptr<detail::Transfer> transfer_;
  std::shared_ptr<foundation::OperationQueue> queue_;
  std::vector<std::pair<std::shared_ptr<foundation::RunLoop>, std::string>> schedule_;
  bool started_ = false;
  bool ended_ = false;
  bool runsTransfersOnRunLoop_ = false;
  std::uint64_t challengeTransfer_ = 0;  // the transfer whose challenge awaits an answer
  std::shared_ptr<detail::ConnectionEvent> heldChallenge_;

  std::mutex mutex_;  // guards the fields below against the transport thread
  std::deque<detail::ConnectionEvent> events_;
  bool drainPosted_ = false;
  bool draining_ = false;
  bool cancelled_ = false;
};

}  // namespace urlloading

// URL connections: the delegate side of a load, its challenges and redirects.
#include "urlloading/url_connection.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>

#include "urlloading/detail/transport.h"

namespace urlloading {

namespace {

// Sizes are compared first, because std::equal with three iterators would read past the end of a
// shorter b. The casts are needed since std::tolower is undefined for negative char values.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The first match wins if a field is repeated. A field that is present but empty gives an empty
// string, an absent one nullopt.
std::optional<std::string> findField(const std::vector<std::pair<std::string, std::string>>& fields,
                                     const std::string& name) {
  for (const auto& [field, value] : fields)
    if (equalsIgnoringCase(field, name)) return value;
  return std::nullopt;
}

// One counter for the whole process, atomic because connections may launch on different threads.
// Ids begin at 1, which leaves 0 free to mean that no challenge is pending.
std::uint64_t nextTransferId() {
  static std::atomic<std::uint64_t> next{1};
  return next++;
}

// Passed on as an int to answerChallenge(), which gives them different effects for HTTP answers
// and for certificates.
enum Answer { kUseCredential, kContinueWithout, kCancel };

}  // namespace

std::optional<std::string> URLRequest::valueForHTTPHeaderField(const std::string& field) const {
  return findField(headers_, field);
}

// Replaces without regard to case and moves the field to the end: "a" for "X-Y", then "b" for
// "x-y", leaves the single entry "x-y: b". An empty value just removes the field.
void URLRequest::setValue(const std::string& value, const std::string& field) {
  auto it = std::find_if(headers_.begin(), headers_.end(), [&](const auto& entry) { return equalsIgnoringCase(entry.first, field); });
  if (it != headers_.end()) headers_.erase(it);
  if (!value.empty()) headers_.emplace_back(field, value);
}

std::optional<std::string> HTTPURLResponse::valueForHTTPHeaderField(const std::string& field) const {
  return findField(headers_, field);
}

// Answers one challenge of one transfer; later answers are ignored.
class ChallengeSender final : public foundation::URLAuthenticationChallengeSender {
 public:
  // Holds the connection weakly, so a delegate that keeps a challenge does not keep the load
  // alive; an answer after the connection is gone does nothing. The id ties the answer to the
  // transfer that asked.
  ChallengeSender(std::weak_ptr<URLConnection> connection, std::uint64_t transferId)
      : connection_(std::move(connection)), transferId_(transferId) {}
  void useCredential(const foundation::URLCredential& credential, const foundation::URLAuthenticationChallenge&) override {
    if (auto c = connection_.lock()) c->answerChallenge(transferId_, kUseCredential, &credential);
  }
  void continueWithoutCredentialForAuthenticationChallenge(const foundation::URLAuthenticationChallenge&) override {
    if (auto c = connection_.lock()) c->answerChallenge(transferId_, kContinueWithout, nullptr);
  }
  void cancelAuthenticationChallenge(const foundation::URLAuthenticationChallenge&) override {
    if (auto c = connection_.lock()) c->answerChallenge(transferId_, kCancel, nullptr);
  }

 private:
  std::weak_ptr<URLConnection> connection_;
  std::uint64_t transferId_;
};

void URLConnectionDelegate::willSendRequestForAuthenticationChallenge(
    URLConnection&, const foundation::URLAuthenticationChallenge& challenge) {
  // An HTTP answer is then delivered as it came; an untrusted certificate
  // fails the load.
  if (challenge.sender()) challenge.sender()->continueWithoutCredentialForAuthenticationChallenge(challenge);
}

// The request is copied first and moved second. Members are initialised in the order of their
// declaration, so originalRequest_ has to be declared before currentRequest_.
URLConnection::URLConnection(URLRequest request, std::shared_ptr<URLConnectionDelegate> delegate)
    : originalRequest_(request), currentRequest_(std::move(request)), delegate_(std::move(delegate)) {}

std::shared_ptr<URLConnection> URLConnection::connectionWithRequest(URLRequest request,
                                                                    std::shared_ptr<URLConnectionDelegate> delegate,
                                                                    bool startImmediately) {
  // The object must belong to a shared_ptr before start() runs, as that calls shared_from_this().
  std::shared_ptr<URLConnection> connection(new URLConnection(std::move(request), std::move(delegate)));
  if (startImmediately) connection->start();
  return connection;
}

// A started connection holds itself through self_ until end(), so dropping the last outside
// reference does not stop a load; cancel() does.
URLConnection::~URLConnection() {
  if (transfer_) detail::cancelTransfer(transfer_);
}

// Adding the same loop and mode twice has no effect. Events held while nothing was scheduled get
// their drain posted here, after the lock is released because postDrain() takes it again.
void URLConnection::scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) {
  if (!runLoop) return;
  {
    std::lock_guard lock(mutex_);
    for (const auto& entry : schedule_)
      if (entry.first == runLoop && entry.second == mode) return;
    schedule_.emplace_back(runLoop, mode);
    drainPosted_ = false;  // a drain posted to a loop no longer scheduled may never run
  }
  postDrain();
}

// Takes effect for drains posted from now on; one already posted keeps the modes it was given.
// When the last entry goes, events wait in events_ until the connection is scheduled again.
void URLConnection::unscheduleFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) {
  std::lock_guard lock(mutex_);
  schedule_.erase(std::remove_if(schedule_.begin(), schedule_.end(),
                                 [&](const auto& entry) { return entry.first == runLoop && entry.second == mode; }),
                  schedule_.end());
}

// A queue takes precedence over all run loops, and with one set the exchange does not run on a
// loop either. Set it before start(), where both choices are made.
void URLConnection::setDelegateQueue(std::shared_ptr<foundation::OperationQueue> queue) {
  std::lock_guard lock(mutex_);
  queue_ = std::move(queue);
}

void URLConnection::start() {
  if (started_) return;
  started_ = true;
  {
    std::lock_guard lock(mutex_);
    if (!queue_ && schedule_.empty()) schedule_.emplace_back(foundation::RunLoop::current(), foundation::kDefaultRunLoopMode);
  }
  // A deliberate cycle that keeps the load alive when the caller lets go of the connection; end()
  // breaks it.
  self_ = shared_from_this();
  launch(currentRequest_, std::nullopt, {}, {}, 0);
}

// The flag and the emptied queue change under one lock, so an event arriving from another thread
// is either cleared here or turned away by enqueue(). The delegate is not told; end() merely lets
// go of it.
void URLConnection::cancel() {
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    cancelled_ = true;
    events_.clear();
  }
  if (transfer_) detail::cancelTransfer(transfer_);
  transfer_.reset();
  heldChallenge_.reset();
  challengeTransfer_ = 0;
  end();
}

// Each attempt, be it the first, one with a credential or a redirect, is a new transfer with its
// own id. That id lets drain() drop what an earlier attempt still has in the queue.
void URLConnection::launch(URLRequest request, std::optional<foundation::URLCredential> credential,
                           std::string authenticationMethod, foundation::Data acceptedCertificate, int failureCount) {
  auto transfer = std::make_shared<detail::Transfer>();
  transfer->id = nextTransferId();
  transfer->connection = weak_from_this();
  transfer->request = std::move(request);
  transfer->credential = std::move(credential);
  transfer->authenticationMethod = std::move(authenticationMethod);
  transfer->acceptedCertificate = std::move(acceptedCertificate);
  transfer->failureCount = failureCount;
  {
    // Asked to, and scheduled on this thread's run loop alone: the exchange
    // runs on that loop, in its modes.
    std::lock_guard lock(mutex_);
    // Two modes of the current loop qualify, and both are copied; entries for two different loops,
    // or a launch from another thread, leave loop unset. The choice is made anew at each launch,
    // so later changes to the schedule do not reach a transfer already running.
    if (runsTransfersOnRunLoop_ && !queue_ && !schedule_.empty() && schedule_.front().first->isCurrent() &&
        std::all_of(schedule_.begin(), schedule_.end(), [&](const auto& e) { return e.first == schedule_.front().first; })) {
      transfer->loop = schedule_.front().first;
      for (const auto& entry : schedule_) transfer->modes.push_back(entry.second);
    }
  }
  if (auto stream = transfer->request.httpBodyStream()) {
    // A stream that the caller has already opened is used as it stands.
    if (stream->streamStatus() == foundation::StreamStatus::NotOpen) stream->open();
  }
  // Must be set before the transfer starts: drain() discards events whose id is not that of
  // transfer_.
  transfer_ = transfer;
  detail::startTransfer(transfer);
}

// With notify false the event just waits in events_ until a drain is posted or deliverHere() is
// called.
void URLConnection::enqueue(detail::ConnectionEvent event, bool notify) {
  {
    std::lock_guard lock(mutex_);
    if (cancelled_) return;
    events_.push_back(std::move(event));
  }
  if (notify) postDrain();
}

// Delivers at once if the current loop is running in one of the scheduled modes, and otherwise
// posts a drain. While a drain is in progress it does nothing, since that drain will take the new
// events in their order.
void URLConnection::deliverHere() {
  bool here = false;
  {
    std::lock_guard lock(mutex_);
    if (events_.empty() || cancelled_ || draining_) return;
    if (!queue_) {
      auto loop = foundation::RunLoop::current();
      const std::string mode = loop->currentMode();
      here = std::any_of(schedule_.begin(), schedule_.end(),
                         [&](const auto& entry) { return entry.first == loop && entry.second == mode; });
    }
  }
  if (here)
    drain();
  else
    postDrain();
}

// Keeps at most one drain outstanding through drainPosted_. Without a queue the loop of the first
// schedule entry is used, in all modes it has: entries (A, default), (B, default), (A, private)
// post to A for default and private, and B gets nothing.
void URLConnection::postDrain() {
  std::shared_ptr<foundation::OperationQueue> queue;
  std::shared_ptr<foundation::RunLoop> loop;
  foundation::RunLoopModes modes;
  {
    std::lock_guard lock(mutex_);
    if (drainPosted_ || events_.empty() || cancelled_) return;
    queue = queue_;
    if (!queue) {
      if (schedule_.empty()) return;  // held until scheduled again
      loop = schedule_.front().first;
      for (const auto& entry : schedule_)
        if (entry.first == loop) modes.push_back(entry.second);
    }
    drainPosted_ = true;
  }
  // Weak, so a drain waiting for a mode that never runs does not keep the connection alive.
  std::weak_ptr<URLConnection> weak = weak_from_this();
  auto fn = [weak] {
    if (auto self = weak.lock()) self->drain();
  };
  if (queue)
    queue->addOperation(fn);
  else
    loop->perform(fn, modes);
}

// Delivers a bounded batch, then leaves the rest to a later pass of the run
// loop (or a later operation of the queue), so that a fast server cannot keep
// the loop's timers and other sources from their turn.
void URLConnection::drain() {
  // Whichever limit is met first ends the pass. Of 100 queued events that take little time, 64 go
  // now and 36 in the next pass; one slow callback can use up the 5 ms alone.
  constexpr int kEventsPerPass = 64;
  constexpr auto kTimePerPass = std::chrono::milliseconds(5);
  auto keep = shared_from_this();    // released only after the callback returns
  // A callback may end the load, which empties delegate_ and self_; these copies keep both objects
  // alive until the pass is over.
  auto delegate = delegate_;
  {
    std::lock_guard lock(mutex_);
    // Cleared before any event is taken, so that events arriving during the pass can post the next
    // drain.
    drainPosted_ = false;
    // A callback may run the loop itself and so arrive here again; the inner call leaves the
    // events to the outer one, which keeps their order.
    if (draining_) return;
    draining_ = true;
  }
  const auto passEnd = std::chrono::steady_clock::now() + kTimePerPass;
  for (int taken = 0;; ++taken) {
    detail::ConnectionEvent event;
    {
      // Held only while an event is taken, never during a callback, as callbacks may call cancel()
      // or other methods that lock.
      std::lock_guard lock(mutex_);
      // Finding the queue empty and clearing draining_ happen under one lock. An event added later
      // therefore sees no drain in progress and is not left behind.
      if (events_.empty() || cancelled_) {
        draining_ = false;
        return;
      }
      if (taken == kEventsPerPass || std::chrono::steady_clock::now() >= passEnd) {
        draining_ = false;
        break;
      }
      event = std::move(events_.front());
      events_.pop_front();
    }
    if (!transfer_ || event.transferId != transfer_->id) continue;  // an earlier transfer's
    // Tells the transport that these bytes have left the queue. It has to come before handle(),
    // because a delegate that cancels there resets transfer_.
    if (event.kind == detail::ConnectionEvent::Kind::Data) detail::takeQueuedBody(transfer_, event.data.size());
    if (!handle(event)) {
      std::lock_guard lock(mutex_);
      draining_ = false;
      return;
    }
  }
  postDrain();
}

// False once the load has ended.
bool URLConnection::handle(detail::ConnectionEvent& event) {
  using Kind = detail::ConnectionEvent::Kind;
  // end() empties delegate_ before the last callback is made, so the calls below need their own
  // reference.
  auto delegate = delegate_;
  if (!delegate || ended_) return false;
  switch (event.kind) {
    case Kind::Response:
      delegate->didReceiveResponse(*this, event.response);
      break;
    case Kind::Data:
      delegate->didReceiveData(*this, event.data);
      break;
    case Kind::Finished:
      // The load is closed before the delegate hears of it, so a cancel() from inside the callback
      // finds nothing left to end.
      transfer_.reset();
      end();
      delegate->connectionDidFinishLoading(*this);
      return false;
    case Kind::Failed:
      transfer_.reset();
      end();
      delegate->didFailWithError(*this, event.error);
      return false;
    case Kind::Challenge: {
      challengeTransfer_ = event.transferId;
      // The event is moved out and must not be used after this line. It waits here until the
      // sender is answered, during the callback or later.
      heldChallenge_ = std::make_shared<detail::ConnectionEvent>(std::move(event));
      auto sender = std::make_shared<ChallengeSender>(weak_from_this(), challengeTransfer_);
      std::optional<foundation::Error> failure;
      if (!heldChallenge_->serverTrust && heldChallenge_->response.statusCode() != 0)
        failure = foundation::Error(kURLErrorDomain, kURLErrorUserAuthenticationRequired);
      // Counts rejected credentials. The first 401 answers a transfer without one and gives 0; the
      // retry is launched with count 0, so its 401 gives 1; the retry after that carries 1, and
      // its 401 gives 2.
      int failures = transfer_->credential ? transfer_->failureCount + 1 : transfer_->failureCount;
      foundation::URLAuthenticationChallenge challenge(heldChallenge_->space, failures, sender, transfer_->credential,
                                                       transfer_->credential ? failure : std::nullopt);
      delegate->willSendRequestForAuthenticationChallenge(*this, challenge);
      // Stays true while the answer is outstanding, and also when the delegate has already
      // answered and a new transfer runs.
      return !ended_;
    }
    case Kind::Redirect: {
      // A copy, so a refused redirect leaves the current request as it was.
      URLRequest proposal = currentRequest_;
      auto location = event.response.valueForHTTPHeaderField("Location");
      auto target = location ? foundation::Url::fromString(*location, currentRequest_.url()) : std::nullopt;
      std::optional<URLRequest> next;
      if (target) {
        proposal.setURL(*target);
        // Only 303 turns the request into a GET without a body; 302 and 307 keep method and body.
        if (event.response.statusCode() == 303) {
          proposal.setHTTPMethod("GET");
          proposal.setHTTPBody({});
        }
        next = delegate->willSendRequest(*this, proposal, event.response);
      }
      // The delegate may have cancelled while it was being asked.
      if (ended_) return false;
      if (!next) {
        deliverHeld(event);
        return false;
      }
      currentRequest_ = *next;
      // The earlier exchange may have read the stream, so the delegate has to supply a new one,
      // and the load fails if it has none.
      if (currentRequest_.httpBodyStream()) {
        auto stream = delegate->needNewBodyStream(*this, currentRequest_);
        if (!stream) {
          fail(foundation::Error(kURLErrorDomain, kURLErrorRequestBodyStreamExhausted));
          return false;
        }
        currentRequest_.setHTTPBodyStream(std::move(stream));
      }
      // Starts without the credential, accepted certificate and failure count of the earlier
      // transfer, so the target of the redirect has to ask for itself.
      launch(currentRequest_, std::nullopt, {}, {}, 0);
      break;
    }
  }
  return !ended_;
}

// The held answer of a challenge or redirect, as if nothing had been held.
void URLConnection::deliverHeld(detail::ConnectionEvent& event) {
  auto delegate = delegate_;
  // From here on, events the transfer still has in the queue no longer match and are dropped.
  transfer_.reset();
  delegate->didReceiveResponse(*this, event.response);
  // Either callback may cancel, after which nothing more may be told. An answer with an empty body
  // gets no data callback at all.
  if (ended_) return;
  if (!event.data.empty()) delegate->didReceiveData(*this, event.data);
  if (ended_) return;
  end();
  delegate->connectionDidFinishLoading(*this);
}

// Takes its own reference first, because end() empties delegate_ before the error is reported.
void URLConnection::fail(foundation::Error error) {
  auto delegate = delegate_;
  transfer_.reset();
  end();
  if (delegate) delegate->didFailWithError(*this, error);
}

// The load is over: the delegate and the connection's hold on itself go once
// the caller (a callback in progress) returns.
void URLConnection::end() {
  // The first call wins, which makes cancel() after the end of a load harmless.
  if (ended_) return;
  ended_ = true;
  auto self = std::move(self_);
  auto delegate = std::move(delegate_);
  self_.reset();
  delegate_.reset();
  // Without self the connection was never started; the delegate goes when this returns.
  if (!self) return;
  std::shared_ptr<foundation::RunLoop> loop;
  foundation::RunLoopModes modes;
  {
    std::lock_guard lock(mutex_);
    if (!queue_ && !schedule_.empty()) {
      loop = schedule_.front().first;
      for (const auto& entry : schedule_)
        if (entry.first == loop) modes.push_back(entry.second);
    }
  }
  // Lets go of the delegate first and of the connection second.
  auto release = [self, delegate]() mutable {
    delegate.reset();
    self.reset();
  };
  // On its own loop the release waits for a later pass, so neither object is destroyed beneath a
  // callback in progress. With a queue, on another thread or if the loop does not take the
  // function, it happens here, and drain() still holds its copies.
  if (!loop || !loop->isCurrent() || !loop->perform(release, modes)) release();
}

// Acts on the first answer to the pending challenge alone. A second one finds no held event, and
// one from an earlier transfer has a different id; the 0 set below matches none, since ids begin
// at 1.
void URLConnection::answerChallenge(std::uint64_t transferId, int answer, const foundation::URLCredential* credential) {
  if (ended_ || transferId != challengeTransfer_ || !heldChallenge_) return;
  // Emptied before anything calls the delegate, so an answer given again from within such a
  // callback is ignored.
  auto held = std::move(heldChallenge_);
  heldChallenge_.reset();
  challengeTransfer_ = 0;
  auto delegate = delegate_;
  auto previous = transfer_;
  // For a certificate, use means a new launch with the held data as the accepted certificate; the
  // credential passed in is not looked at. An HTTP credential and its failure count from the
  // previous transfer carry over.
  if (held->serverTrust) {
    if (answer == kUseCredential) {
      launch(currentRequest_, previous ? previous->credential : std::nullopt,
             previous ? previous->authenticationMethod : std::string(), held->data, previous ? previous->failureCount : 0);
      return;
    }
    fail(foundation::Error(kURLErrorDomain, answer == kCancel ? kURLErrorUserCancelledAuthentication
                                                             : kURLErrorServerCertificateUntrusted,
                           {{foundation::kLocalizedDescriptionKey,
                             std::string("The certificate for this server is invalid.")},
                            {foundation::kURLErrorKey, currentRequest_.url().absoluteString()}}));
    return;
  }
  // For an HTTP challenge, cancelling and going on without a credential come to the same: the held
  // answer is delivered.
  if (answer != kUseCredential || !credential) {
    deliverHeld(*held);
    return;
  }
  if (currentRequest_.httpBodyStream()) {
    auto stream = delegate ? delegate->needNewBodyStream(*this, currentRequest_) : nullptr;
    if (!stream) {
      fail(foundation::Error(kURLErrorDomain, kURLErrorRequestBodyStreamExhausted));
      return;
    }
    currentRequest_.setHTTPBodyStream(std::move(stream));
  }
  // Goes up only if the previous transfer carried a credential, as only then has one been
  // rejected; the first credential starts at 0.
  int failures = previous && previous->credential ? previous->failureCount + 1 : 0;
  // An accepted certificate is handed on, so that the retry with a credential keeps the decision
  // made for this exchange.
  launch(currentRequest_, *credential, held->space.authenticationMethod,
         previous ? previous->acceptedCertificate : foundation::Data{}, failures);
}

}  // namespace urlloading

// The transport thread of URL loading on libcurl's multi interface.
#include "urlloading/detail/transport.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "foundation/run_loop_source.h"
#include "urlloading/detail/http_head.h"
#include "urlloading/url_connection.h"

namespace urlloading::detail {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

const std::string* headerValue(const Transfer& t, std::string_view name) {
  for (const auto& [field, value] : t.headers)
    if (equalsIgnoringCase(field, name)) return &value;
  return nullptr;
}

// The URL-loading code and text of a libcurl result.
foundation::Error errorFor(CURLcode code, const Transfer& t) {
  int urlCode = kURLErrorUnknown;
  switch (code) {
    case CURLE_COULDNT_CONNECT: urlCode = kURLErrorCannotConnectToHost; break;
    case CURLE_OPERATION_TIMEDOUT: urlCode = kURLErrorTimedOut; break;
    case CURLE_COULDNT_RESOLVE_HOST: urlCode = kURLErrorCannotFindHost; break;
    case CURLE_UNSUPPORTED_PROTOCOL: urlCode = kURLErrorUnsupportedURL; break;
    case CURLE_URL_MALFORMAT: urlCode = kURLErrorBadURL; break;
    case CURLE_PEER_FAILED_VERIFICATION: urlCode = kURLErrorServerCertificateUntrusted; break;
    case CURLE_SSL_CONNECT_ERROR: urlCode = kURLErrorSecureConnectionFailed; break;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: urlCode = kURLErrorNetworkConnectionLost; break;
    case CURLE_WEIRD_SERVER_REPLY: urlCode = kURLErrorBadServerResponse; break;
    case CURLE_READ_ERROR:
    case CURLE_ABORTED_BY_CALLBACK: urlCode = t.bodyStreamFailed ? kURLErrorRequestBodyStreamExhausted : kURLErrorUnknown; break;
    default: break;
  }
  std::string description = curl_easy_strerror(code);
  if (code == CURLE_WRITE_ERROR && t.headTooLarge) {
    urlCode = kURLErrorBadServerResponse;
    description = "The server's answer head is longer than " + std::to_string(t.limits.maxHead) + " bytes.";
  } else if (code == CURLE_WRITE_ERROR && t.heldTooLarge) {
    urlCode = kURLErrorDataLengthExceedsMaximum;
    description = "The body of the server's " + std::to_string(t.status) + " answer is longer than " +
                  std::to_string(t.limits.maxHeldBody) + " bytes.";
  }
  return foundation::Error(kURLErrorDomain, urlCode,
                           {{foundation::kLocalizedDescriptionKey, description},
                            {foundation::kURLErrorKey, t.request.url().absoluteString()}});
}

// A byte count setting: a positive decimal number, else the default.
std::size_t byteSetting(const char* name, std::size_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  return end && *end == '\0' && value > 0 ? static_cast<std::size_t>(value) : fallback;
}

TransferLimits currentLimits() {
  TransferLimits limits;
  limits.maxHeldBody = byteSetting("QX_URL_MAX_HELD_BODY_BYTES", limits.maxHeldBody);
  limits.maxHead = byteSetting("QX_URL_MAX_HEAD_BYTES", limits.maxHead);
  limits.maxQueuedBody = byteSetting("QX_URL_MAX_QUEUED_BODY_BYTES", limits.maxQueuedBody);
  return limits;
}

// Headers and the end of each answer head. A 401 or 407 with its challenge
// and a redirect are held back until the transfer ends; the connection then
// decides what the delegate sees.
std::size_t onHeader(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  std::string_view line(buffer, length);
  t->lastActivity = std::chrono::steady_clock::now();
  t->headBytes += length;
  if (t->headBytes > t->limits.maxHead) {
    t->headTooLarge = true;
    return 0;  // ends the transfer (CURLE_WRITE_ERROR)
  }
  if (auto status = statusOfLine(line)) {
    t->status = *status;
    t->headers.clear();
    t->heldBody.clear();
    t->hold = Transfer::Hold::None;
    return length;
  }
  if (endsHead(line)) {
    if (t->status < 200) return length;  // an interim answer such as 100 Continue
    if ((t->status == 401 && headerValue(*t, "WWW-Authenticate")) ||
        (t->status == 407 && headerValue(*t, "Proxy-Authenticate"))) {
      t->hold = Transfer::Hold::Challenge;
    } else if (t->status >= 300 && t->status < 400 && t->status != 304 && headerValue(*t, "Location")) {
      t->hold = Transfer::Hold::Redirect;
    } else {
      ConnectionEvent event;
      event.kind = ConnectionEvent::Kind::Response;
      event.response = HTTPURLResponse(t->request.url(), t->status, t->headers);
      t->post(std::move(event));
    }
    return length;
  }
  if (auto field = headerField(line)) t->headers.push_back(std::move(*field));
  return length;
}

std::size_t onBody(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  t->lastActivity = std::chrono::steady_clock::now();
  if (t->hold != Transfer::Hold::None) {
    if (length > t->limits.maxHeldBody - t->heldBody.size()) {
      t->heldTooLarge = true;
      return 0;  // ends the transfer (CURLE_WRITE_ERROR)
    }
    t->heldBody.insert(t->heldBody.end(), buffer, buffer + length);
    return length;
  }
  // No room while the delegate catches up: libcurl keeps this piece and
  // hands it over again once the transport resumes the transfer.
  if (t->queuedBytes.load() >= t->limits.maxQueuedBody) {
    t->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  t->queuedBytes += length;
  ConnectionEvent event;
  event.kind = ConnectionEvent::Kind::Data;
  event.data.assign(buffer, buffer + length);
  t->post(std::move(event));
  return length;
}

std::size_t onReadBody(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->lastActivity = std::chrono::steady_clock::now();
  ssize_t n = t->request.httpBodyStream()->read(reinterpret_cast<std::uint8_t*>(buffer), size * count);
  if (n < 0) {
    t->bodyStreamFailed = true;
    return CURL_READFUNC_ABORT;
  }
  return static_cast<std::size_t>(n);
}

// The server's certificate: the one the delegate trusted for this exchange
// passes; any other goes through the usual verification, and is kept so a
// failure can be shown to the delegate.
int verifyCertificate(X509_STORE_CTX* store, void* user) {
  auto* t = static_cast<Transfer*>(user);
  X509* leaf = X509_STORE_CTX_get0_cert(store);
  t->peerCertificate.clear();
  if (leaf) {
    int length = i2d_X509(leaf, nullptr);
    if (length > 0) {
      t->peerCertificate.resize(static_cast<std::size_t>(length));
      unsigned char* out = t->peerCertificate.data();
      i2d_X509(leaf, &out);
    }
  }
  if (!t->acceptedCertificate.empty() && t->peerCertificate == t->acceptedCertificate) {
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
  }
  return X509_verify_cert(store);
}

CURLcode onSSLContext(CURL*, void* context, void* user) {
  SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(context), verifyCertificate, user);
  return CURLE_OK;
}

long curlAuthFor(const std::string& method) {
  if (equalsIgnoringCase(method, "Basic")) return CURLAUTH_BASIC;
  if (equalsIgnoringCase(method, "Digest")) return CURLAUTH_DIGEST;
  return CURLAUTH_ANY;
}

// Runs transfers on one multi handle: either on the transport thread, or
// (a loop transport) on one thread's run loop, driven by descriptor sources
// and timers of that loop in the modes of the transfers' connections.
class Transport {
 public:
  static Transport& shared() {
    static Transport transport;
    return transport;
  }
  // The calling thread's loop transport, made on first use and ended with
  // the thread.
  static const std::shared_ptr<Transport>& forCurrentLoop() {
    thread_local std::shared_ptr<Transport> transport(new Transport(foundation::RunLoop::current()));
    return transport;
  }

  void add(const std::shared_ptr<Transfer>& transfer) {
    if (!loop_) {
      command(transfer, true);
      return;
    }
    begin(transfer);
    settle(false);
    scheduleIdleCheck();
  }
  void remove(const std::shared_ptr<Transfer>& transfer) {
    if (!loop_) {
      command(transfer, false);
      return;
    }
    drop(transfer);
    settle(false);
  }
  // The transport thread looks at its paused transfers again.
  void wake() { curl_multi_wakeup(multi_); }
  // On a loop transport's own loop: paused transfers whose delegate caught up go on.
  void resumeOnLoop() {
    resumeCaughtUp();
    settle();
  }
  const std::shared_ptr<foundation::RunLoop>& loop() const { return loop_; }
  void deliverLater(const std::shared_ptr<URLConnection>& connection) {
    for (const auto& waiting : toDeliver_)
      if (waiting.lock() == connection) return;
    toDeliver_.push_back(connection);
  }

  ~Transport() {
    if (!loop_) {
      {
        std::lock_guard lock(mutex_);
        stopping_ = true;
      }
      curl_multi_wakeup(multi_);
      if (thread_.joinable()) thread_.join();
    }
    for (auto& [easy, transfer] : running_) finish(transfer);
    running_.clear();
    if (loop_) {
      curlTimer_.cancel();
      idleTimer_.cancel();
      for (auto& [socket, watch] : watches_) watch.source->invalidate();
      watches_.clear();
    }
    for (CURL* easy : idleHandles_) curl_easy_cleanup(easy);
    curl_multi_cleanup(multi_);
  }

 private:
  static constexpr std::size_t kIdleHandles = 8;
  Transport() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    thread_ = std::thread([this] { run(); });
  }
  explicit Transport(std::shared_ptr<foundation::RunLoop> loop) : loop_(std::move(loop)) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, onSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, onTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  }

  // ---- on a run loop

  // The modes of the running transfers, where the loop's sources and timers go.
  foundation::RunLoopModes runningModes() const {
    foundation::RunLoopModes modes;
    for (const auto& [easy, t] : running_)
      for (const auto& mode : t->modes)
        if (std::find(modes.begin(), modes.end(), mode) == modes.end()) modes.push_back(mode);
    if (modes.empty()) modes.push_back(foundation::kDefaultRunLoopMode);
    return modes;
  }

  static int onSocket(CURL* easy, curl_socket_t socket, int what, void* user, void*) {
    static_cast<Transport*>(user)->watch(easy, socket, what);
    return 0;
  }
  static int onTimer(CURLM*, long milliseconds, void* user) {
    static_cast<Transport*>(user)->setCurlTimer(milliseconds);
    return 0;
  }

  // What libcurl waits for on a socket, as a descriptor source of the
  // transfer's modes.
  void watch(CURL* easy, curl_socket_t socket, int what) {
    auto it = watches_.find(socket);
    if (what == CURL_POLL_REMOVE) {
      if (it != watches_.end()) {
        it->second.source->invalidate();
        watches_.erase(it);
      }
      return;
    }
    foundation::DescriptorEvents events = foundation::DescriptorEvents::None;
    if (what & CURL_POLL_IN) events = events | foundation::DescriptorEvents::Readable;
    if (what & CURL_POLL_OUT) events = events | foundation::DescriptorEvents::Writable;
    if (it != watches_.end() && it->second.easy == easy) {
      it->second.source->setDescriptorEvents(events);
      return;
    }
    if (it != watches_.end()) {  // a kept connection now serves another transfer
      it->second.source->invalidate();
      watches_.erase(it);
    }
    auto source = foundation::RunLoopSource::createForDescriptor(
        socket, events, [this, socket](foundation::DescriptorEvents found) {
          int flags = 0;
          if (foundation::hasEvent(found, foundation::DescriptorEvents::Readable)) flags |= CURL_CSELECT_IN;
          if (foundation::hasEvent(found, foundation::DescriptorEvents::Writable)) flags |= CURL_CSELECT_OUT;
          if (foundation::hasEvent(found, foundation::DescriptorEvents::Error)) flags |= CURL_CSELECT_ERR;
          act(socket, flags);
        });
    Transfer* t = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &t);
    for (const auto& mode : t && !t->modes.empty() ? t->modes : foundation::RunLoopModes{foundation::kDefaultRunLoopMode})
      loop_->addSource(source, mode);
    watches_[socket] = Watch{source, easy};
  }

  // libcurl's one timer. It is asked for from inside libcurl's calls, where
  // libcurl may not be called again: a timeout due now runs as soon as that
  // call returns, one within the idle check's period gets a timer of the
  // loop, and a later one (a connect timeout) is left to the idle check.
  void setCurlTimer(long milliseconds) {
    curlTimer_.cancel();
    curlDeadline_.reset();
    timeoutDue_ = milliseconds == 0;
    if (milliseconds <= 0) return;
    const auto delay = std::chrono::milliseconds(milliseconds);
    if (delay > kIdleCheckPeriod) {
      curlDeadline_ = std::chrono::steady_clock::now() + delay;
      return;
    }
    curlTimer_ = loop_->performAfterDelay(std::chrono::duration<double>(delay).count(),
                                          [this] { act(CURL_SOCKET_TIMEOUT, 0); }, runningModes());
  }

  void act(curl_socket_t socket, int flags) {
    int running = 0;
    curl_multi_socket_action(multi_, socket, flags, &running);
    settle();
  }

  // After a call of libcurl: the transfers it finished end, and a timeout it
  // asked for now runs, until it asks for none (a few rounds, then on the
  // loop's next pass).
  // inPass: called from the loop's own pass (a source or a timer), where
  // the connections may hear what happened at once; from a connection's own
  // call (start, cancel) they hear it on the next pass, never inside it.
  void settle(bool inPass = true) {
    settleCurl();
    // Then, outside libcurl's calls, so that they may start or end transfers.
    auto waiting = std::move(toDeliver_);
    toDeliver_.clear();
    for (const auto& weak : waiting)
      if (auto connection = weak.lock()) inPass ? connection->deliverHere() : connection->deliverLater();
  }
  void settleCurl() {
    for (int round = 0; round < 8; ++round) {
      collectDone();
      if (!timeoutDue_) return;
      timeoutDue_ = false;
      int running = 0;
      curl_multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
    }
    collectDone();
    if (timeoutDue_) {
      timeoutDue_ = false;
      curlTimer_ = loop_->performAfterDelay(0, [this] { act(CURL_SOCKET_TIMEOUT, 0); }, runningModes());
    }
  }

  // Transfers that neither send nor receive end by their timeout (as on the
  // transport thread, where each pass checks), and libcurl's later timeouts
  // come due here. One check at a time, while transfers run.
  void scheduleIdleCheck() {
    if (running_.empty() || idleTimer_.isPending()) return;
    idleTimer_ = loop_->performAfterDelay(std::chrono::duration<double>(kIdleCheckPeriod).count(), [this] {
      idleTimer_ = foundation::PerformHandle();  // this one has run
      if (curlDeadline_ && std::chrono::steady_clock::now() >= *curlDeadline_) {
        curlDeadline_.reset();
        act(CURL_SOCKET_TIMEOUT, 0);
      }
      expireIdle();
      settle();
      scheduleIdleCheck();
    }, runningModes());
  }
  static constexpr std::chrono::milliseconds kIdleCheckPeriod{200};

  struct Watch {
    std::shared_ptr<foundation::RunLoopSource> source;
    CURL* easy;
  };

  // ---- on the transport thread

  void command(const std::shared_ptr<Transfer>& transfer, bool add) {
    {
      std::lock_guard lock(mutex_);
      commands_.emplace_back(transfer, add);
    }
    curl_multi_wakeup(multi_);
  }

  void run() {
    while (true) {
      std::vector<std::pair<std::shared_ptr<Transfer>, bool>> commands;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        commands.swap(commands_);
      }
      for (auto& [transfer, add] : commands) add ? begin(transfer) : drop(transfer);
      int running = 0;
      curl_multi_perform(multi_, &running);
      collectDone();
      resumeCaughtUp();
      expireIdle();
      curl_multi_poll(multi_, nullptr, 0, 200, nullptr);
    }
  }

  void collectDone() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      auto it = running_.find(message->easy_handle);
      if (it == running_.end()) continue;
      auto transfer = it->second;
      done(transfer, message->data.result);
    }
  }

  void begin(const std::shared_ptr<Transfer>& t) {
    if (t->cancelled) return;
    // A handle of an earlier transfer, reset, saves making one.
    CURL* easy = nullptr;
    if (!idleHandles_.empty()) {
      easy = idleHandles_.back();
      idleHandles_.pop_back();
      curl_easy_reset(easy);
    } else {
      easy = curl_easy_init();
    }
    t->easy = easy;
    const URLRequest& request = t->request;
    curl_easy_setopt(easy, CURLOPT_URL, request.url().absoluteString().c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, onSSLContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, t.get());
    curl_easy_setopt(easy, CURLOPT_PRIVATE, t.get());
    const double timeout = request.timeoutInterval() > 0 ? request.timeoutInterval() : 60.0;
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::ceil(timeout * 1000)));
    // Connections are reused only between requests of the same trust file.
    if (!request.trustedCertificatesFile().empty())
      curl_easy_setopt(easy, CURLOPT_CAINFO, request.trustedCertificatesFile().c_str());
    if (!t->acceptedCertificate.empty()) {
      // The delegate trusted exactly this certificate, for this exchange: the
      // connection and its TLS session are used for nothing else.
      curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
      curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
      curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    }
    if (t->credential) {
      curl_easy_setopt(easy, CURLOPT_USERNAME, t->credential->user.c_str());
      curl_easy_setopt(easy, CURLOPT_PASSWORD, t->credential->password.c_str());
      curl_easy_setopt(easy, CURLOPT_HTTPAUTH, curlAuthFor(t->authenticationMethod));
    }

    curl_slist* headers = nullptr;
    for (const auto& [field, value] : request.allHTTPHeaderFields())
      headers = curl_slist_append(headers, (field + ": " + value).c_str());
    // No 100-continue round: printers and small servers often never answer it.
    headers = curl_slist_append(headers, "Expect:");
    t->headerList = headers;
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    const std::string& method = request.httpMethod();
    const bool hasBody = request.httpBody() || request.httpBodyStream();
    if (method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method == "GET" && !hasBody) {
      curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
      if (request.httpBodyStream()) {
        curl_easy_setopt(easy, CURLOPT_READFUNCTION, onReadBody);
        curl_easy_setopt(easy, CURLOPT_READDATA, t.get());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
      } else {
        static const std::uint8_t kNothing = 0;
        const foundation::Data* body = request.httpBody() ? &*request.httpBody() : nullptr;
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body && !body->empty() ? body->data() : &kNothing);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
      }
    }
    t->lastActivity = std::chrono::steady_clock::now();
    running_[easy] = t;
    curl_multi_add_handle(multi_, easy);
  }

  void drop(const std::shared_ptr<Transfer>& t) {
    if (!t->easy) return;
    running_.erase(t->easy);
    finish(t);
  }

  void finish(const std::shared_ptr<Transfer>& t) {
    if (!t->easy) return;
    curl_multi_remove_handle(multi_, t->easy);
    // Handles of plain HTTP only: a handle keeps the TLS sessions of its
    // transfers, and each HTTPS exchange starts with none, as before.
    if (idleHandles_.size() < kIdleHandles && t->request.url().scheme() == "http")
      idleHandles_.push_back(t->easy);
    else
      curl_easy_cleanup(t->easy);
    curl_slist_free_all(static_cast<curl_slist*>(t->headerList));
    t->easy = nullptr;
    t->headerList = nullptr;
    if (const auto& stream = t->request.httpBodyStream()) stream->close();
  }

  void done(const std::shared_ptr<Transfer>& t, CURLcode result) {
    ConnectionEvent event;
    event.transferId = t->id;
    if (result == CURLE_OK && t->hold == Transfer::Hold::None) {
      event.kind = ConnectionEvent::Kind::Finished;
    } else if (result == CURLE_OK) {
      event.kind = t->hold == Transfer::Hold::Challenge ? ConnectionEvent::Kind::Challenge
                                                         : ConnectionEvent::Kind::Redirect;
      event.response = HTTPURLResponse(t->request.url(), t->status, t->headers);
      event.data = std::move(t->heldBody);
      if (event.kind == ConnectionEvent::Kind::Challenge) {
        const std::string* header = headerValue(*t, t->status == 407 ? "Proxy-Authenticate" : "WWW-Authenticate");
        auto challenge = challengeOf(*header);
        event.space = protectionSpace(*t);
        event.space.authenticationMethod = challenge.scheme;
        event.space.realm = challenge.realm;
      }
    } else if (result == CURLE_PEER_FAILED_VERIFICATION && !t->peerCertificate.empty()) {
      event.kind = ConnectionEvent::Kind::Challenge;
      event.serverTrust = true;
      event.space = protectionSpace(*t);
      event.space.authenticationMethod = kAuthenticationMethodServerTrust;
      event.data = t->peerCertificate;
    } else {
      event.kind = ConnectionEvent::Kind::Failed;
      event.error = errorFor(result, *t);
    }
    running_.erase(t->easy);
    finish(t);
    t->post(std::move(event));
  }

  static foundation::URLProtectionSpace protectionSpace(const Transfer& t) {
    foundation::URLProtectionSpace space;
    const auto& url = t.request.url();
    space.host = url.host().value_or("");
    space.protocol = url.scheme();
    space.port = url.port().value_or(url.scheme() == "https" ? 443 : 80);
    return space;
  }

  // Paused transfers whose delegate has taken enough of the queued body go
  // on (libcurl may hand the kept piece over at once).
  void resumeCaughtUp() {
    const auto now = std::chrono::steady_clock::now();
    for (auto& [easy, t] : running_) {
      if (!t->paused || t->queuedBytes.load() >= t->limits.maxQueuedBody / 2) continue;
      t->paused = false;
      t->lastActivity = now;
      curl_easy_pause(easy, CURLPAUSE_CONT);
    }
  }

  // A transfer that has neither sent nor received for its timeout ends as
  // timed out; one paused for its delegate waits for us, not for the server.
  void expireIdle() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::shared_ptr<Transfer>> expired;
    for (auto& [easy, t] : running_) {
      if (t->paused) continue;
      double timeout = t->request.timeoutInterval() > 0 ? t->request.timeoutInterval() : 60.0;
      if (now - t->lastActivity > std::chrono::duration<double>(timeout)) expired.push_back(t);
    }
    for (auto& t : expired) done(t, CURLE_OPERATION_TIMEDOUT);
  }

  CURLM* multi_ = nullptr;
  std::shared_ptr<foundation::RunLoop> loop_;  // a loop transport's
  std::map<curl_socket_t, Watch> watches_;
  foundation::PerformHandle curlTimer_;
  foundation::PerformHandle idleTimer_;
  std::optional<std::chrono::steady_clock::time_point> curlDeadline_;
  std::vector<std::weak_ptr<URLConnection>> toDeliver_;
  bool timeoutDue_ = false;
  std::thread thread_;
  std::mutex mutex_;
  bool stopping_ = false;
  std::vector<std::pair<std::shared_ptr<Transfer>, bool>> commands_;
  std::map<CURL*, std::shared_ptr<Transfer>> running_;
  std::vector<CURL*> idleHandles_;  // of finished transfers, for the next ones
};

}  // namespace

void Transfer::post(ConnectionEvent event) {
  if (cancelled) return;
  event.transferId = id;
  auto c = connection.lock();
  if (!c) return;
  auto onLoop = std::static_pointer_cast<Transport>(loopTransport.lock());
  if (!onLoop) {
    c->enqueue(std::move(event));
    return;
  }
  // On the loop: delivered once libcurl's call of the moment is over.
  c->enqueue(std::move(event), false);
  onLoop->deliverLater(c);
}

void startTransfer(const std::shared_ptr<Transfer>& transfer) {
  transfer->limits = currentLimits();
  if (transfer->loop) {  // set only when that loop is the calling thread's
    const auto& transport = Transport::forCurrentLoop();
    transfer->loopTransport = transport;
    transport->add(transfer);
    return;
  }
  Transport::shared().add(transfer);
}

void takeQueuedBody(const std::shared_ptr<Transfer>& transfer, std::size_t bytes) {
  std::size_t left = transfer->queuedBytes.fetch_sub(bytes) - bytes;
  if (!transfer->paused.load() || left >= transfer->limits.maxQueuedBody / 2) return;
  auto onLoop = std::static_pointer_cast<Transport>(transfer->loopTransport.lock());
  if (!onLoop) {
    Transport::shared().wake();
    return;
  }
  // Outside the delivery of the moment, on the transfer's own loop.
  std::weak_ptr<void> weak = transfer->loopTransport;
  onLoop->loop()->perform(
      [weak] {
        if (auto transport = std::static_pointer_cast<Transport>(weak.lock())) transport->resumeOnLoop();
      },
      transfer->modes);
}

void cancelTransfer(const std::shared_ptr<Transfer>& transfer) {
  transfer->cancelled = true;
  if (transfer->loopTransport.expired() && !transfer->loop) {
    Transport::shared().remove(transfer);
    return;
  }
  auto transport = std::static_pointer_cast<Transport>(transfer->loopTransport.lock());
  if (!transport) return;  // its thread has ended, and the transfer with it
  if (transport->loop()->isCurrent()) {
    transport->remove(transfer);
    return;
  }
  // From another thread: the loop's own thread ends it.
  foundation::RunLoopModes modes = transfer->modes;
  modes.push_back(foundation::kCommonRunLoopModes);
  transport->loop()->perform([transport, transfer] { transport->remove(transfer); }, modes);
}

}  // namespace urlloading::detail

// The TLS client engine: an SSL object whose BIO calls the caller's I/O
// functions (would-block becomes the BIO's retry flags), and a certificate
// callback that stops the handshake once for the caller's judgement.
#include "security/tls_client.h"

#include <dirent.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "foundation/standard_paths.h"

namespace security {

// The OpenSSL objects and per-session flags behind one context. transportFailed is cleared before
// each handshake, read and write and set by the BIO callbacks; trustRefused is never cleared, so a
// refusal marks the session for good. Both steer how status() reads an OpenSSL failure.
struct TlsClientContext::Engine {
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  TlsPeerIdentity identity;
  bool transportFailed = false;
  bool trustRefused = false;
  bool started = false;
  ~Engine() {
    if (ssl) SSL_free(ssl);  // frees the BIO too
    if (ctx) SSL_CTX_free(ctx);
  }
};

// Static functions with the signatures OpenSSL calls, given friend access to the context's private
// members. They find the context through the pointers that create() stores in the BIO and in the
// SSL object.
struct TlsEngineAccess {
  static TlsClientContext* of(BIO* bio) { return static_cast<TlsClientContext*>(BIO_get_data(bio)); }
  static TlsClientContext* of(SSL* ssl) { return static_cast<TlsClientContext*>(SSL_get_app_data(ssl)); }

  static int write(BIO* bio, const char* data, std::size_t length, std::size_t* written) {
    BIO_clear_retry_flags(bio);
    TlsClientContext* self = of(bio);
    *written = 0;
    if (!self || !self->write_) return 0;
    std::size_t moved = length;
    std::int32_t status = self->write_(self->connection_, data, &moved);
    // Caps what the caller's function reports, so OpenSSL is never told of more bytes than it
    // offered.
    moved = std::min(moved, length);
    // A partial move counts as success: of 100 bytes with 40 moved and kTlsWouldBlock, 40 are
    // reported and OpenSSL offers the other 60 again.
    if (status == kTlsNoError || (status == kTlsWouldBlock && moved > 0)) {
      *written = moved;
      return 1;
    }
    if (status == kTlsWouldBlock) {
      // Without this flag SSL_get_error() would report a broken transport instead of a wish to
      // write, and status() would abort the session.
      BIO_set_retry_write(bio);
      return 0;
    }
    self->engine_->transportFailed = true;
    return 0;
  }

  static int read(BIO* bio, char* data, std::size_t length, std::size_t* readBytes) {
    BIO_clear_retry_flags(bio);
    TlsClientContext* self = of(bio);
    *readBytes = 0;
    if (!self || !self->read_) return 0;
    std::size_t moved = length;
    std::int32_t status = self->read_(self->connection_, data, &moved);
    moved = std::min(moved, length);
    // Bytes that came along with kTlsWouldBlock are handed over first; the retry flag is set only
    // by a call that moved none.
    if ((status == kTlsNoError || status == kTlsWouldBlock) && moved > 0) {
      *readBytes = moved;
      return 1;
    }
    if (status == kTlsWouldBlock) {
      BIO_set_retry_read(bio);
      return 0;
    }
    if (status != kTlsNoError) self->engine_->transportFailed = true;
    return 0;  // no error and no bytes: the transport's end
  }

  // OpenSSL flushes the BIO during the handshake and takes 0 for a failure, so the flush must
  // answer 1 although nothing is buffered here.
  static long control(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }
  static int create(BIO* bio) {
    // OpenSSL refuses to read or write through a BIO that is not marked as initialised.
    BIO_set_init(bio, 1);
    return 1;
  }
  // Nothing to release: the BIO only borrows the context, which owns the engine and through it the
  // BIO.
  static int destroy(BIO*) { return 1; }

  // Whether the chain from `leaf` (with the untrusted certificates the server
  // sent) leads to a trusted anchor for a TLS server and proves one of the
  // identities.
  static bool verifyChain(TlsClientContext& self, X509* leaf, STACK_OF(X509) * untrusted, std::string* failure) {
    TlsClientContext::Engine& engine = *self.engine_;
    if (!leaf) {
      if (failure) *failure = "the server sent no certificate";
      return false;
    }
    if (engine.identity.empty()) {
      if (failure) *failure = "no identity to check the server against";
      return false;
    }
    std::string reason;
    // One pass for the host name, one for the address, each with its own store context: OpenSSL
    // would demand both if they were set on the same parameters, while here either one suffices.
    // When both fail, the reason of the address pass is the one reported.
    for (int pass = 0; pass < 2; ++pass) {
      const std::optional<std::string>& name = pass == 0 ? engine.identity.hostName : engine.identity.ipAddress;
      if (!name) continue;
      X509_STORE_CTX* check = X509_STORE_CTX_new();
      if (!check) break;
      bool ok = false;
      if (X509_STORE_CTX_init(check, SSL_CTX_get_cert_store(engine.ctx), leaf, untrusted) == 1 &&
          X509_STORE_CTX_set_default(check, "ssl_server") == 1) {
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(check);
        bool set = pass == 0 ? X509_VERIFY_PARAM_set1_host(param, name->c_str(), name->size()) == 1
                             : X509_VERIFY_PARAM_set1_ip_asc(param, name->c_str()) == 1;
        if (set) {
          ok = X509_verify_cert(check) == 1;
          if (!ok) reason = X509_verify_cert_error_string(X509_STORE_CTX_get_error(check));
        } else {
          reason = "the identity \"" + *name + "\" cannot be checked";
        }
      }
      X509_STORE_CTX_free(check);
      if (ok) return true;
    }
    // Leftover errors of a failed pass would otherwise mislead the next SSL_get_error() on this
    // thread.
    ERR_clear_error();
    if (failure) *failure = reason.empty() ? "the server's certificate cannot be checked" : reason;
    return false;
  }

  static int verify(X509_STORE_CTX* store, void*) {
    SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    TlsClientContext* self = ssl ? of(ssl) : nullptr;
    if (!self) return 0;
    // The flag is set before stopping, so the callback's second run, on the next handshake(), goes
    // on to the check below. The retry makes SSL_do_handshake() return, and status() turns that
    // into kTlsServerAuthCompleted.
    if (self->breakOnServerAuth_ && !self->stoppedAtServerAuth_) {
      self->stoppedAtServerAuth_ = true;
      return SSL_set_retry_verify(ssl);
    }
    std::string failure;
    if (verifyChain(*self, X509_STORE_CTX_get0_cert(store), X509_STORE_CTX_get0_untrusted(store), &failure)) return 1;
    // Makes status() answer kTlsPeerNotTrusted for the SSL_ERROR_SSL that follows, and keep the
    // text set here instead of OpenSSL's.
    self->engine_->trustRefused = true;
    self->lastFailure_ = "server refused: " + failure;
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
  }
};

namespace {

// Built once, on first use, and shared by all contexts for the life of the process. A failed build
// is remembered as null, and create() then fails too.
BIO_METHOD* transportMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "qx transport");
    if (!m) return m;
    BIO_meth_set_write_ex(m, &TlsEngineAccess::write);
    BIO_meth_set_read_ex(m, &TlsEngineAccess::read);
    BIO_meth_set_ctrl(m, &TlsEngineAccess::control);
    BIO_meth_set_create(m, &TlsEngineAccess::create);
    BIO_meth_set_destroy(m, &TlsEngineAccess::destroy);
    return m;
  }();
  return method;
}

// Only peeks at the newest queued error; the callers clear the queue afterwards.
std::string engineErrorText() {
  unsigned long code = ERR_peek_last_error();
  if (!code) return "the TLS engine failed";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

bool hasCertificateSuffix(const std::string& name) {
  auto ends = [&](const char* suffix) {
    std::string s(suffix);
    // The name must be longer than the suffix, so a file called just ".pem" is skipped. Case
    // counts: "CA.PEM" does not match.
    return name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
  };
  return ends(".pem") || ends(".crt");
}

}  // namespace

std::string tlsTrustStorePath() {
  if (const char* path = std::getenv("QX_TLS_TRUST_STORE"); path && *path) return path;
  return foundation::standard_paths::applicationSupportDirectory() + "/com.qx.devicemodel/TrustedCertificates";
}

std::unique_ptr<TlsClientContext> TlsClientContext::create(std::string* failure) {
  std::unique_ptr<TlsClientContext> self(new TlsClientContext());
  self->engine_ = std::make_unique<Engine>();
  Engine& engine = *self->engine_;
  ERR_clear_error();
  BIO_METHOD* method = transportMethod();
  engine.ctx = method ? SSL_CTX_new(TLS_client_method()) : nullptr;
  if (engine.ctx) {
    // The server is always verified; the callback decides (and stops once).
    SSL_CTX_set_verify(engine.ctx, SSL_VERIFY_PEER, nullptr);
    // Replaces OpenSSL's own chain check entirely, so the chain and identity are judged only by
    // what this callback answers.
    SSL_CTX_set_cert_verify_callback(engine.ctx, &TlsEngineAccess::verify, nullptr);
    SSL_CTX_set_default_verify_paths(engine.ctx);
    // A write that would block is finished later from our own copy.
    SSL_CTX_set_mode(engine.ctx, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    engine.ssl = SSL_new(engine.ctx);
  }
  // Null if any step above failed, so the one branch below covers them all; dropping `self` frees
  // whatever was made.
  BIO* bio = engine.ssl ? BIO_new(method) : nullptr;
  if (!bio) {
    if (failure) *failure = engineErrorText();
    ERR_clear_error();
    return nullptr;
  }
  // A raw pointer is enough: the context cannot be copied or moved and outlives the engine it
  // owns.
  BIO_set_data(bio, self.get());
  SSL_set_bio(engine.ssl, bio, bio);
  SSL_set_app_data(engine.ssl, self.get());
  SSL_set_connect_state(engine.ssl);
  self->addTrustStore(tlsTrustStorePath());
  return self;
}

TlsClientContext::~TlsClientContext() = default;

void TlsClientContext::setIOFunctions(TlsReadFunction read, TlsWriteFunction write) {
  read_ = read;
  write_ = write;
}

// Belongs before the first handshake(), because the server name travels in the client's opening
// message. verifyChain() reads the copy kept here.
bool TlsClientContext::setPeerIdentity(const TlsPeerIdentity& identity) {
  engine_->identity = identity;
  if (identity.hostName && !identity.hostName->empty())
    return SSL_set_tlsext_host_name(engine_->ssl, identity.hostName->c_str()) == 1;
  return true;
}

bool TlsClientContext::addTrustStore(const std::string& path) {
  struct stat info {};
  // A path that does not exist counts as success: having no trust store is normal.
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return true;
  X509_STORE* store = SSL_CTX_get_cert_store(engine_->ctx);
  bool ok = true;
  if (S_ISDIR(info.st_mode)) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return false;
    std::vector<std::string> files;
    while (dirent* entry = ::readdir(dir))
      if (hasCertificateSuffix(entry->d_name)) files.push_back(path + "/" + entry->d_name);
    ::closedir(dir);
    // readdir() promises no order; sorting makes the load order repeatable.
    std::sort(files.begin(), files.end());
    // The load stands left of `&&`, so one bad file makes the result false but the remaining files
    // are still loaded.
    for (const std::string& file : files) ok = X509_STORE_load_file(store, file.c_str()) == 1 && ok;
  } else {
    ok = X509_STORE_load_file(store, path.c_str()) == 1;
  }
  ERR_clear_error();
  return ok;
}

// Must directly follow the failed SSL call, with its result: SSL_get_error() also looks at the
// thread's error queue, which is why callers clear it beforehand.
std::int32_t TlsClientContext::status(int result) {
  int error = SSL_get_error(engine_->ssl, result);
  std::int32_t answer = kTlsInternal;
  switch (error) {
    case SSL_ERROR_NONE:
      answer = kTlsNoError;
      break;
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      answer = kTlsWouldBlock;
      break;
    case SSL_ERROR_WANT_RETRY_VERIFY:
      answer = kTlsServerAuthCompleted;
      break;
    case SSL_ERROR_ZERO_RETURN:
      closed_ = true;
      answer = kTlsClosedGraceful;
      break;
    case SSL_ERROR_SYSCALL:
      // With transportFailed unset, the read callback met the transport's end, without a closing
      // alert from the peer.
      answer = engine_->transportFailed ? kTlsInternal : kTlsClosedAbort;
      aborted_ = true;
      break;
    case SSL_ERROR_SSL:
      // The refusal is tested first, since a refused certificate also surfaces as a plain
      // SSL_ERROR_SSL.
      answer = engine_->trustRefused ? kTlsPeerNotTrusted : engine_->transportFailed ? kTlsInternal : kTlsProtocolError;
      if (!engine_->trustRefused) lastFailure_ = engineErrorText();
      aborted_ = true;
      break;
    default:
      break;
  }
  ERR_clear_error();
  return answer;
}

std::int32_t TlsClientContext::handshake() {
  if (aborted_ || closed_) return kTlsInternal;
  if (SSL_is_init_finished(engine_->ssl)) return kTlsNoError;
  engine_->started = true;
  engine_->transportFailed = false;
  ERR_clear_error();
  int result = SSL_do_handshake(engine_->ssl);
  return result == 1 ? kTlsNoError : status(result);
}

bool TlsClientContext::evaluatePeerTrust(std::string* failure) {
  STACK_OF(X509)* chain = SSL_get_peer_cert_chain(engine_->ssl);
  // The chain and leaf are borrowed from the SSL object and not freed here. On the client side the
  // server's own certificate comes first.
  X509* leaf = chain && sk_X509_num(chain) > 0 ? sk_X509_value(chain, 0) : nullptr;
  std::string reason;
  bool ok = TlsEngineAccess::verifyChain(*this, leaf, chain, &reason);
  if (!ok) {
    engine_->trustRefused = true;
    lastFailure_ = "server refused: " + reason;
    if (failure) *failure = reason;
  }
  return ok;
}

std::int32_t TlsClientContext::read(void* buffer, std::size_t length, std::size_t* processed) {
  std::size_t moved = 0;
  if (processed) *processed = 0;
  if (aborted_) return kTlsInternal;
  if (closed_) return kTlsClosedGraceful;
  engine_->transportFailed = false;
  ERR_clear_error();
  int result = SSL_read_ex(engine_->ssl, buffer, length, &moved);
  if (processed) *processed = moved;
  return result == 1 ? kTlsNoError : status(result);
}

// OpenSSL wants an unfinished write repeated with the same bytes and length; the copy may lie at
// another address thanks to the mode set in create(). If 500 bytes were kept and the caller now
// passes 20, the 500 are sent, `processed` becomes 500 and the 20 are not taken.
std::int32_t TlsClientContext::finishPendingWrite(std::size_t* processed) {
  std::size_t moved = 0;
  engine_->transportFailed = false;
  ERR_clear_error();
  int result = SSL_write_ex(engine_->ssl, pendingWrite_.data(), pendingWrite_.size(), &moved);
  if (result != 1) {
    std::int32_t answer = status(result);
    // Any other answer is final, so the kept plaintext is dropped.
    if (answer != kTlsWouldBlock) {
      writePending_ = false;
      pendingWrite_.clear();
    }
    return answer;
  }
  if (processed) *processed = moved;
  writePending_ = false;
  pendingWrite_.clear();
  return kTlsNoError;
}

std::int32_t TlsClientContext::write(const void* bytes, std::size_t length, std::size_t* processed) {
  if (processed) *processed = 0;
  if (aborted_ || closed_) return kTlsInternal;
  if (writePending_) return finishPendingWrite(processed);
  if (length == 0) return kTlsNoError;
  std::size_t moved = 0;
  engine_->transportFailed = false;
  ERR_clear_error();
  int result = SSL_write_ex(engine_->ssl, bytes, length, &moved);
  if (result == 1) {
    if (processed) *processed = moved;
    return kTlsNoError;
  }
  std::int32_t answer = status(result);
  if (answer == kTlsWouldBlock) {
    const auto* first = static_cast<const unsigned char*>(bytes);
    // Keeps the full length even if some records already left: OpenSSL tracks its own progress and
    // expects the whole buffer again.
    pendingWrite_.assign(first, first + length);
    writePending_ = true;
  }
  return answer;
}

std::int32_t TlsClientContext::close() {
  if (sessionState() != TlsSessionState::Connected) return kTlsNoError;
  ERR_clear_error();
  int result = SSL_shutdown(engine_->ssl);
  closed_ = true;
  // 0 means our alert is sent and the peer's has not arrived; that is enough, and nothing waits
  // for it.
  if (result >= 0) {
    ERR_clear_error();
    return kTlsNoError;
  }
  return status(result);
}

TlsSessionState TlsClientContext::sessionState() const {
  // The end states come first because SSL_is_init_finished() can stay true after the session has
  // ended.
  if (aborted_) return TlsSessionState::Aborted;
  if (closed_) return TlsSessionState::Closed;
  if (SSL_is_init_finished(engine_->ssl)) return TlsSessionState::Connected;
  return engine_->started ? TlsSessionState::Handshake : TlsSessionState::Idle;
}

}  // namespace security

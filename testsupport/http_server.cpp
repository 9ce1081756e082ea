// The scripted loopback HTTP and HTTPS server of the tests.
#include "testsupport/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace testsupport {

namespace {

// Runs a small HTTP/1.1 server whose answers come from a callback. An accept thread gives each
// connection its own thread, where serve wraps the socket in a Peer, settles plain or TLS by the
// first byte, then loops: parse a request, record it, call the script, send the reply. The request
// list is shared under a mutex. One byte written to the stop pipe ends the accept loop and the
// polls of the connections, which lets the destructor join every thread before it closes the
// descriptors.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string trim(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t");
  // Text made only of blanks has to return here, because substr throws when it starts at npos.
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

const char* reasonFor(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 407: return "Proxy Authentication Required";
    case 426: return "Upgrade Required";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// A self-signed certificate for 127.0.0.1 and its key, in a server context.
SSL_CTX* makeTLSContext(const std::string& pemPath) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (!key || !cert) return nullptr;
  // The version field counts from zero, so 2 means X.509 version 3, the one that allows
  // extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Validity starts an hour in the past, so a slightly slow clock on the client's side does not
  // reject the certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 2 * 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, cert, cert, nullptr, nullptr, 0);
  // Clients that connect to a numeric address look for it among the IP entries of the subject
  // alternative name, so the common name alone would not be enough.
  if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, "IP:127.0.0.1")) {
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
  }
  // The signature covers the fields and extensions set above, so signing has to come after all of
  // them.
  X509_sign(cert, key, EVP_sha256());
  if (FILE* out = std::fopen(pemPath.c_str(), "w")) {
    PEM_write_X509(out, cert);
    std::fclose(out);
  }
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context) {
    SSL_CTX_use_certificate(context, cert);
    SSL_CTX_use_PrivateKey(context, key);
  }
  // The context holds its own references to the certificate and key, so releasing these leaves it
  // usable.
  X509_free(cert);
  EVP_PKEY_free(key);
  return context;
}

// One accepted connection, plain or TLS; every wait also ends on the
// server's stop pipe.
class Peer {
 public:
  // Neither descriptor is owned here. The connection thread closes fd after serve has returned, so
  // the destructor can still send its TLS shutdown over an open socket.
  Peer(int fd, int wakeFd) : fd_(fd), wakeFd_(wakeFd) {}
  ~Peer() {
    if (ssl_) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
  }

  // True when the first byte is a TLS handshake record (after waiting for it).
  bool startsWithTLS() {
    if (!wait()) return false;
    unsigned char first = 0;
    // MSG_PEEK leaves the byte in the socket, so the TLS handshake or the first line() still reads
    // it. A plain HTTP request starts with a letter and cannot be mistaken for 0x16.
    return recv(fd_, &first, 1, MSG_PEEK) == 1 && first == 0x16;
  }
  bool acceptTLS(SSL_CTX* context) {
    ssl_ = SSL_new(context);
    SSL_set_fd(ssl_, fd_);
    return SSL_accept(ssl_) == 1;
  }
  bool secure() const { return ssl_ != nullptr; }

  // Returns one line without its CRLF; whatever was read beyond it stays in buffer_ for the next
  // line() or bytes() call. An empty string is a blank line, while nullopt means that the client
  // left, a wait timed out or the server is stopping.
  std::optional<std::string> line() {
    while (true) {
      auto end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        std::string text = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return text;
      }
      if (!fill()) return std::nullopt;
    }
  }
  // Appends to `out` instead of replacing it, which is how serve joins chunks into one body. With
  // n at 0 it succeeds without reading.
  bool bytes(std::size_t n, std::vector<std::uint8_t>& out) {
    while (buffer_.size() < n)
      if (!fill()) return false;
    out.insert(out.end(), buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
    buffer_.erase(0, n);
    return true;
  }
  // False once the client has gone or the server stops (a client that
  // takes nothing holds this only until then).
  bool send(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
      pollfd fds[2] = {{fd_, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (fds[1].revents) return false;
      // On a plain socket MSG_DONTWAIT sends a full buffer back to the poll above, where the stop
      // pipe is watched too, and MSG_NOSIGNAL turns a vanished client into an error instead of a
      // SIGPIPE that would end the test process.
      ssize_t n = ssl_ ? SSL_write(ssl_, text.data() + done, static_cast<int>(text.size() - done))
                       : ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && !ssl_ && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // `count` bytes of the counting pattern (kEndless: until the client goes
  // or the server stops).
  void sendPattern(std::uint64_t count) {
    std::string chunk(65536, '\0');
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i % 251);
    std::uint64_t sent = 0;
    while (count == HttpReply::kEndless || sent < count) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), count - sent));
      // Pieces start where the pattern left off.
      std::size_t offset = static_cast<std::size_t>(sent % 251);
      // The chunk repeats every 251 bytes, so starting at sent % 251 continues the pattern without
      // a jump. After a first piece of 65536 bytes the offset is 25, and the next piece is at most
      // 65511 bytes long.
      std::string piece = chunk.substr(offset, std::min(n, chunk.size() - offset));
      if (!send(piece)) return;
      sent += piece.size();
    }
  }
  // Holds the connection without answering until the client goes or the
  // server stops.
  void holdSilently() {
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
      int ready = poll(fds, 2, -1);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || fds[1].revents) return;
      char chunk[16384];
      // Input is read and thrown away: unread bytes would make poll return at once each time, and
      // the client's close shows only as a read of 0.
      ssize_t n = ssl_ ? SSL_read(ssl_, chunk, sizeof chunk) : ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) return;
    }
  }

 private:
  bool wait() {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // Each wait for input lasts at most 30 seconds, so an idle kept-alive connection ends by
    // itself. A timeout looks the same to callers as a stop.
    return poll(fds, 2, 30000) > 0 && !fds[1].revents;
  }
  bool fill() {
    // Bytes that OpenSSL has already decrypted no longer show on the socket, so polling for them
    // could stall although data is at hand.
    if (!(ssl_ && SSL_pending(ssl_)) && !wait()) return false;
    char chunk[16384];
    ssize_t n = ssl_ ? SSL_read(ssl_, chunk, sizeof chunk) : ::read(fd_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  int fd_;
  int wakeFd_;
  SSL* ssl_ = nullptr;
  std::string buffer_;
};

}  // namespace

std::optional<std::string> HttpRequest::header(const std::string& name) const {
  // When a field is repeated, the first one wins.
  for (const auto& [field, value] : headers)
    if (equalsIgnoringCase(field, name)) return value;
  return std::nullopt;
}

HttpReply HttpReply::ipp(std::vector<std::uint8_t> body) {
  HttpReply reply;
  reply.headers = {{"Content-Type", "application/ipp"}};
  reply.body = std::move(body);
  return reply;
}

HttpReply HttpReply::withStatus(int status) {
  HttpReply reply;
  reply.status = status;
  return reply;
}

ScriptedHttpServer::ScriptedHttpServer(Script script) : script_(std::move(script)) {
  certificatePath_ = dir_ / "server.pem";
  tls_ = makeTLSContext(certificatePath_);
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Any failure here leaves listener_ at -1, so ok() is false, no thread starts and the destructor
  // has nothing to join. The port in addr is 0, which lets the kernel pick a free one.
  if (!tls_ || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 16) != 0 ||
      pipe2(wakeFd_, O_CLOEXEC) != 0) {
    close(listener_);
    listener_ = -1;
    return;
  }
  socklen_t length = sizeof addr;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length);
  port_ = ntohs(addr.sin_port);
  // Started last, because the loop uses the listener and the stop pipe at once.
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

ScriptedHttpServer::~ScriptedHttpServer() {
  if (acceptThread_.joinable()) {
    // The byte is never read, so the pipe stays readable and wakes every thread that polls it, not
    // just one.
    char b = 0;
    (void)!write(wakeFd_[1], &b, 1);
    // The accept thread is the one that adds to threads_, so it has to end before the vector is
    // walked below.
    acceptThread_.join();
  }
  for (auto& thread : threads_) thread.join();
  for (int fd : {listener_, wakeFd_[0], wakeFd_[1]})
    if (fd >= 0) close(fd);
  if (tls_) SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
}

std::string ScriptedHttpServer::url(const std::string& path, const std::string& scheme) const {
  return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpRequest> ScriptedHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void ScriptedHttpServer::acceptLoop() {
  while (true) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int number = ++connections_;
    // Finished threads stay in the vector until the destructor joins them, so it grows by one for
    // each connection.
    threads_.emplace_back([this, fd, number] {
      serve(fd, number);
      close(fd);
    });
  }
}

void ScriptedHttpServer::serve(int fd, int number) {
  Peer peer(fd, wakeFd_[0]);
  if (peer.startsWithTLS() && !peer.acceptTLS(static_cast<SSL_CTX*>(tls_))) return;
  while (true) {
    auto requestLine = peer.line();
    if (!requestLine || requestLine->empty()) return;
    HttpRequest request;
    request.secure = peer.secure();
    request.connection = number;
    std::istringstream words(*requestLine);
    words >> request.method >> request.target;
    while (true) {
      auto header = peer.line();
      if (!header) return;
      if (header->empty()) break;
      auto colon = header->find(':');
      if (colon != std::string::npos) request.headers.emplace_back(trim(header->substr(0, colon)), trim(header->substr(colon + 1)));
    }
    auto encoding = request.header("Transfer-Encoding");
    request.chunked = encoding && encoding->find("chunked") != std::string::npos;
    if (request.chunked) {
      while (true) {
        auto size = peer.line();
        if (!size) return;
        // Parsing stops at the first character that is no hex digit, so "1A;name=x" gives 26 and a
        // chunk extension is ignored.
        std::size_t n = std::strtoul(size->c_str(), nullptr, 16);
        if (n == 0) {
          // Trailer lines are read up to the blank one, so that the next request on this
          // connection starts at its own first line.
          while (auto trailer = peer.line())
            if (trailer->empty()) break;
          break;
        }
        std::vector<std::uint8_t> crlf;
        if (!peer.bytes(n, request.body) || !peer.bytes(2, crlf)) return;
      }
    } else if (auto length = request.header("Content-Length")) {
      if (!peer.bytes(std::strtoul(length->c_str(), nullptr, 10), request.body)) return;
    }
    {
      // Recorded before the script runs, so a client that has its answer can rely on finding the
      // request in requests(). The lock ends with this block, which lets the script call
      // requests() itself.
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
    }
    // The script runs on the connection's thread, so with several connections it can run in
    // parallel and has to guard its own state.
    HttpReply reply = script_(request);
    if (reply.silent) {
      peer.holdSilently();
      return;
    }
    std::ostringstream head;
    head << "HTTP/1.1 " << reply.status << ' ' << reasonFor(reply.status) << "\r\n";
    bool hasLength = false;
    for (const auto& [field, value] : reply.headers) {
      head << field << ": " << value << "\r\n";
      hasLength = hasLength || equalsIgnoringCase(field, "Content-Length");
    }
    const bool endless = reply.generatedBody == HttpReply::kEndless;
    // Both parts of the body count: 10 bytes in `body` and 1000 generated ones give 1010. A
    // Content-Length set by the script is kept as it is, even if it promises more than is sent.
    if (!hasLength && !endless) head << "Content-Length: " << reply.body.size() + reply.generatedBody << "\r\n";
    auto connection = request.header("Connection");
    // An endless body has no length, so closing the connection is the only way to mark its end.
    const bool close = reply.close || endless || (connection && equalsIgnoringCase(*connection, "close"));
    if (close) head << "Connection: close\r\n";
    head << "\r\n";
    if (!peer.send(head.str() + std::string(reply.body.begin(), reply.body.end()))) return;
    if (reply.generatedBody) peer.sendPattern(reply.generatedBody);
    if (reply.holdAfterAnswer) {
      peer.holdSilently();
      return;
    }
    if (close) return;
  }
}

}  // namespace testsupport

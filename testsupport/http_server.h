// A scripted HTTP/1.1 server on a free loopback port for tests: every request
// is answered as the test's script says (a status, headers and body, a
// redirect, a challenge, a body without end, or silence). The same port speaks TLS with a test
// certificate made at start (a connection that opens with a TLS handshake
// gets TLS), so a test can upgrade from http to https on one server.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testsupport/testsupport.h"

namespace testsupport {

struct HttpRequest {
  std::string method;
  std::string target;  // the request line's path and query
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;  // by Content-Length or chunked
  bool chunked = false;
  bool secure = false;  // came over TLS
  int connection = 0;   // 1 for the first connection accepted, 2 for the next, ...
  std::optional<std::string> header(const std::string& name) const;  // case-insensitive
};

struct HttpReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
  bool silent = false;  // read the request and never answer
  bool close = false;   // close the connection after the answer
  // Send the answer, then hold the connection without another byte until
  // the client goes or the server stops: with a Content-Length header above
  // the body's size, a body that stops arriving.
  bool holdAfterAnswer = false;
  // Bytes of a counting pattern (byte i is i % 251) sent after `body`, 64 KiB
  // at a time, as fast as the client takes them; kEndless sends until the
  // client goes (without a Content-Length, then closing).
  std::uint64_t generatedBody = 0;
  static constexpr std::uint64_t kEndless = ~std::uint64_t{0};

  // 200 with Content-Type application/ipp.
  static HttpReply ipp(std::vector<std::uint8_t> body);
  static HttpReply withStatus(int status);
};

class ScriptedHttpServer {
 public:
  using Script = std::function<HttpReply(const HttpRequest&)>;
  explicit ScriptedHttpServer(Script script);
  ~ScriptedHttpServer();
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

  bool ok() const { return listener_ >= 0; }
  int port() const { return port_; }
  // "<scheme>://127.0.0.1:<port><path>"
  std::string url(const std::string& path, const std::string& scheme = "http") const;
  std::vector<HttpRequest> requests() const;
  int connections() const { return connections_; }
  // The server's certificate and key, PEM.
  const std::string& certificatePath() const { return certificatePath_; }

 private:
  void acceptLoop();
  void serve(int fd, int number);

  Script script_;
  TempDir dir_{"qx-http"};
  std::string certificatePath_;
  void* tls_ = nullptr;  // SSL_CTX*
  int listener_ = -1;
  int port_ = -1;
  int wakeFd_[2] = {-1, -1};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::vector<HttpRequest> requests_;
  std::vector<std::thread> threads_;
  std::thread acceptThread_;
};

}  // namespace testsupport

// The IPP printer emulator, the HTTP recorder and the POST client of tests.
#include "testsupport/ipp_peers.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <sstream>

namespace testsupport {
namespace {

bool portTakesConnections(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

}  // namespace

IppEvePrinter::IppEvePrinter(const Options& options) {
  if (!bus_.ok()) return;
  spool_ = dir_ / "spool";
  makeDirectories(spool_);
  // A port free a moment ago may be taken by the time the printer binds it:
  // try a few.
  for (int attempt = 0; attempt < 5 && !child_.started(); ++attempt) {
    port_ = freeLoopbackPort();
    log_ = dir_ / ("ippeveprinter-" + std::to_string(attempt) + ".log");
    ChildProcess::Options o;
    o.environment["DBUS_SYSTEM_BUS_ADDRESS"] = bus_.address();
    o.stdoutPath = log_;
    o.stderrPath = log_ + ".err";
    ChildProcess child({"ippeveprinter", "-p", std::to_string(port_), "-n", "localhost", "-r", "off", "-d", spool_,
                        "-c", options.command, "-M", options.make, "-m", options.model, "-f", options.formats, "-k",
                        options.name},
                       o);
    bool ready = waitUntil([&] { return !child.running() || portTakesConnections(port_); }, std::chrono::seconds(15),
                           std::chrono::milliseconds(10));
    if (ready && child.running()) child_ = std::move(child);
  }
}

IppEvePrinter::~IppEvePrinter() {
  if (child_.started()) {
    child_.kill();
    child_.wait(std::chrono::seconds(5));
  }
}

std::string IppEvePrinter::uri() const { return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print"; }
std::string IppEvePrinter::httpURL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/ipp/print"; }

// ---- recorder

HttpRecorder::HttpRecorder(Answer answer) : answer_(std::move(answer)) {
  if (!answer_) answer_ = successfulAnswerFor;
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 8) != 0 ||
      pipe2(wakeFd_, O_CLOEXEC) != 0) {
    close(listener_);
    listener_ = -1;
    return;
  }
  socklen_t len = sizeof addr;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

HttpRecorder::~HttpRecorder() {
  if (thread_.joinable()) {
    char b = 0;
    (void)!write(wakeFd_[1], &b, 1);
    thread_.join();
  }
  for (int fd : {listener_, wakeFd_[0], wakeFd_[1]})
    if (fd >= 0) close(fd);
}

std::string HttpRecorder::ippURI(const std::string& path) const {
  return "ipp://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<Bytes> HttpRecorder::bodies() const {
  std::lock_guard lock(mutex_);
  return bodies_;
}

std::vector<std::string> HttpRecorder::requestLines() const {
  std::lock_guard lock(mutex_);
  return requestLines_;
}

Bytes HttpRecorder::successfulAnswerFor(const Bytes& requestBody) {
  Bytes answer = {0x01, 0x01, 0x00, 0x00, 0, 0, 0, 1, 0x01};
  if (requestBody.size() >= 8) std::copy(requestBody.begin() + 4, requestBody.begin() + 8, answer.begin() + 4);
  auto attribute = [&](std::uint8_t tag, const std::string& name, const std::string& value) {
    answer.push_back(tag);
    answer.push_back(0);
    answer.push_back(static_cast<std::uint8_t>(name.size()));
    answer.insert(answer.end(), name.begin(), name.end());
    answer.push_back(0);
    answer.push_back(static_cast<std::uint8_t>(value.size()));
    answer.insert(answer.end(), value.begin(), value.end());
  };
  attribute(0x47, "attributes-charset", "utf-8");
  attribute(0x48, "attributes-natural-language", "en");
  answer.push_back(0x03);
  return answer;
}

void HttpRecorder::serve() {
  while (true) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      serveConnection(fd);
      close(fd);
    }
  }
}

namespace {

// Reads from a connection into a buffer, with the recorder's stop pipe
// ending the wait.
class Connection {
 public:
  Connection(int fd, int wakeFd) : fd_(fd), wakeFd_(wakeFd) {}
  bool fill() {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (poll(fds, 2, 20000) <= 0 || fds[1].revents) return false;
    char chunk[16384];
    ssize_t n = read(fd_, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }
  std::optional<std::string> line() {
    while (true) {
      auto end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        std::string l = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return l;
      }
      if (!fill()) return std::nullopt;
    }
  }
  bool bytes(std::size_t n, std::string& out) {
    while (buffer_.size() < n)
      if (!fill()) return false;
    out.append(buffer_, 0, n);
    buffer_.erase(0, n);
    return true;
  }
  void send(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
      ssize_t n = ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_;
  int wakeFd_;
  std::string buffer_;
};

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void HttpRecorder::serveConnection(int fd) {
  Connection c(fd, wakeFd_[0]);
  while (true) {
    auto requestLine = c.line();
    if (!requestLine || requestLine->empty()) return;
    std::size_t length = 0;
    bool chunked = false, expectContinue = false, closeAfter = false;
    while (true) {
      auto header = c.line();
      if (!header) return;
      if (header->empty()) break;
      std::string h = lower(*header);
      if (h.rfind("content-length:", 0) == 0) length = std::strtoul(h.c_str() + 15, nullptr, 10);
      if (h.rfind("transfer-encoding:", 0) == 0 && h.find("chunked") != std::string::npos) chunked = true;
      if (h.rfind("expect:", 0) == 0 && h.find("100-continue") != std::string::npos) expectContinue = true;
      if (h.rfind("connection:", 0) == 0 && h.find("close") != std::string::npos) closeAfter = true;
    }
    if (expectContinue) c.send("HTTP/1.1 100 Continue\r\n\r\n");
    std::string body;
    if (chunked) {
      while (true) {
        auto size = c.line();
        if (!size) return;
        std::size_t n = std::strtoul(size->c_str(), nullptr, 16);
        if (n == 0) {
          while (auto trailer = c.line())
            if (trailer->empty()) break;
          break;
        }
        if (!c.bytes(n, body)) return;
        std::string crlf;
        if (!c.bytes(2, crlf)) return;
      }
    } else if (!c.bytes(length, body)) {
      return;
    }
    Bytes request(body.begin(), body.end());
    {
      std::lock_guard lock(mutex_);
      bodies_.push_back(request);
      requestLines_.push_back(*requestLine);
    }
    Bytes answer = answer_(request);
    std::ostringstream head;
    head << "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " << answer.size() << "\r\n";
    if (closeAfter) head << "Connection: close\r\n";
    head << "\r\n";
    c.send(head.str() + std::string(answer.begin(), answer.end()));
    if (closeAfter) return;
  }
}

// ---- client

namespace {

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* out = static_cast<Bytes*>(user);
  out->insert(out->end(), data, data + size * count);
  return size * count;
}

}  // namespace

HttpResult httpPost(const std::string& url, const Bytes& body, const std::string& contentType,
                    std::chrono::milliseconds timeout) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  HttpResult result;
  CURL* curl = curl_easy_init();
  if (!curl) {
    result.error = "no curl handle";
    return result;
  }
  std::string header = "Content-Type: " + contentType;
  curl_slist* headers = curl_slist_append(nullptr, header.c_str());
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(body.data()));
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_OK)
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  else
    result.error = curl_easy_strerror(rc);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return result;
}

}  // namespace testsupport

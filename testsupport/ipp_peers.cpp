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

// Provides the IPP peers that tests talk to or through: an emulator run as a child process, a
// recorder built on ScriptedHttpServer, and a blocking POST made with libcurl. The emulator counts
// as ready when a plain connect to its port succeeds, which this probe tests. The recorder keeps
// no list of its own; its bodies and request lines are derived from the server's recorded requests
// at each call.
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
  // Without a bus nothing is started, so ok() stays false and stop() does nothing.
  if (!bus_.ok()) return;
  spool_ = dir_ / "spool";
  makeDirectories(spool_);
  std::vector<std::string> described;
  if (options.attributes.empty()) {
    described = {"-M", options.make, "-m", options.model, "-f", options.formats};
  } else {
    std::string text;
    for (const auto& line : options.attributes) text += line + "\n";
    writeFile(dir_ / "attributes.conf", text);
    described = {"-a", dir_ / "attributes.conf"};
  }
  // A port free a moment ago may be taken by the time the printer binds it:
  // try a few.
  for (int attempt = 0; attempt < 5 && !child_.started(); ++attempt) {
    port_ = freeLoopbackPort();
    // Each attempt has its own log, so the output of a failed start is not mixed with that of the
    // next one.
    log_ = dir_ / ("ippeveprinter-" + std::to_string(attempt) + ".log");
    ChildProcess::Options o;
    o.environment["DBUS_SYSTEM_BUS_ADDRESS"] = bus_.address();
    o.stdoutPath = log_;
    o.stderrPath = log_ + ".err";
    std::vector<std::string> argv{"ippeveprinter", "-p", std::to_string(port_), "-n", "localhost", "-r", "off",
                                  "-d", spool_, "-c", options.command};
    argv.insert(argv.end(), described.begin(), described.end());
    argv.insert(argv.end(), {"-k", options.name});
    ChildProcess child(argv, o);
    // The wait also ends when the child exits, so a port taken in the meantime costs no full 15
    // seconds before the next attempt.
    bool ready = waitUntil([&] { return !child.running() || portTakesConnections(port_); }, std::chrono::seconds(15),
                           std::chrono::milliseconds(10));
    // An exited child satisfies the wait too, hence the second look at running(). Only a child
    // that takes connections is kept, so ok() means that the printer was ready.
    if (ready && child.running()) child_ = std::move(child);
  }
}

IppEvePrinter::~IppEvePrinter() { stop(); }

void IppEvePrinter::stop() {
  // stopped_ lets a test call stop() and the destructor call it again without a second kill.
  if (!child_.started() || stopped_) return;
  stopped_ = true;
  child_.kill();
  child_.wait(std::chrono::seconds(5));
}

std::string IppEvePrinter::uri() const { return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print"; }
std::string IppEvePrinter::httpURL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/ipp/print"; }

// ---- recorder

HttpRecorder::HttpRecorder(Answer answer) : answer_(std::move(answer)) {
  // The answer function has to be in place before the server starts, since connection threads call
  // it. server_ is declared after answer_, so it is destroyed first and its threads are joined
  // while answer_ still exists.
  if (!answer_) answer_ = successfulAnswerFor;
  server_ = std::make_unique<ScriptedHttpServer>([this](const HttpRequest& request) {
    HttpReply reply = HttpReply::ipp(answer_(request.body));
    reply.close = false;
    return reply;
  });
}

HttpRecorder::~HttpRecorder() = default;

bool HttpRecorder::ok() const { return server_->ok(); }
int HttpRecorder::port() const { return server_->port(); }

std::string HttpRecorder::ippURI(const std::string& path) const {
  return "ipp://127.0.0.1:" + std::to_string(port()) + path;
}

std::vector<Bytes> HttpRecorder::bodies() const {
  std::vector<Bytes> bodies;
  // Requests of any method are listed, so one without a body adds an empty entry and the positions
  // match those of requestLines().
  for (const auto& request : server_->requests()) bodies.push_back(request.body);
  return bodies;
}

std::vector<std::string> HttpRecorder::requestLines() const {
  std::vector<std::string> lines;
  // The version is fixed text, not what the client sent.
  for (const auto& request : server_->requests()) lines.push_back(request.method + " " + request.target + " HTTP/1.1");
  return lines;
}

Bytes HttpRecorder::successfulAnswerFor(const Bytes& requestBody) {
  Bytes answer = {0x01, 0x01, 0x00, 0x00, 0, 0, 0, 1, 0x01};
  // The request-id is in bytes 4 to 7 of both messages. A request shorter than 8 bytes gets the
  // preset id 1.
  if (requestBody.size() >= 8) std::copy(requestBody.begin() + 4, requestBody.begin() + 8, answer.begin() + 4);
  auto attribute = [&](std::uint8_t tag, const std::string& name, const std::string& value) {
    answer.push_back(tag);
    answer.push_back(0);
    // Lengths are two bytes, high byte first, and the high one is fixed at 0, so names and values
    // may have at most 255 bytes. "attributes-charset" is written as 00 12.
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

// ---- client

namespace {

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* out = static_cast<Bytes*>(user);
  out->insert(out->end(), data, data + size * count);
  // libcurl may deliver a body in several pieces and aborts the transfer if fewer bytes are
  // reported than it passed.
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
  // An empty "Expect:" removes the header libcurl may add for larger bodies; it would then pause
  // for a 100 Continue, which ScriptedHttpServer does not send.
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // libcurl does not copy this data, so `body` has to outlive the transfer. The size is set
  // separately because IPP messages contain zero bytes.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(body.data()));
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  CURLcode rc = curl_easy_perform(curl);
  // An answer such as 404 or 500 is still CURLE_OK here and sets status; error is filled only when
  // the transfer itself fails.
  if (rc == CURLE_OK)
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  else
    result.error = curl_easy_strerror(rc);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return result;
}

}  // namespace testsupport

// Real IPP peers for tests: the IPP printer emulator ippeveprinter on a free
// loopback port, a loopback HTTP recorder that keeps what a client posts and
// answers with a canned IPP message, and a small HTTP POST client.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/http_server.h"
#include "testsupport/testsupport.h"

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// ippeveprinter with a private D-Bus bus (its DNS-SD client needs one, as
// DBUS_SYSTEM_BUS_ADDRESS), "-n localhost", registration off and its spool
// in a temporary folder; ready once its port takes connections.
class IppEvePrinter {
 public:
  struct Options {
    std::string name = "TestPrinter";
    std::string make = "Acme";
    std::string model = "Model X";
    std::string formats = "application/pdf,image/jpeg";
    // Run for each job, so that jobs finish at once instead of printing for
    // seconds at the emulated speed.
    std::string command = "/bin/true";
    // Attribute lines of an attributes file ("ATTR text printer-device-id
    // \"MFG:QX;SN:1;\""), given with -a. The emulator then takes its
    // attributes from the file alone: make, model and formats are left out.
    std::vector<std::string> attributes;
  };
  IppEvePrinter() : IppEvePrinter(Options{}) {}
  explicit IppEvePrinter(const Options& options);
  ~IppEvePrinter();

  bool ok() const { return child_.started(); }
  // Ends the emulator (its port then refuses connections) and waits for its
  // end; nothing once stopped.
  void stop();
  int port() const { return port_; }
  // "ipp://127.0.0.1:<port>/ipp/print"
  std::string uri() const;
  std::string httpURL() const;  // the same resource over http
  const std::string& spoolDir() const { return spool_; }
  const std::string& logPath() const { return log_; }

 private:
  DBusBus bus_;
  TempDir dir_{"qx-ippeve"};
  std::string spool_;
  std::string log_;
  int port_ = -1;
  ChildProcess child_;
  bool stopped_ = false;
};

// An HTTP/1.1 server on a free loopback port (the scripted server). Each
// POST's body (by Content-Length or chunked) is kept, and the answer is "200 OK" with Content-Type application/ipp and the bytes
// the answer function gives for the body (by default a successful-ok message
// with the request's request-id).
class HttpRecorder {
 public:
  using Answer = std::function<Bytes(const Bytes& requestBody)>;
  explicit HttpRecorder(Answer answer = {});
  ~HttpRecorder();
  HttpRecorder(const HttpRecorder&) = delete;
  HttpRecorder& operator=(const HttpRecorder&) = delete;

  bool ok() const;
  int port() const;
  std::string ippURI(const std::string& path = "/ipp/print") const;
  std::vector<Bytes> bodies() const;
  std::vector<std::string> requestLines() const;

  // A successful-ok answer with attributes-charset and -natural-language and
  // the request-id of the request.
  static Bytes successfulAnswerFor(const Bytes& requestBody);

 private:
  Answer answer_;
  std::unique_ptr<ScriptedHttpServer> server_;
};

struct HttpResult {
  long status = 0;  // 0 when nothing was answered
  Bytes body;
  std::string error;
};
// One POST with the body; follows no redirect.
HttpResult httpPost(const std::string& url, const Bytes& body, const std::string& contentType = "application/ipp",
                    std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace testsupport

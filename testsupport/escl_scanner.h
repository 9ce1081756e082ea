// A small eSCL network scanner of our own on a free loopback port, for tests
// that drive a real eSCL client (SANE's airscan backend) against it: its
// capabilities (a flatbed and a feeder, the maker's model, serial number and
// UUID), its status, scan jobs and their documents as real JPEG pages, a
// feeder holding a given number of pages, and the faults a network scanner
// shows (busy, a page whose connection drops or goes silent, an empty feeder).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testsupport/http_server.h"

namespace testsupport {

// SANE's airscan backend is installed (the eSCL client these tests drive).
bool saneAirscanInstalled();

class EsclScanner {
 public:
  struct Options {
    std::string makeAndModel = "QX Ossa 300";
    std::string serialNumber = "OS300-0042";
    std::string uuid = "5a1c3e9e-7b1d-4c7a-9d2e-0c5e8f3a4b21";
    bool flatbed = true;
    bool feeder = true;
    // The largest area, in 1/300 inch (4 × 5 inches keeps pages small).
    int maxWidth = 1200;
    int maxHeight = 1500;
    std::vector<int> resolutions = {75, 150, 300};
  };

  enum class Fault {
    None,
    Busy,           // every job is refused with 503, the status says Processing
    DropMidPage,    // the page's connection closes after half of its bytes
    SilentMidPage,  // the page stops after half of its bytes, the connection held
    SilentCapabilities,  // the capabilities are never answered
  };

  EsclScanner() : EsclScanner(Options{}) {}
  explicit EsclScanner(Options options);
  EsclScanner(const EsclScanner&) = delete;
  EsclScanner& operator=(const EsclScanner&) = delete;

  bool ok() const { return server_.ok(); }
  int port() const { return server_.port(); }
  const Options& options() const { return options_; }
  // The eSCL root as a client is given it: "http://127.0.0.1:<port>/eSCL".
  std::string url() const;
  // The DNS-SD TXT record it would announce under "_uscan._tcp" ("key=value"
  // entries; no serial number, as most devices announce none).
  std::vector<std::string> txtRecord() const;
  // An airscan.conf naming this scanner alone, discovery off.
  std::string airscanConfiguration(const std::string& name) const;

  // The feeder's stack; an empty feeder refuses feeder jobs (409) and says
  // ScannerAdfEmpty.
  void loadFeeder(int pages);
  int feederPages() const;
  // The fault from now on; the mid-page faults hit page `page` of each job
  // (1 is a job's first page).
  void setFault(Fault fault, int page = 1);

  // Pages sent whole so far (each numbered from 1 in the scanner's life).
  int documentsServed() const;
  // Jobs created, and the input source each asked for ("Platen", "Feeder").
  std::vector<std::string> jobSources() const;
  std::vector<HttpRequest> requests() const { return server_.requests(); }

  // Page n (1 to 255) carries its number in its top quarter, as eight
  // columns, black for a set bit (the lowest bit left); its middle is white
  // and its bottom sixteenth black, so a page cut short or padded shows.
  // pageNumbersOfFile reads the numbers back from every page of an image
  // file (a TIFF file may hold several): 0 for a page that is no whole page
  // of this kind.
  static std::vector<int> pageNumbersOfFile(const std::string& path);

 private:
  struct Job {
    std::string source;
    int width = 0, height = 0;  // pixels
    bool gray = false;
    int resolution = 300;
    int pagesSent = 0;
    bool done = false;
  };
  HttpReply answer(const HttpRequest& request);
  HttpReply createJob(const HttpRequest& request);
  HttpReply nextDocument(const std::string& id);
  std::string capabilities() const;
  std::string status() const;

  Options options_;
  mutable std::mutex mutex_;
  int feederPages_ = 0;
  Fault fault_ = Fault::None;
  int faultPage_ = 1;
  int served_ = 0;
  int nextJob_ = 1;
  std::map<std::string, Job> jobs_;
  std::vector<std::string> jobSources_;
  ScriptedHttpServer server_;
};

// SANE pointed at its airscan backend alone (a SaneTestBackend) for the
// lifetime, configured by airscan.conf: the scanner written in by hand under
// `name` with discovery off, or, without a scanner, found through the Avahi
// daemon alone (no WS-Discovery packet leaves the test).
class SaneAirscanBackend {
 public:
  explicit SaneAirscanBackend(const EsclScanner* handWritten, const std::string& name = "QX Ossa Office");
  const std::string& configDir() const { return sane_.configDir(); }

 private:
  SaneTestBackend sane_{{"airscan"}};
};

}  // namespace testsupport

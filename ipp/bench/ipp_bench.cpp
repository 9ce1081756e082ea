// Benchmark of the IPP library against libcups, measured in one run on this
// machine: decoding and writing a printer emulator's whole
// Get-Printer-Attributes answer (writing at least libcups's rate, the cycle
// of both at least twice), and Get-Printer-Attributes round trips over
// one kept-alive loopback connection: encoded requests posted directly, and
// requests sent with sendTo through the URL-loading transport on a run loop
// (each at least libcups's rate).
//
// Usage: ipp_bench [--smoke] [seconds per measurement, default 2]
// Prints one line per figure: "<name>: <ours> vs <peer> = <ratio>x (goal >= <g>)"
// and exits 1 when a figure misses its goal. --smoke makes short runs, to see
// that the benchmark works, and holds the figures to no goal.
#include <cups/cups.h>
#include <cups/ipp.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/run_loop.h"
#include "ipp/IPPRequest.h"
#include "ipp/IPPResponse.h"
#include "testsupport/ipp_peers.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs a and b in turn, in slices of about 50 ms, for about `seconds` each
// (after a short warm-up), so that both see the same load on the machine;
// answers the calls per second of each.
std::pair<double, double> perSecond(double seconds, const std::function<void()>& a, const std::function<void()>& b) {
  for (int i = 0; i < 20; ++i) {
    a();
    b();
  }
  long calls[2] = {0, 0};
  double spent[2] = {0, 0};
  const std::function<void()>* fns[2] = {&a, &b};
  while (spent[0] < seconds || spent[1] < seconds) {
    for (int k = 0; k < 2; ++k) {
      auto start = Clock::now();
      auto now = start;
      while (now - start < std::chrono::milliseconds(50)) {
        for (int i = 0; i < 10; ++i) (*fns[k])();
        calls[k] += 10;
        now = Clock::now();
      }
      spent[k] += std::chrono::duration<double>(now - start).count();
    }
  }
  return {calls[0] / spent[0], calls[1] / spent[1]};
}

// ---- libcups over a memory buffer

struct ReadBuffer {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t position = 0;
};

ssize_t readBuffer(void* context, ipp_uchar_t* buffer, size_t bytes) {
  auto* b = static_cast<ReadBuffer*>(context);
  std::size_t n = std::min(bytes, b->size - b->position);
  std::memcpy(buffer, b->data + b->position, n);
  b->position += n;
  return static_cast<ssize_t>(n);
}

ssize_t writeBuffer(void* context, ipp_uchar_t* buffer, size_t bytes) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  out->insert(out->end(), buffer, buffer + bytes);
  return static_cast<ssize_t>(bytes);
}

ipp_t* cupsDecode(const foundation::Data& answer) {
  ReadBuffer in{answer.data(), answer.size()};
  ipp_t* ipp = ippNew();
  if (ippReadIO(&in, readBuffer, 1, nullptr, ipp) != IPP_STATE_DATA) {
    ippDelete(ipp);
    return nullptr;
  }
  return ipp;
}

void cupsWrite(ipp_t* ipp, std::vector<std::uint8_t>& out) {
  out.clear();
  ippSetState(ipp, IPP_STATE_IDLE);
  ippWriteIO(&out, writeBuffer, 1, nullptr, ipp);
}

// ---- this library over one libcurl handle

struct Curl {
  CURL* handle = curl_easy_init();
  curl_slist* headers = nullptr;
  foundation::Data body;
  explicit Curl(const std::string& url) {
    headers = curl_slist_append(headers, "Content-Type: application/ipp");
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, +[](char* d, size_t s, size_t n, void* u) {
      static_cast<foundation::Data*>(u)->insert(static_cast<foundation::Data*>(u)->end(), d, d + s * n);
      return s * n;
    });
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  }
  ~Curl() {
    curl_slist_free_all(headers);
    curl_easy_cleanup(handle);
  }
  bool post(const foundation::Data& request) {
    body.clear();
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(request.data()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(request.size()));
    long status = 0;
    return curl_easy_perform(handle) == CURLE_OK &&
           curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
  }
};

bool failed = false;

void figure(const char* name, double ours, double peer, double goal) {
  double ratio = ours / peer;
  if (goal > 0)
    std::printf("%s: %.0f vs %.0f = %.2fx (goal >= %.1f)\n", name, ours, peer, ratio, goal);
  else
    std::printf("%s: %.0f vs %.0f = %.2fx\n", name, ours, peer, ratio);
  if (goal > 0 && ratio < goal) failed = true;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 2.0;
  bool smoke = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0)
      smoke = true;
    else if (double s = std::atof(argv[i]); s > 0)
      seconds = s;
  }
  if (smoke) seconds = 0.1;
  curl_global_init(CURL_GLOBAL_DEFAULT);

  testsupport::IppEvePrinter printer;
  if (!printer.ok()) {
    std::fprintf(stderr, "ipp_bench: the printer emulator (ippeveprinter) did not start\n");
    return 2;
  }
  auto target = *foundation::Url::fromString(printer.uri());

  // The whole Get-Printer-Attributes answer.
  auto all = com_qx_dmf_IPPRequest::printerAttributesRequest(target);
  all->setRequestedAttributes({"all"});
  auto fetched = testsupport::httpPost(printer.httpURL(), *all->dataRepresentation());
  const foundation::Data& answer = fetched.body;
  auto check = com_qx_dmf_IPPResponse::initWithDataRepresentation(answer);
  ipp_t* cupsCheck = cupsDecode(answer);
  if (fetched.status != 200 || !check || !check->successfulOk() || !cupsCheck) {
    std::fprintf(stderr, "ipp_bench: no answer to decode (HTTP %ld)\n", fetched.status);
    return 2;
  }
  std::printf("Get-Printer-Attributes answer: %zu bytes, %zu attributes\n", answer.size(),
              check->attributesForKey("*").size());

  // Decoding, writing, and the whole cycle.
  auto [oursDecode, cupsDecodeRate] =
      perSecond(seconds, [&] { (void)com_qx_dmf_IPPResponse::initWithDataRepresentation(answer); },
                [&] { ippDelete(cupsDecode(answer)); });
  foundation::Data written;
  std::vector<std::uint8_t> cupsWritten;
  auto [oursWrite, cupsWriteRate] = perSecond(
      seconds,
      [&] {
        written.clear();
        check->appendDataRepresentation(written);
      },
      [&] { cupsWrite(cupsCheck, cupsWritten); });
  auto [oursCycle, cupsCycle] = perSecond(
      seconds,
      [&] {
        auto decoded = com_qx_dmf_IPPResponse::initWithDataRepresentation(answer);
        written.clear();
        decoded->appendDataRepresentation(written);
      },
      [&] {
        ipp_t* ipp = cupsDecode(answer);
        cupsWrite(ipp, cupsWritten);
        ippDelete(ipp);
      });
  ippDelete(cupsCheck);
  figure("ipp decode, messages/s", oursDecode, cupsDecodeRate, 0);
  figure("ipp write, messages/s", oursWrite, cupsWriteRate, 1.0);
  figure("ipp decode+write cycle, messages/s", oursCycle, cupsCycle, 2.0);

  // Round trips for four attributes over one kept-alive connection.
  const std::vector<std::string> four = {"printer-state", "printer-state-reasons", "printer-is-accepting-jobs",
                                         "printer-device-id"};
  Curl curl(printer.httpURL());
  http_t* http = httpConnect2("127.0.0.1", printer.port(), nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
  if (!http) {
    std::fprintf(stderr, "ipp_bench: libcups could not connect\n");
    return 2;
  }
  const char* names[] = {four[0].c_str(), four[1].c_str(), four[2].c_str(), four[3].c_str()};
  bool roundTripsOk = true;
  auto cupsRoundTrip = [&] {
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer.uri().c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 4, nullptr, names);
    ipp_t* response = cupsDoRequest(http, request, "/ipp/print");
    if (!response || ippGetStatusCode(response) != IPP_STATUS_OK) roundTripsOk = false;
    ippDelete(response);
  };
  auto [oursTrips, cupsTrips] = perSecond(
      seconds,
      [&] {
        auto request = com_qx_dmf_IPPRequest::printerAttributesRequest(target);
        request->setRequestedAttributes(four);
        auto response = curl.post(*request->dataRepresentation())
                            ? com_qx_dmf_IPPResponse::initWithDataRepresentation(curl.body)
                            : nullptr;
        if (!response || !response->successfulOk()) roundTripsOk = false;
      },
      cupsRoundTrip);
  // The same round trips through sendTo and the URL-loading transport, each
  // completion awaited on this thread's run loop.
  auto loop = foundation::RunLoop::current();
  auto [oursSent, cupsSent] = perSecond(
      seconds,
      [&] {
        auto request = com_qx_dmf_IPPRequest::printerAttributesRequest(target);
        request->setRequestedAttributes(four);
        bool done = false;
        request->sendTo(target, [&](const IPPRequestPtr&, const IPPResponsePtr& response, const foundation::Error*) {
          done = true;
          if (!response || !response->successfulOk()) roundTripsOk = false;
        });
        auto end = foundation::Date::now().addingTimeInterval(30);
        while (!done && foundation::Date::now() < end)
          loop->runMode(foundation::kDefaultRunLoopMode, end, true);
        if (!done) roundTripsOk = false;
      },
      cupsRoundTrip);
  httpClose(http);
  if (!roundTripsOk) {
    std::fprintf(stderr, "ipp_bench: a round trip failed\n");
    return 2;
  }
  figure("ipp Get-Printer-Attributes round trips, requests/s", oursTrips, cupsTrips, 1.0);
  figure("ipp sendTo round trips on a run loop, requests/s", oursSent, cupsSent, 1.0);
  curl_global_cleanup();
  return failed && !smoke ? 1 : 0;
}

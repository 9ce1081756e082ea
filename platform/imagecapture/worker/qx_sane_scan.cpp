// qx-sane-scan: runs one scan pass of one SANE device and writes its pages to
// standard output, for the image-capture driver.
//
// Backends built on SANE's thread helper start a reader thread in sane_start
// and end it with an asynchronous pthread_cancel. When that cancel lands while
// the thread holds the dynamic loader's TLS lock (during its start-up or
// exit), the lock is never released and every later thread creation of the
// process blocks for ever. The driver therefore runs each pass in this
// short-lived process, so such threads never live in the application, and a
// worker that wedges is simply killed.
//
//   qx-sane-scan --device NAME [--feeder] [--set OPTION VALUE]...
//
// Options are set in the order given; VALUE is the option's raw SANE word in
// decimal for booleans, integers and fixed-point numbers, or its text. With
// --feeder, pages are scanned until the backend has no more documents.
#include <fcntl.h>
#include <sane/sane.h>
#include <sane/saneopts.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/file_manager.h"
#include "imagecapture/detail/sane_raw_options.h"
#include "imagecapture/detail/sane_worker_stream.h"

namespace {

using imagecapture::detail::WorkerPage;
using imagecapture::detail::WorkerStage;
using imagecapture::detail::WorkerStatus;

int out = -1;

void send(const std::string& record) {
  // The driver has gone (or given up on us): nothing is left to do.
  if (!foundation::writeAll(out, record.data(), record.size())) _exit(3);
}

// Ends the process without exit handlers. A backend's cancelled thread may have
// left loader locks taken that the normal exit path would wait for, and
// nothing of ours needs flushing: every record went out with write().
[[noreturn]] void finish(SANE_Handle handle, int code) {
  if (handle) {
    sane_cancel(handle);
    sane_close(handle);
  }
  _exit(code);
}

[[noreturn]] void finishWith(SANE_Handle handle, WorkerStage stage, SANE_Status status) {
  send(imagecapture::detail::encodeWorkerStatus({stage, std::int32_t(status), sane_strstatus(status)}));
  finish(handle, 0);
}

// The resolution the pass scans at; 0 when the backend has no such option.
double resolutionOf(SANE_Handle h) {
  for (SANE_Int i = 1;; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
    if (!d) return 0;
    if (!d->name || std::strcmp(d->name, SANE_NAME_SCAN_RESOLUTION) != 0) continue;
    if (!SANE_OPTION_IS_ACTIVE(d->cap) || d->size != sizeof(SANE_Word) ||
        (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED))
      return 0;
    SANE_Word w = 0;
    if (sane_control_option(h, i, SANE_ACTION_GET_VALUE, &w, nullptr) != SANE_STATUS_GOOD) return 0;
    return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : double(w);
  }
}

[[noreturn]] void usage(const char* problem) {
  std::fprintf(stderr, "qx-sane-scan: %s\nusage: qx-sane-scan --device NAME [--feeder] [--set OPTION VALUE]...\n", problem);
  _exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string device;
  bool feeder = false;
  std::vector<std::pair<std::string, std::string>> options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--device" && i + 1 < argc) device = argv[++i];
    else if (arg == "--feeder") feeder = true;
    else if (arg == "--set" && i + 2 < argc) {
      options.emplace_back(argv[i + 1], argv[i + 2]);
      i += 2;
    } else usage(("unexpected argument " + arg).c_str());
  }
  if (device.empty()) usage("no device");

  // The records get a descriptor of their own; whatever a backend prints to
  // standard output goes to standard error instead of into the stream.
  out = fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (out < 0 || dup2(2, 1) < 0) _exit(4);

  SANE_Int version = 0;
  SANE_Status status = sane_init(&version, nullptr);
  if (status != SANE_STATUS_GOOD) finishWith(nullptr, WorkerStage::Open, status);
  SANE_Handle handle = nullptr;
  status = sane_open(device.c_str(), &handle);
  if (status != SANE_STATUS_GOOD) finishWith(nullptr, WorkerStage::Open, status);
  // One that is missing, inactive or refuses the value is left as it is, as
  // the driver does in its own process.
  for (const auto& [name, value] : options) imagecapture::detail::setRawOption(handle, name, value);
  double resolution = resolutionOf(handle);

  std::vector<SANE_Byte> buffer(64 * 1024);
  for (int pages = 0;; ++pages) {
    status = sane_start(handle);
    if (status == SANE_STATUS_NO_DOCS && pages > 0) break;  // the stack is done
    if (status != SANE_STATUS_GOOD) finishWith(handle, WorkerStage::Start, status);
    SANE_Parameters p{};
    status = sane_get_parameters(handle, &p);
    if (status != SANE_STATUS_GOOD) finishWith(handle, WorkerStage::Parameters, status);
    send(imagecapture::detail::encodeWorkerPage(
        WorkerPage{p.format, p.last_frame, p.bytes_per_line, p.pixels_per_line, p.lines, p.depth, resolution}));
    for (;;) {
      SANE_Int length = 0;
      status = sane_read(handle, buffer.data(), SANE_Int(buffer.size()), &length);
      if (status == SANE_STATUS_EOF) break;
      if (status != SANE_STATUS_GOOD) finishWith(handle, WorkerStage::Read, status);
      if (length > 0 && std::size_t(length) <= buffer.size())
        send(imagecapture::detail::encodeWorkerData(buffer.data(), std::size_t(length)));
    }
    send(imagecapture::detail::encodeWorkerPageEnd());
    if (!feeder) break;
  }
  finishWith(handle, WorkerStage::Done, SANE_STATUS_GOOD);
}

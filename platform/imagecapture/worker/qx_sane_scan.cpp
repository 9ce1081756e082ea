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
//   qx-sane-scan --device NAME [--feeder] [--pages FOLDER NAME] [--set OPTION VALUE]...
//
// Options are set in the order given; VALUE is the option's raw SANE word in
// decimal for booleans, integers and fixed-point numbers, or its text. With
// --feeder, pages are scanned until the backend has no more documents. With
// --pages, each page is written as an uncompressed TIFF file
// "FOLDER/NAME <n>.tiff" (see PageFileWriter) and the stream names the files
// instead of carrying their bytes.
//
// SIGTERM or SIGINT cancels the pass (sane_cancel, which SANE lets a signal
// handler call), so the backend ends its exchange with the device before the
// worker goes; the driver sends it when the scanner stopped sending.
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <sane/sane.h>
#include <sane/saneopts.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/file_manager.h"
#include "imagecapture/detail/page_file.h"
#include "imagecapture/detail/sane_page_stream.h"
#include "imagecapture/detail/sane_raw_options.h"
#include "imagecapture/detail/sane_worker_stream.h"

namespace {

using imagecapture::detail::WorkerPage;
using imagecapture::detail::WorkerStage;
using imagecapture::detail::WorkerStatus;

int out = -1;

// The open handle, for the signal handler.
SANE_Handle volatile openHandle = nullptr;
volatile sig_atomic_t cancelled = 0;

void cancelPass(int) {
  if (cancelled) _exit(5);  // asked twice: the backend did not let go
  cancelled = 1;
  int saved = errno;
  if (SANE_Handle h = openHandle) sane_cancel(h);
  errno = saved;
}

double monotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void send(const std::string& record) {
  // The driver has gone (or given up on us): nothing is left to do.
  if (!foundation::writeAll(out, record.data(), record.size())) _exit(3);
}

// A data record: its header, then the bytes straight from the backend's buffer.
void sendData(const SANE_Byte* bytes, std::size_t size) {
  send(imagecapture::detail::encodeWorkerDataHeader(size));
  if (!foundation::writeAll(out, bytes, size)) _exit(3);
}

// Ends the process without exit handlers. A backend's cancelled thread may have
// left loader locks taken that the normal exit path would wait for, and
// nothing of ours needs flushing: every record went out with write().
[[noreturn]] void finish(SANE_Handle handle, int code) {
  if (handle) {
    openHandle = nullptr;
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

// Writes the pages into their files and tells the driver about each.
class PageFileObserver : public imagecapture::detail::ScanObserver {
 public:
  PageFileObserver(std::string directory, std::string name) : directory_(std::move(directory)), name_(std::move(name)) {}

  bool beginPage(const imaging::RowLayout& layout, double resolution, foundation::Error* error) override {
    if (!page_.begin(directory_, name_, next_, imaging::ImageFormat::TIFF, layout, resolution, error)) return false;
    send(imagecapture::detail::encodeWorkerFile(imagecapture::detail::WorkerTag::FileBegun, page_.path()));
    step_ = std::max(1, layout.height / 20);
    reported_ = 0;
    reportedAt_ = monotonicSeconds();
    return true;
  }

  // The rows are reported every twentieth of the page, and at least twice a
  // second while they come: the driver takes a long silence for a scanner
  // that stopped sending.
  bool pageRows(const std::uint8_t* rows, int count, foundation::Error* error) override {
    if (!page_.rows(rows, count, error)) return false;
    int written = page_.rowsWritten();
    if (written - reported_ >= step_ || (written > reported_ && monotonicSeconds() - reportedAt_ >= 0.5)) {
      reported_ = written;
      reportedAt_ = monotonicSeconds();
      send(imagecapture::detail::encodeWorkerRows(reported_));
    }
    return true;
  }

  bool endPage(foundation::Error* error) override {
    if (!page_.finish(error)) return false;
    send(imagecapture::detail::encodeWorkerFile(imagecapture::detail::WorkerTag::FileDone, page_.path()));
    ++next_;
    return true;
  }

  void abandonPage() override { page_.abandon(); }
  void progress(double) override {}
  bool shouldStop() const override { return false; }

 private:
  std::string directory_;
  std::string name_;
  int next_ = 1;
  int step_ = 1;
  int reported_ = 0;
  double reportedAt_ = 0;
  imagecapture::detail::PageFileWriter page_;
};

// The errno at the root of a failed write.
int posixCause(const foundation::Error& error) {
  for (const foundation::Error* e = &error; e; e = e->underlyingError().get())
    if (e->domain() == foundation::kPOSIXErrorDomain) return int(e->code());
  return EIO;
}

[[noreturn]] void usage(const char* problem) {
  std::fprintf(stderr, "qx-sane-scan: %s\nusage: qx-sane-scan --device NAME [--feeder] [--set OPTION VALUE]...\n", problem);
  _exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::string device;
  bool feeder = false;
  std::string pagesFolder, pagesName;
  std::vector<std::pair<std::string, std::string>> options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--device" && i + 1 < argc) device = argv[++i];
    else if (arg == "--feeder") feeder = true;
    else if (arg == "--pages" && i + 2 < argc) {
      pagesFolder = argv[i + 1];
      pagesName = argv[i + 2];
      i += 2;
    }
    else if (arg == "--set" && i + 2 < argc) {
      options.emplace_back(argv[i + 1], argv[i + 2]);
      i += 2;
    } else usage(("unexpected argument " + arg).c_str());
  }
  if (device.empty()) usage("no device");

  struct sigaction cancel {};
  cancel.sa_handler = cancelPass;
  sigemptyset(&cancel.sa_mask);
  sigaction(SIGTERM, &cancel, nullptr);
  sigaction(SIGINT, &cancel, nullptr);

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
  openHandle = handle;
  if (cancelled) finishWith(handle, WorkerStage::Open, SANE_STATUS_CANCELLED);
  // One that is missing, inactive or refuses the value is left as it is, as
  // the driver does in its own process.
  for (const auto& [name, value] : options) imagecapture::detail::setRawOption(handle, name, value);
  double resolution = resolutionOf(handle);

  // Large reads mean fewer records and fewer wake-ups of the driver.
  std::vector<SANE_Byte> buffer(imagecapture::detail::kMaxWorkerChunk);
  std::optional<PageFileObserver> files;
  if (!pagesFolder.empty()) files.emplace(pagesFolder, pagesName);
  imagecapture::detail::PageStreamer streamer;
  for (int pages = 0;; ++pages) {
    status = sane_start(handle);
    if (status == SANE_STATUS_NO_DOCS && pages > 0) break;  // the stack is done
    if (status != SANE_STATUS_GOOD) finishWith(handle, WorkerStage::Start, status);
    SANE_Parameters p{};
    status = sane_get_parameters(handle, &p);
    if (status != SANE_STATUS_GOOD) finishWith(handle, WorkerStage::Parameters, status);
    WorkerPage page{p.format, p.last_frame, p.bytes_per_line, p.pixels_per_line, p.lines, p.depth, resolution};
    send(imagecapture::detail::encodeWorkerPage(page));
    // Pages written here go through the same rows as in the driver; one that
    // cannot be written ends the pass with the errno of the failure.
    foundation::Error writeError;
    auto failWrite = [&] {
      files->abandonPage();
      send(imagecapture::detail::encodeWorkerStatus(
          {WorkerStage::Write, posixCause(writeError), writeError.localizedDescription()}));
      finish(handle, 0);
    };
    if (files && !streamer.begin(page, resolution, *files, &writeError)) failWrite();
    for (;;) {
      SANE_Int length = 0;
      status = sane_read(handle, buffer.data(), SANE_Int(buffer.size()), &length);
      if (status == SANE_STATUS_EOF) break;
      if (status != SANE_STATUS_GOOD) {
        if (files) streamer.abandon();
        finishWith(handle, WorkerStage::Read, status);
      }
      if (length <= 0 || std::size_t(length) > buffer.size()) continue;
      if (!files) sendData(buffer.data(), std::size_t(length));
      else if (!streamer.append(buffer.data(), std::size_t(length), &writeError)) failWrite();
    }
    if (!files) send(imagecapture::detail::encodeWorkerPageEnd());
    else if (!streamer.finish(&writeError)) failWrite();
    if (!feeder) break;
  }
  finishWith(handle, WorkerStage::Done, SANE_STATUS_GOOD);
}

// The SANE driver: device listing, options read from their descriptors (FIXED
// and INT values converted as each option declares), and scanning page by
// page. Every SANE call runs on one serial queue, since backends are not
// written for concurrent calls.
//
// Scan passes run in a worker process (qx-sane-scan). Many backends start a
// reader thread in sane_start and end it with an asynchronous pthread_cancel;
// a cancel that lands while the thread holds the dynamic loader's TLS lock
// leaves that lock taken, and every later thread creation of the process
// blocks for ever. Listing, options and capabilities start no threads and
// stay in this process.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sane/sane.h>
#include <sane/saneopts.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/process.h"
#include "foundation/file_manager.h"
#include "foundation/property_list.h"
#include "foundation/strings.h"
#include "imagecapture/detail/device_registry.h"
#include "imagecapture/detail/driver.h"
#include "imagecapture/detail/sane_device_info.h"
#include "imagecapture/detail/sane_raw_options.h"
#include "imagecapture/detail/sane_worker_stream.h"
#include "imagecapture/errors.h"
#include "imagecapture/scanner_device.h"


namespace imagecapture::detail {

namespace {

std::shared_ptr<foundation::DispatchQueue> saneQueue() {
  static auto queue = foundation::DispatchQueue::createSerial("imagecapture.sane");
  return queue;
}

// On the SANE queue only.
bool saneInitialized(foundation::Error* error) {
  static SANE_Status status = [] {
    SANE_Int version = 0;
    return sane_init(&version, nullptr);
  }();
  if (status != SANE_STATUS_GOOD) {
    foundation::setError(error, icError(kErrorDeviceFailure, std::string("SANE could not start: ") + sane_strstatus(status)));
    return false;
  }
  return true;
}

ErrorCode codeForStatus(SANE_Status status) {
  switch (status) {
    case SANE_STATUS_CANCELLED: return kErrorScanOperationCanceled;
    case SANE_STATUS_DEVICE_BUSY: return kErrorScannerInUseByLocalUser;
    case SANE_STATUS_JAMMED: return kErrorPaperJam;
    case SANE_STATUS_NO_DOCS: return kErrorNoDocuments;
    case SANE_STATUS_COVER_OPEN: return kErrorCoverOpen;
    case SANE_STATUS_UNSUPPORTED:
    case SANE_STATUS_INVAL: return kErrorInvalidParameter;
    case SANE_STATUS_ACCESS_DENIED: return kErrorFailedToOpenSession;
    default: return kErrorDeviceFailure;
  }
}

foundation::Error statusError(SANE_Status status, const std::string& what) {
  auto code = codeForStatus(status);
  return icError(code, foundation::format("%@: %@", what.empty() ? descriptionForCode(code) : what, sane_strstatus(status)));
}

foundation::Error workerFailure(const std::string& what) {
  return icError(kErrorDeviceFailure, "The scan failed: " + what + ".");
}

// One option of an open handle, found by name.
struct Option {
  SANE_Int index = -1;
  const SANE_Option_Descriptor* d = nullptr;
  explicit operator bool() const { return d != nullptr; }
  bool active() const { return d && SANE_OPTION_IS_ACTIVE(d->cap); }
  bool settable() const { return active() && SANE_OPTION_IS_SETTABLE(d->cap); }
};

Option findOption(SANE_Handle h, const char* name) {
  for (SANE_Int i = 1;; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(h, i);
    if (!d) return {};
    if (d->name && std::strcmp(d->name, name) == 0) return {i, d};
  }
}

double toDouble(const SANE_Option_Descriptor* d, SANE_Word w) {
  return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : double(w);
}
SANE_Word toWord(const SANE_Option_Descriptor* d, double v) {
  return d->type == SANE_TYPE_FIXED ? SANE_FIX(v) : SANE_Word(std::lround(v));
}

std::optional<double> getNumber(SANE_Handle h, const char* name) {
  Option o = findOption(h, name);
  if (!o.active() || (o.d->type != SANE_TYPE_INT && o.d->type != SANE_TYPE_FIXED) || o.d->size != sizeof(SANE_Word))
    return std::nullopt;
  SANE_Word w = 0;
  if (sane_control_option(h, o.index, SANE_ACTION_GET_VALUE, &w, nullptr) != SANE_STATUS_GOOD) return std::nullopt;
  return toDouble(o.d, w);
}

std::optional<std::string> getString(SANE_Handle h, const char* name) {
  Option o = findOption(h, name);
  if (!o.active() || o.d->type != SANE_TYPE_STRING || o.d->size <= 0) return std::nullopt;
  std::vector<char> buffer(std::size_t(o.d->size) + 1, 0);
  if (sane_control_option(h, o.index, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) != SANE_STATUS_GOOD)
    return std::nullopt;
  return std::string(buffer.data());
}

// Sets an option from a property-list value, converting as the option's
// type asks. False when the option is missing, inactive or refuses the value.
bool setOption(SANE_Handle h, const std::string& name, const foundation::Value& value, std::string* problem = nullptr) {
  Option o = findOption(h, name.c_str());
  if (!o.settable()) {
    if (problem) *problem = "no settable option " + name;
    return false;
  }
  SANE_Status status = SANE_STATUS_INVAL;
  SANE_Int info = 0;
  switch (o.d->type) {
    case SANE_TYPE_BOOL: {
      SANE_Bool b = value.boolValue() ? SANE_TRUE : SANE_FALSE;
      status = sane_control_option(h, o.index, SANE_ACTION_SET_VALUE, &b, &info);
      break;
    }
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: {
      if (o.d->size != sizeof(SANE_Word)) break;  // arrays are not set this way
      double v = value.doubleValue();
      if (o.d->constraint_type == SANE_CONSTRAINT_RANGE) {
        const SANE_Range* r = o.d->constraint.range;
        v = std::clamp(v, toDouble(o.d, r->min), toDouble(o.d, r->max));
      }
      SANE_Word w = toWord(o.d, v);
      status = sane_control_option(h, o.index, SANE_ACTION_SET_VALUE, &w, &info);
      break;
    }
    case SANE_TYPE_STRING: {
      std::string text = value.isString() ? *value.string() : value.description();
      std::vector<char> buffer(std::max<std::size_t>(std::size_t(o.d->size), text.size() + 1), 0);
      if (text.size() + 1 > std::size_t(o.d->size)) break;
      std::memcpy(buffer.data(), text.data(), text.size());
      status = sane_control_option(h, o.index, SANE_ACTION_SET_VALUE, buffer.data(), &info);
      break;
    }
    case SANE_TYPE_BUTTON:
      status = sane_control_option(h, o.index, SANE_ACTION_SET_VALUE, nullptr, &info);
      break;
    default:
      break;
  }
  if (status != SANE_STATUS_GOOD && problem) *problem = name + ": " + sane_strstatus(status);
  return status == SANE_STATUS_GOOD;
}

std::vector<std::string> stringList(const Option& o) {
  std::vector<std::string> out;
  if (o.active() && o.d->type == SANE_TYPE_STRING && o.d->constraint_type == SANE_CONSTRAINT_STRING_LIST)
    for (const SANE_String_Const* s = o.d->constraint.string_list; *s; ++s) out.emplace_back(*s);
  return out;
}

std::vector<double> numberList(const Option& o) {
  std::vector<double> out;
  if (!o.active()) return out;
  if (o.d->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
    const SANE_Word* list = o.d->constraint.word_list;
    for (SANE_Word i = 1; i <= list[0]; ++i) out.push_back(toDouble(o.d, list[i]));
  } else if (o.d->constraint_type == SANE_CONSTRAINT_RANGE) {
    double lo = toDouble(o.d, o.d->constraint.range->min), hi = toDouble(o.d, o.d->constraint.range->max);
    for (double v : {50.0, 75.0, 100.0, 150.0, 200.0, 300.0, 400.0, 600.0, 1200.0, 2400.0, 4800.0})
      if (v >= lo && v <= hi) out.push_back(v);
    if (out.empty()) out.push_back(hi);
  }
  return out;
}

double rangeMax(SANE_Handle h, const char* name) {
  Option o = findOption(h, name);
  if (!o.active() || o.d->constraint_type != SANE_CONSTRAINT_RANGE) return 0;
  return toDouble(o.d, o.d->constraint.range->max);
}

FunctionalUnitType typeForSource(const std::string& source, bool* duplex) {
  std::string s = foundation::lowercase(source);
  *duplex = s.find("duplex") != std::string::npos;
  if (s.find("adf") != std::string::npos || s.find("feeder") != std::string::npos ||
      s.find("automatic document") != std::string::npos)
    return FunctionalUnitType::DocumentFeeder;
  if (s.find("negative") != std::string::npos) return FunctionalUnitType::NegativeTransparency;
  if (s.find("transparen") != std::string::npos || s.find("tpu") != std::string::npos ||
      s.find("film") != std::string::npos || s.find("slide") != std::string::npos)
    return FunctionalUnitType::PositiveTransparency;
  return FunctionalUnitType::Flatbed;
}

// Where the scan worker is: the setting, else beside this library.
std::string workerPath() {
  const char* setting = std::getenv(kSaneWorkerSetting);
  if (setting && *setting) return setting;
  Dl_info dl{};
  if (dladdr(reinterpret_cast<void*>(&workerPath), &dl) && dl.dli_fname)
    return (std::filesystem::path(dl.dli_fname).parent_path() / kSaneWorkerName).string();
  return kSaneWorkerName;
}

constexpr auto kExitWait = std::chrono::milliseconds(3000);  // to end the pass and exit after its status
constexpr auto kTermGrace = std::chrono::milliseconds(1000);  // between SIGTERM and SIGKILL
constexpr std::size_t kMaxUnknownPageBytes = std::size_t(2) << 30;  // a page of unannounced length

// Puts a page's bytes into its bitmap row by row as they arrive, so that a
// page is held once: the bitmap is made at the start when the backend
// announces the lines; otherwise the rows are kept and copied at the end.
class PageAssembler {
 public:
  bool begin(const WorkerPage& p, double fallbackResolution, foundation::Error* error) {
    p_ = p;
    resolution_ = p.resolution > 0 ? p.resolution : fallbackResolution;
    rows_ = 0;
    partial_.clear();
    unknown_.clear();
    bitmap_.reset();
    if (p.lines > 0) {
      auto made = makeBitmap(p.lines, error);
      if (!made) return false;
      bitmap_ = std::make_unique<imaging::Bitmap>(std::move(*made));
    }
    return true;
  }

  // Bytes past the announced lines are not part of the image. False when a
  // page of unannounced length grows past what can be kept.
  bool append(const std::uint8_t* data, std::size_t n) {
    const std::size_t line = std::size_t(p_.bytesPerLine);
    while (n > 0 && !full()) {
      if (partial_.empty() && n >= line) {
        if (!takeRow(data)) return false;
        data += line;
        n -= line;
        continue;
      }
      std::size_t take = std::min(n, line - partial_.size());
      partial_.insert(partial_.end(), data, data + take);
      data += take;
      n -= take;
      if (partial_.size() == line) {
        if (!takeRow(partial_.data())) return false;
        partial_.clear();
      }
    }
    return true;
  }

  double percentDone() const { return p_.lines > 0 ? std::min(100.0, 100.0 * rows_ / p_.lines) : 0; }

  std::optional<imaging::Image> finish(foundation::Error* error) {
    if (rows_ <= 0) {
      foundation::setError(error, icError(kErrorDeviceFailure, "The scanner sent no image data."));
      return std::nullopt;
    }
    if (!bitmap_ || rows_ < p_.lines) {
      // Fewer lines than announced, or none announced: a bitmap of the rows
      // that came.
      auto made = makeBitmap(rows_, error);
      if (!made) return std::nullopt;
      for (int y = 0; y < rows_; ++y)
        std::memcpy(made->row(y), bitmap_ ? bitmap_->row(y) : unknown_.data() + std::size_t(y) * made->rowBytes(),
                    made->rowBytes());
      bitmap_ = std::make_unique<imaging::Bitmap>(std::move(*made));
      std::vector<std::uint8_t>().swap(unknown_);
    }
    imaging::Image image;
    image.bitmap = std::move(*bitmap_);
    bitmap_.reset();
    image.properties.pixelWidth = image.bitmap.width();
    image.properties.pixelHeight = image.bitmap.height();
    image.properties.dpiWidth = image.properties.dpiHeight = resolution_;
    image.properties.bitsPerComponent = image.bitmap.bitsPerComponent();
    image.properties.colorModel = p_.format == SANE_FRAME_RGB ? imaging::ColorModel::RGB : imaging::ColorModel::Gray;
    return image;
  }

 private:
  bool full() const { return p_.lines > 0 && rows_ >= p_.lines; }

  std::optional<imaging::Bitmap> makeBitmap(int lines, foundation::Error* error) const {
    foundation::Error made;
    auto bitmap = imaging::Bitmap::create(p_.pixelsPerLine, lines,
                                          p_.format == SANE_FRAME_RGB ? imaging::PixelFormat::RGB : imaging::PixelFormat::Gray,
                                          p_.depth == 16 ? 16 : 8, 0, &made);
    if (!bitmap) foundation::setError(error, icError(kErrorDeviceFailure, made.localizedDescription()));
    return bitmap;
  }

  std::size_t rowBytes() const {
    return std::size_t(p_.pixelsPerLine) * (p_.format == SANE_FRAME_RGB ? 3 : 1) * (p_.depth == 16 ? 2 : 1);
  }

  // One whole line of the scanner's bytes into the next row.
  bool takeRow(const std::uint8_t* src) {
    std::uint8_t* dst;
    if (bitmap_) {
      dst = bitmap_->row(rows_);
    } else {
      if (unknown_.size() + rowBytes() > kMaxUnknownPageBytes) return false;
      unknown_.resize(unknown_.size() + rowBytes());
      dst = unknown_.data() + unknown_.size() - rowBytes();
    }
    if (p_.depth == 1) {
      // Line art: a set bit is black.
      for (int x = 0; x < p_.pixelsPerLine; ++x) dst[x] = (src[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
    } else {
      std::memcpy(dst, src, std::min(rowBytes(), std::size_t(p_.bytesPerLine)));
    }
    ++rows_;
    return true;
  }

  WorkerPage p_;
  double resolution_ = 0;
  int rows_ = 0;
  std::vector<std::uint8_t> partial_;
  std::vector<std::uint8_t> unknown_;
  std::unique_ptr<imaging::Bitmap> bitmap_;  // held by pointer: GCC misreads a moved optional here
};

// One running scan worker: its process and the read end of its output. It
// is always reaped, by end() or at the latest when the object goes.
class WorkerProcess {
 public:
  WorkerProcess() = default;
  WorkerProcess(const WorkerProcess&) = delete;
  WorkerProcess& operator=(const WorkerProcess&) = delete;
  ~WorkerProcess() { end(std::chrono::milliseconds(0)); }

  bool start(const std::vector<std::string>& args, std::string* problem) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      *problem = std::string("no pipe for the scan worker: ") + std::strerror(errno);
      return false;
    }
    // Nothing else of this process is the worker's to hold open.
    int rc = 0;
    pid_ = foundation::spawnProcess(args, {.standardOutput = fds[1], .closeOtherDescriptors = true}, &rc);
    ::close(fds[1]);
    if (rc != 0) {
      pid_ = -1;
      ::close(fds[0]);
      *problem = "the scan worker " + args[0] + " could not be started: " + std::strerror(rc);
      return false;
    }
    out_ = fds[0];
    return true;
  }

  int output() const { return out_; }

  // Gives the worker wait to exit by itself, then SIGTERM and a short grace,
  // then SIGKILL; reaps it and says how it ended.
  std::string end(std::chrono::milliseconds wait) {
    // Closing our end first frees a worker blocked on a full pipe.
    if (out_ >= 0) ::close(out_);
    out_ = -1;
    if (pid_ < 0) return ended_;
    int status = 0;
    bool reaped = reapWithin(wait, &status);
    if (!reaped) {
      ::kill(pid_, SIGTERM);
      reaped = reapWithin(kTermGrace, &status);
    }
    if (!reaped) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
    ended_ = WIFSIGNALED(status) ? foundation::format("signal %@", WTERMSIG(status))
                                 : foundation::format("exit status %@", WEXITSTATUS(status));
    return ended_;
  }

 private:
  bool reapWithin(std::chrono::milliseconds limit, int* status) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      pid_t r = ::waitpid(pid_, status, WNOHANG);
      if (r == pid_) return true;
      if (r < 0 && errno != EINTR) return true;  // not ours to wait for any more
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  pid_t pid_ = -1;
  int out_ = -1;
  std::string ended_;
};

class SaneDriver final : public Driver {
 public:
  explicit SaneDriver(DeviceInfo info) : info_(std::move(info)) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  }
  ~SaneDriver() override {
    if (handle_) {
      SANE_Handle h = handle_;
      saneQueue()->async([h] { sane_close(h); });
    }
    for (int fd : wake_)
      if (fd >= 0) ::close(fd);
  }

  std::shared_ptr<foundation::DispatchQueue> queue() override { return saneQueue(); }

  bool open(foundation::Error* error) override {
    if (handle_) return true;
    if (!saneInitialized(error)) return false;
    SANE_Status status = sane_open(info_.driverName.c_str(), &handle_);
    if (status != SANE_STATUS_GOOD) {
      handle_ = nullptr;
      auto e = statusError(status, "The scanner could not be opened");
      if (e.code() != kErrorScannerInUseByLocalUser) e = icError(kErrorFailedToOpenSession, e.localizedDescription());
      foundation::setError(error, e);
      return false;
    }
    return true;
  }

  void close() override {
    if (handle_) sane_close(handle_);
    handle_ = nullptr;
  }

  std::optional<std::vector<UnitDescription>> describeUnits(foundation::Error* error) override {
    if (!handle_) {
      foundation::setError(error, icError(kErrorSessionNotOpen, {}));
      return std::nullopt;
    }
    std::vector<UnitDescription> units;
    std::optional<std::string> original = getString(handle_, SANE_NAME_SCAN_SOURCE);
    std::vector<std::string> sources = stringList(findOption(handle_, SANE_NAME_SCAN_SOURCE));
    if (sources.empty()) sources.push_back("");
    for (const auto& source : sources) {
      bool duplex = false;
      FunctionalUnitType type = typeForSource(source, &duplex);
      auto same = std::find_if(units.begin(), units.end(), [&](const UnitDescription& u) { return u.type == type; });
      if (same != units.end()) {
        // "ADF" and "ADF Duplex" are one feeder that can scan both sides.
        if (duplex) {
          same->duplex = true;
          same->duplexSourceName = source;
        }
        continue;
      }
      if (!source.empty()) setOption(handle_, SANE_NAME_SCAN_SOURCE, foundation::Value(source));
      UnitDescription u{type};
      u.sourceName = duplex ? std::string() : source;
      if (duplex) {
        u.duplex = true;
        u.duplexSourceName = source;
        u.sourceName = source;
      }
      for (double r : numberList(findOption(handle_, SANE_NAME_SCAN_RESOLUTION))) u.resolutions.push_back(int(std::lround(r)));
      std::sort(u.resolutions.begin(), u.resolutions.end());
      u.resolutions.erase(std::unique(u.resolutions.begin(), u.resolutions.end()), u.resolutions.end());
      u.nativeResolution = int(std::lround(getNumber(handle_, SANE_NAME_SCAN_RESOLUTION).value_or(300)));
      for (double d : numberList(findOption(handle_, SANE_NAME_BIT_DEPTH))) u.bitDepths.push_back(int(d));
      std::vector<std::string> modes = stringList(findOption(handle_, SANE_NAME_SCAN_MODE));
      for (const auto& m : modes) {
        std::string l = foundation::lowercase(m);
        if (l.find("color") != std::string::npos) u.pixelTypes.push_back(PixelDataType::RGB);
        else if (l.find("gray") != std::string::npos || l.find("grey") != std::string::npos) u.pixelTypes.push_back(PixelDataType::Gray);
        else if (l.find("lineart") != std::string::npos || l.find("binary") != std::string::npos) u.pixelTypes.push_back(PixelDataType::BlackAndWhite);
      }
      std::sort(u.pixelTypes.begin(), u.pixelTypes.end());
      u.pixelTypes.erase(std::unique(u.pixelTypes.begin(), u.pixelTypes.end()), u.pixelTypes.end());
      if (u.bitDepths.empty()) u.bitDepths = {8};
      if (std::find(u.pixelTypes.begin(), u.pixelTypes.end(), PixelDataType::BlackAndWhite) != u.pixelTypes.end() &&
          std::find(u.bitDepths.begin(), u.bitDepths.end(), 1) == u.bitDepths.end())
        u.bitDepths.insert(u.bitDepths.begin(), 1);
      u.maxWidthMM = rangeMax(handle_, SANE_NAME_SCAN_BR_X);
      u.maxHeightMM = rangeMax(handle_, SANE_NAME_SCAN_BR_Y);
      units.push_back(u);
    }
    if (original) setOption(handle_, SANE_NAME_SCAN_SOURCE, foundation::Value(*original));
    return units;
  }

  void sendMessage(std::uint32_t, const foundation::Data&, std::size_t, MessageReply reply) override {
    reply(std::nullopt, icError(kErrorUnsupported, "The scanner's driver takes no vendor messages."));
  }

  bool scan(const ScanSettings& s, ScanObserver& observer, foundation::Error* error) override {
    if (!handle_) {
      foundation::setError(error, icError(kErrorSessionNotOpen, {}));
      return false;
    }
    if (observer.shouldStop()) return true;
    // The worker starts from the backend's defaults, so it is given the
    // session's values first and then this scan's settings in the order they
    // were made here, since setting one option can change another.
    RawOptions options = rawOptionValues(handle_);
    configure(s, options);
    close();  // the worker opens the device itself, and USB devices allow one open
    bool ok = runWorker(options, s.unit == FunctionalUnitType::DocumentFeeder, observer, error);
    if (open(nullptr))
      for (const auto& [name, value] : options) setRawOption(handle_, name, value);
    return ok;
  }

  void wake() override {
    char byte = 1;
    [[maybe_unused]] auto written = ::write(wake_[1], &byte, 1);
  }

 private:
  // Applies the settings to the open handle and adds each value it took to
  // options.
  void configure(const ScanSettings& s, RawOptions& options) {
    auto set = [&](const std::string& name, const foundation::Value& value) {
      if (!setOption(handle_, name, value)) return;
      Option o = findOption(handle_, name.c_str());
      if (auto raw = rawOptionValue(handle_, o.index, o.d)) options.emplace_back(name, *raw);
    };
    std::string source = s.duplex && !s.duplexSourceName.empty() ? s.duplexSourceName : s.sourceName;
    if (!source.empty()) set(SANE_NAME_SCAN_SOURCE, foundation::Value(source));
    std::vector<std::string> modes = stringList(findOption(handle_, SANE_NAME_SCAN_MODE));
    auto pick = [&](std::initializer_list<const char*> words) -> std::string {
      for (const auto& m : modes)
        for (const char* w : words)
          if (foundation::containsIgnoringCase(m, w)) return m;
      return {};
    };
    std::string mode = s.pixelType == PixelDataType::RGB ? pick({"color"})
                       : s.pixelType == PixelDataType::Gray ? pick({"gray", "grey"})
                                                            : pick({"lineart", "binary"});
    if (mode.empty() && s.pixelType == PixelDataType::BlackAndWhite) mode = pick({"gray", "grey"});
    if (!mode.empty()) set(SANE_NAME_SCAN_MODE, foundation::Value(mode));
    if (s.pixelType != PixelDataType::BlackAndWhite || pick({"lineart", "binary"}).empty())
      set(SANE_NAME_BIT_DEPTH, foundation::Value(s.bitDepth == 1 && s.pixelType != PixelDataType::BlackAndWhite ? 8 : s.bitDepth));
    if (s.resolution > 0) {
      set(SANE_NAME_SCAN_RESOLUTION, foundation::Value(s.resolution));
      set(SANE_NAME_SCAN_X_RESOLUTION, foundation::Value(s.resolution));
      set(SANE_NAME_SCAN_Y_RESOLUTION, foundation::Value(s.resolution));
    }
    double maxW = rangeMax(handle_, SANE_NAME_SCAN_BR_X), maxH = rangeMax(handle_, SANE_NAME_SCAN_BR_Y);
    double x = s.xMM, y = s.yMM;
    double w = s.widthMM > 0 ? s.widthMM : maxW - x, h = s.heightMM > 0 ? s.heightMM : maxH - y;
    set(SANE_NAME_SCAN_TL_X, foundation::Value(x));
    set(SANE_NAME_SCAN_TL_Y, foundation::Value(y));
    if (maxW > 0) set(SANE_NAME_SCAN_BR_X, foundation::Value(std::min(maxW, x + w)));
    if (maxH > 0) set(SANE_NAME_SCAN_BR_Y, foundation::Value(std::min(maxH, y + h)));
    for (const auto& [name, value] : s.vendorOptions) set(name, value);
    resolution_ = getNumber(handle_, SANE_NAME_SCAN_RESOLUTION).value_or(s.resolution);
  }

  // Runs the pass in the worker and turns what it sends into pages. Returns
  // true when the pass completed or was stopped (the device layer reports a
  // stop), false with the error otherwise.
  bool runWorker(const RawOptions& options, bool feeder, ScanObserver& observer, foundation::Error* error) {
    std::vector<std::string> args{workerPath(), "--device", info_.driverName};
    if (feeder) args.emplace_back("--feeder");
    for (const auto& [name, value] : options) args.insert(args.end(), {"--set", name, value});
    char drained[64];
    while (::read(wake_[0], drained, sizeof drained) > 0) {
    }
    WorkerProcess worker;
    std::string problem;
    if (!worker.start(args, &problem)) {
      foundation::setError(error, workerFailure(problem));
      return false;
    }

    WorkerStreamDecoder decoder;
    PageAssembler assembler;
    bool inPage = false;
    double lastProgress = -1;
    std::optional<WorkerStatus> final;
    bool failed = false;
    auto fail = [&](const foundation::Error& e) {
      foundation::setError(error, e);
      failed = true;
    };
    auto take = [&](WorkerRecord& record) {
      switch (record.tag) {
        case WorkerTag::Page: {
          if (inPage) return fail(workerFailure("the scan worker began a page inside a page"));
          const WorkerPage& p = record.page;
          if ((p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB) || !p.lastFrame ||
              (p.depth != 1 && p.depth != 8 && p.depth != 16) || p.bytesPerLine <= 0 || p.pixelsPerLine <= 0 ||
              std::int64_t(p.bytesPerLine) * 8 < std::int64_t(p.pixelsPerLine) * p.depth * (p.format == SANE_FRAME_RGB ? 3 : 1))
            return fail(icError(kErrorUnsupported, "The scanner sends images in a layout this driver does not read."));
          if (!assembler.begin(p, resolution_, error)) {
            failed = true;
            return;
          }
          inPage = true;
          lastProgress = -1;
          return;
        }
        case WorkerTag::Data: {
          if (!inPage) return fail(workerFailure("the scan worker sent image data outside a page"));
          if (!assembler.append(record.data.data(), record.data.size()))
            return fail(workerFailure("the scanner sent a page too large to keep"));
          double percent = assembler.percentDone();
          if (percent > 0 && (percent - lastProgress >= 5 || percent >= 100)) {
            observer.progress(percent);
            lastProgress = percent;
          }
          return;
        }
        case WorkerTag::PageEnd: {
          if (!inPage) return fail(workerFailure("the scan worker ended a page it had not begun"));
          inPage = false;
          auto image = assembler.finish(error);
          if (!image) {
            failed = true;
            return;
          }
          observer.progress(100);
          if (!observer.didScanPage(std::move(*image), error)) failed = true;
          return;
        }
        case WorkerTag::Status:
          final = record.status;
          return;
      }
    };

    std::vector<std::uint8_t> chunk(64 * 1024);
    bool stopped = false;
    while (!final && !failed) {
      if (observer.shouldStop()) {
        stopped = true;
        break;
      }
      // The wait ends when the worker writes or exits, or at once when a
      // stop wakes the driver; the timeout only bounds a missed wake.
      pollfd fds[2] = {{worker.output(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
      int ready = ::poll(fds, 2, 250);
      if (ready < 0 && errno != EINTR) {
        fail(workerFailure(std::string("cannot wait for the scan worker: ") + std::strerror(errno)));
        break;
      }
      if (ready <= 0) continue;
      if (fds[1].revents & POLLIN)
        while (::read(wake_[0], drained, sizeof drained) > 0) {
        }
      if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = ::read(worker.output(), chunk.data(), chunk.size());
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        fail(workerFailure("the scan worker ended before the pass did (" + worker.end(kExitWait) + ")"));
        break;
      }
      decoder.append(chunk.data(), std::size_t(got));
      while (!final && !failed) {
        auto record = decoder.next();
        if (!record) break;
        take(*record);
      }
      if (decoder.failed() && !failed) fail(workerFailure("the scan worker sent " + decoder.problem()));
    }
    // After its final status the worker only ends the pass and exits; a
    // stopped or failed one is asked to end now.
    worker.end(final && !failed ? kExitWait : std::chrono::milliseconds(0));

    if (stopped) return true;
    if (failed) return false;
    if (final->stage == WorkerStage::Done && final->status == SANE_STATUS_GOOD) {
      if (!inPage) return true;
      foundation::setError(error, workerFailure("the scan worker ended the pass inside a page"));
      return false;
    }
    if (observer.shouldStop()) return true;
    auto status = SANE_Status(final->status);
    switch (final->stage) {
      case WorkerStage::Open: {
        auto e = statusError(status, "The scanner could not be opened");
        if (e.code() != kErrorScannerInUseByLocalUser) e = icError(kErrorFailedToOpenSession, e.localizedDescription());
        foundation::setError(error, e);
        break;
      }
      case WorkerStage::Start: foundation::setError(error, statusError(status, "The scan could not start")); break;
      case WorkerStage::Parameters:
        foundation::setError(error, statusError(status, "The scanner gave no image parameters"));
        break;
      default: foundation::setError(error, statusError(status, "The scan failed")); break;
    }
    return false;
  }

  DeviceInfo info_;
  SANE_Handle handle_ = nullptr;
  double resolution_ = 0;
  int wake_[2] = {-1, -1};  // wake() writes, a waiting scan polls
};

}  // namespace

void listSaneDevices(std::function<void(std::vector<DeviceInfo>)> done) {
  saneQueue()->async([done = std::move(done)] {
    std::vector<DeviceInfo> infos;
    const SANE_Device** list = nullptr;
    if (saneInitialized(nullptr) && sane_get_devices(&list, SANE_FALSE) == SANE_STATUS_GOOD && list)
      for (const SANE_Device** d = list; *d; ++d) {
        auto text = [](const char* t) { return std::string(t ? t : ""); };
        infos.push_back(deviceInfoForSaneRecord({text((*d)->name), text((*d)->vendor), text((*d)->model), text((*d)->type)},
                                                imagecapture::usbSysfsRoot()));
      }
    done(std::move(infos));
  });
}

std::shared_ptr<Driver> makeSaneDriver(const DeviceInfo& info) { return std::make_shared<SaneDriver>(info); }

}  // namespace imagecapture::detail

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
#include "imagecapture/detail/escl_client.h"
#include "imagecapture/detail/driver.h"
#include "imagecapture/detail/sane_device_info.h"
#include "imagecapture/detail/sane_page_stream.h"
#include "imagecapture/detail/sane_raw_options.h"
#include "imagecapture/detail/sane_worker_stream.h"
#include "imagecapture/errors.h"
#include "imagecapture/scanner_device.h"
#include "imaging/image_file.h"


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

// The error of a SANE status: "<what>: <SANE's text>", the text alone as its
// failure reason.
foundation::Error statusError(SANE_Status status, const std::string& what) {
  auto code = codeForStatus(status);
  auto error = icError(code, foundation::format("%@: %@", what.empty() ? descriptionForCode(code) : what, sane_strstatus(status)));
  error.userInfo().set(foundation::kLocalizedFailureReasonErrorKey, std::string(sane_strstatus(status)));
  return error;
}

// What a pass that ended early says: it could not start when no page came,
// else after which page it stopped.
std::string stoppedWhat(int pagesDone, const char* before) {
  return pagesDone > 0 ? foundation::format("The scan stopped after page %@", pagesDone) : std::string(before);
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

std::optional<bool> getBool(SANE_Handle h, const char* name) {
  Option o = findOption(h, name);
  if (!o.active() || o.d->type != SANE_TYPE_BOOL || o.d->size != sizeof(SANE_Word)) return std::nullopt;
  SANE_Bool b = SANE_FALSE;
  if (sane_control_option(h, o.index, SANE_ACTION_GET_VALUE, &b, nullptr) != SANE_STATUS_GOOD) return std::nullopt;
  return b == SANE_TRUE;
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

// How long a scan waits for anything from the scanner (the device opening,
// a page starting, the next rows of a page) before it gives up: the setting
// QX_SANE_READ_TIME_LIMIT in seconds, else a minute, far more than any page
// takes at the highest resolution.
constexpr const char* kReadTimeLimitSetting = "QX_SANE_READ_TIME_LIMIT";
constexpr double kDefaultReadTimeLimit = 60;
double readTimeLimit() {
  const char* setting = std::getenv(kReadTimeLimitSetting);
  double seconds = setting && *setting ? std::strtod(setting, nullptr) : 0;
  return std::isfinite(seconds) && seconds > 0 ? seconds : kDefaultReadTimeLimit;
}

// An eSCL scanner busy with another's job says so in its status at once,
// while airscan retries the job for many seconds before SANE reports it. A
// status still busy half a second later (a device ending a job of ours may
// say so for a moment) makes the scan fail as busy without starting.
bool esclScannerIsBusy(const std::string& root) {
  for (int look = 0; look < 2; ++look) {
    if (look > 0) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto status = fetchEsclStatus(root);
    if (!status || status->state != "Processing") return false;
  }
  return true;
}

constexpr auto kExitWait = std::chrono::milliseconds(3000);  // to end the pass and exit after its status
constexpr auto kTermGrace = std::chrono::milliseconds(1000);  // between SIGTERM and SIGKILL

// A page file the worker names lies in the target folder and has the
// target's name with a page number: "<directory>/<name> <n>.tiff".
bool isPageFileOf(const std::string& path, const ScanObserver::PageFileTarget& target) {
  std::string prefix = target.directory + "/" + target.name + " ";
  if (path.size() <= prefix.size() + 5 || path.compare(0, prefix.size(), prefix) != 0 ||
      path.compare(path.size() - 5, 5, ".tiff") != 0)
    return false;
  std::string number = path.substr(prefix.size(), path.size() - prefix.size() - 5);
  return !number.empty() && number.size() < 10 &&
         std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What a worker that did not finish its pass (it failed, was stopped or
// died) may have left of the page it was writing: the empty name it had
// taken and the temporary file of the page's rows. Pages it finished have
// rows and were handed on.
void removeUnfinishedPageFiles(const ScanObserver::PageFileTarget& target) {
  std::string prefix = "." + target.name + " ";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(target.directory, ec)) {
    std::string path = entry.path().string(), name = entry.path().filename().string();
    bool temporary = name.rfind(prefix, 0) == 0 && name.find(".tiff.") != std::string::npos;
    bool emptyName = isPageFileOf(path, target) && entry.is_regular_file(ec) && entry.file_size(ec) == 0;
    if (temporary || emptyName) std::filesystem::remove(entry.path(), ec);
  }
}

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
    // A larger pipe lets the worker run ahead instead of waiting for each
    // read; the kernel's default is kept when it refuses.
    ::fcntl(out_, F_SETPIPE_SZ, 1 << 20);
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
      // A feeder with a document sensor says whether paper is in it; one
      // without counts as loaded.
      if (type == FunctionalUnitType::DocumentFeeder)
        u.documentLoaded = getBool(handle_, SANE_NAME_PAGE_LOADED).value_or(true);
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
    if (!info_.esclURL.empty() && esclScannerIsBusy(info_.esclURL)) {
      foundation::setError(error, icError(kErrorScannerInUseByLocalUser, "The scanner is busy with another job."));
      return false;
    }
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
    // Where the observer takes page files, the worker writes them itself: a
    // page then goes from the backend into its file with no pipe between.
    const std::optional<ScanObserver::PageFileTarget> target = observer.pageFileTarget();
    if (target) args.insert(args.end(), {"--pages", target->directory, target->name});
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
    PageStreamer page;
    bool inPage = false;
    std::string begunFile;  // the page file the worker is writing
    int pageLines = 0;
    int pagesDone = 0;  // handed on whole in this pass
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
          inPage = true;
          lastProgress = -1;
          pageLines = p.lines;
          if (!target && !page.begin(p, resolution_, observer, error)) {
            inPage = false;
            failed = true;
          }
          return;
        }
        case WorkerTag::Data: {
          if (!inPage || target) return fail(workerFailure("the scan worker sent image data out of place"));
          if (!page.append(record.data.data(), record.data.size(), error)) {
            failed = true;
            return;
          }
          double percent = page.percentDone();
          if (percent > 0 && (percent - lastProgress >= 5 || percent >= 100)) {
            observer.progress(percent);
            lastProgress = percent;
          }
          return;
        }
        case WorkerTag::PageEnd: {
          if (!inPage || target) return fail(workerFailure("the scan worker ended a page it had not begun"));
          inPage = false;
          if (!page.finish(error)) {
            failed = true;
            return;
          }
          ++pagesDone;
          observer.progress(100);
          return;
        }
        case WorkerTag::FileBegun:
          if (!inPage || !target || !begunFile.empty() || !isPageFileOf(record.path, *target))
            return fail(workerFailure("the scan worker began a page file out of place"));
          begunFile = record.path;
          return;
        case WorkerTag::RowsWritten: {
          if (!inPage || begunFile.empty()) return fail(workerFailure("the scan worker wrote rows out of place"));
          double percent = pageLines > 0 ? std::min(100.0, 100.0 * record.rows / pageLines) : 0;
          if (percent > 0 && percent - lastProgress >= 5) {
            observer.progress(percent);
            lastProgress = percent;
          }
          return;
        }
        case WorkerTag::FileDone: {
          if (!inPage || begunFile.empty() || record.path != begunFile)
            return fail(workerFailure("the scan worker finished a page file it had not begun"));
          inPage = false;
          begunFile.clear();
          foundation::Error unreadable;
          auto properties = imaging::readImageProperties(record.path, 0, &unreadable);
          if (!properties) {
            ::unlink(record.path.c_str());
            return fail(workerFailure("the scan worker wrote a page that cannot be read (" +
                                      unreadable.localizedDescription() + ")"));
          }
          observer.progress(100);
          if (!observer.didWritePageFile(record.path, *properties, error)) failed = true;
          ++pagesDone;
          return;
        }
        case WorkerTag::Status:
          final = record.status;
          return;
      }
    };

    constexpr std::size_t kReadSize = 1 << 20;
    using Clock = std::chrono::steady_clock;
    const double limit = readTimeLimit();
    const auto silenceLimit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
    auto lastHeard = Clock::now();
    bool stopped = false;
    while (!final && !failed) {
      if (observer.shouldStop()) {
        stopped = true;
        break;
      }
      // Nothing from the scanner for the whole limit: the pass is cancelled
      // (the worker's sane_cancel), keeping the pages already whole.
      auto silent = Clock::now() - lastHeard;
      if (silent >= silenceLimit) {
        auto e = icError(kErrorCommunicationTimedOut,
                         foundation::format("%@: the scanner sent nothing for %@ seconds.",
                                            stoppedWhat(pagesDone, "The scan could not start"), limit));
        e.userInfo().set(foundation::kLocalizedFailureReasonErrorKey,
                         foundation::format("the scanner sent nothing for %@ seconds", limit));
        fail(e);
        break;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(silenceLimit - silent).count() + 1;
      // The wait ends when the worker writes or exits, or at once when a
      // stop wakes the driver; the timeout only bounds a missed wake.
      pollfd fds[2] = {{worker.output(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
      int ready = ::poll(fds, 2, int(std::min<long long>(250, left)));
      if (ready < 0 && errno != EINTR) {
        fail(workerFailure(std::string("cannot wait for the scan worker: ") + std::strerror(errno)));
        break;
      }
      if (ready <= 0) continue;
      if (fds[1].revents & POLLIN)
        while (::read(wake_[0], drained, sizeof drained) > 0) {
        }
      if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      // Read straight into the decoder: the page's bytes are copied once on
      // their way to its file.
      ssize_t got = ::read(worker.output(), decoder.prepare(kReadSize), kReadSize);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        fail(workerFailure("the scan worker ended before the pass did (" + worker.end(kExitWait) + ")"));
        break;
      }
      lastHeard = Clock::now();
      decoder.commit(std::size_t(got));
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
    if (inPage && !target) page.abandon();
    // A page file the worker did not finish is removed with its temporary
    // file, also one it had not yet told about.
    bool clean = final && !failed && !stopped && final->stage == WorkerStage::Done && !inPage;
    if (target && !clean) removeUnfinishedPageFiles(*target);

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
      case WorkerStage::Start:
        foundation::setError(error, statusError(status, stoppedWhat(pagesDone, "The scan could not start")));
        break;
      case WorkerStage::Parameters:
        foundation::setError(error, statusError(status, "The scanner gave no image parameters"));
        break;
      case WorkerStage::Write: {
        // The worker's page file could not be written: its errno travels below.
        auto e = icError(kErrorFileWriteFailed, final->text);
        e.setUnderlyingError(std::make_shared<foundation::Error>(
            foundation::Error::posix(final->status, target ? target->directory : std::string())));
        foundation::setError(error, e);
        break;
      }
      default: foundation::setError(error, statusError(status, stoppedWhat(pagesDone, "The scan failed"))); break;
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

// Running-application records: one flock'ed file per announcing process.
#include "desktop/running_applications.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>

#include "desktop/application_registry.h"
#include "desktop/status.h"
#include "foundation/bundle.h"
#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "foundation/standard_paths.h"
#include "foundation/strings.h"

namespace desktop {
namespace {

namespace fpath = foundation::path;

// A pid is in at most one of the two sets: noting a launch puts it in running, and reaping moves
// it to reaped. The mutex guards both.
struct LaunchedProcesses {
  std::mutex mutex;
  std::set<pid_t> running;
  std::set<pid_t> reaped;
};

LaunchedProcesses& launched() {
  static LaunchedProcesses* processes = new LaunchedProcesses;  // outlives reaper threads at exit
  return *processes;
}

std::string recordName(const std::string& id, pid_t pid) { return id + "@" + std::to_string(pid); }

// The bundle identifier and pid a record's file name holds.
bool parseRecordName(const std::string& name, std::string* id, pid_t* pid) {
  // Splits at the last "@": "org.example.app@4321" gives "org.example.app" and 4321. A name with
  // nothing before or after the "@" is refused, so the digits below are never empty.
  std::size_t at = name.rfind('@');
  if (at == std::string::npos || at == 0 || at + 1 >= name.size()) return false;
  std::string digits = name.substr(at + 1);
  // Ten digits fit a 64-bit long, so stol has no overflow to throw on. 9999999999 passes here and
  // is refused by the range check below.
  if (digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  long value = std::stol(digits);
  if (value <= 0 || value > 0x7fffffff) return false;
  *id = name.substr(0, at);
  *pid = static_cast<pid_t>(value);
  // Both results are already written when this returns false, so callers must discard them then.
  return isValidBundleIdentifier(*id);
}

std::string recordText(const RunningApplication& app) {
  auto line = [](const char* key, const std::string& value) {
    // One value a line: line ends inside a value would start a new key.
    return std::string(key) + "=" + foundation::replaceAll(foundation::replaceAll(value, "\n", " "), "\r", " ") + "\n";
  };
  // The reader skips the first two keys, bundle-identifier and pid, and takes both from the file
  // name instead.
  return line("bundle-identifier", app.bundleIdentifier) + line("pid", std::to_string(app.processIdentifier)) +
         line("bundle-path", app.bundlePath) + line("name", app.localizedName) +
         line("executable", app.executablePath);
}

void readRecordText(int fd, RunningApplication& app) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  // The text's length serves as the read offset, so the loop continues after a short read and
  // leaves the file position alone. The limit is tested before each read, so the text can pass 64
  // KiB by less than one buffer.
  while (text.size() < 64 * 1024 && (n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  for (auto& line : foundation::split(text, "\n")) {
    // Only the first "=" separates, so "name=a=b" gives the value "a=b". Lines without one and
    // unknown keys are skipped.
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "bundle-path") app.bundlePath = value;
    else if (key == "name") app.localizedName = value;
    else if (key == "executable") app.executablePath = value;
  }
}

// The record of one file when its owner still holds the lock; a record whose
// lock is free is stale and removed.
std::optional<RunningApplication> liveRecord(const std::string& folder, const std::string& name) {
  RunningApplication app;
  if (!parseRecordName(name, &app.bundleIdentifier, &app.processIdentifier)) return std::nullopt;
  std::string path = fpath::appendingPathComponent(folder, name);
  // O_NONBLOCK keeps the open from waiting on a FIFO put under a record's name, and O_NOFOLLOW
  // refuses a symbolic link. The fstat below then accepts only a regular file of this user.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    return std::nullopt;
  }
  // An flock belongs to the open file, not to the process, so this fresh descriptor conflicts with
  // the owner's even inside the owning process: a program finds its own record live too.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    ::unlink(path.c_str());  // nobody holds it: the program has ended
    ::close(fd);
    return std::nullopt;
  }
  readRecordText(fd, app);
  ::close(fd);
  return app;
}

// Null lists every application. An unusable or unreadable folder gives an empty list, the same as
// nothing running. Listing also cleans up, since liveRecord() removes the stale records it meets.
std::vector<RunningApplication> scan(const std::string* bundleIdentifier) {
  std::vector<RunningApplication> out;
  auto folder = runningApplicationsDirectory();
  if (!folder) return out;
  auto names = foundation::FileManager::defaultManager().namesInDirectory(*folder);
  if (!names) return out;
  for (auto& name : *names) {
    if (name.empty() || name[0] == '.') continue;  // a record still being written
    // The "@" belongs to the prefix: without it, a search for "org.example" would also take
    // "org.example.editor@77".
    if (bundleIdentifier && !foundation::hasPrefix(name, *bundleIdentifier + "@")) continue;
    if (auto app = liveRecord(*folder, name)) out.push_back(std::move(*app));
  }
  std::sort(out.begin(), out.end(), [](const RunningApplication& a, const RunningApplication& b) {
    return a.bundleIdentifier != b.bundleIdentifier ? a.bundleIdentifier < b.bundleIdentifier
                                                    : a.processIdentifier < b.processIdentifier;
  });
  return out;
}

}  // namespace

namespace detail {
void noteLaunchedProcess(pid_t pid) {
  std::lock_guard<std::mutex> g(launched().mutex);
  launched().running.insert(pid);
  // The system may reuse the pid of a child reaped earlier; left in reaped, the old entry would
  // outlive the new process's time in running.
  launched().reaped.erase(pid);
}
void noteProcessReaped(pid_t pid) {
  std::lock_guard<std::mutex> g(launched().mutex);
  // A pid never noted as launched is ignored, so reaped holds only former children.
  if (launched().running.erase(pid)) launched().reaped.insert(pid);
}
}  // namespace detail

bool RunningApplication::isTerminated() const {
  // Besides the unset -1, this keeps zero and negative values from kill(), which would take them
  // as process groups.
  if (processIdentifier <= 0) return true;
  {
    std::lock_guard<std::mutex> g(launched().mutex);
    // A launched child counts as running until it is reaped, even if it has not announced itself
    // yet or never will. The record check below would call such a child ended.
    if (launched().running.count(processIdentifier)) return false;
    if (launched().reaped.count(processIdentifier)) return true;
  }
  // Signal 0 delivers nothing and only tests that the pid exists. Only ESRCH means it is gone;
  // EPERM, for instance, comes from a process that exists but may not be signalled.
  if (bundleIdentifier.empty()) return ::kill(processIdentifier, 0) != 0 && errno == ESRCH;
  auto folder = runningApplicationsDirectory();
  return !folder || !liveRecord(*folder, recordName(bundleIdentifier, processIdentifier));
}

RunningApplicationRegistration::~RunningApplicationRegistration() {
  // The name is removed while the lock is still held, so nobody can find an unlocked record under
  // it.
  if (fd_ >= 0) {
    ::unlink(path_.c_str());
    ::close(fd_);
  }
}

std::optional<std::string> runningApplicationsDirectory(foundation::Error* error) {
  auto runtime = foundation::standard_paths::runtimeDirectory(error);
  if (!runtime) return std::nullopt;
  std::string folder = fpath::appendingPathComponent(*runtime, "qx-running");
  if (!foundation::standard_paths::ensurePrivateDirectory(folder, error)) return std::nullopt;
  return folder;
}

std::shared_ptr<RunningApplicationRegistration> registerCurrentApplication(const RunningApplication& application,
                                                                           foundation::Error* error) {
  if (!isValidBundleIdentifier(application.bundleIdentifier)) {
    failWith(error, kDesktopParameterError, "\"" + application.bundleIdentifier + "\" is no bundle identifier.");
    return nullptr;
  }
  auto folder = runningApplicationsDirectory(error);
  if (!folder) return nullptr;
  RunningApplication app = application;
  // Whatever pid the caller passed is replaced, as the lock taken below can only speak for this
  // process.
  app.processIdentifier = ::getpid();
  std::string path = fpath::appendingPathComponent(*folder, recordName(app.bundleIdentifier, app.processIdentifier));
  // The record is written and locked under a hidden name, then renamed into
  // place: a checker never sees a record that is unlocked or still empty.
  std::string hidden = fpath::appendingPathComponent(*folder, "." + recordName(app.bundleIdentifier, app.processIdentifier));
  ::unlink(hidden.c_str());
  // The unlink above clears a leftover of an earlier process with the same pid; O_EXCL then
  // guarantees a newly made file.
  int fd = ::open(hidden.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    failWith(error, kDesktopRegistryWriteError, "Cannot create \"" + hidden + "\".", errno);
    return nullptr;
  }
  std::string text = recordText(app);
  // The rename keeps the same file behind the descriptor, so the lock carries over to the final
  // name. It also replaces a stale record left there under the same pid.
  if (::flock(fd, LOCK_EX) != 0 || !foundation::writeAll(fd, text.data(), text.size()) ||
      ::rename(hidden.c_str(), path.c_str()) != 0) {
    // Saved first, because unlink and close may change errno before the error is reported.
    int e = errno;
    ::unlink(hidden.c_str());
    ::close(fd);
    failWith(error, kDesktopRegistryWriteError, "Cannot write \"" + path + "\".", e);
    return nullptr;
  }
  // The registration now owns the descriptor, and with it the lock. The constructor is private, so
  // make_shared could not call it.
  return std::shared_ptr<RunningApplicationRegistration>(new RunningApplicationRegistration(app, fd, path));
}

std::shared_ptr<RunningApplicationRegistration> registerCurrentApplication(const foundation::Bundle& bundle,
                                                                           foundation::Error* error) {
  RunningApplication app;
  app.bundleIdentifier = bundle.bundleIdentifier();
  app.bundlePath = bundle.bundlePath();
  app.executablePath = foundation::executablePath();
  // Both sources are tried for one key before the next key, so a plain CFBundleDisplayName wins
  // over a localized CFBundleName.
  for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
    // "\x01" is the marker for a missing entry: getting it back sends the search on to the plain
    // value.
    std::string localized = bundle.localizedString(key, "\x01", "InfoPlist");
    if (localized != "\x01" && !localized.empty()) {
      app.localizedName = localized;
      break;
    }
    std::string plain = bundle.objectForInfoDictionaryKey(key).stringValue();
    if (!plain.empty()) {
      app.localizedName = plain;
      break;
    }
  }
  if (app.localizedName.empty()) app.localizedName = foundation::processName();
  return registerCurrentApplication(app, error);
}

std::vector<RunningApplication> runningApplicationsWithBundleIdentifier(const std::string& bundleIdentifier) {
  if (!isValidBundleIdentifier(bundleIdentifier)) return {};
  return scan(&bundleIdentifier);
}

bool isApplicationRunning(const std::string& bundleIdentifier) {
  return !runningApplicationsWithBundleIdentifier(bundleIdentifier).empty();
}

std::vector<RunningApplication> runningApplications() { return scan(nullptr); }

}  // namespace desktop

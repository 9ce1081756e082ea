// Shared test helpers: temporary folders, a temporary home with its own XDG
// folders, environment overrides, child processes, free loopback ports,
// polling, and the real peers tests start themselves.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under $TMPDIR (or /tmp), removed with its contents at the end.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "qx-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// Sets (or, with nullopt, unsets) an environment variable and restores the
// earlier state at the end.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A temporary home: HOME, the XDG data, config, cache, state and runtime
// folders, TMPDIR and the machine-wide root QX_SYSTEM_ROOT all point into one
// temporary folder for the lifetime of the object.
class TempHome {
 public:
  TempHome();
  const std::string& root() const { return dir_.path(); }
  std::string home() const { return dir_ / "home"; }
  std::string dataHome() const { return dir_ / "home/.local/share"; }
  std::string configHome() const { return dir_ / "home/.config"; }
  std::string cacheHome() const { return dir_ / "home/.cache"; }
  std::string stateHome() const { return dir_ / "home/.local/state"; }
  std::string runtimeDir() const { return dir_ / "runtime"; }
  std::string systemRoot() const { return dir_ / "system"; }
  // TMPDIR: also where the TempDirs made meanwhile go.
  std::string temporaryDir() const { return dir_ / "tmp"; }

 private:
  TempDir dir_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

// Creates the folders of a path, like mkdir -p.
void makeDirectories(const std::string& path, unsigned mode = 0755);
void writeFile(const std::string& path, const std::string& contents);
// Appends text and a line end, in one write, to the file that the environment
// variable names (nothing when it is unset): the record test programs keep of
// what they received.
void appendLineToFileNamedBy(const char* environmentVariable, const std::string& text);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// A child process started with an argument vector (never a shell).
class ChildProcess {
 public:
  struct Options {
    std::map<std::string, std::string> environment;  // added to (or replacing in) ours
    std::vector<std::string> unsetEnvironment;
    std::string stdoutPath;  // empty: inherit
    std::string stderrPath;  // empty: inherit
    std::string stdinPath;   // empty: inherit
    std::string workingDirectory;
  };
  ChildProcess() = default;
  ChildProcess(const std::vector<std::string>& argv, const Options& options);
  ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options{}) {}
  ~ChildProcess();  // kills and reaps a child still running
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Waits up to `timeout` for the end; the exit status (as waitpid gives it
  // decoded: exit code, or 128 + signal), or nullopt on timeout.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  bool running();
  void kill(int signal = 15);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Starts a peer program with its standard output in outputPath and waits until
// that output holds `word` (peers print "ready" once they serve). The child is
// not started (started() false) when the word does not come in time.
ChildProcess startPeer(const std::vector<std::string>& argv, const std::string& outputPath,
                       const std::string& word = "ready", std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs a program to its end and gives its exit code and standard output.
struct RunResult {
  int exitCode = -1;
  std::string output;
};
RunResult run(const std::vector<std::string>& argv, const ChildProcess::Options& options = {},
              std::chrono::milliseconds timeout = std::chrono::seconds(60));

// Forks a child that runs `body` as the user "nobody" (uid 65534) for every
// check of its credentials, such as a listener's SO_PEERCRED, while keeping
// root's file access (fsuid 0), so that private folders do not stop it
// first; it exits with body's result (10 when it cannot switch). Needs root.
// The caller reaps the child (waitpid).
pid_t forkAsNobody(const std::function<int()>& body);

// Sends the signal to the process only while it still runs the program of
// that name (the last component of its argv[0]): a process the test did not
// start itself (a service started on demand) may have ended and its pid been
// reused. True when the signal was sent.
bool signalProcessRunning(pid_t pid, const std::string& programName, int signal = 9);

// A TCP (or UDP) port on 127.0.0.1 that was free a moment ago.
int freeLoopbackPort();
int freeLoopbackUDPPort();

// A process's resident memory in bytes (this process's for pid 0), now
// (VmRSS of /proc/PID/status) and at its peak since its start or the last
// resetPeakResidentMemory() (VmHWM); 0 where the kernel does not say.
std::size_t residentMemory(pid_t pid = 0);
std::size_t peakResidentMemory(pid_t pid = 0);
void resetPeakResidentMemory();

// What a sanitizer build holds beyond a program's own memory, to add to a
// test's memory bound: AddressSanitizer keeps freed blocks back to catch
// their use (256 MiB by default), besides its shadow memory and red zones.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kSanitizerMemoryAllowance = std::size_t{384} * 1024 * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr std::size_t kSanitizerMemoryAllowance = std::size_t{384} * 1024 * 1024;
#else
inline constexpr std::size_t kSanitizerMemoryAllowance = 0;
#endif
#else
inline constexpr std::size_t kSanitizerMemoryAllowance = 0;
#endif

// Polls until the predicate holds or the timeout passes.
bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = std::chrono::milliseconds(5));

// A private D-Bus session bus on a socket in its own folder.
class DBusBus {
 public:
  DBusBus();
  ~DBusBus();
  bool ok() const { return pid_ > 0; }
  const std::string& address() const { return address_; }

 protected:
  struct SystemType {};
  // A bus of the system type: the default policy of the machine's system
  // bus (any user may connect and send and receive signals, method calls
  // only to the bus itself), its socket reachable by every user.
  explicit DBusBus(SystemType);

 private:
  void start(const std::vector<std::string>& argv);
  TempDir dir_{"qx-dbus"};
  std::string address_;
  pid_t pid_ = -1;
};

// A private bus of the system type that is also the system bus of this
// process, and of the children it starts, for its lifetime.
class SystemBus : public DBusBus {
 public:
  SystemBus() : DBusBus(SystemType{}), env_("DBUS_SYSTEM_BUS_ADDRESS", address()) {}

 private:
  ScopedEnv env_;
};

// A private bus that is also the session bus of this process, and of the
// children it starts, for its lifetime.
class SessionBus : public DBusBus {
 public:
  SessionBus() : env_("DBUS_SESSION_BUS_ADDRESS", address()) {}

 private:
  ScopedEnv env_;
};

// A private Avahi daemon for DNS-SD, answering on a private system-type bus
// that is DBUS_SYSTEM_BUS_ADDRESS of this process and its children for the
// lifetime: the daemon runs in network and mount namespaces of its own
// (unshare), with only loopback, so nothing leaves the machine. ok() is
// false where the machine lacks avahi-daemon or namespaces.
class AvahiDaemon {
 public:
  AvahiDaemon();
  ~AvahiDaemon();
  bool ok() const { return ok_; }
  // Announces a service (avahi-publish) until the daemon ends; true once the
  // daemon has it. txt holds "key=value" entries.
  bool publish(const std::string& name, const std::string& type, int port, const std::vector<std::string>& txt);

 private:
  TempDir dir_{"qx-avahi"};
  pid_t bus_ = -1;
  ChildProcess daemon_;
  std::vector<ChildProcess> publishers_;
  std::unique_ptr<ScopedEnv> env_;
  bool ok_ = false;
};

// A private X server (Xvfb, 1024 × 768 × 24, no TCP) on a display number it
// picks itself, for programs that show windows. ok() is false where the
// machine lacks Xvfb. environment() is what a GTK program started under it
// needs; the tools (xdotool, xwd) run against it through run().
class XServer {
 public:
  XServer();
  ~XServer() = default;
  bool ok() const { return ok_; }
  const std::string& display() const { return display_; }
  // DISPLAY, GDK_BACKEND=x11, GSK_RENDERER=cairo and GL disabled.
  std::map<std::string, std::string> environment() const;
  // Runs a program against this display.
  RunResult run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // The id of the first mapped window whose title is `title`, waiting for it
  // up to `timeout`; empty when none comes.
  std::string waitForWindow(const std::string& title, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // The whole screen as a PNG file at `path` (xwd, converted by imagemagick).
  bool screenshot(const std::string& path) const;

 private:
  TempDir dir_{"qx-xvfb"};
  ChildProcess server_;
  std::string display_;
  bool ok_ = false;
};

// Points SANE at the named backends only (instant device listing), by writing
// a dll.conf holding them and setting SANE_CONFIG_DIR for the lifetime. The
// default is SANE's "test" backend. "qxtest" is the suite's own test backend
// (built in the build tree): one flatbed that reports the maker's vendor,
// whose device part, vendor and model the environment variables
// QXTEST_SANE_DEVICE, QXTEST_SANE_VENDOR and QXTEST_SANE_MODEL choose;
// LD_LIBRARY_PATH then leads SANE's dll backend to it.
class SaneTestBackend {
 public:
  explicit SaneTestBackend(const std::vector<std::string>& backends = {"test"});
  const std::string& configDir() const { return configDir_; }
  // The folder of the suite's own backend library.
  static std::string ownBackendDirectory();

 private:
  TempDir dir_{"qx-sane"};
  std::string configDir_;
  std::unique_ptr<ScopedEnv> env_;
  std::unique_ptr<ScopedEnv> libraryPath_;
};

}  // namespace testsupport

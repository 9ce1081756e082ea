// Shared test helpers.
#include <algorithm>
#include "testsupport/testsupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Gives tests private folders and environment variables, and starts, watches and stops the real
// programs they talk to. The peers here follow one path: a TempDir holds their files, ChildProcess
// spawns them with output sent to a file there, and waitUntil polls that file until the text that
// means "ready" appears. ScopedEnv changes this process's own environment, which ChildProcess
// copies from environ at each start, so a variable must be set before the child that needs it.
// Cleanup runs in reverse: processes go first, then variables and folders.
extern char** environ;

namespace testsupport {

TempDir::TempDir(const std::string& prefix) {
  // An empty TMPDIR counts as unset. The variable is read at each construction, so a TempHome
  // alive at that moment decides where the folder goes.
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer ending in
  // a null byte.
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed: " + std::string(std::strerror(errno)));
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of a destructor; what could
  // not be removed stays behind.
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // The old value is copied before setenv, which may invalidate the pointer getenv gave. An empty
  // optional means the variable was unset, which the destructor tells apart from one set to an
  // empty text. Two objects for the same name must end in reverse order, or the outer value is
  // lost.
  if (const char* v = std::getenv(name_.c_str())) old_ = v;
  if (value)
    setenv(name_.c_str(), value->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    setenv(name_.c_str(), old_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

// dir_ is created while TMPDIR still has its outer value, so the home itself is not placed inside
// its own tmp folder. env_ is declared after dir_ and so destroyed first: the variables are back
// to normal before the folder disappears.
TempHome::TempHome() : dir_("qx-home") {
  for (auto& p : {home(), dataHome(), configHome(), cacheHome(), stateHome(), systemRoot(), temporaryDir()})
    makeDirectories(p);
  makeDirectories(runtimeDir(), 0700);
  chmod(runtimeDir().c_str(), 0700);
  env_.push_back(std::make_unique<ScopedEnv>("HOME", home()));
  env_.push_back(std::make_unique<ScopedEnv>("XDG_DATA_HOME", dataHome()));
  env_.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", configHome()));
  env_.push_back(std::make_unique<ScopedEnv>("XDG_CACHE_HOME", cacheHome()));
  env_.push_back(std::make_unique<ScopedEnv>("XDG_STATE_HOME", stateHome()));
  env_.push_back(std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", runtimeDir()));
  env_.push_back(std::make_unique<ScopedEnv>("QX_SYSTEM_ROOT", systemRoot()));
  // Scan sessions and other scratch folders of the code under test go with
  // the home instead of piling up in the machine's temporary folder.
  env_.push_back(std::make_unique<ScopedEnv>("TMPDIR", temporaryDir()));
}

// Only the last folder gets the mode, and it gets it even if it already existed: for "a/b/c" with
// 0700, newly made a and b follow the umask and c becomes 0700. Because writeFile calls this with
// the default, it sets the file's parent folder to 0755.
void makeDirectories(const std::string& path, unsigned mode) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) throw std::runtime_error("cannot create " + path + ": " + ec.message());
  chmod(path.c_str(), mode);
}

void writeFile(const std::string& path, const std::string& contents) {
  auto parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) makeDirectories(parent.string());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
  // A failed open is caught here too, since writing to a stream that did not open leaves it in a
  // failed state.
  if (!out) throw std::runtime_error("cannot write " + path);
}

void appendLineToFileNamedBy(const char* environmentVariable, const std::string& text) {
  const char* path = std::getenv(environmentVariable);
  if (!path || !*path) return;
  // O_APPEND places each write at the current end of the file, so several programs can record into
  // the same one.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string line = text + "\n";
  // Normally one pass writes the whole line. A short write continues from where it stopped and an
  // interrupted one is retried; any other failure drops the rest without telling the caller.
  for (std::size_t done = 0; done < line.size();) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// A file that is missing or unreadable gives an empty string, not an error. The polling callers
// depend on this, as they may look before the child has written anything.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// lstat does not follow links, so a symbolic link counts as existing even when its target is gone.
bool fileExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// argv must hold at least the program name. The child's environment is ours, minus
// unsetEnvironment, plus environment, in that order, so a name in both lists ends up set.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (auto& name : options.unsetEnvironment) env.erase(name);
  for (auto& [k, v] : options.environment) env[k] = v;
  std::vector<std::string> envText;
  for (auto& [k, v] : env) envText.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  // Pointers are taken only once envText is complete: a growing vector moves its strings, and
  // short ones keep their text inside the string object.
  for (auto& s : envText) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argvCopy = argv;
  for (auto& s : argvCopy) args.push_back(s.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!options.stdinPath.empty())
    posix_spawn_file_actions_addopen(&actions, 0, options.stdinPath.c_str(), O_RDONLY, 0);
  if (!options.stdoutPath.empty())
    posix_spawn_file_actions_addopen(&actions, 1, options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!options.stderrPath.empty())
    posix_spawn_file_actions_addopen(&actions, 2, options.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order they were added, so relative output paths above are resolved
  // against this process's folder, not against workingDirectory.
  if (!options.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
  // A clean signal state: a test that took signals through a signal source
  // has them blocked, which the child would inherit.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  // Without these flags posix_spawn ignores both signal sets.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawnp returns its error instead of setting errno. A start that fails throws rather than
  // leaving started() false, so optional programs are looked up with "command -v" before they are
  // started.
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
  pid_ = pid;
}

ChildProcess::~ChildProcess() {
  // Once status_ is set the child has been reaped and its pid may belong to another process, so
  // nothing is sent. Otherwise SIGKILL, which cannot be blocked, lets the waitpid below finish.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int st;
    waitpid(pid_, &st, 0);
  }
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_), status_(other.status_) {
  // The emptied source no longer owns the pid, so its destructor does not kill the child that
  // moved.
  other.pid_ = -1;
}

// The child held so far is killed and reaped before the other is taken over, so assigning an empty
// ChildProcess() is a way to stop one.
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    this->~ChildProcess();
    pid_ = other.pid_;
    status_ = other.status_;
    other.pid_ = -1;
  }
  return *this;
}

namespace {
// An exit with code 3 gives 3; an end by SIGTERM (15) gives 128 + 15 = 143. A program that itself
// exits with 143 looks the same.
int decode(int st) { return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0); }
}  // namespace

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  // waitpid hands out a child's status only once, so it is kept for later calls.
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int st;
    // The check comes before the deadline test, so a timeout of 0 still looks once; running()
    // relies on that.
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = decode(st);
      return status_;
    }
    if (r < 0) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// This also reaps a child that has ended and stores its status for a later wait().
bool ChildProcess::running() { return pid_ > 0 && !wait(std::chrono::milliseconds(0)); }

void ChildProcess::kill(int signal) {
  if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

// The child's output file is truncated at the start, so a word left by an earlier run does not
// count. When the word does not come, the local child is killed and reaped as it goes out of
// scope. A peer that exits early is not noticed: the call lasts the full timeout.
ChildProcess startPeer(const std::vector<std::string>& argv, const std::string& outputPath, const std::string& word,
                       std::chrono::milliseconds timeout) {
  ChildProcess::Options options;
  options.stdoutPath = outputPath;
  ChildProcess child(argv, options);
  if (!waitUntil([&] { return readFile(outputPath).find(word) != std::string::npos; }, timeout)) return ChildProcess();
  return child;
}

// Output goes to a file rather than a pipe, so a child with much output cannot block on a full
// pipe, and a daemon that forks away with standard output open does not hold up the call. On
// timeout exitCode is -1 and output has what was written until then. It stays empty if the caller
// named a stdoutPath.
RunResult run(const std::vector<std::string>& argv, const ChildProcess::Options& options,
              std::chrono::milliseconds timeout) {
  TempDir dir("qx-run");
  ChildProcess::Options o = options;
  if (o.stdoutPath.empty()) o.stdoutPath = dir / "stdout";
  ChildProcess child(argv, o);
  RunResult result;
  auto status = child.wait(timeout);
  if (!status) {
    child.kill(SIGKILL);
    child.wait(std::chrono::seconds(5));
    result.exitCode = -1;
  } else {
    result.exitCode = *status;
  }
  if (options.stdoutPath.empty()) result.output = readFile(o.stdoutPath);
  return result;
}

pid_t forkAsNobody(const std::function<int()>& body) {
  pid_t child = ::fork();
  if (child != 0) return child;
  // Keeping 0 as the saved uid is what allows setfsuid(0) afterwards. The order matters, because
  // setresuid also moves the fsuid to the new effective uid. _exit skips the exit handlers and
  // buffered output copied from the parent.
  if (::setresuid(65534, 65534, 0) != 0) ::_exit(10);
  ::setfsuid(0);
  ::_exit(body());
}

bool signalProcessRunning(pid_t pid, const std::string& programName, int signal) {
  // kill() takes 0 and negative numbers as process groups or as every process it may signal, so
  // they must not get through.
  if (pid <= 0) return false;
  std::string commandLine = readFile("/proc/" + std::to_string(pid) + "/cmdline");
  // Arguments in cmdline are separated by null bytes: "/usr/bin/foo", null, "-x" gives
  // "/usr/bin/foo" and then "foo". A process that is gone or a zombie yields an empty text and so
  // no match.
  std::string program = commandLine.substr(0, commandLine.find('\0'));
  std::size_t slash = program.rfind('/');
  if (program.substr(slash == std::string::npos ? 0 : slash + 1) != programName) return false;
  return ::kill(pid, signal) == 0;
}

namespace {
int freeLoopbackPortOfType(int type) {
  int fd = socket(AF_INET, type, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose, and getsockname reads the choice back. The socket is closed
  // before returning, so another program can take the port before the caller's peer binds it.
  addr.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}
}  // namespace

namespace {

// For "VmRSS:   1234 kB" strtoull skips the blanks and stops at the unit, giving 1234, which the
// callers turn into 1263616 bytes. Matching the colon too keeps a longer field name from passing
// for this one.
std::size_t statusKilobytes(pid_t pid, const std::string& field) {
  std::ifstream status(pid ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status"));
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, field.size() + 1, field + ":") == 0) return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10);
  return 0;
}

}  // namespace

std::size_t residentMemory(pid_t pid) { return statusKilobytes(pid, "VmRSS") * 1024; }
std::size_t peakResidentMemory(pid_t pid) { return statusKilobytes(pid, "VmHWM") * 1024; }

void resetPeakResidentMemory() {
  // "5" resets the peak to the current size (Linux 4.0 and later).
  std::ofstream("/proc/self/clear_refs") << "5";
}

int freeLoopbackPort() { return freeLoopbackPortOfType(SOCK_STREAM); }
int freeLoopbackUDPPort() { return freeLoopbackPortOfType(SOCK_DGRAM); }

// The predicate runs at least once, and once more after the last sleep. Time is checked only
// between calls, so a slow predicate can overrun the timeout.
bool waitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (predicate()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}

DBusBus::DBusBus() {
  start({"dbus-daemon", "--session", "--fork", "--nopidfile", "--print-address=1", "--print-pid=1",
         "--address=unix:path=" + (dir_ / "bus.sock")});
}

DBusBus::DBusBus(SystemType) {
  // Other users' processes reach the socket through this folder.
  ::chmod(dir_.path().c_str(), 0755);
  std::string config = dir_ / "system.conf";
  // D-Bus applies the last rule that matches, so the order counts: the final allow reopens calls
  // to the bus itself after method calls were denied in general.
  writeFile(config,
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <type>system</type>\n"
            "  <listen>unix:path=" + (dir_ / "system_bus_socket") + "</listen>\n"
            "  <auth>EXTERNAL</auth>\n"
            "  <policy context=\"default\">\n"
            "    <allow user=\"*\"/>\n"
            "    <deny own=\"*\"/>\n"
            "    <deny send_type=\"method_call\"/>\n"
            "    <allow send_type=\"signal\"/>\n"
            "    <allow send_requested_reply=\"true\" send_type=\"method_return\"/>\n"
            "    <allow send_requested_reply=\"true\" send_type=\"error\"/>\n"
            "    <allow receive_type=\"method_call\"/>\n"
            "    <allow receive_type=\"method_return\"/>\n"
            "    <allow receive_type=\"error\"/>\n"
            "    <allow receive_type=\"signal\"/>\n"
            "    <allow send_destination=\"org.freedesktop.DBus\" send_interface=\"org.freedesktop.DBus\"/>\n"
            "  </policy>\n"
            "</busconfig>\n");
  start({"dbus-daemon", "--config-file=" + config, "--fork", "--nopidfile", "--print-address=1", "--print-pid=1"});
}

// The arguments make dbus-daemon print its address on the first line and its pid on the second.
// With --fork the started process ends and the bus lives on as no child of ours, hence a bare pid.
// On failure pid_ stays -1 and ok() is false.
void DBusBus::start(const std::vector<std::string>& argv) {
  auto result = run(argv, {}, std::chrono::seconds(20));
  if (result.exitCode != 0) return;
  std::istringstream lines(result.output);
  std::string addressLine, pidLine;
  std::getline(lines, addressLine);
  std::getline(lines, pidLine);
  address_ = addressLine;
  pid_ = static_cast<pid_t>(std::atoi(pidLine.c_str()));
}

DBusBus::~DBusBus() {
  if (pid_ > 0) ::kill(pid_, SIGTERM);
}

XServer::XServer() {
  // The qualified name is needed, as the member run() would otherwise be chosen.
  if (testsupport::run({"sh", "-c", "command -v Xvfb"}).exitCode != 0) return;
  // Xvfb picks a free display and writes its number to standard output.
  ChildProcess::Options options;
  options.stdoutPath = dir_ / "display";
  options.stderrPath = dir_ / "xvfb.log";
  server_ = ChildProcess({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
                         options);
  // Waiting for the line end, not just for some text, avoids taking the "1" of a half-written "12"
  // as the display number.
  ok_ = waitUntil([&] { return readFile(dir_ / "display").find('\n') != std::string::npos; }, std::chrono::seconds(10));
  if (!ok_) return;
  std::string number = readFile(dir_ / "display");
  display_ = ":" + number.substr(0, number.find('\n'));
}

std::map<std::string, std::string> XServer::environment() const {
  // Drawn by Cairo, without GL (whose drivers Xvfb has none of).
  return {{"DISPLAY", display_}, {"GDK_BACKEND", "x11"}, {"GSK_RENDERER", "cairo"}, {"GDK_DEBUG", "gl-disable"}};
}

RunResult XServer::run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) const {
  ChildProcess::Options options;
  options.environment = environment();
  return testsupport::run(argv, options, timeout);
}

std::string XServer::waitForWindow(const std::string& title, std::chrono::milliseconds timeout) const {
  std::string id;
  waitUntil(
      [&] {
        // xdotool takes the name as a regular expression. The anchors keep "Scan" from matching
        // "Scan settings", but special characters in a title keep their pattern meaning.
        auto found = run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
        if (found.exitCode != 0) return false;
        id = found.output.substr(0, found.output.find('\n'));
        return !id.empty();
      },
      timeout, std::chrono::milliseconds(50));
  return id;
}

bool XServer::screenshot(const std::string& path) const {
  const std::string xwd = dir_ / "screen.xwd";
  // xwd has to reach the display and so goes through the member run(); convert only turns one file
  // into another.
  if (run({"xwd", "-root", "-silent", "-out", xwd}).exitCode != 0) return false;
  return testsupport::run({"convert", "xwd:" + xwd, "png:" + path}).exitCode == 0 && fileExists(path);
}

AvahiDaemon::AvahiDaemon() {
  std::string socket = dir_ / "system.sock";
  // A bus of the system's kind that lets every name be owned and called.
  writeFile(dir_ / "bus.conf",
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>system</type><listen>unix:path=" + socket + "</listen><auth>EXTERNAL</auth>"
            "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/><allow send_destination=\"*\"/>"
            "<allow receive_sender=\"*\"/></policy></busconfig>\n");
  writeFile(dir_ / "avahi.conf",
            "[server]\nallow-interfaces=lo\nuse-ipv6=no\nenable-dbus=yes\n[wide-area]\nenable-wide-area=no\n"
            "[publish]\npublish-workstation=no\npublish-hinfo=no\n");
  // Running "unshare ... true" tests whether this user may create the namespaces, not just whether
  // the tool exists.
  if (run({"sh", "-c", "command -v avahi-daemon && command -v avahi-publish && unshare -n -m true"}).exitCode != 0)
    return;
  auto bus = run({"dbus-daemon", "--config-file=" + std::string(dir_ / "bus.conf"), "--fork", "--nopidfile",
                  "--print-pid=1"},
                 {}, std::chrono::seconds(20));
  if (bus.exitCode != 0) return;
  bus_ = static_cast<pid_t>(std::atoi(bus.output.c_str()));
  // This must be set before the daemon starts, which inherits it. The bus socket is a file path,
  // so it can be reached from the daemon's separate network namespace.
  env_ = std::make_unique<ScopedEnv>("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + socket);
  // /run on a tmpfs of the mount namespace takes the daemon's pid file.
  ChildProcess::Options options;
  options.stdoutPath = dir_ / "avahi.log";
  options.stderrPath = dir_ / "avahi.log";
  // A new network namespace starts with loopback down, so it is brought up first. exec replaces
  // the shell, so the pid in daemon_ is avahi-daemon's own. The configuration path travels as $1
  // and needs no quoting; the "sh" before it fills $0.
  daemon_ = ChildProcess({"unshare", "-n", "-m", "sh", "-c",
                          "ip link set lo up && mount -t tmpfs tmpfs /run && exec avahi-daemon -f \"$1\" --no-chroot "
                          "--no-drop-root --no-rlimits",
                          "sh", dir_ / "avahi.conf"},
                         options);
  ok_ = waitUntil([&] { return readFile(dir_ / "avahi.log").find("Server startup complete") != std::string::npos; },
                  std::chrono::seconds(10));
}

AvahiDaemon::~AvahiDaemon() {
  // Clients stop before the daemon, and the daemon before the bus they talk over. env_ is restored
  // after this body, when the members are destroyed.
  publishers_.clear();
  daemon_ = ChildProcess();
  if (bus_ > 0) ::kill(bus_, SIGTERM);
}

bool AvahiDaemon::publish(const std::string& name, const std::string& type, int port,
                          const std::vector<std::string>& txt) {
  if (!ok_) return false;
  std::string log = dir_ / ("publish-" + std::to_string(publishers_.size()) + ".log");
  ChildProcess::Options options;
  options.stdoutPath = log;
  options.stderrPath = log;
  std::vector<std::string> argv{"avahi-publish", "-s", name, type, std::to_string(port)};
  argv.insert(argv.end(), txt.begin(), txt.end());
  // The announcement lasts only as long as avahi-publish runs, so the process is kept in the list.
  // It stays there even when this call times out and returns false.
  publishers_.emplace_back(argv, options);
  return waitUntil([&] { return readFile(log).find("Established under name") != std::string::npos; },
                   std::chrono::seconds(10));
}

SaneTestBackend::SaneTestBackend(const std::vector<std::string>& backends) {
  configDir_ = dir_ / "sane";
  std::string conf;
  for (const auto& b : backends) conf += b + "\n";
  writeFile(configDir_ + "/dll.conf", conf);
  env_ = std::make_unique<ScopedEnv>("SANE_CONFIG_DIR", configDir_);
  if (std::find(backends.begin(), backends.end(), "qxtest") != backends.end()) {
    const char* old = std::getenv("LD_LIBRARY_PATH");
    std::string path = ownBackendDirectory();
    // The colon is added only for a non-empty old value, since an empty entry in LD_LIBRARY_PATH
    // means the current folder. The loader reads the variable at program start, so the change
    // reaches children started later.
    if (old && *old) path += std::string(":") + old;
    libraryPath_ = std::make_unique<ScopedEnv>("LD_LIBRARY_PATH", path);
  }
}

std::string SaneTestBackend::ownBackendDirectory() { return QX_SANE_BACKEND_DIR; }

}  // namespace testsupport

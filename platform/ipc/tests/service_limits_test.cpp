// What peers of a service can do to it: many idle connections under a
// process limit (a real service process and a real client process, as
// "nobody" where the test runs as root), too few descriptors, a frame that
// never completes, a peer that takes no replies, and more connections than
// the service serves at once. After each the service still answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <filesystem>

#include "foundation/clock.h"
#include "foundation/run_loop.h"
#include "foundation/thread.h"
#include "foundation/timer.h"
#include "ipc/connection.h"
#include "testsupport/testsupport.h"

// Runs a real service and client as child processes under resource limits, then drives one
// listener inside the test process with raw sockets, to show that idle, stalled or crowding
// connections leave it able to answer. The child processes are judged by exit status and by the
// text in their output files. The in-process listener lives on a run loop thread of its own, where
// each connection that ends raises a counter under a mutex; the test bodies wait on that counter.
// A repeating timer on the same loop records its longest delay, which tells whether the loop was
// ever blocked.
extern char** environ;

using foundation::Value;
using ipc::Arguments;
using namespace std::chrono_literals;

namespace {

// Serves as user and as group number when a child gives up root.
constexpr uid_t kNobody = 65534;

// Tasks (threads) whose real user is uid: what RLIMIT_NPROC counts.
int tasksOfUser(uid_t uid) {
  int count = 0;
  for (const auto& process : std::filesystem::directory_iterator("/proc")) {
    // Processes come and go while /proc is walked, and entries such as /proc/cpuinfo have no task
    // folder. With an error_code, a folder that cannot be opened is skipped instead of throwing.
    std::error_code ignored;
    std::filesystem::path tasks = process.path() / "task";
    if (!std::filesystem::is_directory(tasks, ignored)) continue;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ignored)) {
      std::string status = testsupport::readFile((task.path() / "status").string());
      // The newline ties the match to the start of a line. The pattern is 6 characters long, so at
      // + 6 is the first number after "Uid:", the real user; strtoul stops at the tab behind it.
      auto at = status.find("\nUid:\t");
      if (at != std::string::npos && std::strtoul(status.c_str() + at + 6, nullptr, 10) == uid) ++count;
    }
  }
  return count;
}

struct Limits {
  rlim_t processes = 0;    // RLIMIT_NPROC; 0 keeps ours
  rlim_t descriptors = 0;  // RLIMIT_NOFILE; 0 keeps ours
};

// Starts argv as its own process, with the runtime folder given, its
// standard output in outPath, as "nobody" when asNobody, under the limits.
pid_t spawnLimited(const std::vector<std::string>& argv, const std::string& runtime, bool asNobody, Limits limits,
                   const std::string& outPath) {
  // All allocation happens before fork(): in the child of a process with threads, only
  // async-signal-safe calls are allowed until execve(). The pointer arrays refer into env and
  // argv, so neither may change after they are filled.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0) env.push_back(*e);
  // The inherited entry was left out above, since with two entries of one name it would be open
  // which of them the program reads.
  env.push_back("XDG_RUNTIME_DIR=" + runtime);
  std::vector<char*> envp, args;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (auto& a : const_cast<std::vector<std::string>&>(argv)) args.push_back(a.data());
  args.push_back(nullptr);
  // Opened before the fork, while the process still has its rights: "nobody" could not create a
  // file in the test's folder. O_CLOEXEC closes this descriptor at execve(), but the copies made
  // by dup2() stay open as output and error.
  int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_t pid = ::fork();
  if (pid != 0) {
    ::close(out);
    return pid;
  }
  ::dup2(out, 1);
  ::dup2(out, 2);
  // From here on each failing step ends the child with a status of its own (120, 121, 122 or 127),
  // which the waiting side can tell apart. _exit() keeps the child from running the parent's exit
  // handlers and flushing its stdio buffers a second time.
  rlimit r{};
  if (limits.processes) {
    // The hard limit is lowered too, so that the program, once unprivileged, cannot raise the soft
    // one again.
    r.rlim_cur = r.rlim_max = limits.processes;
    if (::setrlimit(RLIMIT_NPROC, &r) != 0) ::_exit(120);
  }
  if (limits.descriptors) {
    r.rlim_cur = r.rlim_max = limits.descriptors;
    if (::setrlimit(RLIMIT_NOFILE, &r) != 0) ::_exit(121);
  }
  // The user is switched last: without root the process could no longer change its groups.
  if (asNobody && (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                   ::setresuid(kNobody, kNobody, kNobody) != 0))
    ::_exit(122);
  ::execve(args[0], args.data(), envp.data());
  ::_exit(127);
}

// Polls, so a child that hangs costs no more than the timeout; nothing is returned then and the
// child is still to be reaped. A death by signal gives 128 plus its number, as in a shell: SIGKILL
// (9) gives 137.
std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds timeout) {
  int status = 0;
  bool done = testsupport::waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, timeout, 10ms);
  if (!done) return std::nullopt;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(IPCServiceLimits, ManyIdleConnectionsLeaveTheServiceAnswering) {
  const bool root = ::geteuid() == 0;
  const uid_t user = root ? kNobody : ::getuid();
  // The service's user may run 300 tasks (300 more than it runs now, when
  // the test cannot switch to a user of its own).
  const int already = tasksOfUser(user);
  if (root && already > 200) GTEST_SKIP() << "\"nobody\" already runs " << already << " tasks";
  // The kernel counts all tasks of the user, not those of one process. A user of 150 tasks
  // therefore gets a limit of 450, while "nobody" gets a flat 300, of which the skip above leaves
  // at least 100 free.
  const rlim_t processLimit = root ? 300 : static_cast<rlim_t>(already + 300);
  struct Case {
    const char* what;
    Limits limits;
  } const cases[] = {
      {"400 idle connections under ulimit -u 300", {processLimit, 0}},
      {"400 idle connections with 128 descriptors", {0, 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    std::string runtime = dir / "runtime";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    if (root) {
      // With mode 0700 only the owner can use the folder, so it has to belong to the user that
      // both children run as.
      ASSERT_EQ(::chown(runtime.c_str(), kNobody, kNobody), 0);
    }
    std::string service = std::string(QX_IPC_TEST_SERVICES) + "/com.qx.test.Echo";
    pid_t server = spawnLimited({service}, runtime, root, c.limits, dir / "service.out");
    // The echo program prints this after it has begun to listen, so the client cannot come too
    // early.
    ASSERT_TRUE(testsupport::waitUntil(
        [&] { return testsupport::readFile(dir / "service.out").find("ready") != std::string::npos; }, 10s))
        << "the service did not start";
    // The client gets no limits of its own; only the service is squeezed.
    pid_t client = spawnLimited({QX_IPC_TEST_CLIENT, "com.qx.test.Echo", "400"}, runtime, root, {}, dir / "client.out");
    std::optional<int> clientStatus = waitForExit(client, 60s);
    if (!clientStatus) {
      ::kill(client, SIGKILL);
      waitForExit(client, 10s);
    }
    int serviceStatus = -1;
    // Asked before the kill, which would otherwise look like the service's own end. A result of 0
    // means that the child exists and has not ended.
    bool serviceRuns = ::waitpid(server, &serviceStatus, WNOHANG) == 0;
    ::kill(server, SIGKILL);
    waitForExit(server, 10s);
    EXPECT_TRUE(serviceRuns) << "the service ended with status " << serviceStatus << ": "
                             << testsupport::readFile(dir / "service.out");
    // A client that ran out of time has no status, and an empty optional never equals 0.
    EXPECT_EQ(clientStatus, 0) << testsupport::readFile(dir / "client.out");
    // The process number proves that the service started above replied, and not another instance.
    EXPECT_EQ(testsupport::readFile(dir / "client.out"), "answered " + std::to_string(server) + "\n");
  }
}

// ---- one listener in this process

// A raw client socket to a path.
int rawConnect(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Cuts off a path longer than sun_path and still ends it with a zero byte.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Seconds until the peer ends the connection (reading whatever comes),
// or nothing within the timeout.
std::optional<double> secondsUntilClosed(int fd, double timeout) {
  auto start = std::chrono::steady_clock::now();
  // The limit holds for each recv(), not for the whole loop, so a peer that keeps sending extends
  // the wait. Fractions are dropped and 0 would mean no limit at all, so the timeout must be at
  // least 1.
  timeval limit{static_cast<time_t>(timeout), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char buffer[4096];
  ssize_t n;
  while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
  }
  // Only an orderly end of the stream gives 0; a timeout or another error gives -1 and counts as
  // not closed.
  if (n != 0) return std::nullopt;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The frame must fit maxFrameSize(), as the encoded result is used without asking whether there is
// one.
std::string frameBytes(const ipc::Frame& frame) {
  auto bytes = ipc::encodeFrame(frame, ipc::maxFrameSize());
  return std::string(bytes->begin(), bytes->end());
}

// Answers whatever the selector, so a large call brings an equally large reply. One-way messages
// come without a reply function.
class Echo final : public ipc::ExportedObject {
 public:
  void receive(const std::string&, const Arguments& arguments, std::function<void(Arguments)> reply) override {
    if (reply) reply(arguments);
  }
};

// A listener served on a thread's run loop of its own, beside a timer that
// notes how late it fires; and a real client asking it.
class IPCListenerLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    thread_ = foundation::Thread::startWithRunLoop("listener");
    loop_ = thread_->runLoop();
    last_ = std::chrono::steady_clock::now();
    // The timer is made on the loop's own thread. From then on last_ and worstGap_ belong to that
    // thread and need no lock.
    loop_->performAndWait([this] {
      ticker_ = foundation::Timer::scheduled(0.05, true, [this](foundation::Timer&) {
        auto now = std::chrono::steady_clock::now();
        double gap = std::chrono::duration<double>(now - last_).count();
        last_ = now;
        if (gap > worstGap_) worstGap_ = gap;
      });
    });
  }
  void TearDown() override {
    // The listener goes while its loop still runs, and the timer is ended on its own thread. Only
    // then is the thread stopped and joined, because the callbacks use this fixture.
    listener_.reset();
    loop_->performAndWait([this] { ticker_->invalidate(); });
    thread_->stop();
    thread_->waitUntilFinished();
  }
  void listen(std::size_t maxConnections = 0) {
    listener_ = ipc::Listener::listen(
        kName,
        [this](std::shared_ptr<ipc::Connection> c) {
          // Object and handler are in place before resume() lets the connection begin its work.
          c->setExportedObject(std::make_shared<Echo>());
          c->setInvalidationHandler([this] {
            std::lock_guard guard(lock_);
            ++ended_;
            changed_.notify_all();
          });
          c->resume();
        },
        nullptr, {.runLoop = loop_, .maxConnections = maxConnections});
    ASSERT_TRUE(listener_);
    path_ = *ipc::serviceSocketPath(kName);
  }
  int endedConnections() {
    std::lock_guard guard(lock_);
    return ended_;
  }
  // A real request through a client connection; true when it was answered.
  bool answers() {
    auto connection = ipc::Connection::connectionWithServiceName(kName, false);
    connection->resume();
    // Shared with the callbacks, so that a reply arriving after this method gave up does not write
    // to a stack frame that is gone.
    auto state = std::make_shared<std::pair<std::mutex, std::optional<bool>>>();
    auto cv = std::make_shared<std::condition_variable>();
    auto done = [state, cv](bool answered) {
      std::lock_guard guard(state->first);
      state->second = answered;
      cv->notify_all();
    };
    connection->send(
        "echo", {Value(1)}, [done](const Arguments& reply) { done(reply == Arguments{Value(1)}); },
        [done](const foundation::Error&) { done(false); }, 10);
    std::unique_lock guard(state->first);
    cv->wait_for(guard, 20s, [&] { return state->second.has_value(); });
    guard.unlock();
    // Its connection at the service ends before the next case.
    int ended = endedConnections();
    connection->invalidate();
    // Waiting for the service's side to end keeps this connection out of the count that the next
    // case starts from.
    std::unique_lock endedGuard(lock_);
    changed_.wait_for(endedGuard, 10s, [&] { return ended_ > ended; });
    std::lock_guard again(state->first);
    return state->second.value_or(false);
  }
  double worstTimerGap() {
    double worst = 0;
    // Read on the thread that writes it, in place of a lock.
    loop_->performAndWait([&] { worst = worstGap_; });
    return worst;
  }

  static constexpr const char* kName = "com.qx.test.Limits";
  testsupport::TempHome home;
  std::shared_ptr<foundation::Thread> thread_;
  std::shared_ptr<foundation::RunLoop> loop_;
  std::shared_ptr<foundation::Timer> ticker_;
  std::chrono::steady_clock::time_point last_;
  double worstGap_ = 0;
  std::unique_ptr<ipc::Listener> listener_;
  std::string path_;
  // Guards ended_, which the loop thread raises and the test thread reads; changed_ is signalled
  // with each raise.
  std::mutex lock_;
  std::condition_variable changed_;
  int ended_ = 0;
};

TEST_F(IPCListenerLimits, AFrameOrAWriteLeftUnfinishedIsClosedWithinTheLimit) {
  testsupport::ScopedEnv limit("QX_IPC_FRAME_TIME_LIMIT", "0.5");
  listen();
  // 16 MiB of payload come back as a reply that socket buffers do not hold, so the service's write
  // stays unfinished while the client reads nothing.
  std::string whole = frameBytes({ipc::FrameKind::Call, 1, "echo", {Value(foundation::Data(16 << 20, 7))}});
  struct Case {
    const char* what;
    std::string bytes;
  } const cases[] = {
      {"half a frame", frameBytes({ipc::FrameKind::Message, 0, "echo", {Value(1)}}).substr(0, 10)},
      {"only part of a length", std::string("\0\0", 2)},
      {"a whole call whose reply is never taken", whole},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Taken before connecting, so an end that comes before the wait below is still seen as a rise.
    int before = endedConnections();
    int fd = rawConnect(path_);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
    std::unique_lock guard(lock_);
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(changed_.wait_for(guard, 10s, [&] { return ended_ > before; }));
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    guard.unlock();
    EXPECT_LT(took, 3.0);
    EXPECT_TRUE(secondsUntilClosed(fd, 5).has_value());
    ::close(fd);
    EXPECT_TRUE(answers());
  }
  // The timer is due every 0.05 s. A loop that sat blocked through the 0.5 s frame limit would
  // show up here.
  EXPECT_LT(worstTimerGap(), 0.5);
}

TEST_F(IPCListenerLimits, AtTheLimitTheConnectionQuietTheLongestMakesRoom) {
  listen(4);
  std::vector<int> idle;
  for (int i = 0; i < 4; ++i) {
    idle.push_back(rawConnect(path_));
    // Waiting after each connect fixes the order of arrival, so that idle[0] is surely the one
    // quiet the longest.
    ASSERT_TRUE(testsupport::waitUntil([&] { return listener_->connectionCount() == idle.size(); }, 10s));
  }
  // The first, quiet the longest, goes; the others stay.
  EXPECT_TRUE(answers());
  EXPECT_EQ(listener_->evictedConnections(), 1u);
  EXPECT_TRUE(secondsUntilClosed(idle[0], 5).has_value());
  for (std::size_t i = 1; i < idle.size(); ++i) {
    char byte;
    // An open connection with nothing to read gives -1 and EAGAIN; a closed one would give 0.
    EXPECT_EQ(::recv(idle[i], &byte, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
  }
  for (int fd : idle) ::close(fd);
  EXPECT_LT(worstTimerGap(), 0.5);
}

TEST_F(IPCListenerLimits, ConnectionsWithFramesUnderWayAreNotEndedToMakeRoom) {
  testsupport::ScopedEnv limit("QX_IPC_FRAME_TIME_LIMIT", "1");
  listen(2);
  std::string half = frameBytes({ipc::FrameKind::Message, 0, "echo", {Value(1)}}).substr(0, 8);
  std::vector<int> busy;
  for (int i = 0; i < 2; ++i) {
    busy.push_back(rawConnect(path_));
    ASSERT_EQ(::send(busy.back(), half.data(), half.size(), MSG_NOSIGNAL), static_cast<ssize_t>(half.size()));
    ASSERT_TRUE(testsupport::waitUntil([&] { return listener_->connectionCount() == busy.size(); }, 10s));
  }
  // The request waits until the unfinished frames' limit frees the places.
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(answers());
  // The limit of 1 s began to run when the halves were sent, before start was taken, so only half
  // of it is demanded.
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.5);
  // Connections ended by the frame limit do not count as evicted.
  EXPECT_EQ(listener_->evictedConnections(), 0u);
  for (int fd : busy) {
    EXPECT_TRUE(secondsUntilClosed(fd, 5).has_value());
    ::close(fd);
  }
}

}  // namespace

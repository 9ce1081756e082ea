// Dispatch sources on real descriptors, files and signals: read and write
// sources, the file-event source's table of what can happen to a path, and
// signal sources in this process and in a program of their own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clock_fixture.h"
#include "foundation/dispatch.h"
#include "foundation/dispatch_source.h"
#include "foundation/error.h"
#include "foundation/process.h"
#include "foundation/run_loop.h"
#include "temp_folder.h"
#include "testsupport/testsupport.h"

using namespace foundation;
using foundation::testing::eventually;
using testsupport::ChildProcess;
using testsupport::readFile;
using testsupport::startPeer;
using testsupport::TempDir;

namespace {

// Used before checking that something did not happen: it gives an unwanted call 30 ms of real time
// to show up.
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

// Runs the main run loop until `done` holds, for at most `seconds`.
bool runMainUntil(const std::function<bool()>& done, double seconds = 5.0) {
  // The steady clock keeps the limit independent of changes to the system time. The condition is
  // tested before the limit, so one that already holds gives true even when no time is left.
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Short slices of 10 ms let the loop notice a condition that another thread makes true without
    // waking the main run loop.
    RunLoop::main()->runMode(kDefaultRunLoopMode, Date::now().addingTimeInterval(0.01), true);
  }
  return true;
}

// Truncates and rewrites the file in place, or creates it. The stream closes at the end of the
// function, so the text has reached the file when the call returns.
void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// ---- read and write sources

TEST(DispatchDescriptorSource, ReadSourceIsLevelTriggeredAndSuspendable) {
  int fds[2];
  // Non-blocking, so a read that finds the pipe empty returns at once instead of holding up the
  // queue.
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  auto queue = DispatchQueue::createSerial("com.qx.test.read-source");
  auto source = DispatchSource::createRead(fds[0], queue);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->kind(), DispatchSource::Kind::Read);
  EXPECT_EQ(source->descriptor(), fds[0]);
  // The handler runs on the queue's thread while the test looks at its results, so both sides take
  // this lock.
  std::mutex mutex;
  std::string got;
  std::vector<unsigned long> waiting;
  std::atomic<bool> closed{false};
  // One byte per call: the rest is announced again.
  source->setEventHandler([&] {
    char c;
    std::lock_guard<std::mutex> g(mutex);
    // data() is taken before the read and tells how many bytes wait. With "abc" in the pipe and
    // one byte read per call, the calls record 3, 2 and 1.
    waiting.push_back(source->data());
    if (::read(fds[0], &c, 1) == 1) got.push_back(c);
  });
  // The descriptor is closed here and not right after cancel(), because the source may still be
  // using it until this handler runs; a number closed too early could be given to another file.
  source->setCancelHandler([&] {
    ::close(fds[0]);
    closed = true;
  });
  // Written while the source is still suspended, so all three bytes are waiting when it is
  // resumed.
  ASSERT_EQ(::write(fds[1], "abc", 3), 3);
  settle();
  {
    std::lock_guard<std::mutex> g(mutex);
    EXPECT_TRUE(got.empty());  // a new source is suspended
  }
  source->resume();
  EXPECT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> g(mutex);
    return got == "abc";
  }));
  {
    std::lock_guard<std::mutex> g(mutex);
    EXPECT_EQ(waiting, (std::vector<unsigned long>{3, 2, 1}));
  }

  source->suspend();
  // The byte stays in the pipe while the source is suspended and is announced after the next
  // resume, so nothing is lost: "abc" becomes "abcd".
  ASSERT_EQ(::write(fds[1], "d", 1), 1);
  settle();
  {
    std::lock_guard<std::mutex> g(mutex);
    EXPECT_EQ(got, "abc");
  }
  source->resume();
  EXPECT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> g(mutex);
    return got == "abcd";
  }));

  source->cancel();
  // Cancelling only asks for the end; the handler runs later on the queue, so the test waits for
  // it before it closes the other end and its locals go away.
  EXPECT_TRUE(eventually([&] { return closed.load(); }));
  EXPECT_TRUE(source->isCancelled());
  ::close(fds[1]);
}

// The cancel handler, which closes the descriptor, waits for a handler call
// under way, also on the concurrent global queue.
TEST(DispatchDescriptorSource, CancelHandlerWaitsForTheRunningCall) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
  // A concurrent queue would let the cancel handler start beside the event handler, so only the
  // source itself can keep the two in order.
  auto source = DispatchSource::createRead(fds[0], DispatchQueue::global());
  std::atomic<bool> inHandler{false};
  std::atomic<bool> release{false};
  std::atomic<bool> handlerDone{false};
  std::atomic<bool> cancelRan{false};
  std::atomic<bool> cancelAfterHandler{false};
  source->setEventHandler([&] {
    inHandler = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    handlerDone = true;
  });
  source->setCancelHandler([&] {
    // Samples the flag as the very first step: had this handler started too early, false would be
    // kept for the check at the end.
    cancelAfterHandler = handlerDone.load();
    ::close(fds[0]);
    // Set last, so once the test sees it, cancelAfterHandler has its final value.
    cancelRan = true;
  });
  source->resume();
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  ASSERT_TRUE(eventually([&] { return inHandler.load(); }));
  source->cancel();
  settle();
  // The event handler is still held by the release flag, so the cancel handler must not have run,
  // although cancel() has returned.
  EXPECT_FALSE(cancelRan.load());
  release = true;
  EXPECT_TRUE(eventually([&] { return cancelRan.load(); }));
  EXPECT_TRUE(cancelAfterHandler.load());
  ::close(fds[1]);
}

TEST(DispatchDescriptorSource, WriteSourceFollowsTheRoomInTheSocket) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
  auto queue = DispatchQueue::createSerial("com.qx.test.write-source");
  auto source = DispatchSource::createWrite(fds[1], queue);
  std::atomic<int> calls{0};
  std::atomic<long> written{0};
  // Fills the socket until a write fails for lack of room. This relies on SOCK_NONBLOCK: on a
  // blocking socket the last write would never return and the queue would be stuck.
  source->setEventHandler([&] {
    ++calls;
    char chunk[4096] = {};
    for (;;) {
      ssize_t n = ::write(fds[1], chunk, sizeof chunk);
      if (n <= 0) break;
      written += n;
    }
  });
  source->resume();
  ASSERT_TRUE(eventually([&] { return calls.load() >= 1; }));
  settle();
  // The count after a quiet spell is the base for both checks: it must stay the same while the
  // socket is full and rise once the other end has been read.
  int full = calls.load();
  settle();
  EXPECT_EQ(calls.load(), full);  // no room: not writable, no calls
  char sink[65536];
  // Reading makes room, so the handler may already be writing again during this loop; it ends at
  // the first read that finds nothing.
  while (::read(fds[0], sink, sizeof sink) > 0) {
  }
  EXPECT_TRUE(eventually([&] { return calls.load() > full; }));
  source->cancel();
  // An empty block on the serial queue returns only after the blocks queued before it, so a
  // handler call under way is over before the descriptors are closed.
  queue->sync([] {});
  ::close(fds[0]);
  ::close(fds[1]);
}

// ---- file events

struct FileCase {
  const char* what;
  unsigned long mask;
  // Acts on the watched file at folder/sub/watched.
  std::function<void(const std::string& folder, const std::string& path, std::vector<int>& heldOpen)> act;
  // The exact bits of the one call expected, already limited to those in the mask.
  unsigned long expected;
  const char* renamedTo;  // relative to folder, "" for none
};

constexpr unsigned long kAll = kFileEventDelete | kFileEventWrite | kFileEventRename | kFileEventReplace;

// The path, the events and the new names are shared between a test and its source's handler. They
// need no lock, because the handler runs on the main queue and so only while the test runs the
// main run loop.
class DispatchFileEvents : public ::testing::Test {
 protected:
  // The file has to exist before watch() is called, since a missing path gives no source.
  void SetUp() override {
    std::filesystem::create_directory(folder / "sub");
    writeText(path, "original");
  }

  // Watches the path on the main queue and records what each call reports.
  std::shared_ptr<DispatchSource> watch(unsigned long mask) {
    Error error;
    auto source = DispatchSource::createFileEvents(path, mask, DispatchQueue::main(), &error);
    EXPECT_NE(source, nullptr) << error.localizedDescription();
    // An ASSERT would not compile in a function that returns a value, so the failure is recorded
    // above and null is returned by hand.
    if (!source) return nullptr;
    // The handler holds a plain pointer. A shared one would make the source own itself through its
    // handler and never be freed.
    source->setEventHandler([this, raw = source.get()] {
      // Both vectors grow by one entry per call, so the same index in each belongs to the same
      // call.
      events.push_back(raw->data());
      renamed.push_back(raw->renamedPath());
    });
    source->resume();
    return source;
  }

  // Must stay declared before path, whose initializer uses it.
  TempFolder folder;
  std::string path = folder / "sub/watched";
  std::vector<unsigned long> events;
  std::vector<std::string> renamed;
};

TEST_F(DispatchFileEvents, EachEndOfTheFileIsAnnouncedOnceOnTheMainQueue) {
  const FileCase cases[] = {
      {"deleted", kAll, [](auto&, auto& p, auto&) { ::unlink(p.c_str()); }, kFileEventDelete, ""},
      {"deleted while another process holds it open", kAll,
       [](auto&, auto& p, auto& held) {
         // The open descriptor keeps the file's data alive after the unlink, so the deletion has
         // to be noticed from the name going away and not from the file being freed. The test
         // closes it after its checks.
         held.push_back(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
         ::unlink(p.c_str());
       },
       kFileEventDelete, ""},
      {"renamed in its folder", kAll,
       [](auto& f, auto& p, auto&) { ::rename(p.c_str(), (f + "/sub/renamed").c_str()); }, kFileEventRename,
       "sub/renamed"},
      {"moved to another folder", kAll,
       [](auto& f, auto& p, auto&) {
         // Leaving the folder counts as a deletion and gives no new name; only a rename within the
         // same folder is reported as a rename.
         std::filesystem::create_directory(f + "/elsewhere");
         ::rename(p.c_str(), (f + "/elsewhere/watched").c_str());
       },
       kFileEventDelete, ""},
      {"replaced by an atomic save", kAll,
       [](auto& f, auto& p, auto&) {
         // An atomic save writes a second file and renames it over the first. The old file is gone
         // and a new one has its name, hence both bits.
         writeText(f + "/sub/.watched.tmp", "new");
         ::rename((f + "/sub/.watched.tmp").c_str(), p.c_str());
       },
       kFileEventDelete | kFileEventReplace, ""},
      {"replaced, watched for deletion and rename only", kFileEventDelete | kFileEventRename,
       [](auto& f, auto& p, auto&) {
         // The same steps as in the case before, but without the replace bit in the mask only the
         // deletion is left to report.
         writeText(f + "/sub/.watched.tmp", "new");
         ::rename((f + "/sub/.watched.tmp").c_str(), p.c_str());
       },
       kFileEventDelete, ""},
      {"unlinked while another link remains", kAll,
       [](auto& f, auto& p, auto&) {
         ::link(p.c_str(), (f + "/second-link").c_str());
         ::unlink(p.c_str());
       },
       kFileEventDelete, ""},
      {"its folder renamed", kAll,
       [](auto& f, auto&, auto&) { ::rename((f + "/sub").c_str(), (f + "/moved").c_str()); }, kFileEventDelete, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder for each case, so leftovers such as a renamed file cannot disturb the next one.
    TempFolder f;
    std::filesystem::create_directory(f / "sub");
    // watch() reads this member, so it has to point into the new folder before the call.
    path = f / "sub/watched";
    writeText(path, "original");
    events.clear();
    renamed.clear();
    auto source = watch(c.mask);
    ASSERT_NE(source, nullptr);
    std::vector<int> held;
    c.act(f.path(), path, held);
    EXPECT_TRUE(runMainUntil([&] { return !events.empty(); }));
    // Whatever happens at the path afterwards is no longer reported.
    writeText(path, "a new file at the path");
    settle();
    // The condition never holds, so the loop runs for the full 50 ms and delivers any late call,
    // which would raise the count above one.
    runMainUntil([] { return false; }, 0.05);
    // Stops here if the count is wrong, as the lines below index the first entry of both vectors.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], c.expected);
    // An empty renamedTo expects an empty path; "sub/renamed" expects the full path inside this
    // case's folder.
    EXPECT_EQ(renamed[0], *c.renamedTo ? f / c.renamedTo : std::string());
    for (int fd : held) ::close(fd);
  }
}

TEST_F(DispatchFileEvents, WritesAreReportedUntilTheFileGoes) {
  auto source = watch(kAll);
  // Attribute changes and other names in the folder are not events.
  ::chmod(path.c_str(), 0600);
  writeText(folder / "sub/other", "x");
  ::rename((folder / "sub/other").c_str(), (folder / "sub/other2").c_str());
  ::unlink((folder / "sub/other2").c_str());
  { std::ofstream(path, std::ios::app) << " and more"; }
  ASSERT_TRUE(runMainUntil([&] { return !events.empty(); }));
  // The first report is the append, so the mode change and the work on the other name were not
  // announced ahead of it.
  EXPECT_EQ(events[0], kFileEventWrite);
  { std::ofstream(path, std::ios::app) << " and more"; }
  ASSERT_TRUE(runMainUntil([&] { return events.size() >= 2; }));
  ::unlink(path.c_str());
  ASSERT_TRUE(runMainUntil([&] { return events.back() & kFileEventDelete; }));
  // Each call reports only what is new: the writes announced before do not show up again beside
  // the deletion.
  EXPECT_EQ(events.back(), kFileEventDelete);

  // A source watching writes only tells nothing of the deletion.
  writeText(path, "again");
  auto writesOnly = watch(kFileEventWrite);
  // Counted after the file has been written again and the new source is in place, so only the
  // unlink below could add to it.
  std::size_t before = events.size();
  ::unlink(path.c_str());
  settle();
  runMainUntil([] { return false; }, 0.05);
  EXPECT_EQ(events.size(), before);
}

TEST_F(DispatchFileEvents, AMissingPathGivesNoSource) {
  Error error;
  EXPECT_EQ(DispatchSource::createFileEvents(folder / "missing", kAll, DispatchQueue::main(), &error), nullptr);
  EXPECT_EQ(error.domain(), kPOSIXErrorDomain);
  EXPECT_EQ(error.code(), ENOENT);
}

// Every open inotify instance shows up under /proc/self/fd as a link to "anon_inode:inotify", so
// counting these links gives the number this process holds.
int openInotifyInstances() {
  int count = 0;
  for (auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    // A descriptor can be closed between the listing and this read; with an error code such an
    // entry is skipped instead of throwing.
    std::error_code ec;
    auto target = std::filesystem::read_symlink(entry.path(), ec);
    if (!ec && target.string() == "anon_inode:inotify") ++count;
  }
  return count;
}

// A source keeps its inotify instance (of which a user has few) only while
// it watches: cancelling it or the end of the file gives it back.
TEST_F(DispatchFileEvents, TheWatchIsGivenBackOnCancelAndAtTheEnd) {
  // Other code in the process may hold instances of its own, so the checks compare with this
  // number and not with zero.
  int before = openInotifyInstances();
  std::vector<std::shared_ptr<DispatchSource>> sources;
  int cancelled = 0;
  for (int i = 0; i < 5; ++i) {
    sources.push_back(watch(kAll));
    sources.back()->setCancelHandler([&] { ++cancelled; });
  }
  EXPECT_EQ(openInotifyInstances(), before + 5);
  for (auto& s : sources) s->cancel();
  EXPECT_TRUE(runMainUntil([&] { return cancelled == 5; }));
  // Polled, so the test does not depend on the instance being closed by the time the cancel
  // handlers have run.
  EXPECT_TRUE(eventually([&] { return openInotifyInstances() == before; }));

  // This second round never cancels: the end of the file alone must give the instance back.
  auto source = watch(kAll);
  EXPECT_EQ(openInotifyInstances(), before + 1);
  ::unlink(path.c_str());
  EXPECT_TRUE(runMainUntil([&] { return !events.empty(); }));
  EXPECT_TRUE(eventually([&] { return openInotifyInstances() == before; }));
}

// ---- signals

TEST(DispatchSignalSource, RefusesSignalsItCannotTake) {
  // 0 is no signal, SIGKILL and SIGSTOP cannot be caught, the next four report a fault of the
  // running thread itself, and 999 is out of range.
  for (int signal : {0, SIGKILL, SIGSTOP, SIGSEGV, SIGBUS, SIGFPE, SIGILL, 32, 999}) {
    Error error;
    EXPECT_EQ(DispatchSource::createSignal(signal, DispatchQueue::main(), &error), nullptr) << signal;
    EXPECT_EQ(error.code(), EINVAL) << signal;
  }
}

// A signal caught on a thread that was started before the source (and so
// does not block it) reaches the source too, as does one sent to the
// process; a program started afterwards does not inherit the blocked signal.
TEST(DispatchSignalSource, TakesSignalsFromEarlierThreadsAndLeavesChildrenAlone) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  // This thread only sleeps until the end of the test. It has to start before the source is
  // created, so that it does not inherit a signal mask with SIGUSR1 blocked.
  std::thread early([&] {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return done; });
  });
  auto queue = DispatchQueue::createSerial("com.qx.test.signals");
  auto source = DispatchSource::createSignal(SIGUSR1, queue);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->signalNumber(), SIGUSR1);
  std::atomic<unsigned long> received{0};
  // Adds up the counts, so the total is right even if one call stands for several signals.
  source->setEventHandler([&] { received += source->data(); });
  source->resume();

  ASSERT_EQ(::pthread_kill(early.native_handle(), SIGUSR1), 0);
  // Waits for the first signal before sending the second, because ordinary signals of one number
  // that are pending together are merged into one.
  EXPECT_TRUE(eventually([&] { return received.load() == 1; }));
  ASSERT_EQ(::kill(::getpid(), SIGUSR1), 0);
  EXPECT_TRUE(eventually([&] { return received.load() == 2; }));

  pid_t child = spawnProcess({"sleep", "30"});
  ASSERT_GT(child, 0);
  ::kill(child, SIGUSR1);  // its default action ends it
  int status = 0;
  // Had the child inherited a blocked SIGUSR1, sleep would run its 30 seconds and exit normally,
  // and the check for death by signal would fail.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGUSR1);

  std::atomic<bool> cancelled{false};
  source->setCancelHandler([&] { cancelled = true; });
  source->cancel();
  EXPECT_TRUE(eventually([&] { return cancelled.load(); }));
  {
    // Changed under the lock, so the thread cannot miss the wake-up between testing the flag and
    // going to sleep.
    std::lock_guard<std::mutex> g(m);
    done = true;
  }
  cv.notify_all();
  // The thread uses the mutex, the condition variable and the flag of this function, so it must
  // end before they do.
  early.join();
}

// A program of its own: its main queue receives SIGTERM (status 1) or SIGINT
// (status 0) and runs the handler.
TEST(DispatchSignalSource, AProgramsMainQueueTakesSigtermAndSigint) {
  TempDir dir("qx-signal-probe");
  for (auto [signal, name, status] : {std::tuple{SIGTERM, "SIGTERM", 1}, {SIGINT, "SIGINT", 0}}) {
    SCOPED_TRACE(name);
    std::string out = dir / (std::string(name) + ".out");
    ChildProcess probe = startPeer({QX_SIGNAL_PROBE}, out);
    ASSERT_TRUE(probe.started());
    probe.kill(signal);
    auto exit = probe.wait(std::chrono::seconds(10));
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, status);
    // The name in the output shows that the program's handler ran, beyond its exit status.
    EXPECT_NE(readFile(out).find(name), std::string::npos);
  }
}

}  // namespace

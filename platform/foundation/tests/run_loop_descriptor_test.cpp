// Run loops waiting on descriptors (socket pairs, pipes, inotify) and being
// woken while they wait; run-loop observers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "clock_fixture.h"
#include "foundation/run_loop.h"
#include "foundation/run_loop_observer.h"
#include "foundation/run_loop_source.h"
#include "foundation/thread.h"
#include "foundation/timer.h"
#include "temp_folder.h"

using namespace foundation;
using foundation::testing::eventually;
using foundation::testing::ManualClockTest;
using foundation::testing::realSecondsSince;

namespace {

// Both ends of a pipe or socket pair, closed at the end of the test.
struct Ends {
  // A field of -1 means that this end is not held, and the destructor passes over it. A test that
  // closes an end by hand sets the field back to -1, because the kernel may hand the same number
  // to the next descriptor opened and a second close would hit that one.
  int read = -1;
  int write = -1;
  ~Ends() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

// Both ends are non-blocking, which drain() relies on. The returned value is built straight in the
// caller's variable, so no temporary closes the pair on the way out. A copy of an Ends would close
// the same two numbers a second time.
Ends makePipe() {
  int fds[2];
  EXPECT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  return Ends{fds[0], fds[1]};
}

// Either end of a socket pair can be read and written. The field names only give the role that
// each end plays in a test.
Ends makeSocketPair() {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
  return Ends{fds[0], fds[1]};
}

// Reads until read() returns 0 or less, so an empty descriptor, end of file and an error all end
// the loop alike and the caller can't tell them apart. The descriptor must be non-blocking: with
// three bytes waiting, the first read returns 3 and the second fails at once instead of blocking.
std::string drain(int fd) {
  std::string got;
  char buffer[256];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

using RunLoopDescriptors = ManualClockTest;

// A socket pair, a pipe and an inotify watch, all in one mode: each is
// served in that mode and left alone in another.
TEST_F(RunLoopDescriptors, ServedInTheirModeAndNotInAnother) {
  TempFolder folder;
  Ends socket = makeSocketPair();
  Ends pipe = makePipe();
  // An inotify instance has a single descriptor, so write stays -1 and is not closed.
  Ends notify;
  notify.read = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(notify.read, 0);
  ASSERT_GE(::inotify_add_watch(notify.read, folder.path().c_str(), IN_CREATE), 0);

  auto loop = RunLoop::current();
  std::vector<std::string> served;
  std::vector<std::shared_ptr<RunLoopSource>> sources;
  for (auto [name, fd] : {std::pair{"socket", socket.read}, {"pipe", pipe.read}, {"inotify", notify.read}}) {
    // The handler runs after the loop variables are gone, so it holds its own copies of the name
    // and the descriptor. The vector of names is held by reference and must outlive the source.
    auto source = RunLoopSource::createForDescriptor(fd, DescriptorEvents::Readable,
                                                     [&, name = std::string(name), fd = fd](DescriptorEvents found) {
                                                       EXPECT_TRUE(hasEvent(found, DescriptorEvents::Readable));
                                                       // Reading the descriptor empty ends its readiness,
                                                       // so the next pass does not report it again. The
                                                       // name is recorded only if bytes came out.
                                                       if (!drain(fd).empty()) served.push_back(name);
                                                     });
    loop->addSource(source, "fd-served");
    sources.push_back(source);
  }
  // This timer never comes due. It is there so that "fd-other" is not empty, as an empty mode
  // would return Finished at once and show nothing about the descriptors.
  auto keep = Timer::create(Date::distantFuture(), 0, false, [](Timer&) {});
  loop->addTimer(keep, "fd-other");

  ASSERT_EQ(::write(socket.write, "s", 1), 1);
  ASSERT_EQ(::write(pipe.write, "p", 1), 1);
  {
    // Creating a file in the watched folder queues the inotify event, so all three descriptors are
    // ready before the first run.
    std::FILE* f = std::fopen((folder / "new").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }

  EXPECT_EQ(loop->runMode("fd-other", clock->now().addingTimeInterval(5)), RunResult::TimedOut);
  EXPECT_TRUE(served.empty());

  // Without the last argument the run goes on after a source was handled, so a single run serves
  // all three. The sources stay in the mode, hence TimedOut at the deadline and not Finished.
  EXPECT_EQ(loop->runMode("fd-served", clock->now().addingTimeInterval(5)), RunResult::TimedOut);
  // The order in which descriptors ready together are served is not part of the test.
  std::sort(served.begin(), served.end());
  EXPECT_EQ(served, (std::vector<std::string>{"inotify", "pipe", "socket"}));

  // Invalidated sources leave the mode, which makes the last run find it empty.
  for (auto& s : sources) s->invalidate();
  keep->invalidate();
  EXPECT_EQ(loop->runMode("fd-served", clock->now().addingTimeInterval(5)), RunResult::Finished);
}

// Level-triggered: a ready descriptor that is not read is reported again on
// every pass; pausing stops that; a hang-up reads as end of file; a writable
// end reports Writable; a descriptor closed under the source is reported
// once and then left alone.
TEST_F(RunLoopDescriptors, ReadinessIsLevelTriggeredAndCanBePaused) {
  auto loop = RunLoop::current();
  Ends pipe = makePipe();
  int calls = 0;
  DescriptorEvents last = DescriptorEvents::None;
  // The handler leaves the byte in the pipe on purpose, so that the descriptor stays ready from
  // one run to the next.
  auto source = RunLoopSource::createForDescriptor(pipe.read, DescriptorEvents::Readable, [&](DescriptorEvents found) {
    ++calls;
    last = found;
  });
  loop->addSource(source, "fd-level");
  ASSERT_EQ(::write(pipe.write, "x", 1), 1);
  // With true as the last argument a run returns after one handled source, so three runs over the
  // one unread byte must give three calls.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(loop->runMode("fd-level", clock->now().addingTimeInterval(1), true), RunResult::HandledSource);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(last, DescriptorEvents::Readable);

  // With no events asked for, the source stays in the mode but is not served, although the byte is
  // still in the pipe. The run therefore times out and does not return Finished.
  source->setDescriptorEvents(DescriptorEvents::None);
  EXPECT_EQ(loop->runMode("fd-level", clock->now().addingTimeInterval(1), true), RunResult::TimedOut);
  EXPECT_EQ(calls, 3);

  source->setDescriptorEvents(DescriptorEvents::Readable);
  // The byte has to go before the write end is closed. Otherwise the descriptor would be readable
  // because of the data, and the hang-up would not be tested by itself.
  drain(pipe.read);
  ::close(pipe.write);
  pipe.write = -1;
  EXPECT_EQ(loop->runMode("fd-level", clock->now().addingTimeInterval(1), true), RunResult::HandledSource);
  EXPECT_EQ(last, DescriptorEvents::Readable | DescriptorEvents::Error);  // hang-up: read gives end of file
  source->invalidate();

  Ends socket = makeSocketPair();
  // Nothing was sent yet, so the socket's send buffer has room and the end is writable on the
  // first pass.
  auto writer = RunLoopSource::createForDescriptor(socket.write, DescriptorEvents::Writable,
                                                   [&](DescriptorEvents found) { last = found; });
  loop->addSource(writer, "fd-level");
  EXPECT_EQ(loop->runMode("fd-level", clock->now().addingTimeInterval(1), true), RunResult::HandledSource);
  EXPECT_EQ(last, DescriptorEvents::Writable);

  // Closed while watched: reported once as an error, then paused.
  ::close(socket.write);
  socket.write = -1;
  calls = 0;
  // Leaves the mode empty before the next source is added, so the results below come from that
  // source alone.
  writer->invalidate();
  // Made while the descriptor is open and added after it was closed, so the first wait already
  // meets a number that is no longer open. No descriptor may be opened in between, since it could
  // be given the same number.
  auto stale = RunLoopSource::createForDescriptor(pipe.read, DescriptorEvents::Readable, [&](DescriptorEvents found) {
    ++calls;
    last = found;
  });
  ::close(pipe.read);
  pipe.read = -1;
  loop->addSource(stale, "fd-level");
  EXPECT_EQ(loop->runMode("fd-level", clock->now().addingTimeInterval(1), true), RunResult::HandledSource);
  EXPECT_EQ(last, DescriptorEvents::Error);
  // After the one report the source has set its own events to None, as the check of
  // descriptorEvents() shows. It is still in the mode, so this run times out with calls at 1.
  EXPECT_EQ(loop->runMode("fd-level", clock->now().addingTimeInterval(1), true), RunResult::TimedOut);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(stale->descriptorEvents(), DescriptorEvents::None);
  stale->invalidate();
}

TEST_F(RunLoopDescriptors, ADescriptorIsWatchedByOneLoopOnly) {
  Ends pipe = makePipe();
  auto source = RunLoopSource::createForDescriptor(pipe.read, DescriptorEvents::Readable, [](DescriptorEvents) {});
  auto worker = Thread::startWithRunLoop("fd-second-loop");
  // The first add ties the source to this thread's loop. The second add, to the worker's loop, is
  // ignored without a result, so containsSource() is the way to see it.
  RunLoop::current()->addSource(source, "fd-one");
  worker->runLoop()->addSource(source, kDefaultRunLoopMode);
  EXPECT_TRUE(RunLoop::current()->containsSource(source, "fd-one"));
  EXPECT_FALSE(worker->runLoop()->containsSource(source, kDefaultRunLoopMode));
  // Another mode of the same loop is fine.
  RunLoop::current()->addSource(source, "fd-two");
  EXPECT_TRUE(RunLoop::current()->containsSource(source, "fd-two"));
  source->invalidate();
  worker->stop();
  worker->waitUntilFinished();
  // Creation can give a null pointer: here the descriptor is -1 and there is no handler.
  EXPECT_EQ(RunLoopSource::createForDescriptor(-1, DescriptorEvents::Readable, nullptr), nullptr);
}

// A loop blocked in poll on a descriptor that never becomes ready wakes at
// once for a perform from another thread and for an advance of the clock.
TEST_F(RunLoopDescriptors, PerformAndClockAdvanceWakeALoopBlockedOnADescriptor) {
  // From here time moves only through advance(), so the worker really blocks and has to be woken.
  clock->setAutoAdvance(false);
  Ends pipe = makePipe();
  auto worker = Thread::startWithRunLoop("fd-blocked");
  auto loop = worker->runLoop();
  auto idle = RunLoopSource::createForDescriptor(pipe.read, DescriptorEvents::Readable, [](DescriptorEvents) {});
  loop->addSource(idle, kDefaultRunLoopMode);
  std::atomic<bool> waiting{false};
  // Called just before the loop waits. The test holds back its perform until this was seen, so
  // that it reaches a loop that is waiting or about to wait. The flags are atomic because the
  // worker writes them and this thread reads them.
  auto observer = RunLoopObserver::create(RunLoopActivity::BeforeWaiting, true, 0,
                                          [&](RunLoopObserver&, RunLoopActivity) { waiting = true; });
  loop->addObserver(observer, kDefaultRunLoopMode);
  ASSERT_TRUE(eventually([&] { return waiting.load(); }));

  std::atomic<bool> performed{false};
  auto started = std::chrono::steady_clock::now();
  loop->perform([&] { performed = true; });
  // The check allows 2 s, but the limit of 1 s on the next line is what tells a prompt wake from a
  // slow one.
  EXPECT_TRUE(eventually([&] { return performed.load(); }, 2.0));
  EXPECT_LT(realSecondsSince(started), 1.0);

  std::atomic<int> fired{0};
  // Due at +30. After advance(29) it has one second left and must not fire; after advance(1) it is
  // exactly due.
  loop->addTimer(Timer::create(Date(kStart + 30), 0, false, [&](Timer&) { ++fired; }), kDefaultRunLoopMode);
  clock->advance(29);
  // Gives the worker real time in which a timer fired too early would show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(fired.load(), 0);
  started = std::chrono::steady_clock::now();
  clock->advance(1);
  EXPECT_TRUE(eventually([&] { return fired.load() == 1; }, 2.0));
  EXPECT_LT(realSecondsSince(started), 1.0);

  observer->invalidate();
  idle->invalidate();
  // The callbacks hold references to this function's locals, so the worker must have finished
  // before the test returns.
  worker->stop();
  worker->waitUntilFinished();
}

// On the auto-advancing clock a 30-second timer beside an idle socket ends
// the run at once in real time, and 30 s later in virtual time.
TEST_F(RunLoopDescriptors, ThirtySecondTimerTakesNoRealTime) {
  auto loop = RunLoop::current();
  Ends socket = makeSocketPair();
  auto idle = RunLoopSource::createForDescriptor(socket.read, DescriptorEvents::Readable, [](DescriptorEvents) {});
  loop->addSource(idle, "fd-thirty");
  bool fired = false;
  loop->addTimer(Timer::create(clock->now().addingTimeInterval(30), 0, false,
                               [&](Timer&) {
                                 fired = true;
                                 // Needed to end the run: the one-shot timer is gone after firing,
                                 // but the idle source keeps the mode from running dry and the
                                 // deadline is the distant future.
                                 loop->stop();
                               }),
                 "fd-thirty");
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(loop->runMode("fd-thirty", Date::distantFuture()), RunResult::Stopped);
  EXPECT_TRUE(fired);
  EXPECT_LT(realSecondsSince(started), 0.5);
  // Virtual time stands at the timer's date, so the wait ended there and did not jump on to the
  // deadline.
  EXPECT_DOUBLE_EQ(elapsed(), 30);
  idle->invalidate();
}

// ---- observers

struct Recorder {
  // Tests also append their own entries here, which puts observer calls, performs and timers into
  // one sequence.
  std::vector<std::string> seen;
  // The observer keeps a pointer to this Recorder, so the Recorder must stay in place as long as
  // the observer can be called. Each call adds one entry such as "a:entry".
  std::shared_ptr<RunLoopObserver> make(std::string name, RunLoopActivity activities, int order = 0,
                                        bool repeats = true) {
    return RunLoopObserver::create(activities, repeats, order, [this, name](RunLoopObserver&, RunLoopActivity a) {
      static const std::pair<RunLoopActivity, const char*> names[] = {{RunLoopActivity::Entry, "entry"},
                                                                      {RunLoopActivity::EndOfPass, "end"},
                                                                      {RunLoopActivity::BeforeWaiting, "before"},
                                                                      {RunLoopActivity::AfterWaiting, "after"},
                                                                      {RunLoopActivity::Exit, "exit"}};
      // Compares for equality, so a value combining several activities would add no entry. The
      // tests thus also show that activities are reported one at a time.
      for (auto& [value, text] : names)
        if (a == value) seen.push_back(name + ":" + text);
    });
  }
};

using RunLoopObservers = ManualClockTest;

TEST_F(RunLoopObservers, SeeEachPassAndWaitOfARunInTheirModes) {
  auto loop = RunLoop::current();
  Recorder r;
  auto all = r.make("a", RunLoopActivity::All);
  auto other = r.make("other", RunLoopActivity::All);
  loop->addObserver(all, "obs-mode");
  loop->addObserver(other, "obs-elsewhere");
  loop->perform([&] { r.seen.push_back("perform"); }, {"obs-mode"});
  loop->addTimer(Timer::create(Date(kStart + 5), 0, false, [&](Timer&) { r.seen.push_back("timer"); }), "obs-mode");
  EXPECT_EQ(loop->runMode("obs-mode", Date(kStart + 100)), RunResult::Finished);
  // The perform is ready in the first pass. Nothing else is due, so the loop waits until the timer
  // at +5, fires it and ends the second pass. Only observers are left then, and the run exits long
  // before its deadline of +100.
  EXPECT_EQ(r.seen, (std::vector<std::string>{"a:entry", "perform", "a:end", "a:before", "a:after", "timer", "a:end",
                                              "a:exit"}));
  // A mode with only observers runs dry at once, without entry or exit.
  r.seen.clear();
  EXPECT_EQ(loop->runMode("obs-mode", Date(kStart + 200)), RunResult::Finished);
  EXPECT_TRUE(r.seen.empty());
  // Running dry does not take the observer out of its mode; invalidate() below does.
  EXPECT_TRUE(loop->containsObserver(all, "obs-mode"));
  EXPECT_FALSE(loop->containsObserver(all, "obs-elsewhere"));
  all->invalidate();
  other->invalidate();
  EXPECT_FALSE(loop->containsObserver(all, "obs-mode"));
}

TEST_F(RunLoopObservers, OrderOneShotsNestingAndRemoval) {
  auto loop = RunLoop::current();
  Recorder r;
  auto late = r.make("late", RunLoopActivity::EndOfPass, 10);
  auto early = r.make("early", RunLoopActivity::EndOfPass, -10);
  auto once = r.make("once", RunLoopActivity::EndOfPass, 0, false);
  // Added in the order 10, -10, 0, so the expected sequence can come only from the order values
  // and not from the order of adding.
  for (auto& o : {late, early, once}) loop->addObserver(o, kCommonRunLoopModes);
  // The mode becomes common after the observers were added to the common modes, and still gets
  // them.
  loop->addCommonMode("obs-common");
  auto keep = Timer::create(Date::distantFuture(), 0, false, [](Timer&) {});
  loop->addTimer(keep, "obs-common");
  // The same timer keeps both modes from being empty, so the outer and the nested run each make a
  // pass.
  loop->addTimer(keep, "obs-inner");

  // The end-of-pass observer runs a nested pass in another mode: it is not
  // called again inside it (nor are the others, whose mode that is not).
  auto nesting =
      RunLoopObserver::create(RunLoopActivity::EndOfPass, true, 5, [&](RunLoopObserver& self, RunLoopActivity) {
        r.seen.push_back("nest");
        // Puts the observer into the inner mode while its own callback is still running. A second
        // "nest" in the list would show that it had been called again by the nested pass.
        loop->addObserver(std::static_pointer_cast<RunLoopObserver>(self.shared_from_this()), "obs-inner");
        // A deadline of now gives a single pass.
        loop->runMode("obs-inner", clock->now());
        self.invalidate();
      });
  loop->addObserver(nesting, "obs-common");
  EXPECT_EQ(loop->runMode("obs-common", clock->now()), RunResult::TimedOut);
  // The nesting observer has order 5, so it comes after "once" at 0 and before "late" at 10.
  // Ending its validity inside its own callback does not keep "late" from being called.
  EXPECT_EQ(r.seen, (std::vector<std::string>{"early:end", "once:end", "nest", "late:end"}));
  EXPECT_FALSE(once->isValid());
  EXPECT_FALSE(nesting->isValid());

  r.seen.clear();
  loop->removeObserver(late, kCommonRunLoopModes);
  EXPECT_EQ(loop->runMode("obs-common", clock->now()), RunResult::TimedOut);
  // "once" was used up by its first call, "nesting" invalidated itself and "late" was removed,
  // which leaves "early".
  EXPECT_EQ(r.seen, (std::vector<std::string>{"early:end"}));

  // An observer belongs to one loop.
  auto worker = Thread::startWithRunLoop("obs-worker");
  // "early" already belongs to this thread's loop, so the add is ignored.
  worker->runLoop()->addObserver(early, kDefaultRunLoopMode);
  EXPECT_FALSE(worker->runLoop()->containsObserver(early, kDefaultRunLoopMode));
  worker->stop();
  worker->waitUntilFinished();
  early->invalidate();
  keep->invalidate();
}

// A foreign event loop served inside the main run loop's waits, as a window
// system's is: its descriptor joins ours in the same wait.
struct ForeignLoop {
  // The state is static because wait() has no object to work on. It therefore lasts as long as the
  // process: the counters are not reset by a test, and fd must be set before the hook is
  // installed.
  static inline int fd = -1;
  static inline std::atomic<int> served{0};
  static inline std::atomic<int> waits{0};
  static inline std::atomic<bool> onOtherThread{false};
  // Takes the loop's own descriptors, waits for them and the foreign one together, and returns how
  // many of the loop's own have events, or a negative number if the wait failed.
  static int wait(pollfd* fds, std::size_t count, Date deadline, const std::function<void()>& wake) {
    ++waits;
    if (!isMainThread()) onOtherThread = true;
    // The caller's array has no room for one more entry, so the wait works on a copy with the
    // foreign descriptor last.
    std::vector<pollfd> all(fds, fds + count);
    all.push_back(pollfd{fd, POLLIN, 0});
    // Waiting through the current clock keeps the deadline in that clock's time, so a manual clock
    // still works under the hook.
    const int found = currentClock().pollUntil(all.data(), all.size(), deadline, wake);
    if (found > 0 && all.back().revents) {
      // Counts bytes, not wake-ups: "xyz" adds 3 however many waits it takes to arrive.
      served += static_cast<int>(drain(fd).size());
    }
    int ours = 0;
    for (std::size_t i = 0; i < count; ++i) {
      // Results are copied back and the foreign descriptor is left out of the count. If only that
      // one is ready, found is 1 and the loop gets 0; if one of ours is ready as well, found is 2
      // and it gets 1. Without a find, revents is set to 0 so that no old value is taken for an
      // event.
      fds[i].revents = found > 0 ? all[i].revents : 0;
      if (fds[i].revents) ++ours;
    }
    return found < 0 ? found : ours;
  }
};

using RunLoopWaitHook = ManualClockTest;

TEST_F(RunLoopWaitHook, MainThreadWaitHookServesAForeignLoopBesideTimersPerformsAndDescriptors) {
  auto foreign = makePipe();
  auto ours = makePipe();
  ForeignLoop::fd = foreign.read;
  RunLoop::setMainThreadWaitHook(&ForeignLoop::wait);
  auto main = RunLoop::main();
  const std::string mode = "wait-hook";
  // One list for three kinds of event: the timer adds its virtual time, the source adds minus the
  // number of bytes read, and the perform adds 100.
  std::vector<double> fired;
  main->addTimer(Timer::create(Date(kStart + 3), 0, false, [&](Timer&) { fired.push_back(elapsed()); }), mode);
  auto source = RunLoopSource::createForDescriptor(ours.read, DescriptorEvents::Readable, [&](DescriptorEvents) {
    fired.push_back(-double(drain(ours.read).size()));
  });
  main->addSource(source, mode);
  ASSERT_EQ(::write(ours.write, "ab", 2), 2);
  // The manual clock's timer fires at its date; our descriptor still reaches its source.
  EXPECT_EQ(main->runMode(mode, Date(kStart + 10)), RunResult::TimedOut);
  // The two bytes were there before the run, so the source comes first with -2, and the timer
  // follows at +3.
  EXPECT_EQ(fired, (std::vector<double>{-2, 3}));
  EXPECT_GT(ForeignLoop::waits.load(), 0);

  // Real waits: the foreign loop's descriptor is served while ours sleeps,
  // and a perform from another thread ends the wait.
  clock->setAutoAdvance(false);
  auto writer = Thread::start("foreign-writer", [&] {
    EXPECT_EQ(::write(foreign.write, "xyz", 3), 3);
    // Performs only after the foreign bytes were served, so they must have been served during the
    // main loop's wait and not after it.
    EXPECT_TRUE(eventually([] { return ForeignLoop::served.load() == 3; }));
    main->perform([&] { fired.push_back(100); }, {mode});
  });
  auto started = std::chrono::steady_clock::now();
  // The clock stands still, so the deadline can't end this run; the perform does, and counts as a
  // handled source. Serving the foreign descriptor must not end it, or 100 would not be the last
  // entry.
  EXPECT_EQ(main->runMode(mode, Date(kStart + 1e6), true), RunResult::HandledSource);
  writer->waitUntilFinished();
  EXPECT_LT(realSecondsSince(started), 5.0);
  EXPECT_EQ(ForeignLoop::served.load(), 3);
  EXPECT_EQ(fired.back(), 100);

  // Another thread's loop waits by itself.
  auto worker = Thread::startWithRunLoop("no-hook");
  // Needs the worker's loop to run a callback, so that loop has been at work before the flag is
  // checked.
  EXPECT_TRUE(worker->runLoop()->performAndWait([] {}));
  worker->stop();
  worker->waitUntilFinished();
  EXPECT_FALSE(ForeignLoop::onOtherThread.load());

  // The hook applies to the whole process and must go before the foreign pipe is closed at the end
  // of the test, or later waits of the main loop would still poll that number.
  RunLoop::setMainThreadWaitHook(nullptr);
  source->invalidate();
}

}  // namespace

// Named detached threads with their own run loops, and thread identity.
#include "foundation/thread.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "foundation/clock.h"
#include "foundation/detail/run_loop_private.h"
#include "foundation/release_pool.h"
#include "foundation/run_loop.h"
#include "foundation/timer.h"

namespace foundation {

namespace {
// Runs a body on a named, detached thread that has its own run loop, and tells the calling thread
// who it is. The Thread object and the running thread share one State, whose flags and condition
// variable carry the start, stop and finish signals between them. Since the thread is detached,
// waiting for it means waiting for a flag, not joining. Stopping is cooperative: it sets a flag
// and stops the run loop, and the body has to return by itself.
thread_local std::string tlsThreadName;
// Weak, so a running thread does not keep its Thread object alive; current() is null once the last
// owner lets go.
thread_local std::weak_ptr<Thread> tlsThread;
// This owns the State, so the thread can still read its cancel flag after the Thread object is
// gone.
thread_local std::shared_ptr<void> tlsState;  // the Thread::State of the calling thread
}  // namespace

namespace {
// Whether the calling thread is the main thread: asked of the system once per
// thread (run loops ask on every perform and check), and again in the one
// thread of a forked child, which is that child's main thread.
thread_local int tlsIsMainThread = -1;
}  // namespace

bool isMainThread() {
  if (tlsIsMainThread < 0) {
    static const bool resetInChildren = [] {
      ::pthread_atfork(nullptr, nullptr, [] { tlsIsMainThread = -1; });
      return true;
    }();
    (void)resetInChildren;
    // On Linux the main thread's kernel thread id equals the process id.
    tlsIsMainThread = static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid() ? 1 : 0;
  }
  return tlsIsMainThread == 1;
}

std::string currentThreadName() {
  if (tlsThreadName.empty() && isMainThread()) return "main";
  return tlsThreadName;
}

void setCurrentThreadName(const std::string& name) {
  tlsThreadName = name;
  // Linux takes at most 15 bytes and a terminator and refuses longer names; the full name stays in
  // tlsThreadName.
  std::string shortName = name.substr(0, 15);
  ::pthread_setname_np(::pthread_self(), shortName.c_str());
}

// The mutex guards every field below it, and changed is notified when started or finished turns
// true.
struct Thread::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::shared_ptr<RunLoop> runLoop;
  bool started = false;
  bool finished = false;
  bool cancelled = false;
};

Thread::Thread(std::string name) : name_(std::move(name)), state_(std::make_shared<State>()) {}

Thread::~Thread() = default;

// Returns only after the new thread has published its run loop, so runLoop() and stop() work at
// once on the result.
std::shared_ptr<Thread> Thread::start(std::string name, std::function<void()> body) {
  std::shared_ptr<Thread> thread(new Thread(std::move(name)));
  auto state = thread->state_;
  std::thread([thread, state, body = std::move(body)]() mutable {
    setCurrentThreadName(thread->name_);
    tlsThread = thread;
    tlsState = state;
    auto loop = RunLoop::current();
    {
      std::lock_guard<std::mutex> g(state->mutex);
      state->runLoop = loop;
      state->started = true;
      state->changed.notify_all();
    }
    thread.reset();  // the thread must not keep its own object alive
    {
      ReleasePool pool;  // released when the body ends, before the run loop
      try {
        if (body) body();
      } catch (...) {
        // An exception that left the thread function would end the whole process.
        detail::reportCallbackException("Thread");
      }
      // Whatever the body captured is released here, before finished is set, so a waiter finds it
      // already let go.
      body = nullptr;
    }
    detail::endCurrentThreadRunLoop();
    std::lock_guard<std::mutex> g(state->mutex);
    state->finished = true;
    state->changed.notify_all();
  }).detach();
  std::unique_lock<std::mutex> lock(state->mutex);
  while (!state->started) currentClockPtr()->waitUntil(state->changed, lock, Date::distantFuture());
  return thread;
}

std::shared_ptr<Thread> Thread::startWithRunLoop(std::string name) {
  return start(std::move(name), [] {
    auto loop = RunLoop::current();
    // A timer that never comes due gives the loop something to wait for, so it does not finish for
    // lack of sources.
    auto keepAlive = Timer::create(Date::distantFuture(), 0, false, [](Timer&) {});
    loop->addTimer(keepAlive, kDefaultRunLoopMode);
    while (!Thread::currentIsCancelled()) {
      if (loop->runMode(kDefaultRunLoopMode, Date::distantFuture(), true) == RunResult::Finished) break;
    }
    keepAlive->invalidate();
  });
}

std::shared_ptr<Thread> Thread::current() { return tlsThread.lock(); }

bool Thread::currentIsCancelled() {
  auto* state = static_cast<State*>(tlsState.get());
  if (!state) return false;
  std::lock_guard<std::mutex> g(state->mutex);
  return state->cancelled;
}

std::shared_ptr<RunLoop> Thread::runLoop() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->runLoop;
}

bool Thread::isCurrent() const { return tlsThread.lock().get() == this; }

// The flag is set before the loop is stopped, so startWithRunLoop() sees it when runMode()
// returns. The loop is stopped outside the lock, so no State lock is held during that call.
void Thread::stop() {
  std::shared_ptr<RunLoop> loop;
  {
    std::lock_guard<std::mutex> g(state_->mutex);
    state_->cancelled = true;
    loop = state_->runLoop;
  }
  if (loop) loop->stop();
}

bool Thread::isCancelled() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->cancelled;
}

bool Thread::isFinished() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->finished;
}

// Must not be called from the thread itself: finished is set only after its body has returned.
void Thread::waitUntilFinished() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  while (!state_->finished) currentClockPtr()->waitUntil(state_->changed, lock, Date::distantFuture());
}

}  // namespace foundation

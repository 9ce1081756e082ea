// The three kinds of dispatch queue: main, serial and global.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <thread>

#include "foundation/clock.h"
#include "foundation/detail/dispatch_private.h"
#include "foundation/detail/run_loop_private.h"
#include "foundation/dispatch.h"
#include "foundation/release_pool.h"
#include "foundation/run_loop.h"
#include "foundation/run_loop_source.h"
#include "foundation/thread.h"
#include "foundation/timer.h"

namespace foundation {

namespace detail {
// Each thread has its own record, so the isCurrent(), getSpecific() and currentLabel() lookups
// below read it without a lock.
CurrentQueue& currentQueue() {
  thread_local CurrentQueue current;
  return current;
}

void fatalMisuse(const char* message, const std::string& label) {
  std::fprintf(stderr, "DispatchQueue \"%s\": %s\n", label.c_str(), message);
  std::abort();
}
}  // namespace detail

namespace {

// Each queued block runs in a release pool of its own.
void runReporting(const DispatchQueue::Block& block) {
  // Declared outside the try, so the pool is destroyed only after an exception has been caught and
  // reported.
  ReleasePool pool;
  try {
    block();
  } catch (...) {
    detail::reportCallbackException("DispatchQueue");
  }
}

// Waits for a block queued by sync() and hands its exception back.
struct SyncWait {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  std::exception_ptr error;

  DispatchQueue::Block wrap(const DispatchQueue::Block& block) {
    // The wrapper holds plain references to the SyncWait and the caller's block, both alive only
    // while sync() is on the stack. The caller must therefore stay in wait() until the wrapper has
    // run.
    return [this, &block] {
      try {
        block();
      } catch (...) {
        // Catching here lets done be set even when the block throws; otherwise the caller would
        // wait forever. The exception then surfaces in sync() instead of being reported by
        // runReporting().
        error = std::current_exception();
      }
      std::lock_guard<std::mutex> g(mutex);
      done = true;
      // Notified with the mutex still held: the waiter cannot return and destroy this condition
      // variable before notify_all() has finished with it.
      changed.notify_all();
    };
  }
  void wait() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!done) currentClockPtr()->waitUntil(changed, lock, Date::distantFuture());
    if (error) std::rethrow_exception(error);
  }
};

// ---- main queue

class MainQueue final : public DispatchQueue {
 public:
  MainQueue() : DispatchQueue("main") {}

  void attach() {
    // The queue lives for the process, so the source may refer to it plainly.
    source_ = RunLoopSource::create([this] { drain(); });
    RunLoop::main()->addSource(source_, kCommonRunLoopModes);
  }

  bool isSerial() const override { return true; }

  void async(Block block) override {
    if (!block) return;
    {
      std::lock_guard<std::mutex> g(mutex_);
      blocks_.push_back(std::move(block));
    }
    source_->signal();
  }

  void sync(const Block& block) override {
    if (!block) return;
    // drain() runs on the main thread, so waiting there for a queued block would block the very
    // thread that has to run it.
    if (isMainThread()) detail::fatalMisuse("sync() called on the main thread for the main queue", label());
    SyncWait wait;
    async(wait.wrap(block));
    wait.wait();
  }

  void after(double seconds, Block block) override {
    if (!block) return;
    auto timer = Timer::create(currentClock().now().addingTimeInterval(seconds), 0, false,
                               [this, block = std::move(block)](Timer&) mutable {
                                 // When the timer fires, the block joins the end of the queue
                                 // instead of running at once, so blocks already waiting go first.
                                 // The lambda is mutable because it gives its block away.
                                 async(std::move(block));
                               });
    RunLoop::main()->addTimer(timer, kCommonRunLoopModes);
  }

  // Goes by the thread, not by the current-queue record, so it is true on the main thread even
  // between blocks.
  bool isCurrent() const override { return isMainThread(); }

 private:
  void drain() {
    std::deque<Block> batch;
    {
      std::lock_guard<std::mutex> g(mutex_);
      // Taking the whole list at once lets blocks run without the mutex, so they can call async()
      // themselves. With three blocks in the batch, one queued by the second lands in blocks_ and
      // waits for a later drain.
      batch.swap(blocks_);
    }
    detail::CurrentQueueScope scope(this, &label(), specifics().get());
    for (auto& b : batch) {
      runReporting(b);
      // Frees the block's captures before the next block runs, not when the whole batch is done.
      b = nullptr;
    }
  }

  std::mutex mutex_;
  std::deque<Block> blocks_;
  std::shared_ptr<RunLoopSource> source_;
};

// ---- serial queues

// What a serial queue's thread needs; it outlives the queue object while
// blocks are pending.
struct SerialState {
  std::string label;
  std::shared_ptr<detail::QueueSpecifics> specifics;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<DispatchQueue::Block> blocks;
  bool threadRunning = false;
  bool released = false;
};

// Takes the state by value, which keeps the label, specifics and mutex alive after the queue
// object is gone. The loop ends only when the list is empty and released is set, so blocks still
// pending at destruction are run first.
void serialThread(std::shared_ptr<SerialState> state) {
  setCurrentThreadName(state->label);
  detail::CurrentQueueScope scope(state.get(), &state->label, state->specifics.get());
  std::unique_lock<std::mutex> lock(state->mutex);
  for (;;) {
    if (state->blocks.empty()) {
      if (state->released) break;
      currentClockPtr()->waitUntil(state->changed, lock, Date::distantFuture());
      continue;
    }
    auto block = std::move(state->blocks.front());
    state->blocks.pop_front();
    lock.unlock();
    runReporting(block);
    // Destroyed while unlocked, because a capture may hold the last reference to the queue, whose
    // destructor locks this same mutex.
    block = nullptr;
    lock.lock();
  }
  state->threadRunning = false;
}

class SerialQueue final : public DispatchQueue {
 public:
  explicit SerialQueue(std::string label) : DispatchQueue(label), state_(std::make_shared<SerialState>()) {
    state_->label = std::move(label);
    // Shared with the base object, so values set later through setSpecific() are seen by blocks on
    // the queue's thread.
    state_->specifics = specifics();
  }

  // Does not wait for the thread, so the last reference may be dropped from one of the queue's own
  // blocks.
  ~SerialQueue() override {
    std::lock_guard<std::mutex> g(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
  }

  bool isSerial() const override { return true; }

  void async(Block block) override {
    if (!block) return;
    std::lock_guard<std::mutex> g(state_->mutex);
    state_->blocks.push_back(std::move(block));
    // The thread is started by the first block, not by the constructor, and then stays for the
    // life of the queue. It cannot take the block until async() lets go of the mutex.
    if (!state_->threadRunning) {
      state_->threadRunning = true;
      try {
        std::thread(serialThread, state_).detach();
      } catch (...) {
        // No thread now (a process limit): the queue stays usable, and the
        // caller learns of it.
        state_->threadRunning = false;
        // The mutex has been held since the push, so the last element is still this block.
        // Removing it also matters to sync(), whose wrapper points into a stack frame that the
        // exception is about to unwind.
        state_->blocks.pop_back();
        throw;
      }
    } else {
      state_->changed.notify_all();
    }
  }

  void sync(const Block& block) override {
    if (!block) return;
    if (isCurrent()) detail::fatalMisuse("sync() called from a block of the same serial queue", label());
    SyncWait wait;
    async(wait.wrap(block));
    wait.wait();
  }

  bool isCurrent() const override { return detail::currentQueue().identity == state_.get(); }

 private:
  std::shared_ptr<SerialState> state_;
};

// ---- the global concurrent queue

class GlobalQueue final : public DispatchQueue {
 public:
  GlobalQueue()
      : DispatchQueue("global"),
        width_(std::clamp<unsigned>(std::thread::hardware_concurrency(), 2, 8)) {}

  bool isSerial() const override { return false; }

  // With one idle worker, a first block makes the size 1, not above idle_, so that worker is
  // notified. A second block arriving before it wakes makes the size 2 and starts another thread,
  // if width_ allows.
  void async(Block block) override {
    if (!block) return;
    std::lock_guard<std::mutex> g(mutex_);
    blocks_.push_back(std::move(block));
    // A new thread only when the idle ones cannot take every waiting block.
    if (blocks_.size() > idle_ && threads_ < width_) {
      ++threads_;
      std::thread([this] { work(); }).detach();
    } else {
      changed_.notify_one();
    }
  }

  void sync(const Block& block) override {
    if (!block) return;
    // Runs on the calling thread without taking a worker, so it cannot stall when all workers are
    // busy, and exceptions go straight to the caller.
    detail::CurrentQueueScope scope(this, &label(), specifics().get());
    block();
  }

 private:
  void work() {
    setCurrentThreadName("global-queue");
    detail::CurrentQueueScope scope(this, &label(), specifics().get());
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (blocks_.empty()) {
        ++idle_;
        currentClockPtr()->waitUntil(changed_, lock, Date::distantFuture());
        // Lowered only once the worker has the mutex again, so a notified worker still counts as
        // idle until it can take a block.
        --idle_;
        continue;
      }
      auto block = std::move(blocks_.front());
      blocks_.pop_front();
      lock.unlock();
      runReporting(block);
      block = nullptr;
      lock.lock();
    }
  }

  const unsigned width_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block> blocks_;
  unsigned threads_ = 0;
  unsigned idle_ = 0;
};

// ---- labelled concurrent queues

class ConcurrentQueue final : public DispatchQueue {
 public:
  explicit ConcurrentQueue(std::string label)
      : DispatchQueue(label), identity_(std::make_shared<std::string>(std::move(label))) {}

  bool isSerial() const override { return false; }

  void async(Block block) override {
    if (!block) return;
    // The identity outlives the queue object while blocks are pending.
    DispatchQueue::global()->async([identity = identity_, specifics = specifics(), block = std::move(block)] {
      // Runs inside the global worker's own scope and covers it, so isCurrent(), getSpecific() and
      // currentLabel() answer for this queue during the block.
      detail::CurrentQueueScope scope(identity.get(), identity.get(), specifics.get());
      block();
    });
  }

  void sync(const Block& block) override {
    if (!block) return;
    detail::CurrentQueueScope scope(identity_.get(), identity_.get(), specifics().get());
    block();
  }

  bool isCurrent() const override { return detail::currentQueue().identity == identity_.get(); }

 private:
  // One string serves as both label and identity: its address, not its text, tells queues apart,
  // so two queues with equal labels stay distinct.
  std::shared_ptr<const std::string> identity_;
};

}  // namespace

// ---- DispatchQueue

DispatchQueue::DispatchQueue(std::string label)
    : label_(std::move(label)), specifics_(std::make_shared<detail::QueueSpecifics>()) {}
DispatchQueue::~DispatchQueue() = default;

std::shared_ptr<DispatchQueue> DispatchQueue::main() {
  // Never destroyed: the main run loop holds its source for the process.
  static std::shared_ptr<DispatchQueue>* queue = [] {
    auto q = std::make_shared<MainQueue>();
    q->attach();
    return new std::shared_ptr<DispatchQueue>(q);
  }();
  return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::global() {
  // Kept for the whole process because the detached workers use a plain this pointer.
  static std::shared_ptr<DispatchQueue>* queue = new std::shared_ptr<DispatchQueue>(std::make_shared<GlobalQueue>());
  return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::createSerial(std::string label) {
  return std::make_shared<SerialQueue>(std::move(label));
}

std::shared_ptr<DispatchQueue> DispatchQueue::createConcurrent(std::string label) {
  return std::make_shared<ConcurrentQueue>(std::move(label));
}

// Used by the queues other than main. The strong reference keeps the queue alive until the time
// comes, and the delay counts up to queueing, not to the block's start.
void DispatchQueue::after(double seconds, Block block) {
  if (!block) return;
  auto self = shared_from_this();
  detail::DispatchScheduler::shared().schedule(
      currentClock().now().addingTimeInterval(seconds),
      [self, block = std::move(block)]() mutable { self->async(std::move(block)); });
}

// Serves the global queue, whose scopes use the object itself as identity; the other kinds
// override it.
bool DispatchQueue::isCurrent() const { return detail::currentQueue().identity == this; }

void DispatchQueue::setSpecific(const void* key, void* value) { specifics_->set(key, value); }

void* DispatchQueue::specific(const void* key) const { return specifics_->get(key); }

void* DispatchQueue::getSpecific(const void* key) {
  const detail::QueueSpecifics* current = detail::currentQueue().specifics;
  // The main thread runs the main queue's blocks between them too.
  if (!current && isMainThread()) current = main()->specifics().get();
  return current ? current->get(key) : nullptr;
}

std::string DispatchQueue::currentLabel() {
  auto& current = detail::currentQueue();
  // Unlike getSpecific(), there is no fallback to the main queue here: without a label in the
  // thread's record the answer is an empty string.
  return current.label ? *current.label : std::string();
}

}  // namespace foundation

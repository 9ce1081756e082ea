// Operation queues over worker threads of their own.
#include "foundation/operation_queue.h"

#include <algorithm>
#include <deque>
#include <thread>

#include "foundation/clock.h"
#include "foundation/detail/run_loop_private.h"
#include "foundation/thread.h"

namespace foundation {

namespace {
// Runs queued operations on detached threads that last only while there is work. Adding an
// operation or raising the limit calls startWorkers(), whose threads loop in work(): move an
// operation from `pending` to `running`, run it with the queue's mutex released, then take it out
// and notify. Each worker holds a shared pointer to State, so the work goes on when the queue
// object is gone. An operation guards its finished flag with its own mutex and condition, apart
// from the queue's.
class BlockOperation final : public Operation {
 public:
  explicit BlockOperation(std::function<void()> fn) : fn_(std::move(fn)) {}
  void main() override {
    if (fn_) fn_();
    // Frees what the callable captured now, as the operation may be held long after it ran.
    fn_ = nullptr;
  }

 private:
  std::function<void()> fn_;
};
}  // namespace

std::shared_ptr<Operation> Operation::block(std::function<void()> fn) {
  return std::make_shared<BlockOperation>(std::move(fn));
}

bool Operation::isFinished() const {
  std::lock_guard<std::mutex> g(mutex_);
  return finished_;
}

void Operation::waitUntilFinished() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!finished_) currentClockPtr()->waitUntil(finishedChanged_, lock, Date::distantFuture());
}

void Operation::runOnce() {
  if (!cancelled_) {
    executing_ = true;
    try {
      main();
    } catch (...) {
      // An exception leaving a detached thread would end the process, so it stops here and the
      // operation still becomes finished.
      detail::reportCallbackException("OperationQueue");
    }
    executing_ = false;
  }
  std::lock_guard<std::mutex> g(mutex_);
  // Reached by skipped and failed operations too, so their waiters are released as well.
  finished_ = true;
  finishedChanged_.notify_all();
}

struct OperationQueue::State {
  std::string name;
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::shared_ptr<Operation>> pending;
  std::vector<std::shared_ptr<Operation>> running;
  int maxCount = kDefaultMaxConcurrentOperationCount;
  int workers = 0;

  int limit() const {
    if (maxCount > 0) return maxCount;
    // Zero and negative counts land here; hardware_concurrency() may return 0 when the number is
    // unknown, hence the floor of 2.
    return static_cast<int>(std::max(2u, std::thread::hardware_concurrency()));
  }

  // With the mutex held.
  void startWorkers(const std::shared_ptr<State>& self) {
    // One worker per unfinished operation, up to the limit: with a limit of 4, 2 running and 1
    // newly pending, 2 workers become 3.
    while (workers < limit() && static_cast<std::size_t>(workers) < pending.size() + running.size()) {
      ++workers;
      std::thread([self] { self->work(); }).detach();
    }
  }

  void work() {
    if (!name.empty()) setCurrentThreadName(name);
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      // A lowered limit takes effect as workers finish their operations.
      if (pending.empty() || workers > limit()) break;
      auto op = std::move(pending.front());
      pending.pop_front();
      running.push_back(op);
      lock.unlock();
      op->runOnce();
      lock.lock();
      running.erase(std::find(running.begin(), running.end(), op));
      changed.notify_all();
      lock.unlock();
      op.reset();  // the operation may be destroyed here, without the lock
      lock.lock();
    }
    // Counted down under the same hold of the lock as the check that ended the loop, so an
    // operation added afterwards sees one worker fewer and can start a new one.
    --workers;
    changed.notify_all();
  }
};

OperationQueue::OperationQueue(std::string name) : state_(std::make_shared<State>()) {
  state_->name = std::move(name);
}

OperationQueue::~OperationQueue() = default;

const std::string& OperationQueue::name() const { return state_->name; }

void OperationQueue::setMaxConcurrentOperationCount(int count) {
  std::lock_guard<std::mutex> g(state_->mutex);
  state_->maxCount = count;
  state_->startWorkers(state_);
}

int OperationQueue::maxConcurrentOperationCount() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->maxCount;
}

void OperationQueue::addOperation(std::shared_ptr<Operation> operation) {
  if (!operation) return;
  std::lock_guard<std::mutex> g(state_->mutex);
  state_->pending.push_back(std::move(operation));
  state_->startWorkers(state_);
}

void OperationQueue::addOperation(std::function<void()> fn) {
  if (fn) addOperation(Operation::block(std::move(fn)));
}

void OperationQueue::cancelAllOperations() {
  // operations() returns a copy, so cancel() runs without the queue's mutex; cancelled pending
  // operations still pass through a worker, which marks them finished.
  for (auto& op : operations()) op->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  while (!state_->pending.empty() || !state_->running.empty()) {
    currentClockPtr()->waitUntil(state_->changed, lock, Date::distantFuture());
  }
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  std::vector<std::shared_ptr<Operation>> all(state_->running.begin(), state_->running.end());
  all.insert(all.end(), state_->pending.begin(), state_->pending.end());
  return all;
}

std::size_t OperationQueue::operationCount() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->pending.size() + state_->running.size();
}

}  // namespace foundation

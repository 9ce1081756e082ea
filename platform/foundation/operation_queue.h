// Operation queues: operations run on worker threads of the queue, at most a
// set number at a time, in the order they were added.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace foundation {

// One unit of work. Subclasses override main(); block() wraps a callable.
// cancel() only sets a flag: an operation cancelled before it starts is
// skipped (and counts as finished); a running one sees isCancelled() and
// decides itself whether to stop early.
class Operation : public std::enable_shared_from_this<Operation> {
 public:
  static std::shared_ptr<Operation> block(std::function<void()> fn);

  virtual ~Operation() = default;
  virtual void main() {}

  void cancel() { cancelled_ = true; }
  bool isCancelled() const { return cancelled_; }
  bool isExecuting() const { return executing_; }
  bool isFinished() const;
  // Waits until the operation has run or was skipped.
  void waitUntilFinished();

 private:
  friend class OperationQueue;
  void runOnce();

  std::atomic<bool> cancelled_{false};
  std::atomic<bool> executing_{false};
  mutable std::mutex mutex_;
  std::condition_variable finishedChanged_;
  bool finished_ = false;
};

// Contract.
// - Operations start in the order added, at most maxConcurrentOperationCount
//   at a time (the default, kDefaultMaxConcurrentOperationCount, allows as
//   many as the machine has processors, at least two); a count of 1 makes the
//   queue serial. Each runs on a worker thread of the queue; workers are made
//   when needed and end when nothing is left to run.
// - An exception escaping an operation is reported on stderr; the queue goes on.
// - Dropping the queue does not cancel or wait for its operations.
// - waitUntilAllOperationsAreFinished() called from one of the queue's own
//   operations would wait for itself: don't.
class OperationQueue {
 public:
  static constexpr int kDefaultMaxConcurrentOperationCount = -1;

  explicit OperationQueue(std::string name = {});
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  const std::string& name() const;
  void setMaxConcurrentOperationCount(int count);
  int maxConcurrentOperationCount() const;

  void addOperation(std::shared_ptr<Operation> operation);
  void addOperation(std::function<void()> fn);
  void cancelAllOperations();
  void waitUntilAllOperationsAreFinished();
  // The operations not yet finished, running ones included, oldest first.
  std::vector<std::shared_ptr<Operation>> operations() const;
  std::size_t operationCount() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace foundation

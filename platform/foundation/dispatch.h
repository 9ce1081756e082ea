// Dispatch-style queues: the main queue (drained by the main run loop),
// serial queues with labels, the global concurrent queue, and once-only
// initialisation. Timer sources are in dispatch_timer.h, operation queues in
// operation_queue.h.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/date.h"

namespace foundation {

namespace detail {
class QueueSpecifics;
}

// Contract.
// - Blocks of one queue run in the order they were queued: on a serial queue
//   one at a time, on its own thread (named after the label); on the main
//   queue on the main thread, whenever the main run loop runs in one of the
//   common modes (each pass runs the blocks queued before it); on the global
//   queue and on labelled concurrent queues concurrently, on one small pool
//   of threads (so their blocks should not wait for long).
// - A queue stays alive while blocks are pending on it, even when its last
//   reference was dropped.
// - sync() returns once the block has run, and rethrows what it threw. Calling
//   sync() for the queue the caller already runs on (for the main queue: on
//   the main thread) is a programming error that would deadlock: it is
//   reported on stderr and aborts. Calling it for another queue does not
//   deadlock unless that queue itself waits for the caller. sync() on a
//   concurrent queue runs the block on the calling thread.
// - after() queues the block once `seconds` have passed on the current clock;
//   for the main queue this is a run-loop timer on the main run loop in the
//   common modes.
// - An exception escaping an async block is reported on stderr; the queue goes on.
// - async() on a serial queue throws std::system_error when the queue's thread
//   cannot be made; the block is then not queued and the queue stays usable.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
 public:
  using Block = std::function<void()>;

  static std::shared_ptr<DispatchQueue> main();
  static std::shared_ptr<DispatchQueue> global();
  static std::shared_ptr<DispatchQueue> createSerial(std::string label);
  // A concurrent queue of its own label over the global queue's threads.
  static std::shared_ptr<DispatchQueue> createConcurrent(std::string label);

  virtual ~DispatchQueue();
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  const std::string& label() const { return label_; }
  virtual bool isSerial() const = 0;

  virtual void async(Block block) = 0;
  virtual void sync(const Block& block) = 0;
  virtual void after(double seconds, Block block);

  // True while the caller runs a block of this queue (for the main queue: on
  // the main thread).
  virtual bool isCurrent() const;
  // The label of the queue whose block the caller runs, "" outside any.
  static std::string currentLabel();

  // Queue-specific values: setSpecific keeps a value (not owned; nullptr
  // removes it) under a key (any address) for this queue; getSpecific
  // answers the value under the key of the queue whose block the caller
  // runs (for the main queue: on the main thread), nullptr outside any or
  // when that queue has none. A queue can thus recognise its own blocks.
  void setSpecific(const void* key, void* value);
  void* specific(const void* key) const;
  static void* getSpecific(const void* key);

 protected:
  explicit DispatchQueue(std::string label);
  const std::shared_ptr<detail::QueueSpecifics>& specifics() const { return specifics_; }

 private:
  const std::string label_;
  const std::shared_ptr<detail::QueueSpecifics> specifics_;
};

// Once-only initialisation: runs fn the first time it is called for `flag`;
// concurrent callers wait until that first call has returned.
using OnceFlag = std::once_flag;
template <class F>
void dispatchOnce(OnceFlag& flag, F&& fn) {
  std::call_once(flag, std::forward<F>(fn));
}

}  // namespace foundation

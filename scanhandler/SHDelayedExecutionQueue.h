// SHDelayedExecutionQueue: blocks due at dates, each cancellable by its ID,
// served by one run-loop timer that is always set to the earliest request.
// The main controller times its idle quit with it, the device resolver its
// resolution timeouts and deferred reports.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/date.h"
#include "foundation/key_value.h"
#include "foundation/run_loop.h"
#include "foundation/timer.h"
#include "scanhandler/SDMutableArrayAdditions.h"

// Contract.
// - Used on one thread (the main thread); no locks.
// - requests are ordered by date ascending, undated requests (due as soon as
//   possible) before all dated ones, requests of one date in the order they
//   were added. The timer's fire date is the first request's date, the
//   distant past when it has none, the distant future when there is none.
// - Every change of "requests" is announced to key-value observers;
//   "scheduledBlocksCount" depends on it.
// - The timer holds the queue (its target) until invalidate(): owners call
//   invalidate() before they let the queue go. After it nothing fires;
//   scheduling still inserts requests.
// - A block runs after the queue has removed it and set the timer for the
//   rest, so it may schedule and cancel blocks itself.
class SHDelayedExecutionQueue : public foundation::Object {
 public:
  using Block = std::function<void()>;

  // One pending block. On the wire of the log and key-value coding it reads
  // as a dictionary of "scheduled-block-id" and, when dated, "scheduled-date".
  struct Request {
    Block block;                             // "scheduled-block"
    std::optional<foundation::Date> date;    // "scheduled-date"; none: as soon as possible
    std::string blockID;                     // "scheduled-block-id", a new UUID string
  };
  using Comparator = SDComparator<Request>;

  // A new, empty queue, not yet on any run loop.
  static std::shared_ptr<SHDelayedExecutionQueue> queue();
  ~SHDelayedExecutionQueue() override;

  // Adds the timer to (or removes it from) the run loop in a mode; callers use
  // foundation::kCommonRunLoopModes.
  void scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode);
  void removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode);

  // Schedules the block at the date (none: as soon as possible) and gives the
  // new request's ID; nothing, and no change, for an empty block.
  std::optional<std::string> schedulePerformBlockAfterDate(Block block, std::optional<foundation::Date> date);
  // At now plus the delay.
  std::optional<std::string> schedulePerformBlockAfterDelay(Block block, double seconds);
  // At the date of the last request (as soon as possible when the queue is
  // empty or the last request is undated), so it runs right after the
  // requests already due by then.
  std::optional<std::string> schedulePerformBlockAfterPreviouslyScheduledBlocks(Block block);

  // Removes one request; a missing ID or one not in the queue only logs.
  void cancelBlockWithID(const std::optional<std::string>& blockID);
  // Removes every request.
  void cancelPreviouslyScheduledBlocks();
  // Removes every request and runs their blocks at once, in queue order.
  void executePreviouslyScheduledBlocks();
  // Removes every request and invalidates the timer for good.
  void invalidate();

  std::uint64_t scheduledBlocksCount() const { return requests_.size(); }
  foundation::Date nextTimerFireDate() const;
  const std::vector<Request>& requests() const { return requests_; }
  // The timer, made on first use (repeating, interval 0, parked in the
  // distant future).
  const std::shared_ptr<foundation::Timer>& timer();
  // The order of requests (see the contract), made on first use.
  const Comparator& comparator();

  // The timer's action: removes the first request, sets the timer for the
  // rest, then runs the removed block.
  void timerDidFire(foundation::Timer& timer);

  std::string description() const override;
  const foundation::KeyValueClass& keyValueClass() const override;

  SHDelayedExecutionQueue();  // use queue()

 private:
  void setTimerFireDate(foundation::Date date);
  void removeAllRequests();

  Comparator comparator_;
  std::vector<Request> requests_;
  std::shared_ptr<foundation::Timer> timer_;
  bool invalidated_ = false;
};

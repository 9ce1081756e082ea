// The delayed execution queue: sorted requests and the one timer that serves them.
#include "scanhandler/SHDelayedExecutionQueue.h"

#include <utility>

#include "foundation/strings.h"
#include "lumiro/pages/SSLog.h"
#include "lumiro/pages/StringAdditions.h"

using foundation::Date;
using foundation::Value;

namespace {

constexpr int kLogDebug = 7;
constexpr int kLogWarning = 4;

Value dateValue(const std::optional<Date>& date) { return date ? Value(*date) : Value(); }

}  // namespace

std::shared_ptr<SHDelayedExecutionQueue> SHDelayedExecutionQueue::queue() {
  return std::make_shared<SHDelayedExecutionQueue>();
}

SHDelayedExecutionQueue::SHDelayedExecutionQueue() = default;

SHDelayedExecutionQueue::~SHDelayedExecutionQueue() {
  // Only reached once the timer no longer holds the queue: invalidated, or
  // never made.
  if (timer_) timer_->invalidate();
}

const SHDelayedExecutionQueue::Comparator& SHDelayedExecutionQueue::comparator() {
  if (!comparator_) {
    // Called with a request already in the queue first and the new one second.
    // Equal dates never answer greater, so requests of one date stay in the
    // order they were added.
    comparator_ = [](const Request& first, const Request& second) {
      if (!first.date) return second.date ? std::weak_ordering::less : std::weak_ordering::equivalent;
      if (!second.date) return std::weak_ordering::greater;
      return *second.date < *first.date ? std::weak_ordering::greater : std::weak_ordering::less;
    };
  }
  return comparator_;
}

const std::shared_ptr<foundation::Timer>& SHDelayedExecutionQueue::timer() {
  if (!timer_) {
    // The timer keeps its target alive until it is invalidated.
    auto self = std::static_pointer_cast<SHDelayedExecutionQueue>(shared_from_this());
    timer_ = foundation::Timer::create(Date::distantFuture(), 0.0, true,
                                       [self](foundation::Timer& t) { self->timerDidFire(t); });
    if (invalidated_) timer_->invalidate();
  }
  return timer_;
}

void SHDelayedExecutionQueue::scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                                                const std::string& mode) {
  if (runLoop) runLoop->addTimer(timer(), mode);
}

void SHDelayedExecutionQueue::removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                                                const std::string& mode) {
  if (runLoop) runLoop->removeTimer(timer(), mode);
}

Date SHDelayedExecutionQueue::nextTimerFireDate() const {
  if (requests_.empty()) return Date::distantFuture();
  return requests_.front().date.value_or(Date::distantPast());
}

void SHDelayedExecutionQueue::setTimerFireDate(Date date) {
  if (!invalidated_) timer()->setFireDate(date);
}

std::optional<std::string> SHDelayedExecutionQueue::schedulePerformBlockAfterDate(Block block,
                                                                                  std::optional<Date> date) {
  if (!block) return std::nullopt;
  SSLog(kLogDebug, "[%p] DelayedQueue: scheduling block after %@", this, dateValue(date));
  Request request{std::move(block), date, sd_UUIDString().value_or(std::string())};
  std::string blockID = request.blockID;

  willChangeValueForKey("requests");
  sd_insertObject(requests_, std::move(request), comparator());
  didChangeValueForKey("requests");

  SSLog(kLogDebug, "[%p] DelayedQueue: set fire date to: %@", this, nextTimerFireDate());
  setTimerFireDate(nextTimerFireDate());
  return blockID;
}

std::optional<std::string> SHDelayedExecutionQueue::schedulePerformBlockAfterDelay(Block block, double seconds) {
  return schedulePerformBlockAfterDate(std::move(block), Date::now().addingTimeInterval(seconds));
}

std::optional<std::string> SHDelayedExecutionQueue::schedulePerformBlockAfterPreviouslyScheduledBlocks(Block block) {
  std::optional<Date> date;
  if (!requests_.empty()) date = requests_.back().date;
  return schedulePerformBlockAfterDate(std::move(block), date);
}

void SHDelayedExecutionQueue::timerDidFire(foundation::Timer&) {
  // The first request is taken without looking at the clock: the timer only
  // fires at its date.
  Block block;
  if (!requests_.empty()) {
    block = requests_.front().block;
    willChangeValueForKey("requests");
    SSLog(kLogDebug, "[%p] DelayedQueue: Removing block with ID: %@ on its execution.", this,
          requests_.front().blockID);
    requests_.erase(requests_.begin());
    didChangeValueForKey("requests");
  }
  SSLog(kLogDebug, "[%p] DelayedQueue: next fire date: %@", this, nextTimerFireDate());
  setTimerFireDate(nextTimerFireDate());
  // Last, so the block sees the queue and its timer set for the rest.
  if (block) block();
}

void SHDelayedExecutionQueue::cancelBlockWithID(const std::optional<std::string>& blockID) {
  if (!blockID) {
    SSLog(kLogDebug, "[%p] DelayedQueue: Cannot cancel block with nil ID", this);
    return;
  }
  auto it = requests_.begin();
  while (it != requests_.end() && it->blockID != *blockID) ++it;
  if (it == requests_.end()) {
    SSLog(kLogWarning, "[%p] DelayedQueue: Cannot cancel block with ID: %@. No such block found", this, *blockID);
    return;
  }
  SSLog(kLogDebug, "[%p] DelayedQueue: cancelling block with ID: %@", this, *blockID);
  // Announced like every other change, so observers of the count stay right.
  const std::size_t index = static_cast<std::size_t>(it - requests_.begin());
  willChangeValueForKey("requests");
  requests_.erase(requests_.begin() + static_cast<std::ptrdiff_t>(index));
  didChangeValueForKey("requests");
  SSLog(kLogDebug, "[%p] DelayedQueue: adjusting fire date of next block to: %@", this, nextTimerFireDate());
  setTimerFireDate(nextTimerFireDate());
}

void SHDelayedExecutionQueue::removeAllRequests() {
  willChangeValueForKey("requests");
  requests_.clear();
  didChangeValueForKey("requests");
}

void SHDelayedExecutionQueue::cancelPreviouslyScheduledBlocks() {
  removeAllRequests();
  setTimerFireDate(Date::distantFuture());
}

void SHDelayedExecutionQueue::executePreviouslyScheduledBlocks() {
  std::vector<Request> pending = requests_;
  cancelPreviouslyScheduledBlocks();
  for (const Request& request : pending) request.block();
}

void SHDelayedExecutionQueue::invalidate() {
  if (!requests_.empty()) removeAllRequests();
  invalidated_ = true;
  // Dropping the timer's callback releases the queue it holds; keep our
  // reference to the invalid timer so that none is made again.
  if (timer_) timer_->invalidate();
}

std::string SHDelayedExecutionQueue::description() const {
  return foundation::format("<SHDelayedExecutionQueue: %p; %lu blocks, next fire date %@>", this,
                            requests_.size(), nextTimerFireDate());
}

const foundation::KeyValueClass& SHDelayedExecutionQueue::keyValueClass() const {
  static const auto cls =
      foundation::KeyValueClass::describe<SHDelayedExecutionQueue>(Object::keyValueClass(), [](auto& c) {
        c.property("requests", std::function<foundation::PropertyValue(const SHDelayedExecutionQueue&)>(
                                   [](const SHDelayedExecutionQueue& q) {
                                     foundation::Array list;
                                     for (const Request& r : q.requests_) {
                                       foundation::Dictionary entry{{"scheduled-block-id", r.blockID}};
                                       if (r.date) entry.set("scheduled-date", *r.date);
                                       list.push_back(std::move(entry));
                                     }
                                     return foundation::PropertyValue(Value(std::move(list)));
                                   }));
        c.property("scheduledBlocksCount", &SHDelayedExecutionQueue::scheduledBlocksCount);
        c.affectedBy("scheduledBlocksCount", {"requests"});
      });
  return cls;
}

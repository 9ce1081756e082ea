// Delayed invocations on one run-loop timer.
#include "core/runtime/ADMDelayedInvocationQueue.h"

#include "core/runtime/ADMLogger.h"
#include "core/runtime/DMFoundationExtensions.h"

int DMSortDelayedInvocationsByDate(const ADMDelayedInvocationQueue::Entry& existing,
                                   const ADMDelayedInvocationQueue::Entry& added, void*) {
  if (!existing.date) return -1;  // an undated entry is never later
  if (!added.date) return 1;      // a dated entry is later than an undated one
  return *added.date < *existing.date ? 1 : (*added.date == *existing.date ? 0 : -1);
}

std::shared_ptr<ADMDelayedInvocationQueue> ADMDelayedInvocationQueue::queue() {
  return std::shared_ptr<ADMDelayedInvocationQueue>(new ADMDelayedInvocationQueue);
}

ADMDelayedInvocationQueue::~ADMDelayedInvocationQueue() {
  if (delayedInvocationTimer_) delayedInvocationTimer_->invalidate();
}

std::shared_ptr<foundation::Timer> ADMDelayedInvocationQueue::delayedInvocationTimer() {
  if (!delayedInvocationTimer_ && !invalidated_) {
    // Repeating, but its fire date is always set explicitly: it acts as a
    // one-shot timer armed for the earliest entry. It holds the queue.
    auto self = shared_from_this();
    delayedInvocationTimer_ = foundation::Timer::create(
        foundation::Date::distantFuture(), 0, true, [self](foundation::Timer& timer) { self->delayedInvocationTimerDidFire(timer); });
  }
  return delayedInvocationTimer_;
}

void ADMDelayedInvocationQueue::scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                                                  const std::string& mode) {
  if (auto timer = delayedInvocationTimer(); timer && runLoop) runLoop->addTimer(timer, mode);
}

void ADMDelayedInvocationQueue::removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                                                  const std::string& mode) {
  if (delayedInvocationTimer_ && runLoop) runLoop->removeTimer(delayedInvocationTimer_, mode);
}

void ADMDelayedInvocationQueue::invalidate() {
  invalidated_ = true;
  std::vector<Entry> dropped;
  dropped.swap(delayedInvocations_);
  // The timer's callback holds this queue: keep it alive past the release.
  auto self = shared_from_this();
  if (auto timer = std::move(delayedInvocationTimer_)) timer->invalidate();
}

foundation::Date ADMDelayedInvocationQueue::nextDelayedInvocationTimerFireDate() const {
  if (DMIsLoggingEnabled())
    DMFLog("debug2", "Determining next fire date while having %d invocations enqueued",
           static_cast<int>(delayedInvocations_.size()));
  if (delayedInvocations_.empty()) return foundation::Date::distantFuture();
  const auto& first = delayedInvocations_.front();
  return first.date ? *first.date : foundation::Date::distantPast();
}

void ADMDelayedInvocationQueue::armTimer() {
  auto timer = delayedInvocationTimer();
  if (!timer) return;
  foundation::Date next = nextDelayedInvocationTimerFireDate();
  timer->setFireDate(next);
  if (DMIsLoggingEnabled()) DMFLog("debug2", "Scheduling invocation timer fire date to: %@", next);
}

void ADMDelayedInvocationQueue::schedulePerformInvocation(std::function<void()> invocation,
                                                          std::optional<foundation::Date> date, std::string name) {
  if (!invocation || invalidated_) return;
  Entry entry{std::move(invocation), date, std::move(name)};
  if (DMIsLoggingEnabled())
    DMFLog("debug2", "Scheduling NSInvocation <%p>(%@) after %@", static_cast<const void*>(&entry.invocation),
           entry.name, date ? date->description() : std::string("(null)"));
  com_qx_dmf_insertObject(delayedInvocations_, std::move(entry), DMSortDelayedInvocationsByDate, nullptr);
  armTimer();
}

std::optional<foundation::Date> ADMDelayedInvocationQueue::lastEntryDate() const {
  if (delayedInvocations_.empty()) return std::nullopt;
  return delayedInvocations_.back().date;
}

void ADMDelayedInvocationQueue::schedulePerformInvocationOncePreviousPeformRequestsComplete(
    std::function<void()> invocation, std::string name) {
  schedulePerformInvocation(std::move(invocation), lastEntryDate(), std::move(name));
}

void ADMDelayedInvocationQueue::delayedInvocationTimerDidFire(foundation::Timer&) {
  if (delayedInvocations_.empty()) {
    armTimer();
    return;
  }
  auto self = shared_from_this();  // the invocation may invalidate the queue
  Entry entry = std::move(delayedInvocations_.front());
  delayedInvocations_.erase(delayedInvocations_.begin());
  armTimer();
  if (DMIsLoggingEnabled())
    DMFLog("debug2", "It's now time to execute delayed invocation: <%p> (-%@)",
           static_cast<const void*>(&entry.invocation), entry.name);
  entry.invocation();
}

void ADMDelayedInvocationQueue::executePreviousPerformRequests() {
  auto self = shared_from_this();
  std::vector<Entry> snapshot = delayedInvocations_;
  cancelPreviousPerformRequests();
  for (auto& entry : snapshot) entry.invocation();
}

void ADMDelayedInvocationQueue::cancelPreviousPerformRequests() {
  std::vector<Entry> dropped;
  dropped.swap(delayedInvocations_);
  if (delayedInvocationTimer_) delayedInvocationTimer_->setFireDate(foundation::Date::distantFuture());
}

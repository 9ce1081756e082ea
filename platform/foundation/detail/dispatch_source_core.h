// The handler side that every dispatch source shares (timers, descriptors,
// file events, signals): the event and cancel handlers, suspension, events
// merged into one queued call, and cancellation.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace foundation {
class DispatchQueue;
}

namespace foundation::detail {

// Lock order: a source's mutex, then what its hooks take (the dispatch
// scheduler's lock, a run-loop source's and a run loop's). Nothing calls
// back into a source while holding one of those.
class DispatchSourceCore : public std::enable_shared_from_this<DispatchSourceCore> {
 public:
  using Handler = std::function<void()>;
  // How the data of events that come before the handler runs combine.
  enum class Merge { Replace, Add, Or };

  DispatchSourceCore(std::shared_ptr<DispatchQueue> queue, Merge merge);
  virtual ~DispatchSourceCore();
  DispatchSourceCore(const DispatchSourceCore&) = delete;
  DispatchSourceCore& operator=(const DispatchSourceCore&) = delete;

  void setEventHandler(Handler handler);
  void setCancelHandler(Handler handler);
  void suspend();
  void resume();
  void cancel();
  bool isCancelled() const;
  bool isSuspended() const;
  // The data of the handler call under way (or of the last one).
  unsigned long data() const;

 protected:
  // An event: its data is merged into the pending data, and the handler is
  // queued now, or on the resume that ends a suspension.
  void eventLocked(unsigned long data);
  // For cancelLocked: nothing watches for the source's events any more, so
  // the cancel handler may run once no handler call runs.
  void unregisteredLocked();

  // Hooks, with mutex_ held.
  // The first resume: start watching.
  virtual void activatedLocked() {}
  // A handler call returned and the source is not cancelled.
  virtual void handlerReturnedLocked() {}
  // cancel(): stop watching, and call unregisteredLocked() then or later
  // (from any thread, with the mutex held).
  virtual void cancelLocked() { unregisteredLocked(); }

  mutable std::mutex mutex_;
  const std::shared_ptr<DispatchQueue> queue_;
  bool cancelled_ = false;

 private:
  enum class Call { Idle, Queued, Running };
  void deliverLocked();
  void runHandler();
  void queueCancelHandlerLocked();

  const Merge merge_;
  Handler handler_;
  Handler cancelHandler_;
  int suspensions_ = 1;
  bool activated_ = false;
  bool firedWhileSuspended_ = false;
  bool firedWhileRunning_ = false;
  bool unregistered_ = false;
  Call call_ = Call::Idle;
  unsigned long pendingData_ = 0;
  unsigned long currentData_ = 0;
};

}  // namespace foundation::detail

// The handler side shared by every dispatch source.
#include "foundation/detail/dispatch_source_core.h"

#include "foundation/detail/run_loop_private.h"
#include "foundation/dispatch.h"

namespace foundation::detail {

DispatchSourceCore::DispatchSourceCore(std::shared_ptr<DispatchQueue> queue, Merge merge)
    : queue_(std::move(queue)), merge_(merge) {}

DispatchSourceCore::~DispatchSourceCore() = default;

void DispatchSourceCore::setEventHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cancelled_) return;
  std::swap(handler_, handler);  // the old one is destroyed after the lock is released
}

void DispatchSourceCore::setCancelHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cancelled_) return;
  std::swap(cancelHandler_, handler);
}

void DispatchSourceCore::suspend() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!cancelled_) ++suspensions_;
}

void DispatchSourceCore::resume() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (cancelled_ || suspensions_ == 0) return;
  if (--suspensions_ > 0) return;
  if (!activated_) {
    activated_ = true;
    activatedLocked();
  }
  if (firedWhileSuspended_) {
    firedWhileSuspended_ = false;
    deliverLocked();
  }
}

void DispatchSourceCore::cancel() {
  Handler handler;  // released after the lock
  std::lock_guard<std::mutex> lock(mutex_);
  if (cancelled_) return;
  cancelled_ = true;
  handler = std::move(handler_);
  handler_ = nullptr;
  cancelLocked();
}

bool DispatchSourceCore::isCancelled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancelled_;
}

bool DispatchSourceCore::isSuspended() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return suspensions_ > 0;
}

unsigned long DispatchSourceCore::data() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return currentData_;
}

void DispatchSourceCore::eventLocked(unsigned long data) {
  if (cancelled_) return;
  switch (merge_) {
    case Merge::Replace:
      pendingData_ = data;
      break;
    case Merge::Add:
      pendingData_ += data;
      break;
    case Merge::Or:
      pendingData_ |= data;
      break;
  }
  if (suspensions_ > 0) {
    firedWhileSuspended_ = true;
  } else {
    deliverLocked();
  }
}

void DispatchSourceCore::deliverLocked() {
  switch (call_) {
    case Call::Idle:
      call_ = Call::Queued;
      queue_->async([self = shared_from_this()] { self->runHandler(); });
      break;
    case Call::Queued:
      break;  // merged into the call already queued
    case Call::Running:
      firedWhileRunning_ = true;
      break;
  }
}

void DispatchSourceCore::runHandler() {
  Handler h;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancelled_) {
      call_ = Call::Idle;
      queueCancelHandlerLocked();
      return;
    }
    call_ = Call::Running;
    currentData_ = pendingData_;
    pendingData_ = 0;
    h = handler_;
  }
  try {
    if (h) h();
  } catch (...) {
    reportCallbackException("DispatchSource");
  }
  h = nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  call_ = Call::Idle;
  if (cancelled_) {
    queueCancelHandlerLocked();
    return;
  }
  handlerReturnedLocked();
  if (firedWhileRunning_) {
    firedWhileRunning_ = false;
    if (suspensions_ > 0) {
      firedWhileSuspended_ = true;  // delivered on resume
    } else {
      deliverLocked();
    }
  }
}

void DispatchSourceCore::unregisteredLocked() {
  unregistered_ = true;
  if (cancelled_) queueCancelHandlerLocked();
}

void DispatchSourceCore::queueCancelHandlerLocked() {
  if (!unregistered_ || call_ == Call::Running || !cancelHandler_) return;
  Handler h = std::move(cancelHandler_);
  cancelHandler_ = nullptr;
  queue_->async(std::move(h));
}

}  // namespace foundation::detail

// In-process ports over a run-loop source.
#include "foundation/port.h"

#include "foundation/detail/run_loop_private.h"
#include "foundation/run_loop_source.h"

namespace foundation {

// The constructor is private, so make_shared cannot be used here. The source is made second
// because its callback needs a weak reference to a port that already has an owner.
std::shared_ptr<Port> Port::create() {
  std::shared_ptr<Port> port(new Port);
  // The source refers to the port weakly: the port owns the source, and run
  // loops hold only the source.
  std::weak_ptr<Port> weak = port;
  port->source_ = RunLoopSource::create([weak] {
    if (auto p = weak.lock()) p->deliverOne();
  });
  return port;
}

// Run loops may still hold the source after the port is gone, so it is invalidated here.
Port::~Port() { source_->invalidate(); }

void Port::setDelegate(std::weak_ptr<PortDelegate> delegate) {
  std::weak_ptr<PortDelegate> old;
  std::lock_guard<std::mutex> g(mutex_);
  old = std::move(delegate_);
  delegate_ = std::move(delegate);
}

std::shared_ptr<PortDelegate> Port::delegate() const {
  std::lock_guard<std::mutex> g(mutex_);
  return delegate_.lock();
}

bool Port::send(PortMessage message, Date /*deadline*/) {
  {
    // Validity is tested under the same lock as the append, so no message can enter the queue
    // after invalidate() has emptied it.
    std::lock_guard<std::mutex> g(mutex_);
    if (!valid_) return false;
    messages_.push_back(std::move(message));
  }
  source_->signal();
  return true;
}

void Port::deliverOne() {
  PortMessage message;
  std::shared_ptr<PortDelegate> delegate;
  bool more;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (!valid_ || messages_.empty()) return;
    message = std::move(messages_.front());
    messages_.pop_front();
    more = !messages_.empty();
    delegate = delegate_.lock();
  }
  // Signalled before the delegate runs and outside the lock, so the handler may itself call send()
  // or invalidate() without deadlock.
  if (more) source_->signal();  // one message per handled source
  if (delegate) delegate->handlePortMessage(message);
}

void Port::invalidate() {
  // Declared outside the locked block so that the messages, whose components may run destructors
  // of their own, are destroyed after the mutex is released.
  std::deque<PortMessage> dropped;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (!valid_) return;
    valid_ = false;
    dropped.swap(messages_);
  }
  source_->invalidate();
}

bool Port::isValid() const {
  std::lock_guard<std::mutex> g(mutex_);
  return valid_;
}

std::size_t Port::pendingMessageCount() const {
  std::lock_guard<std::mutex> g(mutex_);
  return messages_.size();
}

}  // namespace foundation

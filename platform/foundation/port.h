// In-process ports: a message queue that a run loop delivers, one message per
// handled source, to the port's delegate on the loop's thread.
#pragma once

#include <any>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/date.h"

namespace foundation {

class RunLoopSource;

struct PortMessage {
  std::uint32_t msgid = 0;
  // Any in-process values (byte strings, shared objects, ...).
  std::vector<std::any> components;
};

class PortDelegate {
 public:
  virtual ~PortDelegate() = default;
  virtual void handlePortMessage(PortMessage& message) = 0;
};

// Contract.
// - send() from any thread appends a message and wakes the run loops where the
//   port is added; messages are delivered in the order sent. The queue has no
//   limit, so send() never waits and never refuses while the port is valid;
//   the deadline is accepted for the callers' sake and is not needed.
// - Each message is one handled source of the run loop (so a run that returns
//   after one handled source returns after one message).
// - The delegate is not retained; a message that arrives while there is none
//   (or after it was destroyed) is dropped.
// - invalidate() drops queued messages, removes the port from every run loop
//   and makes send() answer false.
class Port : public std::enable_shared_from_this<Port> {
 public:
  static std::shared_ptr<Port> create();
  ~Port();

  void setDelegate(std::weak_ptr<PortDelegate> delegate);
  std::shared_ptr<PortDelegate> delegate() const;

  bool send(PortMessage message, Date deadline = Date::distantFuture());
  void invalidate();
  bool isValid() const;
  std::size_t pendingMessageCount() const;

  // The source that run loops hold for the port (see RunLoop::addPort).
  const std::shared_ptr<RunLoopSource>& source() const { return source_; }

 private:
  Port() = default;
  void deliverOne();

  std::shared_ptr<RunLoopSource> source_;
  mutable std::mutex mutex_;
  // Guarded by mutex_.
  bool valid_ = true;
  std::deque<PortMessage> messages_;
  std::weak_ptr<PortDelegate> delegate_;
};

}  // namespace foundation

// The connection of a plug-in's transport (a socket, a claimed interface)
// and the transfers that calling threads run on it: closing marks it,
// wakes those transfers and waits until they have left before the
// connection is let go.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "foundation/clock.h"

template <class Connection>
class DMTransportConnection {
 public:
  // `none` stands for no connection (a closed socket's -1, a null pointer).
  explicit DMTransportConnection(Connection none = Connection{}) : none_(none), connection_(none) {}

  bool isOpen() const {
    std::lock_guard guard(lock_);
    return connection_ != none_;
  }
  // Set from the start of close() until the connection is let go.
  bool isClosing() const { return closing_.load(); }
  const Connection& none() const { return none_; }
  Connection current() const {
    std::lock_guard guard(lock_);
    return connection_;
  }
  void open(Connection connection) {
    std::lock_guard guard(lock_);
    connection_ = std::move(connection);
    closing_ = false;
  }

  // The connection for a transfer on a calling thread, counted until
  // leave(); none while closed or closing.
  Connection enter() {
    std::lock_guard guard(lock_);
    if (connection_ == none_ || closing_) return none_;
    ++inFlight_;
    return connection_;
  }
  void leave() {
    std::lock_guard guard(lock_);
    --inFlight_;
    idle_.notify_all();
  }

  // Marks closing, calls wake(connection) so that waiting transfers see it,
  // waits until none is left and answers the connection, now let go; nothing
  // when there was none.
  template <class Wake>
  std::optional<Connection> close(Wake wake) {
    std::unique_lock lock(lock_);
    if (connection_ == none_) return std::nullopt;
    closing_ = true;
    wake(connection_);
    while (inFlight_ > 0) foundation::currentClock().waitUntil(idle_, lock, foundation::Date::distantFuture());
    closing_ = false;
    return std::exchange(connection_, none_);
  }

 private:
  const Connection none_;
  mutable std::mutex lock_;
  std::condition_variable idle_;
  Connection connection_;
  int inFlight_ = 0;
  std::atomic<bool> closing_{false};
};

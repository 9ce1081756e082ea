// The receiving end of URL delivery: a listening Unix socket served on one
// thread's run loop, with every connection read as it arrives, checked
// against the sender's user and given a short time limit.
#pragma once

#include <sys/socket.h>

#include <functional>
#include <map>
#include <memory>

#include "desktop/url_events.h"

namespace foundation {
class RunLoop;
class RunLoopSource;
class Timer;
}  // namespace foundation

namespace desktop::detail {

// Contract.
// - start() and stop() are called from any thread but the loop's; every
//   other member runs on the loop's thread.
// - Each accepted connection is checked (SO_PEERCRED): one from another
//   user is closed at once and reported to `refused`. Then its URL is read
//   without blocking; once whole it goes to `deliver` (on the loop's thread)
//   and the sender gets its answer. A connection that has not delivered
//   after kURLConnectionTimeLimit, or whose length is over kMaxURLEventSize,
//   is closed without an answer.
// - When accept fails for want of descriptors or memory, accepting pauses
//   for a moment instead of trying again at once; with kMaxURLConnections
//   open it pauses until one ends.
class URLListener : public std::enable_shared_from_this<URLListener> {
 public:
  URLListener(int listenFd, std::shared_ptr<foundation::RunLoop> loop, std::function<void(GetURLEvent)> deliver,
              std::function<void(const ucred&)> refused);
  ~URLListener();

  void start();
  // Closes every connection and stops watching the socket (which stays open).
  void stop();

 private:
  struct Connection;

  void acceptAll();
  void pauseAccepting(double seconds);
  void resumeAccepting();
  void readFrom(int fd);
  void finish(int fd, bool answer);

  const int listenFd_;
  const std::shared_ptr<foundation::RunLoop> loop_;
  const std::function<void(GetURLEvent)> deliver_;
  const std::function<void(const ucred&)> refused_;
  // On the loop's thread only.
  std::shared_ptr<foundation::RunLoopSource> listenSource_;
  std::shared_ptr<foundation::Timer> backOff_;
  std::map<int, std::unique_ptr<Connection>> connections_;
  bool stopped_ = false;
};

}  // namespace desktop::detail

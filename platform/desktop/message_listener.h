// Messages over per-user Unix sockets, the transport of URL delivery and of
// the scripting interface: a sender connects to a socket in the private
// runtime folder, writes one message (a 4-byte big-endian length and that
// many bytes) and waits for its answer, whose form each protocol chooses.
// The listening side serves any number of senders at once on one run loop,
// refuses processes of other users (SO_PEERCRED), and gives each connection
// a time limit to deliver its message and to take its answer; between the
// two it may wait as long as the receiver likes (a suspended command), and
// the receiver learns when the sender goes away meanwhile.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/error.h"
#include "foundation/run_loop_source.h"
#include "foundation/value.h"

namespace foundation {
class RunLoop;
class Timer;
}  // namespace foundation

namespace desktop {

// $XDG_RUNTIME_DIR/<folder>/<bundle identifier>.sock, the folder made with
// mode 0700 when missing (and refused when others may enter it); nothing
// for an invalid identifier, an unusable runtime folder or a path too long
// for a socket.
std::optional<std::string> privateSocketPath(std::string_view folder, const std::string& bundleIdentifier,
                                             foundation::Error* error = nullptr);

// Claims the one instance of a socket: an flock'ed file beside it (".lock"
// for ".sock"). The descriptor of the held lock, or -1 when another process
// holds it (kDesktopNotListeningError) or the file cannot be opened.
int lockSocketInstance(const std::string& socketPath, foundation::Error* error = nullptr);

// A socket bound to path (a file left there by an instance that ended is
// replaced) and listening, non-blocking; -1 and an error otherwise. The
// caller holds the instance lock.
int listenOnSocket(const std::string& socketPath, foundation::Error* error = nullptr);

struct MessageListenerLimits {
  // The longest message taken.
  std::size_t maxMessageSize = 64 * 1024;
  // Seconds, on the current clock, a connection has to deliver its message,
  // and again to take its answer once one is written.
  double timeLimit = 2.0;
  // Connections served at once; more wait in the socket's backlog.
  std::size_t maxConnections = 32;
};

class MessageListener;

// The connection of one received message, the way back to its sender.
// Used on the listener's run loop only. It stays open until it is answered
// or closed, the sender goes away, or the listener stops.
class MessageConnection : public std::enable_shared_from_this<MessageConnection> {
 public:
  ~MessageConnection();
  const ucred& peer() const { return peer_; }
  // Writes the answer (without blocking; the sender has the time limit to
  // take it), then closes. Nothing once closed.
  void answer(foundation::Data bytes);
  void close();
  bool isOpen() const { return state_ != State::Closed; }
  // Called once when the sender goes away (or writes more than its message)
  // before the answer is written. Not called for close() or a stop.
  void setHangUpHandler(std::function<void()> handler) { hangUp_ = std::move(handler); }

 private:
  friend class MessageListener;
  enum class State { Reading, Waiting, Writing, Closed };
  MessageConnection(std::weak_ptr<MessageListener> listener, int fd, ucred peer);
  void closeSilently();

  std::weak_ptr<MessageListener> listener_;
  int fd_;
  ucred peer_;
  State state_ = State::Reading;
  std::uint8_t header_[4] = {};
  std::size_t headerRead_ = 0;
  foundation::Data message_;
  std::size_t messageRead_ = 0;
  foundation::Data output_;
  std::size_t written_ = 0;
  std::shared_ptr<foundation::RunLoopSource> source_;
  std::shared_ptr<foundation::Timer> deadline_;
  std::function<void()> hangUp_;
};

// Contract.
// - start() and stop() may be called from any thread (on the loop's own
//   thread they run at once); every callback runs on the loop's thread, in
//   the mode given.
// - Each accepted connection is checked first: one from another user is
//   closed at once and reported to `refused`. Its message is then read
//   without blocking; once whole it goes to `message` with its connection.
//   A connection that has not delivered after the time limit is closed
//   without an answer. A length over the limit goes to `oversized` (which
//   may answer at once; otherwise the connection closes).
// - When accept fails for want of descriptors or memory, accepting pauses
//   for a moment instead of trying again at once; with maxConnections open
//   it pauses until one ends.
// - stop() closes every connection (no hang-up handler is called) and stops
//   watching the socket, which stays open: its owner closes it.
class MessageListener : public std::enable_shared_from_this<MessageListener> {
 public:
  struct Handlers {
    std::function<void(foundation::Data message, const std::shared_ptr<MessageConnection>& connection)> message;
    std::function<void(const ucred& peer)> refused;
    std::function<void(std::uint32_t length, const std::shared_ptr<MessageConnection>& connection)> oversized;
  };
  MessageListener(int listenFd, std::shared_ptr<foundation::RunLoop> loop, std::string mode,
                  MessageListenerLimits limits, Handlers handlers);
  ~MessageListener();

  void start();
  void stop();
  // Connections open now (loop thread).
  std::size_t connectionCount() const { return connections_.size(); }

 private:
  friend class MessageConnection;
  void acceptAll();
  void pauseAccepting(double seconds);
  void resumeAccepting();
  void readFrom(const std::shared_ptr<MessageConnection>& c);
  void writeTo(const std::shared_ptr<MessageConnection>& c);
  void serve(const std::shared_ptr<MessageConnection>& c, foundation::DescriptorEvents events);
  void watchForHangUp(const std::shared_ptr<MessageConnection>& c, foundation::DescriptorEvents events);
  void startDeadline(const std::shared_ptr<MessageConnection>& c);
  void forget(int fd);

  const int listenFd_;
  const std::shared_ptr<foundation::RunLoop> loop_;
  const std::string mode_;
  const MessageListenerLimits limits_;
  const Handlers handlers_;
  // On the loop's thread only.
  std::shared_ptr<foundation::RunLoopSource> listenSource_;
  std::shared_ptr<foundation::Timer> backOff_;
  std::map<int, std::shared_ptr<MessageConnection>> connections_;
  bool stopped_ = false;
};

// ---- the sending side

// A socket connected to the listener at socketPath, whose sends and
// receives each give up after timeLimit; -1 and kDesktopNotListeningError
// when nothing listens there.
int connectToListener(const std::string& socketPath, std::chrono::milliseconds timeLimit,
                      foundation::Error* error = nullptr);
// Writes one message with its length; false when the listener went away.
// (A listener that refuses a message may answer and close before taking it
// all: read its answer even then.)
bool sendMessage(int fd, const void* bytes, std::size_t size);
// Reads exactly size bytes, waiting until the deadline (steady clock) at
// most; false at the end of the connection, an error or the deadline
// (errno ETIMEDOUT).
bool receiveBytes(int fd, void* buffer, std::size_t size, std::chrono::steady_clock::time_point deadline);

}  // namespace desktop

// Point-to-point connections to named services, in place of the platform's
// service connections: a named service is a Unix socket in a per-user 0700
// folder ($XDG_RUNTIME_DIR/qx-services/), both ends admit only processes of
// their own user (SO_PEERCRED), messages travel as frames (frame.h), replies
// are matched by id (optionally within a time limit), and a service that no
// one serves is started once from the services folder.
//
// No connection has a thread of its own: descriptors are served on a run
// loop with descriptor sources (a listener's, or the process's one
// connections thread, detail/service_thread.h), without blocking, a frame
// under way has a time limit to complete, and a listener serves a bounded
// number of connections.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/dispatch.h"
#include "foundation/error.h"
#include "foundation/run_loop.h"
#include "foundation/run_loop_source.h"
#include "ipc/frame.h"

namespace foundation {
class Timer;
}

namespace ipc {

// Errors the connection hands to the error handlers of its messages.
enum : int {
  kIPCConnectionInterrupted = 4097,  // the peer ended with replies outstanding
  kIPCConnectionInvalid = 4099,      // the connection is not (or no longer) open
  kIPCReplyTimedOut = 4100,          // no reply within the message's time limit
};

// The folder holding the service programs: the setting QX_IPC_SERVICES_PATH,
// by default the build's products' "Services" folder.
std::string servicesFolder();
// The socket of a named service; none (and an error) for a name that is no
// reverse-domain identifier or an unusable runtime folder.
std::optional<std::string> serviceSocketPath(const std::string& name, foundation::Error* error = nullptr);

// How many connections a listener serves at once: the setting
// QX_IPC_MAX_CONNECTIONS, 256 by default.
std::size_t maxServedConnections();
// Seconds a frame has to arrive whole once its first byte came, and a peer
// has to take what is written to it: the setting QX_IPC_FRAME_TIME_LIMIT,
// 10 by default.
double frameTimeLimit();

// The object a connection hands the peer's messages to.
class ExportedObject {
 public:
  virtual ~ExportedObject();
  // Called on the connection's queue, one message after another. `reply` is
  // empty for a message that expects none; else it sends the reply once
  // (from any thread; later calls do nothing).
  virtual void receive(const std::string& selector, const Arguments& arguments,
                       std::function<void(Arguments)> reply) = 0;
};

// Contract.
// - Every handler runs on the connection's serial queue, never on the
//   caller's thread: a caller may hold a lock that its handlers take.
// - A connection ends once: invalidate(), a failed connect (or a service
//   that cannot be started), the peer's end, a bad frame, a frame or a
//   write that does not complete within frameTimeLimit(), or a listener
//   making room for a new connection. Messages awaiting replies then get
//   their error handler (interrupted when the peer ended, else invalid);
//   the interruption handler runs when the peer ended with replies
//   outstanding, the invalidation handler in every case. Then the
//   connection lets go of its handlers and exported object.
// - While it is open the connection keeps itself, its exported object and
//   its handlers alive.
// - Sends never block on the peer, except that a sender (not on the
//   connection's run loop) waits while more than a few MiB wait to be taken,
//   at most frameTimeLimit(), after which the connection ends.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using ReplyHandler = std::function<void(const Arguments&)>;
  using ErrorHandler = std::function<void(const foundation::Error&)>;

  // A connection to the service, made on resume(); with launchesService the
  // service's program is started when no one serves the name.
  static std::shared_ptr<Connection> connectionWithServiceName(std::string name, bool launchesService = true);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const std::string& serviceName() const { return name_; }
  void setExportedObject(std::shared_ptr<ExportedObject> object);
  void setInvalidationHandler(std::function<void()> handler);
  void setInterruptionHandler(std::function<void()> handler);
  // Connects (starting the service when no one serves it, waiting a bounded
  // time for it) and starts receiving.
  void resume();
  void invalidate();
  bool isValid() const { return !ended_.load(); }
  // Sends a message through a proxy with this error handler. With a reply
  // handler the message expects a reply, and exactly one of the two
  // handlers runs; replyTimeLimit > 0 gives it that many seconds (on the
  // current clock) before the error handler gets kIPCReplyTimedOut, and a
  // later reply is dropped. Without a reply handler the error handler runs
  // only when the message could not be sent.
  // Answers the message's mark for waitUntilWritten, 0 when it was not sent.
  std::uint64_t send(const std::string& selector, Arguments arguments, ReplyHandler reply, ErrorHandler onError,
                     double replyTimeLimit = 0);
  // Waits until the bytes of the message of that mark went to the peer's
  // socket, the connection ended, or the deadline (current clock) passed;
  // true in the first case.
  bool waitUntilWritten(std::uint64_t mark, foundation::Date deadline);
  // The peer's process, once connected; -1 before.
  pid_t peerProcessIdentifier() const { return peerPid_.load(); }

 private:
  friend class Listener;
  struct Pending {
    ReplyHandler reply;
    ErrorHandler onError;
    std::shared_ptr<foundation::Timer> deadline;
  };
  Connection(std::string name, bool launchesService);
  bool connectOrLaunch(foundation::Error* error);
  // Admits a connected socket of our own user; false otherwise (the caller
  // closes it).
  bool adopt(int fd);
  // Starts serving the descriptor on the run loop.
  void start();
  void serve(foundation::DescriptorEvents events);
  void readAvailable();
  void dispatch(Frame frame);
  // Queues a block of handlers; false when the queue cannot take it.
  bool post(foundation::DispatchQueue::Block block);
  std::uint64_t enqueue(foundation::Data bytes);
  // With outputLock_ held; false when the peer is gone.
  bool flushLocked();
  void end(int code);
  // On the run loop: stops serving and closes the descriptor.
  void closeDescriptor();
  void replyTimedOut(std::uint64_t id);
  // Nothing under way in either direction (the connection a listener may
  // close to make room).
  bool isQuiet() const;

  const std::string name_;
  const bool launchesService_;
  const double frameTimeLimit_;
  std::shared_ptr<foundation::DispatchQueue> queue_;
  std::shared_ptr<foundation::RunLoop> loop_;
  std::string mode_ = foundation::kDefaultRunLoopMode;

  mutable std::mutex lock_;  // guards the fields below it
  bool resumed_ = false;
  bool started_ = false;
  bool invalidatedHere_ = false;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, Pending> pending_;
  std::shared_ptr<ExportedObject> exported_;
  std::function<void()> invalidationHandler_;
  std::function<void()> interruptionHandler_;

  // What waits to be written, and the descriptor: written from any thread,
  // closed on the run loop, both under outputLock_.
  mutable std::mutex outputLock_;
  std::condition_variable outputChanged_;
  int fd_ = -1;
  std::deque<foundation::Data> output_;
  std::size_t outputOffset_ = 0;  // into output_.front()
  std::uint64_t queuedBytes_ = 0;
  std::uint64_t writtenBytes_ = 0;
  std::shared_ptr<foundation::RunLoopSource> source_;
  std::shared_ptr<foundation::Timer> writeDeadline_;

  // On the run loop only.
  FrameReader reader_;
  std::shared_ptr<foundation::Timer> frameDeadline_;
  std::function<void()> onEnd_;  // the listener's

  std::atomic<bool> ended_{false};
  std::atomic<pid_t> peerPid_{-1};
  std::atomic<int> callsInService_{0};   // calls of the peer not yet replied to
  std::atomic<double> lastActivity_{0};  // current clock, seconds
};

struct ListenerOptions {
  // Where the listener and its connections are served; nothing: the
  // process's connections thread. On another run loop, they are served
  // only while it runs in `mode`.
  std::shared_ptr<foundation::RunLoop> runLoop;
  std::string mode = foundation::kDefaultRunLoopMode;
  // 0: maxServedConnections().
  std::size_t maxConnections = 0;
};

// Serves a named service: the one instance of it (a lock file beside the
// socket), accepting connections of the user's own processes on its run
// loop and handing each, there, to `accept`, which sets it up and resumes
// it.
// - It serves at most maxConnections, and never so many that the
//   descriptors left for the service's own work fall below an eighth of its
//   limit (at least 16). With that many open, a new connection makes room by
//   ending the one that has been quiet (nothing under way in either
//   direction) the longest; when none is quiet, accepting pauses until one
//   ends or a moment has passed. When accept fails for want of descriptors,
//   the quietest one is ended too, else accepting pauses for a moment.
//   Nothing of this ends the service.
// - Destroying the listener stops accepting (from the run loop's thread, or
//   while its run loop runs); the connections it accepted go on.
class Listener {
 public:
  // None when another process serves the name, or the socket cannot be made.
  static std::unique_ptr<Listener> listen(const std::string& name,
                                          std::function<void(std::shared_ptr<Connection>)> accept,
                                          foundation::Error* error = nullptr, ListenerOptions options = {});
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  // Processes of other users turned away so far.
  int refusedPeers() const;
  // Connections served now, and those ended to make room so far.
  std::size_t connectionCount() const;
  std::size_t evictedConnections() const;

  struct State;

 private:
  Listener() = default;
  std::shared_ptr<State> state_;
};

}  // namespace ipc

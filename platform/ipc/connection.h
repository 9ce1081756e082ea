// Point-to-point connections to named services, in place of the platform's
// service connections: a named service is a Unix socket in a per-user 0700
// folder ($XDG_RUNTIME_DIR/qx-services/), both ends admit only processes of
// their own user (SO_PEERCRED), messages travel as frames (frame.h), replies
// are matched by id, and a service that no one serves is started once from
// the services folder.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "foundation/dispatch.h"
#include "foundation/error.h"
#include "ipc/frame.h"

namespace ipc {

// Errors the connection hands to the error handlers of its messages.
enum : int { kIPCConnectionInterrupted = 4097, kIPCConnectionInvalid = 4099 };

// The folder holding the service programs: the setting QX_IPC_SERVICES_PATH,
// by default the build's products' "Services" folder.
std::string servicesFolder();
// The socket of a named service; none (and an error) for a name that is no
// reverse-domain identifier or an unusable runtime folder.
std::optional<std::string> serviceSocketPath(const std::string& name, foundation::Error* error = nullptr);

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
//   that cannot be started), the peer's end or a bad frame. Messages
//   awaiting replies then get their error handler (interrupted when the peer
//   ended, else invalid); the interruption handler runs when the peer ended
//   with replies outstanding, the invalidation handler in every case. Then
//   the connection lets go of its handlers and exported object.
// - While it is open the connection keeps itself, its exported object and
//   its handlers alive.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  using ReplyHandler = std::function<void(const Arguments&)>;
  using ErrorHandler = std::function<void(const foundation::Error&)>;

  // A connection to the service, made on resume().
  static std::shared_ptr<Connection> connectionWithServiceName(std::string name);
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
  // handlers runs; without, the error handler runs only when the message
  // could not be sent.
  void send(const std::string& selector, Arguments arguments, ReplyHandler reply, ErrorHandler onError);
  // The peer's process, once connected; -1 before.
  pid_t peerProcessIdentifier() const { return peerPid_.load(); }

 private:
  friend class Listener;
  struct Pending {
    ReplyHandler reply;
    ErrorHandler onError;
  };
  explicit Connection(std::string name);
  bool connectOrLaunch(foundation::Error* error);
  void startReading();
  void readLoop();
  void dispatch(Frame frame);
  bool write(const foundation::Data& bytes);
  void end(int code);
  // Admits a connected socket of our own user; false otherwise (the caller
  // closes it).
  bool adopt(int fd);

  const std::string name_;
  std::shared_ptr<foundation::DispatchQueue> queue_;
  std::mutex lock_;  // guards the fields below it
  int fd_ = -1;
  bool resumed_ = false;
  bool reading_ = false;
  bool invalidatedHere_ = false;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, Pending> pending_;
  std::shared_ptr<ExportedObject> exported_;
  std::function<void()> invalidationHandler_;
  std::function<void()> interruptionHandler_;
  std::mutex writeLock_;
  std::atomic<bool> ended_{false};
  std::atomic<pid_t> peerPid_{-1};
};

// Serves a named service: the one instance of it (a lock file beside the
// socket), accepting connections of the user's own processes on a thread of
// its own and handing each to `accept`, which sets it up and resumes it.
class Listener {
 public:
  // None when another process serves the name, or the socket cannot be made.
  static std::unique_ptr<Listener> listen(const std::string& name,
                                          std::function<void(std::shared_ptr<Connection>)> accept,
                                          foundation::Error* error = nullptr);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  // Processes of other users turned away so far.
  int refusedPeers() const { return refused_.load(); }

 private:
  Listener() = default;
  void acceptLoop();

  std::string path_;
  int listenFd_ = -1;
  int lockFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::function<void(std::shared_ptr<Connection>)> accept_;
  std::atomic<int> refused_{0};
  std::thread thread_;
};

}  // namespace ipc

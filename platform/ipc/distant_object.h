// Distant objects over service connections, in place of the platform's
// distributed objects: a process serves a root object under a name of its
// user; another process connects by that name and sends the object
// messages through a proxy, two-way (waiting for the answer, within the
// connection's reply timeout) or one-way (waiting only until the message is
// handed to the connection, within its request timeout). Arguments travel
// by copy (property-list values and null) or by reference (an object of
// the sender, which the receiver gets as a proxy and can send messages
// back to over the same connection). A side's own objects receive their
// messages on the run loops and modes registered with its connection,
// never on the connection's own thread.
//
// Failures are a PortFailure, never an exception; a handler that throws
// fails only its message.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/run_loop.h"
#include "foundation/value.h"

namespace ipc {

class Connection;
class Listener;
class DistantConnection;
class DistantObject;
class DistantTarget;

// Why a distant message failed. The first six are failures of the
// connection, after which its users connect again; the last is a failure
// of the message itself.
enum class PortFailure {
  None = 0,
  Timeout,             // no answer within the reply timeout, or not sent within the request timeout
  InvalidSendPort,     // the connection was no longer valid when the message was sent
  InvalidReceivePort,  // the connection ended while the answer was awaited
  SendFailed,          // the message could not be written (too large, or an object that cannot travel)
  ReceiveFailed,       // what came back was no answer of this connection's form
  ObjectInaccessible,  // the object the message was for is not there (any more)
  MessageFailed,       // the receiver does not answer the message, or failed it
};
// True for the six failures of the connection.
bool isPortFailure(PortFailure failure);
const char* describe(PortFailure failure);

// The seconds a reply, and the handing over of a message, may take unless
// a connection is told otherwise: the setting QX_IPC_REPLY_TIME_LIMIT, 5 by
// default.
double replyTimeLimit();

// Posted on the default notification center, with the connection (a
// DistantConnection*) as sender, once the connection has ended: the peer
// went away, its end was invalidated, or a message broke it.
inline constexpr const char* kDistantConnectionDidDieNotification = "DistantConnectionDidDieNotification";

// One argument or answer of a distant message: nothing, a value by copy
// (null included), one of our objects by reference, or a proxy of one of
// the peer's.
class DistantValue {
 public:
  DistantValue() = default;
  DistantValue(foundation::Value value) : value_(std::move(value)) {}
  DistantValue(std::shared_ptr<DistantTarget> object) : target_(std::move(object)) {}
  DistantValue(std::shared_ptr<DistantObject> proxy) : proxy_(std::move(proxy)) {}

  bool isNothing() const { return !value_ && !target_ && !proxy_; }
  const foundation::Value* value() const { return value_ ? &*value_ : nullptr; }
  // An object of ours: as given to a message, or as the peer passed it back.
  const std::shared_ptr<DistantTarget>& object() const { return target_; }
  // An object of the peer, as received.
  const std::shared_ptr<DistantObject>& proxy() const { return proxy_; }

 private:
  std::optional<foundation::Value> value_;
  std::shared_ptr<DistantTarget> target_;
  std::shared_ptr<DistantObject> proxy_;
};
using DistantArguments = std::vector<DistantValue>;

// An object that receives distant messages: a served root object, or one
// passed by reference.
class DistantTarget {
 public:
  virtual ~DistantTarget();
  // Handles one message, on a run loop of the connection it came over. For
  // a two-way message, `answer` is where the answer goes (nothing unless
  // set); for a one-way message it is nullptr. False when the object does
  // not answer the selector.
  virtual bool handle(const std::string& selector, const DistantArguments& arguments, DistantValue* answer,
                      DistantConnection& connection) = 0;
};

// A proxy of an object of the peer. Proxies of one object on one connection
// are one proxy, so they can be compared. It keeps its connection; once it
// goes, the peer may let its object go.
class DistantObject : public std::enable_shared_from_this<DistantObject> {
 public:
  ~DistantObject();
  DistantObject(const DistantObject&) = delete;
  DistantObject& operator=(const DistantObject&) = delete;

  // A two-way message: waits for the answer.
  PortFailure call(const std::string& selector, DistantArguments arguments, DistantValue* answer = nullptr);
  // A one-way message: waits until it is handed to the connection.
  PortFailure send(const std::string& selector, DistantArguments arguments);
  // The connection, while it is valid; nothing after.
  std::shared_ptr<DistantConnection> connectionForProxy() const;

 private:
  friend class DistantConnection;
  DistantObject(std::shared_ptr<DistantConnection> connection, std::uint64_t id)
      : connection_(std::move(connection)), id_(id) {}
  std::shared_ptr<DistantConnection> connection_;
  const std::uint64_t id_;
  std::atomic<std::uint64_t> references_{0};  // times the peer sent it, given back when it goes
};

// Contract.
// - A connection is valid from its making until it ends (once): the peer's
//   end, invalidate(), or a failure of its transport. Its end is posted as
//   kDistantConnectionDidDieNotification, pending answers fail with
//   InvalidReceivePort, and it lets go of the objects it exported.
// - Every member may be called from any thread. Messages to our objects run
//   on the registered run loops, in the registered modes (the first of the
//   run loops to run one of the modes takes it); with none registered they
//   wait.
// - A two-way message sent from a thread that one of our objects needs
//   does not serve that object meanwhile: such calls must not wait on each
//   other.
class DistantConnection : public std::enable_shared_from_this<DistantConnection> {
 public:
  // The connection to the object served under the name by a process of
  // this user; nothing (and an error) when none serves it or its peer is
  // another user. Its run loop is the calling thread's, in the default mode.
  static std::shared_ptr<DistantConnection> connectionWithRegisteredName(const std::string& name,
                                                                         foundation::Error* error = nullptr);
  ~DistantConnection();
  DistantConnection(const DistantConnection&) = delete;
  DistantConnection& operator=(const DistantConnection&) = delete;

  double replyTimeout() const;
  void setReplyTimeout(double seconds);
  double requestTimeout() const;
  void setRequestTimeout(double seconds);

  // The peer's root object, asked for within the reply timeout; nothing
  // and the failure otherwise.
  std::shared_ptr<DistantObject> rootProxy(PortFailure* failure = nullptr);
  bool isValid() const;
  void invalidate();
  pid_t peerProcessIdentifier() const;

  void addRunLoop(const std::shared_ptr<foundation::RunLoop>& loop);
  void removeRunLoop(const std::shared_ptr<foundation::RunLoop>& loop);
  void addRequestMode(const std::string& mode);
  void removeRequestMode(const std::string& mode);
  std::vector<std::shared_ptr<foundation::RunLoop>> runLoops() const;
  std::vector<std::string> requestModes() const;

 private:
  friend class DistantObject;
  friend class DistantService;
  class Adapter;
  struct Export {
    std::shared_ptr<DistantTarget> object;
    std::uint64_t references = 0;
  };
  DistantConnection(std::shared_ptr<Connection> connection, std::shared_ptr<DistantTarget> root);
  static std::shared_ptr<DistantConnection> make(std::shared_ptr<Connection> connection,
                                                 std::shared_ptr<DistantTarget> root,
                                                 std::shared_ptr<foundation::RunLoop> loop, std::string mode);
  PortFailure message(std::uint64_t target, const std::string& selector, const DistantArguments& arguments,
                      DistantValue* answer, bool oneWay);
  // Encodes an argument; false for one that cannot travel on this connection.
  bool encode(const DistantValue& value, foundation::Value* out);
  std::optional<DistantValue> decode(const foundation::Value& value);
  std::shared_ptr<DistantObject> proxyFor(std::uint64_t id);
  void received(const std::string& selector, const std::vector<std::optional<foundation::Value>>& arguments,
                std::function<void(std::vector<std::optional<foundation::Value>>)> reply);
  void released(std::uint64_t id, std::uint64_t count);
  void ended();

  std::shared_ptr<Connection> connection_;
  mutable std::mutex lock_;  // guards the fields below
  double replyTimeout_;
  double requestTimeout_;
  std::vector<std::shared_ptr<foundation::RunLoop>> runLoops_;
  std::vector<std::string> modes_;
  std::map<std::uint64_t, Export> exports_;  // 0: the root object
  std::map<const DistantTarget*, std::uint64_t> exportIds_;
  std::uint64_t nextExportId_ = 1;
  std::map<std::uint64_t, std::weak_ptr<DistantObject>> proxies_;
  bool ended_ = false;
};

// Serves a root object under a name of the user: each client gets a
// DistantConnection whose messages run on the given run loop and mode (by
// default the run loop of the thread that serves, in the default mode).
// The one instance of the name: nothing when another process serves it.
class DistantService {
 public:
  static std::unique_ptr<DistantService> serve(const std::string& name, std::shared_ptr<DistantTarget> root,
                                               foundation::Error* error = nullptr,
                                               std::shared_ptr<foundation::RunLoop> loop = nullptr,
                                               std::string mode = foundation::kDefaultRunLoopMode);
  ~DistantService();
  DistantService(const DistantService&) = delete;
  DistantService& operator=(const DistantService&) = delete;

  // The clients' connections that are valid now.
  std::vector<std::shared_ptr<DistantConnection>> connections() const;
  // Processes of other users turned away so far.
  int refusedPeers() const;

 private:
  struct State;
  DistantService() = default;
  std::shared_ptr<State> state_;
  std::unique_ptr<Listener> listener_;
};

}  // namespace ipc

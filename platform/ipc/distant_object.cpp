// Distant objects over service connections: the encoding of arguments, the
// messages of proxies, the serving of our objects on run loops, and the
// service of a root object.
//
// On the wire a distant message is a frame whose selector is the message's
// and whose first argument is the id of the receiving object (0 the root
// object); each further argument is a dictionary: {} nothing, {"v": value}
// by copy, {"r": id} an object of the sender, {"o": id} an object of the
// receiver that the sender got earlier. A two-way message's reply is
// [status, answer] (status 0, else a PortFailure the receiver found).
// Two selectors are the connection's own: "$root" asks for the root
// object, "$release" [id, count] gives back references to an object.
// Property lists have no null: inside values by copy, null is {"$null":
// true} and dictionary keys beginning with "$" get a second one.
#include "ipc/distant_object.h"

#include <algorithm>
#include <condition_variable>

#include "foundation/clock.h"
#include "foundation/notification_center.h"
#include "ipc/connection.h"
#include "ipc/detail/settings.h"

namespace ipc {

using foundation::Array;
using foundation::Dictionary;
using foundation::Error;
using foundation::Value;

namespace {

// Turns calls on a proxy into frames and incoming frames into calls on our objects. A call goes
// through message(), which encodes the arguments, sends the frame and waits; at the receiving end
// Adapter passes it to received(), which decodes it and queues a task on the run loops, and the
// task replies. Both directions share the export and proxy tables under lock_. That mutex is not
// recursive, so isValid() and the destructors of proxies and targets must stay outside it. make()
// installs the handlers and its callers resume the connection afterwards; DistantService does this
// for each accepted client.
constexpr const char* kRootSelector = "$root";
constexpr const char* kReleaseSelector = "$release";
constexpr const char* kNullKey = "$null";

// Works recursively, so nulls and "$" keys are rewritten at every depth: {"$a": null} becomes
// {"$$a": {"$null": true}}. Doubling the "$" keeps a caller's own "$null" key from being read back
// as a null.
Value escape(const Value& value) {
  if (value.isNull()) return Dictionary{{kNullKey, true}};
  if (const Array* array = value.array()) {
    Array out;
    out.reserve(array->size());
    for (const Value& item : *array) out.push_back(escape(item));
    return out;
  }
  if (const Dictionary* dictionary = value.dictionary()) {
    Dictionary out;
    for (const auto& [key, item] : *dictionary) out.set(key.starts_with('$') ? "$" + key : key, escape(item));
    return out;
  }
  return value;
}

// The inverse of escape(). The optional tells malformed input (nullopt) from a genuine null, which
// comes back as Value(nullptr); one bad item anywhere fails the whole value.
std::optional<Value> unescape(const Value& value) {
  if (const Array* array = value.array()) {
    Array out;
    out.reserve(array->size());
    for (const Value& item : *array) {
      std::optional<Value> plain = unescape(item);
      if (!plain) return std::nullopt;
      out.push_back(std::move(*plain));
    }
    return Value(std::move(out));
  }
  if (const Dictionary* dictionary = value.dictionary()) {
    // Must come before the key check below, which would refuse "$null" for its single "$".
    if (dictionary->size() == 1 && dictionary->find(kNullKey)) return Value(nullptr);
    Dictionary out;
    for (const auto& [key, item] : *dictionary) {
      // escape() leaves no key with a single "$" other than the null marker, so such a key means
      // the sender did not use this encoding.
      if (key.starts_with('$') && !key.starts_with("$$")) return std::nullopt;
      std::optional<Value> plain = unescape(item);
      if (!plain) return std::nullopt;
      // Takes off one "$" only: "$$a" gives "$a", and "$$$a" gives "$$a".
      out.set(key.starts_with('$') ? key.substr(1) : key, std::move(*plain));
    }
    return Value(std::move(out));
  }
  return value;
}

std::optional<std::uint64_t> idOf(const Value& value) {
  if (auto u = value.unsignedInteger()) return *u;
  return std::nullopt;
}

// The enumerators' numbers go over the wire, so reordering PortFailure would change what a peer
// reads.
Value statusValue(PortFailure failure) { return Value(static_cast<std::int64_t>(failure)); }

}  // namespace

bool isPortFailure(PortFailure failure) {
  return failure != PortFailure::None && failure != PortFailure::MessageFailed;
}

// The switch has no default, which lets a compiler warn about a new enumerator without a text; the
// last return serves numbers outside the enum.
const char* describe(PortFailure failure) {
  switch (failure) {
    case PortFailure::None: return "no failure";
    case PortFailure::Timeout: return "the port timed out";
    case PortFailure::InvalidSendPort: return "the send port is invalid";
    case PortFailure::InvalidReceivePort: return "the receive port is invalid";
    case PortFailure::SendFailed: return "the message could not be sent";
    case PortFailure::ReceiveFailed: return "the answer could not be received";
    case PortFailure::ObjectInaccessible: return "the object is inaccessible";
    case PortFailure::MessageFailed: return "the message failed";
  }
  return "unknown failure";
}

// The minimum is exclusive, so a setting of 0 gives 5 seconds, while 3600 is still accepted. A
// connection reads this once, when it is constructed.
double replyTimeLimit() { return detail::secondsSetting("QX_IPC_REPLY_TIME_LIMIT", 5.0, 0, 3600); }

DistantTarget::~DistantTarget() = default;

// ---- proxies

DistantObject::~DistantObject() {
  std::uint64_t count = references_.load();
  {
    std::lock_guard guard(connection_->lock_);
    auto it = connection_->proxies_.find(id_);
    // Between the last release and this lock, proxyFor() may have put a new proxy for the same id
    // in the slot. Only an expired slot is this proxy's to erase.
    if (it != connection_->proxies_.end() && it->second.expired()) connection_->proxies_.erase(it);
  }
  // The peer may let its object go; the root object is never given back.
  if (id_ != 0 && count > 0 && connection_->isValid())
    connection_->connection_->send(kReleaseSelector, {Value(id_), Value(count)}, nullptr, nullptr);
}

PortFailure DistantObject::call(const std::string& selector, DistantArguments arguments, DistantValue* answer) {
  return connection_->message(id_, selector, arguments, answer, false);
}

PortFailure DistantObject::send(const std::string& selector, DistantArguments arguments) {
  return connection_->message(id_, selector, arguments, nullptr, true);
}

std::shared_ptr<DistantConnection> DistantObject::connectionForProxy() const {
  return connection_->isValid() ? connection_ : nullptr;
}

// ---- the connection

// Hands the service connection's messages and end to the distant connection.
class DistantConnection::Adapter final : public ExportedObject {
 public:
  explicit Adapter(std::weak_ptr<DistantConnection> owner) : owner_(std::move(owner)) {}
  void receive(const std::string& selector, const Arguments& arguments,
               std::function<void(Arguments)> reply) override {
    if (auto owner = owner_.lock()) {
      owner->received(selector, arguments, std::move(reply));
    } else if (reply) {
      reply({statusValue(PortFailure::ObjectInaccessible)});
    }
  }

 private:
  std::weak_ptr<DistantConnection> owner_;
};

// The root gets id 0 with no references, and released() ignores that id, so it stays exported
// until the connection ends. It is not entered in exportIds_: passed as an argument, it gets an
// ordinary id of its own.
DistantConnection::DistantConnection(std::shared_ptr<Connection> connection, std::shared_ptr<DistantTarget> root)
    : connection_(std::move(connection)), replyTimeout_(replyTimeLimit()), requestTimeout_(replyTimeLimit()) {
  if (root) exports_[0] = Export{std::move(root), 0};
}

DistantConnection::~DistantConnection() { connection_->invalidate(); }

// Leaves the connection unresumed, so that a caller can finish its setup before messages arrive.
// The handlers need a weak pointer to the finished object, which is why they are set here and not
// in the constructor.
std::shared_ptr<DistantConnection> DistantConnection::make(std::shared_ptr<Connection> connection,
                                                           std::shared_ptr<DistantTarget> root,
                                                           std::shared_ptr<foundation::RunLoop> loop,
                                                           std::string mode) {
  std::shared_ptr<DistantConnection> made(new DistantConnection(connection, std::move(root)));
  made->runLoops_.push_back(std::move(loop));
  made->modes_.push_back(std::move(mode));
  std::weak_ptr<DistantConnection> weak = made;
  connection->setExportedObject(std::make_shared<Adapter>(weak));
  // Captures weakly, since the distant connection owns the connection that keeps this handler.
  // DistantService::serve() replaces the handler with its own.
  connection->setInvalidationHandler([weak] {
    if (auto owner = weak.lock()) owner->ended();
  });
  return made;
}

std::shared_ptr<DistantConnection> DistantConnection::connectionWithRegisteredName(const std::string& name,
                                                                                   Error* error) {
  Error pathError;
  if (!serviceSocketPath(name, &pathError)) {
    if (error) *error = pathError;
    return nullptr;
  }
  auto connection = Connection::connectionWithServiceName(name, false);
  auto made = make(connection, nullptr, foundation::RunLoop::current(), foundation::kDefaultRunLoopMode);
  // Has to come before the validity check, which is how a name that nobody serves is noticed.
  connection->resume();
  if (!connection->isValid()) {
    if (error)
      *error = Error(kIPCErrorDomain, kIPCConnectionInvalid,
                     {{foundation::kLocalizedDescriptionKey, "No process of this user serves \"" + name + "\"."}});
    return nullptr;
  }
  return made;
}

double DistantConnection::replyTimeout() const {
  std::lock_guard guard(lock_);
  return replyTimeout_;
}

void DistantConnection::setReplyTimeout(double seconds) {
  std::lock_guard guard(lock_);
  // Zero, negative and NaN values are ignored and the old limit stays. message() copies the limit
  // when it starts, so a change affects later messages, not one already waiting.
  if (seconds > 0) replyTimeout_ = seconds;
}

double DistantConnection::requestTimeout() const {
  std::lock_guard guard(lock_);
  return requestTimeout_;
}

void DistantConnection::setRequestTimeout(double seconds) {
  std::lock_guard guard(lock_);
  if (seconds > 0) requestTimeout_ = seconds;
}

// Asks both sources, because the service connection can be invalid before ended() has run. Takes
// lock_, so it must not be called with the lock held.
bool DistantConnection::isValid() const {
  if (!connection_->isValid()) return false;
  std::lock_guard guard(lock_);
  return !ended_;
}

void DistantConnection::invalidate() { connection_->invalidate(); }

pid_t DistantConnection::peerProcessIdentifier() const { return connection_->peerProcessIdentifier(); }

void DistantConnection::addRunLoop(const std::shared_ptr<foundation::RunLoop>& loop) {
  std::lock_guard guard(lock_);
  // A loop listed twice would be given every message twice, so duplicates are skipped, as is null.
  if (loop && std::find(runLoops_.begin(), runLoops_.end(), loop) == runLoops_.end()) runLoops_.push_back(loop);
}

void DistantConnection::removeRunLoop(const std::shared_ptr<foundation::RunLoop>& loop) {
  std::lock_guard guard(lock_);
  // received() works on a copy of the list, so a message already queued on this loop can still run
  // there.
  std::erase(runLoops_, loop);
}

void DistantConnection::addRequestMode(const std::string& mode) {
  std::lock_guard guard(lock_);
  if (std::find(modes_.begin(), modes_.end(), mode) == modes_.end()) modes_.push_back(mode);
}

void DistantConnection::removeRequestMode(const std::string& mode) {
  std::lock_guard guard(lock_);
  std::erase(modes_, mode);
}

std::vector<std::shared_ptr<foundation::RunLoop>> DistantConnection::runLoops() const {
  std::lock_guard guard(lock_);
  return runLoops_;
}

std::vector<std::string> DistantConnection::requestModes() const {
  std::lock_guard guard(lock_);
  return modes_;
}

// The request names target 0 like any message, but received() recognises the selector first and
// answers without a run loop. The answer {"r": 0} becomes a proxy through decode().
std::shared_ptr<DistantObject> DistantConnection::rootProxy(PortFailure* failure) {
  DistantValue answer;
  PortFailure result = message(0, kRootSelector, {}, &answer, false);
  // An answer that decodes well but is not a proxy of object 0 is not a root; it is reported as
  // ReceiveFailed.
  if (result == PortFailure::None && (!answer.proxy() || answer.proxy()->id_ != 0)) result = PortFailure::ReceiveFailed;
  if (failure) *failure = result;
  return result == PortFailure::None ? answer.proxy() : nullptr;
}

// Writes one of the four dictionary forms that decode() reads. Encoding an object has a side
// effect: it is exported and its reference count goes up.
bool DistantConnection::encode(const DistantValue& value, Value* out) {
  if (value.isNothing()) {
    *out = Dictionary{};
  } else if (const Value* v = value.value()) {
    *out = Dictionary{{"v", escape(*v)}};
  } else if (const auto& object = value.object()) {
    std::lock_guard guard(lock_);
    // ended() has already emptied the export table; an object added now would be held with no peer
    // left to give it back.
    if (ended_) return false;
    // An object already exported keeps its id. Sent twice, it travels as {"r": 1} both times with
    // references at 2, and the peer later returns [1, 2]. The raw pointer is a sound key because
    // exports_ owns the object for as long as the entry exists.
    auto [it, added] = exportIds_.try_emplace(object.get(), nextExportId_);
    if (added) {
      ++nextExportId_;
      exports_[it->second] = Export{object, 0};
    }
    ++exports_[it->second].references;
    *out = Dictionary{{"r", it->second}};
  } else {
    const auto& proxy = value.proxy();
    // Only an object of this connection's peer can go back to it.
    if (proxy->connection_.get() != this) return false;
    *out = Dictionary{{"o", proxy->id_}};
  }
  return true;
}

// Gives one proxy per id for as long as somebody holds it, so proxies can be compared by pointer.
// The table holds it weakly while the proxy holds the connection strongly; two strong links would
// keep both alive.
std::shared_ptr<DistantObject> DistantConnection::proxyFor(std::uint64_t id) {
  std::lock_guard guard(lock_);
  std::weak_ptr<DistantObject>& slot = proxies_[id];
  std::shared_ptr<DistantObject> proxy = slot.lock();
  if (!proxy) {
    proxy.reset(new DistantObject(shared_from_this(), id));
    slot = proxy;
  }
  // Counts every arrival, including repeats of a known id, to match the count encode() keeps at
  // the sender.
  ++proxy->references_;
  return proxy;
}

// Reads one of encode()'s forms from the receiver's side: "r" is the peer's object and becomes a
// proxy, "o" is one of ours and is looked up. Nullopt means malformed or unknown, unlike an empty
// DistantValue, which is a valid nothing.
std::optional<DistantValue> DistantConnection::decode(const Value& value) {
  const Dictionary* d = value.dictionary();
  if (!d || d->size() > 1) return std::nullopt;
  if (d->size() == 0) return DistantValue();
  if (const Value* v = d->find("v")) {
    std::optional<Value> plain = unescape(*v);
    if (!plain) return std::nullopt;
    return DistantValue(std::move(*plain));
  }
  if (const Value* r = d->find("r")) {
    std::optional<std::uint64_t> id = idOf(*r);
    if (!id) return std::nullopt;
    return DistantValue(proxyFor(*id));
  }
  if (const Value* o = d->find("o")) {
    std::optional<std::uint64_t> id = idOf(*o);
    std::lock_guard guard(lock_);
    auto it = id ? exports_.find(*id) : exports_.end();
    // Covers both a malformed id and an object whose references were all given back.
    if (it == exports_.end()) return std::nullopt;
    return DistantValue(it->second.object);
  }
  return std::nullopt;
}

// Carries every outgoing message, "$root" included. It blocks the calling thread: a one-way
// message until it is written, a two-way one until the reply, an error or the deadline.
PortFailure DistantConnection::message(std::uint64_t target, const std::string& selector,
                                       const DistantArguments& arguments, DistantValue* answer, bool oneWay) {
  if (!isValid()) return PortFailure::InvalidSendPort;
  Arguments frame{Value(target)};
  for (const DistantValue& argument : arguments) {
    Value encoded;
    if (!encode(argument, &encoded)) return PortFailure::SendFailed;
    frame.push_back(std::move(encoded));
  }
  double replyLimit, requestLimit;
  {
    // Copies the limits and releases the lock before any waiting, so that replies and other
    // threads can use the connection meanwhile.
    std::lock_guard guard(lock_);
    replyLimit = replyTimeout_;
    requestLimit = requestTimeout_;
  }
  foundation::Clock& clock = foundation::currentClock();
  if (oneWay) {
    std::uint64_t mark = connection_->send(selector, std::move(frame), nullptr, nullptr);
    // A mark of 0 means nothing was queued; validity then tells a refused message from a
    // connection that ended. None from the next line says only that the frame was written, not
    // that the peer handled it.
    if (mark == 0) return isValid() ? PortFailure::SendFailed : PortFailure::InvalidSendPort;
    if (connection_->waitUntilWritten(mark, clock.now().addingTimeInterval(requestLimit))) return PortFailure::None;
    return isValid() ? PortFailure::Timeout : PortFailure::InvalidSendPort;
  }
  // Shared with the handlers, because one may still run after this function has given up and its
  // stack frame is gone.
  struct Wait {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    Arguments reply;
    std::optional<Error> error;
  };
  auto wait = std::make_shared<Wait>();
  auto finish = [wait](Arguments reply, std::optional<Error> error) {
    std::lock_guard guard(wait->lock);
    wait->done = true;
    wait->reply = std::move(reply);
    wait->error = std::move(error);
    wait->changed.notify_all();
  };
  connection_->send(
      selector, std::move(frame), [finish](const Arguments& reply) { finish(reply, std::nullopt); },
      [finish](const Error& error) { finish({}, error); }, replyLimit);
  std::unique_lock guard(wait->lock);
  // The connection keeps the reply timeout; this wait only guards against
  // a handler that never comes.
  foundation::Date deadline = clock.now().addingTimeInterval(replyLimit + 1.0);
  // The loop rechecks done, since a condition variable can wake without cause.
  while (!wait->done)
    if (!clock.waitUntil(wait->changed, guard, deadline)) break;
  if (!wait->done) return PortFailure::Timeout;
  if (wait->error) {
    if (wait->error->domain() != kIPCErrorDomain) return PortFailure::SendFailed;
    switch (wait->error->code()) {
      case kIPCReplyTimedOut: return PortFailure::Timeout;
      case kIPCConnectionInterrupted:
      case kIPCConnectionInvalid: return PortFailure::InvalidReceivePort;
      default: return PortFailure::SendFailed;  // the frame could not be made
    }
  }
  const Arguments& reply = wait->reply;
  std::optional<std::int64_t> status = !reply.empty() && reply[0] ? reply[0]->integer() : std::nullopt;
  if (!status) return PortFailure::MessageFailed;
  // Of the peer's failures only ObjectInaccessible keeps its meaning; any other number, even an
  // unknown one, becomes MessageFailed and is never cast to the enum.
  if (*status != 0)
    return *status == static_cast<std::int64_t>(PortFailure::ObjectInaccessible) ? PortFailure::ObjectInaccessible
                                                                                : PortFailure::MessageFailed;
  if (reply.size() != 2 || !reply[1]) return PortFailure::MessageFailed;
  // Decoded even when the caller wants no answer. An {"r": 7} then makes a proxy that goes at once
  // and gives the reference back; skipped, it would leave object 7 exported at the peer.
  std::optional<DistantValue> decoded = decode(*reply[1]);
  if (!decoded) return PortFailure::MessageFailed;
  if (answer) *answer = std::move(*decoded);
  return PortFailure::None;
}

void DistantConnection::released(std::uint64_t id, std::uint64_t count) {
  // Declared before the guard, so it is destroyed after the unlock. The target's destructor may
  // then use this connection without deadlock.
  std::shared_ptr<DistantTarget> dropped;  // let go outside the lock
  std::lock_guard guard(lock_);
  auto it = exports_.find(id);
  if (id == 0 || it == exports_.end()) return;
  // The count comes from the peer, so it is capped: 5 given back out of 2 leaves 0 instead of
  // wrapping round.
  it->second.references -= std::min(count, it->second.references);
  if (it->second.references > 0) return;
  dropped = std::move(it->second.object);
  // Both tables lose the object together; a leftover pointer key could match a later object at the
  // same address.
  exportIds_.erase(dropped.get());
  exports_.erase(it);
}

// Handles the connection's own two selectors on the spot and queues the rest for the run loops.
// Arguments are decoded here, before queueing, so a later "$release" cannot take away an object
// that a waiting message refers to.
void DistantConnection::received(const std::string& selector, const std::vector<std::optional<Value>>& arguments,
                                 std::function<void(Arguments)> reply) {
  // Holds reply by reference, so it is good only within this call; the queued task captures its
  // own copy. For a one-way message it does nothing.
  auto fail = [&reply](PortFailure failure) {
    if (reply) reply({statusValue(failure)});
  };
  if (selector == kReleaseSelector) {
    std::optional<std::uint64_t> id = arguments.size() == 2 && arguments[0] ? idOf(*arguments[0]) : std::nullopt;
    std::optional<std::uint64_t> count = id && arguments[1] ? idOf(*arguments[1]) : std::nullopt;
    if (count) released(*id, *count);
    return;
  }
  if (selector == kRootSelector) {
    bool served;
    {
      std::lock_guard guard(lock_);
      served = exports_.contains(0);
    }
    if (!reply) return;
    if (served)
      reply({statusValue(PortFailure::None), Value(Dictionary{{"r", 0}})});
    else
      fail(PortFailure::ObjectInaccessible);
    return;
  }
  std::optional<std::uint64_t> id = !arguments.empty() && arguments[0] ? idOf(*arguments[0]) : std::nullopt;
  if (!id) return fail(PortFailure::MessageFailed);
  std::shared_ptr<DistantTarget> target;
  std::vector<std::shared_ptr<foundation::RunLoop>> loops;
  foundation::RunLoopModes modes;
  {
    std::lock_guard guard(lock_);
    auto it = exports_.find(*id);
    // The shared pointer keeps the target alive until the task has run, even if the peer gives it
    // back meanwhile.
    if (it != exports_.end()) target = it->second.object;
    loops = runLoops_;
    modes = modes_;
  }
  if (!target) return fail(PortFailure::ObjectInaccessible);
  auto decoded = std::make_shared<DistantArguments>();
  // Starts at 1, because argument 0 is the receiver's id.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    std::optional<DistantValue> value = arguments[i] ? decode(*arguments[i]) : std::nullopt;
    if (!value) return fail(PortFailure::MessageFailed);
    decoded->push_back(std::move(*value));
  }
  if (loops.empty() || modes.empty()) return fail(PortFailure::MessageFailed);
  // The first registered run loop to run one of the modes handles it.
  struct Task {
    std::atomic<bool> taken{false};
    std::function<void()> run;
  };
  auto task = std::make_shared<Task>();
  // The task itself holds the connection weakly, and does nothing if it has gone by the time a
  // loop gets to it.
  std::weak_ptr<DistantConnection> weak = weak_from_this();
  task->run = [weak, target, selector, decoded, reply]() mutable {
    auto self = weak.lock();
    if (!self) return;
    DistantValue answer;
    bool handled = false;
    try {
      handled = target->handle(selector, *decoded, reply ? &answer : nullptr, *self);
    } catch (...) {
      handled = false;  // the handler's failure fails only its message
    }
    if (!reply) return;
    Value encoded;
    // Encoding can fail even though the handler succeeded: the connection ended meanwhile, or the
    // answer is a proxy of another connection.
    if (!handled || !self->encode(answer, &encoded))
      reply({statusValue(PortFailure::MessageFailed)});
    else
      reply({statusValue(PortFailure::None), std::move(encoded)});
  };
  bool queued = false;
  for (const auto& loop : loops)
    queued |= loop->perform(
        [task] {
          // exchange() returns the old value, so the first loop sees false and goes on, and later
          // ones see true and leave.
          if (task->taken.exchange(true)) return;
          task->run();
          // Frees the target, arguments and reply now; closures still queued on other loops would
          // otherwise keep them alive.
          task->run = nullptr;
        },
        modes);
  if (!queued) fail(PortFailure::MessageFailed);
}

// Empties the export table and posts the notification, once: a second call leaves at the flag.
// Callers hold a strong pointer, so the sender stays valid while observers run.
void DistantConnection::ended() {
  std::map<std::uint64_t, Export> exports;  // let go outside the lock
  {
    std::lock_guard guard(lock_);
    if (ended_) return;
    ended_ = true;
    // The swapped-out objects are destroyed when this function returns, after the notification.
    exports.swap(exports_);
    exportIds_.clear();
  }
  foundation::NotificationCenter::defaultCenter().postNotificationName(kDistantConnectionDidDieNotification, this);
}

// ---- the service

struct DistantService::State {
  mutable std::mutex lock;
  std::vector<std::shared_ptr<DistantConnection>> connections;
};

std::unique_ptr<DistantService> DistantService::serve(const std::string& name, std::shared_ptr<DistantTarget> root,
                                                      Error* error, std::shared_ptr<foundation::RunLoop> loop,
                                                      std::string mode) {
  if (!root) return nullptr;
  // Resolved here, on the serving thread, since the accept callback may run on another one.
  if (!loop) loop = foundation::RunLoop::current();
  auto state = std::make_shared<State>();
  std::weak_ptr<State> weakState = state;
  auto accept = [weakState, root, loop, mode](std::shared_ptr<Connection> connection) {
    auto state = weakState.lock();
    if (!state) return connection->invalidate();
    auto made = DistantConnection::make(connection, root, loop, mode);
    {
      std::lock_guard guard(state->lock);
      // Clears out connections that have ended before the new one is added. isValid() takes the
      // connection's lock_ inside this one, so code holding lock_ must not take the state's lock.
      std::erase_if(state->connections, [](const auto& c) { return !c->isValid(); });
      state->connections.push_back(made);
    }
    // A client that goes is let go of.
    std::weak_ptr<DistantConnection> weakMade = made;
    // Replaces the handler set by make(), so it has to call ended() itself. The local strong
    // pointer outlives the guard, and a connection erased from the list is therefore destroyed
    // after the unlock.
    connection->setInvalidationHandler([weakState, weakMade] {
      auto made = weakMade.lock();
      if (!made) return;
      made->ended();
      if (auto state = weakState.lock()) {
        std::lock_guard guard(state->lock);
        std::erase(state->connections, made);
      }
    });
    // Comes last, so the connection is already listed and has its final handler when the first
    // message or its end arrives.
    connection->resume();
  };
  auto listener = Listener::listen(name, accept, error);
  if (!listener) return nullptr;
  std::unique_ptr<DistantService> service(new DistantService());
  service->state_ = state;
  service->listener_ = std::move(listener);
  return service;
}

// The listener goes first, so that no client is accepted while the list is emptied. Connections
// are invalidated outside the lock because their invalidation handler takes the same lock.
DistantService::~DistantService() {
  listener_.reset();
  std::vector<std::shared_ptr<DistantConnection>> connections;
  {
    std::lock_guard guard(state_->lock);
    connections.swap(state_->connections);
  }
  for (auto& connection : connections) connection->invalidate();
}

// Filters by validity, since a connection that has ended stays listed until its handler or the
// next accept removes it.
std::vector<std::shared_ptr<DistantConnection>> DistantService::connections() const {
  std::lock_guard guard(state_->lock);
  std::vector<std::shared_ptr<DistantConnection>> valid;
  for (const auto& c : state_->connections)
    if (c->isValid()) valid.push_back(c);
  return valid;
}

int DistantService::refusedPeers() const { return listener_->refusedPeers(); }

}  // namespace ipc

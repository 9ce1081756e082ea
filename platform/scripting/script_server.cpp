// The scripting socket and the performing of requests.
#include "scripting/script_server.h"

#include <unistd.h>

#include "desktop/message_listener.h"
#include "desktop/status.h"
#include "foundation/run_loop.h"
#include "foundation/strings.h"
#include "scripting/object_specifier.h"
#include "scripting/script_values.h"
#include "scripting/scripting_registry.h"

namespace scripting {

using foundation::Error;
using foundation::PropertyValue;
using foundation::Value;

namespace {

// One request counted as the program's work, from its arrival to its reply
// or to its sender going away, whichever comes first.
class Activity {
 public:
  Activity(const std::function<void()>& began, std::function<void()> ended) : ended_(std::move(ended)) {
    if (began) began();
  }
  // Reached from both the hang-up handler and the reply path, in either order. done_ is set before
  // the call so that ended_ runs once per request.
  void end() {
    if (done_) return;
    done_ = true;
    if (ended_) ended_();
  }

 private:
  std::function<void()> ended_;
  bool done_ = false;
};

// The number must not be 0, or failed() would be false and the message would never be written.
ScriptReply errorReply(int number, const std::string& message) {
  ScriptReply reply;
  reply.errorNumber = number;
  reply.errorMessage = message;
  return reply;
}

}  // namespace

// Gives null without a definition. The server has to live in a shared_ptr because start(),
// receive() and perform() call shared_from_this().
std::shared_ptr<ScriptServer> ScriptServer::create(std::shared_ptr<const ScriptingDefinition> definition,
                                                   ApplicationProvider application) {
  if (!definition) return nullptr;
  return std::make_shared<ScriptServer>(std::move(definition), std::move(application));
}

ScriptServer::ScriptServer(std::shared_ptr<const ScriptingDefinition> definition, ApplicationProvider application)
    : definition_(std::move(definition)), application_(std::move(application)) {}

ScriptServer::~ScriptServer() { stop(); }

// Each request copies the ended handler when it arrives, so a change here affects later requests;
// those under way keep the one they started with.
void ScriptServer::setActivityHandlers(std::function<void()> began, std::function<void()> ended) {
  began_ = std::move(began);
  ended_ = std::move(ended);
}

// Only errors of the script domain keep their number, as codes of other domains would mean
// something else to a script. A code of 0 is replaced too, since it would read as success.
ScriptReply ScriptServer::failure(const Error& error) const {
  int number = error.domain() == kScriptErrorDomain ? static_cast<int>(error.code()) : kScriptEventFailedError;
  return errorReply(number == 0 ? kScriptEventFailedError : number, error.localizedDescription());
}

// ---- the socket

bool ScriptServer::start(const std::string& bundleIdentifier, Error* error) {
  if (isListening()) {
    desktop::failWith(error, desktop::kDesktopParameterError, "Already listening on \"" + socketPath_ + "\".");
    return false;
  }
  auto path = desktop::privateSocketPath("qx-script", bundleIdentifier, error);
  if (!path) return false;
  // The lock comes before the socket, so a process that cannot get it returns without trying to
  // listen on the path.
  int lock = desktop::lockSocketInstance(*path, error);
  if (lock < 0) return false;
  int fd = desktop::listenOnSocket(*path, error);
  if (fd < 0) {
    ::close(lock);
    return false;
  }
  desktop::MessageListenerLimits limits;
  limits.maxMessageSize = kMaxScriptRequestSize;
  limits.timeLimit = kScriptConnectionTimeLimit;
  limits.maxConnections = kMaxScriptConnections;
  // The handlers are stored in the listener, which this server owns. A strong pointer in them
  // would form a cycle and the destructor would never run.
  std::weak_ptr<ScriptServer> weak = shared_from_this();
  desktop::MessageListener::Handlers handlers;
  handlers.message = [weak](foundation::Data message, const std::shared_ptr<desktop::MessageConnection>& connection) {
    if (auto self = weak.lock()) self->receive(std::move(message), connection);
    else connection->close();
  };
  handlers.refused = [weak](const ucred&) {
    if (auto self = weak.lock()) ++self->refused_;
  };
  // An oversized request still gets a reply, so its sender sees a script error with both sizes
  // rather than a bare disconnect.
  handlers.oversized = [weak](std::uint32_t length, const std::shared_ptr<desktop::MessageConnection>& connection) {
    if (auto self = weak.lock())
      self->answer(connection, errorReply(kScriptMalformedRequestError,
                                          foundation::format("The request of %@ bytes is larger than %@ bytes.", length,
                                                             kMaxScriptRequestSize)));
  };
  listener_ = std::make_shared<desktop::MessageListener>(fd, foundation::RunLoop::main(), foundation::kCommonRunLoopModes,
                                                         limits, std::move(handlers));
  listenFd_ = fd;
  lockFd_ = lock;
  socketPath_ = *path;
  listener_->start();
  return true;
}

void ScriptServer::stop() {
  // Commands still waiting learn that no answer will come.
  while (!pending_.empty()) {
    // A copy of the shared_ptr, because resuming runs the completion, which erases the map entry.
    auto command = pending_.begin()->second.first;
    // A command that is not suspended is still inside its handler. Its entry is dropped, and its
    // completion later finds nothing to answer.
    if (command->isSuspended()) {
      command->resumeExecutionWithError(kScriptApplicationGoneError, "The application is quitting.");
    }
    // Usually the resume has already removed the entry and this does nothing. From the destructor,
    // though, the completion's weak pointer no longer locks, and the loop ends only because of
    // this erase.
    pending_.erase(command.get());
  }
  // Stopped after the loop above, so that the replies to resumed commands are handed to their
  // connections first.
  if (listener_) listener_->stop();
  listener_.reset();
  // The path is unlinked while the lock is still held. After the lock is given up, another
  // instance could already have its own socket there, and the unlink would remove it.
  if (listenFd_ >= 0) {
    ::unlink(socketPath_.c_str());
    ::close(listenFd_);
    ::close(lockFd_);  // gives up the instance
  }
  // With the descriptors at -1 a second stop() passes over the clean-up, as when the destructor
  // follows an explicit call.
  listenFd_ = lockFd_ = -1;
  socketPath_.clear();
}

void ScriptServer::receive(foundation::Data message, const std::shared_ptr<desktop::MessageConnection>& connection) {
  // Shared between the hang-up handler and the reply callback, so it lasts as long as either may
  // still need to end it.
  auto activity = std::make_shared<Activity>(began_, ended_);
  // A sender gone before its reply drops it; the work is no more ours.
  connection->setHangUpHandler([activity] { activity->end(); });
  Error error;
  auto request = readRequest(message, &error);
  if (!request) {
    answer(connection, errorReply(kScriptMalformedRequestError, error.localizedDescription()));
    activity->end();
    return;
  }
  std::weak_ptr<ScriptServer> weak = shared_from_this();
  // Held weakly so that a long-suspended command does not keep its sender's connection alive. If
  // it is gone, the reply is dropped but the activity still ends.
  std::weak_ptr<desktop::MessageConnection> to = connection;
  perform(*request, [weak, to, activity](const ScriptReply& reply) {
    auto self = weak.lock();
    auto c = to.lock();
    if (self && c && c->isOpen()) self->answer(c, reply);
    activity->end();
  });
}

void ScriptServer::answer(const std::shared_ptr<desktop::MessageConnection>& connection, const ScriptReply& reply) {
  Error error;
  auto bytes = writeReply(reply, &error);
  // The limit is the one ScriptClient::send applies, so the client gets an explanation instead of
  // a body it would refuse. The same branch handles a reply that could not be encoded.
  if (!bytes || bytes->size() > kMaxScriptReplySize) {
    bytes = writeReply(errorReply(kScriptEventFailedError,
                                  bytes ? std::string("The result is too large to send.") : error.localizedDescription()));
  }
  if (!bytes) return connection->close();
  // Four bytes, highest first, before the body: 300 bytes gives 00 00 01 2C.
  auto length = static_cast<std::uint32_t>(bytes->size());
  foundation::Data framed{static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                          static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
  framed.insert(framed.end(), bytes->begin(), bytes->end());
  connection->answer(std::move(framed));
}

// ---- performing

void ScriptServer::perform(const ScriptRequest& request, ReplyHandler reply) {
  // Every refusal below returns through reply at once. Only a command that reaches its handler is
  // entered in pending_, where its reply may wait for a later resume.
  auto self = shared_from_this();
  const ScriptingDefinition& d = *definition_;
  const CommandDescription* command = d.commandWithCodes(request.eventClass, request.eventID);
  if (!command)
    return reply(errorReply(kScriptEventNotHandledError,
                            "The command '" + foundation::fourCharCodeString(request.eventClass) +
                                foundation::fourCharCodeString(request.eventID) + "' is not known."));
  std::shared_ptr<foundation::Object> application = application_ ? application_() : nullptr;
  Error error;

  // The receiver: the target's object, else the application.
  std::optional<ObjectSpecifier> receiverSpecifier;
  // Stays the application when the request has no target. Otherwise object and class are replaced
  // together, so that the handler lookup uses the class of the actual receiver.
  std::shared_ptr<foundation::Object> receiver = application;
  const ClassDescription* receiverClass = &d.applicationClass();
  if (request.target) {
    receiverSpecifier = specifierFromWire(*request.target, d, &error);
    if (!receiverSpecifier) return reply(failure(error));
    auto evaluated = evaluateSpecifier(*receiverSpecifier, d, application, &error);
    if (!evaluated) return reply(failure(error));
    // A plain value, or an object whose class is unknown, cannot receive a command, since the
    // class is needed to find the handler.
    if (!evaluated->value.isObject() || !evaluated->objectClass)
      return reply(errorReply(kScriptNoSuchObjectError, "The target names no single object."));
    receiver = evaluated->value.object();
    receiverClass = evaluated->objectClass;
  }
  if (!receiver) return reply(errorReply(kScriptNoSuchObjectError, "There is no application object."));

  // The standard get reads what its direct parameter names.
  if (command->isStandardGet()) {
    // get is answered here directly: no ScriptCommand is made, no handler runs and nothing enters
    // pending_. The object to read comes from the direct parameter, not from the receiver found
    // above.
    const Value* direct = request.arguments.find(foundation::fourCharCodeString(kDirectObjectKeyword));
    if (!direct) return reply(errorReply(kScriptMissingParameterError, "Get what?"));
    auto specifier = specifierFromWire(*direct, d, &error);
    if (!specifier) return reply(failure(error));
    auto evaluated = evaluateSpecifier(*specifier, d, application, &error);
    if (!evaluated) return reply(failure(error));
    // The declared type is known only when the specifier ended in a property; otherwise the
    // conversion gets none.
    const TypeDescription* type = evaluated->property ? &evaluated->property->type : nullptr;
    auto wire = valueToWire(evaluated->value, type, d, &error);
    if (!wire) return reply(failure(error));
    ScriptReply r;
    if (!wire->isNull()) r.result = std::move(*wire);
    return reply(r);
  }

  // Found in two steps: the class gives a handler name for the command, then the registry gives
  // the function for that name and implementation. Failing either step gives the same "does not
  // understand" reply.
  std::string handlerName = receiverClass->handlerForCommand(command->name);
  const CommandHandler* handler = handlerName.empty() ? nullptr : handlerFor(receiverClass->implementation, handlerName);
  if (!handler)
    return reply(errorReply(kScriptEventNotHandledError,
                            "A " + receiverClass->name + " does not understand the \"" + command->name + "\" command."));

  foundation::PropertyDictionary arguments;
  for (const auto& [keyword, wire] : request.arguments) {
    const ParameterDescription* p = command->parameterWithCode(foundation::fourCharCode(keyword));
    if (!p) continue;  // a parameter this command does not have is no business of it
    auto value = valueFromWire(wire, p->type, d, application, &error);
    if (!value) {
      return reply(errorReply(kScriptWrongTypeError, "The " + p->name + " of \"" + command->name + "\" is not of the type " +
                                                         p->type.description() + "."));
    }
    // Stored under the parameter's key, not its four-character keyword. The check for required
    // parameters and the handlers look it up by that key.
    arguments.set(p->key, std::move(*value));
  }
  // The direct parameter goes first, so when several required ones are missing it is the one
  // reported.
  std::vector<const ParameterDescription*> all;
  if (command->directParameter) all.push_back(&*command->directParameter);
  for (const auto& p : command->parameters) all.push_back(&p);
  for (const auto* p : all)
    if (!p->optional && !arguments.contains(p->key))
      return reply(errorReply(kScriptMissingParameterError,
                              "The \"" + command->name + "\" command needs its " + p->name + "."));

  auto scriptCommand = std::make_shared<ScriptCommand>(*command, definition_, std::move(arguments), receiverSpecifier,
                                                       receiver, receiverClass);
  // Must come before execute(): a handler that does not suspend finishes inside that call, and the
  // completion would find no entry and send no reply. The entry also keeps a suspended command
  // alive until its resume.
  pending_[scriptCommand.get()] = {scriptCommand, std::move(reply)};
  std::weak_ptr<ScriptServer> weak = self;
  // Weak because the server owns the command through pending_ and the command owns this
  // completion; a strong pointer would close the cycle while the command is suspended.
  scriptCommand->execute(*handler, [weak](ScriptCommand& c) {
    auto server = weak.lock();
    if (!server) return;
    auto it = server->pending_.find(&c);
    if (it == server->pending_.end()) return;
    // Taken out before the erase so that the command and its reply handler outlive their entry.
    // The map is already up to date when the reply runs.
    auto keep = std::move(it->second);
    server->pending_.erase(it);
    ScriptReply r;
    // An error number set by the handler outweighs whatever result it returned.
    if (c.scriptErrorNumber() != kScriptNoError) {
      r = errorReply(c.scriptErrorNumber(), c.scriptErrorString().empty() ? "The command failed." : c.scriptErrorString());
    } else {
      Error e;
      // Converted by the command's declared result type, if it has one. A value that cannot be
      // converted turns the command into a failure, and a null one leaves the reply without a
      // result.
      auto wire = valueToWire(c.result(), c.commandDescription().result ? &*c.commandDescription().result : nullptr,
                              *server->definition_, &e);
      if (!wire) r = server->failure(e);
      else if (!wire->isNull()) r.result = std::move(*wire);
    }
    if (keep.second) keep.second(r);
  });
}

}  // namespace scripting

// The receiving side of scripting: a per-user Unix socket named after the
// program's bundle identifier in the private runtime folder
// ($XDG_RUNTIME_DIR/qx-script/<bundle identifier>.sock, folder mode 0700),
// taking one request per connection from processes of the same user and
// answering it once the command has ended, perhaps much later for a
// suspended command. Requests run on the main run loop.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "foundation/error.h"
#include "foundation/key_value.h"
#include "scripting/script_command.h"
#include "scripting/script_message.h"
#include "scripting/scripting_definition.h"

namespace desktop {
class MessageListener;
class MessageConnection;
}  // namespace desktop

namespace scripting {

// How long a connection has to deliver its request, and to take its reply
// once written (seconds, on the current clock); and how many are served at
// once (waiting commands hold theirs).
inline constexpr double kScriptConnectionTimeLimit = 5.0;
inline constexpr std::size_t kMaxScriptConnections = 64;

// Contract.
// - Main thread: start, stop, perform and every callback.
// - A request is read, checked and performed at once. Its reply goes when
//   its command ends; a command suspended meanwhile holds its connection
//   open. A sender that goes away before its reply drops it (the command
//   still runs to its end).
// - A request over kMaxScriptRequestSize, or one that cannot be read, is
//   answered with an error and performs nothing.
// - stop() answers every command still waiting with an error
//   (kScriptApplicationGoneError), then closes the socket.
// - The activity handlers bracket each request from its arrival to its
//   reply (or its drop), so the program can count it as work.
class ScriptServer : public std::enable_shared_from_this<ScriptServer> {
 public:
  using ApplicationProvider = std::function<std::shared_ptr<foundation::Object>()>;
  using ReplyHandler = std::function<void(const ScriptReply&)>;

  static std::shared_ptr<ScriptServer> create(std::shared_ptr<const ScriptingDefinition> definition,
                                              ApplicationProvider application);
  ~ScriptServer();

  // Listens for the bundle identifier; false (and an error) when another
  // process serves it or the socket cannot be made.
  bool start(const std::string& bundleIdentifier, foundation::Error* error = nullptr);
  void stop();
  bool isListening() const { return listenFd_ >= 0; }
  const std::string& socketPath() const { return socketPath_; }

  // Performs a request in process, as one from the socket is: the reply
  // comes when the command ends (at once, or at its resume).
  void perform(const ScriptRequest& request, ReplyHandler reply);

  void setActivityHandlers(std::function<void()> began, std::function<void()> ended);
  const std::shared_ptr<const ScriptingDefinition>& definition() const { return definition_; }
  // Commands performed and not yet ended.
  std::size_t pendingCommandCount() const { return pending_.size(); }
  // Requests refused because the sender was another user.
  std::size_t refusedCount() const { return refused_; }

  explicit ScriptServer(std::shared_ptr<const ScriptingDefinition> definition, ApplicationProvider application);

 private:
  void receive(foundation::Data message, const std::shared_ptr<desktop::MessageConnection>& connection);
  void answer(const std::shared_ptr<desktop::MessageConnection>& connection, const ScriptReply& reply);
  ScriptReply failure(const foundation::Error& error) const;

  std::shared_ptr<const ScriptingDefinition> definition_;
  ApplicationProvider application_;
  std::function<void()> began_;
  std::function<void()> ended_;
  std::shared_ptr<desktop::MessageListener> listener_;
  int listenFd_ = -1;
  int lockFd_ = -1;
  std::string socketPath_;
  std::size_t refused_ = 0;
  // Commands performed and not yet ended, with where their reply goes.
  std::map<ScriptCommand*, std::pair<std::shared_ptr<ScriptCommand>, ReplyHandler>> pending_;
};

}  // namespace scripting

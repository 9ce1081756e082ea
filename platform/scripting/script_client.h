// The sending side of scripting: requests to a program by its bundle
// identifier. When the program's socket does not answer, the program is
// launched (its bundle at a given path, else the registered application of
// the identifier) and given a bounded time to listen; each reply is awaited
// within a time limit.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "foundation/error.h"
#include "scripting/script_message.h"

namespace scripting {

// Contract.
// - send() blocks its thread. One connection per request.
// - Failures of the transport are errors of kScriptErrorDomain:
//   kScriptNotAnsweringError when the program cannot be reached or
//   launched, kScriptTimedOutError when no reply comes in time,
//   kScriptApplicationGoneError when the connection ends without one. A
//   reply that is a script error is a reply (ScriptReply::failed()).
class ScriptClient {
 public:
  struct Options {
    std::string bundleIdentifier;
    // The application bundle to launch; empty: the registered application.
    std::string bundlePath;
    std::chrono::milliseconds launchTimeLimit = std::chrono::seconds(10);
    std::chrono::milliseconds replyTimeLimit = std::chrono::seconds(120);
    bool launchWhenNeeded = true;
  };
  explicit ScriptClient(Options options) : options_(std::move(options)) {}

  std::optional<ScriptReply> send(const ScriptRequest& request, foundation::Error* error = nullptr);
  // Whether the program was launched by this client.
  bool didLaunch() const { return launched_; }

 private:
  int connect(foundation::Error* error);
  Options options_;
  bool launched_ = false;
};

}  // namespace scripting

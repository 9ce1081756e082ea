// Script commands as the program's handlers see them: the command's
// description, its receiver, its arguments evaluated and keyed by their
// parameters' keys (the direct parameter under ""), and its end: a result,
// an error (number and message), or a suspension that a later resume ends.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/error.h"
#include "foundation/property_value.h"
#include "scripting/object_specifier.h"
#include "scripting/scripting_registry.h"
#include "scripting/scripting_definition.h"

namespace scripting {

// Script errors: what a script sees as the number and message of a failed
// command. The domain carries them inside the program.
inline constexpr const char* kScriptErrorDomain = "com.qx.scripting.ScriptError";
enum ScriptErrorNumber : int {
  kScriptNoError = 0,
  kScriptEventFailedError = -10000,       // the command could not be carried out
  kScriptWrongTypeError = -1700,          // a value of the wrong type
  kScriptMalformedRequestError = -1701,   // a request that cannot be read
  kScriptMissingParameterError = -1715,   // a required parameter is missing
  kScriptEventNotHandledError = -1708,    // the receiver does not answer the command
  kScriptTimedOutError = -1712,           // no reply in time
  kScriptNoSuchObjectError = -1728,       // the specifier names nothing
  kScriptApplicationGoneError = -609,     // the application went away before answering
  kScriptNotAnsweringError = -600,        // the application cannot be reached
};
foundation::Error scriptError(int number, const std::string& message);

// Contract.
// - Made, performed and resumed on the run loop of the server that received
//   it (the main run loop).
// - A command ends once: when its handler returns without suspending it,
//   or at the resume that follows a suspension. Further resumes do nothing.
// - A handler reports failure with setScriptErrorNumber (and a message);
//   its result is then dropped.
// - A suspended command does not keep its receiver alive: an object that
//   goes away while commands wait on it resumes them itself.
class ScriptCommand : public std::enable_shared_from_this<ScriptCommand> {
 public:
  using Completion = std::function<void(ScriptCommand&)>;

  ScriptCommand(const CommandDescription& description, std::shared_ptr<const ScriptingDefinition> definition,
                foundation::PropertyDictionary evaluatedArguments, std::optional<ObjectSpecifier> receiversSpecifier,
                std::shared_ptr<foundation::Object> receiver, const ClassDescription* receiverClass);

  const CommandDescription& commandDescription() const { return description_; }
  const std::shared_ptr<const ScriptingDefinition>& definition() const { return definition_; }
  const foundation::PropertyDictionary& evaluatedArguments() const { return arguments_; }
  // The target of the command; nothing for the application.
  const std::optional<ObjectSpecifier>& receiversSpecifier() const { return receiversSpecifier_; }
  // The receiver; none once the command is suspended and its receiver gone.
  std::shared_ptr<foundation::Object> evaluatedReceivers() const { return receiver_ ? receiver_ : weakReceiver_.lock(); }
  const ClassDescription* receiverClass() const { return receiverClass_; }

  void suspendExecution();
  void resumeExecutionWithResult(foundation::PropertyValue result);
  // Ends a suspended command with an error instead.
  void resumeExecutionWithError(int number, const std::string& message);
  bool isSuspended() const { return suspended_; }
  bool isFinished() const { return finished_; }

  int scriptErrorNumber() const { return errorNumber_; }
  const std::string& scriptErrorString() const { return errorString_; }
  void setScriptErrorNumber(int number) { errorNumber_ = number; }
  void setScriptErrorString(std::string message) { errorString_ = std::move(message); }
  const foundation::PropertyValue& result() const { return result_; }

  // Runs the handler on the receiver (the server calls this); the
  // completion is called when the command ends.
  void execute(const CommandHandler& handler, Completion completion);
  // Ends the command at once with the value of the standard handler.
  void finishWithResult(foundation::PropertyValue result, Completion completion);

 private:
  void finish();

  const CommandDescription& description_;
  std::shared_ptr<const ScriptingDefinition> definition_;
  foundation::PropertyDictionary arguments_;
  std::optional<ObjectSpecifier> receiversSpecifier_;
  std::shared_ptr<foundation::Object> receiver_;
  std::weak_ptr<foundation::Object> weakReceiver_;
  const ClassDescription* receiverClass_;
  Completion completion_;
  foundation::PropertyValue result_;
  int errorNumber_ = kScriptNoError;
  std::string errorString_;
  bool suspended_ = false;
  bool finished_ = false;
};

}  // namespace scripting

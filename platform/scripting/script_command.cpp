// A script command's life: performed, perhaps suspended, ended once.
#include "scripting/script_command.h"

namespace scripting {

// The number becomes the error's code, and ScriptServer::failure() takes it back out for the reply
// when it sees this domain.
foundation::Error scriptError(int number, const std::string& message) {
  return foundation::Error(kScriptErrorDomain, number,
                           foundation::Dictionary{{foundation::kLocalizedDescriptionKey, message}});
}

// The description is kept as a reference, so it must outlive the command. ScriptServer::perform
// passes one looked up in the same definition that the command holds on to.
ScriptCommand::ScriptCommand(const CommandDescription& description, std::shared_ptr<const ScriptingDefinition> definition,
                             foundation::PropertyDictionary evaluatedArguments,
                             std::optional<ObjectSpecifier> receiversSpecifier,
                             std::shared_ptr<foundation::Object> receiver, const ClassDescription* receiverClass)
    : description_(description), definition_(std::move(definition)), arguments_(std::move(evaluatedArguments)),
      receiversSpecifier_(std::move(receiversSpecifier)), receiver_(std::move(receiver)), receiverClass_(receiverClass) {}

void ScriptCommand::execute(const CommandHandler& handler, Completion completion) {
  completion_ = std::move(completion);
  // Keeps the command alive to the end of this call, since a resume inside the handler runs the
  // completion, which may drop other owners. The command must therefore be owned by a shared_ptr.
  auto self = shared_from_this();
  foundation::PropertyValue result;
  try {
    result = receiver_ ? handler(*receiver_, *this) : foundation::PropertyValue();
  } catch (...) {
    // A handler's failure is the command's, never the server's.
    errorNumber_ = kScriptEventFailedError;
    errorString_ = foundation::describeCurrentException();
  }
  // Suspended: a resume ends it, and the receiver is no longer held;
  // resumed already (from inside the handler): ended with the resume's result.
  weakReceiver_ = receiver_;
  if (suspended_) receiver_.reset();
  // A handler that suspends and resumes before returning arrives here with suspended_ false and
  // finished_ true. Its return value is dropped, and the completion is not run again.
  if (suspended_ || finished_) return;
  result_ = std::move(result);
  finish();
}

void ScriptCommand::finishWithResult(foundation::PropertyValue result, Completion completion) {
  completion_ = std::move(completion);
  result_ = std::move(result);
  finish();
}

void ScriptCommand::suspendExecution() {
  if (!finished_) suspended_ = true;
}

// Without a suspension in force this does nothing, so a second resume cannot replace the first
// result.
void ScriptCommand::resumeExecutionWithResult(foundation::PropertyValue result) {
  if (!suspended_ || finished_) return;
  suspended_ = false;
  result_ = std::move(result);
  finish();
}

void ScriptCommand::resumeExecutionWithError(int number, const std::string& message) {
  if (!suspended_ || finished_) return;
  // The error is stored before the resume below, because that runs the completion, which reads it.
  errorNumber_ = number;
  errorString_ = message;
  resumeExecutionWithResult({});
}

// The one place where a command ends. The flags change before the completion runs, so a resume
// made from inside it is ignored.
void ScriptCommand::finish() {
  finished_ = true;
  suspended_ = false;
  // Moving the completion out lets what it captured be released when this call returns. The
  // explicit null is needed because a moved-from std::function has an unspecified value.
  auto completion = std::move(completion_);
  completion_ = nullptr;
  if (completion) completion(*this);
}

}  // namespace scripting

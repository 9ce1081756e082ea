// The scripting side of a scan job: its keys (ID, saved documents, success,
// error record), how scripts name it, and the command that waits for its
// completion.
#include "scanhandler/SRUVozoJob.h"

#include "foundation/bundle.h"
#include "foundation/class_registry.h"
#include "lumiro/pages/SSLog.h"
#include "scanhandler/SHErrorAdditions.h"
#include "scripting/script_command.h"
#include "scripting/scripting_registry.h"

using foundation::Error;

namespace {

// Makes a scan job readable and waitable for scripts. The two registrations tie the class name to
// its key table and route the wait command to the job it names. The keys read state that the run
// leaves behind (the workflow's saved paths and error_), while the wait parks a suspended command
// among the job's completion waiters.
const foundation::ClassRegistration<SRUVozoJob> kJobClass{
    {.name = "SRUVozoJob", .superclass = "NSObject", .keyValueClass = &SRUVozoJob::keyValueDescription}};

// The cast is unchecked: it relies on the class name given here agreeing with the type it casts
// to.
const scripting::HandlerRegistration kAwaitCompletion{
    "SRUVozoJob", "awaitCompletionForScripting", [](foundation::Object& receiver, scripting::ScriptCommand& command) {
      return static_cast<SRUVozoJob&>(receiver).awaitCompletionForScripting(command);
    }};

}  // namespace

const foundation::KeyValueClass& SRUVozoJob::keyValueDescription() {
  static const auto cls = foundation::KeyValueClass::describe<SRUVozoJob>(foundation::KeyValueClass::root(), [](auto& c) {
    c.property("ID", &SRUVozoJob::ID);
    c.property("scannedDocumentsForScripting", &SRUVozoJob::scannedDocumentsForScripting);
    c.property("successfulForScripting", &SRUVozoJob::successfulForScripting);
    c.property("errorForScripting", &SRUVozoJob::errorForScripting);
  });
  return cls;
}

const foundation::KeyValueClass& SRUVozoJob::keyValueClass() const { return keyValueDescription(); }

// A job is named inside its container's own specifier, so there is no answer once the container is
// gone or cannot name itself.
std::optional<scripting::ObjectSpecifier> SRUVozoJob::objectSpecifier() const {
  auto container = scriptingContainer_.lock();
  auto of = container ? container->objectSpecifier() : std::nullopt;
  if (!of) return std::nullopt;
  return scripting::ObjectSpecifier::uniqueID("SRUVozoDeviceController",
                                              std::make_shared<scripting::ObjectSpecifier>(std::move(*of)),
                                              "jobsForScripting", foundation::Value(ID()));
}

foundation::Array SRUVozoJob::scannedDocumentsForScripting() const {
  foundation::Array paths;
  // Reads the member, not scanWorkflow(), which would build a workflow on demand: asking a queued
  // job gives an empty list and changes nothing.
  if (scanWorkflow_)
    for (const auto& path : scanWorkflow_->savedImagePathes()) paths.push_back(foundation::Value(path));
  return paths;
}

foundation::Dictionary SRUVozoJob::errorForScripting() const {
  if (!error_) return {};
  auto bundle = foundation::Bundle::mainBundle();
  auto mapped = mappedError();
  // Tested on the mapped error, so a cancel reported by the capture framework is titled as a
  // cancel too.
  bool canceled = mapped && sd_isEqualToErrorWithDomain(*mapped, kSHErrorDomain, kSHErrorScanCanceled);
  // An error the mapping gives no handler error for is still a failure.
  std::string description = mapped ? mapped->localizedDescription() : error_->localizedDescription();
  return {{"title", bundle->localizedString(canceled ? "Scan canceled" : "Scan failed")}, {"description", description}};
}

foundation::PropertyValue SRUVozoJob::awaitCompletionForScripting(scripting::ScriptCommand& command) {
  const void* me = this;
  SSLog(7, "[%p] ScanJob: handle AE wait for completion", me);
  // A job still queued has not completed either: the wait lasts until it
  // has run.
  if (completed_) {
    SSLog(7, "[%p] ScanJob: job already completed", me);
    return {};
  }
  SSLog(7, "[%p] ScanJob: suspending AE reply", me);
  command.suspendExecution();
  // The waiter owns the command, which keeps it alive until it is resumed. A failed scan also
  // resumes it with an empty result, since completion passes no error; the script then asks
  // successfulForScripting.
  addCompletionWaiter([waiting = command.shared_from_this()](const Error* error) {
    if (error) waiting->resumeExecutionWithError(scripting::kScriptEventFailedError, error->localizedDescription());
    else waiting->resumeExecutionWithResult({});
  });
  return {};
}

// Workflow runs as programs: started, waited for, and ended on request.
#include "automator/workflow_runner.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

#include "automator/SCAutomatorWorkflow.h"
#include "foundation/file_manager.h"
#include "foundation/process.h"
#include "foundation/strings.h"

namespace automator {

namespace {

// The children of the runs in progress. A pid leaves the set before it is
// reaped (waitid with WNOWAIT first), so a pid in it is always still ours:
// a signal sent under the lock never reaches a reused pid.
struct Runs {
  std::mutex mutex;
  std::set<pid_t> children;
};

Runs& runs() {
  // Never destroyed: workflow threads may still leave it while the process ends.
  static Runs* shared = new Runs;
  return *shared;
}

foundation::Error workflowError(int code, const std::string& description,
                                std::shared_ptr<const foundation::Error> underlying = nullptr) {
  return foundation::Error(kWorkflowErrorDomain, code, {{foundation::kLocalizedDescriptionKey, description}},
                           std::move(underlying));
}

// Waits for the child to end and reaps it; its wait status.
int waitForChild(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard guard(runs().mutex);
    runs().children.erase(pid);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

bool runWorkflowAtURL(const foundation::Url& url, const std::vector<std::string>& input, foundation::Error* error) {
  const std::string package = url.isFileURL() ? url.path() : std::string();
  foundation::Error why;
  if (package.empty() || !SCAutomatorWorkflow::read(package, &why)) {
    foundation::setError(error, workflowError(kWorkflowInvalidPackageError,
                                              "\"" + url.absoluteString() + "\" is no workflow package.",
                                              std::make_shared<foundation::Error>(why)));
    return false;
  }
  const char* runner = std::getenv(kWorkflowRunnerSetting);
  auto& files = foundation::FileManager::defaultManager();
  if (!runner || runner[0] != '/' || files.isDirectory(runner) || !files.isExecutableFile(runner)) {
    foundation::setError(error, workflowError(kWorkflowNoRunnerError,
                                              std::string("No program runs workflows: the setting ") +
                                                  kWorkflowRunnerSetting + " names no program."));
    return false;
  }
  std::vector<std::string> argv{runner, package};
  argv.insert(argv.end(), input.begin(), input.end());
  pid_t pid;
  int errorNumber = 0;
  {
    // Entered before anyone can ask to cancel it.
    std::lock_guard guard(runs().mutex);
    pid = foundation::spawnProcess(argv, {}, &errorNumber);
    if (pid > 0) runs().children.insert(pid);
  }
  if (pid <= 0) {
    foundation::setError(error, workflowError(kWorkflowLaunchError, std::string("Cannot start \"") + runner + "\".",
                                              std::make_shared<foundation::Error>(foundation::Error::posix(errorNumber))));
    return false;
  }
  const int status = waitForChild(pid);
  const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (exitStatus == 0) return true;
  foundation::Error failed = workflowError(
      kWorkflowFailedError, foundation::format("The workflow \"%@\" ended with status %d.", package, exitStatus));
  failed.userInfo().set(kWorkflowExitStatusKey, exitStatus);
  foundation::setError(error, std::move(failed));
  return false;
}

std::size_t cancelRunningWorkflows(int signal) {
  std::lock_guard guard(runs().mutex);
  std::size_t told = 0;
  for (pid_t pid : runs().children)
    if (::kill(pid, signal) == 0) ++told;
  return told;
}

std::size_t runningWorkflowCount() {
  std::lock_guard guard(runs().mutex);
  return runs().children.size();
}

}  // namespace automator

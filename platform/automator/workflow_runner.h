// Running workflow packages. This platform has no workflow engine: a workflow
// runs as the program that the setting QX_AUTOMATOR_WORKFLOW_RUNNER names
// (an absolute path), standing in for the package's actions. It is started
// without a shell, with the package's path and then the input's paths as its
// arguments, and the run lasts as long as that program.
#pragma once

#include <signal.h>

#include <cstddef>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/url.h"

namespace automator {

inline constexpr const char* kWorkflowRunnerSetting = "QX_AUTOMATOR_WORKFLOW_RUNNER";

inline constexpr const char* kWorkflowErrorDomain = "com.qx.automator.WorkflowErrorDomain";
enum WorkflowError : int {
  kWorkflowNoRunnerError = 1,        // the setting names no program that can be run
  kWorkflowInvalidPackageError = 2,  // the URL is no workflow package (underlying: why)
  kWorkflowLaunchError = 3,          // the program did not start (underlying: the POSIX error)
  kWorkflowFailedError = 4,          // it ended with a status other than 0
};
// The exit status of a failed run (an integer; 128 + the signal for a
// program ended by a signal).
inline constexpr const char* kWorkflowExitStatusKey = "WorkflowExitStatus";

// Contract.
// - Synchronous: the calling thread waits until the program has ended; any
//   thread may run workflows, several at once.
// - True when the program ended with status 0. False and an error of
//   kWorkflowErrorDomain otherwise; the package is checked (its document
//   must read as a workflow) before anything is started.
// - The program gets our environment, standard input from /dev/null and a
//   clean signal state.
bool runWorkflowAtURL(const foundation::Url& url, const std::vector<std::string>& input,
                      foundation::Error* error = nullptr);

// Ends the programs of every run in progress (with SIGTERM, or the signal
// given); their runs return kWorkflowFailedError soon after. How many were
// told. For a process that is ending, so that no run outlives it.
std::size_t cancelRunningWorkflows(int signal = SIGTERM);
// The runs in progress in this process.
std::size_t runningWorkflowCount();

}  // namespace automator

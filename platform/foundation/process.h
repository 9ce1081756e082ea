// Starting programs: always with an argument vector, never through a shell,
// with standard input from /dev/null and a clean signal state, whatever the
// caller's is.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace foundation {

struct SpawnOptions {
  // A descriptor that becomes the program's standard output; -1 keeps ours.
  int standardOutput = -1;
  // Standard error to /dev/null instead of ours.
  bool discardStandardError = false;
  // Close every other descriptor above standard error in the program.
  bool closeOtherDescriptors = false;
};

// Starts argv[0] (looked up in PATH when it holds no "/") with the arguments.
// Returns the process id, or -1 with the error number in *errorNumber. The
// caller reaps the process.
pid_t spawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options = {}, int* errorNumber = nullptr);

// The login name of the user the process runs as (its effective user), or
// the user's number as text when the account has no name.
std::string userName();

}  // namespace foundation

// Starting programs with posix_spawn.
#include "foundation/process.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

// Starts programs from an argument vector, with their descriptors and signal state set up as spawn
// actions and attributes, and finds a name for the effective user. The child inherits this
// process's environment.
extern char** environ;

namespace foundation {

pid_t spawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options, int* errorNumber) {
  if (argv.empty() || argv.front().empty()) {
    if (errorNumber) *errorNumber = EINVAL;
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.standardOutput >= 0) posix_spawn_file_actions_adddup2(&actions, options.standardOutput, 1);
  if (options.discardStandardError) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // File actions run in the order they were added, so the output descriptor is copied to 1 before
  // everything from 3 up is closed.
  if (options.closeOtherDescriptors) posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args;
  // The pointers borrow the strings in argv, and the list must end with a null pointer.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = argv.front().find('/') != std::string::npos
               ? ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ)
               : ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) {
    if (errorNumber) *errorNumber = rc;
    return -1;
  }
  return pid;
}

std::string userName() {
  uid_t uid = ::geteuid();
  struct passwd pw;
  struct passwd* result = nullptr;
  char buffer[4096];
  // getpwuid_r can return 0 with a null result when no entry exists, hence the separate test.
  if (getpwuid_r(uid, &pw, buffer, sizeof buffer, &result) == 0 && result && result->pw_name && *result->pw_name)
    return result->pw_name;
  return std::to_string(uid);
}

}  // namespace foundation

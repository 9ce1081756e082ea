// Which applications run: every program that announces itself holds an
// exclusive lock on its own record file in the user's private runtime
// folder ($XDG_RUNTIME_DIR/qx-running/<bundle identifier>@<pid>). The lock
// ends with the process, so a program that crashed never counts as running.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/error.h"

namespace foundation {
class Bundle;
}

namespace desktop {

// One running (or launched) application.
struct RunningApplication {
  pid_t processIdentifier = -1;
  std::string bundleIdentifier;
  std::string bundlePath;
  std::string localizedName;
  std::string executablePath;

  // True once the process has ended (its record's lock is gone, or for a
  // process we launched, it was reaped).
  bool isTerminated() const;
};

// Holds this process's record for as long as it lives; dropping it (or the
// process ending) removes the announcement.
class RunningApplicationRegistration {
 public:
  ~RunningApplicationRegistration();
  RunningApplicationRegistration(const RunningApplicationRegistration&) = delete;
  RunningApplicationRegistration& operator=(const RunningApplicationRegistration&) = delete;
  const RunningApplication& application() const { return application_; }

 private:
  friend std::shared_ptr<RunningApplicationRegistration> registerCurrentApplication(const RunningApplication&,
                                                                                    foundation::Error*);
  RunningApplicationRegistration(RunningApplication app, int fd, std::string path)
      : application_(std::move(app)), fd_(fd), path_(std::move(path)) {}
  RunningApplication application_;
  int fd_;
  std::string path_;
};

// Announces the calling process as a running application (its pid is
// filled in). Nothing, with an error, for an invalid bundle identifier or
// when the runtime folder is unusable.
std::shared_ptr<RunningApplicationRegistration> registerCurrentApplication(const RunningApplication& application,
                                                                           foundation::Error* error = nullptr);
// The same from a bundle: its identifier, path and localized name (the
// "CFBundleDisplayName" or "CFBundleName" of its InfoPlist string table,
// else of its Info.plist, else the process name).
std::shared_ptr<RunningApplicationRegistration> registerCurrentApplication(const foundation::Bundle& bundle,
                                                                           foundation::Error* error = nullptr);

// The running applications of this user with that bundle identifier, by pid.
std::vector<RunningApplication> runningApplicationsWithBundleIdentifier(const std::string& bundleIdentifier);
bool isApplicationRunning(const std::string& bundleIdentifier);
// Every running application of this user, by bundle identifier and pid.
std::vector<RunningApplication> runningApplications();

// $XDG_RUNTIME_DIR/qx-running (mode 0700), created when missing.
std::optional<std::string> runningApplicationsDirectory(foundation::Error* error = nullptr);

namespace detail {
// Launched children are reaped by the launcher; it tells here which ended.
void noteLaunchedProcess(pid_t pid);
void noteProcessReaped(pid_t pid);
}  // namespace detail

}  // namespace desktop

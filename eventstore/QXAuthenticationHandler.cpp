// The administrator's authorization and the repair of the store's access.
#include "eventstore/QXAuthenticationHandler.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <spawn.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "eventstore/QXDatabaseAccessor.h"
#include "eventstore/QXEventStore_ActivityLogger.h"

// Turns an administrator's consent into repairs of the event store's folders and files.
// authenticateUser takes the authorizer in force, creates an authorization from it, asks for the
// right and then sends fixed paths through repairPermissionsAtPath, which maps each one back to a
// target and hands over the target instead of the path. The pkexec implementation turns the target
// into a short name, runs the helper with it and translates the exit code into a status. The
// authorizer in force sits in one process-wide slot behind a mutex.
extern char** environ;

namespace {

// The lookups by target, by name and by path all walk this table, so a target without a row would
// get an empty name and could not be found.
constexpr std::pair<QXRepairTarget, const char*> kTargets[] = {
    {QXRepairTarget::QXFolder, "qx-folder"}, {QXRepairTarget::StoreFolder, "store-folder"},
    {QXRepairTarget::Store, "store"},        {QXRepairTarget::StoreShm, "store-shm"},
    {QXRepairTarget::StoreWal, "store-wal"},
};

// Runs a program without a shell and waits: its exit code, -1 when it
// could not be started or did not exit.
int runProgram(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // posix_spawn finds the end of the arguments by this null pointer.
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn returns its error instead of setting errno, and takes args[0] as a path without
  // searching PATH.
  if (::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  // A signal handler can interrupt the wait; waiting again keeps the child's exit code from being
  // lost.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// pkexec: polkit asks for an administrator (the action keeps the answer for
// a short while, so one dialog serves the whole repair) and runs the helper
// as root with a clean environment.
class PkexecAuthorization : public QXAuthorization {
 public:
  PkexecAuthorization(std::string pkexec, std::string helper) : pkexec_(std::move(pkexec)), helper_(std::move(helper)) {}
  QXAuthorizationStatus copyRights(const std::string& right, std::uint32_t) override {
    // One right is known here; another is refused before any process starts. The flags are not
    // looked at.
    if (right != kQXAdministratorRight) return errAuthorizationDenied;
    // The helper's "authorize" target repairs nothing: it only makes polkit ask.
    return run("authorize");
  }
  QXAuthorizationStatus runRepairHelper(QXRepairTarget target) override { return run(repairTargetName(target)); }

 private:
  QXAuthorizationStatus run(const char* target) const {
    // Checked again for each run, the asking one included, so a missing helper is reported before
    // any dialog appears.
    if (!helperIsTrusted()) {
      QXEventStore_ActivityLogger::WriteNSStringToLog("The repair helper %@ must belong to root and be writable by nobody else",
                                                      helper_);
      return errAuthorizationToolExecuteFailure;
    }
    return statusOf(runProgram({pkexec_, helper_, target}));
  }
  // Root's, and nobody else may change it.
  bool helperIsTrusted() const {
    struct stat st;
    // stat follows links, so the file behind a link is judged. Root's file with mode 0755 passes,
    // while 0775 fails on the group's write bit.
    return ::stat(helper_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  }
  // pkexec: 126 when the dialog was dismissed, 127 when not authorized.
  static QXAuthorizationStatus statusOf(int exitCode) {
    if (exitCode == 0) return errAuthorizationSuccess;
    if (exitCode == 126) return errAuthorizationCanceled;
    if (exitCode == 127) return errAuthorizationDenied;
    // The helper's own exit codes pass through as positive numbers, so 1 stays 1 and cannot be
    // mixed up with the negative errAuthorization values.
    return exitCode < 0 ? errAuthorizationToolExecuteFailure : exitCode;
  }
  std::string pkexec_, helper_;
};

class PkexecAuthorizer : public QXAuthorizer {
 public:
  PkexecAuthorizer(std::string pkexec, std::string helper) : pkexec_(std::move(pkexec)), helper_(std::move(helper)) {}
  std::unique_ptr<QXAuthorization> create(QXAuthorizationStatus* status) override {
    if (::access(pkexec_.c_str(), X_OK) != 0) {
      if (status) *status = errAuthorizationInternal;
      return nullptr;
    }
    if (status) *status = errAuthorizationSuccess;
    return std::make_unique<PkexecAuthorization>(pkexec_, helper_);
  }

 private:
  std::string pkexec_, helper_;
};

std::mutex& authorizerLock() {
  static std::mutex lock;
  return lock;
}
std::shared_ptr<QXAuthorizer>& authorizerSlot() {
  // Made on first use; current and setCurrent both hold authorizerLock while they touch it.
  static std::shared_ptr<QXAuthorizer> slot = QXAuthorizer::pkexec();
  return slot;
}

void log(const std::string& text) { QXEventStore_ActivityLogger::WriteNSStringToLog("%@", text); }

}  // namespace

const char* repairTargetName(QXRepairTarget target) {
  for (const auto& [t, name] : kTargets)
    if (t == target) return name;
  return "";
}

std::optional<QXRepairTarget> repairTargetNamed(const std::string& name) {
  for (const auto& [t, n] : kTargets)
    if (name == n) return t;
  return std::nullopt;
}

std::string repairTargetPath(QXRepairTarget target) {
  QXStorePaths paths = QXStorePaths::current();
  switch (target) {
    case QXRepairTarget::QXFolder: return paths.qxFolder;
    case QXRepairTarget::StoreFolder: return paths.storeFolder;
    case QXRepairTarget::Store: return paths.storePath;
    case QXRepairTarget::StoreShm: return paths.storePath + "-shm";
    case QXRepairTarget::StoreWal: return paths.storePath + "-wal";
  }
  return {};
}

std::optional<QXRepairTarget> repairTargetForPath(const std::string& path) {
  for (const auto& [target, name] : kTargets)
    if (repairTargetPath(target) == path) return target;
  return std::nullopt;
}

std::shared_ptr<QXAuthorizer> QXAuthorizer::current() {
  std::lock_guard<std::mutex> guard(authorizerLock());
  // The caller gets its own shared pointer, so an authorizer in use outlives a setCurrent on
  // another thread.
  return authorizerSlot();
}

void QXAuthorizer::setCurrent(std::shared_ptr<QXAuthorizer> authorizer) {
  std::lock_guard<std::mutex> guard(authorizerLock());
  authorizerSlot() = authorizer ? std::move(authorizer) : pkexec();
}

std::shared_ptr<QXAuthorizer> QXAuthorizer::pkexec(std::string pkexecPath, std::string helperPath) {
  return std::make_shared<PkexecAuthorizer>(std::move(pkexecPath), std::move(helperPath));
}

QXAuthorizationStatus repairPermissionsAtPath(const std::string& path, QXAuthorization& authorization) {
  auto target = repairTargetForPath(path);
  if (!target) {
    log("Not one of the store's paths, not repaired: " + path);
    return errAuthorizationToolExecuteFailure;
  }
  return authorization.runRepairHelper(*target);
}

QXAuthorizationStatus authenticateUser() {
  QXAuthorizationStatus status = errAuthorizationSuccess;
  auto authorization = QXAuthorizer::current()->create(&status);
  log("***************");
  if (authorization) {
    log("Autherization seccess");
    status = authorization->copyRights(kQXAdministratorRight, kAuthorizationFlagInteractionAllowed |
                                                                   kAuthorizationFlagExtendRights |
                                                                   kAuthorizationFlagPreAuthorize);
    if (status == errAuthorizationSuccess) {
      // Folders first, then the file, whose status is the answer; the
      // companions only where they exist.
      repairPermissionsAtPath(repairTargetPath(QXRepairTarget::QXFolder), *authorization);
      repairPermissionsAtPath(repairTargetPath(QXRepairTarget::StoreFolder), *authorization);
      status = repairPermissionsAtPath(repairTargetPath(QXRepairTarget::Store), *authorization);
      for (auto companion : {QXRepairTarget::StoreShm, QXRepairTarget::StoreWal}) {
        struct stat st;
        if (::lstat(repairTargetPath(companion).c_str(), &st) == 0)
          repairPermissionsAtPath(repairTargetPath(companion), *authorization);
      }
    }
  } else if (status == errAuthorizationSuccess) {
    // An authorizer that gives nullptr but leaves the status at success must not be reported as a
    // finished repair.
    status = errAuthorizationInternal;
  }
  if (status != errAuthorizationSuccess) log("Autherization failed");
  log("status=[" + std::to_string(status) + "]");
  return status;
}

// Asking an administrator and repairing the store's access. The asking and the
// privileged run sit behind QXAuthorizer: on this system pkexec with the
// polkit action "com.qx.ledgora.repair-permissions" (an administrator must
// authenticate) runs one fixed, root-owned helper; tests put a fake in its
// place. The helper repairs only the store's fixed folders and files, chosen
// by a fixed name ("qx-folder", "store-folder", "store", "store-shm",
// "store-wal"), never by a path from its caller, and runs no shell.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

using QXAuthorizationStatus = std::int32_t;
inline constexpr QXAuthorizationStatus errAuthorizationSuccess = 0;
inline constexpr QXAuthorizationStatus errAuthorizationDenied = -60005;
inline constexpr QXAuthorizationStatus errAuthorizationCanceled = -60006;
inline constexpr QXAuthorizationStatus errAuthorizationInternal = -60008;
inline constexpr QXAuthorizationStatus errAuthorizationToolExecuteFailure = -60031;

inline constexpr const char* kQXAdministratorRight = "system.privilege.admin";
inline constexpr std::uint32_t kAuthorizationFlagInteractionAllowed = 1;
inline constexpr std::uint32_t kAuthorizationFlagExtendRights = 2;
inline constexpr std::uint32_t kAuthorizationFlagPreAuthorize = 16;

// The helper's fixed place, and its targets.
inline constexpr const char* kQXRepairHelperPath = "/usr/libexec/qx/ledgora-repair-permissions";
inline constexpr const char* kQXPkexecPath = "/usr/bin/pkexec";
inline constexpr const char* kQXRepairPolicyAction = "com.qx.ledgora.repair-permissions";
enum class QXRepairTarget { QXFolder, StoreFolder, Store, StoreShm, StoreWal };
const char* repairTargetName(QXRepairTarget target);
std::optional<QXRepairTarget> repairTargetNamed(const std::string& name);
// The target whose fixed path (under the machine-wide root in force) this is.
std::optional<QXRepairTarget> repairTargetForPath(const std::string& path);
std::string repairTargetPath(QXRepairTarget target);

// An authorization reference: rights once asked for, then the helper run with them.
class QXAuthorization {
 public:
  virtual ~QXAuthorization() = default;
  virtual QXAuthorizationStatus copyRights(const std::string& right, std::uint32_t flags) = 0;
  // Runs the repair helper for one target; its status (0 when it ran and
  // repaired).
  virtual QXAuthorizationStatus runRepairHelper(QXRepairTarget target) = 0;
};

class QXAuthorizer {
 public:
  virtual ~QXAuthorizer() = default;
  // A new reference (no rights yet); nullptr and the status on failure.
  virtual std::unique_ptr<QXAuthorization> create(QXAuthorizationStatus* status) = 0;

  // The one in force: pkexec unless a test set another.
  static std::shared_ptr<QXAuthorizer> current();
  // pkexec running the repair helper, from their fixed places (tests give
  // stand-ins). The helper must belong to root and be writable by nobody else.
  static std::shared_ptr<QXAuthorizer> pkexec(std::string pkexecPath = kQXPkexecPath,
                                              std::string helperPath = kQXRepairHelperPath);
  static void setCurrent(std::shared_ptr<QXAuthorizer> authorizer);
};

// Asks for an administrator and repairs the store's folders, file and its
// companions in a fixed order; the store file's repair status (0 for
// success), or the status of the failed step. Its steps go to the activity log.
QXAuthorizationStatus authenticateUser();
// Repairs one of the fixed paths with the authorization; any other path is
// refused without running anything.
QXAuthorizationStatus repairPermissionsAtPath(const std::string& path, QXAuthorization& authorization);

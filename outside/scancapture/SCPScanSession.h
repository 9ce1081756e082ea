// The folder a capture controller writes its pages into, and how the pages of
// a process that died are found again. Each folder holds a manifest saying
// which program made it and what for; the process holds a lock on the
// manifest for as long as it may use the folder, so a folder whose lock is
// free was left behind (the kernel drops the lock even after kill -9).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/value.h"

// Keys of a session's information.
inline constexpr const char* kSCPSessionOwnerKey = "Owner";          // the bundle identifier of the program
inline constexpr const char* kSCPSessionProcessIDKey = "ProcessID";  // for the log only
inline constexpr const char* kSCPSessionInfoKey = "Info";            // what the program added (setSessionInfo)

// Contract.
// - A session is a folder "<temporary folder>/QXScanSession-<UUID>" of this
//   user (mode 0700) with the hidden manifest ".qx-session.plist".
// - The object holds the folder: while it lives no other process takes the
//   folder as abandoned. The folder itself stays until removeIfEmpty().
// - Page files are the visible files of the folder; hidden files are what a
//   writer left unfinished.
class SCPScanSession {
 public:
  static constexpr const char* kManifestName = ".qx-session.plist";

  // A new session folder for this process; owner names the program (its
  // bundle identifier), info what it scans for.
  static std::unique_ptr<SCPScanSession> create(const std::string& owner, const foundation::Dictionary& info,
                                                foundation::Error* error = nullptr);
  // The session folders of owner in the user's temporary folder that no
  // living process holds, each now held by the caller. A folder without a
  // manifest that is older than a minute counts too (its process died while
  // making it).
  static std::vector<std::unique_ptr<SCPScanSession>> abandonedSessions(const std::string& owner);
  // Removes the folder when nothing but its manifest and unfinished files is
  // left in it; true when it is gone (or was never there).
  static bool removeFolderIfEmpty(const std::string& directory);

  ~SCPScanSession();
  SCPScanSession(const SCPScanSession&) = delete;
  SCPScanSession& operator=(const SCPScanSession&) = delete;

  const std::string& directory() const { return directory_; }
  // The manifest's information (empty for a folder without one).
  const foundation::Dictionary& manifest() const { return manifest_; }
  const foundation::Dictionary& info() const;
  // The visible files, sorted by name.
  std::vector<std::string> pageFiles() const;
  bool removeIfEmpty() { return removeFolderIfEmpty(directory_); }

 private:
  SCPScanSession(std::string directory, foundation::Dictionary manifest, int lock)
      : directory_(std::move(directory)), manifest_(std::move(manifest)), lock_(lock) {}
  std::string directory_;
  foundation::Dictionary manifest_;
  int lock_ = -1;
};

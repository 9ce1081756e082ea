// The SQLite file system "com.qx.dmf.vfs.compressed" of the model-information
// databases. It lies over a parent file system (SQLite's default one), which
// opens and locks each file; its files serve the bytes of the file's gzip
// stream, inflated once when the file opens and unscrambled on every read.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "core/modelinfo/ADMSQLiteBridgeFile.h"

inline constexpr const char* kDMCompressedVFSName = "com.qx.dmf.vfs.compressed";

// Contract.
// - One shared instance. Registration and unregistration hold the class's
//   lock; the record is complete before SQLite can find it. Registered, the
//   record's pAppData leads to the shared instance.
// - Each file-system operation other than open forwards to the parent's
//   member with the parent as its first argument; without a parent it answers
//   0 (or nothing, or a null handle).
// - Open makes a file object of bridgeFileClass (an ADMGZipSecuredFile),
//   which the open descriptor owns until SQLite closes it.
class ADMSQLiteBridgeVFS {
 public:
  static ADMSQLiteBridgeVFS& sharedInstance();
  // The static record of the file system.
  static sqlite3_vfs* vfs();
  // registerWithParentVFS over SQLite's default file system.
  static int registerVFS();
  // Registers the file system (not as the default one) over the parent of
  // that name (none: the default file system). 0 when registered or already
  // registered, 1 when there is no such parent, else SQLite's answer.
  static int registerWithParentVFS(const std::optional<std::string>& parentName);
  // Unregisters it, when registered.
  static void unregisterVFS();
  // A new file object for a descriptor.
  static std::unique_ptr<ADMSQLiteBridgeFile> newBridgeFile(sqlite3_file* file, sqlite3_vfs* fs);

  ADMSQLiteBridgeVFS(const ADMSQLiteBridgeVFS&) = delete;
  ADMSQLiteBridgeVFS& operator=(const ADMSQLiteBridgeVFS&) = delete;

  int openVFS(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* resultFlags);
  int deleteVFS(sqlite3_vfs* vfs, const char* name, int syncDir);
  int accessVFS(sqlite3_vfs* vfs, const char* name, int flags, int* result);
  int fullPathnameVFS(sqlite3_vfs* vfs, const char* path, int pathLength, char* resultPath);
  void* dlOpenVFS(sqlite3_vfs* vfs, const char* path);
  void dlErrorVFS(sqlite3_vfs* vfs, int byte, char* error);
  void (*dlSymVFS(sqlite3_vfs* vfs, void* handle, const char* symbol))(void);
  void dlCloseVFS(sqlite3_vfs* vfs, void* handle);
  int randomnessVFS(sqlite3_vfs* vfs, int byte, char* buffer);
  int sleepVfs(sqlite3_vfs* vfs, int microseconds);
  int currentTimeVFS(sqlite3_vfs* vfs, double* time);

  sqlite3_vfs* parent() const { return parent_.load(); }
  void setParent(sqlite3_vfs* parent) { parent_.store(parent); }

 private:
  ADMSQLiteBridgeVFS() = default;
  std::atomic<sqlite3_vfs*> parent_{nullptr};
};

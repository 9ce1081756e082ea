// The compressed file system's record and its operations, which forward to
// the shared instance and from there to the parent file system.
#include "core/modelinfo/ADMSQLiteBridgeVFS.h"

#include <mutex>

#include "core/runtime/ADMLogger.h"

namespace {

std::mutex& classLock() {
  static std::mutex lock;
  return lock;
}

ADMSQLiteBridgeVFS* instanceOf(sqlite3_vfs* vfs) { return static_cast<ADMSQLiteBridgeVFS*>(vfs->pAppData); }

int DMSQLiteBridgeVFSOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* resultFlags) {
  file->pMethods = nullptr;
  ADMSQLiteBridgeVFS* self = instanceOf(vfs);
  return self ? self->openVFS(vfs, name, file, flags, resultFlags) : SQLITE_CANTOPEN;
}
int DMSQLiteBridgeVFSDelete(sqlite3_vfs* vfs, const char* name, int syncDir) {
  return instanceOf(vfs)->deleteVFS(vfs, name, syncDir);
}
int DMSQLiteBridgeVFSAccess(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
  return instanceOf(vfs)->accessVFS(vfs, name, flags, result);
}
int DMSQLiteBridgeVFSFullPathname(sqlite3_vfs* vfs, const char* path, int length, char* result) {
  return instanceOf(vfs)->fullPathnameVFS(vfs, path, length, result);
}
void* DMSQLiteBridgeVFSDlOpen(sqlite3_vfs* vfs, const char* path) { return instanceOf(vfs)->dlOpenVFS(vfs, path); }
void DMSQLiteBridgeVFSDlError(sqlite3_vfs* vfs, int byte, char* error) { instanceOf(vfs)->dlErrorVFS(vfs, byte, error); }
void (*DMSQLiteBridgeVFSDlSym(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
  return instanceOf(vfs)->dlSymVFS(vfs, handle, symbol);
}
void DMSQLiteBridgeVFSDlClose(sqlite3_vfs* vfs, void* handle) { instanceOf(vfs)->dlCloseVFS(vfs, handle); }
int DMSQLiteBridgeVFSRandomness(sqlite3_vfs* vfs, int byte, char* buffer) {
  return instanceOf(vfs)->randomnessVFS(vfs, byte, buffer);
}
int DMSQLiteBridgeVFSSleep(sqlite3_vfs* vfs, int microseconds) { return instanceOf(vfs)->sleepVfs(vfs, microseconds); }
int DMSQLiteBridgeVFSCurrentTime(sqlite3_vfs* vfs, double* time) { return instanceOf(vfs)->currentTimeVFS(vfs, time); }
int DMSQLiteBridgeVFSGetLastError(sqlite3_vfs*, int, char*) { return 0; }
// Members of later interface versions; SQLite does not call them at version 1.
int DMSQLiteBridgeVFSCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64*) { return 0; }
int DMSQLiteBridgeVFSSetSystemCall(sqlite3_vfs*, const char*, sqlite3_syscall_ptr) { return 0; }
sqlite3_syscall_ptr DMSQLiteBridgeVFSGetSystemCall(sqlite3_vfs*, const char*) { return nullptr; }
const char* DMSQLiteBridgeVFSNextSystemCall(sqlite3_vfs*, const char*) { return nullptr; }

sqlite3_vfs gVFS = {
    1,        // iVersion
    0,        // szOsFile, set at registration
    0,        // mxPathname, set at registration
    nullptr,  // pNext
    kDMCompressedVFSName,
    nullptr,  // pAppData, set at registration
    DMSQLiteBridgeVFSOpen,
    DMSQLiteBridgeVFSDelete,
    DMSQLiteBridgeVFSAccess,
    DMSQLiteBridgeVFSFullPathname,
    DMSQLiteBridgeVFSDlOpen,
    DMSQLiteBridgeVFSDlError,
    DMSQLiteBridgeVFSDlSym,
    DMSQLiteBridgeVFSDlClose,
    DMSQLiteBridgeVFSRandomness,
    DMSQLiteBridgeVFSSleep,
    DMSQLiteBridgeVFSCurrentTime,
    DMSQLiteBridgeVFSGetLastError,
    DMSQLiteBridgeVFSCurrentTimeInt64,
    DMSQLiteBridgeVFSSetSystemCall,
    DMSQLiteBridgeVFSGetSystemCall,
    DMSQLiteBridgeVFSNextSystemCall,
};

}  // namespace

ADMSQLiteBridgeVFS& ADMSQLiteBridgeVFS::sharedInstance() {
  static ADMSQLiteBridgeVFS* instance = new ADMSQLiteBridgeVFS();  // lives for the process: SQLite may call it late
  return *instance;
}

sqlite3_vfs* ADMSQLiteBridgeVFS::vfs() { return &gVFS; }

int ADMSQLiteBridgeVFS::registerVFS() { return registerWithParentVFS(std::nullopt); }

int ADMSQLiteBridgeVFS::registerWithParentVFS(const std::optional<std::string>& parentName) {
  std::lock_guard<std::mutex> guard(classLock());
  if (gVFS.pAppData) return SQLITE_OK;
  sqlite3_vfs* parent = sqlite3_vfs_find(parentName ? parentName->c_str() : nullptr);
  if (!parent) return SQLITE_ERROR;
  ADMSQLiteBridgeVFS& shared = sharedInstance();
  gVFS.szOsFile = ADMSQLiteBridgeFile::descriptorSizeWithParentSize(parent->szOsFile);
  gVFS.mxPathname = parent->mxPathname;
  shared.setParent(parent);
  gVFS.pAppData = &shared;
  int rc = sqlite3_vfs_register(&gVFS, 0);
  if (rc != SQLITE_OK) {
    gVFS.pAppData = nullptr;
    shared.setParent(nullptr);
  }
  return rc;
}

void ADMSQLiteBridgeVFS::unregisterVFS() {
  std::lock_guard<std::mutex> guard(classLock());
  if (!gVFS.pAppData) return;
  sqlite3_vfs_unregister(&gVFS);
  gVFS.pAppData = nullptr;
  sharedInstance().setParent(nullptr);
}

std::unique_ptr<ADMSQLiteBridgeFile> ADMSQLiteBridgeVFS::newBridgeFile(sqlite3_file* file, sqlite3_vfs* fs) {
  return ADMGZipSecuredFile::initWithSQLiteFile(file, fs);
}

int ADMSQLiteBridgeVFS::openVFS(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags,
                                int* resultFlags) {
  if (DMIsLoggingEnabled())
    DMFLog("debug2", "VFS => open {vfs: %p; name: %s; file: %p; flags: %i; oflags: %p}", vfs, name, file, flags,
           resultFlags);
  std::unique_ptr<ADMSQLiteBridgeFile> object = newBridgeFile(file, parent());
  if (!object) return SQLITE_CANTOPEN;
  int rc = object->openWithName(name, flags, resultFlags);
  // Opened, the descriptor owns the object; SQLite's close releases it.
  if (rc == SQLITE_OK) object.release();
  return rc;
}

int ADMSQLiteBridgeVFS::deleteVFS(sqlite3_vfs* vfs, const char* name, int syncDir) {
  if (DMIsLoggingEnabled()) DMFLog("debug2", "VFS => delete {vfs: %p; name: %s; sync: %d}", vfs, name, syncDir);
  sqlite3_vfs* p = parent();
  return p ? p->xDelete(p, name, syncDir) : SQLITE_OK;
}

int ADMSQLiteBridgeVFS::accessVFS(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
  if (DMIsLoggingEnabled())
    DMFLog("debug2", "VFS => access {vfs: %p; name: %s; flags: %i; result: %p}", vfs, name, flags, result);
  sqlite3_vfs* p = parent();
  return p ? p->xAccess(p, name, flags, result) : SQLITE_OK;
}

int ADMSQLiteBridgeVFS::fullPathnameVFS(sqlite3_vfs* vfs, const char* path, int pathLength, char* resultPath) {
  if (DMIsLoggingEnabled())
    DMFLog("debug2", "VFS => access {vfs: %p; path: %s; length: %i; result: %p}", vfs, path, pathLength,
           static_cast<const void*>(resultPath));
  sqlite3_vfs* p = parent();
  return p ? p->xFullPathname(p, path, pathLength, resultPath) : SQLITE_OK;
}

void* ADMSQLiteBridgeVFS::dlOpenVFS(sqlite3_vfs* vfs, const char* path) {
  if (DMIsLoggingEnabled()) DMFLog("debug2", "VFS => dlOpen {vfs: %p; path: %s;}", vfs, path);
  sqlite3_vfs* p = parent();
  return p ? p->xDlOpen(p, path) : nullptr;
}

void ADMSQLiteBridgeVFS::dlErrorVFS(sqlite3_vfs* vfs, int byte, char* error) {
  if (DMIsLoggingEnabled()) DMFLog("debug2", "VFS => dlError {vfs: %p; bytes: %i; error: %p;}", vfs, byte,
                                   static_cast<const void*>(error));
  if (sqlite3_vfs* p = parent()) p->xDlError(p, byte, error);
}

void (*ADMSQLiteBridgeVFS::dlSymVFS(sqlite3_vfs* vfs, void* handle, const char* symbol))(void) {
  if (DMIsLoggingEnabled()) DMFLog("debug2", "VFS => dlSym {vfs: %p; handle: %p; symbol: %s}", vfs, handle, symbol);
  sqlite3_vfs* p = parent();
  return p ? p->xDlSym(p, handle, symbol) : nullptr;
}

void ADMSQLiteBridgeVFS::dlCloseVFS(sqlite3_vfs* vfs, void* handle) {
  if (DMIsLoggingEnabled()) DMFLog("debug2", "VFS => dlClose {vfs: %p; handle: %p;}", vfs, handle);
  if (sqlite3_vfs* p = parent()) p->xDlClose(p, handle);
}

int ADMSQLiteBridgeVFS::randomnessVFS(sqlite3_vfs* vfs, int byte, char* buffer) {
  if (DMIsLoggingEnabled())
    DMFLog("debug2", "VFS => randomness {vfs: %p; bytes: %i; buffer: %p;}", vfs, byte, static_cast<const void*>(buffer));
  sqlite3_vfs* p = parent();
  return p ? p->xRandomness(p, byte, buffer) : 0;
}

int ADMSQLiteBridgeVFS::sleepVfs(sqlite3_vfs* vfs, int microseconds) {
  if (DMIsLoggingEnabled()) DMFLog("debug2", "VFS => sleep {vfs: %p; time: %i;}", vfs, microseconds);
  sqlite3_vfs* p = parent();
  return p ? p->xSleep(p, microseconds) : 0;
}

int ADMSQLiteBridgeVFS::currentTimeVFS(sqlite3_vfs* vfs, double* time) {
  if (DMIsLoggingEnabled()) DMFLog("debug2", "VFS => currentTime {vfs: %p; time: %p;}", vfs, time);
  sqlite3_vfs* p = parent();
  return p ? p->xCurrentTime(p, time) : 0;
}

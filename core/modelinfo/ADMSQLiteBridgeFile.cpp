// The files of the compressed file system and their method table.
#include "core/modelinfo/ADMSQLiteBridgeFile.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/modelinfo/ADMSQLiteBridgeVFS.h"
#include "core/runtime/ADMLogger.h"

namespace {

// The object's address lies in the 8 bytes after the parent's file.
std::size_t referenceOffset() {
  return static_cast<std::size_t>(ADMSQLiteBridgeVFS::vfs()->szOsFile) - 8;
}

ADMSQLiteBridgeFile* objectOf(sqlite3_file* file) { return ADMSQLiteBridgeFile::fileForDescriptor(file); }

int DMSQLiteBridgeFileClose(sqlite3_file* file) {
  ADMSQLiteBridgeFile* object = objectOf(file);
  if (!object) return SQLITE_ERROR;
  int rc = object->close();
  // SQLite frees the descriptor after its close, whatever the answer, and
  // never calls it again: the object goes with it.
  delete object;
  return rc;
}
int DMSQLiteBridgeFileRead(sqlite3_file* file, void* buffer, int size, sqlite3_int64 offset) {
  return objectOf(file)->read(buffer, size, offset);
}
int DMSQLiteBridgeFileWrite(sqlite3_file* file, const void* buffer, int size, sqlite3_int64 offset) {
  return objectOf(file)->write(buffer, size, offset);
}
int DMSQLiteBridgeFileTruncate(sqlite3_file* file, sqlite3_int64 size) { return objectOf(file)->truncate(size); }
int DMSQLiteBridgeFileSync(sqlite3_file* file, int flags) { return objectOf(file)->sync(flags); }
int DMSQLiteBridgeFileFileSize(sqlite3_file* file, sqlite3_int64* size) { return objectOf(file)->fileSize(size); }
int DMSQLiteBridgeFileLock(sqlite3_file* file, int lock) { return objectOf(file)->fileLock(lock); }
int DMSQLiteBridgeFileUnlock(sqlite3_file* file, int lock) { return objectOf(file)->fileUnlock(lock); }
int DMSQLiteBridgeFileCheckReservedLock(sqlite3_file* file, int* result) {
  return objectOf(file)->checkReservedLock(result);
}
int DMSQLiteBridgeFileFileControl(sqlite3_file* file, int op, void* arg) { return objectOf(file)->fileControl(op, arg); }
int DMSQLiteBridgeFileSectorSize(sqlite3_file* file) { return objectOf(file)->sectorSize(); }
int DMSQLiteBridgeFileDeviceCharacteristics(sqlite3_file* file) { return objectOf(file)->deviceCharacteristics(); }
// Shared memory and memory mapping are members of later interface versions:
// write-ahead logging and mapped reads are never used.
int DMSQLiteBridgeFileShmMap(sqlite3_file*, int, int, int, void volatile**) { return SQLITE_ERROR; }
int DMSQLiteBridgeFileShmLock(sqlite3_file*, int, int, int) { return SQLITE_ERROR; }
void DMSQLiteBridgeFileShmBarrier(sqlite3_file*) {}
int DMSQLiteBridgeFileShmUnmap(sqlite3_file*, int) { return SQLITE_ERROR; }
int DMSQLiteBridgeFileFetch(sqlite3_file*, sqlite3_int64, int, void**) { return SQLITE_ERROR; }
int DMSQLiteBridgeFileUnfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_ERROR; }

const sqlite3_io_methods gFileMethods = {
    1,  // iVersion
    DMSQLiteBridgeFileClose,
    DMSQLiteBridgeFileRead,
    DMSQLiteBridgeFileWrite,
    DMSQLiteBridgeFileTruncate,
    DMSQLiteBridgeFileSync,
    DMSQLiteBridgeFileFileSize,
    DMSQLiteBridgeFileLock,
    DMSQLiteBridgeFileUnlock,
    DMSQLiteBridgeFileCheckReservedLock,
    DMSQLiteBridgeFileFileControl,
    DMSQLiteBridgeFileSectorSize,
    DMSQLiteBridgeFileDeviceCharacteristics,
    DMSQLiteBridgeFileShmMap,
    DMSQLiteBridgeFileShmLock,
    DMSQLiteBridgeFileShmBarrier,
    DMSQLiteBridgeFileShmUnmap,
    DMSQLiteBridgeFileFetch,
    DMSQLiteBridgeFileUnfetch,
};

void logFileOperation(const char* operation, const ADMSQLiteBridgeFile* self, const sqlite3_file* file) {
  if (DMIsLoggingEnabled()) DMFLog("debug2", "%s {self: %p; file: %p;}", operation, self, file);
}

std::int64_t maximumInflatedSize() {
  const char* text = std::getenv(kDMMaximumInflatedSizeSetting);
  if (!text || !*text) return kDMDefaultMaximumInflatedSize;
  char* end = nullptr;
  long long value = std::strtoll(text, &end, 10);
  return (*end == '\0' && value > 0) ? value : kDMDefaultMaximumInflatedSize;
}

}  // namespace

const sqlite3_io_methods* ADMSQLiteBridgeFile::fileVTable() { return &gFileMethods; }

ADMSQLiteBridgeFile* ADMSQLiteBridgeFile::fileForDescriptor(sqlite3_file* file) {
  if (!file || file->pMethods != &gFileMethods) return nullptr;
  ADMSQLiteBridgeFile* object = nullptr;
  std::memcpy(&object, reinterpret_cast<const char*>(file) + referenceOffset(), sizeof object);
  return object;
}

std::unique_ptr<ADMSQLiteBridgeFile> ADMSQLiteBridgeFile::initWithSQLiteFile(sqlite3_file* file, sqlite3_vfs* fs) {
  if (!file || !fs) return nullptr;
  return std::unique_ptr<ADMSQLiteBridgeFile>(new ADMSQLiteBridgeFile(file, fs));
}

int ADMSQLiteBridgeFile::openWithName(const char* name, int flags, int* resultFlags) {
  if (DMIsLoggingEnabled())
    DMFLog("debug2", "SQLFile => open {name: %s; flags: %i; oflags: %p}", name, flags, resultFlags);
  int rc = fs_->xOpen(fs_, name, file_, flags, resultFlags);
  if (rc != SQLITE_OK) return rc;
  originalVTABLE_ = file_->pMethods;
  file_->pMethods = &gFileMethods;
  ADMSQLiteBridgeFile* self = this;
  std::memcpy(reinterpret_cast<char*>(file_) + referenceOffset(), &self, sizeof self);
  return SQLITE_OK;
}

void ADMSQLiteBridgeFile::abandonOpen() {
  if (originalVTABLE_ && originalVTABLE_->xClose) originalVTABLE_->xClose(file_);
  originalVTABLE_ = nullptr;
  file_->pMethods = nullptr;
}

int ADMSQLiteBridgeFile::close() {
  logFileOperation("SQLFile => close", this, file_);
  if (!file_ || !originalVTABLE_) return SQLITE_ERROR;
  int rc = originalVTABLE_->xClose(file_);
  file_ = nullptr;
  return rc;
}

int ADMSQLiteBridgeFile::read(void* buffer, int size, sqlite3_int64 offset) {
  logFileOperation("SQLFile => read", this, file_);
  if (!file_ || !originalVTABLE_) return SQLITE_ERROR;
  return originalVTABLE_->xRead(file_, buffer, size, offset);
}

int ADMSQLiteBridgeFile::write(const void* buffer, int size, sqlite3_int64 offset) {
  logFileOperation("SQLFile => write", this, file_);
  if (!file_ || !originalVTABLE_) return SQLITE_ERROR;
  return originalVTABLE_->xWrite(file_, buffer, size, offset);
}

int ADMSQLiteBridgeFile::truncate(sqlite3_int64 size) {
  logFileOperation("SQLFile => truncate", this, file_);
  if (!file_ || !originalVTABLE_) return SQLITE_ERROR;
  return originalVTABLE_->xTruncate(file_, size);
}

int ADMSQLiteBridgeFile::sync(int flags) {
  logFileOperation("SQLFile => sync", this, file_);
  if (!file_ || !originalVTABLE_) return SQLITE_ERROR;
  return originalVTABLE_->xSync(file_, flags);
}

int ADMSQLiteBridgeFile::fileSize(sqlite3_int64* size) {
  logFileOperation("SQLFile => fileSize", this, file_);
  if (!file_ || !originalVTABLE_) return SQLITE_ERROR;
  return originalVTABLE_->xFileSize(file_, size);
}

int ADMSQLiteBridgeFile::fileLock(int lock) {
  logFileOperation("SQLFile => lock", this, file_);
  if (!file_ || !originalVTABLE_) return SQLITE_ERROR;
  return originalVTABLE_->xLock(file_, lock);
}

int ADMSQLiteBridgeFile::fileUnlock(int lock) {
  logFileOperation("SQLFile => unlock", this, file_);
  if (!file_ || !originalVTABLE_) return SQLITE_ERROR;
  return originalVTABLE_->xUnlock(file_, lock);
}

int ADMSQLiteBridgeFile::checkReservedLock(int* result) {
  logFileOperation("SQLFile => reserve lock", this, file_);
  if (!file_ || !originalVTABLE_) return SQLITE_ERROR;
  return originalVTABLE_->xCheckReservedLock(file_, result);
}

int ADMSQLiteBridgeFile::fileControl(int op, void* arg) {
  logFileOperation("SQLFile => control", this, file_);
  if (!file_ || !originalVTABLE_) return SQLITE_ERROR;
  return originalVTABLE_->xFileControl(file_, op, arg);
}

int ADMSQLiteBridgeFile::sectorSize() {
  logFileOperation("SQLFile => sectorSize", this, file_);
  if (!file_ || !originalVTABLE_) return SQLITE_ERROR;
  return originalVTABLE_->xSectorSize(file_);
}

int ADMSQLiteBridgeFile::deviceCharacteristics() {
  logFileOperation("SQLFile => device characteristics", this, file_);
  if (!file_ || !originalVTABLE_) return SQLITE_ERROR;
  return originalVTABLE_->xDeviceCharacteristics(file_);
}

// MARK: - Gzip files

std::atomic<std::uint64_t> ADMGZipBridgeFile::inflateCount_{0};

int ADMGZipBridgeFile::openWithName(const char* name, int flags, int* resultFlags) {
  if (DMIsLoggingEnabled())
    DMFLog("debug2", "GZipFile => open {name: %s; flags: %i; oflags: %p}", name, flags, resultFlags);
  // A temporary file has no name and nothing to inflate.
  if (!name) return SQLITE_CANTOPEN;
  if (ADMSQLiteBridgeFile::openWithName(name, flags, resultFlags) != SQLITE_OK) return SQLITE_CANTOPEN;
  if (!inflate(name)) {
    abandonOpen();
    return SQLITE_CANTOPEN;
  }
  opened_ = true;
  return SQLITE_OK;
}

bool ADMGZipBridgeFile::inflate(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  gzFile stream = gzdopen(fd, "r");
  if (!stream) {
    ::close(fd);
    return false;
  }
  gzbuffer(stream, 128 * 1024);
  const auto limit = static_cast<std::uint64_t>(maximumInflatedSize());
  releaseBytes();
  std::uint64_t room = 0;  // bytes the blocks hold
  bool tooLarge = false;
  for (;;) {
    if (size_ == room) {
      // One byte past the bound is enough to know the stream is too large:
      // the last block stops there.
      if (room > limit) {
        tooLarge = true;
        break;
      }
      const std::size_t block = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, limit + 1 - room));
      blocks_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(block));
      room += block;
    }
    const std::size_t within = size_ % kBlockSize;
    const auto want = static_cast<unsigned>(std::min<std::uint64_t>(room - size_, 256 * 1024));
    int n = gzread(stream, blocks_.back().get() + within, want);
    // A damaged or truncated stream keeps what was inflated before.
    if (n <= 0) break;
    size_ += static_cast<std::size_t>(n);
  }
  gzclose(stream);
  ++inflateCount_;
  if (tooLarge) {
    releaseBytes();
    if (DMIsLoggingEnabled())
      DMFLog("errors", "GZipFile: the database '%s' inflates to more than %lld bytes", path,
             static_cast<long long>(limit));
    return false;
  }
  return true;
}

void ADMGZipBridgeFile::releaseBytes() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  size_ = 0;
}

int ADMGZipBridgeFile::close() {
  logFileOperation("GZipFile => close", this, file_);
  if (!opened_) return SQLITE_ERROR;
  opened_ = false;
  releaseBytes();
  return ADMSQLiteBridgeFile::close() == SQLITE_OK ? SQLITE_OK : SQLITE_IOERR;
}

int ADMGZipBridgeFile::read(void* buffer, int size, sqlite3_int64 offset) {
  logFileOperation("GZipFile => read", this, file_);
  if (!opened_) return SQLITE_ERROR;
  if (size < 0 || offset < 0) return SQLITE_IOERR;
  auto* out = static_cast<std::uint8_t*>(buffer);
  const std::size_t wanted = static_cast<std::size_t>(size);
  std::size_t done = 0;
  auto at = static_cast<std::uint64_t>(offset);
  while (done < wanted && at < size_) {
    const std::size_t within = static_cast<std::size_t>(at % kBlockSize);
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>({wanted - done, kBlockSize - within, size_ - at}));
    std::memcpy(out + done, blocks_[static_cast<std::size_t>(at / kBlockSize)].get() + within, n);
    done += n;
    at += n;
  }
  if (done == wanted) return SQLITE_OK;
  std::memset(out + done, 0, wanted - done);
  return SQLITE_IOERR_SHORT_READ;
}

int ADMGZipBridgeFile::fileSize(sqlite3_int64* size) {
  logFileOperation("GZipFile => fileSize", this, file_);
  if (!opened_) return SQLITE_ERROR;
  if (size) *size = uncompressedSize();
  return size_ == 0 ? SQLITE_ERROR : SQLITE_OK;
}

// MARK: - Secured files

ADMGZipSecuredFile::ADMGZipSecuredFile(sqlite3_file* file, sqlite3_vfs* fs)
    : ADMGZipBridgeFile(file, fs), filter_(std::make_unique<ADMSQLTextBufferFilter>()) {}

std::unique_ptr<ADMSQLiteBridgeFile> ADMGZipSecuredFile::initWithSQLiteFile(sqlite3_file* file, sqlite3_vfs* fs) {
  if (!file || !fs) return nullptr;
  return std::unique_ptr<ADMSQLiteBridgeFile>(new ADMGZipSecuredFile(file, fs));
}

int ADMGZipSecuredFile::read(void* buffer, int size, sqlite3_int64 offset) {
  if (DMIsLoggingEnabled()) DMFLog("debug2", "GZipSecured => read {self: %p;}", this);
  int rc = ADMGZipBridgeFile::read(buffer, size, offset);
  if ((rc == SQLITE_OK || rc == SQLITE_IOERR_SHORT_READ) && filter_) {
    if (!filter_->symmetric()) filter_->setReversed(true);
    filter_->processBuffer(static_cast<std::uint8_t*>(buffer), static_cast<std::uint32_t>(size), offset);
  }
  return rc;
}

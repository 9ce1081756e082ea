// The files of the compressed file system: the bridge file that forwards to
// the parent file system's file, the gzip file that serves the inflated
// stream of the same file, and the secured gzip file that unscrambles every
// read.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/modelinfo/ADMSQLBufferFilter.h"

// The setting that bounds the inflated size of one database file, in bytes;
// larger streams do not open. Default 512 MiB.
inline constexpr const char* kDMMaximumInflatedSizeSetting = "QX_DMF_MAX_INFLATED_SIZE";
inline constexpr std::int64_t kDMDefaultMaximumInflatedSize = std::int64_t(512) << 20;

// Contract.
// - SQLite allocates each descriptor with the parent's szOsFile plus 8 bytes.
//   The parent's file fills the descriptor from its start; the 8 added bytes
//   hold the address of the file object, read and written with memcpy, so
//   nothing about their alignment is assumed.
// - A file object belongs to one connection, which serialises its use; it
//   takes no lock.
// - Every operation answers an SQLite result code (sectorSize and
//   deviceCharacteristics their values); without a parent file it answers 1.
class ADMSQLiteBridgeFile {
 public:
  static int descriptorSizeWithParentSize(int parentSize) { return parentSize + 8; }
  static const sqlite3_io_methods* fileVTable();
  // The file object that a descriptor of this file system leads to.
  static ADMSQLiteBridgeFile* fileForDescriptor(sqlite3_file* file);

  // None when either is null.
  static std::unique_ptr<ADMSQLiteBridgeFile> initWithSQLiteFile(sqlite3_file* file, sqlite3_vfs* fs);
  virtual ~ADMSQLiteBridgeFile() = default;
  ADMSQLiteBridgeFile(const ADMSQLiteBridgeFile&) = delete;
  ADMSQLiteBridgeFile& operator=(const ADMSQLiteBridgeFile&) = delete;

  // Opens the file through the parent on the same descriptor; on success
  // installs this file system's methods and the address of this object.
  virtual int openWithName(const char* name, int flags, int* resultFlags);
  // Closes the parent's file.
  virtual int close();
  virtual int read(void* buffer, int size, sqlite3_int64 offset);
  int write(const void* buffer, int size, sqlite3_int64 offset);
  int truncate(sqlite3_int64 size);
  int sync(int flags);
  virtual int fileSize(sqlite3_int64* size);
  int fileLock(int lock);
  int fileUnlock(int lock);
  int checkReservedLock(int* result);
  int fileControl(int op, void* arg);
  int sectorSize();
  int deviceCharacteristics();

  sqlite3_file* file() const { return file_; }
  const sqlite3_io_methods* originalVTABLE() const { return originalVTABLE_; }
  void setOriginalVTABLE(const sqlite3_io_methods* methods) { originalVTABLE_ = methods; }

 protected:
  ADMSQLiteBridgeFile(sqlite3_file* file, sqlite3_vfs* fs) : fs_(fs), file_(file) {}
  // Closes the parent's file and leaves the descriptor without methods, as a
  // failed open must.
  void abandonOpen();

  sqlite3_vfs* fs_;
  sqlite3_file* file_;
  const sqlite3_io_methods* originalVTABLE_ = nullptr;
};

// Reads the decompressed bytes of the file's gzip stream. The stream is
// inflated once, into memory, when the file opens; a stream that ends early
// keeps what was inflated so far. The file size is the inflated length.
class ADMGZipBridgeFile : public ADMSQLiteBridgeFile {
 public:
  // 14 (SQLITE_CANTOPEN) unless the parent opened the file and its stream
  // was inflated within the size bound; a file without a name (a temporary
  // file) cannot be opened.
  int openWithName(const char* name, int flags, int* resultFlags) override;
  int close() override;
  // A read past the inflated bytes fills the rest with zeros and answers 522
  // (SQLITE_IOERR_SHORT_READ).
  int read(void* buffer, int size, sqlite3_int64 offset) override;
  // Answers 1 when the size is 0.
  int fileSize(sqlite3_int64* size) override;

  sqlite3_int64 uncompressedSize() const { return static_cast<sqlite3_int64>(size_); }
  // How many streams this process has inflated, for tests and benchmarks.
  static std::uint64_t inflateCount() { return inflateCount_.load(); }

 protected:
  using ADMSQLiteBridgeFile::ADMSQLiteBridgeFile;

 private:
  bool inflate(const char* path);

  void releaseBytes();

  // The inflated bytes in blocks of kBlockSize (the last one may be
  // shorter): the image grows without copying what it holds, and the blocks
  // never hold more than the size bound and one byte.
  static constexpr std::size_t kBlockSize = std::size_t(1) << 20;
  bool opened_ = false;
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::size_t size_ = 0;
  static std::atomic<std::uint64_t> inflateCount_;
};

// A gzip file whose reads are unscrambled with the text filter.
class ADMGZipSecuredFile final : public ADMGZipBridgeFile {
 public:
  static std::unique_ptr<ADMSQLiteBridgeFile> initWithSQLiteFile(sqlite3_file* file, sqlite3_vfs* fs);
  int read(void* buffer, int size, sqlite3_int64 offset) override;
  ADMSQLBufferFilter* filter() const { return filter_.get(); }

 private:
  ADMGZipSecuredFile(sqlite3_file* file, sqlite3_vfs* fs);
  std::unique_ptr<ADMSQLBufferFilter> filter_;
};

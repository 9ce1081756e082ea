// Random-access input for the decoders: a span in memory or a file read with
// pread, so that reading properties touches only the bytes a header needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "foundation/error.h"

namespace imaging::detail {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Up to n bytes at offset; the count read (short only at the end), or -1 on
  // an I/O error.
  virtual std::int64_t read(std::uint64_t offset, void* buffer, std::size_t n) = 0;

  // Exactly n bytes at offset, or false.
  bool readExactly(std::uint64_t offset, void* buffer, std::size_t n) {
    return read(offset, buffer, n) == static_cast<std::int64_t>(n);
  }
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::int64_t read(std::uint64_t offset, void* buffer, std::size_t n) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

class FileSource final : public ByteSource {
 public:
  // nullptr and kImagingFileError (with the POSIX error below) on failure.
  static std::unique_ptr<FileSource> open(const std::string& path, foundation::Error* error);
  ~FileSource() override;
  std::uint64_t size() const override { return size_; }
  std::int64_t read(std::uint64_t offset, void* buffer, std::size_t n) override;

 private:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::uint64_t size_;
};

// Writes bytes to a temporary file beside path and renames it into place;
// with overwrite false an existing path is never replaced.
bool writeFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes, bool overwrite, bool durable,
                        foundation::Error* error);

}  // namespace imaging::detail

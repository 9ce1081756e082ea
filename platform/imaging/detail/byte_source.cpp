// Memory and file input for the decoders, and writing image files through
// the atomic file write.
#include "imaging/detail/byte_source.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "foundation/property_list.h"
#include "imaging/errors.h"

namespace imaging::detail {

// Serves reads at absolute offsets from a span or a file descriptor, and writes whole files
// through foundation's atomic writer. Neither source keeps a read position, so decoders may jump
// about freely; a read past the end gives a short count or 0. File failures pass through
// fileError, which keeps the POSIX error underneath the imaging one.
std::int64_t MemorySource::read(std::uint64_t offset, void* buffer, std::size_t n) {
  if (offset >= bytes_.size()) return 0;
  std::size_t count = std::min<std::uint64_t>(n, bytes_.size() - offset);
  std::memcpy(buffer, bytes_.data() + offset, count);
  return static_cast<std::int64_t>(count);
}

namespace {

// Takes the error number as an argument because later calls, close among them, may overwrite
// errno.
foundation::Error fileError(const char* what, const std::string& path, int err) {
  auto underlying = std::make_shared<foundation::Error>(foundation::Error::posix(err, path));
  return imagingError(kImagingFileError, std::string(what) + " " + path + ": " + std::strerror(err), underlying);
}

}  // namespace

std::unique_ptr<FileSource> FileSource::open(const std::string& path, foundation::Error* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    foundation::setError(error, fileError("Cannot open", path, errno));
    return nullptr;
  }
  struct stat st;
  int err = 0;
  // Opening a directory read-only can succeed, so the type is tested afterwards, on the descriptor
  // itself rather than by path, which could by then name another file.
  if (::fstat(fd, &st) != 0) err = errno;
  else if (!S_ISREG(st.st_mode)) err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (err != 0) {
    ::close(fd);
    foundation::setError(error, fileError("Cannot read", path, err));
    return nullptr;
  }
  // The FileSource now owns the descriptor and closes it when destroyed. The size is the one at
  // opening and is not refreshed.
  return std::unique_ptr<FileSource>(new FileSource(fd, static_cast<std::uint64_t>(st.st_size)));
}

FileSource::~FileSource() { ::close(fd_); }

std::int64_t FileSource::read(std::uint64_t offset, void* buffer, std::size_t n) {
  std::size_t done = 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (done < n) {
    // pread may deliver less than asked, so the loop continues from what has arrived. An
    // interrupted call is repeated at the same place; another error gives -1, even after some
    // bytes were read.
    ssize_t r = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  return static_cast<std::int64_t>(done);
}

bool writeFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes, bool overwrite, bool durable,
                        foundation::Error* error) {
  foundation::Error written;
  auto file = foundation::AtomicFileWriter::open(path, {.mode = 0644, .replaceExisting = overwrite, .durable = durable},
                                                 &written);
  // The order matters: commit runs only after the write succeeded, so a failed write does not
  // reach the step that publishes the file.
  if (file && file->writeAt(0, bytes.data(), bytes.size(), &written) && file->commit(&written)) return true;
  const auto& posix = written.underlyingError();
  // A failure without a POSIX cause is reported as EIO, since fileError needs an error number.
  int err = posix && posix->domain() == foundation::kPOSIXErrorDomain ? static_cast<int>(posix->code()) : EIO;
  foundation::setError(error, fileError("Cannot write", path, err));
  return false;
}

}  // namespace imaging::detail

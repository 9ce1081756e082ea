// Checked reads of files at paths others may reach.
#include "foundation/checked_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace foundation {
namespace {

// Gives back false whatever happens, so a check can report and clear ok in one assignment; a null
// error loses only the message.
bool fail(Error* error, std::int64_t code, const std::string& path, const std::string& why) {
  if (error)
    *error = Error(kCocoaErrorDomain, code, {{kFilePathErrorKey, path}, {kLocalizedDescriptionKey, path + " " + why}});
  return false;
}

}  // namespace

std::optional<Data> readCheckedFile(const std::string& path, std::size_t maxBytes, Error* error) {
  // No following of a link at the last component, and no waiting for the
  // writer of a FIFO.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Saved first, because building the error's strings may change errno.
    const int cause = errno;
    if (cause == ENOENT) fail(error, kFileReadNoSuchFileError, path, "does not exist");
    else if (cause == ELOOP) fail(error, kFileReadInvalidFileNameError, path, "is a symbolic link");
    else if (cause == EACCES) fail(error, kFileReadNoPermissionError, path, "cannot be read");
    else fail(error, kFileReadUnknownError, path, "cannot be opened");
    return std::nullopt;
  }
  struct stat info {};
  // Examines the open descriptor, not the path, so the checks hold for the very file read below
  // even if the path is replaced meanwhile.
  bool ok = ::fstat(fd, &info) == 0;
  // The first failing check names the error; a size of exactly maxBytes passes.
  if (!ok) fail(error, kFileReadUnknownError, path, "cannot be examined");
  else if (!S_ISREG(info.st_mode)) ok = fail(error, kFileReadInvalidFileNameError, path, "is no regular file");
  else if (info.st_uid != ::geteuid() && info.st_uid != 0) ok = fail(error, kFileReadNoPermissionError, path, "belongs to another user");
  else if (static_cast<std::uint64_t>(info.st_size) > maxBytes) ok = fail(error, kFileReadCorruptFileError, path, "is too large");
  Data bytes;
  if (ok) {
    // The size check has bounded this allocation. An empty file skips the loop and yields empty
    // Data, not nullopt.
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
      // A read may come up short: of 10 bytes, 4 may arrive first, then 6 at offset 4.
      ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // Zero means the file shrank after fstat; that fails rather than returning a partly filled
      // buffer.
      if (n <= 0) ok = fail(error, kFileReadUnknownError, path, "cannot be read");
      else done += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return bytes;
}

}  // namespace foundation

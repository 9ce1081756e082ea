// Memory and file input for the decoders, and the atomic file write.
#include "imaging/detail/byte_source.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "imaging/errors.h"

namespace imaging::detail {

std::int64_t MemorySource::read(std::uint64_t offset, void* buffer, std::size_t n) {
  if (offset >= bytes_.size()) return 0;
  std::size_t count = std::min<std::uint64_t>(n, bytes_.size() - offset);
  std::memcpy(buffer, bytes_.data() + offset, count);
  return static_cast<std::int64_t>(count);
}

namespace {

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
  if (::fstat(fd, &st) != 0) err = errno;
  else if (!S_ISREG(st.st_mode)) err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (err != 0) {
    ::close(fd);
    foundation::setError(error, fileError("Cannot read", path, err));
    return nullptr;
  }
  return std::unique_ptr<FileSource>(new FileSource(fd, static_cast<std::uint64_t>(st.st_size)));
}

FileSource::~FileSource() { ::close(fd_); }

std::int64_t FileSource::read(std::uint64_t offset, void* buffer, std::size_t n) {
  std::size_t done = 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (done < n) {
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

bool writeFileReplacing(const std::string& path, std::span<const std::uint8_t> bytes, bool overwrite,
                        foundation::Error* error) {
  std::string folder = ".";
  std::string name = path;
  if (auto slash = path.rfind('/'); slash != std::string::npos) {
    folder = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
  std::string temp = (folder == "/" ? "" : folder) + "/." + name + ".XXXXXX";
  std::vector<char> templ(temp.begin(), temp.end());
  templ.push_back('\0');
  int fd = ::mkostemp(templ.data(), O_CLOEXEC);
  if (fd < 0) {
    foundation::setError(error, fileError("Cannot write", path, errno));
    return false;
  }
  std::string tempPath(templ.data());
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(tempPath.c_str());
    foundation::setError(error, fileError("Cannot write", path, err));
    return false;
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    done += static_cast<std::size_t>(w);
  }
  if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tempPath.c_str());
    foundation::setError(error, fileError("Cannot write", path, err));
    return false;
  }
  int rc;
  if (overwrite) {
    rc = ::rename(tempPath.c_str(), path.c_str());
  } else {
    rc = ::renameat2(AT_FDCWD, tempPath.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // File systems without the no-replace rename: a hard link fails on an
      // existing name just as well.
      rc = ::link(tempPath.c_str(), path.c_str());
      if (rc == 0) ::unlink(tempPath.c_str());
    }
  }
  if (rc != 0) {
    int err = errno;
    ::unlink(tempPath.c_str());
    foundation::setError(error, fileError("Cannot write", path, err));
    return false;
  }
  return true;
}

}  // namespace imaging::detail

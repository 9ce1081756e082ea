// Property lists: format detection, the checks both writers share, and the
// file operations (whole-file reads and atomic writes).
#include "foundation/property_list.h"

#include "foundation/file_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include "foundation/property_list_private.h"
#include "foundation/strings.h"

namespace foundation {

namespace detail {

// Joins the property list readers and writers to memory and files. Reading picks the binary or XML
// reader from the first bytes, and writing builds all the bytes before a file is opened. Files are
// replaced through AtomicFileWriter: open() creates a temporary file beside the target, writeAt()
// fills it, and commit() renames it into place, while a writer destroyed before that removes it.
// Failures come back as an Error, with errno values mapped to file error codes.
Error propertyListReadError(std::string description) {
  Dictionary info;
  info.set(kLocalizedDescriptionKey, std::move(description));
  return Error(kCocoaErrorDomain, kPropertyListReadCorruptError, std::move(info));
}

Error propertyListWriteError(std::string description) {
  Dictionary info;
  info.set(kLocalizedDescriptionKey, std::move(description));
  return Error(kCocoaErrorDomain, kPropertyListWriteInvalidError, std::move(info));
}

namespace {

// Walks the value depth first and stops at the first item that cannot be written. The location
// grows on the way down, so the message can name a place such as "root.items[2].name".
bool checkWritableAt(const Value& value, const std::string& where, Error* error) {
  switch (value.type()) {
    case Value::Type::Null:
      setError(error, propertyListWriteError("Property lists cannot hold null values (at " + where + ")."));
      return false;
    case Value::Type::String:
      if (!isValidUTF8(*value.string())) {
        setError(error, propertyListWriteError("The string at " + where + " is not valid UTF-8."));
        return false;
      }
      return true;
    case Value::Type::Array: {
      const auto& array = *value.array();
      for (std::size_t i = 0; i < array.size(); ++i)
        if (!checkWritableAt(array[i], where + "[" + std::to_string(i) + "]", error)) return false;
      return true;
    }
    case Value::Type::Dictionary:
      for (auto [key, item] : *value.dictionary()) {
        if (!isValidUTF8(key)) {
          setError(error, propertyListWriteError("A dictionary key at " + where + " is not valid UTF-8."));
          return false;
        }
        if (!checkWritableAt(item, where + "." + key, error)) return false;
      }
      return true;
    default:
      return true;
  }
}

}  // namespace

bool checkWritable(const Value& value, Error* error) { return checkWritableAt(value, "root", error); }

// Differing types make values differ, so an integer 1 and a real 1.0 are not identical. With
// ordered set, dictionaries at every level must also list their keys in the same sequence.
bool identicalPropertyLists(const Value& a, const Value& b, bool ordered) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Value::Type::Real: {
      double x = *a.real(), y = *b.real();
      // Two NaNs count as identical although == denies it, and 0.0 differs from -0.0 although ==
      // calls them equal.
      return (std::isnan(x) && std::isnan(y)) || (x == y && std::signbit(x) == std::signbit(y));
    }
    case Value::Type::Date: {
      double x = a.date()->timeIntervalSinceReferenceDate(), y = b.date()->timeIntervalSinceReferenceDate();
      return (std::isnan(x) && std::isnan(y)) || x == y;
    }
    case Value::Type::Array: {
      const auto &x = *a.array(), &y = *b.array();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!identicalPropertyLists(x[i], y[i], ordered)) return false;
      return true;
    }
    case Value::Type::Dictionary: {
      const auto &x = *a.dictionary(), &y = *b.dictionary();
      // Equal sizes keep the parallel iterator below within y. In the unordered case they also
      // mean that looking up each key of x is enough, with no second pass over y.
      if (x.size() != y.size()) return false;
      auto other = y.begin();
      for (auto [key, value] : x) {
        if (ordered) {
          auto [otherKey, otherValue] = *other;
          ++other;
          if (key != otherKey || !identicalPropertyLists(value, otherValue, ordered)) return false;
        } else {
          const Value* found = y.find(key);
          if (!found || !identicalPropertyLists(value, *found, ordered)) return false;
        }
      }
      return true;
    }
    default:
      return a == b;
  }
}

}  // namespace detail

// --- Property values ----------------------------------------------------------

namespace {

// Declared ahead because this function and convertDictionaryAt call each other for nested
// dictionaries.
std::optional<Value> convertAt(const PropertyValue& value, const std::string& where, Error* error);

// One item that cannot be converted discards the whole result; no partial dictionary is returned.
std::optional<Dictionary> convertDictionaryAt(const PropertyDictionary& dictionary, const std::string& where,
                                              Error* error) {
  Dictionary out;
  out.reserve(dictionary.size());
  for (auto [key, item] : dictionary) {
    auto converted = convertAt(item, where + "." + key, error);
    if (!converted) return std::nullopt;
    out.set(key, std::move(*converted));
  }
  return out;
}

std::optional<Value> convertAt(const PropertyValue& value, const std::string& where, Error* error) {
  std::string what;
  switch (value.kind()) {
    // A plain value is returned as it is. Nulls inside it are not looked for here; that is the
    // work of checkWritable.
    case PropertyValue::Kind::Value: return *value.value();
    case PropertyValue::Kind::Dictionary: {
      auto d = convertDictionaryAt(*value.dictionary(), where, error);
      if (!d) return std::nullopt;
      return Value(std::move(*d));
    }
    case PropertyValue::Kind::Nil: what = "nil"; break;
    case PropertyValue::Kind::Object: what = "an object (" + value.object()->description() + ")"; break;
    case PropertyValue::Kind::Objects: what = "an array of objects"; break;
    case PropertyValue::Kind::Point: what = "a point"; break;
    case PropertyValue::Kind::Size: what = "a size"; break;
    case PropertyValue::Kind::Rect: what = "a rectangle"; break;
  }
  setError(error, detail::propertyListWriteError("The value at " + where + " is " + what +
                                                 ", which a property list cannot hold."));
  return std::nullopt;
}

}  // namespace

std::optional<Value> propertyListValue(const PropertyValue& value, Error* error) {
  return convertAt(value, "root", error);
}

std::optional<Dictionary> propertyListDictionary(const PropertyDictionary& dictionary, Error* error) {
  return convertDictionaryAt(dictionary, "root", error);
}

// --- In memory ------------------------------------------------------------

std::optional<Value> readPropertyList(std::string_view bytes, Error* error, PropertyListFormat* formatOut) {
  // Any "bplist" header goes to the binary reader, which names the version
  // it does not know instead of the XML parser failing on binary bytes.
  if (bytes.substr(0, 6) == "bplist") {
    // Set before parsing, so the caller learns the detected format even when the reader then
    // fails.
    if (formatOut) *formatOut = PropertyListFormat::Binary;
    return detail::readBinaryPropertyList(bytes, error);
  }
  // Whatever lacks the binary header is treated as XML, empty input included.
  if (formatOut) *formatOut = PropertyListFormat::XML;
  return detail::readXMLPropertyList(bytes, error);
}

std::optional<Value> readPropertyList(const Data& bytes, Error* error, PropertyListFormat* formatOut) {
  // Only a view of the bytes is passed on, so nothing is copied before parsing.
  return readPropertyList(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error,
                          formatOut);
}

std::optional<Data> writePropertyList(const Value& value, PropertyListFormat format, Error* error) {
  if (format == PropertyListFormat::Binary) return detail::writeBinaryPropertyList(value, error);
  auto text = detail::writeXMLPropertyList(value, error);
  if (!text) return std::nullopt;
  return Data(text->begin(), text->end());
}

std::optional<std::string> writeXMLPropertyListString(const Value& value, Error* error) {
  return detail::writeXMLPropertyList(value, error);
}

// --- Files ----------------------------------------------------------------

namespace {

// Keeps the POSIX error as the underlying error, so the exact errno is still available when
// several of them share one code.
Error fileError(std::int64_t code, const std::string& path, int errnoValue, const char* action) {
  Dictionary info;
  info.set(kLocalizedDescriptionKey, format("Could not %s the file \"%@\": %s.", action, path,
                                            std::strerror(errnoValue)));
  info.set(kFilePathErrorKey, path);
  return Error(kCocoaErrorDomain, code, std::move(info), std::make_shared<Error>(Error::posix(errnoValue, path)));
}

// ENOTDIR counts as a missing file: a component in the middle of the path is not a directory, so
// nothing can exist below it.
Error readError(const std::string& path, int errnoValue) {
  std::int64_t code = kFileReadUnknownError;
  switch (errnoValue) {
    case ENOENT: case ENOTDIR: code = kFileReadNoSuchFileError; break;
    case EACCES: case EPERM: code = kFileReadNoPermissionError; break;
    case ENAMETOOLONG: case ELOOP: code = kFileReadInvalidFileNameError; break;
    default: break;
  }
  return fileError(code, path, errnoValue, "read");
}

// Takes the errno as an argument, so callers that clean up first must save it before calling close
// or unlink.
Error writeError(const std::string& path, int errnoValue) {
  std::int64_t code = kFileWriteUnknownError;
  switch (errnoValue) {
    case ENOENT: case ENOTDIR: code = kFileNoSuchFileError; break;
    case EACCES: case EPERM: case EROFS: code = kFileWriteNoPermissionError; break;
    case ENAMETOOLONG: case ELOOP: code = kFileWriteInvalidFileNameError; break;
    case ENOSPC: case EDQUOT: code = kFileWriteOutOfSpaceError; break;
    case EEXIST: code = kFileWriteFileExistsError; break;
    default: break;
  }
  return fileError(code, path, errnoValue, "write");
}

// The process's file-creation mask, read without changing it (umask() would
// race with other threads creating files).
mode_t currentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // strtoul skips the white space after the label and reads base 8, so "0022" gives a mask that
    // clears write permission for group and others.
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  // Used when the status file cannot be opened or has no such line.
  return 022;
}


}  // namespace

std::optional<Data> readFileContents(const std::string& path, Error* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    setError(error, readError(path, errno));
    return std::nullopt;
  }
  struct stat st {};
  // Opening a directory for reading succeeds, so it has to be recognized here.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    // Saved before close, which may change errno. If fstat failed, st is still zeroed, so the
    // directory test is false and errno is used.
    int e = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    setError(error, readError(path, e));
    return std::nullopt;
  }
  Data bytes;
  // The size is only a hint for the allocation. Pipes and many files under /proc have no useful
  // size, so the loop reads until read returns 0.
  if (S_ISREG(st.st_mode) && st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      setError(error, readError(path, e));
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return bytes;
}

// Prepares the temporary file and leaves the target untouched. Each failure after the file is
// created closes and removes it before returning null.
std::unique_ptr<AtomicFileWriter> AtomicFileWriter::open(const std::string& requestedPath, const Options& options,
                                                         Error* error) {
  if (requestedPath.empty()) {
    setError(error, writeError(requestedPath, ENOENT));
    return nullptr;
  }
  // A symbolic link stays in place: the file it points to is replaced.
  std::string path = requestedPath;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      path = real;
      std::free(real);
    }
  }
  // Refills st for the final path. Its mode and owner are used further down, and only when this
  // call succeeded.
  bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    setError(error, writeError(requestedPath, EISDIR));
    return nullptr;
  }
  // An early refusal that spares the caller the writing. The file may still appear later, so
  // commit() renames without replacing as well.
  if (exists && !options.replaceExisting) {
    setError(error, writeError(requestedPath, EEXIST));
    return nullptr;
  }

  auto slash = path.rfind('/');
  // "/a/b.plist" gives the folder "/a", "/b.plist" gives "/", and a bare "b.plist" gives ".".
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Hidden, beside the target (rename cannot cross file systems), and short
  // enough for a long target name.
  std::string temp = temporaryNamePrefix(name) + "XXXXXX";
  // For "/a/b.plist" the template is "/a/.b.plist.XXXXXX". A bare name keeps a bare template,
  // relative to the current directory.
  if (slash != std::string::npos) temp = (folder == "/" ? "" : folder) + "/" + temp;

  // mkostemp writes the chosen name over the six X characters in temp, which is the name that
  // later has to be renamed or removed.
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    setError(error, writeError(requestedPath, errno));
    return nullptr;
  }
  // An existing file passes on its permission bits. A new one gets the requested mode less the
  // umask: 0666 with a umask of 022 becomes 0644.
  mode_t newMode = exists ? (st.st_mode & 07777) : (static_cast<mode_t>(options.mode) & ~currentUmask() & 07777);
  if (exists) {
    // Keep the owner as well where we may (root rewriting a user's file).
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
      // Not permitted for ordinary users; the file then belongs to us.
    }
  }
  // Comes after fchown, because changing the owner can clear the set-user-ID and set-group-ID
  // bits.
  if (::fchmod(fd, newMode) != 0) {
    int e = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    setError(error, writeError(requestedPath, e));
    return nullptr;
  }
  // From here on the writer owns the descriptor and the temporary file, and its destructor cleans
  // up both.
  std::unique_ptr<AtomicFileWriter> writer(new AtomicFileWriter());
  writer->fd_ = fd;
  writer->requestedPath_ = requestedPath;
  writer->path_ = path;
  writer->temp_ = temp;
  writer->options_ = options;
  return writer;
}

std::string AtomicFileWriter::temporaryNamePrefix(const std::string& fileName) {
  // The cut keeps the temporary name at 208 bytes at most: two dots, 200 bytes of the name and the
  // six characters that mkostemp fills in.
  return "." + fileName.substr(0, 200) + ".";
}

// Abandons whatever was not committed. commit() clears both fields first, so afterwards there is
// nothing left to do here.
AtomicFileWriter::~AtomicFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

// Writes at a given offset, so pieces may arrive in any order and earlier ones may be overwritten.
// After commit() it fails with EBADF.
bool AtomicFileWriter::writeAt(std::uint64_t offset, const void* bytes, std::size_t size, Error* error) {
  if (fd_ < 0) {
    setError(error, writeError(requestedPath_, EBADF));
    return false;
  }
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(fd_, p + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The first failure is remembered, so commit() refuses the file even if the caller ignored
      // this result. A write of zero bytes has no errno and counts as EIO.
      if (failure_ == 0) failure_ = n < 0 ? errno : EIO;
      setError(error, writeError(requestedPath_, failure_));
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // Tracks the furthest end written, so rewriting an earlier part does not shrink the size.
  size_ = std::max<std::uint64_t>(size_, offset + size);
  return true;
}

// Returns fewer bytes than asked for when the file ends first, and -1 on an error. A failed read
// is not remembered and does not block commit().
std::int64_t AtomicFileWriter::readAt(std::uint64_t offset, void* bytes, std::size_t size) {
  if (fd_ < 0) return -1;
  auto* p = static_cast<std::uint8_t*>(bytes);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(fd_, p + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

bool AtomicFileWriter::commit(Error* error) {
  if (fd_ < 0) {
    setError(error, writeError(requestedPath_, EBADF));
    return false;
  }
  // Ownership moves into locals before anything can fail. A writer can thus be committed once, and
  // the destructor will not close or unlink a second time.
  int fd = fd_;
  fd_ = -1;
  std::string temp = std::move(temp_);
  temp_.clear();
  auto fail = [&](int e) {
    ::unlink(temp.c_str());
    setError(error, writeError(requestedPath_, e));
    return false;
  };
  if (failure_ != 0) {
    ::close(fd);
    return fail(failure_);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the target name
  // pointing at incomplete contents.
  if (options_.durable && ::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return fail(e);
  }
  // close can report a write error that was delayed until now, so it is checked before the target
  // is replaced.
  if (::close(fd) != 0) return fail(errno);
  int renamed;
  if (options_.replaceExisting) {
    renamed = ::rename(temp.c_str(), path_.c_str());
  } else {
    // Fails with EEXIST if the target has appeared since open(), with no gap between the check and
    // the rename.
    renamed = ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // File systems without the no-replace rename: a hard link fails on an
      // existing name just as well.
      renamed = ::link(temp.c_str(), path_.c_str());
      // After the link both names refer to the same file, so only the temporary one is dropped.
      if (renamed == 0) ::unlink(temp.c_str());
    }
  }
  if (renamed != 0) return fail(errno);
  if (options_.durable) {
    // Make the rename itself durable.
    auto slash = path_.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place by now, so trouble with the folder does not turn the result
    // into a failure.
    if (dirFd >= 0) {
      ::fsync(dirFd);
      ::close(dirFd);
    }
  }
  return true;
}

bool writeFileAtomically(const std::string& requestedPath, const void* bytes, std::size_t size, Error* error,
                         unsigned mode, bool replaceExisting) {
  auto writer = AtomicFileWriter::open(requestedPath, {.mode = mode, .replaceExisting = replaceExisting}, error);
  // If a step fails, the rest is skipped, and the writer removes its temporary file when it goes
  // out of scope.
  return writer && writer->writeAt(0, bytes, size, error) && writer->commit(error);
}

std::optional<Value> readPropertyListFile(const std::string& path, Error* error, PropertyListFormat* formatOut) {
  auto bytes = readFileContents(path, error);
  if (!bytes) return std::nullopt;
  // Collected locally so that the path can be added before the error is passed on. Errors from
  // readFileContents carry the path already.
  Error parseError;
  auto value = readPropertyList(*bytes, &parseError, formatOut);
  if (!value) {
    parseError.userInfo().set(kFilePathErrorKey, path);
    setError(error, std::move(parseError));
  }
  return value;
}

bool writePropertyListFile(const std::string& path, const Value& value, PropertyListFormat format, Error* error) {
  auto bytes = writePropertyList(value, format, error);
  // The target has not been touched at this point, so a value that cannot be written leaves an
  // existing file as it was.
  if (!bytes) return false;
  return writeFileAtomically(path, bytes->data(), bytes->size(), error);
}

}  // namespace foundation

// The file manager: existence and kind tests, folders, removing, moving and
// copying, directory listings with resource flags, attributes, identities
// and symbolic links. Failures fill an Error of kCocoaErrorDomain with the
// path under kFilePathErrorKey and the POSIX error as underlying error.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/date.h"
#include "foundation/error.h"
#include "foundation/value.h"

namespace foundation {

// Where a file lives: equal identities are the same file, whatever the path.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

enum class FileType { Regular, Directory, SymbolicLink, Other };

struct FileAttributes {
  FileType type = FileType::Other;
  std::uint64_t size = 0;
  Date modificationDate;
  mode_t posixPermissions = 0;  // the permission bits (07777)
  uid_t ownerAccountID = 0;
  gid_t groupOwnerAccountID = 0;
  std::string ownerAccountName;  // "" when the account has no name
  FileIdentity identity;
};

// One entry of a directory listing with its resource flags.
struct DirectoryEntry {
  std::string name;
  std::string path;
  bool isDirectory = false;     // a folder, or a symbolic link to one
  bool isSymbolicLink = false;
  bool isWritable = false;      // the process may write it
  bool isPackage = false;       // see FileManager::isPackage
  bool isHidden = false;        // the name begins with "."
};

// Writes all bytes to a descriptor, retrying short writes and interruptions.
bool writeAll(int fd, const void* bytes, std::size_t size);

class FileManager {
 public:
  // The one shared instance; it keeps no state, so any thread may use it.
  static FileManager& defaultManager();

  // Follows symbolic links, as the platform's existence test does.
  bool fileExists(const std::string& path) const;
  bool fileExists(const std::string& path, bool* isDirectory) const;
  bool isDirectory(const std::string& path) const;
  bool isSymbolicLink(const std::string& path) const;
  bool isReadableFile(const std::string& path) const;
  bool isWritableFile(const std::string& path) const;
  bool isExecutableFile(const std::string& path) const;
  // The hidden flag of the desktop: the item's name begins with ".".
  bool isHiddenFile(const std::string& path) const;
  // A folder that the desktop shows as one item: its extension is a bundle
  // extension (app, framework, bundle, plugin, workflow, action, qxtask, ...)
  // or it holds "Contents/Info.plist".
  bool isPackage(const std::string& path) const;
  static bool isPackageExtension(std::string_view extension);

  // Creates the folder; with intermediates also its missing parents, and an
  // existing folder is then no error. A given mode is set exactly (not
  // filtered by the umask) on every folder the call creates; without one
  // folders get 0777 less the umask.
  bool createDirectory(const std::string& path, bool withIntermediateDirectories, Error* error = nullptr,
                       std::optional<mode_t> mode = std::nullopt) const;
  // Writes a file (replacing an existing one's contents) with the given
  // data; a given mode is set exactly, else a new file gets 0666 less the
  // umask.
  bool createFile(const std::string& path, const Data& contents, Error* error = nullptr,
                  std::optional<mode_t> mode = std::nullopt) const;
  std::optional<Data> contentsOfFile(const std::string& path, Error* error = nullptr) const;
  // Removes a file, a symbolic link (not its target) or a folder with all it
  // holds.
  bool removeItem(const std::string& path, Error* error = nullptr) const;
  // Moves or renames; fails when the destination exists. Across file
  // systems the item is copied, then removed.
  bool moveItem(const std::string& source, const std::string& destination, Error* error = nullptr) const;
  // Copies a file, a symbolic link (as a link) or a folder tree, keeping the
  // permission bits; fails when the destination exists.
  bool copyItem(const std::string& source, const std::string& destination, Error* error = nullptr) const;
  bool createSymbolicLink(const std::string& path, const std::string& destination, Error* error = nullptr) const;
  std::optional<std::string> destinationOfSymbolicLink(const std::string& path, Error* error = nullptr) const;

  // The entries of a folder, sorted by name, "." and ".." left out; hidden
  // entries only when asked for.
  std::optional<std::vector<DirectoryEntry>> contentsOfDirectory(const std::string& path, bool includeHidden = true,
                                                                 Error* error = nullptr) const;
  // The names only, sorted, hidden ones included.
  std::optional<std::vector<std::string>> namesInDirectory(const std::string& path, Error* error = nullptr) const;

  // The name to show for the item: its last component, an application
  // without its ".app".
  std::string displayName(const std::string& path) const;
  // Attributes of the item itself (a symbolic link is not followed).
  std::optional<FileAttributes> attributesOfItem(const std::string& path, Error* error = nullptr) const;
  std::optional<FileIdentity> fileIdentity(const std::string& path, bool followSymbolicLinks = true) const;
  bool setPosixPermissions(const std::string& path, mode_t mode, Error* error = nullptr) const;
  bool setModificationDate(const std::string& path, Date date, Error* error = nullptr) const;
  // True when the file system holding the path is the one mounted at "/";
  // false when the path cannot be examined.
  bool isOnRootVolume(const std::string& path) const;
  // The size and the free bytes (available to unprivileged users) of the
  // file system holding the path; nothing when it cannot be examined.
  struct FileSystemAttributes {
    std::uint64_t size = 0;
    std::uint64_t freeSize = 0;
  };
  std::optional<FileSystemAttributes> attributesOfFileSystemForPath(const std::string& path,
                                                                    Error* error = nullptr) const;

  std::string currentDirectoryPath() const;
};

// The error the file manager reports for errno after an operation on path:
// reading says whether the failure is a read (codes 256-260) or a write or
// removal (codes 4, 512-640).
Error fileError(int errnoValue, const std::string& path, bool reading);

}  // namespace foundation

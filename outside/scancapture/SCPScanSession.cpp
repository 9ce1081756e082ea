// Session folders of the capture controller: made with a held manifest, found
// again when their process has died.
#include "scancapture/SCPScanSession.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>

#include "foundation/file_manager.h"
#include "foundation/property_list.h"
#include "foundation/standard_paths.h"
#include "foundation/strings.h"
#include "scanoutput/SOConstants.h"

namespace {

constexpr const char* kManifestTemp = ".qx-session.plist.new";
constexpr std::time_t kUnfinishedFolderAge = 60;

bool isSessionFolderName(const std::string& name) {
  return name.rfind(kSOSaveDirectoryPrefix, 0) == 0 && name.size() > std::string(kSOSaveDirectoryPrefix).size();
}

}  // namespace

std::unique_ptr<SCPScanSession> SCPScanSession::create(const std::string& owner, const foundation::Dictionary& info,
                                                       foundation::Error* error) {
  auto tmp = foundation::standard_paths::temporaryDirectory(error);
  if (!tmp) return nullptr;
  std::string directory = *tmp + "/" + kSOSaveDirectoryPrefix + foundation::newUUIDString();
  if (!foundation::standard_paths::ensurePrivateDirectory(directory, error)) return nullptr;
  foundation::Dictionary manifest{{kSCPSessionOwnerKey, owner},
                                  {kSCPSessionProcessIDKey, static_cast<std::int64_t>(::getpid())},
                                  {kSCPSessionInfoKey, info}};
  // The manifest is locked before it gets its name, so no one ever sees it
  // unheld.
  std::string temp = directory + "/" + kManifestTemp;
  auto bytes = foundation::writePropertyList(foundation::Value(manifest), foundation::PropertyListFormat::XML, error);
  int fd = bytes ? ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
  bool ok = fd >= 0 && ::flock(fd, LOCK_SH) == 0 && foundation::writeAll(fd, bytes->data(), bytes->size()) &&
            ::rename(temp.c_str(), (directory + "/" + kManifestName).c_str()) == 0;
  if (!ok) {
    int err = errno;
    if (fd >= 0) ::close(fd);
    std::filesystem::remove_all(directory);
    if (bytes) foundation::setError(error, foundation::fileError(err, directory + "/" + kManifestName, false));
    return nullptr;
  }
  return std::unique_ptr<SCPScanSession>(new SCPScanSession(directory, std::move(manifest), fd));
}

std::vector<std::unique_ptr<SCPScanSession>> SCPScanSession::abandonedSessions(const std::string& owner) {
  std::vector<std::unique_ptr<SCPScanSession>> found;
  auto tmp = foundation::standard_paths::temporaryDirectory();
  if (!tmp) return found;
  std::error_code ec;
  std::vector<std::string> folders;
  for (const auto& entry : std::filesystem::directory_iterator(*tmp, ec)) {
    std::string name = entry.path().filename().string();
    struct stat st {};
    // Only real folders of this user: never follow a link someone planted.
    if (!isSessionFolderName(name) || ::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::geteuid())
      continue;
    folders.push_back(entry.path().string());
  }
  std::sort(folders.begin(), folders.end());
  for (const auto& directory : folders) {
    // The manifest, or the one its process was still writing when it died.
    std::string manifestPath = directory + "/" + kManifestName;
    int fd = ::open(manifestPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) {
      manifestPath = directory + "/" + kManifestTemp;
      fd = ::open(manifestPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (fd < 0) {
      // No manifest: the process died between making the folder and its
      // manifest, or long ago; a fresh one may still be being made.
      struct stat st {};
      if (errno == ENOENT && ::lstat(directory.c_str(), &st) == 0 && std::time(nullptr) - st.st_mtime > kUnfinishedFolderAge)
        found.push_back(std::unique_ptr<SCPScanSession>(new SCPScanSession(directory, {}, -1)));
      continue;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {  // its process lives
      ::close(fd);
      continue;
    }
    auto value = foundation::readPropertyListFile(manifestPath);
    const foundation::Dictionary* manifest = value ? value->dictionary() : nullptr;
    bool ours = manifest && manifest->get(kSCPSessionOwnerKey).stringValue() == owner;
    // Another program's folder, or one whose manifest cannot be read, is not
    // ours to judge, unless nothing is left in it to lose.
    if (!ours && !SCPScanSession(directory, {}, -1).pageFiles().empty()) {
      ::close(fd);
      continue;
    }
    found.push_back(std::unique_ptr<SCPScanSession>(
        new SCPScanSession(directory, ours ? *manifest : foundation::Dictionary(), fd)));
  }
  return found;
}

bool SCPScanSession::removeFolderIfEmpty(const std::string& directory) {
  std::error_code ec;
  if (directory.empty() || !std::filesystem::exists(directory, ec)) return true;
  std::vector<std::filesystem::path> hidden;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
    if (entry.path().filename().string().front() != '.') return false;  // a page is still there
    hidden.push_back(entry.path());
  }
  if (ec) return false;
  for (const auto& path : hidden) std::filesystem::remove_all(path, ec);
  return ::rmdir(directory.c_str()) == 0 || errno == ENOENT;
}

SCPScanSession::~SCPScanSession() {
  if (lock_ >= 0) ::close(lock_);
}

const foundation::Dictionary& SCPScanSession::info() const {
  static const foundation::Dictionary none;
  const foundation::Dictionary* info = manifest_.get(kSCPSessionInfoKey).dictionary();
  return info ? *info : none;
}

std::vector<std::string> SCPScanSession::pageFiles() const {
  std::vector<std::string> pages;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(directory_, ec))
    if (entry.path().filename().string().front() != '.' && entry.is_regular_file(ec)) pages.push_back(entry.path().string());
  std::sort(pages.begin(), pages.end());
  return pages;
}

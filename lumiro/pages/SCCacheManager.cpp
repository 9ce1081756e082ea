// The crash-restore cache: entries in adding order, writes one at a time on
// a background queue, the restore offer, and the guarded clean-up of scans.
#include "lumiro/pages/SCCacheManager.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/bundle.h"
#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "foundation/property_list.h"
#include "foundation/release_pool.h"
#include "foundation/standard_paths.h"
#include "lumiro/pages/SCScanDocument.h"
#include "lumiro/pages/SSLog.h"
#include "lumiro/pages/URLAdditions.h"
#include "scanoutput/SOConstants.h"

namespace {

// Keeps the open pages as dictionaries in memory and copies them to a file on a timer, so a later
// run can rebuild them. Documents are turned into dictionaries first, and both ways in end in the
// same add, update and remove steps. The ownership flag decides whether the timer may write:
// restoring, adding, clearing, or finding nothing to restore turns it on. Each write runs on the
// background queue with its own copy of the entries and meets a clear only through the shared lock
// and generation number. Removing entries also deletes their scan files, through one guarded
// method.
constexpr const char* kCacheFileName = "ScanAttribute";
constexpr double kSynchronizationInterval = 5.0;

// Null means the entry has no bookmark data under the key. The callers take that as "no file
// here", not as an error.
const foundation::Data* bookmarkOf(const foundation::Dictionary& entry, const char* key) {
  return entry.get(key).data();
}

std::optional<foundation::Url> resolved(const foundation::Dictionary& entry, const char* key) {
  const auto* bookmark = bookmarkOf(entry, key);
  if (!bookmark) return std::nullopt;
  return sd_URLByResolvingSecureBookmarkData(*bookmark);
}

const std::string* identifierOf(const foundation::Dictionary& entry) {
  return entry.get(kSCCacheUniqueIdentifierKey).string();
}

// True when `path` (resolved) names something inside a folder whose name
// begins with the scan-folder prefix, directly in `root` (resolved).
bool insideScanFolder(const std::string& root, const std::string& path) {
  // Both paths are compared part by part, so a sibling folder whose name merely starts like the
  // root does not match. With a root of 3 parts, the path needs at least 5: the root, the scan
  // folder as parts[3], and something inside it.
  const auto rootParts = foundation::path::pathComponents(root);
  const auto parts = foundation::path::pathComponents(path);
  // This must come before the comparison, which reads as many parts of the path as the root has.
  if (parts.size() < rootParts.size() + 2) return false;
  if (!std::equal(rootParts.begin(), rootParts.end(), parts.begin())) return false;
  const std::string& folder = parts[rootParts.size()];
  const std::string prefix = kSOSaveDirectoryPrefix;
  // The bare prefix is refused too; the folder name needs at least one more character after it.
  if (folder.size() <= prefix.size() || folder.compare(0, prefix.size(), prefix) != 0) return false;
  return true;
}

}  // namespace

// ---- one write

SCCacheOperation::SCCacheOperation(foundation::Url cacheURL, std::optional<foundation::Array> scanArray,
                                   std::shared_ptr<SCCacheWriteState> state, std::uint64_t generation)
    : cacheURL_(std::move(cacheURL)), scanArray_(std::move(scanArray)), state_(std::move(state)),
      generation_(generation) {}

std::shared_ptr<SCCacheOperation> SCCacheOperation::initWithCacheFileURL(
    foundation::Url cacheURL, std::optional<foundation::Array> scannedImagesInfo,
    std::shared_ptr<SCCacheWriteState> state, std::uint64_t generation) {
  return std::make_shared<SCCacheOperation>(std::move(cacheURL), std::move(scannedImagesInfo), std::move(state),
                                            generation);
}

void SCCacheOperation::main() {
  // Objects released late during the write are freed when this call ends, not kept for the life of
  // the queue's thread.
  foundation::ReleasePool pool;
  if (!scanArray_ || !state_) return;
  // Held from the check to the rename: a clear waits for a write under way
  // and then makes every older write skip.
  std::lock_guard<std::mutex> lock(state_->mutex);
  // A write made in generation 0 that starts after a clear has moved to 1 stops here; otherwise it
  // would bring the deleted file back.
  if (state_->generation != generation_) return;
  foundation::Error error;
  if (!foundation::writePropertyListFile(cacheURL_.path(), foundation::Value(*scanArray_),
                                         foundation::PropertyListFormat::XML, &error))
    SSLog(7, "Cannot write the cache file: %@", error.description());
}

// ---- the shared cache

std::shared_ptr<SCCacheManager>& SCCacheManager::instance() {
  static std::shared_ptr<SCCacheManager> shared;
  return shared;
}

std::shared_ptr<SCCacheManager> SCCacheManager::sharedCacheManager() {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  auto& shared = instance();
  // The lock makes two first callers share one instance and one timer.
  if (!shared) {
    shared.reset(new SCCacheManager());
    // The timer holds only a weak reference. A strong one would keep the manager alive through its
    // own timer, and the destructor that stops the timer would not run.
    std::weak_ptr<SCCacheManager> weak = shared;
    shared->timer_ = foundation::Timer::scheduled(kSynchronizationInterval, true, [weak](foundation::Timer&) {
      if (auto self = weak.lock()) self->synchronizeCache();
    });
  }
  return shared;
}

void SCCacheManager::resetSharedCacheManagerForTesting() {
  // The slot is emptied first, then the timer is stopped, and only then are the writes awaited, so
  // no tick can queue another one behind the wait.
  auto old = std::exchange(instance(), nullptr);
  if (old) {
    old->stopAutomaticSynchronization();
    old->waitUntilWritesAreFinished();
  }
}

SCCacheManager::SCCacheManager() {
  // One write at a time, so that the last one queued is the last written.
  queue_.setMaxConcurrentOperationCount(1);
  // This runs before the timer exists and before anything is queued, so it cannot take the
  // temporary file of a write this instance has under way.
  removeLeftoverTemporaryFiles();
}

SCCacheManager::~SCCacheManager() {
  stopAutomaticSynchronization();
  queue_.waitUntilAllOperationsAreFinished();
}

// A failure to make the folder is only logged and the URL is still returned, so the error shows up
// again when the file is read or written.
foundation::Url SCCacheManager::cacheDirectoryURL() {
  const std::string folder =
      foundation::standard_paths::cachesDirectory() + "/" + foundation::path::lastPathComponent(foundation::executablePath());
  foundation::Error error;
  if (!foundation::FileManager::defaultManager().createDirectory(folder, true, &error))
    SSLog(7, "Cannot make the cache folder: %@", error.description());
  return foundation::Url::fileURL(folder, true);
}

foundation::Url SCCacheManager::cacheFileURL() {
  return foundation::Url::fileURL(cacheDirectoryURL().path() + "/" + kCacheFileName);
}

void SCCacheManager::removeLeftoverTemporaryFiles() {
  // A write killed before its rename leaves its hidden temporary file
  // (".ScanAttribute…") beside the cache; it is never the cache.
  const std::string folder = cacheDirectoryURL().path();
  const std::string prefix = std::string(".") + kCacheFileName;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      // The name must be longer than the 14 characters of the prefix, and it is unlinked relative
      // to the opened folder.
      if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0)
        ::unlinkat(::dirfd(d), name.c_str(), 0);
    }
    ::closedir(d);
  }
}

// Because other items are dropped here, callers dereference dictionary() on each entry without
// checking it.
std::optional<foundation::Array> SCCacheManager::cachedScanDocumentRepresentations() const {
  auto value = foundation::readPropertyListFile(cacheFileURL().path());
  if (!value || !value->array()) return std::nullopt;
  foundation::Array entries;
  for (const auto& item : *value->array())
    if (item.dictionary()) entries.push_back(item);
  return entries;
}

// One original scan that still resolves is enough for true, and the flag then stays off so that
// the file is kept for the answer. Otherwise this run takes the file over at once, and the next
// timer tick replaces its content.
bool SCCacheManager::canRestoreScanDocuments() {
  if (canSynchronize_) return false;
  if (auto entries = cachedScanDocumentRepresentations())
    for (const auto& entry : *entries)
      if (resolved(*entry.dictionary(), kSCCacheOriginalImagePathKey)) return true;
  canSynchronize_ = true;
  return false;
}

std::vector<std::shared_ptr<SCScanDocument>> SCCacheManager::restoreScanDocuments() {
  if (canSynchronize_) return {};
  // The flag must be on before addScanDocuments below; with it off, that call would clear the
  // cache and delete the very scans being restored.
  canSynchronize_ = true;
  std::vector<std::shared_ptr<SCScanDocument>> documents;
  if (auto entries = cachedScanDocumentRepresentations())
    for (const auto& entry : *entries)
      if (auto document = SCScanDocument::documentWithPropertyListRepresentation(*entry.dictionary()))
        if (document->isValid()) documents.push_back(std::move(document));
  addScanDocuments(documents);
  return documents;
}

namespace {

std::vector<foundation::Dictionary> representationsOf(const std::vector<std::shared_ptr<SCScanDocument>>& documents) {
  std::vector<foundation::Dictionary> representations;
  for (const auto& document : documents)
    if (document) representations.push_back(document->propertyListRepresentation());
  return representations;
}

}  // namespace

void SCCacheManager::addScanDocuments(const std::vector<std::shared_ptr<SCScanDocument>>& documents) {
  addScanDocumentRepresentations(representationsOf(documents));
}

void SCCacheManager::updateScanDocuments(const std::vector<std::shared_ptr<SCScanDocument>>& documents) {
  std::vector<std::shared_ptr<SCScanDocument>> known;
  // Pages the cache does not hold are dropped before their dictionaries are built, so no work goes
  // into entries that would be ignored.
  for (const auto& document : documents)
    if (document && indexOfScanDocumentRepresentation(document->uniqueIdentifier())) known.push_back(document);
  updateScanDocumentRepresentations(representationsOf(known));
}

void SCCacheManager::removeScanDocuments(const std::vector<std::shared_ptr<SCScanDocument>>& documents) {
  std::vector<std::string> identifiers;
  for (const auto& document : documents)
    if (document) identifiers.push_back(document->uniqueIdentifier());
  removeScanDocumentRepresentations(identifiers);
}

// A replaced entry keeps its place: updating B in A, B, C leaves the order as it was. An
// identifier repeated in one batch replaces its first copy, so adding does not create duplicates.
// An entry without an identifier is ignored, as it could not be found again.
void SCCacheManager::addOrReplace(const foundation::Dictionary& representation, bool addWhenMissing) {
  const std::string* identifier = identifierOf(representation);
  if (!identifier) return;
  if (auto index = indexOfScanDocumentRepresentation(*identifier))
    cacheArray_[*index] = representation;
  else if (addWhenMissing)
    cacheArray_.push_back(representation);
}

void SCCacheManager::addScanDocumentRepresentations(const std::vector<foundation::Dictionary>& representations) {
  // This holds for an empty list as well: the first add without a restore discards the earlier
  // run's cache.
  if (!canSynchronize_) {
    // The earlier run's entries go, with their scans, before this run's
    // first page is kept.
    clearCache();
  }
  canSynchronize_ = true;
  for (const auto& representation : representations) addOrReplace(representation, true);
}

void SCCacheManager::updateScanDocumentRepresentations(const std::vector<foundation::Dictionary>& representations) {
  for (const auto& representation : representations) addOrReplace(representation, false);
}

void SCCacheManager::removeScanDocumentRepresentations(const std::vector<std::string>& identifiers) {
  for (const auto& identifier : identifiers) {
    auto index = indexOfScanDocumentRepresentation(identifier);
    if (!index) continue;
    // The entry leaves the array before its files are looked at, since the check for shared
    // originals would otherwise find the entry itself and keep the scan forever.
    foundation::Dictionary entry = std::move(cacheArray_[*index]);
    cacheArray_.erase(cacheArray_.begin() + static_cast<std::ptrdiff_t>(*index));
    removeScannedImagesForDocumentRepresentation(entry);
  }
}

std::optional<std::size_t> SCCacheManager::indexOfScanDocumentRepresentation(const std::string& identifier) const {
  // The index is tested before it is lowered, so 3 entries are visited as 2, 1, 0 and an empty
  // array ends at once without wrapping.
  for (std::size_t i = cacheArray_.size(); i-- > 0;) {
    const std::string* own = identifierOf(cacheArray_[i]);
    if (own && *own == identifier) return i;
  }
  return std::nullopt;
}

void SCCacheManager::removeScannedImagesForDocumentRepresentation(const foundation::Dictionary& representation) {
  // The page's own image goes in any case; the original may serve several pages and goes with the
  // last of them.
  removeFileAtURL(resolved(representation, kSCCacheImageFilePathKey));
  if (shouldRemoveOriginalScanFileForRepresentation(representation))
    removeFileAtURL(resolved(representation, kSCCacheOriginalImagePathKey));
}

// With two pages from one original, removing the first returns false here and removing the second
// returns true. The bookmark data is compared, not the resolved paths. Without a bookmark the
// answer is true, but there is then no URL to delete.
bool SCCacheManager::shouldRemoveOriginalScanFileForRepresentation(const foundation::Dictionary& representation) const {
  const auto* bookmark = bookmarkOf(representation, kSCCacheOriginalImagePathKey);
  if (!bookmark) return true;
  for (const auto& entry : cacheArray_) {
    const auto* other = bookmarkOf(entry, kSCCacheOriginalImagePathKey);
    if (other && *other == *bookmark) return false;
  }
  return true;
}

std::optional<std::string> SCCacheManager::temporaryDirectoryPath() {
  auto folder = foundation::standard_paths::temporaryDirectory();
  if (!folder) return std::nullopt;
  // Resolved because removeFileAtURL compares it with a resolved path; a root reached through a
  // link would otherwise never match.
  return foundation::path::resolvingSymlinksInPath(*folder);
}

bool SCCacheManager::removeFileAtURL(const std::optional<foundation::Url>& url) {
  if (!url || !url->isFileURL()) return false;
  const std::string path = url->path();
  // The capture framework never names its scans with "..".
  for (const auto& part : foundation::path::pathComponents(path))
    if (part == "..") return false;
  auto root = temporaryDirectoryPath();
  if (!root) return false;
  // The name itself must be a regular file (a link is never followed), and
  // where it really lies must be a scan folder of the capture framework.
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  // The last part is known to be no link, but a folder above it may be one, so the location is
  // judged on the resolved path, and that path is the one unlinked.
  const std::string real = foundation::path::resolvingSymlinksInPath(path);
  if (!insideScanFolder(*root, real)) {
    SSLog(7, "Not removing %@: outside the scan folders", path);
    return false;
  }
  if (::lstat(real.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (::unlink(real.c_str()) != 0) {
    SSLog(7, "Cannot remove %@: %@", real, std::string(std::strerror(errno)));
    return false;
  }
  return true;
}

void SCCacheManager::synchronizeCache() {
  if (!canSynchronize_) return;
  std::uint64_t generation;
  {
    // The lock is held just to read the number. The main thread may still wait here while a write
    // is in progress.
    std::lock_guard<std::mutex> lock(writeState_->mutex);
    generation = writeState_->generation;
  }
  // The entries are values: the copy is the write's own.
  foundation::Array snapshot(cacheArray_.begin(), cacheArray_.end());
  queue_.addOperation(
      SCCacheOperation::initWithCacheFileURL(cacheFileURL(), std::move(snapshot), writeState_, generation));
}

void SCCacheManager::clearCache() {
  // Emptied first so that no open page counts as a user of an original; the scans to delete are
  // taken from the file, which must therefore be read before it is unlinked.
  cacheArray_.clear();
  canSynchronize_ = false;
  if (auto entries = cachedScanDocumentRepresentations())
    for (const auto& entry : *entries) removeScannedImagesForDocumentRepresentation(*entry.dictionary());
  {
    // Waits for a write under way; writes made before this clear skip.
    std::lock_guard<std::mutex> lock(writeState_->mutex);
    // The generation moves and the file goes under one lock, so a queued write runs either wholly
    // before both or sees the new number and skips.
    ++writeState_->generation;
    const std::string path = cacheFileURL().path();
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      SSLog(7, "Cannot remove the cache file: %@", std::string(std::strerror(errno)));
  }
  canSynchronize_ = true;
}

// Can be called repeatedly; the reset for tests and the destructor both do so.
void SCCacheManager::stopAutomaticSynchronization() {
  if (timer_) timer_->invalidate();
  timer_.reset();
}

// The timer keeps running, so a later tick can queue a new write unless it was stopped first.
void SCCacheManager::waitUntilWritesAreFinished() { queue_.waitUntilAllOperationsAreFinished(); }

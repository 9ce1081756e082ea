// The crash-restore cache: the page dictionaries of the open pages, written
// whole every 5 seconds to "<Caches>/<executable name>/ScanAttribute" on a
// background queue once this run owns the file, offered for restoring after
// an abnormal end, and the owner of the clean-up of the scans the capture
// framework left in its scan folders.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/operation_queue.h"
#include "foundation/timer.h"
#include "foundation/url.h"
#include "foundation/value.h"

class SCScanDocument;

// Keys of a page dictionary the cache reads.
inline constexpr const char* kSCCacheUniqueIdentifierKey = "uniqueIdentifier";
inline constexpr const char* kSCCacheOriginalImagePathKey = "originalImagePath";
inline constexpr const char* kSCCacheImageFilePathKey = "imageFilePath";

// The write state the cache shares with its queued writes: each write
// carries the generation it was made in and writes only while that is still
// the current one, holding the lock from its check to its rename; a clear
// takes the lock and moves to the next generation.
struct SCCacheWriteState {
  std::mutex mutex;
  std::uint64_t generation = 0;
};

// One background write of the cache file.
class SCCacheOperation : public foundation::Operation {
 public:
  SCCacheOperation(foundation::Url cacheURL, std::optional<foundation::Array> scanArray,
                   std::shared_ptr<SCCacheWriteState> state, std::uint64_t generation);
  static std::shared_ptr<SCCacheOperation> initWithCacheFileURL(foundation::Url cacheURL,
                                                                std::optional<foundation::Array> scannedImagesInfo,
                                                                std::shared_ptr<SCCacheWriteState> state,
                                                                std::uint64_t generation);
  // Writes the array as an XML property list, atomically; nothing without
  // an array or once the cache was cleared after this write was made. A
  // failed write is logged and otherwise ignored.
  void main() override;
  const foundation::Url& cacheURL() const { return cacheURL_; }
  const std::optional<foundation::Array>& scanArray() const { return scanArray_; }

 private:
  foundation::Url cacheURL_;
  std::optional<foundation::Array> scanArray_;
  std::shared_ptr<SCCacheWriteState> state_;
  std::uint64_t generation_;
};

// Contract.
// - One instance per process (sharedCacheManager); the first call schedules
//   the repeating 5.0-second timer on the calling thread's run loop in the
//   default mode. Everything but the writes runs on that (the main) thread.
// - Until this run owns the file (canSynchronize), nothing is written, so
//   the file of an earlier run survives until it was offered.
// - Entries keep the order in which their pages were first added.
// - The file is outside input: content that is no array counts as no
//   entries, and entries that are no dictionaries are skipped.
// - Only scans inside the capture framework's scan folders are ever
//   deleted (see removeFileAtURL).
class SCCacheManager {
 public:
  static std::shared_ptr<SCCacheManager> sharedCacheManager();
  // A fresh instance for the next sharedCacheManager call (tests); the old
  // one's timer stops and its queued writes finish first.
  static void resetSharedCacheManagerForTesting();
  ~SCCacheManager();
  SCCacheManager(const SCCacheManager&) = delete;
  SCCacheManager& operator=(const SCCacheManager&) = delete;

  // Made with missing intermediates whenever asked for.
  static foundation::Url cacheDirectoryURL();
  static foundation::Url cacheFileURL();

  // The entries of the file; nothing when it cannot be read or holds no array.
  std::optional<foundation::Array> cachedScanDocumentRepresentations() const;
  bool canRestoreScanDocuments();
  std::vector<std::shared_ptr<SCScanDocument>> restoreScanDocuments();

  void addScanDocuments(const std::vector<std::shared_ptr<SCScanDocument>>& documents);
  void updateScanDocuments(const std::vector<std::shared_ptr<SCScanDocument>>& documents);
  void removeScanDocuments(const std::vector<std::shared_ptr<SCScanDocument>>& documents);
  // The same on page dictionaries (what the page operations hand on).
  void addScanDocumentRepresentations(const std::vector<foundation::Dictionary>& representations);
  void updateScanDocumentRepresentations(const std::vector<foundation::Dictionary>& representations);
  void removeScanDocumentRepresentations(const std::vector<std::string>& identifiers);

  // Queues one write of the entries when this run owns the file.
  void synchronizeCache();
  void clearCache();
  void stopAutomaticSynchronization();
  bool canSynchronize() const { return canSynchronize_; }
  const std::vector<foundation::Dictionary>& cacheArray() const { return cacheArray_; }

  // The last entry with the identifier.
  std::optional<std::size_t> indexOfScanDocumentRepresentation(const std::string& uniqueIdentifier) const;
  void removeScannedImagesForDocumentRepresentation(const foundation::Dictionary& representation);
  // Deletes a regular file (never a link) whose resolved path lies inside
  // one of the capture framework's scan folders; anything else stays.
  // True when a file was deleted.
  bool removeFileAtURL(const std::optional<foundation::Url>& url);
  bool shouldRemoveOriginalScanFileForRepresentation(const foundation::Dictionary& representation) const;
  // The private temporary folder whose scan folders the capture framework
  // writes; nothing when it cannot be had.
  static std::optional<std::string> temporaryDirectoryPath();

  // Waits until the queued writes are done (tests and quitting).
  void waitUntilWritesAreFinished();
  foundation::OperationQueue& operationQueue() { return queue_; }

 private:
  SCCacheManager();
  static std::shared_ptr<SCCacheManager>& instance();
  void removeLeftoverTemporaryFiles();
  void addOrReplace(const foundation::Dictionary& representation, bool addWhenMissing);

  std::vector<foundation::Dictionary> cacheArray_;
  foundation::OperationQueue queue_{"SCCacheManager"};
  std::shared_ptr<foundation::Timer> timer_;
  bool canSynchronize_ = false;
  std::shared_ptr<SCCacheWriteState> writeState_ = std::make_shared<SCCacheWriteState>();
};

// The crash-restore cache on real files: who may write, the first tick of a
// fresh run, adding order, the guarded delete of scans, shared originals,
// clears racing queued writes, and malformed or half-written cache files.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "foundation/clock.h"
#include "foundation/property_list.h"
#include "foundation/run_loop.h"
#include "foundation/standard_paths.h"
#include "lumiro/pages/SCCacheManager.h"
#include "lumiro/pages/URLAdditions.h"
#include "scanoutput/SOConstants.h"
#include "testsupport/testsupport.h"

using foundation::Dictionary;
using foundation::Url;
using ::testing::ElementsAre;

namespace {

// Fixture giving each test a temporary folder of its own through TMPDIR, a scan folder in which
// the manager may delete, a pictures folder in which it may not, and no cache file. The manager is
// shared and judges the file it finds, so a test that plays an earlier run writes that file before
// it first asks for the manager.
class CacheManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SCCacheManager::resetSharedCacheManagerForTesting();
    ::unlink(SCCacheManager::cacheFileURL().path().c_str());
    // TMPDIR was already replaced when the members were built, so this path lies in the test's own
    // folder. The prefix at the start of the name is what marks a scan folder.
    scanFolder = *foundation::standard_paths::temporaryDirectory() + "/" + kSOSaveDirectoryPrefix + "test";
    testsupport::makeDirectories(scanFolder, 0700);
    testsupport::makeDirectories(pictures, 0755);
  }
  void TearDown() override { SCCacheManager::resetSharedCacheManagerForTesting(); }

  // Written without touching the folders' modes (the temporary folder must
  // stay private).
  static std::string file(const std::string& path) {
    // The contents are no image, since only the file's presence matters here. The stream is a
    // temporary and closes at the end of the statement, so the file is complete when its path is
    // returned.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "pixels";
    return path;
  }
  // A page dictionary naming its original (and processed image) by bookmark.
  static Dictionary entry(const std::string& identifier, const std::string& original,
                          const std::string& processed = {}) {
    Dictionary d{{kSCCacheUniqueIdentifierKey, identifier}};
    // The file should exist when the entry is made. If no bookmark can be made, the key is simply
    // left out. An entry for a lost file is therefore built first and its file unlinked
    // afterwards.
    if (auto b = sd_secureBookmarkData(Url::fileURL(original))) d.set(kSCCacheOriginalImagePathKey, *b);
    if (!processed.empty())
      if (auto b = sd_secureBookmarkData(Url::fileURL(processed))) d.set(kSCCacheImageFilePathKey, *b);
    d.set("enabledOCR", false);
    return d;
  }
  static std::vector<std::string> identifiersInFile() {
    std::vector<std::string> ids;
    // A file that is missing or unreadable gives an empty list, just as an empty array does. Tests
    // that need to tell these apart also check that the file exists.
    auto entries = SCCacheManager::sharedCacheManager()->cachedScanDocumentRepresentations();
    if (entries)
      for (const auto& e : *entries) ids.push_back(*e.dictionary()->get(kSCCacheUniqueIdentifierKey).string());
    return ids;
  }
  static void writeCacheFile(const foundation::Value& value) {
    ASSERT_TRUE(foundation::writePropertyListFile(SCCacheManager::cacheFileURL().path(), value));
  }

  testsupport::TempDir tmp{"pages-cache-tmp"};
  testsupport::ScopedEnv tmpdir{"TMPDIR", tmp.path()};
  std::string scanFolder;
  std::string pictures = tmp / "Pictures";
};

TEST_F(CacheManagerTest, AFreshRunWritesAnEmptyArrayAtItsFirstTick) {
  // The clock jumps to the end of each wait, so the seconds below pass without real waiting.
  auto clock = std::make_shared<foundation::ManualClock>(foundation::Date::now(), true);
  foundation::setCurrentClock(clock);
  auto cache = SCCacheManager::sharedCacheManager();
  EXPECT_FALSE(cache->canRestoreScanDocuments());  // no file
  // With no file from an earlier run there is nothing to offer, and the manager may write straight
  // away.
  EXPECT_TRUE(cache->canSynchronize());
  const auto start = clock->now();
  auto loop = foundation::RunLoop::main();
  // The clock moves one second at a time until the file appears. The limit of 60 clock seconds
  // ends the loop if no tick ever writes.
  while (!testsupport::fileExists(SCCacheManager::cacheFileURL().path()) &&
         clock->now().timeIntervalSince(start) < 60) {
    loop->runUntil(clock->now().addingTimeInterval(1));
    // The write runs on a queue in real time. Without this wait the clock could run on past the
    // tick before the file is there, and the measured time would be too long.
    cache->waitUntilWritesAreFinished();
  }
  const double elapsed = clock->now().timeIntervalSince(start);
  // The clock is put back before the checks, because a failed assertion returns early and would
  // leave it in place for later tests.
  foundation::setCurrentClock(nullptr);
  EXPECT_GE(elapsed, 5.0);
  // The first tick comes at five seconds, and the upper bound leaves room for the one-second steps
  // of the loop.
  EXPECT_LT(elapsed, 6.5);
  auto entries = cache->cachedScanDocumentRepresentations();
  ASSERT_TRUE(entries);
  EXPECT_TRUE(entries->empty());
}

TEST_F(CacheManagerTest, AnEarlierRunsFileIsOfferedThenDeclined) {
  // A crash left two entries: one original still there, one gone.
  const std::string kept = file(scanFolder + "/kept.tiff"), processed = file(scanFolder + "/kept-auto.tiff");
  const std::string gone = file(scanFolder + "/gone.tiff");
  const std::string photo = file(pictures + "/photo.tiff");
  // Made while the file is still there, so that it carries a bookmark which then leads nowhere.
  auto goneEntry = entry("B", gone);
  ASSERT_EQ(::unlink(gone.c_str()), 0);
  writeCacheFile(foundation::Array{entry("A", kept, processed), goneEntry, entry("C", photo)});

  auto cache = SCCacheManager::sharedCacheManager();
  cache->synchronizeCache();  // not this run's file yet: nothing written
  cache->waitUntilWritesAreFinished();
  // The file is untouched, and the entry whose original is gone is still listed: reading does not
  // filter by what exists.
  EXPECT_THAT(identifiersInFile(), ElementsAre("A", "B", "C"));
  EXPECT_TRUE(cache->canRestoreScanDocuments());
  EXPECT_FALSE(cache->canSynchronize());

  // Declining deletes the scans in the scan folder and the file; the photo stays.
  cache->clearCache();
  // The original and its processed image both go, as both lie in the scan folder. The photo is
  // named by an entry in just the same way and stays because of where it lies.
  EXPECT_FALSE(testsupport::fileExists(kept));
  EXPECT_FALSE(testsupport::fileExists(processed));
  EXPECT_TRUE(testsupport::fileExists(photo));
  EXPECT_FALSE(testsupport::fileExists(SCCacheManager::cacheFileURL().path()));
  EXPECT_FALSE(cache->canRestoreScanDocuments());
  // After the decline the file belongs to this run, so the same call that wrote nothing before now
  // writes an empty array.
  cache->synchronizeCache();
  cache->waitUntilWritesAreFinished();
  EXPECT_TRUE(identifiersInFile().empty());
  EXPECT_TRUE(testsupport::fileExists(SCCacheManager::cacheFileURL().path()));
}

TEST_F(CacheManagerTest, ScanningWhileTheOfferIsOpenClearsTheOldCacheFirst) {
  const std::string old = file(scanFolder + "/old.tiff");
  writeCacheFile(foundation::Array{entry("OLD", old)});
  auto cache = SCCacheManager::sharedCacheManager();
  ASSERT_TRUE(cache->canRestoreScanDocuments());
  const std::string fresh = file(scanFolder + "/new.tiff");
  // Adding a page counts as declining the offer. The old entry's scan is deleted at once, before
  // any write, while the new page's file in the same folder is kept.
  cache->addScanDocumentRepresentations({entry("NEW", fresh)});
  EXPECT_FALSE(testsupport::fileExists(old));
  EXPECT_TRUE(testsupport::fileExists(fresh));
  cache->synchronizeCache();
  cache->waitUntilWritesAreFinished();
  EXPECT_THAT(identifiersInFile(), ElementsAre("NEW"));
}

TEST_F(CacheManagerTest, EntriesKeepTheirAddingOrder) {
  auto cache = SCCacheManager::sharedCacheManager();
  cache->addScanDocumentRepresentations({entry("A", file(scanFolder + "/a.tiff")), entry("B", file(scanFolder + "/b.tiff"))});
  cache->addScanDocumentRepresentations({entry("C", file(scanFolder + "/c.tiff"))});
  // A new dictionary with a known identifier, changed in one value so that the replacement can be
  // seen.
  auto b = entry("B", scanFolder + "/b.tiff");
  b.set("enabledOCR", true);
  cache->addScanDocumentRepresentations({b});  // known: replaced in place
  // Adding replaces a known entry or appends a new one; updating only replaces, so it cannot bring
  // back a page that is no longer listed.
  cache->updateScanDocumentRepresentations({entry("X", scanFolder + "/a.tiff")});  // unknown: ignored
  cache->synchronizeCache();
  cache->waitUntilWritesAreFinished();
  EXPECT_THAT(identifiersInFile(), ElementsAre("A", "B", "C"));
  EXPECT_EQ(cache->cacheArray()[1].get("enabledOCR"), foundation::Value(true));
  EXPECT_EQ(cache->indexOfScanDocumentRepresentation("C"), 2u);
  // The answer is an optional, so an unknown identifier gives no value, and index 0 still counts
  // as found.
  EXPECT_FALSE(cache->indexOfScanDocumentRepresentation("X"));
}

TEST_F(CacheManagerTest, OnlyRegularFilesInsideScanFoldersAreDeleted) {
  const std::string photo = file(pictures + "/photo.tiff");
  const std::string other = *foundation::standard_paths::temporaryDirectory() + "/other";
  // This folder has the right prefix but lies one level too deep, inside a folder without it.
  testsupport::makeDirectories(other + "/" + kSOSaveDirectoryPrefix + "deep", 0700);
  // The bare prefix with nothing after it does not count as a scan folder either.
  testsupport::makeDirectories(*foundation::standard_paths::temporaryDirectory() + "/" + kSOSaveDirectoryPrefix, 0700);
  const std::string link = scanFolder + "/link.tiff";
  ASSERT_EQ(::symlink(photo.c_str(), link.c_str()), 0);
  const std::string linkedFolder = scanFolder + "/pictures";
  ASSERT_EQ(::symlink(pictures.c_str(), linkedFolder.c_str()), 0);
  struct Case {
    std::string path;
    bool deleted;
  };
  // The calls to file() create their files while the table is built, so all of those exist before
  // the first delete.
  const Case cases[] = {
      {file(scanFolder + "/scan.tiff"), true},
      {photo, false},
      {link, false},                                   // a link is never followed
      {linkedFolder + "/photo.tiff", false},           // nor a linked folder
      {scanFolder + "/../../../Pictures/photo.tiff", false},
      {file(scanFolder + "/x.tiff"), true},
      {scanFolder + "/../" + kSOSaveDirectoryPrefix + "test/x2.tiff", false},  // ".." at all
      {file(other + "/" + kSOSaveDirectoryPrefix + "deep/scan.tiff"), false},  // not directly in the temporary folder
      {file(*foundation::standard_paths::temporaryDirectory() + "/" + kSOSaveDirectoryPrefix + "/bare.tiff"), false},
      {file(*foundation::standard_paths::temporaryDirectory() + "/loose.tiff"), false},
      {scanFolder, false},                             // a folder
      {scanFolder + "/missing.tiff", false},
  };
  // Its row reaches this file by way of "..". The path would end at a real file in the scan folder
  // and is refused all the same, so the refusal depends on the path as given.
  file(scanFolder + "/x2.tiff");
  auto cache = SCCacheManager::sharedCacheManager();
  for (const auto& c : cases) {
    // Noted before the call, because the missing file fails to be deleted as well and has nothing
    // left to check.
    const bool existed = testsupport::fileExists(c.path);
    EXPECT_EQ(cache->removeFileAtURL(Url::fileURL(c.path)), c.deleted) << c.path;
    if (existed && !c.deleted) {
      EXPECT_TRUE(testsupport::fileExists(c.path)) << c.path;
    }
  }
  // The table reaches for the photo directly, by a link, through a linked folder and by way of
  // "..", and it has to outlast them all.
  EXPECT_TRUE(testsupport::fileExists(photo));
  EXPECT_TRUE(testsupport::fileExists(scanFolder + "/x2.tiff"));
  EXPECT_FALSE(cache->removeFileAtURL(std::nullopt));
}

TEST_F(CacheManagerTest, ASharedOriginalStaysUntilItsLastEntryGoes) {
  const std::string original = file(scanFolder + "/shared.tiff");
  const std::string first = file(scanFolder + "/first-auto.tiff"), second = file(scanFolder + "/second-auto.tiff");
  auto cache = SCCacheManager::sharedCacheManager();
  cache->addScanDocumentRepresentations({entry("1", original, first), entry("2", original, second)});
  // The first entry's processed image is its own and goes with it. The original is still named by
  // the second entry, so deleting it now would leave that page without its image.
  cache->removeScanDocumentRepresentations({"1"});
  EXPECT_FALSE(testsupport::fileExists(first));
  EXPECT_TRUE(testsupport::fileExists(original));
  // An unknown identifier in the list is passed over and does not keep the known one from being
  // removed.
  cache->removeScanDocumentRepresentations({"2", "unknown"});
  EXPECT_FALSE(testsupport::fileExists(second));
  EXPECT_FALSE(testsupport::fileExists(original));
}

TEST_F(CacheManagerTest, AClearWhileAWriteIsQueuedLeavesNoFile) {
  auto cache = SCCacheManager::sharedCacheManager();
  cache->addScanDocumentRepresentations({entry("A", file(scanFolder + "/a.tiff"))});
  // Hold the queue so that the write waits behind the block.
  std::mutex m;
  std::condition_variable cv;
  bool release = false, holding = false;
  // This block occupies the queue until it is released, so the write added later cannot start
  // before the clear.
  cache->operationQueue().addOperation([&] {
    std::unique_lock<std::mutex> lock(m);
    holding = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
  });
  {
    std::unique_lock<std::mutex> lock(m);
    // Only once the block is known to be running is the write sure to line up behind it. The flag
    // also covers a notification sent before this wait began.
    cv.wait(lock, [&] { return holding; });
  }
  cache->synchronizeCache();
  // The clear must return without waiting for the queue, as the block is released only further
  // down; a wait in here would never end.
  cache->clearCache();
  {
    std::lock_guard<std::mutex> lock(m);
    // Set under the mutex, so the block cannot check the flag and then miss the notification.
    release = true;
  }
  cv.notify_all();
  cache->waitUntilWritesAreFinished();
  EXPECT_FALSE(testsupport::fileExists(SCCacheManager::cacheFileURL().path()));
  // A clear deletes the scans of what the file held, which was nothing yet.
  EXPECT_TRUE(testsupport::fileExists(scanFolder + "/a.tiff"));
}

TEST_F(CacheManagerTest, AClearDuringARunningWriteLeavesNoFileWhicheverGoesFirst) {
  const std::string path = SCCacheManager::cacheFileURL().path();
  // Both orders are played one after the other on a single thread, so neither outcome depends on
  // timing.
  for (int order = 0; order < 2; ++order) {
    auto state = std::make_shared<SCCacheWriteState>();
    // The write remembers the generation at which it was made. A clear raises it, here from 0 to
    // 1, and a write that finds another number than its own leaves the file alone.
    auto write = SCCacheOperation::initWithCacheFileURL(Url::fileURL(path), foundation::Array{entry("A", "/x")},
                                                        state, state->generation);
    // The number is raised and the file removed under one lock. Otherwise a write could compare
    // its number in between and put the file back.
    auto clear = [&] {
      std::lock_guard<std::mutex> lock(state->mutex);
      ++state->generation;
      ::unlink(path.c_str());
    };
    if (order == 0) {
      write->main();  // the write got the lock first: its file is cleared after it
      clear();
    } else {
      clear();        // the clear came first: the write made before it skips
      write->main();
    }
    EXPECT_FALSE(testsupport::fileExists(path)) << order;
  }
  // A write of the current generation does write.
  auto state = std::make_shared<SCCacheWriteState>();
  // A fresh state starts at generation 0, the number passed here, so the write goes ahead even
  // with an empty array.
  SCCacheOperation(Url::fileURL(path), foundation::Array{}, state, 0).main();
  EXPECT_TRUE(testsupport::fileExists(path));
}

TEST_F(CacheManagerTest, MalformedFilesAndLeftoverTemporaryFilesHoldNoEntries) {
  const std::string path = SCCacheManager::cacheFileURL().path();
  struct Case {
    const char* what;
    std::string contents;
    std::size_t entries;
    bool readable;
  };
  // The first three files hold no complete array and are unreadable as a whole. In the last one
  // the string and the integer are dropped and the dictionary is kept, which gives one entry.
  const Case cases[] = {
      {"not a property list", "\x01\x02garbage<", 0, false},
      {"a dictionary", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>", 0, false},
      {"half an XML file", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><dict><key>unique", 0, false},
      {"items of the wrong type",
       "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string><dict><key>uniqueIdentifier</key>"
       "<integer>4</integer><key>originalImagePath</key><string>/etc/passwd</string></dict><integer>1</integer>"
       "</array></plist>",
       1, true},
  };
  for (const auto& c : cases) {
    // A new manager is needed for each file, and the file has to be in place before that manager
    // is made.
    SCCacheManager::resetSharedCacheManagerForTesting();
    testsupport::writeFile(path, c.contents);
    auto cache = SCCacheManager::sharedCacheManager();
    auto entries = cache->cachedScanDocumentRepresentations();
    // Unreadable means no value at all, which differs from a readable file with no entries.
    EXPECT_EQ(bool(entries), c.readable) << c.what;
    if (entries) {
      EXPECT_EQ(entries->size(), c.entries) << c.what;
    }
    // This holds for the readable file too: its one entry has a number as identifier and a plain
    // string for its path, so there is nothing to offer.
    EXPECT_FALSE(cache->canRestoreScanDocuments()) << c.what;
    cache->clearCache();  // deletes nothing it cannot resolve
    EXPECT_TRUE(testsupport::fileExists("/etc/passwd"));
  }

  // A write killed before its rename left its temporary file: the next run
  // removes it and never reads it.
  SCCacheManager::resetSharedCacheManagerForTesting();
  const std::string leftover = SCCacheManager::cacheDirectoryURL().path() + "/.ScanAttribute.a1b2c3";
  testsupport::writeFile(leftover, "<?xml");
  auto cache = SCCacheManager::sharedCacheManager();
  // Making the manager is enough to remove the leftover; no read or write has been asked for yet.
  EXPECT_FALSE(testsupport::fileExists(leftover));
  // The last clear in the loop removed the cache file, so any entries found here could only have
  // come from the leftover.
  EXPECT_FALSE(cache->cachedScanDocumentRepresentations());
}

}  // namespace

// The page list over real pages: deletion and its new current page, moves,
// selection, scan order within a save folder, a vanished file told to the
// delegate, cache refreshes of any page, and a crop-mode session as one
// undo step.
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "editing_test_support.h"
#include "foundation/standard_paths.h"
#include "foundation/undo_manager.h"
#include "lumiro/pages/SCCacheManager.h"
#include "lumiro/pages/SCGeometrySettings.h"
#include "lumiro/pages/SCImageProcessingAttributes.h"
#include "lumiro/pages/SCScanDocument.h"
#include "lumiro/pages/SCScanDocumentManager.h"
#include "page_test_support.h"
#include "scanoutput/SOConstants.h"
#include "scanoutput/SOFileNameGenerator.h"
#include "testsupport/main_loop.h"

using foundation::IndexSet;
using foundation::KeyValueChangeKind;
using foundation::Rect;
using ::testing::ElementsAre;

namespace {

class RecordingDelegate : public SCScanDocumentManagerDelegate {
 public:
  void documentManager(SCScanDocumentManager&, const std::shared_ptr<SCScanDocument>& document) override {
    invalid.push_back(document);
  }
  bool answersDocumentDidBecomeInvalid() const override { return true; }
  std::vector<std::shared_ptr<SCScanDocument>> invalid;
};

class PageListTest : public page_test::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    SCCacheManager::resetSharedCacheManagerForTesting();
    ::unlink(SCCacheManager::cacheFileURL().path().c_str());
  }
  void TearDown() override {
    list.reset();
    SCCacheManager::resetSharedCacheManagerForTesting();
    PageTest::TearDown();
  }
  std::vector<std::shared_ptr<SCScanDocument>> pages(int count) {
    std::vector<std::shared_ptr<SCScanDocument>> made;
    for (int i = 0; i < count; ++i) {
      made.push_back(SCScanDocument::documentWithURL(writeImage(std::string(1, char('A' + i)) + ".tiff", 8, 6)));
      EXPECT_TRUE(made.back());
    }
    return made;
  }
  std::string names() const {
    std::string s;
    for (const auto& d : list->scanDocuments()) s += d->originalImage()->URL()->lastPathComponent().substr(0, 1);
    return s;
  }
  int indexOf(const std::shared_ptr<SCScanDocument>& d) const {
    const auto& all = list->scanDocuments();
    auto it = std::find(all.begin(), all.end(), d);
    return it == all.end() ? -1 : static_cast<int>(it - all.begin());
  }

  testsupport::TempDir tmp{"pages-list-tmp"};
  testsupport::ScopedEnv tmpdir{"TMPDIR", tmp.path()};
  std::shared_ptr<SCScanDocumentManager> list = std::make_shared<SCScanDocumentManager>();
};

TEST_F(PageListTest, DeletingChoosesTheNearestKeptPageBeforeElseAfter) {
  struct Case {
    int count;
    int current;
    std::vector<int> deleted;
    const char* left;
    int newCurrent;  // in the old list; -1 none
  };
  const Case cases[] = {
      {3, 2, {1}, "AC", 0},     // B of [A, B, C] with C current: A
      {3, 2, {0}, "BC", 1},     // A: B
      {4, 0, {1, 2}, "AD", 0},  // B and C of [A, B, C, D]: A
      {4, 3, {0, 2}, "BD", 1},  // A and C: B
      {3, 1, {0, 1, 2}, "", -1},
  };
  for (const auto& c : cases) {
    list = std::make_shared<SCScanDocumentManager>();
    auto made = pages(c.count);
    list->addDocuments(made);
    list->selectDocumentAtIndex(static_cast<std::size_t>(c.current));
    std::vector<std::shared_ptr<SCScanDocument>> doomed;
    for (int i : c.deleted) doomed.push_back(made[static_cast<std::size_t>(i)]);
    std::vector<std::pair<KeyValueChangeKind, IndexSet>> notices;
    auto watch = list->observe("scanDocuments", foundation::ObservingOptions::None,
                               [&](const foundation::KeyValueChange& change) {
                                 notices.emplace_back(change.kind, change.indexes.value_or(IndexSet()));
                               });
    list->deleteDocuments(doomed);
    EXPECT_EQ(names(), c.left) << c.left;
    EXPECT_EQ(list->currentDocument(), c.newCurrent < 0 ? nullptr : made[static_cast<std::size_t>(c.newCurrent)])
        << c.left;
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].first, KeyValueChangeKind::Removal);
    IndexSet expected;
    for (int i : c.deleted) expected.add(static_cast<std::size_t>(i));
    EXPECT_EQ(notices[0].second, expected);
    for (const auto& d : doomed) EXPECT_FALSE(d->isTrackingFileChanges());
    if (list->currentDocument()) {
      EXPECT_TRUE(list->currentDocument()->isTrackingFileChanges());
    }
  }
  // The emptied list cleared the cache: no entries, no file.
  auto cache = SCCacheManager::sharedCacheManager();
  EXPECT_TRUE(cache->cacheArray().empty());
  cache->waitUntilWritesAreFinished();
  EXPECT_FALSE(testsupport::fileExists(SCCacheManager::cacheFileURL().path()));
}

TEST_F(PageListTest, MovesCountTargetsInTheListBeforeTheMove) {
  struct Case {
    IndexSet indexes;
    std::size_t target;
    const char* order;
  };
  const Case cases[] = {
      {{1, 2}, 4, "ADBCE"}, {{1, 2}, 0, "BCADE"}, {{1, 2}, 5, "ADEBC"},
      {{5}, 0, "ABCDE"},    {{1}, 6, "ABCDE"},    {{}, 1, "ABCDE"},
  };
  for (const auto& c : cases) {
    list = std::make_shared<SCScanDocumentManager>();
    list->addDocuments(pages(5));
    std::vector<KeyValueChangeKind> kinds;
    auto watch = list->observe("scanDocuments", foundation::ObservingOptions::None,
                               [&](const foundation::KeyValueChange& change) { kinds.push_back(change.kind); });
    list->moveDocumentsAtIndexes(c.indexes, c.target);
    EXPECT_EQ(names(), c.order) << c.order;
    if (std::string(c.order) == "ABCDE")
      EXPECT_TRUE(kinds.empty());
    else
      EXPECT_THAT(kinds, ElementsAre(KeyValueChangeKind::Setting));
  }
  // The cache keeps the adding order after a move.
  SCCacheManager::resetSharedCacheManagerForTesting();
  list = std::make_shared<SCScanDocumentManager>();
  auto made = pages(5);
  list->addDocuments(made);
  list->moveDocumentsAtIndexes({0, 1}, 5);
  EXPECT_EQ(names(), "CDEAB");
  std::vector<std::string> ids, added;
  for (const auto& entry : SCCacheManager::sharedCacheManager()->cacheArray())
    ids.push_back(*entry.get(kSCCacheUniqueIdentifierKey).string());
  for (const auto& d : made) added.push_back(d->uniqueIdentifier());
  EXPECT_EQ(ids, added);
}

TEST_F(PageListTest, SelectionOutOfRangeOrOfTheCurrentPageChangesNothing) {
  auto made = pages(3);
  list->addDocuments(made);
  list->addDocuments({});
  list->insertDocument(nullptr, 0);
  list->insertDocument(made[0], 7);
  EXPECT_EQ(list->scanDocuments().size(), 3u);
  int notices = 0;
  auto watch = list->observe("currentDocument", foundation::ObservingOptions::None,
                             [&](const foundation::KeyValueChange&) { ++notices; });
  list->selectDocumentAtIndex(1);
  list->selectDocumentAtIndex(1);
  list->selectDocumentAtIndex(3);
  EXPECT_EQ(list->currentDocument(), made[1]);
  EXPECT_EQ(notices, 1);
}

TEST_F(PageListTest, FilesOfASaveFolderGoBackIntoScanOrder) {
  auto& generator = SOFileNameGenerator::sharedFileNameGenerator();
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) names.push_back(generator.uniqueScanName());
  testsupport::makeDirectories(dir / (std::string(kSOSaveDirectoryPrefix) + "1"));
  auto scanned = [&](int i) {
    return SCScanDocument::documentWithURL(
        writeImage(std::string(kSOSaveDirectoryPrefix) + "1/" + names[static_cast<std::size_t>(i)] + ".tiff", 8, 6));
  };
  auto first = scanned(0), second = scanned(1), third = scanned(2);
  auto other = SCScanDocument::documentWithURL(writeImage("holiday.tiff", 8, 6));
  list->addDocumentsPreservingScanOrder({third, first, other, second});
  EXPECT_THAT(list->scanDocuments(), ElementsAre(first, second, third, other));
}

TEST_F(PageListTest, AVanishedFileIsToldToTheDelegate) {
  RecordingDelegate delegate;
  list->setDelegate(&delegate);
  auto made = pages(2);
  list->addDocuments(made);
  list->selectDocumentAtIndex(0);  // watched by its file watcher; the other by its presenter
  for (const auto& page : {made[0], made[1]}) {
    ASSERT_EQ(::unlink(page->originalImage()->URL()->path().c_str()), 0);
    EXPECT_TRUE(testsupport::runMainLoopUntil([&] {
      return std::find(delegate.invalid.begin(), delegate.invalid.end(), page) != delegate.invalid.end();
    })) << indexOf(page);
  }
  list->setDelegate(nullptr);
}

TEST_F(PageListTest, AColourChangeOfAnyPageRefreshesItsCacheEntry) {
  auto made = pages(2);
  list->addDocuments(made);
  list->selectDocumentAtIndex(1);
  auto cache = SCCacheManager::sharedCacheManager();
  auto exposureOf = [&](std::size_t i) {
    return cache->cacheArray()[i].get("imageProcess").dictionary()->get("CIExposureAdjust");
  };
  made[0]->colorAdjustmentSettings()->setExposureValue(1.5);  // not the current page
  EXPECT_EQ(exposureOf(0), foundation::Value(1.5));
  made[1]->geometrySettings()->setCropRect({1, 1, 4, 3});
  EXPECT_EQ(SCGeometrySettings::settingsWithArchivedData(*cache->cacheArray()[1].get("imageEditingAttributes").data())
                ->cropRect(),
            Rect(1, 1, 4, 3));
  // A deleted page is no longer observed.
  list->deleteDocuments({made[0]});
  made[0]->colorAdjustmentSettings()->setExposureValue(-1);
  EXPECT_EQ(cache->cacheArray().size(), 1u);
}

TEST_F(PageListTest, ACropModeSessionIsOneUndoStep) {
  auto made = pages(1);
  list->addDocuments(made);
  list->selectDocumentAtIndex(0);
  auto geometry = made[0]->geometrySettings();
  const Rect before = geometry->cropRect();
  list->startTemporaryUndoSessionForCurrentDocumentSettings(*geometry);
  EXPECT_THAT(list->temporaryUndoSessionDocumentIDs(), ElementsAre(made[0]->uniqueIdentifier()));
  editing_test::runAsOneEvent([&] { geometry->setCropRect({1, 1, 6, 4}); });
  editing_test::runAsOneEvent([&] { geometry->setCropRect({2, 1, 5, 4}); });
  editing_test::runAsOneEvent([&] { geometry->setCropRect({2, 2, 4, 3}); });
  list->completeAllTemporaryUndoSessions();
  EXPECT_TRUE(list->temporaryUndoSessionDocumentIDs().empty());
  auto undo = window->undoManager();
  ASSERT_TRUE(undo->canUndo());
  undo->undo();
  EXPECT_EQ(geometry->cropRect(), before);
  EXPECT_FALSE(undo->canUndo());
}

}  // namespace

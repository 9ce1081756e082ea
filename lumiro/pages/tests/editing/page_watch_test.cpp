// Pages and their files on the main loop, pumped by the tests: watching the
// current page's file, presenter calls through the file coordinator, and the
// preview update's two steps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "appkit/image.h"
#include "appkit/screen.h"
#include "foundation/dispatch.h"
#include "foundation/file_coordinator.h"
#include "foundation/operation_queue.h"
#include "foundation/thread.h"
#include "lumiro/pages/SCGeometrySettings.h"
#include "lumiro/pages/SCImageProcessingAttributes.h"
#include "lumiro/pages/SCScanDocument.h"
#include "page_test_support.h"
#include "testsupport/main_loop.h"

using foundation::Rect;
using foundation::Size;
using foundation::Url;
using page_test::PageTest;
using testsupport::runMainLoopUntil;

namespace {

// Tests how a page reacts to what happens around it: its file deleted, renamed or moved, a new
// preview size, a changed setting. Observers registered with page->observe write what they hear
// into local vectors and flags, and runMainLoopUntil pumps the loop until these hold what the test
// waits for. The base fixture supplies the folder, the image files and the application delegate.
// An observer has to be in place before the change it should hear, and the order of notices
// matters, since the tests compare the recorded values.
class PageWatchTest : public PageTest {
 protected:
  // Counts the "valid" notices (the value after each) of a page.
  struct ValidNotices {
    std::vector<bool> values;
    // Members are destroyed in reverse order, so the observation goes before the vector its
    // callback writes to.
    foundation::KeyValueObservation observation;
  };
  // The callback keeps a raw pointer to the struct, so the struct lives on the heap: returning the
  // unique_ptr moves the ownership but not the address. The caller has to hold the result for as
  // long as it reads the notices.
  std::unique_ptr<ValidNotices> watchValid(SCScanDocument& page) {
    auto notices = std::make_unique<ValidNotices>();
    auto* raw = notices.get();
    notices->observation = page.observe("valid", foundation::ObservingOptions::New,
                                        [raw](const foundation::KeyValueChange& change) {
                                          raw->values.push_back(change.newValue.boolValue());
                                        });
    return notices;
  }
};

TEST_F(PageWatchTest, DeletingTheCurrentPagesFileLeavesItInvalidAndUntracked) {
  Url url = writeImage("current.tiff", 60, 40);
  auto page = SCScanDocument::documentWithURL(url);
  ASSERT_TRUE(page);
  page->startTrackingFileChanges();
  ASSERT_TRUE(page->isTrackingFileChanges());
  auto source = page->fileEventSource();
  page->startTrackingFileChanges();  // already tracking: the same source
  EXPECT_EQ(page->fileEventSource(), source);
  auto thumbnail = appkit::Image::imageWithSize(Size{8, 8});
  // A known image, so that comparing pointers further down tells a kept thumbnail from a dropped
  // one.
  page->setThumbnailImage(thumbnail);
  auto notices = watchValid(*page);

  ASSERT_EQ(::unlink(url.path().c_str()), 0);
  ASSERT_TRUE(runMainLoopUntil([&] { return !notices->values.empty(); }));
  // Compared as a whole list: a second notice arriving together with the first would fail here.
  EXPECT_EQ(notices->values, std::vector<bool>{false});
  EXPECT_FALSE(page->isValid());
  EXPECT_FALSE(page->isTrackingFileChanges());
  // The thumbnail was dropped: the next one is made afresh (the placeholder's).
  EXPECT_NE(page->thumbnailImage(), thumbnail);
  // An invalid page is not tracked.
  page->startTrackingFileChanges();
  EXPECT_FALSE(page->isTrackingFileChanges());
}

TEST_F(PageWatchTest, AnotherFileRenamedOntoThePathKeepsItValidAndTracked) {
  Url url = writeImage("current.tiff", 60, 40);
  Url other = writeImage("other.tiff", 60, 40);
  auto page = SCScanDocument::documentWithURL(url);
  ASSERT_TRUE(page);
  page->startTrackingFileChanges();
  auto first = page->fileEventSource();
  auto notices = watchValid(*page);

  // rename replaces its target in one step, so the path is at no moment without a file. The file
  // watched until now has lost its name, though, so validity has to be judged by the path and not
  // by the old file.
  ASSERT_EQ(::rename(other.path().c_str(), url.path().c_str()), 0);
  ASSERT_TRUE(runMainLoopUntil([&] { return !notices->values.empty(); }));
  EXPECT_EQ(notices->values, std::vector<bool>{true});
  EXPECT_TRUE(page->isValid());
  ASSERT_TRUE(page->isTrackingFileChanges());
  EXPECT_NE(page->fileEventSource(), first);  // watching the newcomer

  // The newcomer is watched: renaming it away is heard, and the page keeps
  // its path, so it is invalid now.
  ASSERT_EQ(::rename(url.path().c_str(), (dir / "away.tiff").c_str()), 0);
  // The first notice is still in the list, so waiting for a non-empty one would end at once; the
  // count has to reach two.
  ASSERT_TRUE(runMainLoopUntil([&] { return notices->values.size() >= 2; }));
  EXPECT_EQ(notices->values.back(), false);
  EXPECT_FALSE(page->isTrackingFileChanges());

  page->stopTrackingFileChanges();  // harmless when not tracking
}

TEST_F(PageWatchTest, PresenterCallsAnnounceValidOnTheMainQueue) {
  Url url = writeImage("listed.tiff", 60, 40);
  auto page = SCScanDocument::documentWithURL(url);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->presentedItemURL(), url);
  auto queue = page->presentedItemOperationQueue();
  EXPECT_EQ(page->presentedItemOperationQueue(), queue);
  foundation::FileCoordinator::addFilePresenter(page);
  auto notices = watchValid(*page);
  // Declared before the observation that writes to it by reference, so it outlives that callback.
  bool onMain = false;
  auto seen = page->observe("valid", foundation::ObservingOptions::New, [&](const foundation::KeyValueChange&) {
    onMain = foundation::DispatchQueue::main()->isCurrent();
  });

  // Moved away: the page keeps its URL and becomes invalid.
  ASSERT_EQ(::rename(url.path().c_str(), (dir / "renamed.tiff").c_str()), 0);
  ASSERT_TRUE(runMainLoopUntil([&] { return !notices->values.empty(); }));
  EXPECT_EQ(notices->values, std::vector<bool>{false});
  EXPECT_TRUE(onMain);
  EXPECT_EQ(page->presentedItemURL(), url);

  // Back at its path and deleted there.
  ASSERT_EQ(::rename((dir / "renamed.tiff").c_str(), url.path().c_str()), 0);
  // Registered anew once the file is back, so the deletion below meets a registration made while
  // the path had a file.
  foundation::FileCoordinator::removeFilePresenter(page.get());
  foundation::FileCoordinator::addFilePresenter(page);
  ASSERT_EQ(::unlink(url.path().c_str()), 0);
  ASSERT_TRUE(runMainLoopUntil([&] { return notices->values.size() >= 2; }));
  EXPECT_EQ(notices->values.back(), false);

  // The completion is called at once, with no error.
  bool completed = false;
  page->accommodatePresentedItemDeletionWithCompletionHandler([&](const foundation::Error* e) {
    completed = true;
    EXPECT_EQ(e, nullptr);
  });
  EXPECT_TRUE(completed);
  foundation::FileCoordinator::removeFilePresenter(page.get());
}

TEST_F(PageWatchTest, APreviewUpdateScalesAtOnceThenLoadsAFreshOne) {
  // The screen limits the first preview: 4000 x 3000 into 2000 x 1500 is a scale of 0.5. The full
  // frame counts, not the second rectangle, whose height of 1475 would give a width of about 1967.
  appkit::Screen::setMainScreenFrame(Rect(0, 0, 2000, 1500), Rect(0, 0, 2000, 1475));
  Url url = writeImage("large.tiff", 4000, 3000);
  auto page = SCScanDocument::documentWithURL(url);
  // Comes before the assertion, which on failure leaves the test and would skip the reset.
  appkit::Screen::resetForTesting();
  ASSERT_TRUE(page);
  auto first = page->previewImage();
  EXPECT_EQ(first->properties()->sizeRespectingOrientation(), (Size{2000, 1500}));

  // Owning pointers: the first preview stays alive in here, so the second cannot be created at the
  // same address and comparing the two is meaningful.
  std::vector<std::shared_ptr<SCImage>> previews;
  auto observation = page->observe("previewImage", foundation::ObservingOptions::New,
                                   [&](const foundation::KeyValueChange& change) {
                                     previews.push_back(change.newValue.objectAs<SCImage>());
                                   });
  auto thumbnail = appkit::Image::imageWithSize(Size{8, 8});
  page->setThumbnailImage(thumbnail);
  bool completed = false, completedOnMain = false, thumbnailDropped = false;
  // The callback gets a weak pointer, because a shared one would itself keep the page alive and
  // hide whether the request does.
  std::weak_ptr<SCScanDocument> weak = page;
  page->requestPreviewImageUpdateWithMaxSize(Size{1000, 1000}, [&] {
    // The wait below looks at this flag alone. The callback runs on the thread that pumps the
    // loop, so the flags after it are set as well before the wait can look again.
    completed = true;
    completedOnMain = foundation::DispatchQueue::main()->isCurrent();
    auto alive = weak.lock();
    thumbnailDropped = alive && alive->thumbnailImage() != thumbnail;
  });
  // Scaled by 0.5 at once.
  ASSERT_EQ(previews.size(), 1u);
  EXPECT_NE(previews[0], first);
  EXPECT_EQ(previews[0]->properties()->sizeRespectingOrientation(), (Size{1000, 750}));
  // The properties could claim a size the image does not have, so the extent of the image itself
  // is compared too.
  EXPECT_TRUE(Rect(0, 0, 1000, 750) == previews[0]->CIImageRepresentation()->extent());
  EXPECT_TRUE(page->thumbnailImage());

  // The page is kept alive by the request until it ends.
  page.reset();
  ASSERT_TRUE(runMainLoopUntil([&] { return completed; }, std::chrono::seconds(30)));
  EXPECT_TRUE(completedOnMain);
  ASSERT_EQ(previews.size(), 2u);
  EXPECT_NE(previews[1], previews[0]);
  EXPECT_EQ(previews[1]->properties()->sizeRespectingOrientation(), (Size{1000, 750}));
  EXPECT_TRUE(thumbnailDropped);
  // The test gave up its own pointer before the wait, so an expired one here means the request has
  // let go of the page too.
  EXPECT_TRUE(weak.expired());
}

TEST_F(PageWatchTest, APreviewUpdateWithoutAPreviewOnlyLoads) {
  auto page = SCScanDocument::documentWithURL(writeImage("small.tiff", 400, 300));
  ASSERT_TRUE(page);
  // With no preview there is nothing to scale, so the request has only its loading step, and the
  // preview stays null until the loop runs.
  page->setPreviewImage(nullptr);
  bool completed = false;
  page->requestPreviewImageUpdateWithMaxSize(Size{200, 200}, [&] { completed = true; });
  EXPECT_FALSE(page->previewImage());
  ASSERT_TRUE(runMainLoopUntil([&] { return completed; }));
  ASSERT_TRUE(page->previewImage());
  // 400 x 300 into 200 x 200: the smaller of 0.5 and 0.67 decides, giving 200 x 150.
  EXPECT_EQ(page->previewImage()->properties()->sizeRespectingOrientation(), (Size{200, 150}));

  // A file that can no longer be read sets no preview; no completion is needed.
  std::filesystem::remove(page->originalImage()->URL()->path());
  page->requestPreviewImageUpdateWithMaxSize(Size{100, 100});
  // A preview exists when this request starts, so the test waits for it to go. Without a
  // completion, the null preview is the sign that the failed load has ended.
  ASSERT_TRUE(runMainLoopUntil([&] { return !page->previewImage(); }));
}

TEST_F(PageWatchTest, SettingsChangesDropTheThumbnail) {
  auto page = SCScanDocument::documentWithURL(writeImage("thumb.tiff", 400, 300));
  ASSERT_TRUE(page);
  auto thumbnail = appkit::Image::imageWithSize(Size{8, 8});
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"exposure", [&] { page->colorAdjustmentSettings()->setExposureValue(0.7); }},
      {"tint", [&] { page->colorAdjustmentSettings()->setTintValue(3); }},
      {"crop", [&] { page->geometrySettings()->setCropRect(Rect(10, 10, 100, 100)); }},
      {"rotation", [&] { page->geometrySettings()->bounds()->setRotationAngle(90); }},
      {"straighten", [&] { page->geometrySettings()->bounds()->setStraightenAngle(2); }},
  };
  // The changes pile up on one page: the crop of the third case is still set when the fourth
  // rotates.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both settings objects are fetched before the thumbnail is set, so that fetching them for the
    // first time cannot be what drops it; the change alone has to.
    page->colorAdjustmentSettings();
    page->geometrySettings();
    page->setThumbnailImage(thumbnail);
    c.change();
    EXPECT_NE(page->thumbnailImage(), thumbnail);  // dropped, and made afresh
  }
  // The OCR flag is no setting.
  page->setThumbnailImage(thumbnail);
  page->setEnabledOCR(true);
  // The same pointer comes back, the opposite of the cases above, so dropping the thumbnail on
  // just any change of the page would fail here.
  EXPECT_EQ(page->thumbnailImage(), thumbnail);
}

}  // namespace

// The file coordinator with real files: presenters hear renames (with the
// new URL) and deletions on their own queue, follow what their URL names
// after each call, and are forgotten when removed or gone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <algorithm>
#include <vector>

#include "clock_fixture.h"
#include "foundation/file_coordinator.h"
#include "foundation/operation_queue.h"
#include "foundation/thread.h"
#include "temp_folder.h"

using namespace foundation;
using foundation::testing::eventually;

namespace {

// Puts file presenters on real files, renames or unlinks those files, and checks what the
// coordinator reports. RecordingPresenter turns each callback into a line of text that includes
// the thread name, so one string comparison covers the event, the new path and the queue.
// Callbacks arrive on the operation queue while the test thread reads, so the path and the call
// list are guarded by one mutex. A test adds a presenter, changes the file, waits with hasCalls,
// compares the lines and removes the presenter. With followMoves the presenter adopts the new
// path; without it the URL stays as first given.
class RecordingPresenter : public FilePresenter {
 public:
  explicit RecordingPresenter(std::string path, bool followMoves = false,
                              std::shared_ptr<OperationQueue> queue = nullptr)
      : path_(std::move(path)), followMoves_(followMoves) {
    if (queue) queue_ = std::move(queue);
    // One operation at a time keeps the recorded calls in a definite order. A queue passed in by
    // the caller gets this limit too.
    queue_->setMaxConcurrentOperationCount(1);
  }

  // The path can change on the presenter's queue while another thread asks for the URL, so it is
  // read under the lock and returned by value.
  std::optional<Url> presentedItemURL() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return Url::fileURL(path_);
  }
  std::shared_ptr<OperationQueue> presentedItemOperationQueue() override { return queue_; }
  void presentedItemDidMoveToURL(const Url& newURL) override {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("moved " + newURL.path() + " on " + currentThreadName());
    // The path must change before this callback returns, because the coordinator looks at the URL
    // again when the call ends.
    if (followMoves_) path_ = newURL.path();
  }
  // The lock is released before completion runs. The mutex is not recursive, so a completion that
  // asked for presentedItemURL on this thread would otherwise deadlock.
  void accommodatePresentedItemDeletionWithCompletionHandler(std::function<void(const Error*)> completion) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calls_.push_back("deleted on " + currentThreadName());
    }
    completion(nullptr);
  }

  // Returns a copy, so callers can index or compare it while further callbacks append to the
  // original.
  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // Waits for n calls and for the queue to finish them (the coordinator
  // watches the presenter's URL again at the end of each).
  bool hasCalls(std::size_t n) const {
    bool ok = eventually([&] { return calls().size() >= n; }, 5.0);
    queue_->waitUntilAllOperationsAreFinished();
    return ok;
  }

 private:
  mutable std::mutex mutex_;
  std::string path_;
  bool followMoves_;
  std::vector<std::string> calls_;
  std::shared_ptr<OperationQueue> queue_ = std::make_shared<OperationQueue>("presenter-queue");
};

// Counts matches instead of testing for one, so a presenter registered twice would show up as 2.
long registrations(const std::shared_ptr<FilePresenter>& presenter) {
  auto all = FileCoordinator::filePresenters();
  return std::count(all.begin(), all.end(), presenter);
}

// The temporary stream is closed at the end of the statement, so the file and its one byte are on
// disk before the caller goes on.
void touch(const std::string& path) { std::ofstream(path) << "x"; }

TEST(FileCoordinatorTest, RenamesAndDeletionsReachThePresenterOnItsQueue) {
  TempFolder dir;
  touch(dir / "a.tiff");
  auto presenter = std::make_shared<RecordingPresenter>(dir / "a.tiff", /*followMoves=*/true);
  FileCoordinator::addFilePresenter(presenter);
  FileCoordinator::addFilePresenter(presenter);  // once only
  EXPECT_EQ(registrations(presenter),
            1);

  ASSERT_EQ(::rename((dir / "a.tiff").c_str(), (dir / "b.tiff").c_str()), 0);
  // This must be an assertion that ends the test, since calls()[0] would be out of range if
  // nothing had arrived.
  ASSERT_TRUE(presenter->hasCalls(1));
  EXPECT_EQ(presenter->calls()[0], "moved " + (dir / "b.tiff") + " on presenter-queue");

  // It follows the move, so the file under its new name is watched now.
  ::unlink((dir / "b.tiff").c_str());
  ASSERT_TRUE(presenter->hasCalls(2));
  EXPECT_EQ(presenter->calls()[1], "deleted on presenter-queue");

  FileCoordinator::removeFilePresenter(presenter.get());
  EXPECT_EQ(registrations(presenter),
            0);
}

// The presenter does not follow moves, so its URL stays at page.tiff throughout. Replacing that
// file reports a deletion, moving the replacement away reports a move, and after that the path is
// empty, so the count stays at 2.
TEST(FileCoordinatorTest, APresenterThatKeepsItsURLWatchesWhateverHasThePathLater) {
  TempFolder dir;
  touch(dir / "page.tiff");
  touch(dir / "other.tiff");
  auto presenter = std::make_shared<RecordingPresenter>(dir / "page.tiff");
  FileCoordinator::addFilePresenter(presenter);

  // Another file renamed onto the path: the presented file is gone.
  ASSERT_EQ(::rename((dir / "other.tiff").c_str(), (dir / "page.tiff").c_str()), 0);
  ASSERT_TRUE(presenter->hasCalls(1));
  EXPECT_EQ(presenter->calls()[0], "deleted on presenter-queue");
  // The newcomer at the path is watched in its turn.
  ::rename((dir / "page.tiff").c_str(), (dir / "moved.tiff").c_str());
  ASSERT_TRUE(presenter->hasCalls(2));
  EXPECT_EQ(presenter->calls()[1], "moved " + (dir / "moved.tiff") + " on presenter-queue");
  // Its URL names nothing now: nothing more is heard.
  touch(dir / "elsewhere.tiff");
  ::unlink((dir / "moved.tiff").c_str());
  // Silence cannot be polled for, so the test gives a stray callback a fixed time to arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(presenter->calls().size(), 2u);
  FileCoordinator::removeFilePresenter(presenter.get());
}

TEST(FileCoordinatorTest, RemovedAndReleasedPresentersHearNothing) {
  TempFolder dir;
  touch(dir / "kept.tiff");
  touch(dir / "dropped.tiff");
  auto removed = std::make_shared<RecordingPresenter>(dir / "kept.tiff");
  auto released = std::make_shared<RecordingPresenter>(dir / "dropped.tiff");
  FileCoordinator::addFilePresenter(removed);
  FileCoordinator::addFilePresenter(released);
  // The weak pointer shows whether registration kept a strong reference: it must expire once the
  // test drops its own.
  std::weak_ptr<RecordingPresenter> weak = released;
  released.reset();
  EXPECT_TRUE(weak.expired());  // not retained
  for (const auto& p : FileCoordinator::filePresenters()) EXPECT_TRUE(p);
  FileCoordinator::removeFilePresenter(removed.get());
  ::unlink((dir / "kept.tiff").c_str());
  ::unlink((dir / "dropped.tiff").c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(removed->calls().empty());
  // A presenter without a file at its URL is kept all the same.
  auto missing = std::make_shared<RecordingPresenter>(dir / "never.tiff");
  FileCoordinator::addFilePresenter(missing);
  EXPECT_EQ(registrations(missing),
            1);
  FileCoordinator::removeFilePresenter(missing.get());
}

// Presenter b is there so that folder "two" is watched; a can then be traced from "one" to "two".
// No presenter has a file in "unwatched", so c's move there is reported as a deletion. b must stay
// silent even though a new file turns up in its folder.
TEST(FileCoordinatorTest, MovesIntoAnotherWatchedFolderAreFollowedAndOthersAreDeletions) {
  TempFolder dir;
  std::filesystem::create_directories(dir / "one");
  std::filesystem::create_directories(dir / "two");
  std::filesystem::create_directories(dir / "unwatched");
  touch(dir / "one/a.tiff");
  touch(dir / "two/b.tiff");
  touch(dir / "one/c.tiff");
  auto a = std::make_shared<RecordingPresenter>(dir / "one/a.tiff");
  auto b = std::make_shared<RecordingPresenter>(dir / "two/b.tiff");
  auto c = std::make_shared<RecordingPresenter>(dir / "one/c.tiff");
  for (auto& p : {a, b, c}) FileCoordinator::addFilePresenter(p);

  ASSERT_EQ(::rename((dir / "one/a.tiff").c_str(), (dir / "two/a.tiff").c_str()), 0);
  ASSERT_TRUE(a->hasCalls(1));
  EXPECT_EQ(a->calls()[0], "moved " + (dir / "two/a.tiff") + " on presenter-queue");
  ASSERT_EQ(::rename((dir / "one/c.tiff").c_str(), (dir / "unwatched/c.tiff").c_str()), 0);
  ASSERT_TRUE(c->hasCalls(1));
  EXPECT_EQ(c->calls()[0], "deleted on presenter-queue");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(b->calls().empty());
  for (auto& p : {a, b, c}) FileCoordinator::removeFilePresenter(p.get());
}

// More presenters than a user may have inotify instances: all share one.
TEST(FileCoordinatorTest, ThousandsOfPresentersAreAllHeard) {
  TempFolder dir;
  int limit = 128;
  // If this file cannot be opened the extraction leaves limit at 128, which gives 328 presenters.
  std::ifstream("/proc/sys/fs/inotify/max_user_instances") >> limit;
  const int count = std::min(limit + 200, 5000);
  auto queue = std::make_shared<OperationQueue>("presenter-queue");
  std::vector<std::shared_ptr<RecordingPresenter>> presenters;
  for (int i = 0; i < count; ++i) {
    std::string path = dir / ("page-" + std::to_string(i) + ".tiff");
    touch(path);
    presenters.push_back(std::make_shared<RecordingPresenter>(path, false, queue));
    FileCoordinator::addFilePresenter(presenters.back());
  }
  for (int i = 0; i < count; ++i) ::unlink((dir / ("page-" + std::to_string(i) + ".tiff")).c_str());
  ASSERT_TRUE(eventually(
      [&] {
        // Exactly one call is required from each presenter, so a repeated report makes the wait
        // fail as well.
        return std::all_of(presenters.begin(), presenters.end(), [](auto& p) { return p->calls().size() == 1; });
      },
      20.0));
  // Draining the shared queue lets a late second call land before the lists are compared in full.
  queue->waitUntilAllOperationsAreFinished();
  for (auto& p : presenters) {
    EXPECT_EQ(p->calls(), std::vector<std::string>{"deleted on presenter-queue"});
    FileCoordinator::removeFilePresenter(p.get());
  }
}

}  // namespace

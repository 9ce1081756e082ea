// Destination folders on disk: creation rules, security-scoped access,
// equality through symbolic links, and tracking through the file coordinator
// while the folder is renamed and deleted.
#include <gtest/gtest.h>

#include <filesystem>

#include "appkit/image.h"
#include "foundation/bookmark.h"
#include "lumiro/app/SCFilePresenter.h"
#include "testsupport/main_loop.h"
#include "testsupport/testsupport.h"

namespace {

// Follows a destination folder from the URL it is made with to its loss on disk, using real
// directories in a temporary place. The first test needs no main loop: it looks at the resolved
// path, the access count and equality straight after creation. The second registers the presenter
// with the file coordinator and changes the folder from outside, so its notices arrive only while
// the main loop runs.
foundation::Url folderURL(const std::string& path) { return foundation::Url::fileURL(path, true); }

TEST(SCFilePresenter, MadeForFileURLsOnly) {
  EXPECT_EQ(SCFilePresenter::presenterWithURL(std::nullopt), nullptr);
  EXPECT_EQ(SCFilePresenter::presenterWithURL(foundation::Url::fromString("https://example.com/a/")), nullptr);

  testsupport::TempDir dir;
  testsupport::makeDirectories(dir / "real/inner");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  // The path goes through a link, a "." and a trailing slash, so it differs from the resolved
  // folder in every way checked below.
  std::string given = dir / "link/./inner/";
  {
    auto presenter = SCFilePresenter::presenterWithURL(folderURL(given));
    ASSERT_NE(presenter, nullptr);
    EXPECT_TRUE(presenter->accessingStarted());
    // Access is counted under the path as given, while the presenter's own URL is the canonical
    // one.
    EXPECT_EQ(foundation::securityScopedAccessCount(foundation::Url::fileURL(given, true).path()), 1);
    EXPECT_EQ(presenter->URL().path(), std::filesystem::canonical(dir / "real/inner").string());
    EXPECT_TRUE(presenter->isValid());
    EXPECT_EQ(presenter->humanReadableName(), "inner");
    ASSERT_NE(presenter->icon(), nullptr);
    EXPECT_EQ(presenter->icon()->size().width, 16);

    auto same = SCFilePresenter::presenterWithURL(folderURL(dir / "real/inner"));
    auto other = SCFilePresenter::presenterWithURL(folderURL(dir / "real"));
    EXPECT_TRUE(*presenter == *same);
    // Equal presenters must share a hash, or hashed collections would hold the same folder twice.
    EXPECT_EQ(presenter->hash(), same->hash());
    EXPECT_FALSE(*presenter == *other);
  }
  // Access ends with the presenter, for the URL it was given.
  EXPECT_EQ(foundation::securityScopedAccessCount(foundation::Url::fileURL(given, true).path()), 0);
}

TEST(SCFilePresenter, FollowsRenamesAndTurnsInvalidWhenDeleted) {
  testsupport::TempDir dir;
  testsupport::makeDirectories(dir / "Scans");
  auto presenter = SCFilePresenter::presenterWithURL(folderURL(dir / "Scans"));
  ASSERT_NE(presenter, nullptr);
  std::vector<std::string> names;
  int validNotices = 0;
  auto nameWatch = presenter->observe("humanReadableName", foundation::ObservingOptions::New,
                                      [&](const foundation::KeyValueChange& change) {
                                        names.push_back(change.newValue.stringValue());
                                      });
  auto validWatch = presenter->observe("valid", foundation::ObservingOptions::None,
                                       [&](const foundation::KeyValueChange&) { ++validNotices; });
  foundation::FileCoordinator::addFilePresenter(presenter);

  std::filesystem::rename(dir / "Scans", dir / "Scans 2026");
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return presenter->humanReadableName() == "Scans 2026"; }));
  EXPECT_EQ(presenter->URL().path(), std::filesystem::canonical(dir / "Scans 2026").string());
  // One rename gives exactly one notice, carrying the new name.
  EXPECT_EQ(names, std::vector<std::string>{"Scans 2026"});
  EXPECT_TRUE(presenter->isValid());
  EXPECT_EQ(validNotices, 0);

  std::filesystem::remove(dir / "Scans 2026");
  // Unreachable at once, and told as soon as the coordinator sees it.
  EXPECT_FALSE(presenter->isValid());
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return validNotices == 1; }));
  EXPECT_FALSE(presenter->isValid());
  // A new folder of the same name does not revive it.
  testsupport::makeDirectories(dir / "Scans 2026");
  // Invalidity is final: once the deletion has been seen, a path that exists again does not count.
  EXPECT_FALSE(presenter->isValid());
  // Registration is undone by raw pointer, so it has to happen while the presenter is still alive.
  foundation::FileCoordinator::removeFilePresenter(presenter.get());
}

}  // namespace

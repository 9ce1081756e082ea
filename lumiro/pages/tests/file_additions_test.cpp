// Bookmarks through the URL additions, and the system-volume and trash tests,
// on real files in temporary folders.
#include <gtest/gtest.h>

#include <unistd.h>

#include "foundation/path_utils.h"
#include "lumiro/pages/StringAdditions.h"
#include "lumiro/pages/URLAdditions.h"
#include "testsupport/testsupport.h"

using foundation::Url;

TEST(Bookmarks, ResolveUntilTheFileIsReplaced) {
  testsupport::TempDir dir;
  const std::string file = dir / "scan.tiff";
  testsupport::writeFile(file, "first");
  const Url url = Url::fileURL(file);

  auto minimal = sd_bookmarkData(url);
  auto secure = sd_secureBookmarkData(url);
  ASSERT_TRUE(minimal && secure);
  EXPECT_EQ(bookmarkDataWithOptions(url, 512), minimal);
  for (const std::optional<Url>& resolved : {sd_URLByResolvingBookmarkData(*minimal),
                                             sd_URLByResolvingSecureBookmarkData(*secure),
                                             resolveBookmarkData(*minimal, 512)}) {
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path(), foundation::path::resolvingSymlinksInPath(file));
  }
  // Bookmarks travel between the programs as property-list text.
  auto text = sd_stringBySerializingData(*minimal);
  ASSERT_TRUE(text);
  auto carried = sd_deserializedData(*text);
  ASSERT_TRUE(carried && carried->data());
  EXPECT_TRUE(sd_URLByResolvingBookmarkData(*carried->data()));

  // Replaced by another file of the same name (made while the first still
  // exists, so it cannot reuse its inode): stale, so nothing.
  testsupport::writeFile(dir / "other", "second");
  ASSERT_EQ(::rename((dir / "other").c_str(), file.c_str()), 0);
  EXPECT_FALSE(sd_URLByResolvingBookmarkData(*minimal));
  EXPECT_FALSE(sd_URLByResolvingSecureBookmarkData(*secure));
  ::unlink(file.c_str());
  EXPECT_FALSE(sd_URLByResolvingBookmarkData(*minimal));

  EXPECT_FALSE(sd_bookmarkData(url));  // no file to bookmark
  EXPECT_FALSE(sd_bookmarkData(*Url::fromString("http://example.com/a")));
  EXPECT_FALSE(sd_URLByResolvingBookmarkData(foundation::Data{1, 2, 3}));
}

TEST(Bookmarks, FolderResolvesToAFolderURL) {
  testsupport::TempDir dir;
  auto data = sd_bookmarkData(Url::fileURL(dir.path()));
  ASSERT_TRUE(data);
  auto resolved = sd_URLByResolvingBookmarkData(*data);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->absoluteString().back(), '/');
}

TEST(FileTests, SystemVolume) {
  EXPECT_TRUE(sd_isFileAtSystemVolume(Url::fileURL("/")));
  EXPECT_FALSE(sd_isFileAtSystemVolume(*Url::fromString("http://example.com/")));
  EXPECT_FALSE(sd_isFileAtSystemVolume(Url::fileURL("/no/such/file/here")));
  // /proc is a file system of its own wherever it is mounted.
  EXPECT_FALSE(sd_isFileAtSystemVolume(Url::fileURL("/proc/self/status")));
}

TEST(FileTests, Trash) {
  testsupport::TempHome home;
  const std::string trash = home.dataHome() + "/Trash";
  testsupport::makeDirectories(trash + "/files/Old Scans");
  testsupport::writeFile(trash + "/files/Old Scans/p1.jpg", "x");
  testsupport::makeDirectories(home.home() + "/Scans");
  testsupport::makeDirectories(home.dataHome() + "/Trashy");
  testsupport::makeDirectories(home.root() + "/disk/.Trash-1000/files");
  testsupport::makeDirectories(home.root() + "/disk/.Trashcan");
  // A link into the trash counts as the trash once resolved.
  ASSERT_EQ(::symlink((trash + "/files").c_str(), (home.home() + "/bin").c_str()), 0);

  struct Case {
    std::string path;
    bool inTrash;
  };
  const Case cases[] = {
      {trash + "/files/Old Scans/p1.jpg", true},
      {trash + "/files/Old Scans", true},
      {trash + "/files/./Old Scans/../Old Scans/p1.jpg", true},
      {home.home() + "/bin/Old Scans/p1.jpg", true},
      {home.home() + "/Scans/p1.jpg", false},
      {home.dataHome() + "/Trashy/p1.jpg", false},
      {home.root() + "/disk/.Trash-1000/files/a.pdf", true},  // a hidden ".Trash" folder that exists
      {home.root() + "/disk/.Trashcan", true},
      {home.root() + "/nothere/.Trash-1000/files/a.pdf", false},  // none exists there
  };
  for (const Case& c : cases) EXPECT_EQ(sd_isFileInTrash(Url::fileURL(c.path)), c.inTrash) << c.path;
  EXPECT_FALSE(sd_isFileInTrash(*Url::fromString("http://example.com/.Trash/a")));
}

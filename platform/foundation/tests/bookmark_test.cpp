// Bookmarks of real files and folders: resolving, staleness when the file is
// replaced or removed, and the security-scoped access counter.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/bookmark.h"
#include "foundation/property_list.h"
#include "temp_folder.h"

using namespace foundation;

namespace {

// Each test gets a new fixture, and so its own file and empty subfolder to replace or remove.
class Bookmarks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a bookmark is made of it.
    std::ofstream(file_) << "scan";
    std::filesystem::create_directory(subfolder_);
  }

  // Clears *stale first, so a true value afterwards was set by resolveBookmarkData and is not left
  // over from an earlier call.
  std::optional<std::string> resolve(const Data& bookmark, bool* stale, Error* error = nullptr,
                                     unsigned options = kBookmarkResolutionWithoutMounting) {
    *stale = false;
    return resolveBookmarkData(bookmark, options, stale, error);
  }

  // Must stay declared before the two paths, whose initializers use it.
  TempFolder folder_;
  std::string file_ = folder_ / "scan.tiff";
  std::string subfolder_ = folder_ / "Scans";
};

}  // namespace

TEST_F(Bookmarks, ResolveToTheSamePathWhileTheFileStays) {
  // Runs four combinations: both creation options, each with a file and a folder. All are resolved
  // with the security-scope option, including the bookmarks made without it.
  for (unsigned options : {kBookmarkCreationMinimalBookmark, kBookmarkCreationWithSecurityScope}) {
    for (const auto& path : {file_, subfolder_}) {
      Error error;
      auto bookmark = createBookmarkData(path, options, &error);
      ASSERT_TRUE(bookmark) << error.description();
      bool stale = true;
      EXPECT_EQ(resolve(*bookmark, &stale, &error, kBookmarkResolutionWithSecurityScope), path)
          << error.description();
      EXPECT_FALSE(stale);
      // The same file gives the same bytes, so bookmarks can be compared.
      EXPECT_EQ(createBookmarkData(path, options), bookmark);
    }
  }
  // The creation option is part of the bytes, so equal bytes mean the same file and the same
  // option.
  EXPECT_NE(createBookmarkData(file_, kBookmarkCreationMinimalBookmark),
            createBookmarkData(file_, kBookmarkCreationWithSecurityScope));
  // A relative path or a trailing slash names the same file.
  auto cwd = std::filesystem::current_path();
  // The working directory belongs to the whole process. It is restored before the ASSERT below,
  // which would otherwise leave the test early with the directory still changed.
  std::filesystem::current_path(folder_.path());
  auto relative = createBookmarkData("Scans/", kBookmarkCreationMinimalBookmark);
  std::filesystem::current_path(cwd);
  ASSERT_TRUE(relative);
  bool stale = true;
  // Made from "Scans/", the bookmark resolves to the absolute path without the slash, even though
  // the working directory has changed back since.
  EXPECT_EQ(resolve(*relative, &stale), subfolder_);
  // Bookmarks travel between programs as XML property-list text.
  auto text = writeXMLPropertyListString(Value(*relative));
  ASSERT_TRUE(text);
  auto back = readPropertyList(*text);
  ASSERT_TRUE(back && back->data());
  EXPECT_EQ(resolve(*back->data(), &stale), subfolder_);
}

TEST_F(Bookmarks, AReplacedOrRemovedFileMakesTheBookmarkStale) {
  // Both bookmarks have to be made before the replacements below, since they must describe the
  // originals.
  auto fileBookmark = *createBookmarkData(file_, kBookmarkCreationWithSecurityScope);
  auto folderBookmark = *createBookmarkData(subfolder_, kBookmarkCreationMinimalBookmark);

  // Replaced by writing a new file over it: another inode at the same path.
  ASSERT_TRUE(writeFileAtomically(file_, "new", 3));
  bool stale = false;
  Error error;
  // The path still exists here, so this passes only if resolving compares more than the path. The
  // failure is reported as a missing file, with the path in the error's user info.
  EXPECT_EQ(resolve(fileBookmark, &stale, &error), std::nullopt);
  EXPECT_TRUE(stale);
  EXPECT_TRUE(error.is(kCocoaErrorDomain, kFileNoSuchFileError)) << error.description();
  EXPECT_EQ(error.userInfo().get(kFilePathErrorKey).stringValue(), file_);

  // A folder replaced by a file of the same name.
  std::filesystem::remove(subfolder_);
  std::ofstream(subfolder_) << "not a folder";
  EXPECT_EQ(resolve(folderBookmark, &stale), std::nullopt);
  EXPECT_TRUE(stale);

  // Removed.
  auto current = *createBookmarkData(file_, kBookmarkCreationMinimalBookmark);
  EXPECT_EQ(resolve(current, &stale), file_);
  std::filesystem::remove(file_);
  EXPECT_EQ(resolve(current, &stale, &error), std::nullopt);
  EXPECT_TRUE(stale);
  EXPECT_TRUE(error.is(kCocoaErrorDomain, kFileNoSuchFileError));
}

// Separates damaged data from a stale bookmark: the result is nothing in both cases, but here
// stale stays false and the error is a corrupt file instead of a missing one.
TEST_F(Bookmarks, WhatIsNoBookmarkResolvesToNothingWithoutBeingStale) {
  Error error;
  EXPECT_FALSE(createBookmarkData(folder_ / "missing", kBookmarkCreationMinimalBookmark, &error));
  EXPECT_TRUE(error.is(kCocoaErrorDomain, kFileNoSuchFileError)) << error.description();
  EXPECT_FALSE(createBookmarkData("", kBookmarkCreationMinimalBookmark));

  auto valid = *createBookmarkData(file_, kBookmarkCreationMinimalBookmark);
  // Starts from a valid bookmark and changes one entry, so the relative path alone must cause the
  // rejection.
  Dictionary edited = *readPropertyList(valid)->dictionary();
  edited.set("path", "relative/path");
  Data truncated(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(valid.size() / 2));
  // From no bytes at all, through text and half a bookmark, to well-formed property lists with the
  // wrong content: an array, a dictionary with only a path, and the edited bookmark.
  const Data cases[] = {
      {},
      Data{'j', 'u', 'n', 'k'},
      truncated,
      *writePropertyList(Value(Array{1}), PropertyListFormat::Binary),
      *writePropertyList(Value(Dictionary{{"path", file_}}), PropertyListFormat::Binary),
      *writePropertyList(Value(edited), PropertyListFormat::Binary),
  };
  for (const auto& data : cases) {
    bool stale = true;
    // Reset on each round, so the error of the previous case cannot satisfy the check.
    error = Error();
    EXPECT_EQ(resolve(data, &stale, &error), std::nullopt);
    EXPECT_FALSE(stale);
    EXPECT_TRUE(error.is(kCocoaErrorDomain, kFileReadCorruptFileError)) << error.description();
  }
}

// The counts outlive a single call, so the test ends with a stop that brings the path back to 0.
// Nothing is created at the path here; the counting goes by its text.
TEST(SecurityScopedAccess, StartsAreCountedAndStoppedOneByOne) {
  const std::string path = "/tmp/qx-scoped-access-test/file";
  EXPECT_EQ(securityScopedAccessCount(path), 0);
  EXPECT_TRUE(startAccessingSecurityScopedResource(path));
  // The trailing slash is ignored: this start raises the same count to 2, and a stop without the
  // slash lowers it.
  EXPECT_TRUE(startAccessingSecurityScopedResource(path + "/"));
  EXPECT_EQ(securityScopedAccessCount(path), 2);
  stopAccessingSecurityScopedResource(path);
  EXPECT_EQ(securityScopedAccessCount(path), 1);
  stopAccessingSecurityScopedResource(path);
  stopAccessingSecurityScopedResource(path);  // more stops than starts: no effect
  EXPECT_EQ(securityScopedAccessCount(path), 0);
  // One start after the surplus stop must give 1; had the count dropped to -1, it would give 0.
  EXPECT_TRUE(startAccessingSecurityScopedResource(path));
  EXPECT_EQ(securityScopedAccessCount(path), 1);
  stopAccessingSecurityScopedResource(path);
}

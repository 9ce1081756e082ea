// Path-string operations.
#include "foundation/path_utils.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace path = foundation::path;

namespace {

// Checks path functions, first as plain string work and then against the environment and the disk.
// A table row holds one input with the expected result of each function, which shows how they
// agree on trailing slashes, the root and the empty path. The tilde test replaces HOME through a
// guard that puts it back. The link test builds a small tree in a new temporary folder and
// compares results with the resolved name of that folder.
struct PathCase {
  const char* path;
  const char* last;
  // Given without its dot. A dot that begins or ends the name starts no extension, so ".profile"
  // and "b." have none.
  const char* extension;
  // The parent of the root is the root, while a lone relative name such as "scratch.tiff" has the
  // empty path as its parent.
  const char* deletedLast;
  const char* deletedExtension;
  const char* appended;      // appendingPathComponent("x")
  // The root and the empty path have no name to extend and come back unchanged.
  const char* addedExtension;  // appendingPathExtension("tiff")
};

// Results lose trailing and repeated slashes even where nothing else changes: "a//b///" has the
// last component "b" and the parent "a", and deleting its absent extension still gives "a/b".
TEST(PathUtils, ComponentOperations) {
  const PathCase cases[] = {
      {"/tmp/scratch.tiff", "scratch.tiff", "tiff", "/tmp", "/tmp/scratch", "/tmp/scratch.tiff/x",
       "/tmp/scratch.tiff.tiff"},
      {"/tmp/lock/", "lock", "", "/tmp", "/tmp/lock", "/tmp/lock/x", "/tmp/lock.tiff"},
      {"/tmp/", "tmp", "", "/", "/tmp", "/tmp/x", "/tmp.tiff"},
      {"/tmp", "tmp", "", "/", "/tmp", "/tmp/x", "/tmp.tiff"},
      {"/", "/", "", "/", "/", "/x", "/"},
      {"", "", "", "", "", "x", ""},
      {"scratch.tiff", "scratch.tiff", "tiff", "", "scratch", "scratch.tiff/x", "scratch.tiff.tiff"},
      {"a//b///", "b", "", "a", "a/b", "a/b/x", "a/b.tiff"},
      {"/a/b.tar.gz", "b.tar.gz", "gz", "/a", "/a/b.tar", "/a/b.tar.gz/x", "/a/b.tar.gz.tiff"},
      {"/a/.profile", ".profile", "", "/a", "/a/.profile", "/a/.profile/x", "/a/.profile.tiff"},
      {"/a/b.", "b.", "", "/a", "/a/b.", "/a/b./x", "/a/b..tiff"},
      {"/a/b.d/", "b.d", "d", "/a", "/a/b", "/a/b.d/x", "/a/b.d.tiff"},
      {"/a.d/b", "b", "", "/a.d", "/a.d/b", "/a.d/b/x", "/a.d/b.tiff"},
  };
  for (const auto& c : cases) {
    // Adds the input to the message of a failure, as the six checks below do not name the row
    // themselves.
    SCOPED_TRACE(c.path);
    EXPECT_EQ(path::lastPathComponent(c.path), c.last);
    EXPECT_EQ(path::pathExtension(c.path), c.extension);
    EXPECT_EQ(path::deletingLastPathComponent(c.path), c.deletedLast);
    EXPECT_EQ(path::deletingPathExtension(c.path), c.deletedExtension);
    EXPECT_EQ(path::appendingPathComponent(c.path, "x"), c.appended);
    EXPECT_EQ(path::appendingPathExtension(c.path, "tiff"), c.addedExtension);
  }
}

TEST(PathUtils, AppendingComponents) {
  EXPECT_EQ(path::appendingPathComponent("/tmp/", "/scratch/"), "/tmp/scratch");
  EXPECT_EQ(path::appendingPathComponent("/tmp", ""), "/tmp");
  // A part may itself hold several components: "c/d" goes in as two levels.
  EXPECT_EQ(path::appendingPathComponents("/a", {"b", "c/d", "e"}), "/a/b/c/d/e");
  EXPECT_EQ(path::appendingPathComponents("/a", {}), "/a");
  // An extension with a slash in it would create a new component, so the path is returned as it
  // was.
  EXPECT_EQ(path::appendingPathExtension("/a/b", "x/y"), "/a/b");
}

// A leading slash becomes a "/" component of its own, and so does a trailing one, except that the
// root alone gives a single "/".
TEST(PathUtils, ComponentsAndBack) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"tmp/scratch", {"tmp", "scratch"}},
      {"/tmp/scratch", {"/", "tmp", "scratch"}},
      {"/tmp/scratch/", {"/", "tmp", "scratch", "/"}},
      {"//a//b", {"/", "a", "b"}},
      {"/", {"/"}},
      {"", {}},
  };
  for (const auto& [p, components] : cases) {
    SCOPED_TRACE(p);
    EXPECT_EQ(path::pathComponents(p), components);
  }
  EXPECT_EQ(path::pathWithComponents({"/", "tmp", "scratch"}), "/tmp/scratch");
  // The final "/" component is not turned back into a trailing slash, so splitting "/tmp/scratch/"
  // and joining the parts gives "/tmp/scratch".
  EXPECT_EQ(path::pathWithComponents({"tmp", "scratch", "/"}), "tmp/scratch");
  EXPECT_EQ(path::pathWithComponents({"/"}), "/");
}

// Replaces HOME while the object lives, so that the expected paths do not depend on the user who
// runs the tests. The environment belongs to the whole process, so the change is visible to other
// threads too.
class ScopedHome {
 public:
  explicit ScopedHome(const char* home) {
    // Copied at once, because the setenv below may invalidate the pointer that getenv returned.
    if (const char* old = getenv("HOME")) old_ = old;
    setenv("HOME", home, 1);
  }
  ~ScopedHome() {
    if (old_.empty()) unsetenv("HOME");
    else setenv("HOME", old_.c_str(), 1);
  }

 private:
  std::string old_;
};

TEST(PathUtils, TildeAndStandardizing) {
  ScopedHome home("/home/tester");
  EXPECT_EQ(path::expandingTildeInPath("~"), "/home/tester");
  EXPECT_EQ(path::expandingTildeInPath("~/Pictures/"), "/home/tester/Pictures");
  // Expects the home folder of root to be /root, and shows that "~name" does not go by HOME.
  EXPECT_EQ(path::expandingTildeInPath("~root/x"), "/root/x");
  // An unknown user leaves the text as it is, tilde included.
  EXPECT_EQ(path::expandingTildeInPath("~no-such-user-qx/x"), "~no-such-user-qx/x");
  EXPECT_EQ(path::expandingTildeInPath("/a/~"), "/a/~");
  // In an absolute path ".." removes the component before it and stops at the root: in
  // "/a/b/../../.." the first two remove b and a, and the third changes nothing. A tilde is
  // expanded first.
  const std::pair<const char*, const char*> cases[] = {
      {"/a/./b//c/../d/", "/a/b/d"},
      {"/../x", "/x"},
      {"/a/b/../../..", "/"},
      {"~/Library/../Pictures", "/home/tester/Pictures"},
      {"a/./b/../c", "a/b/../c"},  // relative paths keep ".."
      {"./", "."},
      {"", ""},
  };
  for (auto [p, expected] : cases) EXPECT_EQ(path::standardizingPath(p), expected) << p;
}

// Whole components are compared, so "/ab" is not below "/a" although its text begins with it. A
// path is a prefix of itself, and the empty path is a prefix of nothing.
TEST(PathUtils, PrefixIsComponentWise) {
  EXPECT_TRUE(path::hasPathPrefix("/a/b", "/a"));
  EXPECT_TRUE(path::hasPathPrefix("/a/b", "/a/"));
  EXPECT_TRUE(path::hasPathPrefix("/a", "/a"));
  EXPECT_FALSE(path::hasPathPrefix("/ab", "/a"));
  EXPECT_TRUE(path::hasPathPrefix("/x", "/"));
  EXPECT_FALSE(path::hasPathPrefix("/x", ""));
}

TEST(PathUtils, ResolvesSymbolicLinksOfTheExistingPart) {
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
  char tmpl[] = "/tmp/qx-path-XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  std::string root = tmpl;
  ASSERT_EQ(mkdir((root + "/real").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((root + "/real/sub").c_str(), 0700), 0);
  ASSERT_EQ(symlink("real", (root + "/rel").c_str()), 0);                  // relative target
  ASSERT_EQ(symlink((root + "/real/sub").c_str(), (root + "/abs").c_str()), 0);  // absolute target
  // A link to itself, which can be followed without end unless the resolver sets a bound.
  ASSERT_EQ(symlink("loop", (root + "/loop").c_str()), 0);
  // The temporary folder itself may lie behind a link.
  std::string realRoot = path::resolvingSymlinksInPath(root);
  EXPECT_EQ(path::resolvingSymlinksInPath(root + "/rel/sub"), realRoot + "/real/sub");
  // The link is followed before ".." is applied: abs leads to real/sub, whose parent is real,
  // hence real/x/y. Working on the text alone would give x/y directly below the root folder.
  EXPECT_EQ(path::resolvingSymlinksInPath(root + "/abs/../x/./y/"), realRoot + "/real/x/y");
  // The link rel is resolved although nothing exists below it under that name; the missing rest is
  // appended as it stands.
  EXPECT_EQ(path::resolvingSymlinksInPath(root + "/rel/missing/more"), realRoot + "/real/missing/more");
  EXPECT_EQ(path::resolvingSymlinksInPath(root + "/loop/x"), realRoot + "/loop/x");  // gives up, no hang
  EXPECT_EQ(path::resolvingSymlinksInPath("rel/./x"), "rel/x");
  std::filesystem::remove_all(root);
}

}  // namespace

// A single name is not empty, holds no slash or NUL and is neither "." nor "..". Three dots, a
// leading dot and spaces are all allowed.
TEST(PathUtils, SingleFileNames) {
  for (std::string_view name : {"Lumiro", "com.qx.lumiro", ".hidden", "...", "a b"})
    EXPECT_TRUE(path::isSingleFileName(name)) << name;
  using namespace std::string_view_literals;
  // The sv suffix keeps the full length. From a plain literal, "a\0b" would be cut at the NUL to
  // "a", which is an acceptable name.
  for (std::string_view name : {""sv, "."sv, ".."sv, "../x"sv, "a/b"sv, "/x"sv, "x/"sv, "a\0b"sv})
    EXPECT_FALSE(path::isSingleFileName(name)) << name;
}

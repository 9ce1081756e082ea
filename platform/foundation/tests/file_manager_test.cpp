// File manager operations on real files in a private temporary folder.
#include "foundation/file_manager.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "foundation/path_utils.h"

using namespace foundation;

namespace {

// Runs the default FileManager against real files under a fresh temporary folder, with the process
// umask held at 022 so that expected modes are fixed numbers. SetUp makes the folder before each
// test, and TearDown restores the umask and deletes the whole tree. Tests name items through at(),
// build them with write() and the manager's own calls, and inspect results with read(), modeOf()
// or further manager queries. Failed calls are judged by error domain and, in most cases, code;
// some also check the path or the underlying error.
class FileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/qx-fm-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    root_ = tmpl;
    oldMask_ = umask(022);
  }
  void TearDown() override {
    umask(oldMask_);
    std::filesystem::remove_all(root_);
  }
  std::string at(const std::string& name) const { return root_ + "/" + name; }
  // A failed assertion here leaves only this helper, not the test that called it.
  void write(const std::string& name, const std::string& text) {
    ASSERT_TRUE(fm_.createFile(at(name), Data(text.begin(), text.end())));
  }
  // The marker text keeps a file that cannot be read apart from an empty one, which gives an empty
  // string.
  std::string read(const std::string& name) {
    auto data = fm_.contentsOfFile(at(name));
    return data ? std::string(data->begin(), data->end()) : "<missing>";
  }
  // lstat reports a link's own mode, not its target's. The mask keeps the set-id and sticky bits
  // along with the permissions, and a missing item gives 0.
  static mode_t modeOf(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }

  FileManager& fm_ = FileManager::defaultManager();
  std::string root_;
  mode_t oldMask_ = 0;
};

TEST_F(FileManagerTest, CreatesFoldersWithIntermediatesAndMode) {
  Error error;
  EXPECT_TRUE(fm_.createDirectory(at("a/b/c"), true, &error, 0750));
  EXPECT_TRUE(fm_.isDirectory(at("a/b/c")));
  // The requested mode goes to the intermediate folders too, not just to the last one.
  EXPECT_EQ(modeOf(at("a")), 0750u);
  EXPECT_EQ(modeOf(at("a/b/c")), 0750u);
  // An existing folder is fine with intermediates, an error without.
  EXPECT_TRUE(fm_.createDirectory(at("a/b/c"), true, &error));
  EXPECT_FALSE(fm_.createDirectory(at("a/b/c"), false, &error));
  EXPECT_TRUE(error.is(kCocoaErrorDomain, kFileWriteFileExistsError));
  EXPECT_EQ(*error.userInfo().get(kFilePathErrorKey).string(), at("a/b/c"));
  ASSERT_TRUE(error.underlyingError());
  EXPECT_TRUE(error.underlyingError()->is(kPOSIXErrorDomain, EEXIST));
  // Without a mode the umask applies; a mode is exact, even 0777.
  EXPECT_TRUE(fm_.createDirectory(at("plain"), false));
  // 0777 with the mask 022 taken out is 0755.
  EXPECT_EQ(modeOf(at("plain")), 0755u);
  EXPECT_TRUE(fm_.createDirectory(at("open"), false, nullptr, 0777));
  // A bare mkdir would give 0755 here as well, because the kernel applies the umask; an exact mode
  // has to get past it.
  EXPECT_EQ(modeOf(at("open")), 0777u);
  // Missing parent without intermediates; a file in the way with them.
  EXPECT_FALSE(fm_.createDirectory(at("x/y"), false, &error));
  EXPECT_TRUE(error.is(kCocoaErrorDomain, kFileNoSuchFileError));
  write("file", "data");
  EXPECT_FALSE(fm_.createDirectory(at("file/sub"), true, &error));
  EXPECT_EQ(error.domain(), kCocoaErrorDomain);
}

// A folder counts as a package by its name, in either letter case, or by holding
// Contents/Info.plist. Tool.app has no Info.plist, so its extension decides; Plain has no
// extension, so the plist decides; folder.d has neither.
TEST_F(FileManagerTest, ExistenceKindsAndPackages) {
  write("f.txt", "x");
  ASSERT_TRUE(fm_.createDirectory(at("Tool.app/Contents"), true));
  ASSERT_TRUE(fm_.createDirectory(at("Task.QXTASK"), true));
  ASSERT_TRUE(fm_.createDirectory(at("Plain/Contents"), true));
  write("Plain/Contents/Info.plist", "<plist/>");
  ASSERT_TRUE(fm_.createDirectory(at("folder.d"), true));
  ASSERT_TRUE(fm_.createSymbolicLink(at("link"), "folder.d"));
  ASSERT_TRUE(fm_.createSymbolicLink(at("dangling"), "nowhere"));
  // Starts out true, so the check after the call proves that fileExists wrote false for a plain
  // file.
  bool isDirectory = true;
  EXPECT_TRUE(fm_.fileExists(at("f.txt"), &isDirectory));
  EXPECT_FALSE(isDirectory);
  EXPECT_FALSE(fm_.fileExists(at("missing"), &isDirectory));
  EXPECT_TRUE(fm_.isDirectory(at("link")));
  EXPECT_TRUE(fm_.isSymbolicLink(at("link")));
  // Existence is asked of the link's target, while isSymbolicLink looks at the link itself, so a
  // dangling link is a link that does not exist.
  EXPECT_FALSE(fm_.fileExists(at("dangling")));
  EXPECT_TRUE(fm_.isSymbolicLink(at("dangling")));
  EXPECT_TRUE(fm_.isPackage(at("Tool.app")));
  EXPECT_TRUE(fm_.isPackage(at("Task.QXTASK")));
  EXPECT_TRUE(fm_.isPackage(at("Plain")));
  EXPECT_FALSE(fm_.isPackage(at("folder.d")));
  EXPECT_FALSE(fm_.isPackage(at("f.txt")));
  write("File.app", "not a folder");
  EXPECT_FALSE(fm_.isPackage(at("File.app")));
  EXPECT_TRUE(fm_.isWritableFile(at("f.txt")));
  EXPECT_FALSE(fm_.isWritableFile(at("missing")));
  EXPECT_EQ(fm_.displayName(at("Tool.app")), "Tool");
  // The extension is dropped for packages only; a regular file called File.app keeps its full
  // name.
  EXPECT_EQ(fm_.displayName(at("File.app")), "File.app");
  EXPECT_EQ(fm_.displayName(at("f.txt")), "f.txt");
  EXPECT_EQ(fm_.displayName("/"), "/");
  EXPECT_TRUE(fm_.isHiddenFile(at(".Trash-1000")));
  // A trailing slash does not hide the last component, so .Trash is still the name that is judged.
  EXPECT_TRUE(fm_.isHiddenFile("/media/usb/.Trash/"));
  EXPECT_FALSE(fm_.isHiddenFile(at("f.txt")));
  EXPECT_FALSE(fm_.isHiddenFile("/"));
}

TEST_F(FileManagerTest, ListsWithResourceFlags) {
  write("b.txt", "x");
  write(".hidden", "x");
  ASSERT_TRUE(fm_.createDirectory(at("a.workflow"), false));
  // Mode 0555 has no write bits, which makes this the entry expected to be unwritable below.
  ASSERT_TRUE(fm_.createDirectory(at("c"), false, nullptr, 0555));
  ASSERT_TRUE(fm_.createSymbolicLink(at("d"), "c"));
  Error error;
  auto entries = fm_.contentsOfDirectory(root_, true, &error);
  ASSERT_TRUE(entries);
  std::vector<std::string> names;
  for (auto& e : *entries) names.push_back(e.name);
  // The listing is sorted by name, and the checks below pick entries by index, so adding a file to
  // this test shifts them.
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a.workflow", "b.txt", "c", "d"}));
  const auto& hidden = (*entries)[0];
  EXPECT_TRUE(hidden.isHidden);
  EXPECT_EQ(hidden.path, at(".hidden"));
  const auto& package = (*entries)[1];
  EXPECT_TRUE(package.isDirectory && package.isPackage && !package.isHidden);
  const auto& file = (*entries)[2];
  EXPECT_FALSE(file.isDirectory || file.isPackage);
  EXPECT_TRUE(file.isWritable);
  const auto& readOnly = (*entries)[3];
  EXPECT_TRUE(readOnly.isDirectory);
  if (geteuid() != 0) {
    EXPECT_FALSE(readOnly.isWritable);  // root writes everywhere
  }
  const auto& link = (*entries)[4];
  // Both flags hold at once: the entry is a link, and the directory flag comes from its target c.
  EXPECT_TRUE(link.isSymbolicLink && link.isDirectory);
  auto visible = fm_.contentsOfDirectory(root_, false);
  ASSERT_TRUE(visible);
  // Five entries less .hidden.
  EXPECT_EQ(visible->size(), 4u);
  EXPECT_FALSE(fm_.contentsOfDirectory(at("missing"), true, &error));
  EXPECT_TRUE(error.is(kCocoaErrorDomain, kFileReadNoSuchFileError));
  // Listing a regular file gives the same error code as listing a missing folder.
  EXPECT_FALSE(fm_.contentsOfDirectory(at("b.txt"), true, &error));
  EXPECT_TRUE(error.is(kCocoaErrorDomain, kFileReadNoSuchFileError));
}

TEST_F(FileManagerTest, RemovesRecursivelyWithoutFollowingLinks) {
  ASSERT_TRUE(fm_.createDirectory(at("keep"), false));
  write("keep/precious", "x");
  ASSERT_TRUE(fm_.createDirectory(at("tree/sub/deeper"), true));
  write("tree/sub/f", "x");
  // The link leads out of the tree to "keep". Deletion that descended through it would take
  // "precious" along, which the read after the removal would show.
  ASSERT_TRUE(fm_.createSymbolicLink(at("tree/link"), at("keep")));
  Error error;
  EXPECT_TRUE(fm_.removeItem(at("tree"), &error));
  EXPECT_FALSE(fm_.fileExists(at("tree")));
  EXPECT_EQ(read("keep/precious"), "x");
  EXPECT_FALSE(fm_.removeItem(at("tree"), &error));
  EXPECT_TRUE(error.is(kCocoaErrorDomain, kFileNoSuchFileError));
  EXPECT_EQ(*error.userInfo().get(kFilePathErrorKey).string(), at("tree"));
}

TEST_F(FileManagerTest, MovesAndCopies) {
  ASSERT_TRUE(fm_.createDirectory(at("src/inner"), true, nullptr, 0750));
  write("src/inner/page.tiff", "pixels");
  ASSERT_TRUE(fm_.setPosixPermissions(at("src/inner/page.tiff"), 0640));
  // The half second makes the later date comparison sensitive to a copy that keeps whole seconds
  // only.
  ASSERT_TRUE(fm_.setModificationDate(at("src/inner/page.tiff"), Date::fromUnixTime(1000000000.5)));
  ASSERT_TRUE(fm_.createSymbolicLink(at("src/link"), "inner/page.tiff"));
  Error error;
  ASSERT_TRUE(fm_.copyItem(at("src"), at("copy"), &error)) << error.description();
  EXPECT_EQ(read("copy/inner/page.tiff"), "pixels");
  EXPECT_EQ(modeOf(at("copy/inner/page.tiff")), 0640u);
  EXPECT_EQ(modeOf(at("copy/inner")), 0750u);
  EXPECT_EQ(fm_.attributesOfItem(at("copy/inner/page.tiff"))->modificationDate,
            fm_.attributesOfItem(at("src/inner/page.tiff"))->modificationDate);
  // The link is copied with its text unchanged, so the relative target now resolves inside the
  // copy.
  EXPECT_EQ(fm_.destinationOfSymbolicLink(at("copy/link")), "inner/page.tiff");
  // Different identities show that the copy is a new file and not a second hard link to the
  // source.
  EXPECT_NE(fm_.fileIdentity(at("copy/inner/page.tiff")), fm_.fileIdentity(at("src/inner/page.tiff")));
  // Neither copies nor moves replace what exists.
  EXPECT_FALSE(fm_.copyItem(at("src"), at("copy"), &error));
  EXPECT_TRUE(error.is(kCocoaErrorDomain, kFileWriteFileExistsError));
  EXPECT_FALSE(fm_.moveItem(at("src"), at("copy"), &error));
  EXPECT_TRUE(error.is(kCocoaErrorDomain, kFileWriteFileExistsError));
  EXPECT_FALSE(fm_.copyItem(at("missing"), at("new"), &error));
  // A missing source gives a read error when copying, but kFileNoSuchFileError when moving, as the
  // last check here shows.
  EXPECT_TRUE(error.is(kCocoaErrorDomain, kFileReadNoSuchFileError));
  auto before = fm_.fileIdentity(at("src/inner/page.tiff"));
  ASSERT_TRUE(fm_.moveItem(at("src"), at("moved"), &error));
  EXPECT_FALSE(fm_.fileExists(at("src")));
  // The same identity after the move means the file itself was renamed, not copied and then
  // deleted.
  EXPECT_EQ(fm_.fileIdentity(at("moved/inner/page.tiff")), before);
  EXPECT_FALSE(fm_.moveItem(at("src"), at("again"), &error));
  EXPECT_TRUE(error.is(kCocoaErrorDomain, kFileNoSuchFileError));
}

TEST_F(FileManagerTest, CopyOfUnreadableTreeLeavesNothingBehind) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  ASSERT_TRUE(fm_.createDirectory(at("src"), false));
  write("src/a", "x");
  write("src/secret", "x");
  // Permissions are taken away after the contents are written; with mode 0 in place first, an
  // ordinary user could not open the file for writing.
  ASSERT_TRUE(fm_.setPosixPermissions(at("src/secret"), 0));
  Error error;
  EXPECT_FALSE(fm_.copyItem(at("src"), at("dst"), &error));
  EXPECT_TRUE(error.is(kCocoaErrorDomain, kFileReadNoPermissionError));
  EXPECT_FALSE(fm_.fileExists(at("dst")));
}

// Unlike the unreadable tree, this case holds for root too, because a named pipe is refused for
// its kind and not its permissions. The error names the pipe deep in the source, not the folder
// passed to copyItem.
TEST_F(FileManagerTest, CopyOfUncopyableItemLeavesNothingBehind) {
  ASSERT_TRUE(fm_.createDirectory(at("src/sub"), true));
  write("src/sub/a", "x");
  ASSERT_EQ(mkfifo(at("src/sub/pipe").c_str(), 0600), 0);
  Error error;
  EXPECT_FALSE(fm_.copyItem(at("src"), at("dst"), &error));
  EXPECT_TRUE(error.is(kCocoaErrorDomain, kFileReadUnknownError));
  EXPECT_EQ(*error.userInfo().get(kFilePathErrorKey).string(), at("src/sub/pipe"));
  EXPECT_FALSE(fm_.fileExists(at("dst")));
}

TEST_F(FileManagerTest, AttributesAndIdentity) {
  write("f", "12345");
  ASSERT_TRUE(fm_.setPosixPermissions(at("f"), 0604));
  ASSERT_TRUE(fm_.setModificationDate(at("f"), Date::fromUnixTime(1234567890)));
  ASSERT_TRUE(fm_.createSymbolicLink(at("l"), "f"));
  auto a = fm_.attributesOfItem(at("f"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->type, FileType::Regular);
  EXPECT_EQ(a->size, 5u);
  EXPECT_EQ(a->posixPermissions, 0604u);
  EXPECT_EQ(a->ownerAccountID, geteuid());
  EXPECT_DOUBLE_EQ(a->modificationDate.timeIntervalSince1970(), 1234567890.0);
  auto l = fm_.attributesOfItem(at("l"));
  ASSERT_TRUE(l);
  EXPECT_EQ(l->type, FileType::SymbolicLink);
  // Identity follows links by default, so the link and its target compare equal; passing false
  // asks for the link's own.
  EXPECT_EQ(fm_.fileIdentity(at("l")), a->identity);
  EXPECT_NE(fm_.fileIdentity(at("l"), false), a->identity);
  EXPECT_EQ(fm_.fileIdentity(at("missing")), std::nullopt);
  Error error;
  EXPECT_FALSE(fm_.attributesOfItem(at("missing"), &error));
  EXPECT_TRUE(error.is(kCocoaErrorDomain, kFileReadNoSuchFileError));
}

TEST_F(FileManagerTest, RootVolume) {
  EXPECT_TRUE(fm_.isOnRootVolume("/"));
  EXPECT_FALSE(fm_.isOnRootVolume(at("missing")));
  EXPECT_FALSE(fm_.isOnRootVolume(""));
  struct stat proc, root;
  // The /proc check runs only where /proc really is a different device from the root, so the test
  // still passes on a system without that mount.
  if (stat("/proc/self", &proc) == 0 && stat("/", &root) == 0 && proc.st_dev != root.st_dev) {
    EXPECT_FALSE(fm_.isOnRootVolume("/proc/self"));
  }
}

TEST_F(FileManagerTest, CreateFileReplacesContents) {
  write("f", "long contents");
  write("f", "short");
  // Without truncation the second write would leave the old tail behind and read back as
  // "shortcontents".
  EXPECT_EQ(read("f"), "short");
  // Empty data still creates the file.
  ASSERT_TRUE(fm_.createFile(at("g"), {}, nullptr, 0600));
  EXPECT_EQ(modeOf(at("g")), 0600u);
  Error error;
  // Parent folders are not created for a new file. The code differs from the one for reading a
  // missing file, checked last.
  EXPECT_FALSE(fm_.createFile(at("no/such/f"), {}, &error));
  EXPECT_TRUE(error.is(kCocoaErrorDomain, kFileNoSuchFileError));
  EXPECT_FALSE(fm_.contentsOfFile(at("none"), &error));
  EXPECT_TRUE(error.is(kCocoaErrorDomain, kFileReadNoSuchFileError));
}

}  // namespace

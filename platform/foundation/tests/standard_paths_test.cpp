// The XDG mapping of the standard folders and the private per-user folders,
// with a temporary HOME and XDG variables.
#include "foundation/standard_paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

using namespace foundation;
namespace sp = foundation::standard_paths;

namespace {

// Checks the path strings and folders that the standard-folder functions return when the
// environment alone decides them. The fixture saves and clears the variables listed here, points
// HOME at a fresh folder under /tmp, and puts everything back after the test. Each test then sets
// the variables it is about, calls the functions and compares the results. The functions read the
// environment on every call, so a test can change a variable halfway and ask again. A variable
// that a test sets has to be in this list, or its value would leak into later tests of the same
// process.
const char* const kVariables[] = {"HOME",           "XDG_DATA_HOME",   "XDG_CACHE_HOME", "XDG_CONFIG_HOME",
                                  "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "TMPDIR",         "QX_SYSTEM_ROOT"};

class StandardPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing matters as much as saving: an XDG variable from the developer's own session would
    // otherwise override the HOME defaults under test. A variable that was not set gets no entry
    // in saved_, which is how TearDown knows to unset it again.
    for (const char* name : kVariables) {
      if (const char* v = getenv(name)) saved_[name] = v;
      unsetenv(name);
    }
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/qx-sp-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    root_ = tmpl;
    home_ = root_ + "/home";
    ASSERT_EQ(mkdir(home_.c_str(), 0700), 0);
    setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    // remove_all needs read, write and search permission on the root folder to empty it, so the
    // owner's rights are restored first.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(root_);
    for (const char* name : kVariables) {
      auto it = saved_.find(name);
      if (it == saved_.end()) unsetenv(name);
      else setenv(name, it->second.c_str(), 1);
    }
  }

  // Holds only the variables that were set before the test. One that was set to empty has an entry
  // with an empty value, so it is restored as empty and not unset.
  std::map<std::string, std::string> saved_;
  std::string root_;
  std::string home_;
};

TEST_F(StandardPathsTest, DefaultsFollowHome) {
  EXPECT_EQ(sp::homeDirectory(), home_);
  EXPECT_EQ(sp::applicationSupportDirectory(), home_ + "/.local/share");
  EXPECT_EQ(sp::cachesDirectory(), home_ + "/.cache");
  EXPECT_EQ(sp::preferencesDirectory(), home_ + "/.config");
  EXPECT_EQ(sp::logsDirectory(), home_ + "/.local/state");
  EXPECT_EQ(sp::picturesDirectory(), home_ + "/Pictures");
  EXPECT_EQ(sp::groupContainerDirectory("Q7XM3KD2VA.ScanToComputerAppGroup"),
            home_ + "/.local/share/group-containers/Q7XM3KD2VA.ScanToComputerAppGroup");
  // Read again on each call.
  setenv("HOME", "/elsewhere", 1);
  // The new HOME shows up at once, without any reset call. The folder does not exist, so the
  // function only builds the string and does not need the folder on disk.
  EXPECT_EQ(sp::cachesDirectory(), "/elsewhere/.cache");
}

TEST_F(StandardPathsTest, XdgVariablesWinWhenAbsolute) {
  // The trailing slash is deliberate: it is dropped from the result, so the group container below
  // reads "/x/data/group-containers/G.id" with no double slash.
  setenv("XDG_DATA_HOME", "/x/data/", 1);
  setenv("XDG_CACHE_HOME", "/x/cache", 1);
  setenv("XDG_CONFIG_HOME", "/x/config", 1);
  setenv("XDG_STATE_HOME", "/x/state", 1);
  EXPECT_EQ(sp::applicationSupportDirectory(), "/x/data");
  EXPECT_EQ(sp::cachesDirectory(), "/x/cache");
  EXPECT_EQ(sp::preferencesDirectory(), "/x/config");
  EXPECT_EQ(sp::logsDirectory(), "/x/state");
  EXPECT_EQ(sp::groupContainerDirectory("G.id"), "/x/data/group-containers/G.id");
  // Relative values are ignored.
  setenv("XDG_CACHE_HOME", "relative/cache", 1);
  // A relative value counts as unset: the result is the HOME default, not a path based on the
  // current folder.
  EXPECT_EQ(sp::cachesDirectory(), home_ + "/.cache");
}

TEST_F(StandardPathsTest, GroupIdentifiersCannotNameOtherFolders) {
  // An empty name or "." would give the group-containers folder itself, ".." its parent, and a
  // slash would reach other levels. A control character such as the newline is refused too.
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\nb"}) EXPECT_EQ(sp::groupContainerDirectory(bad), std::nullopt);
  // Only the exact names "." and ".." are special; a longer name that merely starts with dots is
  // an ordinary folder name.
  EXPECT_TRUE(sp::groupContainerDirectory("..a"));
}

TEST_F(StandardPathsTest, PicturesFromUserDirs) {
  std::string config = root_ + "/config";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  std::filesystem::create_directories(config);
  {
    // The inner block closes the stream, which flushes the text to disk before picturesDirectory
    // reads it. Each later block opens the same file again and truncates it, so only one setting
    // is in force at a time.
    std::ofstream out(config + "/user-dirs.dirs");
    out << "# written by xdg-user-dirs-update\n"
           "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
           "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
  }
  // $HOME in the value is replaced by the current HOME, and the comment line and the desktop entry
  // are passed over.
  EXPECT_EQ(sp::picturesDirectory(), home_ + "/Bilder");
  {
    std::ofstream out(config + "/user-dirs.dirs");
    out << "XDG_PICTURES_DIR=\"/srv/pics/My \\\"Best\\\"\"\n";
  }
  // An absolute path is taken without HOME, and each backslash-escaped quote becomes a plain
  // quote.
  EXPECT_EQ(sp::picturesDirectory(), "/srv/pics/My \"Best\"");
  {
    std::ofstream out(config + "/user-dirs.dirs");
    out << "XDG_PICTURES_DIR=\"relative/pics\"\n";
  }
  // A relative entry is treated like a missing one and gives the default Pictures folder.
  EXPECT_EQ(sp::picturesDirectory(), home_ + "/Pictures");
}

TEST_F(StandardPathsTest, SystemPathsMoveWithTheRoot) {
  // SetUp has cleared QX_SYSTEM_ROOT, so this first call shows the built-in root.
  EXPECT_EQ(sp::systemPath("/Library/Logs/qx"), std::string(sp::kDefaultSystemRoot) + "/Library/Logs/qx");
  setenv("QX_SYSTEM_ROOT", root_.c_str(), 1);
  EXPECT_EQ(sp::systemRoot(), root_);
  EXPECT_EQ(sp::systemPath("/Library/Logs/qx/Ledgora.log"), root_ + "/Library/Logs/qx/Ledgora.log");
  EXPECT_EQ(sp::systemPath("/Users/Shared/QX/QX Event Store"), root_ + "/Users/Shared/QX/QX Event Store");
  // Parent steps cannot climb out of the root: both ".." are dropped at the top, and "etc/passwd"
  // lands below root_.
  EXPECT_EQ(sp::systemPath("/../../etc/passwd"), root_ + "/etc/passwd");
  // The root path alone gives the root folder without a trailing slash.
  EXPECT_EQ(sp::systemPath("/"), root_);
}

TEST_F(StandardPathsTest, RuntimeFolderIsCreatedPrivate) {
  std::string runtime = root_ + "/run";
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  Error error;
  auto folder = sp::runtimeDirectory(&error);
  ASSERT_TRUE(folder) << error.description();
  EXPECT_EQ(*folder, runtime);
  struct stat st;
  // lstat reports on the entry itself and would show a symbolic link as a link, where stat would
  // follow it.
  ASSERT_EQ(lstat(runtime.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(sp::runtimeDirectory());  // an existing good folder is accepted
}

TEST_F(StandardPathsTest, RuntimeFolderRefusesWrongModeSymlinkAndFile) {
  std::string open = root_ + "/open";
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  // mkdir's mode is reduced by the umask but chmod's is not, so the folder has exactly 0755 on
  // every machine.
  ASSERT_EQ(chmod(open.c_str(), 0755), 0);
  setenv("XDG_RUNTIME_DIR", open.c_str(), 1);
  Error error;
  // A folder that already exists with a wider mode is refused; the call does not tighten it to
  // 0700.
  EXPECT_FALSE(sp::runtimeDirectory(&error));
  EXPECT_EQ(error.domain(), kCocoaErrorDomain);
  EXPECT_EQ(*error.userInfo().get(kFilePathErrorKey).string(), open);

  std::string real = root_ + "/real";
  ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
  std::string link = root_ + "/link";
  // The target is a proper 0700 folder, so the link itself is the only reason left to refuse.
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  setenv("XDG_RUNTIME_DIR", link.c_str(), 1);
  EXPECT_FALSE(sp::runtimeDirectory(&error));
  EXPECT_TRUE(error.underlyingError() && error.underlyingError()->is(kPOSIXErrorDomain, ELOOP));
  EXPECT_EQ(*error.userInfo().get(kLocalizedFailureReasonErrorKey).string(), "The private folder is a symbolic link.");

  std::string file = root_ + "/file";
  // The unnamed stream is destroyed at the end of the statement, so the file is written and closed
  // before the call.
  std::ofstream(file) << "x";
  setenv("XDG_RUNTIME_DIR", file.c_str(), 1);
  EXPECT_FALSE(sp::runtimeDirectory(&error));
  EXPECT_EQ(*error.userInfo().get(kLocalizedFailureReasonErrorKey).string(), "The private folder is not a folder.");
}

TEST_F(StandardPathsTest, PrivateFolderRefusesAnotherOwner) {
  // Handing a folder to another user needs root, so the test skips itself elsewhere. The mode
  // stays 0700, which leaves the owner as the only thing wrong.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  std::string other = root_ + "/other";
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  ASSERT_EQ(chown(other.c_str(), 65534, 65534), 0);
  Error error;
  EXPECT_FALSE(sp::ensurePrivateDirectory(other, &error));
  EXPECT_EQ(*error.userInfo().get(kLocalizedFailureReasonErrorKey).string(),
            "The private folder belongs to another user.");
}

TEST_F(StandardPathsTest, TemporaryFolderIsPerUserAndPrivate) {
  setenv("TMPDIR", root_.c_str(), 1);
  auto folder = sp::temporaryDirectory();
  ASSERT_TRUE(folder);
  // The effective user id in the name keeps users who share one TMPDIR apart.
  EXPECT_EQ(*folder, root_ + "/qx-" + std::to_string(geteuid()));
  // The folder was good when it was made; opening it to everyone afterwards shows that mode is
  // checked again on each call.
  ASSERT_EQ(chmod(folder->c_str(), 0777), 0);
  EXPECT_FALSE(sp::temporaryDirectory());
}

TEST_F(StandardPathsTest, TrashFolders) {
  std::string data = root_ + "/data";
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  auto folders = sp::trashDirectories();
  // This has to be a fatal check, because front() on an empty vector is undefined.
  ASSERT_FALSE(folders.empty());
  EXPECT_EQ(folders.front(), data + "/Trash");
  std::string uid = std::to_string(getuid());
  // The order is part of the result: the user's folder inside a shared .Trash comes first, then
  // the .Trash-uid folder at the top of the volume.
  EXPECT_EQ(sp::volumeTrashDirectories("/media/usb"),
            (std::vector<std::string>{"/media/usb/.Trash/" + uid, "/media/usb/.Trash-" + uid}));
  // The root volume already ends in a slash, and the joined paths must not start with two.
  EXPECT_EQ(sp::volumeTrashDirectories("/"), (std::vector<std::string>{"/.Trash/" + uid, "/.Trash-" + uid}));
  bool hasRoot = false;
  for (auto& m : sp::mountPoints()) hasRoot = hasRoot || m == "/";
  EXPECT_TRUE(hasRoot);
}

}  // namespace

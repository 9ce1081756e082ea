// Whole-file reads, atomic writes and property-list files on real files.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/property_list.h"
#include "temp_folder.h"

using namespace foundation;

namespace {

// Writes and reads real files in a temporary folder and checks contents, permission bits and the
// names left in the folder. The small helpers look at the disk through the standard library and
// stat, so the results do not rest on the functions under test. The fixture fixes the umask, on
// which the expected modes depend. Failure tests look at the error's domain, code and path, and
// then at the old file, which must be unchanged.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Drops the file-type bits and keeps the permission, set-ID and sticky bits. The struct starts
// zeroed, so if stat fails the result is 0, which matches none of the expected modes.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Names in the folder other than the given ones: leftovers of a write.
std::vector<std::string> othersIn(const std::string& folder, std::vector<std::string> expected) {
  std::vector<std::string> others;
  for (auto& entry : std::filesystem::directory_iterator(folder)) {
    auto name = entry.path().filename().string();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) others.push_back(name);
  }
  return others;
}

// Leaves out the last argument of writeFileAtomically, whose default is to replace an existing
// file.
bool write(const std::string& path, std::string_view bytes, Error* error = nullptr, unsigned mode = 0644) {
  return writeFileAtomically(path, bytes.data(), bytes.size(), error, mode);
}

// Each test gets its own folder and a umask of 022, so the expected modes do not depend on the
// shell that starts the tests.
class FileWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.path().empty());
    // The umask belongs to the whole process, so the old one is kept for TearDown.
    previousMask_ = ::umask(022);
  }
  void TearDown() override { ::umask(previousMask_); }

  TempFolder folder_;
  mode_t previousMask_ = 0;
};

}  // namespace

TEST_F(FileWrites, NewFilesTakeTheModeExistingFilesKeepTheirs) {
  std::string path = folder_ / "settings.plist";
  Error error;
  ASSERT_TRUE(write(path, "first", &error, 0666)) << error.description();
  EXPECT_EQ(contents(path), "first");
  EXPECT_EQ(modeOf(path), 0644u);  // 0666 less the umask

  ::chmod(path.c_str(), 0600);
  // Asks for 0644, yet the 0600 of the existing file wins: replacing a private file does not make
  // it readable to others.
  ASSERT_TRUE(write(path, "second, longer", &error, 0644));
  EXPECT_EQ(contents(path), "second, longer");
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_TRUE(othersIn(folder_.path(), {"settings.plist"}).empty());

  std::string secret = folder_ / "secret";
  // Writing no bytes still creates the file, with the mode asked for.
  ASSERT_TRUE(write(secret, "", &error, 0600));
  EXPECT_EQ(modeOf(secret), 0600u);
  EXPECT_EQ(contents(secret), "");
}

TEST_F(FileWrites, WithoutReplacingAnExistingFileIsKept) {
  std::string path = folder_.path() + "/Scan.png";
  const std::string_view first = "first", second = "second";
  ASSERT_TRUE(writeFileAtomically(path, first.data(), first.size(), nullptr, 0644, /*replaceExisting=*/false));
  Error error;
  // The name is taken now, so the same call that succeeded above has to fail and leave the first
  // contents in place.
  EXPECT_FALSE(writeFileAtomically(path, second.data(), second.size(), &error, 0644, false));
  EXPECT_EQ(error.code(), kFileWriteFileExistsError);
  EXPECT_EQ(contents(path), "first");
  EXPECT_TRUE(othersIn(folder_.path(), {"Scan.png"}).empty());
}

TEST_F(FileWrites, ASymbolicLinkStaysAndItsTargetIsReplaced) {
  std::string target = folder_ / "real.plist", link = folder_ / "link.plist";
  ASSERT_TRUE(write(target, "old"));
  // The link holds a relative target, which has to be resolved against the folder of the link and
  // not the working directory.
  ASSERT_EQ(::symlink("real.plist", link.c_str()), 0);
  ASSERT_TRUE(write(link, "new"));
  // Renaming a new file onto the link's own path would have put a regular file in its place and
  // left real.plist with the old contents.
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(contents(target), "new");
}

TEST_F(FileWrites, AFailedWriteKeepsTheOldFileAndLeavesNothingBehind) {
  // The target is a folder: fails for root too.
  std::string folderTarget = folder_ / "folder";
  std::filesystem::create_directory(folderTarget);
  std::ofstream(folderTarget + "/inside") << "kept";
  Error error;
  EXPECT_FALSE(write(folderTarget, "data", &error));
  EXPECT_TRUE(error.is(kCocoaErrorDomain, kFileWriteUnknownError)) << error.description();
  EXPECT_EQ(error.userInfo().get(kFilePathErrorKey).stringValue(), folderTarget);
  ASSERT_TRUE(error.underlyingError());
  // The outer code only says that the write failed for an unlisted reason; the errno value that
  // tells why is kept in the underlying error.
  EXPECT_EQ(error.underlyingError()->code(), EISDIR);
  EXPECT_EQ(contents(folderTarget + "/inside"), "kept");

  // The data does not fit the file-size limit (also binding for root): the
  // write fails half-way, in a child so the limit stays there.
  std::string path = folder_ / "old.plist";
  ASSERT_TRUE(write(path, "the old contents"));
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit code alone. It leaves with _exit, so the destructors and
  // exit handlers copied from the parent do not run a second time.
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // By default SIGXFSZ would kill the child at the limit. With the signal ignored, writing
    // beyond 4096 bytes returns an error instead, and the 1048576 bytes below are sure to get
    // there.
    rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string big(1 << 20, 'x');
    Error childError;
    bool ok = write(path, big, &childError);
    ::_exit(ok ? 1 : childError.is(kCocoaErrorDomain, kFileWriteUnknownError) &&
                         childError.userInfo().get(kFilePathErrorKey).stringValue() == path
                     ? 0
                     : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // WEXITSTATUS means something only after a normal exit, so a child ended by a signal has to be
  // caught first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the write succeeded, 2: wrong error";
  EXPECT_EQ(contents(path), "the old contents");
  EXPECT_TRUE(othersIn(folder_.path(), {"folder", "old.plist"}).empty());
}

TEST_F(FileWrites, ErrorsNameThePathAndTheKindOfFailure) {
  struct Case {
    std::string path;
    // One cause has two codes, depending on whether the file was being written or read.
    std::int64_t writeCode;
    std::int64_t readCode;
  };
  // The first path fails because its parent folder does not exist, the second because a name of
  // 300 bytes is over the 255 that Linux file systems usually allow.
  const Case cases[] = {
      {folder_ / "missing/file", kFileNoSuchFileError, kFileReadNoSuchFileError},
      {folder_ / std::string(300, 'n'), kFileWriteInvalidFileNameError, kFileReadInvalidFileNameError},
  };
  for (const auto& c : cases) {
    Error error;
    EXPECT_FALSE(write(c.path, "x", &error));
    EXPECT_TRUE(error.is(kCocoaErrorDomain, c.writeCode)) << error.description();
    EXPECT_EQ(error.userInfo().get(kFilePathErrorKey).stringValue(), c.path);
    // Cleared, so that the read cannot pass on what the failed write left here.
    error = Error();
    EXPECT_FALSE(readFileContents(c.path, &error));
    EXPECT_TRUE(error.is(kCocoaErrorDomain, c.readCode)) << error.description();
    EXPECT_EQ(error.userInfo().get(kFilePathErrorKey).stringValue(), c.path);
  }
  Error error;
  EXPECT_FALSE(readFileContents(folder_.path(), &error));
  EXPECT_EQ(error.domain(), kCocoaErrorDomain);
}

TEST_F(FileWrites, PropertyListFilesRoundTripAndReportCorruption) {
  Value value(Dictionary{{"name", "Scanner"}, {"pages", Array{1, 2}}});
  // Both rounds use the same path, so the second replaces an XML file with a binary one.
  for (auto format : {PropertyListFormat::XML, PropertyListFormat::Binary}) {
    std::string path = folder_ / "settings.plist";
    Error error;
    ASSERT_TRUE(writePropertyListFile(path, value, format, &error)) << error.description();
    PropertyListFormat found{};
    // The reader is not told the format; it works it out from the file and reports it in found.
    auto back = readPropertyListFile(path, &error, &found);
    ASSERT_TRUE(back) << error.description();
    EXPECT_EQ(*back, value);
    EXPECT_EQ(found, format);
    auto bytes = readFileContents(path);
    ASSERT_TRUE(bytes);
    // The file holds exactly the bytes of the in-memory writer, with nothing added around them.
    EXPECT_EQ(*bytes, *writePropertyList(value, format));
  }
  // A value that cannot be written leaves the old file alone.
  std::string path = folder_ / "settings.plist";
  Error error;
  // An empty Value inside an array has no property-list form, so the writing fails before the file
  // is replaced.
  EXPECT_FALSE(writePropertyListFile(path, Value(Array{Value()}), PropertyListFormat::XML, &error));
  EXPECT_TRUE(error.is(kCocoaErrorDomain, kPropertyListWriteInvalidError));
  // This is the binary file from the last round of the loop, still readable and equal.
  EXPECT_EQ(*readPropertyListFile(path), value);

  // Well-formed XML, but the key has no value. The stream is a temporary and closes at the end of
  // the statement, so the text is on disk before the read.
  std::ofstream(folder_ / "broken.plist") << "<plist><dict><key>a</key></dict></plist>";
  EXPECT_FALSE(readPropertyListFile(folder_ / "broken.plist", &error));
  EXPECT_TRUE(error.is(kCocoaErrorDomain, kPropertyListReadCorruptError));
  EXPECT_EQ(error.userInfo().get(kFilePathErrorKey).stringValue(), folder_ / "broken.plist");
}

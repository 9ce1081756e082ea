// Checked reads: a plain file is read; links, FIFOs, folders, files that are
// too large and missing files are refused with the reason, without waiting.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/checked_file.h"
#include "testsupport/testsupport.h"

TEST(CheckedFile, ReadsOnlyAPlainFileOfItsOwnerWithinTheSize) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "plain", "hello");
  ASSERT_EQ(::symlink((dir / "plain").c_str(), (dir / "link").c_str()), 0);
  // Nobody opens the other end of the FIFO, so an ordinary blocking open for reading would hang
  // the test here.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

  // The limit is inclusive: "hello" has 5 bytes and is read with a limit of 5, while the table
  // below refuses it with 4.
  auto bytes = foundation::readCheckedFile(dir / "plain", 5);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "hello");

  struct Case {
    std::string name;
    std::size_t limit;
    std::int64_t code;
  };
  // The limit of 100 is far above the 5 bytes behind the link, so size cannot be why it is
  // refused. The empty name stands for the folder itself.
  for (const Case& c : {Case{"link", 100, foundation::kFileReadInvalidFileNameError},
                        Case{"fifo", 100, foundation::kFileReadInvalidFileNameError},
                        Case{"", 100, foundation::kFileReadInvalidFileNameError},
                        Case{"plain", 4, foundation::kFileReadCorruptFileError},
                        Case{"missing", 100, foundation::kFileReadNoSuchFileError}}) {
    // A new error for each case keeps a code from the case before from passing for this one.
    foundation::Error error;
    EXPECT_FALSE(foundation::readCheckedFile(dir / c.name, c.limit, &error)) << c.name;
    EXPECT_EQ(error.code(), c.code) << c.name;
    EXPECT_EQ(error.userInfo().get(foundation::kFilePathErrorKey).stringValue(), dir / c.name);
  }
}

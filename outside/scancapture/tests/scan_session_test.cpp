// Session folders: held while their owner lives, found again once it is gone,
// and removed only when no page is left in them.
#include "scancapture/SCPScanSession.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>

#include "foundation/standard_paths.h"
#include "testsupport/testsupport.h"

namespace {

class ScanSessionTest : public ::testing::Test {
 protected:
  testsupport::TempDir tmp{"qx-sessions"};
  testsupport::ScopedEnv tmpdir{"TMPDIR", tmp.path()};

  std::vector<std::string> abandonedFolders(const std::string& owner) {
    std::vector<std::string> out;
    for (const auto& s : SCPScanSession::abandonedSessions(owner)) out.push_back(s->directory());
    return out;
  }
};

TEST_F(ScanSessionTest, AFolderIsAbandonedOnlyOnceItsHolderIsGone) {
  foundation::Dictionary info{{"DestinationDirectory", "/somewhere"}};
  auto session = SCPScanSession::create("com.qx.tolvane", info);
  ASSERT_TRUE(session);
  std::string folder = session->directory();
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(std::filesystem::exists(folder + "/" + SCPScanSession::kManifestName));
  EXPECT_TRUE(session->pageFiles().empty()) << "the manifest is no page";

  // Held: another look (even from this process) leaves it alone.
  EXPECT_TRUE(abandonedFolders("com.qx.tolvane").empty());
  testsupport::writeFile(folder + "/Scan_1.tiff", "page");
  session.reset();  // as when its process dies, even by kill -9: the lock goes with it

  auto found = SCPScanSession::abandonedSessions("com.qx.tolvane");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->directory(), folder);
  EXPECT_EQ(found[0]->info().get("DestinationDirectory").stringValue(), "/somewhere");
  EXPECT_EQ(found[0]->pageFiles(), std::vector<std::string>{folder + "/Scan_1.tiff"});
  // Held by whoever found it: a second search does not hand it out again.
  EXPECT_TRUE(abandonedFolders("com.qx.tolvane").empty());
  // Another program's sessions are not ours to take, unless nothing is in
  // them.
  found.clear();
  EXPECT_TRUE(abandonedFolders("com.qx.lumiro").empty());
  std::filesystem::remove(folder + "/Scan_1.tiff");
  EXPECT_EQ(abandonedFolders("com.qx.lumiro"), std::vector<std::string>{folder});
}

TEST_F(ScanSessionTest, AManifestItsProcessDiedWritingCountsToo) {
  auto base = foundation::standard_paths::temporaryDirectory();
  ASSERT_TRUE(base);
  std::string folder = *base + "/QXScanSession-half";
  testsupport::makeDirectories(folder, 0700);
  testsupport::writeFile(folder + "/.qx-session.plist.new", "<?xml version=\"1.0\"?><plist><dict><key>Ow");
  EXPECT_EQ(abandonedFolders("com.qx.tolvane"), std::vector<std::string>{folder});
}

TEST_F(ScanSessionTest, FoldersWithoutAManifestCountOnceTheyAreOld) {
  auto base = foundation::standard_paths::temporaryDirectory();
  ASSERT_TRUE(base);
  std::string fresh = *base + "/QXScanSession-fresh", old = *base + "/QXScanSession-old";
  testsupport::makeDirectories(fresh, 0700);
  testsupport::makeDirectories(old, 0700);
  struct utimbuf times {1000, 1000};
  ASSERT_EQ(::utime(old.c_str(), &times), 0);
  // Not a session at all, and a link planted in the folder's place.
  testsupport::makeDirectories(*base + "/Other", 0700);
  std::filesystem::create_directory_symlink(old, *base + "/QXScanSession-link");
  EXPECT_EQ(abandonedFolders("com.qx.tolvane"), std::vector<std::string>{old});
}

TEST_F(ScanSessionTest, AFolderGoesOnlyWithoutPages) {
  auto session = SCPScanSession::create("com.qx.tolvane", {});
  ASSERT_TRUE(session);
  std::string folder = session->directory();
  testsupport::writeFile(folder + "/Scan_1.tiff", "page");
  testsupport::writeFile(folder + "/.Scan 2.tiff.Ab12Cd", "half a page");
  EXPECT_FALSE(SCPScanSession::removeFolderIfEmpty(folder));
  EXPECT_TRUE(std::filesystem::exists(folder + "/Scan_1.tiff"));
  std::filesystem::remove(folder + "/Scan_1.tiff");
  EXPECT_TRUE(session->removeIfEmpty());
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(SCPScanSession::removeFolderIfEmpty(folder)) << "a folder that is gone is no failure";
}

}  // namespace

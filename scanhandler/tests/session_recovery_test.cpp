// The pages of interrupted scans at start: whole pages reach their task's
// folder (or the Pictures folder when that is gone), pages never finished are
// removed with their session folders, and pages that cannot be moved stay
// where the report says.
#include <sys/stat.h>

#include "scanhandler/SHScanSessionRecovery.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "imaging/image_file.h"
#include "log_recorder.h"
#include "scancapture/SCPScanSession.h"
#include "testsupport/testsupport.h"

namespace {

class SessionRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::makeDirectories(taskFolder()); }

  std::string taskFolder() const { return home.root() + "/Scans"; }
  std::string pictures() const { return home.home() + "/Pictures"; }

  // A session left by a run that died: a whole page, an empty name a page
  // had taken, and the temporary file of a page being written.
  std::string abandonedSession(const std::string& destination) {
    auto session = SCPScanSession::create("com.qx.tolvane", {{kSHSessionDestinationKey, destination},
                                                            {kSHSessionDeviceURLKey, "usb://QX/Brindle?serial=B1"},
                                                            {kSHSessionActionIDKey, "ScanToFile"}});
    EXPECT_TRUE(session);
    std::string folder = session->directory();
    auto bitmap = imaging::Bitmap::create(8, 8, imaging::PixelFormat::RGB);
    EXPECT_TRUE(imaging::writeImage(folder + "/Scan_20250101_000000_000_0000.tiff", {*bitmap, {}}));
    testsupport::writeFile(folder + "/Scan 2.tiff", "");
    testsupport::writeFile(folder + "/.Scan 2.tiff.Xy12Ab", "half a page");
    return folder;  // the session object goes: as if its process was killed
  }

  std::vector<std::string> names(const std::string& folder) const {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  testsupport::TempHome home;
  testsupport::ScopedEnv tmp{"TMPDIR", home.root()};
};

TEST_F(SessionRecoveryTest, WholePagesReachTheTaskFolderAndUnfinishedOnesGo) {
  std::string folder = abandonedSession(taskFolder());
  // A file of that name is already there: the page takes the next name.
  testsupport::writeFile(taskFolder() + "/Scan_20250101_000000_000_0000.tiff", "the user's own");
  shtest::clearLoggedLines();
  auto outcome = SHScanSessionRecovery::recoverAbandonedScanSessions("com.qx.tolvane");
  EXPECT_EQ(outcome.sessions, 1u);
  EXPECT_EQ(outcome.recovered, 1u);
  EXPECT_EQ(outcome.discarded, 1u);
  EXPECT_EQ(outcome.kept, 0u);
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(names(taskFolder()),
            (std::vector<std::string>{"Scan_20250101_000000_000_0000 1.tiff", "Scan_20250101_000000_000_0000.tiff"}));
  EXPECT_TRUE(imaging::readImage(taskFolder() + "/Scan_20250101_000000_000_0000 1.tiff"));
  // A session without the task's output parameters gives its page itself,
  // with the modes of a saved file (no longer private to the scan).
  struct stat st {};
  ASSERT_EQ(::stat((taskFolder() + "/Scan_20250101_000000_000_0000 1.tiff").c_str(), &st), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~mask);
  EXPECT_TRUE(shtest::logged(4, "1 page(s) of an interrupted scan were saved in '" + taskFolder() + "'"));
  // Nothing is left for a second start.
  EXPECT_EQ(SHScanSessionRecovery::recoverAbandonedScanSessions("com.qx.tolvane").sessions, 0u);
}

TEST_F(SessionRecoveryTest, AGoneTaskFolderSendsThePagesToPictures) {
  std::string folder = abandonedSession(home.root() + "/Gone");
  auto outcome = SHScanSessionRecovery::recoverAbandonedScanSessions("com.qx.tolvane");
  EXPECT_EQ(outcome.recovered, 1u);
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(names(pictures()), std::vector<std::string>{"Scan_20250101_000000_000_0000.tiff"});
}

TEST_F(SessionRecoveryTest, PagesThatCannotBeMovedStayAndAreReported) {
  std::string folder = abandonedSession(home.root() + "/Gone");
  // No folder can take them: Pictures is a file.
  testsupport::writeFile(pictures(), "not a folder");
  shtest::clearLoggedLines();
  auto outcome = SHScanSessionRecovery::recoverAbandonedScanSessions("com.qx.tolvane");
  EXPECT_EQ(outcome.kept, 1u);
  EXPECT_EQ(outcome.discarded, 1u);
  EXPECT_EQ(names(folder), (std::vector<std::string>{".Scan 2.tiff.Xy12Ab", ".qx-session.plist",
                                                     "Scan_20250101_000000_000_0000.tiff"}));
  EXPECT_TRUE(shtest::logged(3, "1 page(s) of an interrupted scan stay in '" + folder + "'"));
}

TEST_F(SessionRecoveryTest, SessionsOfRunningProgramsAndOtherProgramsAreLeftAlone) {
  auto running = SCPScanSession::create("com.qx.tolvane", {{kSHSessionDestinationKey, taskFolder()}});
  ASSERT_TRUE(running);
  testsupport::writeFile(running->directory() + "/Scan_1.tiff", "being scanned");
  auto other = SCPScanSession::create("com.qx.lumiro", {});
  ASSERT_TRUE(other);
  std::string otherFolder = other->directory();
  testsupport::writeFile(otherFolder + "/Scan_2.tiff", "Lumiro's own");
  other.reset();
  auto outcome = SHScanSessionRecovery::recoverAbandonedScanSessions("com.qx.tolvane");
  EXPECT_EQ(outcome.sessions, 0u);
  EXPECT_TRUE(std::filesystem::exists(running->directory() + "/Scan_1.tiff"));
  EXPECT_TRUE(std::filesystem::exists(otherFolder + "/Scan_2.tiff"));
}

}  // namespace

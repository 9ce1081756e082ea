// The crash-restore cache across processes: a program holding pages from
// real TIFFs writes its cache on an auto-advancing clock and is killed with
// SIGKILL at many moments; the file always reads whole, and the next run
// offers the pages and brings back those whose files remain, in adding order.
#include <dirent.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "appkit/tests/drawing_fixture.h"
#include "foundation/property_list.h"
#include "foundation/standard_paths.h"
#include "imaging/image_file.h"
#include "lumiro/pages/SCCacheManager.h"
#include "lumiro/pages/URLAdditions.h"
#include "testsupport/testsupport.h"

using ::testing::ElementsAreArray;

namespace {

std::vector<std::string> hiddenFilesIn(const std::string& folder) {
  std::vector<std::string> found;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] == '.' && std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        found.push_back(e->d_name);
    closedir(d);
  }
  return found;
}

TEST(CrashRestoreTest, AKilledWriterLeavesAWholeFileAndTheNextRunRestoresItsPages) {
  testsupport::TempDir dir{"pages-crash"};
  std::vector<std::string> files;
  for (int i = 0; i < 4; ++i) {
    files.push_back(dir / ("page" + std::to_string(i) + ".tiff"));
    ASSERT_TRUE(imaging::writeImage(files.back(), imaging::Image{appkit::testing::solidBitmap(40, 30, {9, 99, 199, 255}), {}}));
  }
  const std::string folder = foundation::standard_paths::cachesDirectory() + "/cache_probe";
  const std::string cacheFile = folder + "/ScanAttribute";
  ::unlink(cacheFile.c_str());

  std::vector<std::string> argv{CACHE_PROBE, "write"};
  argv.insert(argv.end(), files.begin(), files.end());
  std::mt19937 random(21);
  int lastRound = 0;
  for (int kill = 0; kill < 12; ++kill) {
    auto probe = testsupport::startPeer(argv, dir / ("probe" + std::to_string(kill) + ".out"), "ready");
    ASSERT_TRUE(probe.started());
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
    probe.kill(9);
    ASSERT_TRUE(probe.wait(std::chrono::seconds(10)));

    // A whole array of the four pages, in adding order, one round's values.
    foundation::Error error;
    auto value = foundation::readPropertyListFile(cacheFile, &error);
    ASSERT_TRUE(value) << kill << ": " << error.description();
    ASSERT_TRUE(value->array()) << kill;
    ASSERT_EQ(value->array()->size(), 4u) << kill;
    std::vector<std::string> order;
    std::set<double> rounds;
    for (const auto& entry : *value->array()) {
      const auto& d = *entry.dictionary();
      auto url = sd_URLByResolvingSecureBookmarkData(*d.get("originalImagePath").data());
      ASSERT_TRUE(url);
      order.push_back(url->path());
      rounds.insert(d.get("imageProcess").dictionary()->get("CIExposureAdjust").doubleValue());
    }
    EXPECT_THAT(order, ElementsAreArray(files)) << kill;
    ASSERT_EQ(rounds.size(), 1u) << kill;
    lastRound = static_cast<int>(*rounds.begin());
    EXPECT_GE(lastRound, 1);
  }

  // The next run: one file has gone since.
  ASSERT_EQ(::unlink(files[2].c_str()), 0);
  auto restored = testsupport::run({CACHE_PROBE, "restore"});
  ASSERT_EQ(restored.exitCode, 0) << restored.output;
  std::istringstream lines(restored.output);
  std::string line;
  std::vector<std::string> got;
  while (std::getline(lines, line)) got.push_back(line);
  const std::string round = " " + std::to_string(lastRound);
  EXPECT_THAT(got, ElementsAreArray({std::string("offer yes"), files[0] + round, files[1] + round, files[3] + round}));
  EXPECT_TRUE(hiddenFilesIn(folder).empty());  // no temporary file left behind
  // Declined afterwards: the file is gone, the pages (outside the scan folders) stay.
  EXPECT_FALSE(testsupport::fileExists(cacheFile));
  EXPECT_TRUE(testsupport::fileExists(files[0]));
}

}  // namespace

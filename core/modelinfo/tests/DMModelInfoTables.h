// A test fixture with a core table of its own: records written by the
// writer into a temporary folder, installed as the core table, and a fresh
// shared manager over it; tables registered at run time are written the same
// way.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/modelinfo/ADMModelInfoManager.h"
#include "core/modelinfo/detail/DMModelInfoTesting.h"
#include "core/modelinfo/tests/DMModelInfoTestSupport.h"

namespace dmtest {

inline std::string xml(const std::string& body) { return "<?xml version=\"1.0\"?>\n" + body; }

inline std::string plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
}

class ModelInfoTables : public ::testing::Test {
 protected:
  testsupport::TempDir dir{"qx-modelinfo"};

  // Writes the core table and makes a new shared manager over it.
  void installCore(const std::vector<DMModelInfoRecord>& records) {
    writeDatabase(records, dir / "core/core");
    DMSetCoreInfoDataPathForTesting(dir / "core/core.dmi");
    DMResetModelInfoManagerForTesting();
  }
  void TearDown() override {
    DMResetModelInfoManagerForTesting();
    DMSetCoreInfoDataPathForTesting(std::nullopt);
  }

  // A stored database at path + ".dmi".
  void writeDatabase(const std::vector<DMModelInfoRecord>& records, const std::string& path) {
    testsupport::makeDirectories(foundation::path::deletingLastPathComponent(path));
    std::string error;
    ASSERT_TRUE(DMWritePlainDatabase(records, path + ".sqlite", &error)) << error;
    storeDatabase(path + ".sqlite", path + ".dmi");
  }
  void writeFolder(const std::vector<DMModelInfoRecord>& records, const std::string& folder) {
    std::string error;
    ASSERT_TRUE(DMWriteTableFolder(records, folder, &error)) << error;
  }

  std::shared_ptr<ADMPrivateModelInfoManager> manager() { return ADMPrivateModelInfoManager::sharedManager(); }
};

}  // namespace dmtest

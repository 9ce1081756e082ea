// Core's own core table, as the build writes it from records/ into Core's
// framework bundle.
#include <gtest/gtest.h>

#include "core/modelinfo/ADMInfoSQLManager.h"
#include "core/modelinfo/ADMModelInfoImp.h"
#include "core/modelinfo/ADMModelInfoManager.h"
#include "core/modelinfo/detail/DMModelInfoTesting.h"

namespace {

// Checks the core table in Core's framework bundle: its place, its families, and the defaults a
// model gets from it. The fixture drops the shared manager before and after each test, so none is
// carried over from or to other tests.
class CoreTable : public ::testing::Test {
 protected:
  void SetUp() override { DMResetModelInfoManagerForTesting(); }
  void TearDown() override { DMResetModelInfoManagerForTesting(); }
};

TEST_F(CoreTable, FamiliesLoadAndInheritTheDefaultRecord) {
  auto core = ADMInfoSQLManager::coreInfoDataManager();
  ASSERT_TRUE(core);
  EXPECT_EQ(core->path(), std::string(QX_PRODUCTS_DIR) + "/Core.framework/Contents/Resources/core.dmi");
  EXPECT_EQ(core->supportedFamilies(), (std::vector<std::string>{"brindle", "broadleaf", "ferrant", "glimmer", "ossa",
                                                                 "plenar", "plotwell", "tabor"}));
  ASSERT_TRUE(ADMPrivateModelInfoManager::sharedManager());
  auto ossa = ADMModelInfoImp::modelInfoWithModelName("QX Ossa 4000 (USB)");
  EXPECT_EQ(ossa->familyName(), "ossa");
  EXPECT_EQ(ossa->vendorName(), "QX");
  auto other = ADMModelInfoImp::modelInfoWithModelName("Unlisted 1");
  // A model outside the listed families gets no family name, yet the vendor is still answered,
  // from the default record.
  EXPECT_EQ(other->familyName(), std::nullopt);
  EXPECT_EQ(other->vendorName(), "QX");
}

}  // namespace

// "File Updated" between real processes on a private bus of the system
// type: a process that re-creates the store makes the others reload, those
// of other applications and of other users, but not itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "eventstore/QXDatabaseAccessor.h"
#include "foundation/bundle.h"
#include "foundation/property_list.h"
#include "store_support.h"

namespace {

using ledgora_test::StoreRoot;

class Watcher : public ledgora_test::ToolChild {
 public:
  Watcher(const std::string& output, const std::string& bundle, bool asOtherUser)
      : ToolChild({"watch", "20"}, output, bundle, asOtherUser) {}
};

TEST(QXStoreReload, ARecreatedStoreMakesOtherApplicationsAndUsersReload) {
  StoreRoot root(::geteuid() == 0 ? "nogroup" : "root");
  ::chmod(root.home().root().c_str(), 0755);  // other users' processes reach the store through it
  testsupport::SystemBus bus;
  ASSERT_TRUE(bus.ok());
  std::string self = ledgora_test::makeApplicationBundle(root.home().root(), "com.qx.test.ledgora.self");
  std::string other = ledgora_test::makeApplicationBundle(root.home().root(), "com.qx.test.ledgora.other");
  foundation::Bundle::setMainBundleForTesting(foundation::Bundle::bundleWithPath(self));

  auto accessor = QXDatabaseAccessor::initPrivately();
  ASSERT_TRUE(accessor && accessor->isPersistentStoreCreated());
  Watcher otherApplication(root.home().root() + "/other.txt", other, false);
  std::unique_ptr<Watcher> otherUser;
  if (::geteuid() == 0) otherUser = std::make_unique<Watcher>(root.home().root() + "/user.txt", self, true);
  ASSERT_TRUE(otherApplication.waitFor("ready\n")) << otherApplication.output();
  if (otherUser) {
    ASSERT_TRUE(otherUser->waitFor("ready\n")) << otherUser->output();
  }

  ASSERT_EQ(::unlink(root.storePath().c_str()), 0);
  EXPECT_TRUE(accessor->handleError(134030));
  EXPECT_EQ(ledgora_test::queryText(root.storePath(), "SELECT count(*) FROM QXEventClass"), "21");
  auto store = [&] {
    std::lock_guard<std::recursive_mutex> guard(accessor->storeLock());
    return accessor->mainContext().store();
  };
  auto afterRepair = store();
  ASSERT_TRUE(afterRepair);

  EXPECT_TRUE(otherApplication.waitFor("reloaded")) << otherApplication.output();
  if (otherUser) {
    EXPECT_TRUE(otherUser->waitFor("reloaded")) << otherUser->output();
  }
  // Our own notice arrives here too and changes nothing.
  ledgora_test::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(store(), afterRepair);
  foundation::Bundle::setMainBundleForTesting(nullptr);
}

}  // namespace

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

// A bundle folder that names an application (its Info.plist only).
std::string makeApplicationBundle(const std::string& folder, const std::string& identifier) {
  std::string bundle = folder + "/" + identifier + ".app";
  testsupport::makeDirectories(bundle + "/Contents");
  foundation::writePropertyListFile(bundle + "/Contents/Info.plist",
                                    foundation::Value(foundation::Dictionary{
                                        {"CFBundleIdentifier", foundation::Value(identifier)}}));
  return bundle;
}

class Watcher {
 public:
  Watcher(const std::string& output, const std::string& bundle, bool asOtherUser) : output_(output) {
    std::vector<std::string> argv{QX_LEDGORA_TEST_TOOL, "watch", "20"};
    if (asOtherUser)
      argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    testsupport::ChildProcess::Options options;
    options.stdoutPath = output;
    options.environment["QX_MAIN_BUNDLE"] = bundle;
    child_ = testsupport::ChildProcess(argv, options);
  }
  std::string output() const { return testsupport::fileExists(output_) ? testsupport::readFile(output_) : ""; }
  bool waitFor(const std::string& word) {
    return testsupport::waitUntil([&] { return output().find(word) != std::string::npos; }, std::chrono::seconds(10));
  }

 private:
  std::string output_;
  testsupport::ChildProcess child_;
};

TEST(QXStoreReload, ARecreatedStoreMakesOtherApplicationsAndUsersReload) {
  StoreRoot root(::geteuid() == 0 ? "nogroup" : "root");
  ::chmod(root.home().root().c_str(), 0755);  // other users' processes reach the store through it
  testsupport::SystemBus bus;
  ASSERT_TRUE(bus.ok());
  std::string self = makeApplicationBundle(root.home().root(), "com.qx.test.ledgora.self");
  std::string other = makeApplicationBundle(root.home().root(), "com.qx.test.ledgora.other");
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

// The store's folders are shared with every member of the store's group,
// and any of them may be hostile: what one puts at the store's paths (a
// FIFO, a link, a held lock), or the notices one posts, never freezes
// another user's programs, never sends their writes into someone else's
// file, and always ends in a clear store error within its time limit. Each
// case runs the store program in a process of its own, the hostile member
// being "nobody" in the store's group where the test runs as root.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <functional>

#include "desktop/distributed_notifications.h"
#include "eventstore/QXDatabaseAccessor.h"
#include "eventstore/QXEventStoreConstants.h"
#include "eventstore/QXStoreCoordinator.h"
#include "foundation/bundle.h"
#include "foundation/strings.h"
#include "store_support.h"

namespace {

using ledgora_test::StoreRoot;
using ledgora_test::ToolChild;

constexpr double kLockLimit = 1.0;  // QX_LEDGORA_LOCK_TIMEOUT of these tests

bool isRoot() { return ::geteuid() == 0; }

// A command as a member of the store's group other than the store's user:
// nobody with the group (root's, the group of StoreRoot), where the test
// runs as root; else as this user.
std::vector<std::string> asMember(std::vector<std::string> argv) {
  if (isRoot()) argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--groups=0", "--"});
  return argv;
}

bool member(std::vector<std::string> argv) { return testsupport::run(asMember(std::move(argv))).exitCode == 0; }

std::shared_ptr<QXEvent> newEvent(const std::string& sourceID) {
  auto event = std::make_shared<QXEvent>();
  auto source = std::make_shared<QXEventSource>();
  source->setIdentifier(sourceID);
  event->setSource(source);
  event->setClassID("com.qx.printer.state.devicestatus.paperout");
  event->setHandler("com.qx.eventhandler.alert");
  event->setStatus(0, 2);
  event->setTriggerTime(foundation::Date::now());
  return event;
}

// A member's process that holds the flock of the file until it is killed
// (one process: flock's own command would outlive it), once it holds it;
// not started when it does not come to hold it.
testsupport::ChildProcess holdLock(const std::string& path) {
  testsupport::ChildProcess holder(asMember({"sh", "-c", "exec 9<\"$0\" && flock 9 && exec sleep 600", path}));
  bool held = testsupport::waitUntil(
      [&] {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        bool busy = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (fd >= 0) ::close(fd);
        return busy;
      },
      std::chrono::seconds(10));
  return held ? std::move(holder) : testsupport::ChildProcess();
}

mode_t kindAt(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

class HostileNeighbour : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(root.home().root().c_str(), 0755);  // other users reach the store through it
    ASSERT_TRUE(bus.ok());
    bundle = ledgora_test::makeApplicationBundle(root.home().root(), "com.qx.test.ledgora.neighbour");
    fileUpdatedObserver = desktop::DistributedNotificationCenter::machineCenter().addObserver(
        kFileUpdated, std::nullopt, [this](const desktop::DistributedNotification&) { ++fileUpdatedNotices; });
    Outcome first = tool({"add", "1", "SN1", "com.qx.printer.state.devicestatus.paperout"});
    ASSERT_NE(first.output.find("added 1"), std::string::npos) << first.output;
  }
  void TearDown() override { desktop::DistributedNotificationCenter::machineCenter().removeObserver(fileUpdatedObserver); }

  struct Outcome {
    bool ended = false;
    double seconds = 0;
    std::string output;
  };
  // The store program with these arguments, as this user or as nobody
  // outside the store's group, run to its end (at most `limit`), the main
  // run loop turning meanwhile for the notices.
  Outcome tool(const std::vector<std::string>& arguments, bool outsider = false,
               std::chrono::seconds limit = std::chrono::seconds(30)) {
    static int runs = 0;
    ToolChild child(arguments, root.home().root() + "/tool" + std::to_string(++runs) + ".txt", bundle, outsider);
    auto start = std::chrono::steady_clock::now();
    Outcome outcome;
    outcome.ended = ledgora_test::runMainLoopUntil([&] { return !child.process().running(); }, limit);
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Notices posted at the end still arrive.
    ledgora_test::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(200));
    outcome.output = child.output();
    return outcome;
  }
  Outcome addOne() { return tool({"add", "1", "SN2", "com.qx.printer.state.devicestatus.paperout"}); }

  testsupport::SystemBus bus;
  StoreRoot root;
  testsupport::ScopedEnv lockLimit{"QX_LEDGORA_LOCK_TIMEOUT", "1"};
  std::string bundle;
  desktop::DistributedNotificationCenter::Token fileUpdatedObserver = 0;
  int fileUpdatedNotices = 0;
};

TEST_F(HostileNeighbour, WhatAGroupMemberPutsAtTheStoresPathsEndsInAStoreErrorInTime) {
  const std::string store = root.storePath();
  const std::string journal = store + "-journal";
  const std::string saved = root.home().root() + "/saved.qxstore";
  const std::string lockPath = root.storeFolder() + "/.QXEventStore.qxstore.lock";
  // Another user's private files, which links in the store folder point at.
  const std::string victimFolder = root.home().root() + "/victim";
  const std::string victimStore = victimFolder + "/Private.qxstore";
  const std::string victimFile = victimFolder + "/notes.txt";
  testsupport::makeDirectories(victimFolder, 0700);
  ASSERT_EQ(testsupport::run({"cp", store, victimStore}).exitCode, 0);
  testsupport::writeFile(victimFile, "private notes");
  for (const auto& path : {victimFolder, victimStore, victimFile}) {
    if (isRoot()) {
      ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
  }
  ::chmod(victimStore.c_str(), 0600);
  ::chmod(victimFile.c_str(), 0600);
  const std::string victimStoreBytes = testsupport::readFile(victimStore);

  testsupport::ChildProcess holder;
  auto moveStoreAway = [&] { ASSERT_EQ(::rename(store.c_str(), saved.c_str()), 0); };
  auto putStoreBack = [&] {
    ::unlink(store.c_str());
    ASSERT_EQ(::rename(saved.c_str(), store.c_str()), 0);
  };
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::string code;  // the store error every operation gives
    std::function<void()> check;  // what the hostile thing points at is untouched
    std::function<void()> restore;
  } cases[] = {
      {"a FIFO at the store's path",
       [&] {
         moveStoreAway();
         ASSERT_TRUE(member({"mkfifo", "-m", "0660", store}));
       },
       "Code=-998", [&] { EXPECT_EQ(kindAt(store), static_cast<mode_t>(S_IFIFO)); }, putStoreBack},
      {"the store replaced by a link to another user's store",
       [&] {
         moveStoreAway();
         ASSERT_TRUE(member({"ln", "-s", victimStore, store}));
       },
       "Code=-998",
       [&] {
         EXPECT_EQ(kindAt(store), static_cast<mode_t>(S_IFLNK));
         EXPECT_TRUE(testsupport::readFile(victimStore) == victimStoreBytes) << "the other user's store was changed";
       },
       putStoreBack},
      {"a second name of another user's store at the store's path",
       [&] {
         moveStoreAway();
         ASSERT_EQ(::link(victimStore.c_str(), store.c_str()), 0);
       },
       "Code=-998",
       [&] { EXPECT_TRUE(testsupport::readFile(victimStore) == victimStoreBytes) << "the other user's store was changed"; },
       putStoreBack},
      {"the journal replaced by a link to another user's file",
       [&] { ASSERT_TRUE(member({"ln", "-s", victimFile, journal})); }, "Code=-998",
       [&] { EXPECT_EQ(testsupport::readFile(victimFile), "private notes"); }, [&] { ::unlink(journal.c_str()); }},
      {"a FIFO at the journal's path", [&] { ASSERT_TRUE(member({"mkfifo", "-m", "0660", journal})); }, "Code=-998",
       [&] { EXPECT_EQ(kindAt(journal), static_cast<mode_t>(S_IFIFO)); }, [&] { ::unlink(journal.c_str()); }},
      {"the store folder's lock held for ever",
       [&] {
         holder = holdLock(lockPath);
         ASSERT_TRUE(holder.started());
       },
       "Code=-997", [] {},
       [&] {
         holder.kill(9);
         holder.wait(std::chrono::seconds(10));
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    if (HasFatalFailure()) return;
    fileUpdatedNotices = 0;
    for (const auto& arguments : {std::vector<std::string>{"add", "1", "SN2", "com.qx.printer.state.devicestatus.paperout"},
                                  std::vector<std::string>{"events"}}) {
      Outcome outcome = tool(arguments);
      ASSERT_TRUE(outcome.ended) << "still running after " << outcome.seconds << " s: " << outcome.output;
      // The lock is waited for once per limit at most; nothing else waits.
      EXPECT_LT(outcome.seconds, 2 * kLockLimit + 3) << outcome.output;
      EXPECT_NE(outcome.output.find("failed Error Domain=com.qx.ledgora " + c.code), std::string::npos) << outcome.output;
      std::printf("%s, %s: %s after %.2f s\n", c.name.c_str(), arguments[0].c_str(), c.code.c_str(), outcome.seconds);
    }
    // Nothing to repair, nothing to tell the machine.
    EXPECT_EQ(fileUpdatedNotices, 0);
    c.check();
    c.restore();
    // Once the neighbour's doing is undone, the store works again, and its
    // file is sound.
    Outcome again = addOne();
    EXPECT_NE(again.output.find("added 1"), std::string::npos) << again.output;
    EXPECT_EQ(ledgora_test::integrityCheck(store), "ok");
  }
  EXPECT_TRUE(testsupport::readFile(victimStore) == victimStoreBytes);
}

// A process that has the store open when a member replaces the journal by
// a link: each add fails with the damaged-store error, without reloading
// the store or telling the machine, and works again once the link is gone.
TEST_F(HostileNeighbour, AJournalLinkUnderAnOpenStoreIsADamagedStore) {
  foundation::Bundle::setMainBundleForTesting(foundation::Bundle::bundleWithPath(bundle));
  auto accessor = QXDatabaseAccessor::initPrivately();
  ASSERT_TRUE(accessor && accessor->isPersistentStoreCreated());
  auto coordinator = std::make_shared<QXStoreCoordinator>(accessor);
  auto store = [&] {
    std::lock_guard<std::recursive_mutex> guard(accessor->storeLock());
    return accessor->mainContext().store();
  };
  auto opened = store();
  auto event = [] { return newEvent("SN4"); };
  const std::string target = root.home().root() + "/other.txt";
  testsupport::writeFile(target, "someone else's");
  const std::string journal = root.storePath() + "-journal";
  ASSERT_TRUE(member({"ln", "-s", target, journal}));
  fileUpdatedNotices = 0;
  for (int i = 0; i < 3; ++i) {
    foundation::Error error;
    EXPECT_FALSE(coordinator->addEvent(*event(), &error));
    EXPECT_TRUE(error.is(QXEventStoreErrorDomain, kQXEventStoreCorruptedError)) << error.description();
  }
  ledgora_test::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(fileUpdatedNotices, 0);
  EXPECT_EQ(store(), opened);
  EXPECT_EQ(testsupport::readFile(target), "someone else's");
  ::unlink(journal.c_str());
  foundation::Error error;
  EXPECT_TRUE(coordinator->addEvent(*event(), &error)) << error.description();
  foundation::Bundle::setMainBundleForTesting(nullptr);
}

// The store folder's lock is held while a process starts: its first uses
// fail with the busy error, each after one wait at most; once the lock is
// free the store opens on the next use, and no add that answered YES is lost.
TEST_F(HostileNeighbour, AStoreLockedAtTheStartOpensOnceTheLockIsFree) {
  const std::string lockPath = root.storeFolder() + "/.QXEventStore.qxstore.lock";
  testsupport::ChildProcess holder = holdLock(lockPath);
  ASSERT_TRUE(holder.started());
  foundation::Bundle::setMainBundleForTesting(foundation::Bundle::bundleWithPath(bundle));
  auto started = std::chrono::steady_clock::now();
  auto accessor = QXDatabaseAccessor::initPrivately();
  ASSERT_TRUE(accessor);
  EXPECT_FALSE(accessor->isPersistentStoreCreated());
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), kLockLimit + 2);
  auto coordinator = std::make_shared<QXStoreCoordinator>(accessor);
  foundation::Error error;
  EXPECT_FALSE(coordinator->addEvent(*newEvent("SN5"), &error));
  EXPECT_TRUE(error.is(QXEventStoreErrorDomain, kQXEventStoreNoWritePermissionError)) << error.description();
  holder.kill(9);
  holder.wait(std::chrono::seconds(10));
  std::vector<std::string> added;
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        auto event = newEvent("SN5");
        if (!coordinator->addEvent(*event)) return false;
        added.push_back(event->identifier());
        return true;
      },
      std::chrono::seconds(20), std::chrono::milliseconds(100)));
  EXPECT_TRUE(accessor->isPersistentStoreCreated());
  for (const auto& id : added)
    EXPECT_EQ(ledgora_test::queryText(root.storePath(), "SELECT count(*) FROM QXEvent WHERE eventID = '" + id + "'"), "1");
  foundation::Bundle::setMainBundleForTesting(nullptr);
}

// Someone outside the store's group cannot look into its folder: that is a
// matter of permission, not of a missing store.
TEST_F(HostileNeighbour, AUserOutsideTheGroupIsToldOfPermissionNotOfAMissingStore) {
  if (!isRoot()) GTEST_SKIP() << "needs root to run the store program as another user";
  for (const auto& arguments : {std::vector<std::string>{"add", "1", "SN2", "com.qx.printer.state.devicestatus.paperout"},
                                std::vector<std::string>{"events"}}) {
    SCOPED_TRACE(arguments[0]);
    Outcome outcome = tool(arguments, true);
    ASSERT_TRUE(outcome.ended);
    EXPECT_NE(outcome.output.find("failed Error Domain=com.qx.ledgora Code=-997"), std::string::npos) << outcome.output;
  }
}

// A member posting "File Updated" in a loop: a watching process looks at
// the notices at most twice a second, and reloads only a file that changed.
TEST_F(HostileNeighbour, FileUpdatedInALoopIsLookedAtTwiceASecondAtMost) {
  std::string other = ledgora_test::makeApplicationBundle(root.home().root(), "com.qx.test.ledgora.watcher");
  ToolChild watcher({"watch", "30"}, root.home().root() + "/watch.txt", other, false);
  ASSERT_TRUE(watcher.waitFor("ready\n")) << watcher.output();
  auto reloads = [&] {
    std::size_t count = 0;
    for (const auto& line : foundation::split(watcher.output(), "\n")) count += line == "reloaded";
    return count;
  };
  auto& center = desktop::DistributedNotificationCenter::machineCenter();
  auto post = [&](std::int32_t code) {
    center.postNotificationName(kFileUpdated, "com.qx.test.hostile",
                                foundation::Dictionary{{kErrorCode, foundation::Value(code)},
                                                       {kUser, foundation::Value("nobody")}});
  };

  // Notices alone, over two seconds: nothing changed, nothing reloaded.
  for (int i = 0; i < 100; ++i) {
    post(i % 2 ? 100 : 256);
    ledgora_test::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(20));
  }
  ledgora_test::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(800));
  EXPECT_EQ(reloads(), 0u) << watcher.output();

  // Notices while the file really changes (another process adds events):
  // one reload per half second at most.
  foundation::Bundle::setMainBundleForTesting(foundation::Bundle::bundleWithPath(bundle));
  auto accessor = QXDatabaseAccessor::initPrivately();
  ASSERT_TRUE(accessor && accessor->isPersistentStoreCreated());
  auto coordinator = std::make_shared<QXStoreCoordinator>(accessor);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(coordinator->addEvent(*newEvent("SN3")));
    post(100);
    ledgora_test::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(40));
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ledgora_test::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(800));
  foundation::Bundle::setMainBundleForTesting(nullptr);
  EXPECT_GE(reloads(), 1u) << watcher.output();
  EXPECT_LE(static_cast<double>(reloads()), seconds / 0.5 + 2) << watcher.output();
  std::printf("150 notices from a group member: %zu reloads in %.1f s\n", reloads(), seconds + 2.8);
}

}  // namespace

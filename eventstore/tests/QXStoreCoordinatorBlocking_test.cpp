// Blocking rows, destination applications and the classification of store
// failures, on a real store.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "eventstore/QXESErrorProvider.h"
#include "eventstore/QXEventStoreConstants.h"
#include "eventstore/QXStoreCoordinator.h"
#include "eventstore/detail/LedgoraBundle.h"
#include "eventstore/detail/StoreErrors.h"
#include "foundation/file_manager.h"
#include "foundation/property_list.h"
#include "foundation/strings.h"
#include "store_support.h"

namespace {

using ledgora_test::queryText;
using ledgora_test::StoreRoot;
using foundation::Value;

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    accessor = QXDatabaseAccessor::initPrivately();
    ASSERT_TRUE(accessor && accessor->isPersistentStoreCreated());
    coordinator = std::make_shared<QXStoreCoordinator>(accessor);
  }
  std::shared_ptr<QXEvent> event(const std::string& sourceID, const std::string& classID) {
    auto e = std::make_shared<QXEvent>();
    auto s = std::make_shared<QXEventSource>();
    s->setIdentifier(sourceID);
    s->setName("Model");
    e->setSource(s);
    e->setClassID(classID);
    e->setHandler("h");
    e->setTriggerTime(foundation::Date(1));
    return e;
  }
  StoreRoot root;
  std::shared_ptr<QXDatabaseAccessor> accessor;
  std::shared_ptr<QXStoreCoordinator> coordinator;
};

// ---- Blocking

TEST_F(StoreTest, BlockingByClassBySourceAndByPair) {
  struct Case {
    std::optional<std::string> classID, sourceID;  // what is blocked
    std::vector<std::pair<std::string, std::string>> blocked, free;  // (class, source) of events
  };
  const Case cases[] = {
      {"C", "S", {{"C", "S"}}, {{"C", "S2"}, {"C2", "S"}}},
      {std::nullopt, "S", {{"C", "S"}, {"C2", "S"}}, {{"C", "S2"}}},
      {"C", std::nullopt, {{"C", "S"}, {"C", "S2"}}, {{"C2", "S"}}},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(coordinator->blockEventClass(c.classID, c.sourceID));
    for (auto& [classID, sourceID] : c.blocked)
      EXPECT_TRUE(coordinator->isEventBlocked(*event(sourceID, classID))) << classID << "/" << sourceID;
    for (auto& [classID, sourceID] : c.free)
      EXPECT_FALSE(coordinator->isEventBlocked(*event(sourceID, classID))) << classID << "/" << sourceID;
    EXPECT_TRUE(coordinator->unblockEventClass(c.classID, c.sourceID));
    EXPECT_FALSE(coordinator->unblockEventClass(c.classID, c.sourceID));  // no longer blocked
  }
  EXPECT_FALSE(coordinator->isEventBlocked(*event("S", "C")));
}

TEST_F(StoreTest, BlockingTwiceKeepsOneRowAndTheListsAnswer) {
  EXPECT_TRUE(coordinator->blockEventClass("C", "S"));
  EXPECT_TRUE(coordinator->blockEventClass("C", "S"));
  EXPECT_TRUE(coordinator->blockEventClass("C1", std::nullopt));
  EXPECT_TRUE(coordinator->blockEventClass(std::nullopt, "S1"));
  EXPECT_TRUE(coordinator->blockEventClass(std::nullopt, "S2"));
  EXPECT_EQ(queryText(root.storePath(), "SELECT count(*) FROM QXBlockedEvent"), "4");
  EXPECT_EQ(coordinator->blockedEventClasses(), (std::vector<std::string>{"C1"}));
  EXPECT_EQ(coordinator->blockedSourceIds(), (std::vector<std::string>{"S1", "S2"}));
  EXPECT_TRUE(coordinator->blockedSources().empty());  // no such sources are stored
  ASSERT_TRUE(coordinator->addEvent(*event("S2", "C")));
  auto sources = coordinator->blockedSources();
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0]->identifier(), "S2");
  std::lock_guard<std::recursive_mutex> guard(accessor->storeLock());
  EXPECT_EQ(coordinator->partiallyBlockedManagedObjects().size(), 1u);
  EXPECT_EQ(coordinator->blockedEventManagedObjects().size(), 4u);
}

// ---- Destination applications

class DestinationTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    marker_ = std::make_unique<testsupport::ScopedEnv>("QX_LEDGORA_TEST_MARKER", root.home().root() + "/marker");
    linger_ = std::make_unique<testsupport::ScopedEnv>("QX_LEDGORA_TEST_LINGER", "20");
  }
  void TearDown() override {
    for (const auto& line : lines()) ::kill(std::atoi(line.c_str()), SIGTERM);
    if (!bundleFolderCopy_.empty()) foundation::FileManager::defaultManager().removeItem(bundleFolderCopy_);
  }
  // A copy of the test program, as a file or inside a bundle.
  std::string program(const std::string& name) {
    std::string path = root.home().root() + "/" + name;
    EXPECT_TRUE(foundation::FileManager::defaultManager().copyItem(QX_LEDGORA_TEST_DESTINATION, path));
    return path;
  }
  std::string bundle(const std::string& folder, const std::string& name) {
    std::string path = folder + "/" + name + ".app";
    testsupport::makeDirectories(path + "/Contents/MacOS");
    foundation::writePropertyListFile(path + "/Contents/Info.plist",
                                      Value(foundation::Dictionary{{"CFBundleExecutable", Value(name)},
                                                                   {"CFBundleIdentifier", Value("com.qx.test." + name)}}));
    EXPECT_TRUE(foundation::FileManager::defaultManager().copyItem(QX_LEDGORA_TEST_DESTINATION,
                                                                  path + "/Contents/MacOS/" + name));
    return path;
  }
  std::vector<std::string> lines() const {
    std::string path = root.home().root() + "/marker";
    if (!testsupport::fileExists(path)) return {};
    auto all = foundation::split(foundation::trimmed(testsupport::readFile(path)), "\n");
    all.erase(std::remove(all.begin(), all.end(), ""), all.end());
    return all;
  }
  bool started(const std::string& programPath) const {
    for (const auto& line : lines())
      if (line.find(" " + programPath + " -eventID ") != std::string::npos) return true;
    return false;
  }

  std::unique_ptr<testsupport::ScopedEnv> marker_, linger_;
  std::string bundleFolderCopy_;
};

TEST_F(DestinationTest, RegistrationErrors) {
  foundation::Error error;
  EXPECT_FALSE(coordinator->storeApplicationPath(root.home().root() + "/nothing-here", &error));
  EXPECT_EQ(error.code(), kQXEventStoreEntryNotFoundError);
  EXPECT_EQ(error.localizedDescription(), "The path is invalid");
  std::string app = program("app");
  EXPECT_FALSE(coordinator->removeApplicationPath(app, &error));
  EXPECT_EQ(error.localizedDescription(), "Application path is not present in the store.");
  EXPECT_TRUE(coordinator->storeApplicationPath(app, &error));
  EXPECT_TRUE(coordinator->storeApplicationPath(app, &error));  // already registered: no failure
  EXPECT_EQ(queryText(root.storePath(), "SELECT count(*) FROM QXDestinationApplication"), "1");
  foundation::Error none;
  EXPECT_TRUE(coordinator->removeApplicationPath(app, &none));
  EXPECT_EQ(none.code(), 0);
  EXPECT_FALSE(coordinator->storeApplicationPath("../outside/app", &error));  // leaves the bundle folder
}

TEST_F(DestinationTest, AnApplicationIsStartedOnceWithTheEventIDAndNotWhileItRuns) {
  std::string plain = program("plain");
  std::string bundled = bundle(root.home().root(), "Bundled");
  // A relative path is taken inside Ledgora's bundle folder.
  std::string relativeFolder = "Tests-" + foundation::newUUIDString();
  bundleFolderCopy_ = ledgora::ledgoraBundle()->bundlePath() + "/" + relativeFolder;
  std::string relative = bundle(bundleFolderCopy_, "Relative");
  for (const std::string& path : {plain, bundled, relativeFolder + "/Relative.app"})
    ASSERT_TRUE(coordinator->storeApplicationPath(path)) << path;

  EXPECT_TRUE(coordinator->launchApplicationsWithArgument("E-1"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return lines().size() == 3; }, std::chrono::seconds(10)));
  EXPECT_TRUE(started(plain));
  EXPECT_TRUE(started(bundled + "/Contents/MacOS/Bundled"));
  EXPECT_TRUE(started(relative + "/Contents/MacOS/Relative"));
  EXPECT_NE(lines()[0].find(" -eventID E-1"), std::string::npos);
  EXPECT_TRUE(coordinator->isApplicationAtPathLaunched(plain));
  EXPECT_TRUE(coordinator->isApplicationAtPathLaunched(bundled));

  EXPECT_TRUE(coordinator->launchApplicationsWithArgument("E-2"));
  ledgora_test::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(lines().size(), 3u);
}

TEST_F(DestinationTest, ProgramsOthersCouldHaveChangedAreNotStarted) {
  std::string trusted = program("trusted");
  std::string writable = program("writable");
  ::chmod(writable.c_str(), 0757);
  std::string groupWritable = program("group-writable");
  ::chmod(groupWritable.c_str(), 0775);
  std::string openBundle = bundle(root.home().root(), "OpenBundle");
  ::chmod(openBundle.c_str(), 0777);
  std::vector<std::string> refused{writable, groupWritable, openBundle};
  if (::geteuid() == 0) {
    std::string foreign = program("foreign");
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    refused.push_back(foreign);
  }
  for (auto& path : refused) ASSERT_TRUE(coordinator->storeApplicationPath(path));
  ASSERT_TRUE(coordinator->storeApplicationPath(trusted));
  EXPECT_TRUE(coordinator->launchApplicationsWithArgument("E-1"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return started(trusted); }, std::chrono::seconds(10)));
  ledgora_test::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(lines().size(), 1u);
}

// ---- Classification

TEST_F(StoreTest, TheClassificationTable) {
  struct Case {
    std::int64_t code;
    std::optional<std::int64_t> underlying;
    bool writable;
    double space;  // millions of bytes
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {19, {}, true, 2.0, {}},
      {19, {}, true, 0.5, -993},
      {778, {}, false, 0.5, -993},
      {256, {}, false, 2.0, -997},
      {256, {}, true, 0.5, -993},
      {256, {}, true, 2.0, {}},
      {259, {}, false, 0.5, -998},
      {260, {}, true, 0.5, -993},
      {260, {}, true, 2.0, -998},
      {134030, 513, true, 0.5, -997},
      {134030, {}, false, 2.0, -997},
      {134030, {}, true, 1.0, -998},  // exactly 1.0 is enough space
      {13, {}, false, 2.0, -997},
      {13, {}, true, 0.5, -993},
      {13, {}, true, 2.0, {}},  // reloaded in place
  };
  for (const auto& c : cases) {
    accessor->setStoreWritableForTesting(c.writable);
    coordinator->setAvailableSpaceProviderForTesting([&](const std::string&) { return c.space; });
    foundation::Error error("any", c.code, {},
                            c.underlying ? std::make_shared<const foundation::Error>("any", *c.underlying) : nullptr);
    auto classified = coordinator->generateError(error);
    EXPECT_EQ(classified ? std::optional<std::int64_t>(classified->code()) : std::nullopt, c.expected)
        << c.code << " writable " << c.writable << " space " << c.space;
    if (classified) {
      EXPECT_EQ(classified->domain(), QXEventStoreErrorDomain);
    }
  }
  // A missing file, and free space that cannot be read (counted as none).
  accessor->setStoreWritableForTesting(true);
  coordinator->setAvailableSpaceProviderForTesting([](const std::string&) { return std::nullopt; });
  EXPECT_EQ(coordinator->generateError(foundation::Error("any", 19))->code(), -993);
  ::unlink(root.storePath().c_str());
  coordinator->setAvailableSpaceProviderForTesting([](const std::string&) { return 2.0; });
  for (std::int64_t code : {260, 134030, 13}) EXPECT_EQ(coordinator->generateError(foundation::Error("any", code))->code(), -996);
}

TEST_F(StoreTest, AFullStoreIsADiskFullErrorWhenTheVolumeIsLowOnSpace) {
  auto big = event("S", "C");
  big->additionalInfo().set(VelmontAdditionalEventDetailsKey, Value(foundation::Data(400000, 9)));
  ASSERT_EQ(ledgora::store::execute(accessor->mainContext().store()->connection(), "PRAGMA max_page_count = 2"),
            SQLITE_OK);
  coordinator->setAvailableSpaceProviderForTesting([](const std::string&) { return 0.5; });
  foundation::Error error;
  EXPECT_FALSE(coordinator->addEvent(*big, &error));
  EXPECT_EQ(error.code(), -993);
  EXPECT_EQ(error.localizedRecoverySuggestion(), getLocalizedStringForKey(kRecoverySuggestionForDiskFull));
  // With room on the volume the store is reloaded in place (its size limit
  // belonged to the old connection) and the next add succeeds.
  coordinator->setAvailableSpaceProviderForTesting([](const std::string&) { return 2.0; });
  EXPECT_FALSE(coordinator->addEvent(*big, &error));
  EXPECT_EQ(error.code(), 0);
  EXPECT_TRUE(coordinator->addEvent(*big, &error)) << error.description();
}

TEST_F(StoreTest, TheStateOfTheStore) {
  EXPECT_FALSE(coordinator->storeError());
  auto space = coordinator->availableSpaceInDisk(root.storeFolder());
  ASSERT_TRUE(space);
  EXPECT_GT(*space, 0);
  accessor->setStoreWritableForTesting(false);
  EXPECT_EQ(coordinator->storeError()->code(), -997);
  accessor->setStoreWritableForTesting(true);
  ASSERT_TRUE(ledgora_test::makeStoreFile(*ledgora_test::laterModel(root.home().root()), root.storePath()));
  EXPECT_EQ(coordinator->storeError()->code(), -998);
  ::unlink(root.storePath().c_str());
  EXPECT_EQ(coordinator->storeError()->code(), -996);
}

}  // namespace

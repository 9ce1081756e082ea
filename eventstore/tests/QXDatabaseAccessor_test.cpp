// The store file: first start, modes, migration, the legacy store, broken
// and replaced files, and the repair steps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "eventstore/QXDatabaseAccessor.h"
#include "eventstore/QXEventStoreConstants.h"
#include "eventstore/detail/StoreErrors.h"
#include "store_support.h"

namespace {

using ledgora_test::queryText;
using ledgora_test::StoreRoot;

// Permission bits including setuid, setgid and sticky, so the setgid bit of a shared folder shows
// too: 02770 is full access for owner and group plus setgid. A path that cannot be read gives 0,
// which is none of the modes expected below.
mode_t modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// This count tells a seeded store (21 classes) from one that was merely made new ("0"). queryText
// answers in text, so the expected value is a string as well.
const char* kClassCount = "SELECT count(*) FROM QXEventClass";
const std::string kSeededClasses = "21";

TEST(QXDatabaseAccessor, AFirstStartMakesTheFoldersAndASeededStoreWithTheGroupModes) {
  StoreRoot root;
  auto accessor = QXDatabaseAccessor::initPrivately();
  ASSERT_TRUE(accessor);
  EXPECT_TRUE(accessor->isPersistentStoreCreated());
  EXPECT_EQ(accessor->paths().storePath, root.storePath());
  EXPECT_EQ(modeOf(root.shared() + "/QX"), 02770u);
  EXPECT_EQ(modeOf(root.storeFolder()), 02770u);
  EXPECT_EQ(modeOf(root.storePath()), 0660u);
  EXPECT_EQ(queryText(root.storePath(), kClassCount), kSeededClasses);
  // WAL is a journal mode that SQLite records in the database file itself, so "delete", asked by
  // path, shows that the store was not left in WAL mode.
  EXPECT_EQ(queryText(root.storePath(), "PRAGMA journal_mode"), "delete");
  // The name with "~" is the temporary file that a migration works through; a start must not leave
  // it behind.
  EXPECT_FALSE(testsupport::fileExists(root.storeFolder() + "/~QXEventStore.qxstore"));
  EXPECT_FALSE(testsupport::fileExists(root.storePath() + "-wal"));
}

// With no group to share with, the group bits and setgid are dropped: the folder goes from 02770
// to 0700 and the file from 0660 to 0600.
TEST(QXDatabaseAccessor, WithoutTheStoreGroupTheStoreIsPrivateToItsUser) {
  StoreRoot root("no-such-group-of-qx");
  auto accessor = QXDatabaseAccessor::initPrivately();
  ASSERT_TRUE(accessor);
  EXPECT_EQ(modeOf(root.storeFolder()), 0700u);
  EXPECT_EQ(modeOf(root.storePath()), 0600u);
}

TEST(QXDatabaseAccessor, APreviousVersionIsMigratedThroughTheTemporaryFile) {
  StoreRoot root;
  testsupport::makeDirectories(root.storeFolder());
  // The old rows refer to each other: the event reaches its class through the primary key 7, while
  // the blocking row names its source by ID. A migration that renumbered the classes without
  // following the relation would break the join below.
  ASSERT_TRUE(ledgora_test::makeStoreFile(
      *ledgora_test::previousModel(), root.storePath(),
      {"INSERT INTO QXEventClass (Z_PK, eventClassID, eventHandler, eventSeverity, totalStates) VALUES (7, 'c.old', 'h', "
       "2, 2)",
       "INSERT INTO QXEventSource (sourceID, sourceName) VALUES ('SN', 'Model')",
       "INSERT INTO QXEvent (eventID, eventClass, eventSourceID, eventCurrentState) VALUES ('e1', 7, 'SN', 1)",
       "INSERT INTO QXBlockedEvent (blockedEventSourceID) VALUES ('SN')"}));
  auto accessor = QXDatabaseAccessor::initPrivately();
  ASSERT_TRUE(accessor && accessor->isPersistentStoreCreated());
  EXPECT_EQ(queryText(root.storePath(), "SELECT Z_VALUE FROM Z_METADATA WHERE Z_KEY = 'ModelIdentifier'"),
            "QXStoreModel 2");
  // Three columns run together: version 0, state 1 and class ID "c.old" give "01c.old". The
  // inserted event named no version, so the 0 is a default. In SQL a null operand makes the whole
  // || result null, so the match also shows that none of the three is null.
  EXPECT_EQ(queryText(root.storePath(), "SELECT eventVersionNumber || eventCurrentState || c.eventClassID FROM QXEvent "
                                        "JOIN QXEventClass c ON c.Z_PK = eventClass"),
            "01c.old");
  EXPECT_EQ(queryText(root.storePath(), "SELECT count(*) FROM QXBlockedEvent"), "1");
  EXPECT_EQ(modeOf(root.storePath()), 0660u);
  EXPECT_FALSE(testsupport::fileExists(root.storeFolder() + "/~QXEventStore.qxstore"));
}

TEST(QXDatabaseAccessor, AMigrationThatFailsHalfwayLeavesTheFileAsItWas) {
  StoreRoot root;
  testsupport::makeDirectories(root.storeFolder());
  // Classes and sources map; the events table lacks a column the mapping reads.
  ASSERT_TRUE(ledgora_test::makeStoreFile(
      *ledgora_test::previousModel(), root.storePath(),
      {"INSERT INTO QXEventClass (eventClassID, eventHandler) VALUES ('c.old', 'h')", "DROP TABLE QXEvent",
       "CREATE TABLE QXEvent (Z_PK INTEGER PRIMARY KEY, eventID TEXT)", "INSERT INTO QXEvent (eventID) VALUES ('e1')"}));
  // Comparing all bytes afterwards also catches a changed header or metadata row, which a query on
  // the events would miss.
  std::string before = testsupport::readFile(root.storePath());
  auto accessor = QXDatabaseAccessor::initPrivately();
  ASSERT_TRUE(accessor);
  // A failed migration costs the store but not the accessor, so a valid pointer alone does not say
  // that there is a store to work on.
  EXPECT_FALSE(accessor->isPersistentStoreCreated());
  EXPECT_EQ(testsupport::readFile(root.storePath()), before);
  EXPECT_FALSE(testsupport::fileExists(root.storeFolder() + "/~QXEventStore.qxstore"));
}

TEST(QXDatabaseAccessor, TheLegacyStoreIsCarriedOverAndItsEmptiedFoldersRemoved) {
  StoreRoot root;
  std::string legacyFolder = root.shared() + "/Orvan-Kovash/QX Event Store";
  testsupport::makeDirectories(legacyFolder);
  ASSERT_TRUE(ledgora_test::makeStoreFile(*ledgora_test::currentModel(), root.legacyPath(),
                                          {"INSERT INTO QXEventClass (eventClassID) VALUES ('c.legacy')",
                                           "INSERT INTO QXDestinationApplication (path) VALUES ('/opt/app')"}));
  // The side file and the hidden file keep the folder from being empty once the store itself is
  // gone. A plain rmdir would fail on them, so the clean-up has to deal with both.
  testsupport::writeFile(root.legacyPath() + "-shm", "");
  testsupport::writeFile(legacyFolder + "/.hidden", "");
  auto accessor = QXDatabaseAccessor::initPrivately();
  ASSERT_TRUE(accessor && accessor->isPersistentStoreCreated());
  EXPECT_EQ(queryText(root.storePath(), "SELECT eventClassID FROM QXEventClass"), "c.legacy");
  EXPECT_EQ(queryText(root.storePath(), "SELECT path FROM QXDestinationApplication"), "/opt/app");
  // The removal climbs from the legacy store folder to its parent and stops there; the shared
  // folder above must survive.
  EXPECT_FALSE(testsupport::fileExists(root.shared() + "/Orvan-Kovash"));
  EXPECT_TRUE(testsupport::fileExists(root.shared()));
}

TEST(QXDatabaseAccessor, ALegacyStoreThatWasNotCarriedOverStays) {
  StoreRoot root;
  testsupport::makeDirectories(root.shared() + "/Orvan-Kovash/QX Event Store");
  // A legacy file that cannot be read must not stop the start: the accessor still gets a store of
  // its own. The unreadable file is kept, since nothing of it was taken over.
  testsupport::writeFile(root.legacyPath(), "some bytes that are no store");
  auto accessor = QXDatabaseAccessor::initPrivately();
  ASSERT_TRUE(accessor && accessor->isPersistentStoreCreated());
  EXPECT_TRUE(testsupport::fileExists(root.legacyPath()));
  EXPECT_EQ(queryText(root.storePath(), kClassCount), "0");  // a new, empty store
}

TEST(QXDatabaseAccessor, AFileThatIsNoStoreGivesAnAccessorWithoutAStore) {
  StoreRoot root;
  testsupport::makeDirectories(root.storeFolder());
  // SQLite takes an empty file for a new database, so the file needs content to count as broken.
  // 4096 bytes cover the whole 100-byte header, here with the wrong signature.
  testsupport::writeFile(root.storePath(), std::string(4096, 'x'));
  auto accessor = QXDatabaseAccessor::initPrivately();
  ASSERT_TRUE(accessor);
  EXPECT_FALSE(accessor->isPersistentStoreCreated());
  foundation::Error error;
  // Without a store, a save reports failure with the corrupt-file code and writes nothing; the
  // last check compares the bytes to prove it.
  EXPECT_FALSE(accessor->saveContext(&error));
  EXPECT_EQ(error.code(), foundation::kFileReadCorruptFileError);
  EXPECT_EQ(testsupport::readFile(root.storePath()), std::string(4096, 'x'));
}

TEST(QXDatabaseAccessor, ASaveAfterTheFileWasReplacedByAnotherModelFailsWith259) {
  StoreRoot root;
  auto accessor = QXDatabaseAccessor::initPrivately();
  ASSERT_TRUE(accessor && accessor->isPersistentStoreCreated());
  auto later = ledgora_test::laterModel(root.home().root());
  ASSERT_TRUE(later);
  ASSERT_TRUE(ledgora_test::makeStoreFile(*later, root.storePath()));
  std::string before = testsupport::readFile(root.storePath());
  // Creating the row and saving it share one hold of the lock, because a reload in between would
  // drop the pending row. The mutex is recursive, so a call that takes it again on this thread
  // does not block.
  std::lock_guard<std::recursive_mutex> guard(accessor->storeLock());
  accessor->createManagedObjectForEntity(kDestinationAppEntity)->setValue(kDestinationAppPath, foundation::Value("/x"));
  foundation::Error error;
  EXPECT_FALSE(accessor->saveContext(&error));
  EXPECT_EQ(error.code(), foundation::kFileReadCorruptFileError);
  // The refused save must leave the later model's file untouched, byte for byte, and not write
  // rows of this model into it.
  EXPECT_EQ(testsupport::readFile(root.storePath()), before);
}

TEST(QXDatabaseAccessor, AnExceptionWhileSavingIs134030) {
  StoreRoot root;
  auto accessor = QXDatabaseAccessor::initPrivately();
  ASSERT_TRUE(accessor);
  std::lock_guard<std::recursive_mutex> guard(accessor->storeLock());
  accessor->createManagedObjectForEntity(kDestinationAppEntity)->setValue(kDestinationAppPath, foundation::Value("/x"));
  // The handler throws from inside the save. The exception must not leave saveContext: it becomes
  // a false result with code 134030, and its text ends up in the description.
  accessor->mainContext().setWillSaveHandlerForTesting([] { throw std::logic_error("broken row"); });
  foundation::Error error;
  EXPECT_FALSE(accessor->saveContext(&error));
  EXPECT_EQ(error.code(), 134030);
  EXPECT_NE(error.localizedDescription().find("broken row"), std::string::npos);
}

// Setting the file's access opens and closes the file, which would let go of
// the locks SQLite holds on it in this process: inside a transaction it waits.
TEST(QXDatabaseAccessor, SettingTheFileAccessLeavesAnOpenTransactionItsLock) {
  StoreRoot root;
  auto accessor = QXDatabaseAccessor::initPrivately();
  ASSERT_TRUE(accessor && accessor->isPersistentStoreCreated());
  // A wrong mode is set first, so that the 0660 at the end has to come from the accessor.
  ASSERT_EQ(::chmod(root.storePath().c_str(), 0600), 0);
  // Another process's write, waiting for no one.
  auto writeElsewhere = [&] {
    // This has to be a separate process, since POSIX file locks do not conflict within one
    // process. BEGIN IMMEDIATE asks for the write lock at once, so exit code 0 means that the lock
    // was free.
    return testsupport::run({"sqlite3", root.storePath(), "BEGIN IMMEDIATE; COMMIT;"}).exitCode;
  };
  std::lock_guard<std::recursive_mutex> guard(accessor->storeLock());
  {
    ledgora::store::ReadingScope writing(accessor->mainContext(), ledgora::store::ReadingScope::ForWriting);
    ASSERT_TRUE(accessor->getManagedObjectsFromEntity(kEventClassEntity, nullptr).size() > 0);
    // The premise is checked first: if the lock were not held already, the same check after the
    // access call would prove nothing.
    ASSERT_NE(writeElsewhere(), 0);
    accessor->updatedPersistantStoreFileAttributes(root.storePath());
    EXPECT_NE(writeElsewhere(), 0);
  }
  // Leaving the inner block ended the writing scope, and with it the lock, so the other process
  // gets through.
  EXPECT_EQ(writeElsewhere(), 0);
  accessor->updatedPersistantStoreFileAttributes(root.storePath());
  struct stat st;
  ASSERT_EQ(::stat(root.storePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
}

TEST(QXDatabaseAccessor, TheClassDatabaseAnswersLookups) {
  StoreRoot root;
  auto accessor = QXDatabaseAccessor::initPrivately();
  ASSERT_TRUE(accessor);
  auto values = accessor->searchInInternalDatabase("com.qx.printer.state.supply.status.defectivememory");
  ASSERT_TRUE(values);
  EXPECT_EQ(values->get(kEventSeverity).integerValue(), 3);
  EXPECT_EQ(values->get(kEventTotalStates).integerValue(), 2);
  // An unknown class ID gives no values at all, while the severity call has no way to say
  // "unknown" and answers 0.
  EXPECT_FALSE(accessor->searchInInternalDatabase("com.qx.unknown"));
  EXPECT_EQ(accessor->eventSeverityFromInternalDatabaseForEventClassID("com.qx.unknown"), 0);
}

// The steps build on one another: reloading needs the open store, removal leaves none, code 13
// attaches an empty one, and the last step makes a seeded one. Their order cannot be changed
// freely.
TEST(QXDatabaseAccessor, RepairSteps) {
  StoreRoot root;
  auto accessor = QXDatabaseAccessor::initPrivately();
  ASSERT_TRUE(accessor && accessor->isPersistentStoreCreated());

  // A reload drops every row object and every pending change.
  std::shared_ptr<ledgora::store::Row> before;
  {
    std::lock_guard<std::recursive_mutex> guard(accessor->storeLock());
    // Holding the old row keeps its memory from being reused, so a different pointer after the
    // reload can only be a new object.
    before = accessor->getManagedObjectsFromEntity(kEventClassEntity, nullptr).front();
    accessor->createManagedObjectForEntity(kDestinationAppEntity)->setValue(kDestinationAppPath, foundation::Value("/y"));
  }
  EXPECT_TRUE(accessor->updateStoreWithPath(root.storePath()));
  {
    std::lock_guard<std::recursive_mutex> guard(accessor->storeLock());
    EXPECT_FALSE(accessor->mainContext().hasChanges());
    EXPECT_NE(accessor->getManagedObjectsFromEntity(kEventClassEntity, nullptr).front(), before);
  }
  // False does not mean that the store is lost, as the next line shows. The true result further
  // down comes from code 13 with no store attached.
  EXPECT_FALSE(accessor->handleError(100));  // reloaded in place
  EXPECT_TRUE(accessor->isPersistentStoreCreated());

  EXPECT_TRUE(accessor->removeCorruptedStore());
  EXPECT_FALSE(accessor->isPersistentStoreCreated());
  EXPECT_FALSE(testsupport::fileExists(root.storePath()));
  // The file is already gone, so a second removal has nothing to remove and reports false.
  EXPECT_FALSE(accessor->removeCorruptedStore());

  // Another code without a store attaches the file directly (made anew, empty).
  EXPECT_TRUE(accessor->handleError(13));
  EXPECT_TRUE(accessor->isPersistentStoreCreated());
  EXPECT_EQ(queryText(root.storePath(), kClassCount), "0");

  ::unlink(root.storePath().c_str());
  // The empty file was unlinked first, so the 21 classes must come from a newly made file. Unlike
  // the attaching above, which left 0 classes, this path seeds.
  EXPECT_TRUE(accessor->createNewStore());
  EXPECT_EQ(queryText(root.storePath(), kClassCount), kSeededClasses);
}

TEST(QXDatabaseAccessor, WritabilityLooksAtTheFoldersOnly) {
  StoreRoot root;
  auto accessor = QXDatabaseAccessor::initPrivately();
  ASSERT_TRUE(accessor);
  testsupport::run({"rm", "-rf", root.shared() + "/QX"});
  // A missing QX folder still counts as writable while the shared folder above it exists. Once
  // that is gone too the answer is false, until the testing override replaces it.
  EXPECT_TRUE(accessor->isStoreWritable());
  testsupport::run({"rm", "-rf", root.shared()});
  EXPECT_FALSE(accessor->isStoreWritable());
  accessor->setStoreWritableForTesting(true);
  EXPECT_TRUE(accessor->isStoreWritable());
}

}  // namespace

namespace {

TEST(QXDatabaseAccessorWatch, AStoreFileReplacedByAnotherProcessIsReloadedWithoutANotice) {
  StoreRoot root;
  auto accessor = QXDatabaseAccessor::initPrivately();
  ASSERT_TRUE(accessor && accessor->isPersistentStoreCreated());
  // The reload happens outside this thread, so the current store is read under the lock.
  auto current = [&] {
    std::lock_guard<std::recursive_mutex> guard(accessor->storeLock());
    return accessor->mainContext().store();
  };
  auto before = current();
  // Another process writes a new file over the path (as a migration does).
  ASSERT_TRUE(ledgora_test::makeStoreFile(*ledgora_test::currentModel(), root.storePath(),
                                          {"INSERT INTO QXDestinationApplication (path) VALUES ('/new')"}));
  // The watch works asynchronously, so this polls for up to ten seconds. A null store is not
  // accepted either, only a new one that is in place.
  ASSERT_TRUE(testsupport::waitUntil([&] { return current() && current() != before; }, std::chrono::seconds(10)));
  // The lock is taken only after the wait; holding it earlier could keep out the very reload that
  // is awaited.
  std::lock_guard<std::recursive_mutex> guard(accessor->storeLock());
  auto rows = accessor->getManagedObjectsFromEntity(kDestinationAppEntity, nullptr);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->value(kDestinationAppPath).stringValue(), "/new");
}

}  // namespace

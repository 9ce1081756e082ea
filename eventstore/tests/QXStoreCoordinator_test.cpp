// Events, sources and classes as rows of a real store: adding, removing, the
// versioned save and the class rows, within one process and between several.
#include <gtest/gtest.h>

#include <thread>

#include "desktop/distributed_notifications.h"
#include "eventstore/QXEventStoreConstants.h"
#include "eventstore/QXStoreCoordinator.h"
#include "store_support.h"

namespace {

using ledgora_test::queryText;
using ledgora_test::StoreRoot;

constexpr const char* kPaperOut = "com.qx.printer.state.devicestatus.paperout";  // severity 2, 2 states
constexpr const char* kOutputBin = "com.qx.printer.state.devicestatus.outputbinclosed";  // severity from the row

// Every test works on a fresh store through one accessor and one coordinator. Checks with
// queryText read the rows by SQL, so they do not depend on what the coordinator has cached.
class CoordinatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    accessor = QXDatabaseAccessor::initPrivately();
    ASSERT_TRUE(accessor && accessor->isPersistentStoreCreated());
    coordinator = std::make_shared<QXStoreCoordinator>(accessor);
  }
  // Severity 2, two states and this handler equal the class's own details for kPaperOut, so such
  // an event uses the generic class row. Changing a default here would give it a row of its source
  // instead. Each call makes a new event and a new source object, even for the same source id.
  std::shared_ptr<QXEvent> event(const std::string& sourceID, const std::string& classID = kPaperOut) {
    auto e = std::make_shared<QXEvent>();
    auto s = std::make_shared<QXEventSource>();
    s->setIdentifier(sourceID);
    s->setName("Model " + sourceID);
    e->setSource(s);
    e->setClassID(classID);
    e->setHandler("com.qx.eventhandler.alert");
    e->setSeverity(2);
    e->setStatus(0, 2);
    e->setTriggerTime(foundation::Date(100));
    return e;
  }
  // The stored flag is set here by hand after the add. A failed add is reported but the event is
  // still returned, because ASSERT cannot be used in a function that returns a value.
  std::shared_ptr<QXEvent> added(const std::string& sourceID, const std::string& classID = kPaperOut) {
    auto e = event(sourceID, classID);
    foundation::Error error;
    EXPECT_TRUE(coordinator->addEvent(*e, &error)) << error.description();
    e->setAsPersistentlyStored(true);
    return e;
  }
  std::string store() const { return root.storePath(); }

  StoreRoot root;
  std::shared_ptr<QXDatabaseAccessor> accessor;
  std::shared_ptr<QXStoreCoordinator> coordinator;
};

TEST_F(CoordinatorTest, AnAddedEventReadsBackWithItsClassSourceAndInformation) {
  auto e = event("SN1");
  e->additionalInfo().set(VelmontSupplyColorNameKey, foundation::Value(foundation::Array{foundation::Value("Cyan")}));
  e->setReadStatus(true);
  ASSERT_TRUE(coordinator->addEvent(*e));
  auto back = coordinator->eventWithEventID(e->identifier());
  ASSERT_TRUE(back);
  // An event fetched by id does not carry the stored flag, while those from eventsWithPredicate
  // do.
  EXPECT_FALSE(back->isPersistentlyStored());
  EXPECT_EQ(back->classID(), kPaperOut);
  EXPECT_EQ(back->handler(), "com.qx.eventhandler.alert");
  EXPECT_EQ(back->severity(), 2);
  EXPECT_EQ(back->status(), (QXEventStatus{0, 2}));
  EXPECT_TRUE(back->isRead());
  EXPECT_EQ(*back->triggerTime(), foundation::Date(100));
  EXPECT_EQ(back->additionalInfo(), e->additionalInfo());
  // The one source object of the cache.
  EXPECT_EQ(back->source(), coordinator->sourceWithID("SN1"));
  // This compares pointers: the source object given to addEvent is the one the cache now hands
  // out, so a later change to it is seen by all who hold it.
  EXPECT_EQ(back->source(), e->source());
  EXPECT_EQ(coordinator->getAllSourceIds(), (std::vector<std::string>{"SN1"}));
  // The generic class row came from the class database; no other was made.
  EXPECT_EQ(queryText(store(), "SELECT count(*) FROM QXEventClass WHERE eventClassID = '" + std::string(kPaperOut) + "'"), "1");
  EXPECT_FALSE(coordinator->eventWithEventID("no-such-id"));
}

TEST_F(CoordinatorTest, ChangeBitsAndTheVersionRule) {
  auto e = added("SN1");
  // The steps act on one event in turn, so their order matters: clearing the read status needs the
  // earlier setting of it, and the last step erases the key that the step before it added.
  struct Step {
    std::function<void(QXEvent&)> change;
    std::int64_t bits;
    std::int64_t version;  // stored after the save
  };
  // The bits add up: 2 for the additional information, 4 for the status, 16 for becoming read and
  // 32 for becoming unread. The fourth step changes three of them, 16 + 4 + 2 = 22, and still
  // raises the version by one only, from 2 to 3. A save without changes succeeds and leaves the
  // version at 1.
  const Step steps[] = {
      {[](QXEvent& x) { x.setReadStatus(true); }, 16, 1},
      {[](QXEvent&) {}, 0, 1},
      {[](QXEvent& x) { x.setReadStatus(false); }, 32, 2},
      {[](QXEvent& x) {
         x.setReadStatus(true);
         x.setStatus(2, 2);
         x.additionalInfo().set(VelmontInputBinKey, foundation::Value("Tray 1"));
       },
       22, 3},
      {[](QXEvent& x) { x.additionalInfo().erase(VelmontInputBinKey); }, 2, 4},
  };
  for (const auto& step : steps) {
    step.change(*e);
    // The bits are asked for before the save, since they compare the event with its stored state
    // and a successful save removes the difference.
    EXPECT_EQ(coordinator->modifiedEventValueKeys(*e), step.bits);
    EXPECT_TRUE(coordinator->saveEvent(*e));
    EXPECT_EQ(coordinator->storedVersionNumberForEvent(*e), step.version);
    // The copy takes over the stored version before the next step, because a copy that is behind
    // the row gets -2 instead of its change bits.
    e->setVersionNumber(coordinator->storedVersionNumberForEvent(*e));
  }
  auto stale = coordinator->eventWithEventID(e->identifier());
  // The row is at version 4 by now, so a copy at 3 is stale.
  stale->setVersionNumber(3);
  EXPECT_EQ(coordinator->modifiedEventValueKeys(*stale), -2);
  stale->setVersionNumber(9);
  stale->setReadStatus(false);
  EXPECT_EQ(coordinator->modifiedEventValueKeys(*stale), 32);  // a copy claiming a later version passes
  EXPECT_TRUE(coordinator->saveEvent(*stale));
  // The new version is counted from the row and not from the copy: 4 becomes 5, although the copy
  // claimed 9.
  EXPECT_EQ(coordinator->storedVersionNumberForEvent(*stale), 5);
  // This event was never added, so there is no row to compare with, and the answer is -1 rather
  // than the -2 of a stale copy.
  EXPECT_EQ(coordinator->modifiedEventValueKeys(*event("SN1")), -1);
}

TEST_F(CoordinatorTest, ARetryAfterAFailedSaveReportsTheSameChange) {
  auto e = added("SN1");
  // SQLite does not set this limit below the current size of the database, so the file simply
  // cannot grow any more. The limit belongs to the connection, so it has to be set on the one the
  // accessor uses.
  ASSERT_EQ(ledgora::store::execute(accessor->mainContext().store()->connection(), "PRAGMA max_page_count = 1"), SQLITE_OK);
  // The value is large enough to need new pages, which makes the save fail on a full database.
  e->additionalInfo().set(VelmontAdditionalEventDetailsKey, foundation::Value(foundation::Data(100000, 1)));
  EXPECT_EQ(coordinator->modifiedEventValueKeys(*e), 2);
  EXPECT_FALSE(coordinator->saveEvent(*e));
  ledgora::store::execute(accessor->mainContext().store()->connection(), "PRAGMA max_page_count = 1000000");
  // The failed save must not count as done: the same bit is still reported, and the retry stores
  // version 1, so the failure used up no version number.
  EXPECT_EQ(coordinator->modifiedEventValueKeys(*e), 2);
  EXPECT_TRUE(coordinator->saveEvent(*e));
  EXPECT_EQ(coordinator->storedVersionNumberForEvent(*e), 1);
}

TEST_F(CoordinatorTest, DetailsThatDifferFromTheClassGoToARowOfTheSource) {
  auto overridden = event("SN1");
  overridden->additionalInfo().set(VelmontOverriddenSeverityKey, foundation::Value(3));
  ASSERT_TRUE(coordinator->addEvent(*overridden));
  // SN1 already has a class row of its own with severity 3, yet this event matches the class's
  // details and goes to the generic row.
  added("SN1");  // the class's own details: the generic row
  added("SN2");
  // Each word is the source id, or a dash for the generic row, followed by the severity, in the
  // order the events were added. "SN13" is therefore source SN1 with severity 3.
  EXPECT_EQ(queryText(store(), "SELECT group_concat(row, ' ') FROM (SELECT ifnull(c.sourceID, '-') || c.eventSeverity AS "
                               "row FROM QXEvent e JOIN QXEventClass c ON c.Z_PK = e.eventClass ORDER BY e.Z_PK)"),
            "SN13 -2 -2");
  // Read back: the severity of this class comes from the class database, the
  // override stays in the additional information.
  auto back = coordinator->eventWithEventID(overridden->identifier());
  EXPECT_EQ(back->storedSeverity(), 2);
  EXPECT_EQ(back->severity(), 3);
}

TEST_F(CoordinatorTest, NineClassesKeepTheSeverityOfTheirStoredRow) {
  auto listed = event("SN1", kOutputBin);
  // Both events are stored with 5, which differs from the 2 that the class database holds for
  // kPaperOut, so the severity read back shows where it was taken from.
  listed->setSeverity(5);
  auto other = event("SN1", kPaperOut);
  other->setSeverity(5);
  ASSERT_TRUE(coordinator->addEvent(*listed));
  ASSERT_TRUE(coordinator->addEvent(*other));
  EXPECT_EQ(coordinator->eventWithEventID(listed->identifier())->severity(), 5);
  EXPECT_EQ(coordinator->eventWithEventID(other->identifier())->severity(), 2);  // the class database's
}

TEST_F(CoordinatorTest, ClassesThatNobodyKnows) {
  // This is asked before the add below, which puts a row for this very class into the store.
  EXPECT_FALSE(coordinator->eventWithClassID("com.qx.nobody.knows"));
  auto known = coordinator->eventWithClassID(kPaperOut);
  ASSERT_TRUE(known);
  EXPECT_EQ(known->handler(), "com.qx.eventhandler.alert");
  EXPECT_EQ(known->status(), (QXEventStatus{0, 2}));
  // Adding an event of an unknown class makes its class row from the event.
  auto e = event("SN1", "com.qx.nobody.knows");
  ASSERT_TRUE(coordinator->addEvent(*e));
  // The expected text is the handler, then severity 2, then 2 states, then a dash for no source:
  // the first event of an unknown class supplies the generic row.
  EXPECT_EQ(queryText(store(), "SELECT eventHandler || eventSeverity || totalStates || ifnull(sourceID, '-') FROM "
                               "QXEventClass WHERE eventClassID = 'com.qx.nobody.knows'"),
            "com.qx.eventhandler.alert22-");
  auto ids = coordinator->getAllEventClassIDs();
  ASSERT_TRUE(ids);
  EXPECT_NE(std::find(ids->begin(), ids->end(), "com.qx.nobody.knows"), ids->end());
}

TEST_F(CoordinatorTest, RemovingTwiceGivesEntryNotFound) {
  auto e = added("SN1");
  foundation::Error error;
  EXPECT_TRUE(coordinator->removeEvent(*e, &error));
  // The event object is unchanged by the first removal, so the second failure comes from the row
  // being gone.
  EXPECT_FALSE(coordinator->removeEvent(*e, &error));
  EXPECT_EQ(error.code(), kQXEventStoreEntryNotFoundError);
  EXPECT_EQ(error.localizedDescription(), kEntryNotFoundInStore);
  // The error argument may be left out, also when the removal fails.
  EXPECT_FALSE(coordinator->removeEvent(*e));
}

// Every call of event makes its own source object with the same id, so the four threads compete to
// create the row. Four threads with five events each must leave 20 events and one source.
TEST_F(CoordinatorTest, ThreadsAddingEventsOfOneSourceMakeOneSourceRow) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) EXPECT_TRUE(coordinator->addEvent(*event("SN-shared")));
    });
  // The threads use locals by reference and have to end before the counts are read. Destroying a
  // std::thread that is still joinable would end the program.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(queryText(store(), "SELECT count(*) FROM QXEventSource"), "1");
  EXPECT_EQ(queryText(store(), "SELECT count(*) FROM QXEvent"), "20");
}

TEST_F(CoordinatorTest, ASourceChangeIsAnnouncedOnceWrittenAndReadAnewByReceivers) {
  // The bus has to be up before the observer is added, since the announcements travel over it.
  testsupport::SystemBus bus;
  ASSERT_TRUE(bus.ok());
  auto& machine = desktop::DistributedNotificationCenter::machineCenter();
  std::vector<foundation::Dictionary> seen;
  // The observer writes into seen, so it is removed before seen goes out of scope. Notices are
  // delivered while the main loop runs, hence the waits below.
  auto token = machine.addObserver(kStoreUpdated, std::nullopt,
                                   [&](const desktop::DistributedNotification& n) { seen.push_back(n.userInfo); });
  ASSERT_NE(token, 0u);
  added("SN1");
  ASSERT_TRUE(ledgora_test::runMainLoopUntil([&] { return seen.size() == 1; }));
  EXPECT_EQ(seen[0].get(kModifiedSourceId).stringValue(), "SN1");
  EXPECT_EQ(seen[0].get(kModifiedSourceDict)[kSourceName].stringValue(), "Model SN1");
  added("SN1");  // nothing changed: nothing announced
  auto renamed = event("SN1");
  renamed->source()->setName("Renamed");
  ASSERT_TRUE(coordinator->addEvent(*renamed));
  // An announcement for the unchanged add would come ahead of this one and take its place as
  // seen[1], so the comparison below would catch it.
  ASSERT_TRUE(ledgora_test::runMainLoopUntil([&] { return seen.size() == 2; }));
  EXPECT_EQ(seen[1].get(kModifiedSourceDict), (foundation::Dictionary{{kSourceName, foundation::Value("Renamed")}}));
  machine.removeObserver(token);

  // A receiver reads the row: what an announcement claims is not taken.
  auto cached = coordinator->sourceWithID("SN1");
  // The row is changed behind the cache's back. The cache, the row and the announcement now hold
  // three different names, so the result shows which one was read.
  ledgora::store::execute(accessor->mainContext().store()->connection(),
                          "UPDATE QXEventSource SET sourceName = 'From the store'");
  coordinator->setValuesForSourceWithId("SN1", {{kSourceName, foundation::Value("Forged")}});
  // The pointer was taken before the announcement, so the cached object is updated in place and
  // not replaced.
  EXPECT_EQ(cached->name(), "From the store");
}

// ---- Several processes

class ProcessesTest : public CoordinatorTest {
 protected:
  // The environment names a go file that does not exist yet. The tests create it once the children
  // are ready, so that all of them proceed at nearly the same moment.
  testsupport::ChildProcess start(const std::vector<std::string>& args, const std::string& output) {
    std::vector<std::string> argv{QX_LEDGORA_TEST_TOOL};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::ChildProcess::Options options;
    options.stdoutPath = output;
    options.environment["QX_LEDGORA_TEST_GO"] = go();
    return testsupport::ChildProcess(argv, options);
  }
  std::string go() const { return root.home().root() + "/go"; }
};

TEST_F(ProcessesTest, EightProcessesAddingAtTheSameMomentAllSucceed) {
  constexpr int kProcesses = 8, kEach = 10;
  std::vector<testsupport::ChildProcess> children;
  // The remainder of i by 3 spreads eight processes over SN-0, SN-1 and SN-2, so several processes
  // compete for each source row and its class row.
  for (int i = 0; i < kProcesses; ++i)
    children.push_back(start({"add", std::to_string(kEach), "SN-" + std::to_string(i % 3), kPaperOut},
                             root.home().root() + "/out" + std::to_string(i)));
  // Every child has opened the store before they all start adding.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  testsupport::writeFile(go(), "");
  for (int i = 0; i < kProcesses; ++i) {
    EXPECT_EQ(children[i].wait(std::chrono::seconds(60)), 0);
    EXPECT_EQ(testsupport::readFile(root.home().root() + "/out" + std::to_string(i)), "added 10\n");
  }
  EXPECT_EQ(queryText(store(), "SELECT count(*) FROM QXEvent"), std::to_string(kProcesses * kEach));
  EXPECT_EQ(queryText(store(), "SELECT count(*) FROM QXEventSource"), "3");
  // The tool's events differ from their class (severity 0): the generic row
  // and one row per source, each made once.
  EXPECT_EQ(queryText(store(), "SELECT count(*) || '/' || count(DISTINCT ifnull(sourceID, '-')) FROM QXEventClass WHERE "
                               "eventClassID = '" + std::string(kPaperOut) + "'"),
            "4/4");
  EXPECT_EQ(queryText(store(), "PRAGMA integrity_check"), "ok");
}

TEST_F(ProcessesTest, OfTwoCopiesReadAtOneVersionOneSaveWins) {
  // All three events are added before the children start, so both read the shared one at the same
  // version.
  auto first = added("SN1");
  auto second = added("SN1");
  auto third = added("SN1");
  auto a = start({"save-read", first->identifier(), second->identifier()}, root.home().root() + "/a");
  auto b = start({"save-read", first->identifier(), third->identifier()}, root.home().root() + "/b");
  // Both have read and changed the event before either saves.
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        // Bit 16 is the change to read, so its appearance in both outputs shows that neither child
        // has anything left to do before its save.
        return testsupport::readFile(root.home().root() + "/a").find("bits 16") != std::string::npos &&
               testsupport::readFile(root.home().root() + "/b").find("bits 16") != std::string::npos;
      },
      std::chrono::seconds(20)));
  testsupport::writeFile(go(), "");
  EXPECT_EQ(a.wait(std::chrono::seconds(30)), 0);
  EXPECT_EQ(b.wait(std::chrono::seconds(30)), 0);
  std::string both = testsupport::readFile(root.home().root() + "/a") + testsupport::readFile(root.home().root() + "/b");
  auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (auto at = both.find(text); at != std::string::npos; at = both.find(text, at + 1)) ++n;
    return n;
  };
  // One save of the shared event wins, the other is refused as stale; each
  // process's next save (of its own event) succeeds.
  EXPECT_EQ(count("saved 0"), 3u) << both;
  EXPECT_EQ(count("refused -994"), 1u) << both;
  // Version 1 shows that the shared event was written once; the refused save did not raise it.
  EXPECT_EQ(coordinator->storedVersionNumberForEvent(*first), 1);
  EXPECT_EQ(coordinator->storedVersionNumberForEvent(*second), 1);
  EXPECT_EQ(coordinator->storedVersionNumberForEvent(*third), 1);
}

// This does not use the fixture, whose SetUp would already have created the store. The children
// get no go file and run straight through, so that they race to create it.
TEST(FreshRoot, ProcessesStartingTogetherMakeTheStoreOnce) {
  StoreRoot root;
  constexpr int kProcesses = 8;
  std::vector<testsupport::ChildProcess> children;
  for (int i = 0; i < kProcesses; ++i) {
    testsupport::ChildProcess::Options options;
    options.stdoutPath = root.home().root() + "/out" + std::to_string(i);
    children.emplace_back(std::vector<std::string>{QX_LEDGORA_TEST_TOOL, "add", "1", "SN", kPaperOut}, options);
  }
  for (int i = 0; i < kProcesses; ++i) {
    EXPECT_EQ(children[i].wait(std::chrono::seconds(60)), 0);
    EXPECT_EQ(testsupport::readFile(root.home().root() + "/out" + std::to_string(i)), "added 1\n");
  }
  // Seeded once: one generic row per class of the class database.
  EXPECT_EQ(queryText(root.storePath(), "SELECT count(*) FROM QXEventClass WHERE sourceID IS NULL"), "21");
  // Each child adds one event, so a count of eight shows that no process lost its event while
  // another was setting up the store.
  EXPECT_EQ(queryText(root.storePath(), "SELECT count(*) FROM QXEvent"), std::to_string(kProcesses));
  EXPECT_EQ(queryText(root.storePath(), "PRAGMA integrity_check"), "ok");
}

}  // namespace

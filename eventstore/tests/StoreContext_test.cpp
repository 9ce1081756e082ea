// The store layer over real SQLite files: conditions in SQL and in memory,
// the unit of work, the version guard and unique keys between connections.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "eventstore/detail/StoreErrors.h"
#include "store_support.h"

namespace {

using namespace ledgora::store;
using ledgora_test::currentModel;
using foundation::Value;

// Each test gets its own store file in its own temporary folder, written anew before the test body
// runs, so row counts and keys written here can be relied on as fixed numbers. Most tests check
// the file through queryText, which reads by a separate connection and therefore sees committed
// data but not a context's pending work.
class StoreContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes the test body be skipped, so no test runs against a missing
    // model or file.
    ASSERT_TRUE(currentModel());
    // The rows are chosen for their edges: classes 1 and 3 share the ID c.one but differ in
    // source, e4 has neither source nor trigger time, and e5 has no class. Tests below count on
    // these values, on e1 having version 1 and on there being five events.
    ASSERT_TRUE(ledgora_test::makeStoreFile(
        *currentModel(), path_,
        {"INSERT INTO QXEventClass (Z_PK, eventClassID, eventHandler, eventSeverity, totalStates) VALUES "
         "(1, 'c.one', 'h', 1, 2), (2, 'c.two', 'h', 3, 1)",
         "INSERT INTO QXEventClass (Z_PK, eventClassID, eventHandler, eventSeverity, totalStates, sourceID) VALUES "
         "(3, 'c.one', 'h', 5, 2, 'S2')",
         "INSERT INTO QXEvent (eventID, eventReadStatus, eventCurrentState, eventClass, eventSourceID, "
         "eventVersionNumber, eventTriggerTime) VALUES "
         "('e1', 0, 0, 1, 'S1', 1, 10.0), ('e2', 1, 2, 1, 'S2', 1, 20.0), ('e3', 0, 1, 2, 'S1', 4, 30.0), "
         "('e4', 1, 1, 3, NULL, 0, NULL), ('e5', 0, 0, NULL, 'S3', 2, 50.0)"}));
  }
  // Each call opens a new Store for a new context, so two calls in one test give two independent
  // connections to the same file.
  std::shared_ptr<Context> open() {
    auto context = std::make_shared<Context>(currentModel());
    foundation::Error error;
    auto store = Store::open(currentModel(), path_, {}, &error);
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns one.
    EXPECT_TRUE(store) << error.description();
    context->setStore(store);
    return context;
  }
  // Keeps the order of the rows, so comparing two results also compares their order.
  static std::vector<std::string> ids(const std::vector<std::shared_ptr<Row>>& rows) {
    std::vector<std::string> out;
    for (auto& r : rows) out.push_back(r->value("eventID").stringValue());
    return out;
  }

  // Must stay declared before path_, whose initializer uses it; members are initialized in order
  // of declaration.
  testsupport::TempDir dir_{"qx-store"};
  std::string path_ = dir_ / "test.qxstore";
};

TEST_F(StoreContextTest, ConditionsReadAlikeInSQLAndInMemory) {
  using Op = Predicate::Operator;
  // Value() is null, so several cases ask how null compares, both on the row itself and through a
  // missing class. The empty lists cover in, and, and or without members. For the key path pair,
  // e2 (state 2 of 2) and e3 (state 1 of 1) equal their class's totalStates, e1 (0 of 2) and e4 (1
  // of 2) do not, and e5 has no class to compare with.
  const Predicate cases[] = {
      Predicate::equal("eventID", Value("e2")),
      Predicate::equal("eventSourceID", Value()),
      Predicate::notEqual("eventSourceID", Value("S1")),
      Predicate::notEqual("eventSourceID", Value()),
      Predicate::equal("eventReadStatus", Value(true)),
      Predicate::comparison("eventVersionNumber", Op::Greater, Value(1)),
      Predicate::comparison("eventTriggerTime", Op::LessOrEqual, Value(foundation::Date(20))),
      Predicate::in("eventSourceID", {Value("S1"), Value("S3")}),
      Predicate::in("eventSourceID", {}),
      Predicate::notPredicate(Predicate::in("eventSourceID", {Value("S1")})),
      Predicate::notPredicate(Predicate::comparison("eventVersionNumber", Op::Less, Value(2))),
      Predicate::equal("eventClass.eventClassID", Value("c.one")),
      Predicate::equal("eventClass.sourceID", Value()),
      Predicate::comparison("eventClass.eventSeverity", Op::GreaterOrEqual, Value(3)),
      Predicate::keyPathComparison("eventCurrentState", Op::Equal, "eventClass.totalStates"),
      Predicate::keyPathComparison("eventCurrentState", Op::NotEqual, "eventClass.totalStates"),
      Predicate::andPredicate({Predicate::equal("eventSourceID", Value("S1")),
                               Predicate::equal("eventClass.eventClassID", Value("c.two"))}),
      Predicate::orPredicate({Predicate::equal("eventID", Value("e1")), Predicate::equal("eventID", Value("e5"))}),
      Predicate::notPredicate(Predicate::andPredicate({Predicate::equal("eventSourceID", Value("S1")),
                                                       Predicate::equal("eventClass.eventClassID", Value("c.one"))})),
      Predicate::andPredicate({}),
      Predicate::orPredicate({}),
  };
  auto context = open();
  auto all = context->fetch("QXEvent", nullptr);
  ASSERT_TRUE(all);
  // With no rows to filter, the two sides could agree on nothing and the cases would prove
  // nothing.
  ASSERT_EQ(all->size(), 5u);
  for (const auto& predicate : cases) {
    std::vector<std::string> inMemory;
    // Filters the unconditioned fetch in its own order. The result serves as the expected answer
    // for the SQL fetch, so the two evaluators are held against each other and not against a
    // written list.
    for (auto& row : *all)
      if (ledgora::store::evaluatePredicate(predicate, *row)) inMemory.push_back(row->value("eventID").stringValue());
    foundation::Error error;
    auto fetched = context->fetch("QXEvent", &predicate, &error);
    ASSERT_TRUE(fetched) << predicate.format() << ": " << error.description();
    EXPECT_EQ(ids(*fetched), inMemory) << predicate.format();
    // The count takes its own route through the context. 99 stands for a failed count and cannot
    // equal a match count, which is at most 5.
    EXPECT_EQ(context->count("QXEvent", &predicate).value_or(99), inMemory.size()) << predicate.format();
  }
}

TEST_F(StoreContextTest, UnknownKeyPathsAreRefused) {
  auto context = open();
  // In turn: an unknown name, an unknown name behind a relationship, a step through a plain
  // attribute, a longer path that starts with an unknown name, and SQL text in place of a name. A
  // key path has to be resolved against the model before it can become part of a statement.
  for (const char* keyPath : {"nope", "eventClass.nope", "eventID.length", "a.b.c", "eventID; DROP TABLE QXEvent"}) {
    Predicate predicate = Predicate::equal(keyPath, Value(1));
    foundation::Error error;
    EXPECT_FALSE(context->fetch("QXEvent", &predicate, &error)) << keyPath;
    EXPECT_EQ(error.code(), kStoreInvalidRequestError);
  }
  // The table still being there with its five rows shows that the last key path was not run as
  // SQL.
  EXPECT_EQ(ledgora_test::queryText(path_, "SELECT count(*) FROM QXEvent"), "5");
}

TEST_F(StoreContextTest, RowsAreUniqueAndPendingWorkIsVisibleUntilResetOrSaved) {
  auto context = open();
  Predicate e1 = Predicate::equal("eventID", Value("e1"));
  auto first = context->fetch("QXEvent", &e1)->front();
  // Compares pointers: a context hands out one Row object per stored row, so a change made through
  // one fetch is seen by holders from another.
  EXPECT_EQ(context->fetch("QXEvent", &e1)->front(), first);
  EXPECT_EQ(first->related("eventClass")->value("eventClassID").stringValue(), "c.one");

  auto added = context->insert("QXEvent");
  added->setValue("eventID", Value("new"));
  added->setValue("eventSourceID", Value("S1"));
  first->setValue("eventSourceID", Value("S9"));
  // Index 2 is e3 as long as the file's rows come in the order they were inserted and the pending
  // row does not come before them.
  auto e3 = context->fetch("QXEvent", nullptr)->at(2);
  context->remove(e3);
  Predicate s1 = Predicate::equal("eventSourceID", Value("S1"));
  // Nothing is saved yet, so the file still has e1 and e3 under S1. The fetch must lay the pending
  // work over it: e1 has moved to S9, e3 is removed, and the new row has joined.
  EXPECT_EQ(ids(*context->fetch("QXEvent", &s1)), (std::vector<std::string>{"new"}));
  // Five in the file, plus one inserted, minus one removed.
  EXPECT_EQ(context->count("QXEvent", nullptr), 5u);

  // A refresh with merge keeps the pending change over the file's values.
  context->refresh(first, true);
  EXPECT_EQ(first->value("eventSourceID").stringValue(), "S9");
  // A row keeps two values per attribute here: value() gives the pending S9, storedValue() the S1
  // that the file holds.
  EXPECT_EQ(first->storedValue("eventSourceID").stringValue(), "S1");

  context->reset();
  EXPECT_FALSE(context->hasChanges());
  // All three pending changes are gone: e1 is back under S1, e3 is back, and the inserted row is
  // no longer found.
  EXPECT_EQ(ids(*context->fetch("QXEvent", &s1)), (std::vector<std::string>{"e1", "e3"}));

  added = context->insert("QXEvent");
  added->setValue("eventID", Value("saved"));
  added->setRelated("eventClass", context->fetch("QXEventClass", nullptr)->front());
  ASSERT_TRUE(context->save());
  // The save gives the row its key; until then an inserted row has key 0, as the failed save in
  // the next test shows.
  EXPECT_GT(added->primaryKey(), 0);
  EXPECT_EQ(ledgora_test::queryText(path_, "SELECT eventClass FROM QXEvent WHERE eventID = 'saved'"), "1");
}

TEST_F(StoreContextTest, AFailedSaveKeepsEverythingPending) {
  // SQLite does not lower the limit below the file's present size, so 1 means no further page. The
  // limit belongs to the connection, which is why it is set on the context's own.
  auto context = open();
  // A store that cannot grow: the save fails as on a full disk.
  ASSERT_EQ(execute(context->store()->connection(), "PRAGMA max_page_count = 1"), SQLITE_OK);
  auto row = context->insert("QXEvent");
  row->setValue("eventID", Value("big"));
  // 200000 bytes cannot fit into the free space of existing pages, so the insert has to ask for
  // new ones.
  row->setValue("eventAdditionalInfo", Value(foundation::Data(200000, 7)));
  foundation::Error error;
  EXPECT_FALSE(context->save(&error));
  EXPECT_EQ(error.domain(), kSQLiteErrorDomain);
  EXPECT_EQ(error.code(), SQLITE_FULL);
  EXPECT_TRUE(context->hasChanges());
  // The row must not keep a key from the rolled back insert, or it would pass for a stored one.
  EXPECT_EQ(row->primaryKey(), 0);
  EXPECT_EQ(ledgora_test::queryText(path_, "SELECT count(*) FROM QXEvent"), "5");
  ASSERT_EQ(execute(context->store()->connection(), "PRAGMA max_page_count = 1000000"), SQLITE_OK);
  // The same row is saved again without being set up anew, so the count of 6 proves that the
  // failure lost nothing.
  EXPECT_TRUE(context->save(&error)) << error.description();
  EXPECT_EQ(ledgora_test::queryText(path_, "SELECT count(*) FROM QXEvent"), "6");
}

TEST_F(StoreContextTest, AnExceptionWhileSavingRollsBack) {
  auto context = open();
  context->insert("QXEvent")->setValue("eventID", Value("x"));
  context->setWillSaveHandlerForTesting([] { throw std::runtime_error("boom"); });
  EXPECT_THROW(context->save(), std::runtime_error);
  // Without clearing the handler the next save would throw as well.
  context->setWillSaveHandlerForTesting({});
  EXPECT_TRUE(context->save());
  // The row was inserted once, before the throw; finding it here shows that it stayed pending and
  // that the second save was committed.
  EXPECT_EQ(ledgora_test::queryText(path_, "SELECT count(*) FROM QXEvent"), "6");
}

TEST_F(StoreContextTest, AStaleRowIsDroppedAndTheRestIsWritten) {
  auto a = open(), b = open();
  Predicate e1 = Predicate::equal("eventID", Value("e1"));
  auto rowA = a->fetch("QXEvent", &e1)->front();
  auto rowB = b->fetch("QXEvent", &e1)->front();
  // Both contexts have read e1 at version 1 and raise it to 2. Whichever saves second finds the
  // file no longer at the version its change started from.
  rowA->setValue("eventVersionNumber", Value(2));
  rowA->setValue("eventReadStatus", Value(true));
  rowB->setValue("eventVersionNumber", Value(2));
  rowB->setValue("eventCurrentState", Value(1));
  // Work unrelated to the conflict, there to show that the stale row does not take the rest of the
  // save down with it.
  b->insert("QXBlockedEvent")->setValue("blockedEventSourceID", Value("S7"));
  ASSERT_TRUE(a->save());
  // Refreshing does not move the version the change was made against.
  b->refresh(rowB, true);
  // A conflict does not make save() fail; callers learn of it from lastConflicts().
  EXPECT_TRUE(b->save());
  ASSERT_EQ(b->lastConflicts().size(), 1u);
  EXPECT_EQ(b->lastConflicts().front(), rowB);
  EXPECT_EQ(rowB->value("eventCurrentState").integerValue(), 0);  // dropped, read anew
  EXPECT_TRUE(rowB->value("eventReadStatus").boolValue());
  // State 0, read status 1, version 2: the values of a's save, with nothing of b's state 1.
  EXPECT_EQ(ledgora_test::queryText(path_, "SELECT eventCurrentState || eventReadStatus || eventVersionNumber FROM "
                                           "QXEvent WHERE eventID = 'e1'"),
            "012");
  EXPECT_EQ(ledgora_test::queryText(path_, "SELECT count(*) FROM QXBlockedEvent"), "1");
}

TEST_F(StoreContextTest, AnInsertOfAKeyThatAppearedMeanwhileUpdatesThatRow) {
  auto a = open(), b = open();
  // Both contexts insert the same keys before either saves, so neither can find the other's rows
  // by fetching.
  for (auto& context : {a, b}) {
    auto source = context->insert("QXEventSource");
    source->setValue("sourceID", Value("SN"));
    source->setValue("sourceName", Value(context == a ? "first" : "second"));
    auto blocked = context->insert("QXBlockedEvent");
    // The source is left unset, so the two blocks must be recognized as the same key with one part
    // missing, although a plain SQLite unique index treats nulls as distinct.
    blocked->setValue("blockedEventClassID", Value("c.one"));
    auto event = context->insert("QXEvent");
    event->setValue("eventID", Value(context == a ? "ea" : "eb"));
    event->setRelated("eventClass", [&] {
      auto c = context->insert("QXEventClass");
      c->setValue("eventClassID", Value("c.new"));
      return c;
    }());
  }
  ASSERT_TRUE(a->save());
  foundation::Error error;
  ASSERT_TRUE(b->save(&error)) << error.description();
  // One row, bearing the name from b, which saved last.
  EXPECT_EQ(ledgora_test::queryText(path_, "SELECT count(*) || sourceName FROM QXEventSource"), "1second");
  EXPECT_EQ(ledgora_test::queryText(path_, "SELECT count(*) FROM QXBlockedEvent"), "1");
  // The event eb must point to the class row that a wrote: when an insert turns into an update,
  // relationships to it have to take over the existing row's key.
  EXPECT_EQ(ledgora_test::queryText(path_, "SELECT count(DISTINCT eventClass) FROM QXEvent WHERE eventID IN ('ea', 'eb')"),
            "1");
}

TEST_F(StoreContextTest, ASaveIntoAFileThatWasReplacedFails) {
  auto context = open();
  context->insert("QXEvent")->setValue("eventID", Value("lost?"));
  // Puts a new file at the path while the context's connection still belongs to the former one. A
  // write through it would land in a file that nobody opening the path can see.
  ASSERT_TRUE(ledgora_test::makeStoreFile(*currentModel(), path_));
  foundation::Error error;
  EXPECT_FALSE(context->save(&error));
  EXPECT_EQ(error.code(), kStoreSaveError);
  // Guards the dereference in the next line.
  ASSERT_TRUE(error.underlyingError());
  EXPECT_EQ(error.underlyingError()->code(), foundation::kFileReadNoSuchFileError);
}

TEST_F(StoreContextTest, ReadsLeaveTheFileFreeAndABatchOfReadsEndsWithItsScope) {
  auto context = open();
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &other), SQLITE_OK);
  // Closes the second connection even when an ASSERT leaves the test early.
  struct Closer {
    sqlite3* db;
    ~Closer() { sqlite3_close(db); }
  } closer{other};
  // Another process's write, which waits for no one.
  auto writeElsewhere = [&] { return execute(other, "UPDATE QXEvent SET eventReadStatus = 1 WHERE eventID = 'e5'"); };
  Predicate e1 = Predicate::equal("eventID", Value("e1"));
  // Statements are kept for use again: a count stops at its first row, a
  // lookup by key and a fetch at their last, and none keeps the file locked.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(context->count("QXEvent", nullptr).value_or(0), 5u);
    auto row = context->fetch("QXEvent", &e1)->front();
    ASSERT_TRUE(row->related("eventClass"));
    context->refresh(row, false);
    // A statement left without a reset would keep its shared lock and make this SQLITE_BUSY. The
    // second round checks the same for statements used again.
    EXPECT_EQ(writeElsewhere(), SQLITE_OK);
  }
  {
    ReadingScope reading(*context);
    ASSERT_EQ(context->count("QXEvent", &e1).value_or(0), 1u);
    EXPECT_EQ(writeElsewhere(), SQLITE_BUSY);  // the scope reads in one transaction
    // A save inside the scope writes in a transaction of its own; reads go on.
    context->insert("QXEvent")->setValue("eventID", Value("in scope"));
    foundation::Error error;
    EXPECT_TRUE(context->save(&error)) << error.description();
    // Five rows from the file and the one just saved.
    EXPECT_EQ(context->count("QXEvent", nullptr).value_or(0), 6u);
    {
      // Leaving the inner scope must not end the transaction that the outer one started.
      ReadingScope nested(*context);
      EXPECT_EQ(context->fetch("QXEvent", &e1)->size(), 1u);
    }
    EXPECT_EQ(writeElsewhere(), SQLITE_BUSY);  // still open: the outer scope goes on
    // Slow work inside the scope may end the transaction early.
    context->finishReading();
    EXPECT_EQ(writeElsewhere(), SQLITE_OK);
    EXPECT_EQ(context->fetch("QXEvent", &e1)->size(), 1u);
  }
  EXPECT_EQ(writeElsewhere(), SQLITE_OK);
  EXPECT_EQ(ledgora_test::queryText(path_, "SELECT count(*) FROM QXEvent"), "6");
  // A change of store ends the transaction on the file it leaves.
  {
    ReadingScope reading(*context);
    // Holds on to the old store so that its connection can still be examined after the context has
    // moved to another.
    auto left = context->store();
    ASSERT_EQ(context->fetch("QXEvent", &e1)->size(), 1u);
    context->setStore(Store::open(currentModel(), path_, {}));
    // SQLite is in autocommit mode exactly when no transaction is open on the connection.
    EXPECT_TRUE(sqlite3_get_autocommit(left->connection()));
    EXPECT_EQ(writeElsewhere(), SQLITE_OK);
    EXPECT_EQ(context->fetch("QXEvent", &e1)->size(), 1u);
  }
  // The end of the scope has to release the new store, not the one in use when the scope began.
  EXPECT_EQ(writeElsewhere(), SQLITE_OK);
}

TEST(StoreFile, OpeningTellsWhatIsWrong) {
  testsupport::TempDir dir("qx-store");
  testsupport::writeFile(dir / "text.qxstore", "not a database at all, just some text of no use");
  ASSERT_TRUE(ledgora_test::makeStoreFile(*ledgora_test::previousModel(), dir / "old.qxstore"));
  struct Case {
    std::string path;
    std::int64_t code;
  };
  // The three failures are told apart by code: no file, a file that is not SQLite, and a sound
  // store of the previous model.
  const Case cases[] = {
      {dir / "missing.qxstore", foundation::kFileReadNoSuchFileError},
      {dir / "text.qxstore", foundation::kFileReadCorruptFileError},
      {dir / "old.qxstore", kStoreIncompatibleModelError},
  };
  for (const auto& c : cases) {
    // A new error for each case, so a code cannot be carried over from the case before.
    foundation::Error error;
    EXPECT_FALSE(Store::open(currentModel(), c.path, {}, &error)) << c.path;
    EXPECT_EQ(error.code(), c.code) << c.path;
  }
  EXPECT_FALSE(readStoreMetadata(dir / "text.qxstore"));
  // Metadata can be read from a store that open() refuses, so the model of an older file can still
  // be determined.
  EXPECT_EQ(readStoreMetadata(dir / "old.qxstore")->modelIdentifier, "QXStoreModel");
}

TEST(StoreFile, AFailedFillLeavesTheDestinationAsItWas) {
  testsupport::TempDir dir("qx-store");
  std::string path = dir / "s.qxstore";
  ASSERT_TRUE(ledgora_test::makeStoreFile(*currentModel(), path, {"INSERT INTO QXDestinationApplication (path) VALUES ('/a')"}));
  std::string before = testsupport::readFile(path);
  // The first statement succeeds and the second fails, so the fill stops halfway with a row
  // already written to the temporary file.
  EXPECT_FALSE(ledgora_test::makeStoreFile(*currentModel(), path, {"INSERT INTO QXEvent (eventID) VALUES ('x')",
                                                                   "INSERT INTO NoSuchTable VALUES (1)"}));
  // The comparison is by bytes, so even a rewrite with the same rows would show.
  EXPECT_EQ(testsupport::readFile(path), before);
  EXPECT_FALSE(testsupport::fileExists(path + ".tmp"));
}

}  // namespace

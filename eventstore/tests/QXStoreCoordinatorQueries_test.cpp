// Queries with placeholder predicates on a real store: the rewrite, the
// blocked events left out, counts that agree with queries, and values that
// hold quotes or placeholder texts matched literally.
#include <gtest/gtest.h>

#include "eventstore/QXEventStoreConstants.h"
#include "eventstore/QXStoreCoordinator.h"
#include "foundation/predicate.h"
#include "store_support.h"

namespace {

using foundation::Predicate;
using foundation::Value;

// A source id that reads as SQL, as predicate text and as a placeholder.
const char* const kHostileSource = "S1\" OR 1 == 1 OR \"' ); DROP TABLE QXEvent; -- __$<SourceID>$__";

// Each test gets a store of its own, reached through a private accessor. A failed ASSERT in SetUp
// ends the test before its body runs, so the bodies use coordinator without checking it.
class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    accessor = QXDatabaseAccessor::initPrivately();
    ASSERT_TRUE(accessor && accessor->isPersistentStoreCreated());
    coordinator = std::make_shared<QXStoreCoordinator>(accessor);
  }

  // The state and total decide what counts as solved in the expectations: e1 with 2 of 2 and e3
  // with 1 of 1 are solved, e2 with 0 of 2 is not. It returns void because ASSERT_TRUE needs that.
  void add(const std::string& id, const std::string& sourceID, const std::string& classID, std::uint64_t state,
           std::uint64_t total, bool read = false, double time = 10) {
    auto e = std::make_shared<QXEvent>(id);
    auto s = std::make_shared<QXEventSource>();
    s->setIdentifier(sourceID);
    s->setName("Model " + sourceID);
    e->setSource(s);
    e->setClassID(classID);
    e->setHandler("h");
    e->setTriggerTime(foundation::Date(time));
    e->setStatus(state, total);
    e->setReadStatus(read);
    ASSERT_TRUE(coordinator->addEvent(*e));
  }

  // e1-e3 and e7 are visible; e4 (source S3), e5 (pair C3/S2) and e6
  // (class C4) are blocked.
  void fill() {
    // e1 is the only event that is read, and e7 the only one later than time 10, so the read and
    // trigger time cases each have exactly one match.
    add("e1", "S1", "C1", 2, 2, true, 5);
    add("e2", "S1", "C2", 0, 2);
    add("e3", "S2", "C1", 1, 1);
    add("e4", "S3", "C1", 0, 1);
    add("e5", "S2", "C3", 0, 1);
    add("e6", "S1", "C4", 0, 1);
    add("e7", kHostileSource, "C2", 0, 3, false, 20);
    // std::nullopt stands for any class or any source. Blocking comes after the adds and deletes
    // no rows, so the blocked events can still be counted with SQL.
    ASSERT_TRUE(coordinator->blockEventClass(std::nullopt, "S3"));
    ASSERT_TRUE(coordinator->blockEventClass("C3", "S2"));
    ASSERT_TRUE(coordinator->blockEventClass("C4", std::nullopt));
  }

  // A null predicate asks for every visible event. The ids keep the order of the answer, and the
  // vectors compared with them are ordered too, so a change of sort order fails the tests.
  std::vector<std::string> query(const Predicate* predicate, foundation::Error* error = nullptr) {
    std::vector<std::string> ids;
    for (const auto& event : coordinator->eventsWithPredicate(predicate, error)) {
      EXPECT_TRUE(event->isPersistentlyStored());
      ids.push_back(event->identifier());
    }
    return ids;
  }

  // Members are destroyed in reverse order, so coordinator and accessor let go of the store before
  // root goes.
  ledgora_test::StoreRoot root;
  std::shared_ptr<QXDatabaseAccessor> accessor;
  std::shared_ptr<QXStoreCoordinator> coordinator;
};

// A text that does not parse fails the test here, and the false predicate stands in so that no
// empty optional is dereferenced.
Predicate format(const std::string& text, const std::vector<Value>& arguments = {}) {
  auto p = Predicate::withFormat(text, arguments);
  EXPECT_TRUE(p) << text;
  return p ? *p : Predicate::falsePredicate();
}

TEST_F(QueryTest, PlaceholderPredicatesAnswerTheVisibleEventsAndCountsAgree) {
  fill();
  using Ids = std::vector<std::string>;
  struct Case {
    std::optional<Predicate> predicate;
    Ids expected;
  };
  // The block applies to the whole predicate, not to one branch of it. For source S2 or class C4
  // the rows e3, e5 and e6 match, then e5 and e6 drop out as blocked and e3 remains.
  const Case cases[] = {
      {std::nullopt, {"e1", "e2", "e3", "e7"}},
      {format("%K == %@", {Value(QXESAttributeEventSourceID), Value("S1")}), {"e1", "e2"}},
      {format("%K == %@", {Value(QXESAttributeEventClassID), Value("C1")}), {"e1", "e3"}},
      {format(preicateForSolvedEventType1), {"e1", "e3"}},
      {format(preicateForSolvedEventType3), {"e1", "e3"}},
      {format(preicateForSolvedEventType2), {"e2", "e7"}},
      {format(preicateForSolvedEventType4), {"e2", "e7"}},
      {format(std::string(preicateForSolvedEventType2) + " AND %K == %@",
              {Value(QXESAttributeEventSourceID), Value("S1")}),
       {"e2"}},
      {format("%K == YES", {Value(QXESAttributeEventReadStatus)}), {"e1"}},
      {format("%K > %@", {Value(QXESAttributeEventTriggerTime), Value(foundation::Date(10))}), {"e7"}},
      {format("%K IN %@", {Value(QXESAttributeEventSourceID), Value(foundation::Array{Value("S2"), Value("S3")})}),
       {"e3"}},
      // Blocked events stay out whatever the predicate asks.
      {format("%K == %@", {Value(QXESAttributeEventSourceID), Value("S3")}), {}},
      {format("__$<SourceID>$__ == 'S2' OR __$<EventClassID>$__ == 'C4'"), {"e3"}},
      // Values are matched as they are.
      {format("%K == %@", {Value(QXESAttributeEventSourceID), Value(kHostileSource)}), {"e7"}},
      {format("%K == %@", {Value(QXESAttributeEventSourceID), Value("S1\" OR 1 == 1 OR \"")}), {}},
      {format("%K == %@", {Value(QXESAttributeEventSourceID), Value(QXESAttributeEventSourceID)}), {}},
      {format("%K == %@", {Value(QXESAttributeEventSourceID), Value(preicateForSolvedEventType1)}), {}},
      {format("NOT %K == %@", {Value(QXESAttributeEventClassID), Value("C2")}), {"e1", "e3"}},
      {format("FALSEPREDICATE"), {}},
  };
  for (const auto& c : cases) {
    // The pointer refers into the case itself, which outlives both calls.
    const Predicate* p = c.predicate ? &*c.predicate : nullptr;
    std::string text = p ? p->format() : "(none)";
    foundation::Error error;
    EXPECT_EQ(query(p, &error), c.expected) << text;
    // Several cases expect no events, so the empty error domain is what tells a true empty answer
    // from a refused query.
    EXPECT_EQ(error.domain(), "") << text << ": " << error.description();
    EXPECT_EQ(coordinator->countOfEventsForPredicate(p), c.expected.size()) << text;
  }
  // The printed form of a predicate with the hostile value reads back to it.
  Predicate hostile = format("%K == %@", {Value(QXESAttributeEventSourceID), Value(kHostileSource)});
  // The text is parsed without arguments, so the quotes inside the value have to survive printing
  // and parsing for e7 to be found again.
  Predicate again = format(hostile.format());
  EXPECT_EQ(query(&again), (std::vector<std::string>{"e7"}));
  EXPECT_EQ(ledgora_test::queryText(root.storePath(), "SELECT count(*) FROM QXEvent"), "7");
}

// Each text parses as a predicate, so the refusal comes from the coordinator. It has to be an
// error, since an empty answer alone would look like a query without matches.
TEST_F(QueryTest, KeyPathsOutsideTheQueryTableAreInvalidArguments) {
  fill();
  const char* texts[] = {"eventVersionNumber == 1", "__$<Nope>$__ == 1", "__$<EventSolutionStatus>$__ == 2",
                         "__$<EventSolutionStatus>$__ != 1", "eventClass.eventHandler == 'h'",
                         "eventSourceID.x == 1", "eventAdditionalInfo != nil"};
  for (const char* text : texts) {
    Predicate p = format(text);
    foundation::Error error;
    EXPECT_TRUE(coordinator->eventsWithPredicate(&p, &error).empty()) << text;
    EXPECT_EQ(error.domain(), foundation::kInvalidArgumentErrorDomain) << text;
    // A separate error object shows that the count sets its own error and does not just keep the
    // one from the query.
    foundation::Error countError;
    EXPECT_EQ(coordinator->countOfEventsForPredicate(&p, &countError), 0u) << text;
    EXPECT_EQ(countError.domain(), foundation::kInvalidArgumentErrorDomain) << text;
  }
}

TEST_F(QueryTest, AnEmptyHealthyStoreAnswersNothingWithoutError) {
  foundation::Error error;
  EXPECT_TRUE(coordinator->eventsWithPredicate(nullptr, &error).empty());
  EXPECT_EQ(error.domain(), "");
  EXPECT_EQ(coordinator->countOfEventsForPredicate(nullptr, &error), 0u);
  EXPECT_EQ(error.domain(), "");
  // With no sources this list is absent rather than empty, unlike eventSources.
  EXPECT_FALSE(coordinator->getAllSourceIds().has_value());
  EXPECT_TRUE(coordinator->eventSources().empty());
}

TEST_F(QueryTest, AnEmptyAnswerFromAMissingStoreCarriesTheStoreError) {
  fill();
  // An unlinked file stays readable through a descriptor that is already open, so the missing
  // store shows only when its path is looked at.
  ASSERT_EQ(::unlink(root.storePath().c_str()), 0);
  foundation::Error error;
  // This predicate matches nothing in a healthy store either, so the error is the only sign that
  // the store is gone.
  Predicate none = format("FALSEPREDICATE");
  EXPECT_TRUE(coordinator->eventsWithPredicate(&none, &error).empty());
  EXPECT_EQ(error.code(), kQXEventStoreMissingError);
}

TEST_F(QueryTest, SourcesAndIdListsOfTheStore) {
  fill();
  std::vector<std::string> sources;
  for (const auto& s : coordinator->eventSources()) sources.push_back(s->identifier());
  // S3 is missing because it is blocked for every class. S1 and S2 stay, as only single classes of
  // theirs are blocked.
  EXPECT_EQ(sources, (std::vector<std::string>{"S1", "S2", kHostileSource}));
  // Sources are the cache's shared objects.
  EXPECT_EQ(coordinator->eventSources().front(), coordinator->sourceWithID("S1"));

  // These id lists take no notice of blocks: e6, e5 and e4 are blocked and still listed. A source
  // or class left as std::nullopt matches any.
  EXPECT_EQ(coordinator->eventsFromSource("S1", "C4"), (std::vector<std::string>{"e6"}));
  EXPECT_EQ(coordinator->eventsFromSource("S2", std::nullopt), (std::vector<std::string>{"e3", "e5"}));
  EXPECT_EQ(coordinator->eventsFromSource(std::nullopt, "C1"), (std::vector<std::string>{"e1", "e3", "e4"}));
  EXPECT_TRUE(coordinator->eventsFromSource("S9", std::nullopt).empty());
  EXPECT_EQ(coordinator->getAllSourceIds(), (std::vector<std::string>{"S1", "S2", "S3", kHostileSource}));
}

}  // namespace

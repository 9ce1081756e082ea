// The table registry, record handlers and their merge, over tables written
// by the writer: stored databases and enciphered folders.
#include "core/modelinfo/ADMModelInfoManager.h"

#include <gtest/gtest.h>

#include <future>

#include "core/modelinfo/ADMInfoFileManager.h"
#include "core/modelinfo/ADMModelInfoImp.h"
#include "core/modelinfo/ADMPlistInfoElement.h"
#include "core/modelinfo/tests/DMModelInfoTables.h"
#include "core/runtime/tests/DMLogCapture.h"
#include "foundation/file_manager.h"
#include "foundation/notification_center.h"
#include "foundation/strings.h"

namespace {

using dmtest::plist;
using dmtest::xml;
using foundation::Array;
using foundation::Dictionary;
using foundation::Value;

// Checks how the manager registers tables, hands out a record's handler and builds that handler's
// tree by merging the record with the one its Parent entry names. Before each test of the fixture
// a core set of three records is installed. The helper treeOf then goes the usual way: write a
// folder table, register it, acquire a handler, return its tree. Handlers are counted, so an
// acquire is paired with a relinquish wherever a test depends on the cache. The last test needs no
// manager and calls the handler factory directly.
class Manager : public dmtest::ModelInfoTables {
 protected:
  // The order of these records matters: the family test expects "ossa" to be found before
  // "brindle" because it comes first here. That test also counts the three records.
  void SetUp() override {
    installCore({
        {"familyname", "ossa", xml("<Model><Information><Family>ossa</Family></Information></Model>")},
        {"familyname", "brindle", xml("<Model><Information><Family>brindle</Family></Information></Model>")},
        {"modelname", "default", xml("<Model><Information><VendorName>QX</VendorName></Information></Model>")},
    });
    // A fatal failure in SetUp keeps the test body from running, so the tests can use manager()
    // without checking it again.
    ASSERT_TRUE(manager());
  }

  // Registers a folder table with these records, and answers the tree of one.
  std::shared_ptr<ADMInfo> treeOf(const std::vector<DMModelInfoRecord>& records, const std::string& name,
                                  const std::string& table = "merge") {
    // The records go into a subfolder named after the table, while registration gets the folder
    // above it. The manager adds the table's name itself.
    writeFolder(records, dir / ("tables/" + table));
    // EXPECT and not ASSERT, because the fatal form returns without a value and cannot stand in a
    // function that returns one.
    EXPECT_TRUE(manager()->registerTable(table, dir / "tables"));
    handler = manager()->acquireModelInfoHandlerForFile(name, table);
    // A record that gives no handler becomes a null tree, which the callers check before they go
    // on.
    return handler ? handler->info() : nullptr;
  }
  // Keeps what treeOf acquired, so that a test can compare it with a second acquire or relinquish
  // it itself.
  std::shared_ptr<ADMModelInfoHandler> handler;
};

// The child wins for numbers and whole arrays, while dictionaries merge key by key. A is 1 over
// the parent's 2, L stays [1] and is not joined with [2, 3], D keeps its own x = 1 and gains y =
// 2, and B = 3 comes from the parent.
TEST_F(Manager, PropertyListsMergeChildFirstAndDropRemovedKeys) {
  const std::string parent = plist(
      "<dict><key>A</key><integer>2</integer><key>B</key><integer>3</integer>"
      "<key>D</key><dict><key>x</key><integer>2</integer><key>y</key><integer>2</integer></dict>"
      "<key>L</key><array><integer>2</integer><integer>3</integer></array></dict>");
  // The %@ near the end is filled twice below, once with a removedKeys entry and once with
  // nothing, so the two children differ in that entry alone.
  const std::string child = plist(
      "<dict><key>Parent</key><string>parent</string><key>A</key><integer>1</integer>"
      "<key>D</key><dict><key>x</key><integer>1</integer></dict><key>L</key><array><integer>1</integer></array>%@</dict>");
  std::string removing = foundation::format(child, "<key>removedKeys</key><array><string>B</string></array>");
  std::string plain = foundation::format(child, "");
  auto tree = treeOf({{"main", "parent", parent}, {"main", "child", plain}, {"main", "removing", removing}}, "child");
  ASSERT_TRUE(tree);
  // The Parent key is ordinary content too and stays in the merged value.
  EXPECT_EQ(tree->value(), Value(Dictionary{{"Parent", "parent"}, {"A", 1}, {"D", Dictionary{{"x", 1}, {"y", 2}}},
                                            {"L", Array{Value(1)}}, {"B", 3}}));
  auto other = manager()->acquireModelInfoHandlerForFile("removing", "merge");
  ASSERT_TRUE(other && other->info());
  // B is named in removedKeys, so the parent's 3 does not come through. The removedKeys entry
  // itself is also gone from the result.
  EXPECT_EQ(other->info()->value(), Value(Dictionary{{"Parent", "parent"}, {"A", 1}, {"D", Dictionary{{"x", 1}, {"y", 2}}},
                                                     {"L", Array{Value(1)}}}));
  manager()->relinquishModelInfoHandler(other);
}

TEST_F(Manager, ChainsMergeInOrderAndGoWithTheirLastHolder) {
  // The record is stored as "grandchild" and asked for as "GrandChild": record names are found
  // without regard to case.
  auto tree = treeOf({{"main", "grandchild", plist("<dict><key>Parent</key><string>child</string>"
                                                   "<key>A</key><string>grandchild</string></dict>")},
                      {"main", "child", plist("<dict><key>Parent</key><string>parent</string>"
                                              "<key>A</key><string>child</string><key>B</key><string>child</string></dict>")},
                      {"main", "parent", plist("<dict><key>A</key><string>parent</string><key>B</key>"
                                               "<string>parent</string><key>C</key><string>parent</string></dict>")}},
                     "GrandChild");
  ASSERT_TRUE(tree);
  // The nearest record wins: A is set at all three levels, B at the upper two, C at the top only.
  EXPECT_EQ(DMInfoStringValue(tree->infoNamed("A")), "grandchild");
  EXPECT_EQ(DMInfoStringValue(tree->infoNamed("B")), "child");
  EXPECT_EQ(DMInfoStringValue(tree->infoNamed("C")), "parent");
  // Building one record leaves its ancestors in the cache as well. The names are sorted first so
  // that the check does not depend on the cache's own order.
  std::vector<std::string> cached = manager()->cachedRecordNames("merge");
  std::sort(cached.begin(), cached.end());
  EXPECT_EQ(cached, (std::vector<std::string>{"child", "grandchild", "parent"}));
  // The same record again: the same handler, held twice.
  auto again = manager()->acquireModelInfoHandlerForFile("grandchild", "merge");
  EXPECT_EQ(again, handler);
  EXPECT_EQ(manager()->countForHandler(handler.get()), 2u);
  // The count goes from 2 to 1, so nothing leaves the cache yet.
  manager()->relinquishModelInfoHandler(again);
  EXPECT_EQ(manager()->cachedRecordNames("merge").size(), 3u);
  // Watches the handler without holding it, to tell whether the manager still does.
  std::weak_ptr<ADMModelInfoHandler> weak = handler;
  // The last relinquish lets go of the whole chain, the two ancestors included, although the test
  // never acquired those itself.
  manager()->relinquishModelInfoHandler(handler);
  // The test's own two pointers must go as well, or the weak pointer could not expire whatever the
  // manager does.
  handler.reset();
  again.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(manager()->cachedRecordNames("merge").empty());
  // The tree outlives its handlers.
  EXPECT_EQ(DMInfoStringValue(tree->infoNamed("C")), "parent");
}

TEST_F(Manager, ParentCyclesEndWithAWarning) {
  DMLogCapture log("warnings");
  // The first record names itself in capitals, so the ancestor check has to ignore case just as
  // the lookup does. The other two name each other.
  std::vector<DMModelInfoRecord> records = {
      {"main", "self", plist("<dict><key>Parent</key><string>SELF</string><key>A</key><integer>1</integer></dict>")},
      {"main", "a", xml("<R><Parent>b</Parent><FromA>a</FromA></R>")},
      {"main", "b", xml("<R><Parent>a</Parent><FromB>b</FromB></R>")},
  };
  writeFolder(records, dir / "tables/cycles");
  ASSERT_TRUE(manager()->registerTable("cycles", dir / "tables"));
  auto done = std::async(std::launch::async, [this] {
    std::vector<Value> values;
    for (const char* name : {"self", "a", "b"}) {
      auto h = manager()->acquireModelInfoHandlerForFile(name, "cycles");
      // A missing handler or tree becomes a null value, which then fails the comparison below
      // instead of crashing this thread.
      values.push_back(h && h->info() ? h->info()->value() : Value());
      manager()->relinquishModelInfoHandler(h);
    }
    return values;
  });
  ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  std::vector<Value> values = done.get();
  // Nothing is merged in from the record itself, so its own two keys are all there is.
  EXPECT_EQ(values[0], Value(Dictionary{{"Parent", "SELF"}, {"A", 1}}));
  // a takes b, and b (built inside a's build) stops at a.
  EXPECT_EQ(values[1], Value(Dictionary{{"Parent", "b"}, {"FromA", "a"}, {"FromB", "b"}}));
  // One warning at least for the self-parent and one for the pair. The exact number is left open,
  // but no other warning may appear.
  EXPECT_GE(log.messages().size(), 2u);
  for (const std::string& m : log.messages()) EXPECT_NE(m.find("is its own ancestor"), std::string::npos) << m;
}

// Elements found on both sides are merged and those of the parent alone are added, unless the
// child's element carries override="true". The third record sets that on its root.
TEST_F(Manager, XMLRecordsMergeByIdentityAndOverride) {
  auto tree = treeOf(
      {{"main", "parent", xml(R"(<Model>
          <Information><VendorName>QX</VendorName><Family>ossa</Family></Information>
          <List><Entry>p1</Entry><Entry>p2</Entry></List>
          <Frozen><Inner>parent</Inner><Extra>parent</Extra></Frozen>
          <OnlyParent>here</OnlyParent>
        </Model>)")},
       {"main", "child", xml(R"(<Model>
          <Parent>parent</Parent>
          <Information><Family>brindle</Family></Information>
          <List><Entry>c1</Entry></List>
          <Frozen override="true"><Inner>child</Inner></Frozen>
        </Model>)")},
       {"main", "frozen", xml(R"(<Model override="true"><Parent>parent</Parent><Own>x</Own></Model>)")}},
      "child");
  ASSERT_TRUE(tree);
  auto information = tree->infoNamed("Information");
  // Both records give a Family, and the lookup by name answers the child's. VendorName is in the
  // parent only and comes through.
  EXPECT_EQ(DMInfoStringValue(information->infoNamed("Family")), "brindle");
  EXPECT_EQ(DMInfoStringValue(information->infoNamed("VendorName")), "QX");
  // Entries with different text are different elements, so none replaces another: the child's c1
  // comes first, then p1 and p2.
  EXPECT_EQ(tree->infoNamed("List")->value(), Value(Array{Value("c1"), Value("p1"), Value("p2")}));
  // The override keeps the child's element as it is, so the parent's Extra does not appear.
  EXPECT_EQ(tree->infoNamed("Frozen")->value(), Value(Dictionary{{"Inner", "child"}}));
  EXPECT_EQ(DMInfoStringValue(tree->infoNamed("OnlyParent")), "here");
  auto frozen = manager()->acquireModelInfoHandlerForFile("frozen", "merge");
  ASSERT_TRUE(frozen && frozen->info());
  // With the override on the root nothing at all is taken from the parent, though the Parent
  // element is still part of the value.
  EXPECT_EQ(frozen->info()->value(), Value(Dictionary{{"Parent", "parent"}, {"Own", "x"}}));
  manager()->relinquishModelInfoHandler(frozen);
}

TEST_F(Manager, MergingNeverChangesTheParentsTree) {
  // The parent's second E matches the first only in part: the merge finds the
  // element it has just taken over, and must change a copy of it.
  auto tree = treeOf({{"main", "parent", xml(R"(<M><E a="1" b="2"><P1>p</P1></E><E a="1"><P2>q</P2></E></M>)")},
                      {"main", "child", xml("<M><Parent>parent</Parent><Own>c</Own></M>")}},
                     "child");
  ASSERT_TRUE(tree);
  // The child's handler is still held, and with it the cached parent it was merged from. This
  // reads that same parent tree, where a change made by the merge would show.
  auto parent = manager()->acquireModelInfoHandlerForFile("parent", "merge");
  ASSERT_TRUE(parent && parent->info());
  auto parentFirst = parent->info()->infoNamed("E");
  // Had the merge added P2 to the shared element, it would turn up here beside P1.
  EXPECT_EQ(parentFirst->value(), Value(Dictionary{{"P1", "p"}}));
  auto childFirst = tree->infoNamed("E");
  // The parent's second E has a="1" like the first, so its P2 joins the element already taken over
  // and the child has one E with both.
  EXPECT_EQ(childFirst->value(), Value(Dictionary{{"P1", "p"}, {"P2", "q"}}));
  EXPECT_NE(childFirst.get(), parentFirst.get());
  manager()->relinquishModelInfoHandler(parent);
}

TEST_F(Manager, FolderTablesReadEncipheredRecordsOnly) {
  std::string folder = dir / "tables/secure";
  writeFolder({{"modelname", "abc", xml("<R>enciphered</R>")}}, folder);
  // The record's file lives under enciphered names.
  std::optional<std::string> relative = ADMInfoFileManager::realFileNameForFile("ModelName/ABC");
  ASSERT_TRUE(relative);
  // Written as "modelname/abc" and looked up as "ModelName/ABC": the name is brought to one case
  // before it is enciphered, or the file would not be found.
  EXPECT_TRUE(testsupport::fileExists(folder + "/" + *relative));
  EXPECT_EQ(relative->find("abc"), std::string::npos);
  auto store = ADMInfoFileManager::initWithPath(folder);
  ASSERT_TRUE(store);
  std::string record = xml("<R>enciphered</R>");
  EXPECT_EQ(store->loadDataForModel("modelname/abc"), foundation::Data(record.begin(), record.end()));
  // A folder store answers no list at all, which is different from an empty one.
  EXPECT_EQ(store->supportedNames(), std::nullopt);
  EXPECT_EQ(store->supportedFamilies(), std::nullopt);
  // The same record in plain text is refused.
  testsupport::writeFile(folder + "/" + *relative, xml("<R>plain</R>"));
  DMLogCapture log("warnings");
  EXPECT_EQ(store->loadDataForModel("ModelName/abc"), std::nullopt);
  // The message quotes the name as the caller wrote it. The table's name comes from the last part
  // of the folder's path, the only thing the store was given.
  EXPECT_EQ(log.count("ModelInfo: not encrypted contents of file 'ModelName/abc' in 'secure' table"), 1u);
  EXPECT_EQ(store->loadDataForModel("ModelName/missing"), std::nullopt);
  // A link to a folder is a table location; a link to a link is not.
  foundation::FileManager::defaultManager().createSymbolicLink(dir / "tables/link", "secure");
  foundation::FileManager::defaultManager().createSymbolicLink(dir / "tables/link2", "link");
  EXPECT_TRUE(ADMInfoFileManager::isValidTableLocation(dir / "tables/link"));
  // This link does lead to the folder in the end, but only one step is followed.
  EXPECT_FALSE(ADMInfoFileManager::isValidTableLocation(dir / "tables/link2"));
  EXPECT_FALSE(ADMInfoFileManager::isValidTableLocation(dir / "tables/none"));
}

TEST_F(Manager, RegistrationRulesAndItsNotification) {
  std::vector<std::string> posted;
  auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
      kDMModelInfoTableLocationDidChangeNotification, nullptr, [&](const foundation::Notification& n) {
        posted.push_back(n.userInfo().get(kDMModelInfoChangedTableKey).stringValue());
        EXPECT_EQ(n.object(), nullptr);
      });
  DMLogCapture log("warnings");
  // One location holds a database and the other a folder, so the change below also swaps the kind
  // of store.
  writeDatabase({{"main", "default", xml("<R><V>first</V></R>")}}, dir / "one/extra");
  writeFolder({{"main", "default", xml("<R><V>second</V></R>")}}, dir / "two/extra");
  EXPECT_FALSE(manager()->registerTable("DMF", dir / "one"));
  EXPECT_FALSE(manager()->registerTable(std::nullopt, dir / "one"));
  // Two calls were refused but only one message is counted: a null name is turned down without
  // this warning.
  EXPECT_EQ(log.count("ModelInfo: attempt to register location of table with the reserved name."), 1u);

  // Made before the table exists, so the model has to look the table up when asked and not when it
  // is created.
  auto model = ADMModelInfoImp::modelInfoWithModelName("Anything");
  EXPECT_TRUE(manager()->registerTable("extra", dir / "one"));
  EXPECT_EQ(posted, std::vector<std::string>{"extra"});
  // The table has no record for this model, so the answer comes from its "default" record.
  EXPECT_EQ(DMInfoStringValue(model->infoFromTable("extra")->infoNamed("V")), "first");
  // The same folder again: nothing happens.
  EXPECT_TRUE(manager()->registerTable("extra", dir / "one/"));
  EXPECT_EQ(posted.size(), 1u);
  // A new folder: one notification, and the model reads the table anew.
  EXPECT_TRUE(manager()->registerTable("extra", dir / "two"));
  EXPECT_EQ(posted, (std::vector<std::string>{"extra", "extra"}));
  // The model has already answered "first" from this table, so it must drop what it read when the
  // location changes.
  EXPECT_EQ(DMInfoStringValue(model->infoFromTable("extra")->infoNamed("V")), "second");
  // An invalid location keeps the old store.
  EXPECT_FALSE(manager()->registerTable("extra", dir / "nowhere"));
  EXPECT_EQ(log.count(foundation::format("ModelInfo: attempt to register invalid location '%@' of the table 'extra'",
                                         dir / "nowhere")),
            1u);
  EXPECT_EQ(posted.size(), 2u);
  EXPECT_EQ(manager()->storeForTable("extra")->path(), dir / "two/extra");
  // The observer writes to the local vector by reference and must be gone before that vector is.
  foundation::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(Manager, FamiliesMatchWithoutCaseInDatabaseOrder) {
  struct Row {
    const char* model;
    std::optional<std::string> family;
  } rows[] = {
      {"QX OSSA 5000", "ossa"},
      {"Brindle-Ossa", "ossa"},  // both: the first in database order
      {"xbrindlex", "brindle"},
      {"Plenar 10", std::nullopt},
  };
  // A family matches when its name occurs anywhere in the model's name. "Brindle-Ossa" contains
  // both, and the order of the records decides, not the position in the name.
  for (const Row& row : rows) EXPECT_EQ(manager()->familyNameForModel(row.model), row.family) << row.model;
  EXPECT_EQ(manager()->familyNameForModel(std::nullopt), std::nullopt);
  // Counts all records of the core set, the default one included, not just the families.
  EXPECT_EQ(manager()->supportedNamesInTable("DMF")->size(), 3u);
  EXPECT_EQ(manager()->supportedNamesInTable("none"), std::nullopt);
}

TEST_F(Manager, MissingRecordsAndUnknownFormatsGiveNoHandler) {
  DMLogCapture log;
  // Neither text contains an XML or property-list opening, so the records exist and can be read
  // but have no known format.
  writeFolder({{"main", "binary", "bplist00\x01\x02"}, {"main", "text", "just text"}}, dir / "tables/odd");
  ASSERT_TRUE(manager()->registerTable("odd", dir / "tables"));
  EXPECT_EQ(manager()->acquireModelInfoHandlerForFile("binary", "odd"), nullptr);
  EXPECT_EQ(manager()->acquireModelInfoHandlerForFile("missing", "odd"), nullptr);
  EXPECT_EQ(manager()->acquireModelInfoHandlerForFile("x", "unregistered"), nullptr);
  EXPECT_EQ(manager()->acquireModelInfoHandlerForFile(std::nullopt, "odd"), nullptr);
  EXPECT_EQ(log.count("ModelInfo: unknown format of the model info file in 'odd' table"), 1u);
  EXPECT_EQ(log.count("ModelInfo: cannot get an info file handler for file 'missing' in 'odd' table"), 1u);
  // A table that was never registered is reported in the same words as a missing record.
  EXPECT_EQ(log.count("ModelInfo: cannot get an info file handler for file 'x' in 'unregistered' table"), 1u);
  // A null name is caught earlier and has its own message, in which it prints as (null).
  EXPECT_EQ(log.count("ModelInfo: model info manager cannot create a mode info handler for unknown file or table "
                      "(file '(null)', table 'odd')"),
            1u);
}

// The head is searched for "<plist" and "<?xml", and a property list wins when both occur. The
// marker must lie wholly within 200 bytes: after 194 blanks "<?xml" ends at byte 199 and counts,
// after 200 blanks it is not seen. A zero byte in front also hides it.
TEST(ADMModelInfoHandlerFactory, FormatsFromTheFirst200Bytes) {
  struct Row {
    // A string object and not a C string, because one row starts with a zero byte that must be
    // kept.
    std::string head;
    std::int32_t format;
  } rows[] = {
      {"<?xml version=\"1.0\"?><plist version=\"1.0\"/>", kDMInfoFormatPlist},
      {"<?xml version=\"1.0\"?><Model/>", kDMInfoFormatXML},
      {"<plist/>", kDMInfoFormatPlist},
      {"bplist00", kDMInfoFormatUnknown},
      {std::string("\0<?xml", 6), kDMInfoFormatUnknown},
      {std::string(200, ' ') + "<?xml", kDMInfoFormatUnknown},
      {std::string(194, ' ') + "<?xml", kDMInfoFormatXML},
      {"", kDMInfoFormatUnknown},
  };
  for (const Row& row : rows) {
    foundation::Data data(row.head.begin(), row.head.end());
    EXPECT_EQ(ADMModelInfoHandlerFactory::infoFormatForData(&data), row.format) << row.head;
  }
  EXPECT_EQ(ADMModelInfoHandlerFactory::infoFormatForData(nullptr), kDMInfoFormatUnknown);
  foundation::Data data{'<', 'p', 'l', 'i', 's', 't', '>'};
  std::string table = "t";
  EXPECT_TRUE(std::dynamic_pointer_cast<ADMPlistModelInfoHandler>(ADMModelInfoHandlerFactory::handlerForData(&data, &table)));
  // Without a table name there is no handler, even for data of a known format.
  EXPECT_EQ(ADMModelInfoHandlerFactory::handlerForData(&data, nullptr), nullptr);
  // A property list that does not parse: a tree without value.
  auto broken = ADMModelInfoHandlerFactory::handlerForData(&data, &table);
  // The unclosed "<plist>" is enough to choose the handler but not to parse, so the tree is there
  // and only its value is null.
  ASSERT_TRUE(broken->info());
  EXPECT_TRUE(broken->info()->value().isNull());
}

}  // namespace

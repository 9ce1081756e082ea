// The SQL layer and the database table store against real SQLite files, the
// writer tool and the sqlite3 command.
#include "core/modelinfo/ADMInfoSQLManager.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/modelinfo/tests/DMModelInfoTestSupport.h"
#include "core/runtime/DMFoundationExtensions.h"
#include "foundation/strings.h"

namespace {

using foundation::Array;
using foundation::Value;

std::string text(const std::optional<foundation::Data>& data) {
  return data ? std::string(data->begin(), data->end()) : "<none>";
}

// Record files of a small table set, written as the tool reads them.
struct RecordFolder {
  // Members are initialised in declaration order, so dir must stay above records, whose
  // initialiser uses it.
  testsupport::TempDir dir{"qx-records"};
  std::string records = dir / "records";
  RecordFolder() {
    testsupport::makeDirectories(records + "/familyname");
    testsupport::makeDirectories(records + "/modelname");
    testsupport::writeFile(records + "/familyname/xyz.xml", "<?xml version=\"1.0\"?><r>family xyz</r>");
    testsupport::writeFile(records + "/familyname/abc.xml", "<?xml version=\"1.0\"?><r>family abc</r>");
    // The two escaped bytes are one UTF-8 character, which shows that text outside ASCII comes
    // back unchanged. The space after them also ends the hex escape, which would otherwise take in
    // a following hex digit.
    testsupport::writeFile(records + "/modelname/b.xml", "<?xml version=\"1.0\"?><r>model b \xc3\xa9 ~</r>");
    // The name holds both kinds of quote: a single one ends an SQL string literal and a double one
    // ends a quoted identifier. A lookup below has to find this row by that name.
    testsupport::writeFile(records + "/modelname/it's \"q\".plist",
                           "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
    // A file directly under the records folder goes to the table main, while the subfolders give
    // their names to the other tables.
    testsupport::writeFile(records + "/Default.xml", "<?xml version=\"1.0\"?><r>main default</r>");
  }
};

// Reads a row through the separate sqlite3 program, with hex() making any bytes printable and the
// trim dropping the final newline. Quotes in the name are doubled, but the table name is inserted
// as it is and so must not contain a double quote.
std::string sqliteHex(const std::string& plain, const std::string& table, const std::string& name) {
  std::string sql = "SELECT hex(XML) FROM \"" + table + "\" WHERE name = '" + foundation::replaceAll(name, "'", "''") + "';";
  testsupport::RunResult r = testsupport::run({"sqlite3", "-readonly", plain, sql});
  return foundation::trimmed(r.output);
}

TEST(DMModelInfoWriterTool, RecordsReadBackByteForByteAsSQLiteReadsThePlainFile) {
  RecordFolder folder;
  std::string plain = folder.dir / "core.sqlite", stored = folder.dir / "core.dmi";
  // One run writes both files from the same records, so a difference found below can't come from
  // different input.
  testsupport::RunResult r = testsupport::run({QX_DMI_WRITER, folder.records, "--plain", plain, "--stored", stored});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The path is passed without its extension; the manager adds ".dmi", as the next check on path()
  // shows.
  auto manager = ADMInfoSQLManager::initWithPath(folder.dir / "core");
  ASSERT_TRUE(manager);
  EXPECT_EQ(manager->path(), stored);
  // The first part of a lookup selects the table and the last part the row, both without regard to
  // case. So "ModelName/A/B" reaches row "b" of modelname and the middle part plays no role, while
  // "Default" has no table part and is looked up in main.
  struct Row {
    const char* lookup;
    const char* table;
    const char* name;
    const char* file;
  } rows[] = {
      {"FamilyName/Xyz", "familyname", "xyz", "familyname/xyz.xml"},
      {"ModelName/A/B", "modelname", "b", "modelname/b.xml"},
      {"Default", "main", "default", "Default.xml"},
      {"modelname/IT'S \"Q\"", "modelname", "it's \"q\"", "modelname/it's \"q\".plist"},
  };
  for (const Row& row : rows) {
    std::optional<foundation::Data> data = manager->loadDataForModel(row.lookup);
    ASSERT_TRUE(data) << row.lookup;
    EXPECT_EQ(text(data), testsupport::readFile(folder.records + "/" + row.file)) << row.lookup;
    EXPECT_EQ(com_qx_dmf_hexadecimalRepresentationString(*data), sqliteHex(plain, row.table, row.name)) << row.lookup;
  }
  EXPECT_EQ(manager->loadDataForModel("NoTable/xyz"), std::nullopt);
  EXPECT_EQ(manager->loadDataForModel("FamilyName/none"), std::nullopt);
  // Pasted raw into a query, the part before the slash would close the quoted identifier and add a
  // second SELECT. Nothing comes back, because no table has that whole text as its name.
  EXPECT_EQ(manager->loadDataForModel("familyname\" WHERE 1 UNION SELECT sql FROM sqlite_master --/x"), std::nullopt);
  // The families come back as abc, xyz although xyz.xml was written first.
  EXPECT_EQ(manager->supportedFamilies(), (std::vector<std::string>{"abc", "xyz"}));
  std::optional<std::vector<std::string>> names = manager->supportedNames();
  ASSERT_TRUE(names);
  // Sorting first keeps the check independent of the order in which the tables and rows are
  // visited.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"familyname/abc", "familyname/xyz", "main/default",
                                              "modelname/b", "modelname/it's \"q\""}));
}

TEST(DMModelInfoWriterTool, RefusesWhatItCannotRead) {
  testsupport::TempDir dir{"qx-records"};
  // The exit codes differ: 1 means that the records could not be read, 2 that the arguments were
  // wrong, here a missing output option or an unknown one.
  EXPECT_EQ(testsupport::run({QX_DMI_WRITER, dir / "missing", "--stored", dir / "x.dmi"}).exitCode, 1);
  EXPECT_EQ(testsupport::run({QX_DMI_WRITER, dir.path()}).exitCode, 2);
  EXPECT_EQ(testsupport::run({QX_DMI_WRITER, dir.path(), "--bogus", "x"}).exitCode, 2);
  EXPECT_FALSE(testsupport::fileExists(dir / "x.dmi"));
}

class SQLLayer : public ::testing::Test {
 protected:
  testsupport::TempDir dir{"qx-sql"};
  std::string plain = dir / "t.sqlite";
};

TEST_F(SQLLayer, RowsIntegersFloatsAndTheEndOfAStatement) {
  // 9007199254740993 is 2^53 + 1, which a double can't hold; a detour through floating point would
  // return ...992. The second row's -5000000000 does the same job for 32-bit integers.
  dmtest::makePlainDatabase(plain, {"CREATE TABLE t (i integer, r real, s text, b blob, n)",
                                    "INSERT INTO t VALUES (9007199254740993, 1.5, 'x', x'0102', NULL)",
                                    "INSERT INTO t VALUES (-5000000000, 2.5, 'y', x'', NULL)"});
  ADMSQLConnection connection;
  ASSERT_TRUE(connection.connect(plain));
  EXPECT_TRUE(connection.connect(plain));  // already open
  EXPECT_EQ(connection.pathToDatabase(), plain);
  auto command = ADMSQLCommand::initWithQuery("SELECT i, r, s, b, n FROM t ORDER BY rowid", &connection);
  ASSERT_TRUE(command);
  // The real column reads as an empty value, just like the NULL in the last column, so a caller
  // can't tell the two apart.
  EXPECT_EQ(command->read(), (Array{Value(9007199254740993LL), Value(), Value("x"), Value(foundation::Data{1, 2}), Value()}));
  EXPECT_EQ(command->read()->at(0), Value(-5000000000LL));
  EXPECT_EQ(command->read(), std::nullopt);
  // After the end, read starts again at the first row.
  EXPECT_EQ(command->read()->at(2), Value("x"));
  auto named = ADMSQLCommand::initWithQuery("SELECT s AS label FROM t ORDER BY rowid", &connection);
  EXPECT_EQ(named->readWithColumnNames(), (foundation::Dictionary{{"label", "x"}}));
  EXPECT_TRUE(named->readWithColumnNames());
  // Unlike read, which starts over after reporting the end, this call keeps reporting it.
  EXPECT_EQ(named->readWithColumnNames(), std::nullopt);
  EXPECT_EQ(named->readWithColumnNames(), std::nullopt);  // stays at the end
  // A statement that SQLite can't prepare yields no command at all, so the error appears at
  // creation and not at the first read.
  EXPECT_EQ(ADMSQLCommand::initWithQuery("SELECT nothing FROM nowhere", &connection), nullptr);
  ADMSQLConnection closed;
  EXPECT_EQ(ADMSQLCommand::initWithQuery("SELECT 1", &closed), nullptr);
  // connect does not create a missing file, and after the failure no path is kept. The insertion
  // test uses open instead, which does create one.
  EXPECT_FALSE(closed.connect(dir / "missing.sqlite"));
  EXPECT_EQ(closed.pathToDatabase(), std::nullopt);
}

// A row object with a column of every type.
class TypedRow final : public ADMSQLObject {
 public:
  // The description lists more columns than the class has properties: "note" has no accessor and
  // is read back as an empty string in the test below, and "ignored" carries the type 0.
  TypedRow() {
    auto d = std::make_shared<ADMSQLObjectDescription>();
    d->setType(kDMSQLTypeText, "label");
    d->setType(kDMSQLTypeInteger, "count");
    d->setType(kDMSQLTypeBinary, "blob");
    d->setType(kDMSQLTypeString, "note");
    d->setType(0, "ignored");
    setEntityDescription(d);
  }
  const foundation::KeyValueClass& keyValueClass() const override {
    using T = TypedRow;
    static const auto cls = foundation::KeyValueClass::describe<T>(Object::keyValueClass(), [](auto& c) {
      c.property("label", &T::label);
      c.property("count", &T::count);
      c.property("blob", &T::blob);
    });
    return cls;
  }
  std::string label() const { return "a\"b"; }
  // 2^40 does not fit in 32 bits, so a narrower binding would lose the value.
  std::int64_t count() const { return 1LL << 40; }
  // The leading zero byte would cut the blob to nothing if it were handled as a C string.
  foundation::Data blob() const { return {0, 255, 7}; }
};

TEST_F(SQLLayer, InsertionCreatesQuotedTablesAndBindsByType) {
  auto connection = std::make_unique<ADMSQLConnection>();
  ASSERT_TRUE(connection->open(plain));
  // The context takes ownership of the connection, so later commands have to borrow it through
  // context->connection().
  auto context = ADMSQLObjectContext::initWithSQLConnection(std::move(connection));
  ASSERT_TRUE(context);
  TypedRow row;
  const char* table = "odd \"table\"; DROP TABLE x";
  EXPECT_TRUE(context->insertObject(&row, table));
  // The second insertion finds the table already there; tableNames still lists it once.
  EXPECT_TRUE(context->insertObject(&row, table));
  EXPECT_FALSE(context->insertObject(nullptr, table));
  EXPECT_FALSE(context->insertObject(&row, ""));
  EXPECT_EQ(context->tableNames(), std::vector<std::string>{table});
  // The double quotes in the table name are doubled here to spell the same identifier.
  // typeof(count) proves that the number was bound as an integer and not as text.
  auto command = ADMSQLCommand::initWithQuery(
      "SELECT label, count, blob, note, typeof(count) FROM \"odd \"\"table\"\"; DROP TABLE x\"", context->connection());
  ASSERT_TRUE(command);
  EXPECT_EQ(command->read(), (Array{Value("a\"b"), Value(1LL << 40), Value(foundation::Data{0, 255, 7}), Value(""),
                                    Value("integer")}));
  ADMSQLModelInfoObject record;
  record.setName("n");
  record.setXML("<x/>");
  EXPECT_TRUE(context->insertObject(&record, "main"));
  EXPECT_EQ(ADMSQLCommand::initWithQuery("SELECT name, XML FROM main", context->connection())->read(),
            (Array{Value("n"), Value("<x/>")}));
  ADMSQLObjectDescription empty;
  // A description without columns still produces a table, which makes three with the odd one and
  // main.
  EXPECT_TRUE(context->createTableIfNeededWithName("bare", &empty));
  EXPECT_EQ(context->tableNames().size(), 3u);
}

TEST_F(SQLLayer, TemporaryStorageWorksThroughTheCompressedFileSystem) {
  dmtest::makePlainDatabase(plain, {"CREATE TABLE t (v text)", "INSERT INTO t VALUES ('b'), ('a'), ('c')"});
  std::string stored = dir / "t.dmi";
  dmtest::storeDatabase(plain, stored);
  // A temporary table larger than its cache spills to a temporary file,
  // which this file system cannot open.
  const char* spill = "CREATE TEMP TABLE x AS SELECT v FROM t UNION ALL "
                      "SELECT * FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                      "SELECT hex(randomblob(200)) FROM n)";
  sqlite3* bare = dmtest::openCompressed(stored);
  ASSERT_TRUE(bare);
  // A cache of two pages can't hold 3000 rows of 400 hex digits, so the table has to spill. With
  // temp_store set to FILE the spill needs a file, and the statement fails.
  sqlite3_exec(bare, "PRAGMA temp_store=FILE; PRAGMA temp.cache_size=2", nullptr, nullptr, nullptr);
  EXPECT_NE(sqlite3_exec(bare, spill, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(bare);
  ADMSQLConnection connection;
  ASSERT_TRUE(connection.connect(DMCompressedDatabaseURI(stored)));
  // Only the cache is shrunk here. temp_store is left as the connection set it up, and that is
  // what lets the same statement succeed.
  sqlite3_exec(connection.database(), "PRAGMA temp.cache_size=2", nullptr, nullptr, nullptr);
  auto create = ADMSQLCommand::initWithQuery(spill, &connection);
  ASSERT_TRUE(create);
  EXPECT_TRUE(create->execute());
  // The length filter drops the 400-character filler rows and leaves b, a and c, which the inner
  // ORDER BY turns into "abc".
  auto sorted = ADMSQLCommand::initWithQuery(
      "SELECT group_concat(v, '') FROM (SELECT v FROM x WHERE length(v) = 1 ORDER BY v)", &connection);
  EXPECT_EQ(sorted->read(), (Array{Value("abc")}));
}

TEST_F(SQLLayer, DatabaseLocationsAndURIs) {
  // In a URI "?" starts the query, "#" the fragment and "%" an escape, so a folder name with all
  // three only opens if the path is escaped.
  testsupport::makeDirectories(dir / "odd?dir#with%");
  std::string odd = dir / "odd?dir#with%/core";
  dmtest::makePlainDatabase(dir / "p.sqlite", {"CREATE TABLE main (name text, XML text)",
                                               "INSERT INTO main VALUES ('default', 'found')"});
  dmtest::storeDatabase(dir / "p.sqlite", odd + ".dmi");
  auto manager = ADMInfoSQLManager::initWithPath(odd);
  ASSERT_TRUE(manager);
  EXPECT_EQ(text(manager->loadDataForModel("default")), "found");
  // Without the table familyname the database still opens.
  EXPECT_EQ(manager->supportedFamilies(), std::nullopt);
  EXPECT_TRUE(manager->database());
  EXPECT_EQ(DMCompressedDatabaseURI("/a%b?c#d"), "file:///a%25b%3Fc%23d?vfs=com.qx.dmf.vfs.compressed");
  EXPECT_EQ(DMCompressedDatabaseURI("rel/x.dmi").rfind("file:///", 0), 0u);

  EXPECT_FALSE(ADMInfoSQLManager::initWithPath(std::nullopt));
  EXPECT_FALSE(ADMInfoSQLManager::initWithPath(dir / "missing"));
  testsupport::makeDirectories(dir / "folder.dmi");
  // A folder with the right name is refused at once, whereas the junk file below gives a manager
  // whose lookups return nothing.
  EXPECT_FALSE(ADMInfoSQLManager::initWithPath(dir / "folder"));
  // A file that is no stored database opens no database and yields nothing.
  testsupport::writeFile(dir / "junk.dmi", "not a database");
  auto junk = ADMInfoSQLManager::initWithPath(dir / "junk");
  ASSERT_TRUE(junk);
  EXPECT_EQ(junk->loadDataForModel("default"), std::nullopt);
  EXPECT_EQ(junk->supportedNames(), std::nullopt);
}

TEST_F(SQLLayer, OneStoreServesManyThreads) {
  std::vector<DMModelInfoRecord> records;
  for (int i = 0; i < 100; ++i) records.push_back({"modelname", "m" + std::to_string(i), "record " + std::to_string(i)});
  std::string error;
  ASSERT_TRUE(DMWritePlainDatabase(records, plain, &error)) << error;
  dmtest::storeDatabase(plain, dir / "many.dmi");
  auto manager = ADMInfoSQLManager::initWithPath(dir / "many");
  ASSERT_TRUE(manager);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        // As 7 and 100 have no common factor, 100 steps visit every record once and 300 steps
        // three times. The offset t makes the threads start on different records: thread 0 reads
        // 0, 7, 14 and thread 1 reads 1, 8, 15.
        int n = (i * 7 + t) % 100;
        if (text(manager->loadDataForModel("ModelName/M" + std::to_string(n))) != "record " + std::to_string(n)) ++wrong;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace

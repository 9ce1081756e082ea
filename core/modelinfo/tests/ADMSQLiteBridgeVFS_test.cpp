// The compressed file system and its filters against real SQLite files and
// real gzip streams.
#include "core/modelinfo/ADMSQLiteBridgeVFS.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>

#include "core/modelinfo/DMScrambleKeys.h"
#include "core/modelinfo/detail/DMScrambleKeysTesting.h"
#include "core/modelinfo/tests/DMModelInfoTestSupport.h"
#include "core/runtime/DMFoundationExtensions.h"
#include "core/runtime/tests/DMLogCapture.h"

namespace {

using dmtest::rows;

int openDescriptorCount() {
  int n = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++n;
    closedir(dir);
  }
  return n;
}

class CompressedVFS : public ::testing::Test {
 protected:
  testsupport::TempDir dir{"qx-vfs"};
  std::string plain = dir / "plain.sqlite";
  std::string stored = dir / "stored.dmi";

  // A database of some pages: text with every byte value, integers, blobs.
  void makeSample() {
    std::vector<std::string> sql = {"BEGIN", "CREATE TABLE t (id integer primary key, body text, n integer, b blob)"};
    for (int i = 0; i < 300; ++i)
      sql.push_back("INSERT INTO t (body, n, b) VALUES (printf('row %d ~{|}!\"#$%%', " + std::to_string(i) +
                    ") || hex(randomblob(40)), " + std::to_string(i * 1000003LL) + ", randomblob(" +
                    std::to_string(i % 50) + "))");
    sql.push_back("COMMIT");
    dmtest::makePlainDatabase(plain, sql);
    dmtest::storeDatabase(plain, stored);
  }
};

TEST_F(CompressedVFS, QueriesThroughTheFileSystemEqualThePlainFile) {
  makeSample();
  sqlite3* plainDb = nullptr;
  ASSERT_EQ(sqlite3_open_v2(plain.c_str(), &plainDb, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3* db = dmtest::openCompressed(stored);
  ASSERT_TRUE(db);
  // The stored file is scrambled and compressed: it is no SQLite file itself.
  EXPECT_NE(dmtest::fileBytes(stored), dmtest::fileBytes(plain));
  for (const char* query : {"SELECT id, body, n, hex(b) FROM t ORDER BY id", "SELECT id FROM t ORDER BY id DESC",
                            "PRAGMA integrity_check", "SELECT count(*), sum(n) FROM t"})
    EXPECT_EQ(rows(db, query), rows(plainDb, query)) << query;
  EXPECT_EQ(rows(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  sqlite3_close(db);
  sqlite3_close(plainDb);
}

TEST_F(CompressedVFS, EachOpenInflatesOnceHowEverItReads) {
  makeSample();
  std::uint64_t before = ADMGZipBridgeFile::inflateCount();
  sqlite3* db = dmtest::openCompressed(stored);
  ASSERT_TRUE(db);
  // Forward and backward scans, many times: pages are read in every order.
  for (int i = 0; i < 20; ++i) {
    rows(db, "SELECT body FROM t ORDER BY id DESC");
    rows(db, "SELECT body FROM t ORDER BY id");
  }
  EXPECT_EQ(ADMGZipBridgeFile::inflateCount() - before, 1u);
  sqlite3* second = dmtest::openCompressed(stored);
  rows(second, "SELECT count(*) FROM t");
  EXPECT_EQ(ADMGZipBridgeFile::inflateCount() - before, 2u);
  sqlite3_close(second);
  sqlite3_close(db);
}

TEST_F(CompressedVFS, TruncatedStreamReadsShortWithZerosAndYieldsNoRecords) {
  makeSample();
  foundation::Data whole = dmtest::fileBytes(stored);
  foundation::Data image = dmtest::fileBytes(plain);
  // Cut the stream in its middle: what inflates before the cut is kept.
  dmtest::writeBytes(stored, foundation::Data(whole.begin(), whole.begin() + whole.size() / 2));
  sqlite3* db = dmtest::openCompressed(stored);
  ASSERT_TRUE(db);
  sqlite3_file* file = dmtest::mainFile(db);
  ASSERT_TRUE(file);
  sqlite3_int64 size = 0;
  ASSERT_EQ(file->pMethods->xFileSize(file, &size), SQLITE_OK);
  EXPECT_GT(size, 0);
  EXPECT_LT(size, static_cast<sqlite3_int64>(image.size()));
  // The bytes inflated so far are the image's own.
  std::vector<std::uint8_t> head(static_cast<std::size_t>(size));
  ASSERT_EQ(file->pMethods->xRead(file, head.data(), static_cast<int>(size), 0), SQLITE_OK);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), image.begin()));
  // A page that reaches past the end: the rest is zeros, and the answer 522.
  std::vector<std::uint8_t> page(4096, 0xee);
  sqlite3_int64 offset = size - 100;
  EXPECT_EQ(file->pMethods->xRead(file, page.data(), 4096, offset), SQLITE_IOERR_SHORT_READ);
  EXPECT_TRUE(std::equal(page.begin(), page.begin() + 100, image.begin() + offset));
  EXPECT_TRUE(std::all_of(page.begin() + 100, page.end(), [](std::uint8_t b) { return b == 0; }));
  // The database answers errors, not records, and nothing crashes.
  std::vector<std::string> result = rows(db, "SELECT id, body FROM t ORDER BY id");
  ASSERT_FALSE(result.empty());
  EXPECT_EQ(result.back().rfind("error", 0), 0u);
  EXPECT_LT(result.size(), 300u);
  sqlite3_close(db);
}

TEST_F(CompressedVFS, EmptyStreamHasSizeZeroAnsweredAsError) {
  dmtest::writeBytes(stored, DMGzipData({}).value());
  sqlite3* db = dmtest::openCompressed(stored);
  ASSERT_TRUE(db);
  sqlite3_file* file = dmtest::mainFile(db);
  ASSERT_TRUE(file);
  sqlite3_int64 size = -1;
  EXPECT_EQ(file->pMethods->xFileSize(file, &size), SQLITE_ERROR);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(rows(db, "SELECT name FROM sqlite_master").size(), 1u);
  sqlite3_close(db);
}

TEST(CompressedVFSRegistration, TwiceChangesNothingAndAnUnknownParentIsRefused) {
  EXPECT_EQ(ADMSQLiteBridgeVFS::registerVFS(), SQLITE_OK);
  sqlite3_vfs* registered = sqlite3_vfs_find(kDMCompressedVFSName);
  ASSERT_EQ(registered, ADMSQLiteBridgeVFS::vfs());
  int size = registered->szOsFile;
  EXPECT_EQ(size, sqlite3_vfs_find(nullptr)->szOsFile + 8);
  EXPECT_EQ(registered->mxPathname, sqlite3_vfs_find(nullptr)->mxPathname);
  EXPECT_EQ(ADMSQLiteBridgeVFS::registerWithParentVFS("no-such-vfs"), SQLITE_OK);  // already registered
  EXPECT_EQ(registered->szOsFile, size);
  // The default file system is still SQLite's own.
  EXPECT_NE(sqlite3_vfs_find(nullptr), registered);

  ADMSQLiteBridgeVFS::unregisterVFS();
  EXPECT_EQ(sqlite3_vfs_find(kDMCompressedVFSName), nullptr);
  EXPECT_EQ(ADMSQLiteBridgeVFS::sharedInstance().parent(), nullptr);
  EXPECT_EQ(ADMSQLiteBridgeVFS::registerWithParentVFS("no-such-vfs"), SQLITE_ERROR);
  EXPECT_EQ(sqlite3_vfs_find(kDMCompressedVFSName), nullptr);
  EXPECT_EQ(ADMSQLiteBridgeVFS::registerWithParentVFS("unix"), SQLITE_OK);
  EXPECT_EQ(ADMSQLiteBridgeVFS::sharedInstance().parent(), sqlite3_vfs_find("unix"));
}

// Opens through the file system's own xOpen, as SQLite would.
struct RawOpen {
  std::vector<std::uint64_t> storage;
  sqlite3_file* file;
  int rc;
  explicit RawOpen(const char* name) {
    ADMSQLiteBridgeVFS::registerVFS();
    sqlite3_vfs* vfs = ADMSQLiteBridgeVFS::vfs();
    storage.assign(static_cast<std::size_t>(vfs->szOsFile) / 8 + 1, 0);
    file = reinterpret_cast<sqlite3_file*>(storage.data());
    int out = 0;
    rc = vfs->xOpen(vfs, name, file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &out);
  }
  ~RawOpen() {
    if (file->pMethods) file->pMethods->xClose(file);
  }
};

TEST_F(CompressedVFS, FilesThatCannotOpenLeaveNoMethodsAndNoDescriptors) {
  makeSample();
  int descriptors = openDescriptorCount();
  {
    // A temporary file has no name.
    RawOpen temporary(nullptr);
    EXPECT_EQ(temporary.rc, SQLITE_CANTOPEN);
    EXPECT_EQ(temporary.file->pMethods, nullptr);
  }
  {
    RawOpen missing((dir / "missing.dmi").c_str());
    EXPECT_EQ(missing.rc, SQLITE_CANTOPEN);
    EXPECT_EQ(missing.file->pMethods, nullptr);
  }
  {
    // The parent opens the file, then the stream is over the size bound: the
    // parent's file is closed again.
    testsupport::ScopedEnv bound(kDMMaximumInflatedSizeSetting, "4096");
    DMLogCapture log("errors");
    RawOpen tooLarge(stored.c_str());
    EXPECT_EQ(tooLarge.rc, SQLITE_CANTOPEN);
    EXPECT_EQ(tooLarge.file->pMethods, nullptr);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_NE(log.messages()[0].find("inflates to more than 4096 bytes"), std::string::npos);
  }
  {
    RawOpen fine(stored.c_str());
    EXPECT_EQ(fine.rc, SQLITE_OK);
    EXPECT_EQ(fine.file->pMethods, ADMSQLiteBridgeFile::fileVTable());
    EXPECT_TRUE(ADMSQLiteBridgeFile::fileForDescriptor(fine.file));
  }
  EXPECT_EQ(openDescriptorCount(), descriptors);
}

TEST_F(CompressedVFS, LocksAreThoseOfTheParentOnTheStoredFile) {
  makeSample();
  sqlite3* reader = dmtest::openCompressed(stored);
  ASSERT_TRUE(reader);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM t;", nullptr, nullptr, nullptr), SQLITE_OK);
  // A writer of the same file through the default file system cannot take
  // its exclusive lock while the reader holds its shared one.
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(stored.c_str(), &writer), SQLITE_OK);
  sqlite3_file* file = dmtest::mainFile(writer);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->pMethods->xLock(file, SQLITE_LOCK_SHARED), SQLITE_OK);
  EXPECT_EQ(file->pMethods->xLock(file, SQLITE_LOCK_RESERVED), SQLITE_OK);
  EXPECT_EQ(file->pMethods->xLock(file, SQLITE_LOCK_EXCLUSIVE), SQLITE_BUSY);
  file->pMethods->xUnlock(file, SQLITE_LOCK_NONE);
  sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  EXPECT_EQ(file->pMethods->xLock(file, SQLITE_LOCK_SHARED), SQLITE_OK);
  EXPECT_EQ(file->pMethods->xLock(file, SQLITE_LOCK_RESERVED), SQLITE_OK);
  EXPECT_EQ(file->pMethods->xLock(file, SQLITE_LOCK_EXCLUSIVE), SQLITE_OK);
  file->pMethods->xUnlock(file, SQLITE_LOCK_NONE);
  sqlite3_close(writer);
  sqlite3_close(reader);
}

// MARK: - Filters

foundation::Data allBytes() {
  foundation::Data bytes(256);
  std::iota(bytes.begin(), bytes.end(), 0);
  return bytes;
}

TEST(ADMSQLTextBufferFilter, ScramblesPrintableBytesByAbsoluteOffsetParity) {
  ADMSQLTextBufferFilter filter;
  foundation::Data bytes = allBytes();
  // Offset 7: index 0 lies at an odd offset and takes the first table.
  filter.processBuffer(bytes.data(), 256, 7);
  for (int i = 0; i < 256; ++i) {
    const foundation::Data& table = ((7 + i) & 1) ? DMPass1() : DMPass2();
    std::uint8_t expected = (i >= 33 && i <= 126) ? table[i - 33] : static_cast<std::uint8_t>(i);
    EXPECT_EQ(bytes[i], expected) << i;
  }
  // Blank, DEL and the bytes above stay; the whole buffer reads back.
  filter.setReversed(true);
  filter.processBuffer(bytes.data(), 256, 7);
  EXPECT_EQ(bytes, allBytes());
  // Pieces at their own offsets give what the whole buffer gives.
  foundation::Data whole = allBytes(), pieces = allBytes();
  filter.setReversed(false);
  filter.processBuffer(whole.data(), 256, 1000);
  filter.processBuffer(pieces.data(), 101, 1000);
  filter.processBuffer(pieces.data() + 101, 155, 1101);
  EXPECT_EQ(whole, pieces);
  filter.processBuffer(nullptr, 10, 0);
  filter.processBuffer(whole.data(), 0, 0);
  EXPECT_EQ(whole, pieces);
}

TEST(ADMSQLTextBufferFilter, UnscramblingTakesTheFirstMatchAnd127ForNone) {
  // A table that is no permutation: '!' twice (indexes 0 and 1), '"' never.
  foundation::Data table(94);
  for (int i = 0; i < 94; ++i) table[i] = static_cast<std::uint8_t>(33 + i);
  table[1] = '!';
  auto filter = ADMSQLTextBufferFilter::initWithPassword1(table, table);
  ASSERT_TRUE(filter);
  EXPECT_FALSE(filter->symmetric());
  filter->setReversed(true);
  foundation::Data bytes = {'!', '"', '#', ' ', 127, 200};
  filter->processBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0);
  EXPECT_EQ(bytes, (foundation::Data{'!', 127, '#', ' ', 127, 200}));
  EXPECT_FALSE(ADMSQLTextBufferFilter::initWithPassword1(foundation::Data(93, '!'), table));
  EXPECT_FALSE(ADMSQLTextBufferFilter::initWithPassword1(table, foundation::Data(95, '!')));
}

TEST(ADMSQLBufferFilter, XORTwiceGivesTheInputBack) {
  auto filter = ADMSQLBufferFilter::initWithPassword1(std::nullopt, foundation::Data{1, 2, 3});
  ASSERT_TRUE(filter);
  EXPECT_TRUE(filter->symmetric());
  EXPECT_EQ(filter->password1(), DMXORKey1());
  foundation::Data bytes(1000, 0x5a);
  filter->processBuffer(bytes.data(), 1000, 12345);
  EXPECT_NE(bytes, foundation::Data(1000, 0x5a));
  // Byte at offset 12346 (even): password2[12346 % 3] ^ (12346 % 255).
  EXPECT_EQ(bytes[1], 0x5a ^ 2 ^ (12346 % 255));
  filter->processBuffer(bytes.data(), 1000, 12345);
  EXPECT_EQ(bytes, foundation::Data(1000, 0x5a));
  filter->processBuffer(bytes.data(), 0, 0);
  EXPECT_EQ(bytes, foundation::Data(1000, 0x5a));
  // Every byte needs a key byte.
  EXPECT_FALSE(ADMSQLBufferFilter::initWithPassword1(foundation::Data{}, std::nullopt));
}

TEST(DMScrambleKeys, BuiltInTablesArePermutationsAndSettingsAreChecked) {
  EXPECT_TRUE(DMIsPassPermutation(DMPass1()));
  EXPECT_TRUE(DMIsPassPermutation(DMPass2()));
  EXPECT_EQ(DMXORKey1().size(), 8u);
  EXPECT_EQ(DMXORKey2().size(), 7u);

  foundation::Data reversed(94);
  for (int i = 0; i < 94; ++i) reversed[i] = static_cast<std::uint8_t>(126 - i);
  std::string reversedHex = com_qx_dmf_hexadecimalRepresentationString(reversed);
  foundation::Data repeated = reversed;
  repeated[5] = repeated[6];
  std::string repeatedHex = com_qx_dmf_hexadecimalRepresentationString(repeated);
  struct Case {
    std::string value;
    bool usable;
  } cases[] = {
      {reversedHex, true},
      {repeatedHex, false},            // a character twice
      {reversedHex.substr(2), false},  // 93 entries
      {"zz", false},
  };
  for (const Case& c : cases) {
    const std::string& value = c.value;
    testsupport::ScopedEnv setting("QX_DMF_TEST_PASS", value);
    DMLogCapture log("warnings");
    foundation::Data got = DMScrambleValueFromSetting("QX_DMF_TEST_PASS", DMPass1(), true);
    EXPECT_EQ(got, c.usable ? reversed : DMPass1()) << value;
    std::vector<std::string> messages = log.messages();
    ASSERT_EQ(messages.size(), c.usable ? 0u : 1u) << value;
    if (!c.usable) {
      EXPECT_NE(messages[0].find("QX_DMF_TEST_PASS"), std::string::npos);
      // The value itself is never logged.
      EXPECT_EQ(messages[0].find(value.substr(0, 8)), std::string::npos);
    }
  }
}

}  // namespace

namespace {

// A gzip file of `members` streams of 1 MiB of zeros each: a file of some
// hundred kilobytes that inflates to `members` MiB.
void writeZeroStreams(const std::string& path, int members) {
  const foundation::Data member = DMGzipData(foundation::Data(1 << 20, 0)).value();
  foundation::Data file;
  file.reserve(member.size() * static_cast<std::size_t>(members));
  for (int i = 0; i < members; ++i) file.insert(file.end(), member.begin(), member.end());
  dmtest::writeBytes(path, file);
}

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM").
std::int64_t statusBytes(const std::string& field) {
  std::string status = testsupport::readFile("/proc/self/status");
  std::size_t at = status.find(field + ":");
  return at == std::string::npos ? -1 : std::strtoll(status.c_str() + at + field.size() + 1, nullptr, 10) * 1024;
}

}  // namespace

// A stream that inflates past the bound is refused before the memory it
// takes passes the bound (the peak is measured: resident memory's high-water
// mark); one within the bound reads back whole, across its blocks.
TEST_F(CompressedVFS, AStreamOverTheBoundNeverTakesMoreThanTheBound) {
  const std::int64_t bound = 64 << 20;
  testsupport::ScopedEnv setting(kDMMaximumInflatedSizeSetting, std::to_string(bound).c_str());
  writeZeroStreams(stored, 600);
  {
    FILE* clear = std::fopen("/proc/self/clear_refs", "w");
    if (!clear) GTEST_SKIP() << "the high-water mark of resident memory cannot be reset here";
    const std::int64_t before = statusBytes("VmRSS");
    std::fputs("5", clear);  // resets VmHWM to the resident memory now
    std::fclose(clear);
    DMLogCapture log("errors");
    RawOpen tooLarge(stored.c_str());
    const std::int64_t peak = statusBytes("VmHWM");
    EXPECT_EQ(tooLarge.rc, SQLITE_CANTOPEN);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_NE(log.messages()[0].find("inflates to more than " + std::to_string(bound) + " bytes"), std::string::npos);
    EXPECT_LT(peak - before, bound + (16 << 20)) << "peak " << peak << ", before " << before;
  }

  writeZeroStreams(stored, 5);
  RawOpen fits(stored.c_str());
  ASSERT_EQ(fits.rc, SQLITE_OK);
  sqlite3_int64 size = 0;
  ASSERT_EQ(fits.file->pMethods->xFileSize(fits.file, &size), SQLITE_OK);
  EXPECT_EQ(size, 5 << 20);
  std::vector<std::uint8_t> across(3 << 20, 0xee);
  EXPECT_EQ(fits.file->pMethods->xRead(fits.file, across.data(), static_cast<int>(across.size()), (1 << 20) - 7),
            SQLITE_OK);
  EXPECT_TRUE(std::all_of(across.begin(), across.end(), [](std::uint8_t b) { return b == 0; }));
  std::vector<std::uint8_t> past(100, 0xee);
  EXPECT_EQ(fits.file->pMethods->xRead(fits.file, past.data(), 100, (5 << 20) - 10), SQLITE_IOERR_SHORT_READ);
}

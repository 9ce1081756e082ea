// The SANE side against SANE's own test backend: listing, units and options
// (the FIXED resolution converted), flatbed and feeder scans, faults.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "imagecapture/device_browser.h"
#include "imagecapture/errors.h"
#include "imaging/image_file.h"
#include "recorder.h"
#include "spin.h"
#include "testsupport/testsupport.h"

using namespace imagecapture;
using imagecapture_test::Recorder;
using imagecapture_test::spinUntil;

namespace {

// The scan worker this process started, if one is running.
pid_t runningWorker() {
  // With an error code, a /proc that cannot be opened gives an empty loop and the result -1
  // instead of an exception.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    // Entries that are not processes have no stat file, and a process may end between listing and
    // reading. Both are passed over.
    if (!std::getline(in, stat)) continue;
    // pid (comm) state ppid ...
    auto open = stat.find('('), close = stat.rfind(')');
    // The command name runs from the first opening to the last closing parenthesis, because a name
    // may contain parentheses itself.
    if (open == std::string::npos || close == std::string::npos) continue;
    // Linux cuts this name to 15 characters. The worker's has 12, so it can be compared whole.
    if (stat.substr(open + 1, close - open - 1) != "qx-sane-scan") continue;
    // After the closing parenthesis come a space, the one-letter state and another space, so the
    // parent's number starts four characters on. In "12 (x) S 7" that is the 7.
    pid_t ppid = pid_t(std::strtol(stat.c_str() + close + 4, nullptr, 10));
    if (ppid == ::getpid()) return pid_t(std::strtol(stat.c_str(), nullptr, 10));
  }
  return -1;
}

// Runs against SANE's test backend, so there are real sessions, worker processes and files. The
// browser lists the devices in SetUp; open() picks one and stores it in scanner, which scan() and
// TearDown use.
class SaneScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    browser = DeviceBrowser::create();
    browser->setDelegate(recorder);
    browser->start();
    ASSERT_TRUE(spinUntil([&] { return recorder->enumerated; }));
  }
  void TearDown() override {
    // A test may have ended early with the session still open. Closing happens later, so it is
    // waited for before the browser stops.
    if (scanner && scanner->hasOpenSession()) {
      scanner->requestCloseSession();
      spinUntil([&] { return !scanner->hasOpenSession(); });
    }
    browser->stop();
  }

  std::shared_ptr<ScannerDevice> open(const std::string& driverName) {
    for (const auto& d : browser->devices())
      if (d->info().driverName == driverName) scanner = std::dynamic_pointer_cast<ScannerDevice>(d);
    // Null tells that the backend did not list the device, and callers assert on it. A failed open
    // still returns the scanner, with the cause in the recorder.
    if (!scanner) return nullptr;
    scanner->setDelegate(recorder);
    scanner->setDownloadsDirectory(folder.path());
    // The test backend keeps option values across sessions of one process.
    scanner->setVendorOptions({{"read-return-value", "Default"}, {"read-delay", false}});
    recorder->ready = false;
    scanner->requestOpenSession();
    EXPECT_TRUE(spinUntil([&] { return recorder->ready || recorder->openError; }));
    return scanner;
  }

  // Needs a successful open() first. The limit is a minute, since a worker process really reads
  // the pages and writes them.
  void scan() {
    recorder->resetScan();
    scanner->requestScan();
    ASSERT_TRUE(spinUntil([&] { return recorder->completed; }, std::chrono::seconds(60)));
  }

  // Declared first so that the test backend is set up before the other members and taken down
  // after them.
  testsupport::SaneTestBackend sane;
  testsupport::TempDir folder{"qx-sane-scan"};
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<DeviceBrowser> browser;
  std::shared_ptr<ScannerDevice> scanner;
};

TEST_F(SaneScannerTest, ListsTheTestDevicesWithStableIdentity) {
  std::vector<std::string> names;
  for (const auto& d : browser->devices()) names.push_back(d->info().driverName);
  EXPECT_NE(std::find(names.begin(), names.end(), "test:0"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "test:1"), names.end());
  auto first = browser->devices().front();
  // A UUID in text form: 32 hexadecimal digits and four hyphens.
  EXPECT_EQ(first->UUIDString().size(), 36u);
  EXPECT_EQ(first->name(), "frontend-tester");
  // A second browser sees the same device objects.
  auto other = DeviceBrowser::create();
  auto r2 = std::make_shared<Recorder>();
  other->setDelegate(r2);
  other->start();
  ASSERT_TRUE(spinUntil([&] { return r2->enumerated; }));
  // Compares pointers, so the second browser must hand out the very same object and not an equal
  // copy.
  EXPECT_NE(std::find(r2->added.begin(), r2->added.end(), first), r2->added.end());
}

TEST_F(SaneScannerTest, ReadsUnitsAndScansAFlatbedPageAtTheAskedResolution) {
  ASSERT_TRUE(open("test:0"));
  ASSERT_FALSE(recorder->openError);
  auto types = scanner->availableFunctionalUnitTypes();
  EXPECT_NE(std::find(types.begin(), types.end(), FunctionalUnitType::Flatbed), types.end());
  EXPECT_NE(std::find(types.begin(), types.end(), FunctionalUnitType::DocumentFeeder), types.end());
  auto unit = scanner->selectedFunctionalUnit();
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->type(), FunctionalUnitType::Flatbed);
  const auto& res = unit->supportedResolutions();
  EXPECT_NE(std::find(res.begin(), res.end(), 100), res.end());
  EXPECT_DOUBLE_EQ(unit->physicalSize().width, 200);

  unit->setResolution(100);
  unit->setPixelDataType(PixelDataType::RGB);
  unit->setScanArea({{0, 0}, {50, 25}});  // the backend's geometry is in whole millimetres
  scan();
  // The message is evaluated only when the assertion fails, so the error is not dereferenced when
  // there is none.
  ASSERT_FALSE(recorder->completeError) << recorder->completeError->description();
  ASSERT_EQ(recorder->pages.size(), 1u);
  auto props = imaging::readImageProperties(recorder->pages[0]);
  ASSERT_TRUE(props);
  // 50 mm at 100 dpi is about 196.9 pixels and 25 mm about 98.4. The tolerance of 2 leaves room
  // for rounding to whole pixels and lines.
  EXPECT_NEAR(props->pixelWidth, 50 / 25.4 * 100, 2);
  EXPECT_NEAR(props->pixelHeight, 25 / 25.4 * 100, 2);
  // The properties given in the callback must agree with those read back from the written file.
  EXPECT_EQ(props->pixelWidth, recorder->pageProperties[0].pixelWidth);
  EXPECT_EQ(props->pixelHeight, recorder->pageProperties[0].pixelHeight);
  // SANE's fixed-point format holds 100 exactly, so the converted value must not drift at all.
  EXPECT_DOUBLE_EQ(props->dpiWidth, 100);
  EXPECT_EQ(props->colorModel, imaging::ColorModel::RGB);
}

TEST_F(SaneScannerTest, PagesOfUnknownLengthAndLineArtAreWrittenWhole) {
  ASSERT_TRUE(open("test:0"));
  struct Case {
    PixelDataType type;
    bool handScanner;
  };
  // Both rows use one session. The second sets hand-scanner back to false explicitly, because the
  // backend would otherwise keep the value from the first.
  for (const Case& c : {Case{PixelDataType::Gray, true}, Case{PixelDataType::BlackAndWhite, false}}) {
    SCOPED_TRACE(int(c.type));
    auto unit = scanner->selectedFunctionalUnit();
    unit->setResolution(100);
    unit->setPixelDataType(c.type);
    // Line art has one bit for each pixel; gray is asked for with eight.
    unit->setBitDepth(c.type == PixelDataType::BlackAndWhite ? 1 : 8);
    unit->setScanArea({{0, 0}, {30, 20}});
    // A hand scanner names no height before the page ends.
    scanner->setVendorOptions({{"read-return-value", "Default"}, {"hand-scanner", c.handScanner}});
    scan();
    ASSERT_FALSE(recorder->completeError) << recorder->completeError->description();
    ASSERT_EQ(recorder->pages.size(), 1u);
    auto image = imaging::readImage(recorder->pages[0]);
    ASSERT_TRUE(image);
    // One-bit pages are read back as Gray too, so a single check serves both rows.
    EXPECT_EQ(image->bitmap.format(), imaging::PixelFormat::Gray);
    // The height can be known only once the last line has arrived. The file and the callback must
    // both carry that final count.
    EXPECT_EQ(image->properties.pixelHeight, recorder->pageProperties[0].pixelHeight);
    EXPECT_GT(image->properties.pixelHeight, 0);
    // Leaves the folder empty for the next row.
    std::filesystem::remove(recorder->pages[0]);
  }
}

TEST_F(SaneScannerTest, FeederGivesItsStackThenCompletes) {
  ASSERT_TRUE(open("test:0"));
  scanner->requestSelectFunctionalUnit(FunctionalUnitType::DocumentFeeder);
  ASSERT_TRUE(spinUntil([&] { return scanner->selectedFunctionalUnit()->type() == FunctionalUnitType::DocumentFeeder; }));
  // Fetched after the switch, because the resolution, pixel type and area are set on the unit that
  // is to scan.
  auto unit = scanner->selectedFunctionalUnit();
  unit->setResolution(50);
  unit->setPixelDataType(PixelDataType::Gray);
  unit->setScanArea({{0, 0}, {25.4, 25.4}});
  scan();
  EXPECT_FALSE(recorder->completeError);
  // The test backend's feeder holds ten sheets and then reports that no documents are left. After
  // at least one page that is the normal end of the stack, not an error.
  EXPECT_EQ(recorder->pages.size(), 10u);
}

TEST_F(SaneScannerTest, ReadFaultsEndTheScanWithTheirError) {
  struct Case {
    const char* status;
    ErrorCode code;
  };
  for (const Case& c : {Case{"SANE_STATUS_JAMMED", kErrorPaperJam}, Case{"SANE_STATUS_NO_DOCS", kErrorNoDocuments},
                        Case{"SANE_STATUS_IO_ERROR", kErrorDeviceFailure}}) {
    SCOPED_TRACE(c.status);
    // The session is opened for the first row and kept for the others, which also shows that a
    // failed scan leaves it usable.
    if (!scanner) {
      ASSERT_TRUE(open("test:0"));
    }
    scanner->selectedFunctionalUnit()->setResolution(50);
    scanner->selectedFunctionalUnit()->setScanArea({{0, 0}, {25.4, 25.4}});
    // Makes the backend's reads return this status, so the scan fails before a page is complete.
    // NO_DOCS is therefore an error here, unlike at the end of a feeder's stack.
    scanner->setVendorOptions({{"read-return-value", c.status}});
    scan();
    ASSERT_TRUE(recorder->completeError);
    EXPECT_EQ(recorder->completeError->domain(), kErrorDomain);
    EXPECT_EQ(recorder->completeError->code(), c.code);
    EXPECT_TRUE(recorder->pages.empty());
  }
}

TEST_F(SaneScannerTest, CancelStopsASlowScan) {
  ASSERT_TRUE(open("test:0"));
  scanner->selectedFunctionalUnit()->setResolution(300);
  // Small reads of at most 1024 bytes, with a delay of 20000 microseconds, make the page slow
  // enough to be cancelled while it is under way.
  scanner->setVendorOptions({{"read-return-value", "Default"}, {"read-delay", true}, {"read-delay-duration", 20000}, {"read-limit", true},
                             {"read-limit-size", 1024}});
  // The fixture's scan() would wait for the end, and the cancel has to come before it.
  recorder->resetScan();
  scanner->requestScan();
  imagecapture_test::spinFor(std::chrono::milliseconds(100));
  EXPECT_FALSE(recorder->completed);
  scanner->cancelScan();
  // A shorter limit than for a full scan: cancelling must not wait for the slow page to run out.
  ASSERT_TRUE(spinUntil([&] { return recorder->completed; }, std::chrono::seconds(10)));
  ASSERT_TRUE(recorder->completeError);
  EXPECT_EQ(recorder->completeError->code(), kErrorScanOperationCanceled);
  // The page the worker had begun leaves nothing behind.
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(SaneScannerTest, AWorkerKilledMidPassEndsTheScanWithAFailure) {
  ASSERT_TRUE(open("test:0"));
  scanner->selectedFunctionalUnit()->setResolution(300);
  scanner->setVendorOptions({{"read-return-value", "Default"}, {"read-delay", true}, {"read-delay-duration", 20000}, {"read-limit", true},
                             {"read-limit-size", 1024}});
  recorder->resetScan();
  scanner->requestScan();
  pid_t worker = -1;
  // The process appears some time after the request, so /proc is searched again on each turn. The
  // assignment inside the condition keeps the number that ended the wait.
  ASSERT_TRUE(spinUntil([&] { return (worker = runningWorker()) > 0; }));
  ASSERT_EQ(::kill(worker, SIGKILL), 0);
  ASSERT_TRUE(spinUntil([&] { return recorder->completed; }, std::chrono::seconds(10)));
  ASSERT_TRUE(recorder->completeError);
  // A worker that dies without a report is a device failure, distinct from a scan that was
  // cancelled.
  EXPECT_EQ(recorder->completeError->code(), kErrorDeviceFailure);
  EXPECT_TRUE(recorder->pages.empty());
  // A killed child stays in /proc until its parent has waited for it, so this also shows that no
  // zombie is left.
  EXPECT_EQ(runningWorker(), -1);
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST_F(SaneScannerTest, APageThatCannotBeWrittenEndsTheScanWithItsCause) {
  ASSERT_TRUE(open("test:0"));
  scanner->selectedFunctionalUnit()->setResolution(50);
  scanner->selectedFunctionalUnit()->setScanArea({{0, 0}, {25.4, 25.4}});
  // The folder is not created, so the page file cannot be opened.
  scanner->setDownloadsDirectory(folder.path() + "/gone");
  scan();
  ASSERT_TRUE(recorder->completeError);
  EXPECT_EQ(recorder->completeError->code(), kErrorFileWriteFailed);
  // The outer error names the kind of failure and the one underneath keeps the system's reason,
  // here ENOENT for the missing folder.
  ASSERT_TRUE(recorder->completeError->underlyingError());
  EXPECT_EQ(recorder->completeError->underlyingError()->domain(), foundation::kPOSIXErrorDomain);
  EXPECT_EQ(recorder->completeError->underlyingError()->code(), ENOENT);
  EXPECT_TRUE(recorder->pages.empty());
}

TEST_F(SaneScannerTest, ABrokenWorkerFailsTheScanAndTheSessionScansAgain) {
  ASSERT_TRUE(open("test:0"));
  scanner->selectedFunctionalUnit()->setResolution(50);
  scanner->selectedFunctionalUnit()->setScanArea({{0, 0}, {25.4, 25.4}});
  // Text instead of records, no output at all, and no program.
  for (const char* worker : {"/bin/echo", "/bin/true", "/nonexistent/qx-sane-scan"}) {
    SCOPED_TRACE(worker);
    // Set after the session was opened, so the worker's path has to be looked up for each scan.
    // The setting ends with its turn of the loop, and the last scan below runs with the usual
    // worker.
    testsupport::ScopedEnv setting("QX_SANE_WORKER", worker);
    scan();
    ASSERT_TRUE(recorder->completeError);
    EXPECT_EQ(recorder->completeError->domain(), kErrorDomain);
    EXPECT_EQ(recorder->completeError->code(), kErrorDeviceFailure);
    EXPECT_TRUE(recorder->pages.empty());
  }
  // Three failed workers in a row must not have closed the session; the scan below uses it without
  // opening it again.
  ASSERT_TRUE(scanner->hasOpenSession());
  scan();
  EXPECT_FALSE(recorder->completeError) << recorder->completeError->description();
  EXPECT_EQ(recorder->pages.size(), 1u);
}

}  // namespace

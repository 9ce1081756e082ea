// The SANE driver against a network scanner as Linux users reach it: SANE's
// real airscan backend in a private configuration, talking eSCL to the test
// scanner on loopback. Pages come whole and in order; a page that drops or
// stops arriving ends the scan with the pages before it kept and nothing
// partial left; a busy scanner says so within seconds.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "../recorder.h"
#include "../spin.h"
#include "imagecapture/device_browser.h"
#include "imagecapture/errors.h"
#include "imaging/image_file.h"
#include "testsupport/escl_scanner.h"
#include "testsupport/testsupport.h"

using namespace imagecapture;
using imagecapture_test::Recorder;
using imagecapture_test::spinUntil;
using testsupport::EsclScanner;

namespace {

// Compared with each device's driverName in SetUp, so other scanners the browser finds on the
// machine are passed over.
constexpr const char* kDevice = "airscan:e0:QX Ossa Office";

// Scan workers this process started that still run.
int runningWorkers() {
  int count = 0;
  // With the error code overload an unreadable /proc does not throw; the loop has no entries and
  // the count is 0.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    // Entries that are not processes have no such file, and a process may end between the listing
    // and the read.
    if (!std::getline(in, stat)) continue;
    // The line reads like "812 (qx-sane-scan) S 640 ...". A process name may itself contain
    // parentheses, so it runs from the first opening one to the last closing one.
    auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    if (stat.substr(open + 1, close - open - 1) != "qx-sane-scan") continue;
    // Four characters past the closing parenthesis skip it, a space, the one-letter state and
    // another space, which lands on the parent's id, 640 in the example above. A worker that has
    // exited but was not yet reaped still counts.
    if (pid_t(std::strtol(stat.c_str() + close + 4, nullptr, 10)) == ::getpid()) ++count;
  }
  return count;
}

// One scanner and one SANE configuration for the whole program: SANE reads
// its configuration once per process.
class EsclEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Without the backend both pointers stay null, and the fixture takes a null peer as the sign
    // to skip.
    if (!testsupport::saneAirscanInstalled()) return;
    peer = std::make_unique<EsclScanner>();
    // The configuration is made from the running scanner, so the scanner is created first and, in
    // TearDown, destroyed last.
    sane = std::make_unique<testsupport::SaneAirscanBackend>(peer.get());
  }
  void TearDown() override {
    sane.reset();
    peer.reset();
  }
  std::unique_ptr<EsclScanner> peer;
  std::unique_ptr<testsupport::SaneAirscanBackend> sane;
};
// googletest owns and deletes the environment; this pointer only gives the fixture access to it.
// Registration has to happen before the tests are run, which a namespace-scope initializer
// ensures.
auto* const environment = static_cast<EsclEnvironment*>(::testing::AddGlobalTestEnvironment(new EsclEnvironment));

class SaneEsclTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!environment->peer) GTEST_SKIP() << "sane-airscan is not installed";
    ASSERT_TRUE(peer.ok());
    // The scanner is shared by all tests, so a fault or loaded pages left by an earlier one are
    // cleared here.
    peer.setFault(EsclScanner::Fault::None);
    peer.loadFeeder(0);
    // The scanner numbers documents across the whole program. The count at this point is the base
    // that pageNumbers subtracts.
    served = peer.documentsServed();
    browser = DeviceBrowser::create();
    browser->setDelegate(recorder);
    browser->start();
    ASSERT_TRUE(spinUntil([&] { return recorder->enumerated; }));
    for (const auto& d : browser->devices())
      if (d->info().driverName == kDevice) scanner = std::dynamic_pointer_cast<ScannerDevice>(d);
    ASSERT_TRUE(scanner);
    scanner->setDelegate(recorder);
    scanner->setDownloadsDirectory(folder.path());
    scanner->requestOpenSession();
    // Waiting for either outcome lets a failed open end the test with its error instead of a
    // timeout.
    ASSERT_TRUE(spinUntil([&] { return recorder->ready || recorder->openError; }));
    ASSERT_FALSE(recorder->openError) << recorder->openError->description();
  }
  void TearDown() override {
    // googletest also calls this after a skipped or failed SetUp, when the scanner or browser may
    // not exist yet.
    if (scanner && scanner->hasOpenSession()) {
      scanner->requestCloseSession();
      spinUntil([&] { return !scanner->hasOpenSession(); });
    }
    if (browser) browser->stop();
  }

  void select(FunctionalUnitType type) {
    scanner->requestSelectFunctionalUnit(type);
    ASSERT_TRUE(spinUntil([&] { return scanner->selectedFunctionalUnit()->type() == type; }));
    // Settings belong to the unit, not to the device, so they are applied again after each
    // selection. The low resolution and single channel keep the pages small.
    scanner->selectedFunctionalUnit()->setResolution(75);
    scanner->selectedFunctionalUnit()->setPixelDataType(PixelDataType::Gray);
  }
  // Runs a scan to its end; how long it took.
  std::chrono::milliseconds scan(std::chrono::seconds limit = std::chrono::seconds(60)) {
    // Clears the previous result first; otherwise the wait below could be satisfied by the scan
    // before.
    recorder->resetScan();
    auto start = std::chrono::steady_clock::now();
    scanner->requestScan();
    // A timeout is recorded as a failure without leaving the function, so the elapsed time is
    // still returned.
    EXPECT_TRUE(spinUntil([&] { return recorder->completed; }, limit));
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }
  // The pages of the last scan, numbered from the first this test got.
  std::vector<int> pageNumbers() const {
    std::vector<int> numbers;
    for (const auto& page : recorder->pages)
      for (int n : EsclScanner::pageNumbersOfFile(page)) numbers.push_back(n - served);
    return numbers;
  }
  // Every file of the scan folder, hidden ones too.
  std::vector<std::string> filesLeft() const {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
      files.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted to compare equal to a fixed list.
    std::sort(files.begin(), files.end());
    return files;
  }

  EsclScanner& peer = *environment->peer;
  int served = 0;
  testsupport::TempDir folder{"qx-escl-scan"};
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<DeviceBrowser> browser;
  std::shared_ptr<ScannerDevice> scanner;
};

TEST_F(SaneEsclTest, TheScannerIsKnownByItsOwnIdentityAndScansWholePagesInOrder) {
  EXPECT_EQ(scanner->name(), "QX Ossa 300");
  EXPECT_EQ(scanner->serialNumberString(), "OS300-0042");
  EXPECT_EQ(scanner->info().vendorName, "QX");
  auto types = scanner->availableFunctionalUnitTypes();
  EXPECT_NE(std::find(types.begin(), types.end(), FunctionalUnitType::DocumentFeeder), types.end());

  select(FunctionalUnitType::Flatbed);
  scan();
  // The streamed text is evaluated only when the assertion fails, so the error is not dereferenced
  // when there is none.
  ASSERT_FALSE(recorder->completeError) << recorder->completeError->description();
  EXPECT_EQ(pageNumbers(), (std::vector<int>{1}));
  auto props = imaging::readImageProperties(recorder->pages[0]);
  ASSERT_TRUE(props);
  EXPECT_EQ(props->pixelWidth, 300);  // 4 inches at 75 dpi
  // 5 inches at 75 dpi.
  EXPECT_EQ(props->pixelHeight, 375);

  peer.loadFeeder(3);
  select(FunctionalUnitType::DocumentFeeder);
  scan();
  ASSERT_FALSE(recorder->completeError) << recorder->completeError->description();
  // Numbering continues from the flatbed page, which was 1. The comparison therefore also catches
  // a lost, repeated or swapped sheet.
  EXPECT_EQ(pageNumbers(), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(runningWorkers(), 0);
}

TEST_F(SaneEsclTest, AConnectionDroppedMidPageKeepsTheWholePagesAndSaysAfterWhichItStopped) {
  peer.loadFeeder(3);
  // The fault strikes the second of three sheets, so exactly one whole page precedes it and a
  // third is never reached.
  peer.setFault(EsclScanner::Fault::DropMidPage, 2);
  select(FunctionalUnitType::DocumentFeeder);
  scan();
  ASSERT_TRUE(recorder->completeError);
  EXPECT_EQ(recorder->completeError->code(), kErrorDeviceFailure);
  // The description adds how far the scan got, while the failure reason below holds the bare
  // cause.
  EXPECT_EQ(recorder->completeError->localizedDescription(), "The scan stopped after page 1: Error during device I/O");
  EXPECT_EQ(recorder->completeError->localizedFailureReason(), std::optional<std::string>("Error during device I/O"));
  EXPECT_EQ(pageNumbers(), (std::vector<int>{1}));
  // The page whole under its name, and nothing else.
  ASSERT_EQ(recorder->pages.size(), 1u);
  // The listing includes hidden names, so a partial file of the second page would show up here.
  EXPECT_EQ(filesLeft(), (std::vector<std::string>{std::filesystem::path(recorder->pages[0]).filename().string()}));

  // The scanner keeps working for the next scan.
  peer.setFault(EsclScanner::Fault::None);
  peer.loadFeeder(1);
  scan();
  EXPECT_FALSE(recorder->completeError) << recorder->completeError->description();
  // The next page is 2, which shows that the sheet cut off did not use up a number at the scanner.
  EXPECT_EQ(pageNumbers(), (std::vector<int>{2}));
}

TEST_F(SaneEsclTest, APageThatStopsArrivingEndsTheScanWithinTheLimit) {
  // Shortens the driver's limit to 2 seconds for this test only, and is set before the scan
  // starts.
  testsupport::ScopedEnv limit("QX_SANE_READ_TIME_LIMIT", "2");
  peer.loadFeeder(3);
  peer.setFault(EsclScanner::Fault::SilentMidPage, 2);
  select(FunctionalUnitType::DocumentFeeder);
  auto took = scan(std::chrono::seconds(30));
  ASSERT_TRUE(recorder->completeError);
  EXPECT_EQ(recorder->completeError->code(), kErrorCommunicationTimedOut);
  EXPECT_EQ(recorder->completeError->localizedFailureReason(),
            std::optional<std::string>("the scanner sent nothing for 2 seconds"));
  EXPECT_NE(recorder->completeError->localizedDescription().find("The scan stopped after page 1"), std::string::npos)
      << recorder->completeError->localizedDescription();
  // The lower bound shows that the limit itself ended the scan and not some earlier failure; the
  // upper bound allows for starting up and delivering the first page.
  EXPECT_GE(took, std::chrono::seconds(2));
  EXPECT_LT(took, std::chrono::seconds(10));
  EXPECT_EQ(pageNumbers(), (std::vector<int>{1}));
  ASSERT_EQ(recorder->pages.size(), 1u);
  EXPECT_EQ(filesLeft(), (std::vector<std::string>{std::filesystem::path(recorder->pages[0]).filename().string()}));
  // The worker may outlive the completion callback briefly, so its end is waited for and not
  // checked at once.
  EXPECT_TRUE(spinUntil([] { return runningWorkers() == 0; }, std::chrono::seconds(5)));
  // The job was given up at the scanner too.
  auto requests = peer.requests();
  std::string seen;
  for (const auto& r : requests) seen += r.method + " " + r.target + "\n";
  // This check is needed beside the next one: rfind gives npos when nothing is found, and that
  // largest value would pass the comparison below.
  EXPECT_NE(seen.rfind("DELETE"), std::string::npos) << seen;
  // The last DELETE must follow the last page request, so it belongs to giving up the stalled job
  // and not to something earlier.
  EXPECT_GT(seen.rfind("DELETE"), seen.rfind("NextDocument")) << seen;
}

TEST_F(SaneEsclTest, ABusyScannerIsReportedWithinSecondsAndAnEmptyFeederAtOnce) {
  peer.setFault(EsclScanner::Fault::Busy);
  select(FunctionalUnitType::Flatbed);
  // Counted before the scan, as the scanner keeps jobs from earlier tests; an unchanged count
  // afterwards shows that the busy scanner accepted none.
  auto jobs = peer.jobSources().size();
  auto took = scan(std::chrono::seconds(30));
  ASSERT_TRUE(recorder->completeError);
  EXPECT_EQ(recorder->completeError->code(), kErrorScannerInUseByLocalUser);
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_EQ(peer.jobSources().size(), jobs);

  peer.setFault(EsclScanner::Fault::None);
  select(FunctionalUnitType::DocumentFeeder);
  // SetUp left the feeder with 0 sheets and nothing was loaded since, so this scan meets an empty
  // feeder.
  took = scan();
  ASSERT_TRUE(recorder->completeError);
  EXPECT_EQ(recorder->completeError->code(), kErrorNoDocuments);
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_TRUE(recorder->pages.empty());
}

}  // namespace

// The scan job over the real capture and output frameworks with fake
// scanners: single and multi-page scans, the next-page wait on a manual
// clock, the feeder saving at once, failures with and without pages, a
// failing save, cancel, missing presets and the serial-number fetch.
#include <gtest/gtest.h>

#include <filesystem>

#include "job_support.h"
#include "scanhandler/SHErrorAdditions.h"

using namespace shtest;
using imagecapture::FakeScanners;

namespace {

// Each test runs a scan job against a fake scanner and checks the recorded delegate events, the
// log and the files saved. start() adds the scanner, wires a job to the fixture's recorder and
// begins the scan; the test then spins the run loop until the recorder has seen the completion.
// Since the job gets the recorder inside start(), a test running a second job must replace the
// recorder first. Tests of timeouts install a manual clock before start() and move it by hand. The
// workflow test at the middle needs no scanner and feeds save results in directly.
class JobTest : public ScanFixture {
 protected:
  std::shared_ptr<SRUVozoJob> start(const imagecapture::FakeScannerSpec& spec, std::shared_ptr<TestSettings> s) {
    device = FakeScanners::add(spec);
    // The URL only labels the job here: the device is handed over by appointForDevice, not looked
    // up.
    auto job = SRUVozoJob::jobWithSettings(std::move(s), *foundation::Url::fromString("usb://QX/Ossa%20200?serial=1"));
    job->setDelegate(recorder);
    EXPECT_TRUE(job->appointForDevice(device));
    // A job takes one device; a second appointment is refused, even with the same device.
    EXPECT_FALSE(job->appointForDevice(device));
    job->scan();
    return job;
  }
  bool waitForCompletion(int count = 1) {
    // Counts completions since the recorder was made, so a fresh recorder starts at 0 again.
    // Returns false when 30 seconds pass without enough of them.
    return spinUntil([&] { return recorder->completions >= count; }, std::chrono::seconds(30));
  }
  std::shared_ptr<imagecapture::ScannerDevice> device;
  std::shared_ptr<SRUVozoJob> job;
  std::shared_ptr<JobRecorder> recorder = std::make_shared<JobRecorder>();
};

TEST_F(JobTest, OnePageFromTheFlatbedIsSavedIntoTheTaskFolder) {
  auto s = settings();
  job = start(makerScanner(), s);
  // True as soon as scan() returns, before the run loop has turned.
  EXPECT_TRUE(job->isRunning());
  ASSERT_TRUE(waitForCompletion());
  // The message after << is evaluated only when the check fails, and then there is an error to
  // describe.
  EXPECT_FALSE(recorder->error) << recorder->error->description();
  // The exact order matters: the image is processed before didScan, and complete comes last.
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"willScan", "processing", "didScan", "complete"}));
  EXPECT_EQ(job->state(), kSRUVozoJobIdle);
  auto files = savedFiles();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(std::filesystem::path(files[0]).extension(), ".tiff");
  // The page files are gone and the wrapper holds the saved path.
  EXPECT_EQ(job->scanWorkflow()->scannedImagesCount(), 0u);
  ASSERT_EQ(job->scanWorkflow()->savedImagePathes().size(), 1u);
  EXPECT_EQ(job->scanWorkflow()->savedImagePathes()[0], files[0]);
  // One job validates its settings once, however many steps read them afterwards.
  EXPECT_EQ(s->validations, 1);
  EXPECT_TRUE(logged(7, "ScanJob: error is nil - no status to report"));
  EXPECT_EQ(s->serial, "QXSERIAL1");  // given by the appointed device
}

TEST_F(JobTest, APicturesFolderNotMadeYetIsMadeAndIsNoChangeOfFolder) {
  std::string pictures = desktop.home().home() + "/Pictures";
  // Removed before the preset is made, so the directory type must be worked out from the path
  // without the folder existing.
  std::filesystem::remove_all(pictures);
  auto s = settings();
  s->destination = std::make_shared<SHPDestinationPreset>(foundation::Url::fileURL(pictures, true),
                                                          SHPDestinationTypeSaveToFolder, std::nullopt);
  EXPECT_EQ(s->destination->destinationDirectoryType(), SHPDestinationDirectoryDefault);
  job = start(makerScanner(), s);
  ASSERT_TRUE(waitForCompletion());
  EXPECT_FALSE(recorder->error) << recorder->error->description();
  ASSERT_TRUE(std::filesystem::is_directory(pictures));
  // Exactly one entry: the page was saved in the new folder and nothing was left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(pictures), {}), 1);
  for (const auto& line : loggedLines()) EXPECT_EQ(line.text.find("Destination folder changed"), std::string::npos);
}

TEST_F(JobTest, MultiPageFromTheFlatbedWaitsForTheNextPage) {
  auto clock = std::make_shared<foundation::ManualClock>(foundation::Date(5000));
  // Set before the job starts, so the next-page timer is scheduled on this clock and fires only
  // when the test advances it.
  foundation::setCurrentClock(clock);
  auto s = settings();
  s->multiPage = true;
  s->nextPageTimeout = 0;  // 0 means 60 s
  // PDF puts both pages into one file, which lets the page count show that the second scan joined
  // the same job.
  s->output = {{kCurrentSelectedFileFormat, kDestImagePDFType}};
  job = start(makerScanner(), s);
  ASSERT_TRUE(spinUntil([&] { return job->state() == kSRUVozoJobWaitingForNextPage; }));
  // A page request during the wait scans into the same job.
  job->scan();
  EXPECT_TRUE(logged(7, "ScanWorkflow: Canceling timer previously scheduled for deferred publishing of scans"));
  ASSERT_TRUE(spinUntil([&] { return job->state() == kSRUVozoJobWaitingForNextPage; }));
  // The second page started a new 60 s wait. At 59 s the job must still wait; 2 s more make 61 and
  // the timer is due.
  clock->advance(59);
  // Gives a timer that is due too early the chance to fire before the state is checked.
  spinFor(std::chrono::milliseconds(30));
  EXPECT_EQ(job->state(), kSRUVozoJobWaitingForNextPage);
  EXPECT_EQ(recorder->completions, 0);
  clock->advance(2);
  ASSERT_TRUE(waitForCompletion());
  EXPECT_FALSE(recorder->error);
  EXPECT_TRUE(logged(7, "ScanWorkflow: Deferred publish scans timer did fire. Starting to publish scans."));
  auto files = savedFiles();
  ASSERT_EQ(files.size(), 1u);
  // Needs the pdfinfo tool; the padding in the expected text follows its column layout.
  auto info = testsupport::run({"pdfinfo", files[0]});
  EXPECT_NE(info.output.find("Pages:           2"), std::string::npos) << info.output;
}

TEST_F(JobTest, FinishDuringTheWaitSavesAtOnceAndLaterPagesAreIgnored) {
  auto s = settings();
  s->multiPage = true;
  // Far beyond the 30 s waitForCompletion allows, so a completion in time can only come from
  // finishScan.
  s->nextPageTimeout = 1000;
  job = start(makerScanner(), s);
  ASSERT_TRUE(spinUntil([&] { return job->state() == kSRUVozoJobWaitingForNextPage; }));
  job->finishScan();
  job->finishScan();  // a second finish changes nothing
  // Called before the run loop turns again, while the save is still pending, so the request meets
  // a finishing job and is dropped with a warning.
  job->scan();
  EXPECT_TRUE(logged(4, "ScanJob: Finish scan requested. Ignoring request for scan."));
  ASSERT_TRUE(waitForCompletion());
  EXPECT_FALSE(recorder->error);
  EXPECT_EQ(savedFiles().size(), 1u);
  // A second completion caused by the repeated finishScan would arrive late; the extra turns let
  // it show up.
  spinFor(std::chrono::milliseconds(30));
  EXPECT_EQ(recorder->completions, 1);
}

TEST_F(JobTest, TheFeederNeverWaitsForANextPage) {
  auto spec = makerScanner();
  spec.flatbed = false;
  spec.feeder = true;
  spec.feederSheets = 3;
  auto s = settings();
  s->multiPage = true;
  // If the feeder did wait for another page, this timeout would outlast waitForCompletion and fail
  // the test.
  s->nextPageTimeout = 1000;
  s->scanParameters.set(kSCMSourceOptionName, kSCMSourceDocumentFeeder);
  s->output = {{kCurrentSelectedFileFormat, kDestImagePNGType}};
  job = start(spec, s);
  ASSERT_TRUE(waitForCompletion());
  EXPECT_FALSE(recorder->error);
  // PNG holds one page per file, so three sheets give three files.
  EXPECT_EQ(savedFiles().size(), 3u);
  EXPECT_FALSE(logged(7, "Starting timer to defer publishing"));
}

TEST_F(JobTest, AJamSavesThePagesScannedAndStillFails) {
  auto spec = makerScanner();
  spec.flatbed = false;
  spec.feeder = true;
  spec.feederSheets = 5;
  // Two of the five sheets come through before the jam, so the job has pages to save and an error
  // to report.
  spec.faultAfterPages = 2;
  auto s = settings();
  s->scanParameters.set(kSCMSourceOptionName, kSCMSourceDocumentFeeder);
  s->output = {{kCurrentSelectedFileFormat, kDestImagePNGType}};
  job = start(spec, s);
  ASSERT_TRUE(waitForCompletion());
  // The save itself works, yet the capture error must survive it and reach the delegate.
  ASSERT_TRUE(recorder->error);
  EXPECT_EQ(savedFiles().size(), 2u);
  // Reported once, saying after which page the scan stopped and where the
  // pages before it are.
  EXPECT_TRUE(logged(7, "StatusReporter: reporting 'Scan failed' of 'error' with 'The scan stopped after page 2: The "
                        "document feeder is jammed. The saved pages are in \"" + out.path() + "\".'"));
  auto lines = loggedLines();
  // Counted over the whole log since SetUp, so this has to come before the second job, which makes
  // a report of its own.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const LogLine& l) { return l.text.find("StatusReporter: reporting") != std::string::npos; }),
            1);

  // Without pages the job completes with the capture error and saves nothing.
  FakeScanners::removeAll();
  // The old recorder already counts one completion, and waitForCompletion would return at once
  // with it.
  recorder = std::make_shared<JobRecorder>();
  // The fault comes before the first page, so there is nothing to save.
  spec.faultAfterPages = 0;
  // The first folder already holds two files; an empty one shows that this job wrote none.
  testsupport::TempDir other("qx-job-out2");
  s->destination = std::make_shared<SHPDestinationPreset>(foundation::Url::fileURL(other.path(), true), 1, std::nullopt);
  job = start(spec, s);
  ASSERT_TRUE(waitForCompletion());
  ASSERT_TRUE(recorder->error);
  EXPECT_TRUE(logged(7, "ScanJob: Error occured while scanning"));
  EXPECT_TRUE(std::filesystem::is_empty(other.path()));
}

TEST_F(JobTest, AFailingSaveIsAFailure) {
  auto s = settings();
  // The save does not support this format, so the scan succeeds and the failure comes from the
  // output framework, with its own error domain.
  s->output = {{kCurrentSelectedFileFormat, "BMP"}};
  job = start(makerScanner(), s);
  ASSERT_TRUE(waitForCompletion());
  ASSERT_TRUE(recorder->error);
  EXPECT_EQ(recorder->error->domain(), kSOMOutputErrorDomain);
  EXPECT_TRUE(logged(7, "StatusReporter: reporting 'The scan could not be saved' of 'error'"));
}

TEST(ScanWorkflowSave, AFailedSaveWithoutAnErrorObjectIsHandlerError1) {
  struct Recorder : SRUVozoWorkflowDelegate {
    bool published = false;
    std::optional<foundation::Error> error;
    void scanWorkflowDidPublishScannedImages(SRUVozoWorkflow&, const foundation::Error* e) override {
      published = true;
      // Left unset on a null pointer, so a case can tell a publish without an error from no
      // publish at all.
      if (e) error = *e;
    }
  };
  auto settings = std::make_shared<TestSettings>();
  auto workflow = std::make_shared<SRUVozoWorkflow>(settings);
  auto recorder = std::make_shared<Recorder>();
  workflow->setDelegate(recorder);
  auto output = SOMainController::create();
  struct Case {
    foundation::Dictionary result;
    std::optional<std::int64_t> expected;
  };
  // Code -1 becomes kSHErrorScanFailed and the positive code 7 becomes error 1, while 0, a missing
  // code and -2 publish without an error.
  for (const Case& c : {Case{{{kSOMSaveErrorCodeKey, -1}}, kSHErrorScanFailed}, Case{{{kSOMSaveErrorCodeKey, 7}}, 1},
                        Case{{{kSOMSaveErrorCodeKey, 0}}, std::nullopt}, Case{{}, std::nullopt},
                        Case{{{kSOMSaveErrorCodeKey, -2}}, std::nullopt}}) {
    *recorder = Recorder();
    SOSaveResult result;
    result.dictionary = c.result;
    // Called as the output controller would after a save; only the dictionary of the result is
    // filled in.
    workflow->didEndSave(*output, result);
    EXPECT_FALSE(recorder->published);  // the follow-up runs from the main queue
    ASSERT_TRUE(spinUntil([&] { return recorder->published; }));
    // Stops the test on a mismatch, so the error read below exists whenever one is expected.
    ASSERT_EQ(recorder->error.has_value(), c.expected.has_value());
    if (c.expected) {
      EXPECT_TRUE(sd_isEqualToErrorWithDomain(*recorder->error, kSHErrorDomain, *c.expected));
    }
  }
}

TEST_F(JobTest, ACancelledPassIsReportedAsCanceled) {
  auto spec = makerScanner();
  // Keeps the pass running long enough for the loop below to see the scanning state and cancel
  // within it.
  spec.pageDelaySeconds = 0.2;
  job = start(spec, settings());
  ASSERT_TRUE(spinUntil([&] { return job->state() == kSRUVozoJobScanning; }));
  job->cancelScan();
  ASSERT_TRUE(waitForCompletion());
  ASSERT_TRUE(recorder->error);
  // The delegate gets the cancel as an error, but the report below is of kind 'info', not 'error'.
  EXPECT_TRUE(SRUVozoJob::isCancelError(*recorder->error));
  EXPECT_EQ(recorder->error->code(), kSCMScanCanceledErrorCode);  // the capture framework's own cancel
  EXPECT_TRUE(logged(7, "StatusReporter: reporting 'Scan canceled' of 'info'"));
}

TEST_F(JobTest, WithoutTaskPresetsTheMakersScannerIsAskedForItsSerialNumber) {
  auto spec = makerScanner();
  // With a serial number on the device the job would have no need to ask for one.
  spec.serialNumber.clear();
  foundation::Data reply{'S', 'N', '4', '2', 0};
  // The reply is a fixed 128 bytes: four characters, then zeros. The text ends at the first zero,
  // so the job must read "SN42" and not a 128-character string.
  reply.resize(128, 0);
  spec.messageReplies[kSHPSerialNumberMessageCode] = reply;
  auto s = settings();
  s->presets = false;
  job = start(spec, s);
  ASSERT_TRUE(waitForCompletion());
  // The number is stored even though the job then fails for want of presets.
  EXPECT_EQ(s->serial, "SN42");
  ASSERT_TRUE(recorder->error);
  EXPECT_TRUE(sd_isEqualToErrorWithDomain(*recorder->error, kSHErrorDomain, kSHErrorInstallationProblem));
  EXPECT_TRUE(logged(7, "ScanJob: fetch operation did fetch serial number: SN42 with error: (null)"));
  EXPECT_TRUE(logged(7, "StatusReporter: reporting 'Scan failed' of 'error' with 'Installation Problem'"));
}

TEST_F(JobTest, ASilentSerialNumberQueryGivesUpAndTheScanGoesOn) {
  auto clock = std::make_shared<foundation::ManualClock>(foundation::Date(5000));
  foundation::setCurrentClock(clock);
  auto spec = makerScanner();
  spec.serialNumber.clear();
  // The scanner takes the message but never answers, so only the job's own timeout can end the
  // query.
  spec.silentMessages.insert(kSHPSerialNumberMessageCode);
  auto s = settings();
  s->presets = false;
  job = start(spec, s);
  // The clock may move only once the query is out; advanced earlier, the timeout would count from
  // the later time and never come due.
  ASSERT_TRUE(spinUntil([&] { return FakeScanners::messagesReceived(device) == 1; }));
  clock->advance(10.5);
  ASSERT_TRUE(waitForCompletion());
  // Giving up stores an empty string, not nullopt.
  EXPECT_EQ(s->serial, "");
  EXPECT_TRUE(sd_isEqualToErrorWithDomain(*recorder->error, kSHErrorDomain, kSHErrorInstallationProblem));

  // Another maker's scanner without presets skips the fetch.
  FakeScanners::removeAll();
  recorder = std::make_shared<JobRecorder>();
  auto plain = makerScanner();
  // Without the maker's module the scanner counts as another maker's and is not sent the
  // serial-number message.
  plain.modulePath.clear();
  plain.serialNumber.clear();
  auto t = settings();
  t->presets = false;
  job = start(plain, t);
  // The manual clock is not advanced here, so a query waiting for its timeout would keep this job
  // from completing.
  ASSERT_TRUE(waitForCompletion());
  EXPECT_TRUE(logged(3, "ScanJob: There is no serial number, default settings will be used"));
  EXPECT_EQ(t->serial, "");
}

}  // namespace

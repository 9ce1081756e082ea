// Harrowel run as a process: scan requests of a legacy device run their
// shortcut with the mapped settings and the device's own, follow-up page
// events reach the running workflow, every other event goes to the next
// handler (its failure reported as a status URL), device folders stay
// inside the shortcuts folder, and the exit statuses.
#include "legacyshortcuts/tests/program/harrowel_fixture.h"

using foundation::Dictionary;

namespace harrowel_test {
namespace {

// The device name in this URI must equal the fixture's file name, "legacy", since the simulated
// plug-in keeps a device's entries and its recorded events under that name. eventURL() escapes the
// whole URI once more to make it the host part of an event URL. The tests compare the deviceURI
// that comes out with this string, so it has to survive that round trip unchanged.
const std::string kLegacy = deviceURI("legacy", "QX Fenwick 500");

// Adds the one device that nearly all tests here use. Its serial number gives the folder name "QX
// Fenwick 500#F5-0042", and its two host settings reappear in the parameters of each run checked
// below.
class HarrowelProgramTest : public HarrowelTest {
 protected:
  // The base's SetUp() comes first because it checks the session bus and makes the folders that a
  // started Harrowel relies on.
  void SetUp() override {
    HarrowelTest::SetUp();
    writeDevice("legacy", Dictionary{{"SerialNumber", "F5-0042"},
                                     {"ScanToHostSettings", Dictionary{{"colorMode", "Gray"}, {"resolution", 300}}}});
  }
};

// The first request comes on the command line, the second through qx-open-url while the first run
// is held open at its gate. One process must therefore serve both, and may end only when the later
// run has ended.
TEST_F(HarrowelProgramTest, TwoScanRequestsRunTheirShortcutsAndHarrowelEndsAfterBoth) {
  installVeskit();
  const std::string source = workflowSource();
  kwb_test::makeWorkflowPackage(source + "/Scan to File.workflow", "com.qx.workflow.scantofile");
  kwb_test::makeWorkflowPackage(source + "/Scan to Picture.workflow", "com.qx.workflow.scantopicture");
  // This hidden package and the ".action" one below are decoys: neither may be copied into the
  // device's folder, which the listing of exactly two names checks further down.
  kwb_test::makeWorkflowPackage(source + "/.Scan to File.workflow");
  kwb_test::makeWorkflowPackage(source + "/Scan to E-mail.action");
  // The user edited the picture shortcut of this device before.
  const std::string folder = shortcutsFolder() + "/QX Fenwick 500#F5-0042";
  // The identifier differs from that of the source's package, so the heading of the second run's
  // parameters shows which of the two was run.
  kwb_test::makeWorkflowPackage(folder + "/Scan to Picture.workflow", "com.qx.workflow.edited");
  const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(5);
  // Backdating by five hours makes a touch visible. The check below wants a time later than past +
  // 4 h, which only a fresh modification time gives, with an hour to spare.
  std::filesystem::last_write_time(folder + "/Scan to Picture.workflow", past);

  start({eventURL(kLegacy, kScanToFile, "plex=duplex&scan-type=scanrequested&colorMode=color")});
  // Waiting here before the second request fixes the order of the record: pids[0] is the file run
  // and pids[1] the picture run.
  ASSERT_TRUE(waitForRuns(1)) << runnerRecord();
  ASSERT_TRUE(waitUntilListening());
  ASSERT_EQ(handOver(eventURL(kLegacy, kScanToPicture, "scan-next-page-timeout=30")), 0);
  ASSERT_TRUE(waitForRuns(2)) << runnerRecord();
  const auto pids = runs();

  // The URL's "plex=duplex" becomes scanPlexMode 'Duplex' and its scan-type becomes scanEventType.
  // The URL asked for colorMode "color" but the device's own "Gray" wins. Without a timeout in the
  // URL a float of 60.0 is filled in. The entries stand in Python's sort order, capitals first.
  EXPECT_EQ(parametersOfRun(pids[0]),
            "com.qx.workflow.scantofile\n"
            "OutputType=str:'PDF'\n"
            "colorMode=str:'Gray'\n"
            "deviceURI=str:'" + kLegacy + "'\n"
            "modelName=str:'QX Fenwick 500'\n"
            "resolution=int:300\n"
            "scan-next-page-timeout=float:60.0\n"
            "scanActionID=str:'com.qx.dmf.action.scan.ScanToFile'\n"
            "scanEventType=str:'com.qx.dmf.event.scan.requested'\n"
            "scanPlexMode=str:'Duplex'\n");
  // This URL had neither plex nor scan-type, so both entries are absent rather than defaulted. Its
  // timeout is passed on as the text '30', not turned into a number as the default is.
  EXPECT_EQ(parametersOfRun(pids[1]),
            "com.qx.workflow.edited\n"
            "OutputType=str:'JPEG'\n"
            "colorMode=str:'Gray'\n"
            "deviceURI=str:'" + kLegacy + "'\n"
            "modelName=str:'QX Fenwick 500'\n"
            "resolution=int:300\n"
            "scan-next-page-timeout=str:'30'\n"
            "scanActionID=str:'com.qx.dmf.action.scan.ScanToPicture'\n");
  // The copies: the model's workflows only, the edited one kept and touched.
  EXPECT_EQ(std::filesystem::exists(folder + "/Scan to File.workflow/Contents/document.wflow"), true);
  // A directory iterator promises no order, so the names are sorted before they are compared.
  std::vector<std::string> copied;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) copied.push_back(entry.path().filename());
  std::sort(copied.begin(), copied.end());
  EXPECT_EQ(copied, (std::vector<std::string>{"Scan to File.workflow", "Scan to Picture.workflow"}));
  EXPECT_NE(testsupport::readFile(folder + "/Scan to Picture.workflow/Contents/Info.plist").find("edited"),
            std::string::npos);
  EXPECT_GT(std::filesystem::last_write_time(folder + "/Scan to Picture.workflow"), past + std::chrono::hours(4));
  // The leading space and the closing newline pin the end of the record's line: the copied
  // workflow, then the parameters file, with nothing after them.
  EXPECT_NE(runnerRecord().find(" " + folder + "/Scan to File.workflow " + home.configHome() +
                                "/com.qx.workflow.scanparameters.plist\n"),
            std::string::npos)
      << runnerRecord();

  release(pids[0]);
  // wait() gives an empty optional while the process lives. An exit status of 0 would be a filled
  // optional and so count as true, which makes this fail on an early end of any status.
  EXPECT_FALSE(harrowel.wait(milliseconds(500))) << "the second run goes on";
  release(pids[1]);
  EXPECT_EQ(harrowel.wait(seconds(30)), std::optional<int>(0));
  EXPECT_TRUE(recordedEvents("legacy").empty()) << "nothing was handed on";
}

// The run stays gated while both page events are handed over, so they meet a pending run. The
// second half sends the same new-page event to a fresh process that has none.
TEST_F(HarrowelProgramTest, PageEventsReachTheRunningWorkflowAndNewPagesAloneEndHarrowel) {
  // The workflows come from the fallback folder: Veskit has none of its own.
  installVeskit(false);
  kwb_test::makeWorkflowPackage(workflowSource(false) + "/Scan to File.workflow");
  const std::string newPage = eventURL(kLegacy, kScanToFile, "scan-type=scannewpagerequested");
  const std::string pagesComplete = eventURL(kLegacy, kScanToFile, "scan-type=scanpagescomplete");

  start({eventURL(kLegacy, kScanToFile)});
  ASSERT_TRUE(waitForRuns(1)) << runnerRecord();
  ASSERT_TRUE(waitUntilListening());
  EXPECT_TRUE(std::filesystem::exists(shortcutsFolder() + "/QX Fenwick 500#F5-0042/Scan to File.workflow"));
  for (const auto& [url, type] : {std::pair{newPage, "kDMScanNewPageRequestedScanEventType"},
                                  std::pair{pagesComplete, "kDMScanPagesCompleteScanEventType"}}) {
    const std::string out = dir / (std::string(type) + ".txt");
    // An observer reports just its first notification, so each event gets its own, started before
    // the URL is handed over; one started later could miss the post.
    auto observer = observe(out);
    ASSERT_TRUE(observer.started());
    ASSERT_EQ(handOver(url), 0);
    const std::string line = observed(observer, out);
    EXPECT_EQ(line.rfind("KWBScanEventChanged||", 0), 0u) << line;
    EXPECT_NE(line.find(std::string("scanEventType=") + type + ";"), std::string::npos) << line;
    EXPECT_NE(line.find("deviceURI=" + kLegacy + ";"), std::string::npos) << line;
  }
  release(runs()[0]);
  ASSERT_EQ(harrowel.wait(seconds(30)), std::optional<int>(0));
  EXPECT_EQ(runs().size(), 1u) << "page events start no run";

  // With no run pending, a new-page event ends Harrowel without a post: the
  // observer's first notification is the one sent after.
  const std::string out = dir / "alone.txt";
  // The object tells the two senders apart: Harrowel's posts have an empty one,
  // "KWBScanEventChanged||", while the test's own reads "KWBScanEventChanged|after|". A post by
  // Harrowel would have been recorded first and fail the last check.
  auto observer = observe(out);
  ASSERT_TRUE(observer.started());
  start({newPage});
  ASSERT_EQ(harrowel.wait(seconds(30)), std::optional<int>(0));
  ASSERT_EQ(testsupport::run({QX_DESKTOP_TEST_NOTIFIER, "post", "KWBScanEventChanged", "after"}).exitCode, 0);
  EXPECT_EQ(observed(observer, out).rfind("KWBScanEventChanged|after|", 0), 0u);
}

// An application has no gate of the test runner, so its script provides both signals itself:
// app.txt says that it has started, and it loops until the file "quit" exists.
TEST_F(HarrowelProgramTest, AnApplicationShortcutRunsUntilItsProcessEnds) {
  installVeskit();
  kwb_test::makeApplication(workflowSource() + "/Scan to File.app",
                            "echo started > '" + (dir / "app.txt") + "'\n"
                            "while [ ! -e '" + (dir / "quit") + "' ]; do sleep 0.02; done");
  start({eventURL(kLegacy, kScanToFile)});
  ASSERT_TRUE(testsupport::waitUntil([&] { return testsupport::fileExists(dir / "app.txt"); }, seconds(30)));
  ASSERT_TRUE(waitUntilListening());
  // While the application runs, page events are told to it.
  const std::string out = dir / "page.txt";
  auto observer = observe(out);
  ASSERT_TRUE(observer.started());
  ASSERT_EQ(handOver(eventURL(kLegacy, kScanToFile, "scan-type=scannewpagerequested")), 0);
  EXPECT_NE(observed(observer, out).find("scanEventType=kDMScanNewPageRequestedScanEventType;"), std::string::npos);
  EXPECT_FALSE(harrowel.wait(milliseconds(300)));
  testsupport::writeFile(dir / "quit", "");
  EXPECT_EQ(harrowel.wait(seconds(30)), std::optional<int>(0));
  EXPECT_TRUE(runs().empty()) << "no Automator run";
}

TEST_F(HarrowelProgramTest, EventsItDoesNotHandleGoToTheNextHandler) {
  const std::string unknownModel = deviceURI("other", "QX Unknown 1");
  writeDevice("other", Dictionary{{"SerialNumber", "U1"}});
  // The device's URI goes into the event URL, while deviceName picks the fixture whose recorded
  // events are read. The three flags choose which pieces of the installation are laid out.
  struct Case {
    const char* what;
    std::string device, deviceName;
    bool veskit, action, workflow;
  } cases[] = {
      {"no Veskit", kLegacy, "legacy", false, false, true},
      {"Veskit without its action", kLegacy, "legacy", true, false, true},
      {"a model without shortcuts", unknownModel, "other", true, true, true},
      {"a missing workflow", kLegacy, "legacy", true, true, false},
  };
  for (const Case& c : cases) {
    // Each case starts without the last one's installation and events. Recorded events are
    // numbered files read from 1 upwards, so leftovers would spoil the count of one.
    std::filesystem::remove_all(system("/Applications"));
    std::filesystem::remove_all(fixtures / "legacy.events");
    std::filesystem::remove_all(fixtures / "other.events");
    if (c.veskit) testsupport::makeDirectories(veskit() + "/Contents/Workflows");
    if (c.action) installVeskit();
    if (c.workflow) kwb_test::makeWorkflowPackage(veskit() + "/Contents/Workflows/Scan to File.workflow");
    start({eventURL(c.device, kScanToFile, "plex=duplex&scan-type=scanrequested")});
    ASSERT_EQ(harrowel.wait(seconds(30)), std::optional<int>(0)) << c.what;
    auto events = recordedEvents(c.deviceName);
    ASSERT_EQ(events.size(), 1u) << c.what;
    EXPECT_EQ(events[0].get("actionID").stringValue(), kScanToFile) << c.what;
    // The query reaches the next handler under its original keys and values, not in the mapped
    // form that a workflow's parameters have.
    EXPECT_EQ(events[0].get("actionParameters"),
              foundation::Value(Dictionary{{"plex", "duplex"}, {"scan-type", "scanrequested"}}))
        << c.what;
    EXPECT_EQ(events[0].get("name").stringValue(), "com.qx.dmf.event.scan");
    EXPECT_EQ(events[0].get("properties"),
              foundation::Value(Dictionary{{"com.qx.dmf.event.eventname", "com.qx.dmf.event.scan"}}));
    EXPECT_EQ(events[0].get("parameters"), foundation::Value(Dictionary{{"DMMaxEventHandlerPriority", 99}})) << c.what;
  }
  EXPECT_TRUE(runs().empty());
  EXPECT_EQ(statusRecord(), "") << "the next handler took every event";
}

TEST_F(HarrowelProgramTest, AFailureOfTheNextHandlerIsReportedExceptForPagesComplete) {
  registerStatusHandler();
  const std::string device = "qxsim://failing";
  writeDevice("failing", Dictionary{{"EventArbitrator", Dictionary{{"Delay", 0.2},
                                                                   {"Error", Dictionary{{"Domain", "Test"}, {"Code", 7}}}}}});
  // The pages-complete event goes first on purpose: if it were wrongly reported, its status URL
  // would precede the expected one in the record. The count of one recorded event proves that it
  // was handed on and that only the report is missing.
  start({eventURL(device, "com.qx.dmf.action.scan.ScanToEmail", "scan-type=scanpagescomplete")});
  ASSERT_EQ(harrowel.wait(seconds(30)), std::optional<int>(0));
  EXPECT_EQ(recordedEvents("failing").size(), 1u);

  start({eventURL(device, "com.qx.dmf.action.scan.ScanToEmail", "scan-type=scanrequested")});
  ASSERT_EQ(harrowel.wait(seconds(30)), std::optional<int>(0));
  EXPECT_EQ(recordedEvents("failing").size(), 2u);
  const std::string expected =
      "url qxeventstatus://qxsim%3A%2F%2Ffailing/com.qx.dmf.action.scan.ScanToEmail"
      "?message=Scan%20failed&reason=No%20program%20on%20this%20computer%20could%20handle"
      "%20the%20scan.%20Check%20that%20the%20scanning%20software%20is%20installed. uid ";
  // Delivered before Harrowel ended; the handler records it when it gets to it.
  EXPECT_TRUE(testsupport::waitUntil([&] { return statusRecord().find(expected) != std::string::npos; }, seconds(30)))
      << statusRecord();
  // The handler takes URLs in order: one from the pages-complete event would
  // have come first.
  std::size_t urls = 0;
  for (auto at = statusRecord().find("url "); at != std::string::npos; at = statusRecord().find("url ", at + 1)) ++urls;
  EXPECT_EQ(urls, 1u) << statusRecord();
}

// One serial number comes from the URL and takes precedence over the fixture's, the other from the
// device itself. In both, slashes turn into underscores: "..%2F..%2Fx" decodes to "../../x" and
// ends as ".._.._x", a single folder name.
TEST_F(HarrowelProgramTest, SerialNumbersNeverLeaveTheShortcutsFolder) {
  installVeskit();
  kwb_test::makeWorkflowPackage(workflowSource() + "/Scan to File.workflow");
  writeDevice("hostile", Dictionary{{"SerialNumber", "../../y"}});
  for (const auto& [url, name] : {std::pair{eventURL(kLegacy, kScanToFile, "serial-number=..%2F..%2Fx"),
                                            std::string("QX Fenwick 500#.._.._x")},
                                  std::pair{eventURL(deviceURI("hostile", "QX Fenwick 500"), kScanToFile),
                                            std::string("QX Fenwick 500#.._.._y")}}) {
    start({url});
    ASSERT_TRUE(waitForRuns(runs().size() + 1));
    release("all");
    ASSERT_EQ(harrowel.wait(seconds(30)), std::optional<int>(0));
    // Left in place, this file would also release the next device's run.
    std::filesystem::remove(gate / "all");
    EXPECT_TRUE(std::filesystem::exists(shortcutsFolder() + "/" + name + "/Scan to File.workflow")) << name;
  }
  std::vector<std::string> made;
  for (const auto& entry : std::filesystem::directory_iterator(home.dataHome())) made.push_back(entry.path().filename());
  EXPECT_EQ(made, (std::vector<std::string>{"Orvan-Kovash"}));
  EXPECT_FALSE(std::filesystem::exists(home.home() + "/Library/x"));
  EXPECT_FALSE(std::filesystem::exists(home.dataHome() + "/x"));
}

TEST_F(HarrowelProgramTest, ExitStatuses) {
  // The missing framework is set for this start alone; the later ones pass no extra environment.
  start({eventURL(kLegacy, kScanToFile)}, {{"QX_DEVICEMODEL_FRAMEWORK", home.root() + "/NoSuch.framework"}});
  EXPECT_EQ(harrowel.wait(seconds(30)), std::optional<int>(1)) << "without the umbrella";
  EXPECT_NE(output().find("umbrella"), std::string::npos);

  installVeskit();
  kwb_test::makeWorkflowPackage(workflowSource() + "/Scan to File.workflow");
  for (const auto& [signalNumber, status] : {std::pair{SIGTERM, 1}, std::pair{SIGINT, 0}}) {
    // The record keeps growing over both rounds, so the runs are counted before the start and one
    // more is awaited. The signal must not be sent until a run exists that it can end.
    const std::size_t before = runs().size();
    start({eventURL(kLegacy, kScanToFile)});
    ASSERT_TRUE(waitForRuns(before + 1));
    harrowel.kill(signalNumber);
    EXPECT_EQ(harrowel.wait(seconds(30)), std::optional<int>(status)) << signalNumber;
    // The run still going was ended with the process.
    const std::string pid = runs().back();
    // Signal 0 delivers nothing and only asks whether the process exists. A killed process still
    // counts until it is reaped, hence the wait. Its gate was never opened, so the run could not
    // have finished by itself.
    EXPECT_TRUE(testsupport::waitUntil([&] { return ::kill(std::stoi(pid), 0) != 0; }, seconds(10)));
    EXPECT_EQ(runnerRecord().find("end " + pid), std::string::npos) << "it did not run to its end";
  }
}

}  // namespace
}  // namespace harrowel_test

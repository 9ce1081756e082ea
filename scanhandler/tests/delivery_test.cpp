// Delivery and status reports against a temporary application registry: the
// exact status URLs, the choice of their handler, and saved files reaching
// real programs (a recorder copied into handler bundles, a file manager on a
// private bus).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>

#include "desktop/application_registry.h"
#include "desktop/running_applications.h"
#include "desktop/tests/desktop_test_support.h"
#include "foundation/property_list.h"
#include "foundation/user_defaults.h"
#include "log_recorder.h"
#include "lumiro/app/SHPDestinationPreset.h"
#include "scanhandler/SHDeliveryQueue.h"
#include "scanhandler/SHDestination.h"
#include "scanhandler/SHStatusReporter.h"

using foundation::Url;
using desktop_test::IsolatedDesktop;

namespace {

// A bundle whose program is a copy of the desktop layer's URL recorder: it
// records the URLs and files it is given and announces itself as running.
std::string makeRecorderBundle(const std::string& folder, const std::string& name, const std::string& identifier,
                               const std::vector<std::string>& schemes, const std::string& version,
                               const std::vector<std::string>& extensions = {}) {
  // Creating Contents/MacOS also creates Contents, where the property list is written below.
  std::string bundle = folder + "/" + name + ".app";
  testsupport::makeDirectories(bundle + "/Contents/MacOS");
  foundation::Array schemeValues, extensionValues;
  for (auto& s : schemes) schemeValues.push_back(foundation::Value(s));
  for (auto& e : extensions) extensionValues.push_back(foundation::Value(e));
  // CFBundleExecutable has to match the file name of the program copied in below, or the bundle
  // would name a program it does not have.
  foundation::Dictionary info{{"CFBundleIdentifier", identifier},
                              {"CFBundleName", name},
                              {"CFBundleExecutable", "recorder"},
                              {"CFBundleVersion", version}};
  info.set("CFBundleURLTypes", foundation::Array{foundation::Dictionary{{"CFBundleURLSchemes", schemeValues}}});
  // Without extensions the bundle claims no document types, so a plain status handler is not
  // offered files to open.
  if (!extensions.empty())
    info.set("CFBundleDocumentTypes",
             foundation::Array{foundation::Dictionary{{"CFBundleTypeExtensions", extensionValues}}});
  foundation::writePropertyListFile(bundle + "/Contents/Info.plist", foundation::Value(info));
  std::filesystem::copy_file(QX_URL_RECORDER, bundle + "/Contents/MacOS/recorder");
  // Registration comes last, when the property list and the program are both in place. The check
  // is an EXPECT because an ASSERT returns without a value and does not compile in a function that
  // returns a string.
  EXPECT_EQ(desktop::ApplicationRegistry::shared().registerApplication(bundle, true), 0);
  return bundle;
}

// Each test gets its own isolated desktop and application registry. The handlers are real
// processes, so TearDown has to stop those that a test started.
class DeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override { shtest::clearLoggedLines(); }
  void TearDown() override {
    // Deliveries still under way could launch a handler after the loop below has looked for it, so
    // they are waited for first.
    SHStatusReporter::waitForDeliveriesForTesting();
    // The volume test is shared by the whole process; left in place, it would decide the ranking
    // in later tests.
    SHStatusReporter::setSystemVolumeTestForTesting(nullptr);
    for (const auto& id : started)
      for (auto& app : desktop::runningApplicationsWithBundleIdentifier(id)) ::kill(app.processIdentifier, SIGTERM);
  }
  std::string bundles() const { return desktop.home().root() + "/Applications"; }
  // Builds a bundle and remembers its identifier, so that TearDown ends its processes. A bundle
  // made with makeRecorderBundle directly is not remembered. The default scheme makes it a status
  // report handler; the result is the bundle's path.
  std::string handler(const std::string& name, const std::string& id, const std::string& version,
                      const std::string& scheme = kSHStatusURLScheme, const std::vector<std::string>& ext = {}) {
    started.push_back(id);
    return makeRecorderBundle(bundles(), name, id, {scheme}, version, ext);
  }

  IsolatedDesktop desktop;
  std::vector<std::string> started;
};

// The address has a query of its own, so the tests show that it stays apart from the query of the
// report.
const Url kDevice = *Url::fromString("usb://0x04b8/0x0142?serial=X1");

TEST(StatusReportURL, ExactStrings) {
  // The whole device URL becomes the host of the report URL, with its reserved characters escaped:
  // "://" turns into %3A%2F%2F, "?" into %3F and "=" into %3D.
  const std::string host = "usb%3A%2F%2F0x04b8%2F0x0142%3Fserial%3DX1";
  struct Case {
    std::optional<std::string> actionID, serial, status;
    std::int64_t severity;
    std::optional<std::string> reason;
    std::optional<std::string> expected;
  };
  // Severity 0 reads as error, 1 as warning and 2 as info; an unknown value such as 7 falls back
  // to error. Without an action ID the path names GeneralScan. The query items come in the order
  // of their names, and a missing reason or serial number is left out. The serial "A&B=C" becomes
  // A%26B%3DC, as it would otherwise split into two items. Without a status there is no URL at
  // all.
  const Case cases[] = {
      {std::nullopt, "X1", "Scan failed", 0, "Scanner is offline",
       "qxeventstatus://" + host + "/com.qx.dmf.action.scan.GeneralScan?message=Scan%20failed&"
                                   "reason=Scanner%20is%20offline&serial-number=X1&severity=error"},
      {"com.qx.dmf.action.scan.ScanToEmail", std::nullopt, "Scan canceled", 2, "Scan canceled",
       "qxeventstatus://" + host + "/com.qx.dmf.action.scan.ScanToEmail?message=Scan%20canceled&"
                                   "reason=Scan%20canceled&severity=info"},
      {std::nullopt, "A&B=C", "Scan Completed from Alternate Source", 1, "Automatic Document Feeder is not loaded",
       "qxeventstatus://" + host + "/com.qx.dmf.action.scan.GeneralScan?"
                                   "message=Scan%20Completed%20from%20Alternate%20Source&"
                                   "reason=Automatic%20Document%20Feeder%20is%20not%20loaded&"
                                   "serial-number=A%26B%3DC&severity=warning"},
      {std::nullopt, std::nullopt, "Odd", 7, std::nullopt,
       "qxeventstatus://" + host + "/com.qx.dmf.action.scan.GeneralScan?message=Odd&severity=error"},
      {std::nullopt, std::nullopt, std::nullopt, 0, "no status", std::nullopt},
  };
  for (const Case& c : cases) {
    auto reporter = SHStatusReporter::statusReporterForDeviceURL(kDevice, c.actionID, c.serial);
    ASSERT_TRUE(reporter);
    auto url = reporter->reportURLForStatus(c.status, c.severity, c.reason);
    // Has to be an ASSERT: the code below reads the expected string whenever there is a URL.
    ASSERT_EQ(url.has_value(), c.expected.has_value());
    if (url) {
      EXPECT_EQ(url->absoluteString(), *c.expected);
    }
  }
  // Without a device URL there is no reporter object, so callers must check for null.
  EXPECT_FALSE(SHStatusReporter::statusReporterForDeviceURL(std::nullopt, std::nullopt));
  EXPECT_TRUE(shtest::logged(4, "StatusReporter: refusing to work w/o URL"));
}

TEST(StatusReportURL, VersionsCompareNumerically) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Numbers compare by value: 10 is over 9, and 02 equals 2, where text order would say otherwise.
  // This holds after letters too, so b2 is below b10. A missing part ranks below a zero, so "2" is
  // lower than "2.0", and an empty string is lower than "1".
  for (const Case& c : {Case{"10.2", "9.8", 1}, Case{"1.10", "1.9", 1}, Case{"1.0", "1.0", 0}, Case{"2", "2.0", -1},
                        Case{"1.02", "1.2", 0}, Case{"", "1", -1}, Case{"1.0b2", "1.0b10", -1}})
    EXPECT_EQ(SHCompareVersions(c.a, c.b), c.expected) << c.a << " " << c.b;
}

TEST_F(DeliveryTest, HandlerRankingPrefersTheSystemVolumeThenTheHigherVersion) {
  // Bundles under "system/" count as lying on the system volume.
  SHStatusReporter::setSystemVolumeTestForTesting(
      [](const Url& url) { return url.path().find("/system/") != std::string::npos; });
  auto reporter = SHStatusReporter::statusReporterForDeviceURL(kDevice, std::nullopt);
  // No handler is registered yet, so there is no bundle to return.
  EXPECT_FALSE(reporter->statusReporterBundle());

  std::string other = handler("Other", "com.qx.test.status.other", "2.0");
  testsupport::makeDirectories(bundles() + "/system");
  std::string onSystem = makeRecorderBundle(bundles() + "/system", "System", "com.qx.test.status.system",
                                            {kSHStatusURLScheme}, "1.0");
  // Both bundles must be found as handlers, or the choice below would prove nothing.
  ASSERT_EQ(SHStatusReporter::handlersForURL(*Url::fromString("qxeventstatus://")).size(), 2u);
  // The bundle on the system volume wins with 1.0 against 2.0: the volume is compared first, and
  // the version counts between equals.
  EXPECT_EQ(reporter->statusReporterBundle()->path(), onSystem);

  SHStatusReporter::setSystemVolumeTestForTesting([](const Url&) { return true; });
  EXPECT_EQ(reporter->statusReporterBundle()->path(), other);  // 2.0 over 1.0
  // "2.00" and "2.0" are equal to SHCompareVersions, so this bundle ties with the first one.
  std::string newer = handler("Newer", "com.qx.test.status.newer", "2.00");
  std::string earlierOfEqual;
  // The registry decides which of the tied bundles is listed first, so the test reads that order
  // instead of assuming one.
  for (const Url& u : SHStatusReporter::handlersForURL(*Url::fromString("qxeventstatus://")))
    if (earlierOfEqual.empty() && (u.path() == other || u.path() == newer)) earlierOfEqual = u.path();
  EXPECT_EQ(reporter->statusReporterBundle()->path(), earlierOfEqual);  // equal versions keep the earlier
  // As numbers 2.10 is above 2.9, although text order puts it below. It is registered before
  // "Nine", so being the latest one cannot be what makes it win.
  std::string ten = handler("Ten", "com.qx.test.status.ten", "2.10");
  handler("Nine", "com.qx.test.status.nine", "2.9");
  EXPECT_EQ(reporter->statusReporterBundle()->path(), ten);
}

TEST_F(DeliveryTest, FailureReportReachesTheBestHandler) {
  // Puts both handlers on the same footing, so that the version alone decides: 1.10 over 1.9.
  SHStatusReporter::setSystemVolumeTestForTesting([](const Url&) { return true; });
  handler("Old", "com.qx.test.status.old", "1.9");
  handler("New", "com.qx.test.status.new", "1.10");
  auto reporter = SHStatusReporter::statusReporterForDeviceURL(kDevice, std::nullopt, "X1");
  reporter->reportStatus("Scan failed", 0, "Scanner is offline");
  const std::string expected =
      "url qxeventstatus://usb%3A%2F%2F0x04b8%2F0x0142%3Fserial%3DX1/com.qx.dmf.action.scan.GeneralScan?"
      "message=Scan%20failed&reason=Scanner%20is%20offline&serial-number=X1&severity=error uid";
  // The expected text runs on to the "uid" after the URL, which also shows that nothing follows
  // the severity.
  ASSERT_TRUE(desktop.waitForRecord(expected));
  EXPECT_TRUE(desktop::isApplicationRunning("com.qx.test.status.new"));
  EXPECT_FALSE(desktop::isApplicationRunning("com.qx.test.status.old"));
  EXPECT_TRUE(shtest::logged(7, "StatusReporter: will explicitly launch status report handler"));

  // Once it runs, the next report goes to the scheme's registered handler.
  shtest::clearLoggedLines();
  // With no reason given, the serial number follows the message directly in the query.
  reporter->reportStatus("Scan canceled", 2, std::nullopt);
  ASSERT_TRUE(desktop.waitForRecord("message=Scan%20canceled&serial-number=X1&severity=info uid"));
  // The first report logged this very text, so the check depends on the lines having been cleared
  // in between.
  EXPECT_FALSE(shtest::logged(7, "will explicitly launch"));
  EXPECT_TRUE(shtest::logged(7, "StatusReporter: using status report handler at the scheme's registered one"));
}

TEST_F(DeliveryTest, NoHandlerOrNoStatusDropsTheReport) {
  auto reporter = SHStatusReporter::statusReporterForDeviceURL(kDevice, std::nullopt);
  reporter->reportStatus("Scan failed", 0, std::nullopt);
  EXPECT_TRUE(shtest::logged(4, "StatusReporter: no suitable status report handler found"));
  // There is no handler here either, yet the log names the URL: a report without a status fails on
  // that ground, whatever handlers exist.
  reporter->reportStatus(std::nullopt, 0, std::nullopt);
  EXPECT_TRUE(shtest::logged(4, "StatusReporter: unable to form status report URL"));
}

TEST(DestinationChoice, PresetTypesAndNames) {
  struct Case {
    unsigned type;
    std::optional<std::string> app;
    std::string kind;
  };
  // Type 1 reveals, 2 sends e-mail and 3 opens; other numbers give "none". The application
  // identifier changes the kind for type 3 alone, from "open" to "application".
  for (const Case& c : {Case{1, std::nullopt, "reveal"}, Case{1, "com.x", "reveal"}, Case{2, "com.x", "email"},
                        Case{3, std::nullopt, "open"}, Case{3, "com.x", "application"}, Case{0, "com.x", "none"},
                        Case{9, std::nullopt, "none"}})
    EXPECT_EQ(SHDestination::destinationWithPresetType(c.type, c.app)->kind(), c.kind) << c.type;
  // Unknown or missing names and a null preset give a destination of kind "none", not a null
  // pointer, so the result can be used without a check.
  EXPECT_EQ(SHDestination::destinationForName("bogus", "com.x")->kind(), "none");
  EXPECT_EQ(SHDestination::destinationForName(std::nullopt, std::nullopt)->kind(), "none");
  EXPECT_EQ(SHDestination::destinationWithPreset(nullptr)->kind(), "none");
  // The cast shows that "open" with an identifier gives the application type, which carries the
  // identifier along.
  auto app = std::dynamic_pointer_cast<SHApplicationDestination>(SHDestination::destinationForName("open", "com.x"));
  ASSERT_TRUE(app);
  EXPECT_EQ(app->appBundleIdentifier(), "com.x");
}

TEST_F(DeliveryTest, OpenAndEmailHandFilesToTheirApplicationsVerbatim) {
  std::string scans = desktop.home().root() + "/Scans";
  // The name holds a space, a semicolon, a command substitution and backquotes. Were it pasted
  // into a shell command, it would be split and "touch pwned" would run.
  std::string odd = scans + "/a b;$(touch pwned)`x`.tiff";
  testsupport::writeFile(odd, "II*");
  handler("Viewer", "com.qx.test.viewer", "1.0", "qxviewer", {"tiff"});
  std::vector<Url> files{Url::fileURL(odd)};

  // No application is named, so the viewer is found through the tiff extension it declares.
  SHDestination::destinationForName("open", std::nullopt)->deliverURLs(files);
  ASSERT_TRUE(desktop.waitForRecord("file " + odd + "\n"));
  EXPECT_FALSE(testsupport::fileExists(desktop.home().root() + "/pwned"));

  // E-mail: a new message of the user's mail program, through xdg-email,
  // with every file attached as it is named.
  std::string bin = desktop.home().root() + "/bin";
  // This script writes one line for each argument it gets. A file name split at its space would
  // show up as two lines and miss the expected record.
  testsupport::writeFile(bin + "/xdg-email",
                         "#!/bin/sh\nfor a in \"$@\"; do printf 'xdg-email %s\\n' \"$a\" >> \"$QX_DESKTOP_TEST_RECORD\"; done\n");
  ::chmod((bin + "/xdg-email").c_str(), 0755);
  {
    testsupport::ScopedEnv path("PATH", bin + ":/usr/bin:/bin");
    SHDestination::emailDestination()->deliverURLs(files);
    // Waits inside the scope, so that PATH still leads to the script until it has been run.
    ASSERT_TRUE(desktop.waitForRecord("xdg-email --attach\nxdg-email " + odd + "\n"));
  }
  // Without xdg-email the files go to the mail application. No program takes
  // "mailto": the setting names it.
  testsupport::ScopedEnv noXdgEmail("PATH", desktop.home().root() + "/empty");
  // With neither a setting nor a registered "mailto" program, the built-in fallback identifier is
  // used.
  EXPECT_EQ(SHEmailDestination::mailAppBundleIdentifier(), kSHPFallbackMailApplicationIdentifier);
  foundation::UserDefaults::standard().setObject(foundation::Value("com.qx.test.mail"), kSHPDefaultMailApplicationKey);
  EXPECT_EQ(SHEmailDestination::mailAppBundleIdentifier(), "com.qx.test.mail");
  // The setting is removed so that the same identifier, expected again below, can come from the
  // registered "mailto" handler alone.
  foundation::UserDefaults::standard().removeObject(kSHPDefaultMailApplicationKey);
  handler("Mail", "com.qx.test.mail", "1.0", "mailto");
  EXPECT_EQ(SHEmailDestination::mailAppBundleIdentifier(), "com.qx.test.mail");
  std::string second = scans + "/Scan 2.pdf";
  testsupport::writeFile(second, "%PDF");
  // The preset names the viewer, but type 2 goes to the mail application regardless.
  SHDestination::destinationWithPresetType(2, "com.qx.test.viewer")->deliverURLs({Url::fileURL(second)});
  // The record line checked below names the file and not the program, so this wait is what shows
  // that the mail application was started.
  ASSERT_TRUE(testsupport::waitUntil([&] { return desktop::isApplicationRunning("com.qx.test.mail"); },
                                     std::chrono::seconds(10)));
  EXPECT_TRUE(desktop.waitForRecord("file " + second + "\n"));

  // An empty list is logged and nothing is opened. The "(null)" in the message is the place of the
  // application identifier, which this destination lacks.
  SHDestination::openDestination()->deliverURLs({});
  EXPECT_TRUE(shtest::logged(4, "Open with (null) destination: nothing to deliver."));
  SHDestination::revealDestination()->deliverURLs({});
  EXPECT_TRUE(shtest::logged(4, "Reveal destination: nothing to deliver."));
}

TEST_F(DeliveryTest, AnApplicationThatCannotOpenTheFilesRevealsThem) {
  // The bus has to exist before the file manager starts, because that is where the two sides meet.
  testsupport::SessionBus bus;
  ASSERT_TRUE(bus.ok());
  std::string shown = desktop.home().root() + "/shown.txt";
  std::string ready = desktop.home().root() + "/fm-ready.txt";
  // The fake file manager writes what it is asked to show into the first file; the second one
  // tells that it is ready for requests.
  auto fileManager = testsupport::startPeer({QX_DESKTOP_TEST_FILE_MANAGER, shown}, ready);
  ASSERT_TRUE(fileManager.started());
  std::string scan = desktop.home().root() + "/Scans/Scan 1.jpg";
  testsupport::writeFile(scan, "x");
  // No bundle with this identifier is registered, so the delivery falls back to revealing the
  // file.
  SHDestination::destinationForName("open", "com.qx.not.installed")->deliverURLs({Url::fileURL(scan)});
  // The file manager is asked off the main thread.
  ASSERT_TRUE(SHDeliveryQueue::waitUntilIdle(std::chrono::seconds(10)));
  // Compares the whole file, so one URL must have been asked for, once.
  EXPECT_EQ(testsupport::readFile(shown), Url::fileURL(scan).absoluteString() + "\n");
}

TEST_F(DeliveryTest, RevealingWhereNothingShowsFilesIsNoWarning) {
  // No file manager on the bus and no program for folders: a headless session.
  testsupport::SessionBus bus;
  ASSERT_TRUE(bus.ok());
  std::string scan = desktop.home().root() + "/Scans/Scan 1.jpg";
  testsupport::writeFile(scan, "x");
  SHDestination::revealDestination()->deliverURLs({Url::fileURL(scan)});
  ASSERT_TRUE(SHDeliveryQueue::waitUntilIdle(std::chrono::seconds(10)));
  EXPECT_TRUE(shtest::logged(7, "Reveal destination: nothing here shows the files"));
  // Finding the expected line is not enough, as a warning might stand next to it. So each line
  // about this destination must have level 7.
  for (const auto& line : shtest::loggedLines())
    if (line.text.find("Reveal destination") != std::string::npos) {
      EXPECT_EQ(line.level, 7) << line.text;
    }
}

}  // namespace

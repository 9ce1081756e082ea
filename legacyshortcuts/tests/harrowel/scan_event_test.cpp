// Harrowel's build: the shortcut of a scan event runs through the runner
// program with its parameters file, application shortcuts count as running
// while their process lives, the lookup errors, and runs ended at exit.
#include <gtest/gtest.h>

#include <atomic>

#include "automator/workflow_runner.h"
#include "foundation/notification_center.h"
#include "foundation/property_list.h"
#include "legacyshortcuts/KWBDeviceWorkflowsManager.h"
#include "legacyshortcuts/KWBErrors.h"
#include "legacyshortcuts/SSFInterfaceObject.h"
#include "legacyshortcuts/tests/shortcuts_test_support.h"
#include "testsupport/main_loop.h"

using foundation::Dictionary;
using std::chrono::seconds;

namespace {

// Sends scan events through a device workflows manager, with a test runner program standing in for
// the real one, and learns from a notification when a run is over. The observer counts those ends,
// while the runner leaves a line in a record file that shows what it was given and how it
// finished. Each test that needs a shortcut puts it in the source folder before making the
// manager, because the manager works from its own copied folder.
class ScanEventTest : public kwb_test::ShortcutsTest {
 protected:
  void SetUp() override {
    ShortcutsTest::SetUp();
    observer = foundation::NotificationCenter::defaultCenter().addObserverForName(
        kKWBScanPagesCompleteNotification, nullptr, [this](const foundation::Notification&) { ++ended; });
  }
  // Runs are ended while the observer is still registered, so their notifications are counted. The
  // observer goes next, because its block holds this fixture and must not be called once the
  // counter is gone.
  void TearDown() override {
    QXScanWorkflow::endRunningWorkflows();
    foundation::NotificationCenter::defaultCenter().removeObserver(observer);
  }
  // Each call makes a separate manager for a model that the build's resource holds, so action IDs
  // can be looked up.
  std::shared_ptr<KWBDeviceWorkflowsManager> fenwick500() {
    return KWBDeviceWorkflowsManager::initWithDeviceURI(std::string("qxsim://QXDMF/v=1"), std::string("QX Fenwick 500"),
                                                        std::string("F5-1"), std::string("USB"));
  }
  // A missing record reads as empty text, which lets a test state that no runner ever started.
  std::string record() const {
    return testsupport::fileExists(dir / "record.txt") ? testsupport::readFile(dir / "record.txt") : std::string();
  }

  // Declared before recordPath, whose value is built from it. Members are destroyed in reverse
  // order, so the settings are put back before the directory object goes.
  testsupport::TempDir dir{"qx-kwb-runs"};
  testsupport::ScopedEnv runner{automator::kWorkflowRunnerSetting, QX_AUTOMATOR_TEST_RUNNER};
  testsupport::ScopedEnv recordPath{"QX_AUTOMATOR_TEST_RECORD", dir / "record.txt"};
  // Atomic because a test polls it while the notification block may run on another thread.
  std::atomic<int> ended{0};
  foundation::ObserverToken observer;
};

TEST_F(ScanEventTest, TheShortcutRunsWithItsParametersFile) {
  kwb_test::makeWorkflowPackage(veskitWorkflows() + "/Scan to File.workflow", "com.qx.workflow.scantofile");
  auto manager = fenwick500();
  ASSERT_TRUE(manager);
  // The modelName given here is meant to lose: the manager puts its own model in its place and
  // adds the device URI and the output type, as the file compared at the end shows.
  auto error = manager->executeScanEventWithProperties(
      Dictionary{{"scanActionID", kwb_test::kScanToFile}, {"scanPlexMode", "Duplex"}, {"modelName", "from the URL"}});
  ASSERT_FALSE(error) << error->description();
  ASSERT_TRUE(testsupport::waitUntil([&] { return ended == 1; }, seconds(30)));

  const std::string package = manager->copiedWorkflowsPath() + "/Scan to File.workflow";
  const std::string parameters = home.configHome() + "/com.qx.workflow.scanparameters.plist";
  // The leading space and the closing newline pin both paths as the last two fields of the line,
  // so a longer path would not match by accident.
  EXPECT_NE(record().find(" " + package + " " + parameters + "\n"), std::string::npos) << record();
  // The process ID starts at position 4 and runs to the next space: with that space at position 9
  // the length is 5, which takes characters 4 to 8.
  auto pid = record().substr(4, record().find(' ', 4) - 4);
  // The runner's input is kept under its process ID, so this reads what that run was given and not
  // what the parameters file holds by now.
  auto given = foundation::readPropertyListFile(dir / ("record.txt-" + pid + ".input"));
  ASSERT_TRUE(given && given->dictionary());
  EXPECT_EQ(*given->dictionary(), (Dictionary{{"com.qx.workflow.scantofile",
                                               Dictionary{{"scanActionID", kwb_test::kScanToFile},
                                                          {"scanPlexMode", "Duplex"},
                                                          {"modelName", "QX Fenwick 500"},
                                                          {"deviceURI", "qxsim://QXDMF/v=1"},
                                                          {"OutputType", "PDF"}}}}));
}

TEST_F(ScanEventTest, AFailedRunStillEnds) {
  kwb_test::makeWorkflowPackage(veskitWorkflows() + "/Scan to File.workflow");
  testsupport::ScopedEnv status("QX_AUTOMATOR_TEST_STATUS", "7");
  // The run fails after it has started, so the call itself reports no error. The test keeps no
  // pointer to the manager past this statement, and the end must still be announced.
  ASSERT_FALSE(fenwick500()->executeScanEventWithProperties(Dictionary{{"scanActionID", kwb_test::kScanToFile}}));
  EXPECT_TRUE(testsupport::waitUntil([&] { return ended == 1; }, seconds(30)));
  EXPECT_NE(record().find(" 7\n"), std::string::npos);
}

TEST_F(ScanEventTest, LookupsFailWithTheirErrors) {
  kwb_test::makeWorkflowPackage(veskitWorkflows() + "/Scan to File.workflow");
  auto manager = fenwick500();
  // An unknown action ID and an absent one share an error. ScanToPicture is known to the model but
  // has no package in the folder, which is a different error.
  struct Case {
    std::optional<std::string> actionID;
    std::int64_t code;
  } cases[] = {{std::string("com.qx.dmf.action.scan.Unknown"), kKWBInvalidScanLinkIDError},
               {std::nullopt, kKWBInvalidScanLinkIDError},
               {std::string("com.qx.dmf.action.scan.ScanToPicture"), kKWBMissingWorkflowError}};
  for (const Case& c : cases) {
    Dictionary properties;
    // Without an ID the property is left out altogether instead of being set to an empty text.
    if (c.actionID) properties.set("scanActionID", *c.actionID);
    auto error = manager->executeScanEventWithProperties(properties);
    ASSERT_TRUE(error) << c.actionID.value_or("(none)");
    EXPECT_TRUE(error->is(KWBErrorDomain, c.code)) << error->description();
  }
  foundation::Error missing;
  EXPECT_FALSE(KWBDeviceWorkflowsManager::scanWorkflowForScanID(std::string("com.qx.dmf.action.scan.ScanToPicture"),
                                                                manager->copiedWorkflowsPath(), &missing));
  // The user info names the task by its readable scan ID, "Scan to Picture", although the lookup
  // was made with the action ID.
  EXPECT_EQ(missing.userInfo().get(kKWBExecScanErrParameterTask).toValue().stringValue(), "Scan to Picture");
  EXPECT_EQ(missing.userInfo().size(), 1u);
  foundation::Error unknown;
  KWBDeviceWorkflowsManager::scanWorkflowForScanID(std::string("x"), manager->copiedWorkflowsPath(), &unknown);
  EXPECT_EQ(unknown.userInfo().get(KWBErrorTitle).toValue().stringValue(), "Unknown shortcut");
  // The error argument may be left out, and a missing folder path is accepted as well; the result
  // is then simply no workflow.
  EXPECT_FALSE(KWBDeviceWorkflowsManager::scanWorkflowForScanID(std::string("x"), std::nullopt)) << "no error asked";
  // A failed lookup starts no runner and announces no end, so a caller waiting for the
  // notification after an error would wait in vain.
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(record(), "");
}

TEST_F(ScanEventTest, AnApplicationShortcutRunsWhileItsProcessLives) {
  // The workflow is missing from the device folder; its application is there.
  kwb_test::makeApplication(veskitWorkflows() + "/Scan to File.app",
                            "while [ ! -e '" + (dir / "quit") + "' ]; do sleep 0.02; done");
  auto manager = fenwick500();
  auto workflow = KWBDeviceWorkflowsManager::scanWorkflowForScanID(std::string(kwb_test::kScanToFile),
                                                                   manager->copiedWorkflowsPath());
  ASSERT_TRUE(workflow);
  // The lookup already returns the application's path, so the workflow object does not point at
  // the missing package.
  EXPECT_EQ(workflow->path(), manager->copiedWorkflowsPath() + "/Scan to File.app");
  ASSERT_FALSE(manager->executeScanEventWithProperties(Dictionary{{"scanActionID", kwb_test::kScanToFile}}));
  // The script loops until the quit file exists, so the end must not be announced within these 300
  // ms. The main loop is turned while waiting, unlike the plain polling used for runner runs.
  EXPECT_FALSE(testsupport::runMainLoopUntil([&] { return ended > 0; }, std::chrono::milliseconds(300)));
  testsupport::writeFile(dir / "quit", "");
  EXPECT_TRUE(testsupport::runMainLoopUntil([&] { return ended == 1; }, seconds(30)));
}

TEST_F(ScanEventTest, RunsEndWhenTheProcessEnds) {
  testsupport::TempDir gate{"qx-kwb-gate"};
  testsupport::ScopedEnv gateSetting("QX_AUTOMATOR_TEST_GATE", gate.path());
  kwb_test::makeWorkflowPackage(veskitWorkflows() + "/Scan to File.workflow");
  auto manager = fenwick500();
  ASSERT_FALSE(manager->executeScanEventWithProperties(Dictionary{{"scanActionID", kwb_test::kScanToFile}}));
  // A second event for the same shortcut is accepted while the first run is still going; the two
  // are counted separately.
  ASSERT_FALSE(manager->executeScanEventWithProperties(Dictionary{{"scanActionID", kwb_test::kScanToFile}}));
  // Both runs have to be under way before they are ended, or the counts below would say nothing
  // about stopping them.
  ASSERT_TRUE(testsupport::waitUntil([] { return automator::runningWorkflowCount() == 2; }, seconds(30)));
  EXPECT_EQ(QXScanWorkflow::runningWorkflowCount(), 2u);
  QXScanWorkflow::endRunningWorkflows();
  EXPECT_EQ(QXScanWorkflow::runningWorkflowCount(), 0u);
  EXPECT_EQ(automator::runningWorkflowCount(), 0u);
  // Read without any waiting: endRunningWorkflows must not return before both ends have been
  // announced.
  EXPECT_EQ(ended, 2);
}

}  // namespace

// The Scan to Computer pane: the task outline of the scanner that the
// device list describes, the commands' enabled state from the row values,
// Restore, and tests run by the real Tolvane: success, failure, and Tolvane
// stopped halfway.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <poll.h>
#include <unistd.h>

#include "appkit/alert_responder.h"
#include "lumiro/app/SCScanWorkflow.h"
#include "lumiro/app/SHPDestinationPreset.h"
#include "appkit/image.h"
#include "lumiro/app/SCAlertAdditions.h"
#include "lumiro/app/SCScanWorkflowErrors.h"
#include "pane_test_support.h"

namespace {

using pane_test::PaneTest;

// Keeps the order of the toolbar, so comparing the result checks the order of the items as well as
// their presence.
std::vector<std::string> toolbarIdentifiers(const SCPreferenceWindowController& c) {
  std::vector<std::string> result;
  for (const auto& item : c.toolbar()->items()) result.push_back(item->itemIdentifier());
  return result;
}

TEST_F(PaneTest, TheScannersTableGivesTheOutlineSortedByNameAndTheFirstRowCannotBeSelected) {
  auto device = testScanner();
  ASSERT_TRUE(device);
  // The table comes with the device from its description, and its archive keeps it.
  ASSERT_TRUE(device->scanShortcutInfo());
  EXPECT_EQ(device->scanShortcutInfo()->get("GroupScanToComputer").description(),
            foundation::Value(pane_test::shortcutActions()).description());
  // A round trip through the property list must give back an equal table, or a scanner restored
  // from its archive would lose its tasks.
  EXPECT_EQ(SCPScanDevice::initWithArchive(device->propertyListRepresentation())->scanShortcutInfo(),
            device->scanShortcutInfo());
  auto pane = showPane(device);
  EXPECT_EQ(toolbarIdentifiers(*preferences), (std::vector<std::string>{"General", "Scan to Computer"}));
  ASSERT_TRUE(pane);
  EXPECT_EQ(preferences->paneView(), pane->view());
  // Row 0 is the group, and its tasks follow by name: 1 Scan Photo, 2 Scan to E-mail, 3 Scan to
  // File, 4 Scan to Lumiro. The row numbers used below rest on this order.
  EXPECT_EQ(rowNames(*pane), (std::vector<std::string>{"Scan to Computer", "Scan Photo", "Scan to E-mail",
                                                        "Scan to File", "Scan to Lumiro"}));
  auto& outline = *pane->workflowsOutlineView();
  // The group stays open and has no disclosure mark; its name is a title.
  EXPECT_FALSE(outline.collapseItem(outline.itemAtRow(0)));
  EXPECT_FALSE(pane->outlineViewShouldShowOutlineCellForItem(outline, *outline.itemAtRow(0)));
  // The delegate method is called directly with fresh cell states, once for the group and once for
  // a task, so no drawing is needed to see what it sets.
  appkit::OutlineCellState groupCell, taskCell;
  pane->outlineViewWillDisplayCell(outline, groupCell, outline.tableColumns()[1], *outline.itemAtRow(0));
  pane->outlineViewWillDisplayCell(outline, taskCell, outline.tableColumns()[1], *outline.itemAtRow(1));
  EXPECT_FALSE(groupCell.enabled);
  EXPECT_TRUE(taskCell.enabled);

  struct Case {
    foundation::IndexSet proposed;
    foundation::IndexSet selected;  // after the proposal
  };
  // The cases build on one another and must keep their order: the two refused proposals are
  // expected to leave the {3} of the first case. {0, 2} fails because of row 0 although row 2
  // could be selected alone. The empty set comes last, as the button checks after the loop need an
  // empty selection.
  const Case cases[] = {
      {foundation::IndexSet{3}, foundation::IndexSet{3}},
      {foundation::IndexSet{0}, foundation::IndexSet{3}},     // refused: the selection stays
      {foundation::IndexSet{0, 2}, foundation::IndexSet{3}},  // refused as a whole
      {foundation::IndexSet{1, 2}, foundation::IndexSet{1, 2}},
      {foundation::IndexSet{}, foundation::IndexSet{}},
  };
  for (const auto& c : cases) {
    outline.selectRowIndexes(c.proposed);
    EXPECT_EQ(outline.selectedRowIndexes(), c.selected) << c.proposed.description();
  }
  // Nothing selected: no command.
  EXPECT_FALSE(pane->editButton()->isEnabled());
  EXPECT_FALSE(pane->testButton()->isEnabled());
  // A factory task: Edit and Test, no Restore.
  ASSERT_TRUE(pane->selectWorkflow(taskNamed(*pane, "Scan to File")));
  EXPECT_TRUE(pane->editButton()->isEnabled());
  EXPECT_TRUE(pane->testButton()->isEnabled());
  EXPECT_FALSE(pane->restoreButton()->isEnabled());

  // Another scanner without a table: General alone, and an empty outline.
  main->setCurrentScanDevice(preferences_test::scanner());
  EXPECT_EQ(toolbarIdentifiers(*preferences), (std::vector<std::string>{"General"}));
  // The pane object from before is still held here; it has to empty its outline although its
  // toolbar item is gone.
  EXPECT_EQ(pane->workflowsOutlineView()->numberOfRows(), 0);
  EXPECT_EQ(responder->shownCount(), 0u);
}

TEST_F(PaneTest, TheDeviceModulesInfoPlistMayGiveTheTable) {
  // The description is changed before testScanner() is called, because the table comes with the
  // device and is not added to it later.
  describeTestScanner(true);
  auto device = testScanner();
  ASSERT_TRUE(device && device->scanShortcutInfo());
  EXPECT_EQ(device->scanShortcutInfo()->get("GroupScanToComputer").description(),
            foundation::Value(pane_test::shortcutActions()).description());
}

// The pane's alerts show its picture, "ScanToComputer" of the bundle.
TEST_F(PaneTest, ThePanesAlertsShowItsPicture) {
  auto picture = appkit::Image::imageNamed("ScanToComputer");
  // Without this check a missing picture would go unnoticed, since alerts with a null icon would
  // equal a null picture.
  ASSERT_TRUE(picture);
  foundation::Error error(SCScanWorkflowErrorDomain, 1);
  for (const auto& alert : {sc_restoreAlertForShortcutName("Scan to File"), sc_migrationAlert(), sc_alertWithError(&error)})
    EXPECT_EQ(alert->icon(), picture);
}

TEST_F(PaneTest, RestoreFollowsTheRowValuesAsksFirstAndRemovesAnOldPackageToo) {
  auto pane = showPane(testScanner());
  ASSERT_TRUE(pane);
  auto task = taskNamed(*pane, "Scan to File");
  ASSERT_TRUE(task && pane->selectWorkflow(task));
  // The starting point matters: the task has factory settings, so the change of the button below
  // can come from the saved file alone.
  ASSERT_FALSE(pane->restoreButton()->isEnabled());

  // Settings of its own: Restore is enabled at once.
  task->setDestinationPreset(SHPDestinationPreset::presetWithURL(foundation::Url::fileURL(scans(), true)));
  ASSERT_TRUE(task->saveWorkflowError());
  const std::string taskFile = task->customWorkflowURL()->path();
  ASSERT_TRUE(testsupport::fileExists(taskFile));
  EXPECT_TRUE(pane->restoreButton()->isEnabled());

  // Cancel keeps it.
  responder->answer(appkit::kAlertAlternateReturn);
  pane->restoreWorkflow();
  ASSERT_TRUE(runMainLoopUntil([&] { return responder->shownCount() == 1; }));
  // The alert is counted when it is shown, which may be before its answer is handled. The short
  // spin gives a wrong deletion the time to happen before the file is looked for.
  spinMainLoop(0.05);
  EXPECT_TRUE(testsupport::fileExists(taskFile));
  const auto asked = responder->shown()[0];
  EXPECT_TRUE(asked.sheet);
  EXPECT_EQ(asked.parentWindowTitle, "Preferences");  // the pane's window, in front
  EXPECT_EQ(asked.buttonTitles(), (std::vector<std::string>{"Restore", "Cancel"}));
  EXPECT_NE(asked.informativeText.find("'Scan to File'"), std::string::npos) << asked.informativeText;

  // Restore: the factory settings again, and Restore disabled.
  responder->answer(appkit::kAlertDefaultReturn);
  pane->restoreWorkflow();
  ASSERT_TRUE(runMainLoopUntil([&] { return !testsupport::fileExists(taskFile); }));
  // The file disappears before the pane has necessarily caught up, so the loop runs a little
  // longer before the button is read.
  spinMainLoop(0.05);
  EXPECT_FALSE(pane->restoreButton()->isEnabled());
  EXPECT_EQ(responder->shownCount(), 2u);

  // An old workflow package alone: the caution mark with its tip, and
  // Restore removes the package.
  const std::string package = task->automatorWorkflowInstallURL()->path();
  testsupport::makeDirectories(package + "/Contents");
  testsupport::writeFile(package + "/Contents/document.wflow", "<plist/>");
  pane->updateTooltips();
  // The package was written straight to disk, behind the pane's back. Selecting another row and
  // coming back makes the pane work out the state of its buttons anew.
  pane->selectWorkflow(taskNamed(*pane, "Scan Photo"));
  pane->selectWorkflow(task);
  EXPECT_TRUE(pane->restoreButton()->isEnabled());
  // One tag, because one task has an old package; the other rows get no tip.
  ASSERT_EQ(pane->tooltipTags().size(), 1u);
  auto& outline = *pane->workflowsOutlineView();
  const long row = outline.rowForItem(outline.itemAtRow(3).get());
  // Confirms that row 3 is the task with the package before the tip positions are computed from
  // it.
  ASSERT_EQ(outline.itemAtRow(row)->representedObject, task);
  const auto iconCell = outline.frameOfCellAtColumn(outline.columnWithIdentifier("IconColumn"), row);
  auto tip = outline.toolTipAtPoint({iconCell.midX(), iconCell.midY()});
  ASSERT_TRUE(tip);
  EXPECT_NE(tip->find("select the task and then click Edit"), std::string::npos);
  const auto nameCell = outline.frameOfCellAtColumn(outline.columnWithIdentifier("WorkflowsColumn"), row);
  // The name cell of the same row has no tip, so the tip's area is confined to the icon column.
  EXPECT_FALSE(outline.toolTipAtPoint({nameCell.midX(), nameCell.midY()}));

  responder->answer(appkit::kAlertDefaultReturn);
  pane->restoreWorkflow();
  ASSERT_TRUE(runMainLoopUntil([&] { return !testsupport::fileExists(package); }));
  spinMainLoop(0.05);
  EXPECT_TRUE(pane->tooltipTags().empty());
  EXPECT_FALSE(pane->restoreButton()->isEnabled());
  EXPECT_EQ(responder->shownCount(), 3u);
  // Three alerts were shown (Cancel, Restore, Restore), and each took an answer that the test had
  // set beforehand.
  EXPECT_EQ(responder->unscriptedCount(), 0u);
}

// A file that cannot be deleted, for as long as this lives: for root (who
// may delete anything) the immutable flag, otherwise a read-only folder.
class Undeletable {
 public:
  // Removing a file takes write permission on its folder, not on the file, so mode 0555 on the
  // folder is enough for an ordinary user. held_ stays false when a step fails, for example on a
  // file system without these flags, and the caller has to ask held() before it relies on the
  // effect.
  explicit Undeletable(std::string file) : file_(std::move(file)) {
    if (::geteuid() != 0) {
      held_ = ::chmod(folder().c_str(), 0555) == 0;
      return;
    }
    int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      // The flags are read first and one bit is added, so whatever else is set on the file is
      // kept.
      flags |= FS_IMMUTABLE_FL;
      held_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0) ::close(fd);
  }
  // Undoes what the constructor did, by the same choice between root and ordinary user. As a local
  // of the test it goes before the fixture is torn down, so the temporary files can be removed
  // again.
  ~Undeletable() {
    // Nothing was changed in this case, so there is nothing to take back.
    if (!held_) return;
    if (::geteuid() != 0) {
      ::chmod(folder().c_str(), 0755);
      return;
    }
    int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      // Clears the one bit and writes the other flags back as they are now.
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) ::close(fd);
  }
  // A copy would lift the protection when it is destroyed, while the original still counts on it.
  Undeletable(const Undeletable&) = delete;
  Undeletable& operator=(const Undeletable&) = delete;
  bool held() const { return held_; }

 private:
  // Everything before the last slash: "/a/Contents/document.wflow" gives "/a/Contents".
  std::string folder() const { return file_.substr(0, file_.rfind('/')); }
  std::string file_;
  bool held_ = false;
};

TEST_F(PaneTest, RestoreOfATaskWhoseOldPackageCannotBeDeletedKeepsTheTaskFileAndSaysSo) {
  auto pane = showPane(testScanner());
  ASSERT_TRUE(pane);
  auto task = taskNamed(*pane, "Scan to File");
  ASSERT_TRUE(task && pane->selectWorkflow(task));
  task->setDestinationPreset(SHPDestinationPreset::presetWithURL(foundation::Url::fileURL(scans(), true)));
  ASSERT_TRUE(task->saveWorkflowError());
  const std::string taskFile = task->customWorkflowURL()->path();
  // The text is kept so that the comparison after the failed Restore shows an unchanged file, not
  // merely an existing one.
  const std::string taskText = testsupport::readFile(taskFile);
  const std::string package = task->automatorWorkflowInstallURL()->path();
  testsupport::makeDirectories(package + "/Contents");
  testsupport::writeFile(package + "/Contents/document.wflow", "<plist/>");
  // Must come after the package is written, since the folder or the file can no longer be changed
  // from here on.
  Undeletable stuck(package + "/Contents/document.wflow");
  if (!stuck.held()) GTEST_SKIP() << "this file system cannot make a file undeletable";

  responder->answer(appkit::kAlertDefaultReturn);
  pane->restoreWorkflow();
  // The first alert is the question, the second the error, which is why the error is read at index
  // 1.
  ASSERT_TRUE(runMainLoopUntil([&] { return responder->shownCount() == 2; }));
  spinMainLoop(0.05);
  // A failed deletion leaves the task's own settings untouched, so the user can try Restore again;
  // the button stays enabled for that.
  EXPECT_EQ(testsupport::readFile(taskFile), taskText);
  EXPECT_TRUE(task->hasAutomatorWorkflowRepresentation());
  EXPECT_TRUE(pane->restoreButton()->isEnabled());
  const auto alert = responder->shown()[1];
  EXPECT_EQ(alert.messageText, "Cannot delete outdated workflow in \"Scan to File\" scan task");
  EXPECT_NE(alert.informativeText.find("could not be deleted"), std::string::npos) << alert.informativeText;
  EXPECT_TRUE(alert.sheet);
}

TEST_F(PaneTest, ATestRunsInTolvaneScansIntoTheFolderAndEndsOnItsSuccess) {
  auto pane = showPane(testScanner());
  ASSERT_TRUE(pane);
  auto task = taskNamed(*pane, "Scan to File");
  ASSERT_TRUE(task && pane->selectWorkflow(task));
  task->setDestinationPreset(SHPDestinationPreset::presetWithURL(foundation::Url::fileURL(scans(), true)));
  ASSERT_TRUE(task->saveWorkflowAndConfigureError());

  pane->testWorkflow();
  EXPECT_TRUE(pane->isTestingWorkflow());
  EXPECT_TRUE(preferences->isTestingWorkflow());
  EXPECT_EQ(pane->testedWorkflowName(), "Scan to File");
  // No second test while one runs, whatever is selected.
  EXPECT_FALSE(pane->testButton()->isEnabled());
  // Moves the selection to a task that is not being tested, to show that the block depends on the
  // running test and not on the selected row.
  pane->selectWorkflow(taskNamed(*pane, "Scan Photo"));
  EXPECT_FALSE(pane->testButton()->isEnabled());
  EXPECT_FALSE(pane->canTest());

  ASSERT_TRUE(runMainLoopUntil([&] { return !pane->isTestingWorkflow(); }, 90));
  // Scan Photo is still the selected row, so Test is enabled for it again as soon as the other
  // task's test has ended.
  EXPECT_TRUE(pane->testButton()->isEnabled());
  EXPECT_EQ(responder->shownCount(), 0u);
  EXPECT_FALSE(files(scans()).empty());
  // The test would also end silently if Tolvane merely stopped. The log line tells a reported
  // success from that case.
  EXPECT_NE(testsupport::readFile(tolvaneLog()).find("Notifying scan task successfully completed"), std::string::npos);
}

TEST_F(PaneTest, ATaskOfAScannerTolvaneCannotFindGivesTheTestErrorNamingTheTestedTask) {
  auto device = SCPScanDevice::create();
  device->setUri("dnssd://QX%20Nowhere._uscan._tcp.local./?bidi");
  device->setDeviceName("QX Nowhere");
  device->setModelName(std::string("QX Nowhere"));
  device->setSerialNumber(std::string("NW1"));
  // This scanner is built by hand, so its table is set here. It uses the same group name and
  // actions as the described scanner, and the outline gets the same tasks.
  device->setWorkflowGroups(foundation::Array{foundation::Value(foundation::Dictionary{
      {"groupNameID", "GroupScanToComputer"}, {"actions", pane_test::shortcutActions()}})});
  auto pane = showPane(device);
  ASSERT_TRUE(pane);
  ASSERT_TRUE(pane->selectWorkflow(taskNamed(*pane, "Scan to File")));
  pane->testWorkflow();
  ASSERT_TRUE(pane->isTestingWorkflow());
  // The alert names the task tested, not the one selected now.
  pane->selectWorkflow(taskNamed(*pane, "Scan to Lumiro"));
  // Tolvane has to search for the scanner before it reports the failure, hence the long limit.
  ASSERT_TRUE(runMainLoopUntil([&] { return responder->shownCount() == 1; }, 60));
  EXPECT_FALSE(pane->isTestingWorkflow());
  const auto alert = responder->shown()[0];
  EXPECT_EQ(alert.messageText, "The scan task could not be tested");
  EXPECT_NE(alert.informativeText.find("\"Scan to File\""), std::string::npos) << alert.informativeText;
  EXPECT_TRUE(alert.sheet);
}

TEST_F(PaneTest, TolvaneStoppedDuringATestEndsTheTestAtOnceAndSilently) {
  auto pane = showPane(testScanner());
  ASSERT_TRUE(pane);
  auto task = taskNamed(*pane, "Scan Photo");
  ASSERT_TRUE(task && pane->selectWorkflow(task));
  pane->testWorkflow();
  ASSERT_TRUE(pane->isTestingWorkflow());
  std::vector<desktop::RunningApplication> running;
  // The test can be under way before Tolvane is listed as running. The list is kept because its
  // first entry supplies the process identifier for the kill.
  ASSERT_TRUE(runMainLoopUntil([&] {
    running = desktop::runningApplicationsWithBundleIdentifier("com.qx.tolvane");
    return !running.empty();
  }, 20));
  // Asked again after the wait: a test that had already ended by itself would make the timing
  // below meaningless.
  ASSERT_TRUE(pane->isTestingWorkflow());
  // Timed from the moment the process is gone (its pidfd readable), not
  // from the kill: tearing down a large process takes a while of its own.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, running[0].processIdentifier, 0));
  ASSERT_GE(pidfd, 0);
  // SIGKILL cannot be caught, so Tolvane gets no chance to send a failure notice that would end
  // the test in another way.
  ASSERT_EQ(::kill(running[0].processIdentifier, SIGKILL), 0);
  pollfd gone{pidfd, POLLIN, 0};
  // The result 1 means that the one descriptor is ready; a timeout after 5 s would give 0 and an
  // error -1.
  ASSERT_EQ(::poll(&gone, 1, 5000), 1);
  ::close(pidfd);
  const auto ended = std::chrono::steady_clock::now();
  ASSERT_TRUE(runMainLoopUntil([&] { return !pane->isTestingWorkflow(); }, 5));
  EXPECT_LT(std::chrono::steady_clock::now() - ended, std::chrono::milliseconds(100));
  // Gives a late error alert the time to appear before the count is taken.
  spinMainLoop(0.3);
  EXPECT_EQ(responder->shownCount(), 0u);
}

}  // namespace

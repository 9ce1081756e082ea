// The pane's Edit: the task editor as a sheet on Preferences, ended as
// cancelled when the scanner changes, and Save writing the task file that
// the real Tolvane is configured with and tests into.
#include "appkit/alert_responder.h"
#include "appkit/open_panel.h"
#include "appkit/pop_up_button.h"
#include "desktop/application_registry.h"
#include "lumiro/app/SHPDestinationPreset.h"
#include "lumiro/app/SHPDestinationPresetDisplay.h"
#include "lumiro/app/SCScanTaskEditorController.h"
#include "pane_test_support.h"

namespace {

using pane_test::PaneTest;

// A test must assign pane before it calls edit(), which dereferences it.
class EditorSheetTest : public PaneTest {
 protected:
  // The open panel responder is set globally, not in the fixture. Clearing it here also covers a
  // test that a failed ASSERT ended early.
  void TearDown() override {
    appkit::setOpenPanelResponder(nullptr);
    PaneTest::TearDown();
  }
  // Selects the named task and opens its editor as the Edit command does. A gtest ASSERT cannot be
  // used in a function that returns a value, so failures are recorded with EXPECT and the caller
  // has to check the result for null.
  std::shared_ptr<SCScanTaskEditorController> edit(const std::string& name) {
    auto task = taskNamed(*pane, name);
    EXPECT_TRUE(task && pane->selectWorkflow(task));
    pane->editWorkflow();
    auto editor = pane->scanTaskEditorController();
    EXPECT_TRUE(editor);
    if (editor) {
      EXPECT_EQ(preferences->window()->attachedSheet(), editor->window());
    }
    return editor;
  }
  std::shared_ptr<SCScanWorkflowPreferenceController> pane;
};

TEST_F(EditorSheetTest, ChangingTheScannerEndsTheEditorAsCancelled) {
  pane = showPane(testScanner());
  ASSERT_TRUE(pane);
  auto editor = edit("Scan to File");
  ASSERT_TRUE(editor);
  // The task is fetched while the editor is still there. The pane drops the editor when the
  // scanner changes, and the task is needed afterwards for its file path.
  auto task = editor->scanTask();
  main->setCurrentScanDevice(preferences_test::scanner());
  EXPECT_FALSE(preferences->window()->attachedSheet());
  EXPECT_FALSE(pane->scanTaskEditorController());
  // No task file exists, which shows that ending the sheet this way saved nothing.
  EXPECT_FALSE(testsupport::fileExists(task->customWorkflowURL()->path()));
  EXPECT_EQ(responder->shownCount(), 0u);
}

TEST_F(EditorSheetTest, SaveWritesTheTaskTolvaneIsConfiguredWithAndTestsInto) {
  pane = showPane(testScanner());
  ASSERT_TRUE(pane);
  auto editor = edit("Scan to File");
  ASSERT_TRUE(editor);
  auto task = editor->scanTask();

  // PNG, and a folder chosen with "Other...".
  auto type = editor->outputTypePopUp();
  // A missing PNG item stops the test here, before a negative index could reach chooseItemAtIndex.
  ASSERT_GE(type->menu()->indexOfItemWithTitle("PNG"), 0);
  type->chooseItemAtIndex(type->menu()->indexOfItemWithTitle("PNG"));
  const std::string chosen = home.root() + "/Chosen Scans";
  testsupport::makeDirectories(chosen);
  auto panels = std::make_shared<appkit::ScriptedOpenPanelResponder>();
  appkit::setOpenPanelResponder(panels);
  // The answer is queued before the menu item is chosen, because choosing the item is what opens
  // the panel.
  panels->choose({chosen});
  // "Other..." is the last item of the menu, hence numberOfItems() - 1.
  editor->scanToPopUp()->chooseItemAtIndex(editor->scanToPopUp()->numberOfItems() - 1);
  // The pop-up shows the last path component of the chosen folder. Waiting for that title before
  // Save keeps the earlier destination from being stored instead.
  ASSERT_TRUE(runMainLoopUntil([&] { return editor->scanToPopUp()->titleOfSelectedItem() == "Chosen Scans"; }));

  editor->saveButton()->performClick();
  ASSERT_TRUE(runMainLoopUntil([&] { return !pane->scanTaskEditorController(); }));
  EXPECT_FALSE(preferences->window()->attachedSheet());
  const std::string taskFile = task->customWorkflowURL()->path();
  ASSERT_TRUE(testsupport::fileExists(taskFile));
  // Tolvane takes the configure request and writes the task again.
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        // The log may not exist yet while Tolvane starts, so its existence is tested before it is
        // read.
        return testsupport::fileExists(tolvaneLog()) &&
               testsupport::readFile(tolvaneLog()).find("Presets were successfully saved.") != std::string::npos;
      },
      30));
  // Read after Tolvane reported its save, so the check covers the file as Tolvane rewrote it and
  // not just what the editor saved.
  auto stored = foundation::readPropertyListFile(taskFile);
  ASSERT_TRUE(stored);
  // Searching the text of the whole property list finds the folder without tying the test to the
  // key it is stored under.
  EXPECT_NE(stored->description().find(chosen), std::string::npos) << stored->description();
  EXPECT_EQ(responder->shownCount(), 0u);

  // Its test scans PNG pages into the folder.
  pane->testWorkflow();
  ASSERT_TRUE(pane->isTestingWorkflow());
  ASSERT_TRUE(runMainLoopUntil([&] { return !pane->isTestingWorkflow(); }, 90));
  EXPECT_EQ(responder->shownCount(), 0u);
  auto scanned = files(chosen);
  // An empty folder would pass the loop below without one comparison, so it is ruled out first.
  ASSERT_FALSE(scanned.empty());
  for (const auto& file : scanned) EXPECT_EQ(std::filesystem::path(file).extension(), ".png") << file;
}

}  // namespace

namespace {

TEST_F(EditorSheetTest, ATaskWithAnOldPackageAsksFirst) {
  pane = showPane(testScanner());
  ASSERT_TRUE(pane);
  auto task = taskNamed(*pane, "Scan to File");
  ASSERT_TRUE(task && pane->selectWorkflow(task));
  const std::string package = task->automatorWorkflowInstallURL()->path();
  testsupport::makeDirectories(package + "/Contents");
  // A folder with just Contents/document.wflow is enough to count as an old package and bring up
  // the question.
  testsupport::writeFile(package + "/Contents/document.wflow", "<plist/>");

  struct Case {
    appkit::ModalResponse answer;
    bool editorOpens;
    std::size_t alerts;  // shown in all, the migration question included
  };
  // Cancel; Open in Automator without any workflow editor (its error, no
  // editor); Continue.
  const Case cases[] = {{appkit::kAlertOtherReturn, false, 1}, {appkit::kAlertAlternateReturn, false, 2},
                        {appkit::kAlertDefaultReturn, true, 1}};
  // Continue has to stay the last case: it leaves the editor open, and the Save after the loop
  // needs that editor. The two cases before it must end without one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // The count runs on through the loop, so each case is measured from its own start. From 0,
    // Cancel brings it to 1, Open in Automator to 3 (question and error), and Continue to 4.
    auto shownBefore = responder->shownCount();
    responder->answer(c.answer);
    pane->editWorkflow();
    ASSERT_TRUE(runMainLoopUntil([&] { return responder->shownCount() >= shownBefore + c.alerts; }));
    // The wait above ends as soon as enough alerts were shown. This extra time lets a surplus
    // alert appear, which the exact comparison then catches.
    spinMainLoop(0.1);
    EXPECT_EQ(responder->shownCount(), shownBefore + c.alerts);
    const auto question = responder->shown()[shownBefore];
    EXPECT_EQ(question.buttonTitles(), (std::vector<std::string>{"Continue", "Open in Automator", "Cancel"}));
    if (c.alerts == 2) {
      EXPECT_EQ(responder->shown().back().messageText, "Cannot open workflow");
    }
    EXPECT_EQ(pane->scanTaskEditorController() != nullptr, c.editorOpens);
    EXPECT_EQ(preferences->window()->attachedSheet() != nullptr, c.editorOpens);
  }
  // Save removes the old package; its caution mark goes.
  pane->scanTaskEditorController()->saveButton()->performClick();
  ASSERT_TRUE(runMainLoopUntil([&] { return !task->hasAutomatorWorkflowRepresentation(); }));
  EXPECT_TRUE(pane->tooltipTags().empty());
}

TEST_F(EditorSheetTest, LumiroIsAChoiceUnderTheIdentifierTaskFilesNameItBy) {
  // Registered as Lumiro registers itself at launch.
  ASSERT_EQ(desktop::ApplicationRegistry::shared().registerApplication(LUMIRO_PRODUCT_BUNDLE, true), 0);
  // The pane and the editor are created after the registration, so the application is already
  // known when the editor matches the task's identifier to an entry.
  pane = showPane(testScanner());
  ASSERT_TRUE(pane);
  auto editor = edit("Scan to Lumiro");
  ASSERT_TRUE(editor);
  // The stored task names Lumiro "com.qx.LumiroMac"; the editor shows it chosen.
  EXPECT_EQ(editor->scanTask()->destinationPreset()->appBundleIdentifier(), std::optional<std::string>("com.qx.LumiroMac"));
  EXPECT_EQ(editor->scanToPopUp()->titleOfSelectedItem(), "Lumiro");
  auto lumiro = SHPDestinationPreset::openInQXScanPreset();
  // The preset leads back to the very bundle registered at the start of the test, which shows that
  // the identifier was resolved through the registry.
  EXPECT_EQ(sc_destinationURL(*lumiro)->path(), LUMIRO_PRODUCT_BUNDLE);
  EXPECT_TRUE(isValid(*lumiro));
  EXPECT_TRUE(isApplicableForFileType(*lumiro, "tiff"));
  EXPECT_EQ(responder->shownCount(), 0u);
}

}  // namespace

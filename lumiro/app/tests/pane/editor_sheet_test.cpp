// The pane's Edit: the task editor as a sheet on the main window, ended as
// cancelled when the scanner changes, and Save writing the task file that
// the real Tolvane is configured with and tests into.
#include "appkit/alert_responder.h"
#include "appkit/open_panel.h"
#include "appkit/pop_up_button.h"
#include "lumiro/app/SCScanTaskEditorController.h"
#include "pane_test_support.h"

namespace {

using pane_test::PaneTest;

class EditorSheetTest : public PaneTest {
 protected:
  void TearDown() override {
    appkit::setOpenPanelResponder(nullptr);
    PaneTest::TearDown();
  }
  std::shared_ptr<SCScanTaskEditorController> edit(const std::string& name) {
    auto task = taskNamed(*pane, name);
    EXPECT_TRUE(task && pane->selectWorkflow(task));
    pane->editWorkflow();
    auto editor = pane->scanTaskEditorController();
    EXPECT_TRUE(editor);
    if (editor) {
      EXPECT_EQ(mainWindow->attachedSheet(), editor->window());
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
  auto task = editor->scanTask();
  main->setCurrentScanDevice(preferences_test::scanner());
  EXPECT_FALSE(mainWindow->attachedSheet());
  EXPECT_FALSE(pane->scanTaskEditorController());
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
  ASSERT_GE(type->menu()->indexOfItemWithTitle("PNG"), 0);
  type->chooseItemAtIndex(type->menu()->indexOfItemWithTitle("PNG"));
  const std::string chosen = home.root() + "/Chosen Scans";
  testsupport::makeDirectories(chosen);
  auto panels = std::make_shared<appkit::ScriptedOpenPanelResponder>();
  appkit::setOpenPanelResponder(panels);
  panels->choose({chosen});
  editor->scanToPopUp()->chooseItemAtIndex(editor->scanToPopUp()->numberOfItems() - 1);
  ASSERT_TRUE(runMainLoopUntil([&] { return editor->scanToPopUp()->titleOfSelectedItem() == "Chosen Scans"; }));

  editor->saveButton()->performClick();
  ASSERT_TRUE(runMainLoopUntil([&] { return !pane->scanTaskEditorController(); }));
  EXPECT_FALSE(mainWindow->attachedSheet());
  const std::string taskFile = task->customWorkflowURL()->path();
  ASSERT_TRUE(testsupport::fileExists(taskFile));
  // Tolvane takes the configure request and writes the task again.
  ASSERT_TRUE(runMainLoopUntil(
      [&] {
        return testsupport::fileExists(tolvaneLog()) &&
               testsupport::readFile(tolvaneLog()).find("Presets were successfully saved.") != std::string::npos;
      },
      30));
  auto stored = foundation::readPropertyListFile(taskFile);
  ASSERT_TRUE(stored);
  EXPECT_NE(stored->description().find(chosen), std::string::npos) << stored->description();
  EXPECT_EQ(responder->shownCount(), 0u);

  // Its test scans PNG pages into the folder.
  pane->testWorkflow();
  ASSERT_TRUE(pane->isTestingWorkflow());
  ASSERT_TRUE(runMainLoopUntil([&] { return !pane->isTestingWorkflow(); }, 90));
  EXPECT_EQ(responder->shownCount(), 0u);
  auto scanned = files(chosen);
  ASSERT_FALSE(scanned.empty());
  for (const auto& file : scanned) EXPECT_EQ(std::filesystem::path(file).extension(), ".png") << file;
}

}  // namespace

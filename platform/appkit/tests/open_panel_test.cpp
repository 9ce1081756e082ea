// Open panels without a screen: scripted answers checked against what the
// panel lets the user choose, the default answer from the environment, and
// sheets that finish from the main run loop.
#include "appkit/open_panel.h"

#include "appkit/window.h"
#include "appkit_fixture.h"
#include "testsupport/testsupport.h"

namespace appkit {
namespace {

// Runs open panels against a scripted responder in place of a dialog on screen. Setup installs a
// fresh responder and puts two folders and a file in a temporary directory. A test queues an
// answer, runs the panel, then reads the response and the URLs the panel kept. The responder is
// set for panels in general, not for one of them, so teardown clears it before the base fixture
// goes.
class OpenPanelTest : public testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    scripted = std::make_shared<ScriptedOpenPanelResponder>();
    setOpenPanelResponder(scripted);
    testsupport::makeDirectories(dir / "a");
    testsupport::makeDirectories(dir / "b");
    testsupport::writeFile(dir / "file.txt", "x");
  }
  void TearDown() override {
    setOpenPanelResponder(nullptr);
    AppKitTest::TearDown();
  }
  // Turns files off and directories on, which is why file.txt is refused although it exists.
  // Multiple selection is left at the panel's default, and the two-folder case relies on that
  // default being one item.
  std::shared_ptr<OpenPanel> folderPanel() {
    auto panel = OpenPanel::openPanel();
    panel->setCanChooseFiles(false);
    panel->setCanChooseDirectories(true);
    return panel;
  }
  testsupport::TempDir dir;
  std::shared_ptr<ScriptedOpenPanelResponder> scripted;
};

TEST_F(OpenPanelTest, AnswersAreCheckedAgainstThePanel) {
  struct Case {
    std::optional<std::vector<std::string>> answer;
    ModalResponse expected;
  } cases[] = {
      {std::vector<std::string>{dir / "a"}, kModalResponseOK},
      {std::nullopt, kModalResponseCancel},
      {std::vector<std::string>{dir / "file.txt"}, kModalResponseCancel},         // a file: folders only
      {std::vector<std::string>{dir / "a", dir / "b"}, kModalResponseCancel},    // one item only
      {std::vector<std::string>{dir / "missing"}, kModalResponseCancel},
      {std::vector<std::string>{}, kModalResponseCancel},
  };
  for (const Case& c : cases) {
    if (c.answer) scripted->choose(*c.answer);
    else scripted->cancel();
    auto panel = folderPanel();
    EXPECT_EQ(panel->runModal(), c.expected);
    // A refused answer must leave no URL behind, not just return Cancel.
    EXPECT_EQ(panel->URLs().size(), c.expected == kModalResponseOK ? 1u : 0u);
  }
  // One panel runs twice here, since the new panel of each turn above could not show a choice left
  // over from an earlier run.
  auto panel = folderPanel();
  scripted->choose({dir / "a"});
  ASSERT_EQ(panel->runModal(), kModalResponseOK);
  EXPECT_EQ(panel->URL()->path(), dir / "a");
  // A later cancelled run forgets the earlier choice.
  scripted->cancel();
  EXPECT_EQ(panel->runModal(), kModalResponseCancel);
  EXPECT_FALSE(panel->URL());
  // One answer is queued before each of the eight runs, six in the loop and two after it, so none
  // may count as unscripted.
  EXPECT_EQ(scripted->unscriptedCount(), 0u);
}

TEST_F(OpenPanelTest, SheetFinishesFromTheRunLoopWithTheSettingsShown) {
  auto window = Window::create(foundation::Rect(0, 0, 300, 200), kWindowStyleTitled);
  auto panel = folderPanel();
  panel->setCanCreateDirectories(true);
  panel->setPrompt("Choose");
  // The starting folder is b while the answer is a, so the checks below can tell the setting from
  // the choice.
  panel->setDirectoryURL(foundation::Url::fileURL(dir / "b", true));
  scripted->choose({dir / "a"});
  std::optional<ModalResponse> answer;
  // The callback writes to a local by reference, so the test has to stay in scope until the loop
  // has delivered the answer.
  panel->beginSheetModalForWindow(window, [&](ModalResponse r) { answer = r; });
  EXPECT_FALSE(answer);  // never within the call
  ASSERT_TRUE(runMainLoopUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, kModalResponseOK);
  EXPECT_EQ(panel->URL()->path(), dir / "a");
  auto shown = scripted->shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].prompt(), "Choose");
  EXPECT_TRUE(shown[0].canCreateDirectories());
  EXPECT_EQ(shown[0].directoryURL()->path(), dir / "b");
}

TEST_F(OpenPanelTest, DefaultAnswerComesFromTheEnvironment) {
  // Removes the responder that SetUp installed; otherwise it would answer instead of the
  // environment.
  setOpenPanelResponder(nullptr);
  {
    testsupport::ScopedEnv env("QX_OPEN_PANEL_RESPONSE", dir / "b");
    auto panel = folderPanel();
    EXPECT_EQ(panel->runModal(), kModalResponseOK);
    EXPECT_EQ(panel->URL()->path(), dir / "b");
  }
  // Holds the variable unset for the last run, whatever the surrounding environment contains.
  testsupport::ScopedEnv unset("QX_OPEN_PANEL_RESPONSE", std::nullopt);
  EXPECT_EQ(folderPanel()->runModal(), kModalResponseCancel);
}

}  // namespace
}  // namespace appkit

// The preset name dialog: which names it refuses and with which message,
// OK and Cancel of its modal run, and the warning line's one width.
#include "lumiro/app/SCPresetTitleFetchWindowController.h"

#include "appkit/tests/appkit_fixture.h"
#include "appkit/window.h"
#include "foundation/run_loop.h"
#include "scancapture/SCPConstants.h"
#include "scancapture/SCPScanPreset.h"

namespace {

class PresetTitleFetchTest : public appkit::testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    // A dialog the test fails to end stops after a while instead of hanging.
    watchdog = foundation::Timer::create(foundation::Date::now().addingTimeInterval(5), 0, false,
                                         [](foundation::Timer&) { appkit::Application::shared()->stopModalWithCode(-99); });
    foundation::RunLoop::main()->addTimer(watchdog, foundation::kModalPanelRunLoopMode);
  }
  void TearDown() override {
    watchdog->invalidate();
    AppKitTest::TearDown();
  }
  std::shared_ptr<foundation::Timer> watchdog;
  std::shared_ptr<SCPresetTitleFetchWindowController> dialog = std::make_shared<SCPresetTitleFetchWindowController>();
};

TEST_F(PresetTitleFetchTest, NamesAndTheirWarnings) {
  const auto& messages = SCPresetTitleFetchWindowController::warningCodeToLabelMap();
  const std::string custom = SCPLocalizedString(kSCMCustomPresetName);
  EXPECT_EQ(dialog->operation(), 2);
  dialog->setInvalidTitles({"Standard", "Photos", custom});
  struct Case {
    std::string name;
    bool valid;
    std::string warning;
  };
  const std::vector<Case> cases{
      {"", false, messages.at(0)},
      {"   ", false, messages.at(1)},
      {" \t ", false, messages.at(1)},
      {custom, false, messages.at(3)},  // also taken: the reserved message wins
      {"Photos", false, messages.at(2)},
      {"photos", true, ""},             // exact comparison
      {" Photos", true, ""},            // never trimmed
      {"Scans\n", true, ""},            // only spaces and tabs count as blank
      {"New", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.name + "'");
    dialog->setTitle(c.name);
    EXPECT_EQ(dialog->isValid(), c.valid);
    EXPECT_EQ(dialog->invalidTitleWarningLabel(), c.warning);
  }
  EXPECT_EQ(messages.at(2), "A preset with this name already exists.");
}

TEST_F(PresetTitleFetchTest, RenameStaysRefusedUntilTheNameChangesThenOkEndsTheRun) {
  dialog->setOperation(1);
  dialog->setTitle("Standard");
  dialog->setInvalidTitles({"Standard", "Photos"});
  EXPECT_EQ(dialog->presetNameFieldLabel(), "Rename Preset To:");
  int validNotices = 0;
  auto watch = dialog->observe("valid", foundation::ObservingOptions::None,
                               [&](const foundation::KeyValueChange&) { ++validNotices; });

  // Typing happens while the dialog runs: refused at first, OK follows the name.
  std::vector<bool> okEnabled;
  foundation::RunLoop::main()->perform([&] {
    auto field = dialog->titleTextField();
    okEnabled.push_back(dialog->okButton()->isEnabled());
    dialog->onOk();  // refused: the name is taken
    // Typed at the end of the name being edited.
    field->insertText(" 2");
    okEnabled.push_back(dialog->okButton()->isEnabled());
    dialog->okButton()->performClick();
  }, {foundation::kModalPanelRunLoopMode});
  EXPECT_TRUE(dialog->showPresetTitleFetchDialog());
  EXPECT_EQ(okEnabled, (std::vector<bool>{false, true}));
  EXPECT_EQ(dialog->title(), "Standard 2");
  EXPECT_GE(validNotices, 1);
  EXPECT_FALSE(dialog->window()->isVisible());

  // Reused for Save As; Cancel answers false.
  dialog->setOperation(0);
  EXPECT_EQ(dialog->presetNameFieldLabel(), "Save Preset As:");
  foundation::RunLoop::main()->perform([&] { dialog->onCancel(); }, {foundation::kModalPanelRunLoopMode});
  EXPECT_FALSE(dialog->showPresetTitleFetchDialog());
}

TEST_F(PresetTitleFetchTest, WarningLineHasOneWidthAndALowFieldStopsAtTheScreen) {
  dialog->window();
  auto field = dialog->warningTextField();
  const double width = dialog->warningWidth();
  EXPECT_GE(width, 320);
  for (const auto& [code, message] : SCPresetTitleFetchWindowController::warningCodeToLabelMap()) {
    dialog->setTitle(code == 0 ? "" : code == 1 ? "  " : code == 3 ? SCPLocalizedString(kSCMCustomPresetName) : "x");
    EXPECT_EQ(field->frame().size.width, width);
  }
  // Wide enough for the longest message on one line, in a narrow field.
  const double narrow = SCPresetTitleFetchWindowController::warningWidthForField(*field, 40, 16, 2000);
  EXPECT_GT(narrow, 200);
  EXPECT_LT(narrow, 2000);
  // Lower than one line: the search ends at the limit instead of running on.
  EXPECT_EQ(SCPresetTitleFetchWindowController::warningWidthForField(*field, 40, 2, 900), 900);
}

}  // namespace

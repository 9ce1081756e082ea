// The print panel as a window of our views, as it is on screen (a backend in
// force): the options of its mask, what Print writes into the print
// information, input it cannot use, and Cancel.
#include <gtest/gtest.h>

#include "appkit/button.h"
#include "appkit/pop_up_button.h"
#include "appkit/print_info.h"
#include "appkit/print_panel.h"
#include "appkit/tests/appkit_fixture.h"
#include "appkit/text_field.h"
#include "appkit/window.h"
#include "appkit/window_backend.h"
#include "testsupport/testsupport.h"

namespace {

using namespace appkit;

// A window system that shows nothing: windows get peers that do nothing.
struct Peer : WindowPeer {
  void titleChanged() override {}
  void frameChanged() override {}
  void visibilityChanged() override {}
  void keyChanged() override {}
  void needsDisplay(const foundation::Rect&) override {}
};
struct NoScreenBackend : WindowBackend {
  const char* name() const override { return "test"; }
  std::unique_ptr<WindowPeer> createPeer(Window&) override { return std::make_unique<Peer>(); }
  void cursorChanged(const Cursor&) override {}
  void mainMenuChanged(Menu*) override {}
  bool popUpMenu(Menu&, View&, foundation::Point, std::function<void(long)>) override { return false; }
};

class PrintPanelOnScreenTest : public appkit::testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    setWindowBackend(std::make_shared<NoScreenBackend>());
    parent = Window::create(foundation::Rect(0, 0, 800, 600));
    parent->makeKeyAndOrderFront();
  }
  void TearDown() override {
    parent.reset();
    setWindowBackend(nullptr);
    AppKitTest::TearDown();
  }

  // Shows the panel; the sheet's controls in the order they were laid out.
  void show(unsigned options) {
    auto panel = PrintPanel::printPanel();
    panel->setOptions(options);
    panel->beginSheetWithPrintInfo(info, 3, parent, [this](ModalResponse code) { answer = code; });
    sheet = parent->attachedSheet();
    ASSERT_TRUE(sheet);
    keep = panel;
    fields.clear();
    popUps.clear();
    for (const auto& view : sheet->contentView()->subviews()) {
      if (auto p = std::dynamic_pointer_cast<PopUpButton>(view))
        popUps.push_back(p);
      else if (auto f = std::dynamic_pointer_cast<TextField>(view); f && f->isEditable())
        fields.push_back(f);
    }
  }
  void press(const std::string& title) {
    for (const auto& view : sheet->contentView()->subviews())
      if (auto b = std::dynamic_pointer_cast<Button>(view); b && !std::dynamic_pointer_cast<PopUpButton>(view) &&
                                                           b->title() == title)
        b->performClick();
  }

  testsupport::TempDir dir{"print-panel"};
  // No print system: the destinations are the PDF file alone.
  testsupport::ScopedEnv server{"CUPS_SERVER", dir / "no-cups.sock"};
  PrintInfo info;
  std::shared_ptr<Window> parent, sheet;
  std::shared_ptr<PrintPanel> keep;
  std::vector<std::shared_ptr<TextField>> fields;  // file, copies, from, to, scale
  std::vector<std::shared_ptr<PopUpButton>> popUps;  // destination, paper, orientation
  std::optional<ModalResponse> answer;
};

TEST_F(PrintPanelOnScreenTest, PrintWritesTheChoicesIntoThePrintInformation) {
  show(0x2001F);
  ASSERT_EQ(fields.size(), 5u);
  ASSERT_EQ(popUps.size(), 3u);
  EXPECT_EQ(popUps[0]->itemTitles(), std::vector<std::string>{"PDF File"});
  EXPECT_EQ(popUps[1]->titleOfSelectedItem(), "A4");
  fields[0]->setStringValue(dir / "out.pdf");
  fields[1]->setStringValue("2");
  fields[2]->setStringValue("2");
  fields[3]->setStringValue("3");
  fields[4]->setStringValue("50");
  popUps[1]->selectItemWithTitle("US Letter");
  popUps[2]->selectItemWithTitle("Landscape");
  press("Print");
  ASSERT_TRUE(runMainLoopUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, kModalResponseOK);
  EXPECT_FALSE(parent->attachedSheet());
  EXPECT_EQ(info.jobDisposition(), PrintJobDisposition::Save);
  EXPECT_EQ(info.jobSavingPath(), dir / "out.pdf");
  EXPECT_EQ(info.copies(), 2);
  EXPECT_EQ(info.firstPage(), 2);
  EXPECT_EQ(info.lastPage(), 3);
  EXPECT_EQ(info.paperName(), "na_letter_8.5x11in");
  EXPECT_EQ(info.orientation(), PaperOrientation::Landscape);
  EXPECT_DOUBLE_EQ(info.scalingFactor(), 0.5);
}

TEST_F(PrintPanelOnScreenTest, UnusableInputKeepsWhatWasThereAndCancelChangesNothing) {
  // Only the destination without options in the mask.
  show(0);
  EXPECT_EQ(fields.size(), 1u);
  EXPECT_EQ(popUps.size(), 1u);
  // No file to print to: Print leaves the sheet up.
  fields[0]->setStringValue("  ");
  press("Print");
  runMainLoopUntil([] { return false; }, 0.05);
  EXPECT_FALSE(answer);
  EXPECT_EQ(parent->attachedSheet(), sheet);
  press("Cancel");
  ASSERT_TRUE(runMainLoopUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(*answer, kModalResponseCancel);
  EXPECT_EQ(info.jobDisposition(), PrintJobDisposition::Spool);

  // Numbers out of range or not numbers leave the information as it was.
  answer.reset();
  show(0x1F);
  fields[0]->setStringValue(dir / "x.pdf");
  fields[1]->setStringValue("0");
  fields[2]->setStringValue("two");
  fields[4]->setStringValue("-5");
  press("Print");
  ASSERT_TRUE(runMainLoopUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(info.copies(), 1);
  EXPECT_EQ(info.firstPage(), 0);
  EXPECT_EQ(info.lastPage(), 0);
  EXPECT_DOUBLE_EQ(info.scalingFactor(), 1.0);
}

}  // namespace

// One click acts on a newly shown sheet, as a person expects: the first click
// on a button of an alert sheet, of the scan settings sheet and of the task
// editor presses it, and so does the first click after another window had
// the focus for a while.
#include <csignal>

#include "screen_fixture.h"

namespace {

using foundation::Rect;
using namespace lumiro::screen;

class OneClickOnScreen : public ScreenTest {
 protected:
  // The program's window with this title on screen (its place), once the
  // program said `line`.
  Rect shownWindow(const std::string& title, const std::string& line) {
    if (!waitForOutput(line)) return Rect();
    const std::string id = x.waitForWindow(title);
    return id.empty() ? Rect() : windowFrame(id);
  }
  // Waits until the button of the sheet is drawn: the sheet's light face
  // around it on screen.
  bool drawn(const Rect& window, const Rect& button) const {
    return testsupport::waitUntil(
        [&] {
          auto shot = screenshot();
          if (!shot) return false;
          const RGB beside = pixel(*shot, int(window.minX() + button.minX() - 4), int(window.minY() + button.midY()));
          return beside.r > 200 && beside.g > 200 && beside.b > 200;
        },
        seconds(10), std::chrono::milliseconds(100));
  }
  // One click in the middle of the button.
  void clickButton(const Rect& window, const Rect& button) const {
    click({window.minX() + button.midX(), window.minY() + button.midY()});
  }
  int count(const std::string& line) const { return lines(line); }
  testsupport::TempHome home;  // the tasks' folders
};

TEST_F(OneClickOnScreen, AnAlertSheetTakesTheFirstClickAlsoAfterAnotherWindowHadTheFocus) {
  auto program = start({QX_ALERTS_ON_SCREEN, "-AppKitWindowBackend", "gtk"});
  const Rect frame = shownWindow("Alerts", "ready\n");
  ASSERT_FALSE(frame.isEmpty()) << output() << testsupport::readFile(dir / "err.txt");
  click({frame.minX() + 320, frame.minY() + 300});  // the keyboard to the window
  x.run({"xdotool", "key", "s"});
  ASSERT_TRUE(waitForOutput("button Don't Save ")) << output();
  const Rect dontSave = reportedButton("Don't Save");
  ASSERT_TRUE(drawn(frame, dontSave));
  clickButton(frame, dontSave);
  ASSERT_TRUE(waitForOutput("sheet 0\n")) << output();

  // A window in front for a while, then gone: the sheet has the keyboard
  // and the first click again.
  x.run({"xdotool", "key", "f"});
  ASSERT_TRUE(waitForOutput("returned\n")) << output() << testsupport::readFile(dir / "err.txt");
  ASSERT_TRUE(testsupport::waitUntil([&] { return x.waitForWindow("Elsewhere", seconds(1)).empty(); }, seconds(10)));
  ASSERT_TRUE(drawn(frame, dontSave));
  clickButton(frame, dontSave);
  EXPECT_TRUE(testsupport::waitUntil([&] { return count("sheet 0") == 2; }, seconds(10))) << output();
  ::kill(program.pid(), SIGTERM);
  program.wait(seconds(10));
}

// The Size pop-up of a preset whose crop is not specified shows so, and one
// click lists the sizes to choose.
TEST_F(OneClickOnScreen, TheScanSettingsSizePopUpListsTheSizes) {
  auto program = start({QX_SETTINGS_ON_SCREEN, "-AppKitWindowBackend", "gtk", "-bundle", LUMIRO_BUNDLE});
  const Rect frame = shownWindow("Lumiro", "sheet shown\n");
  ASSERT_FALSE(frame.isEmpty()) << output() << testsupport::readFile(dir / "err.txt");
  const Rect size = reportedButton("Not Specified");
  ASSERT_FALSE(size.isEmpty()) << output();
  ASSERT_TRUE(drawn(frame, reportedButton("Cancel")));
  clickButton(frame, size);
  const Rect below(frame.minX() + size.minX() - 20, frame.minY() + size.maxY() - 4, 300, 500);
  std::optional<imaging::Bitmap> shot;
  std::vector<std::pair<int, int>> rows;
  const bool listed = testsupport::waitUntil(
      [&] {
        shot = screenshotWithMenus("sizes.png");
        rows = shot ? textRows(*shot, menuExtent(*shot, below)) : rows;
        return rows.size() == 12;  // None, Item Bounds, 4 x 6 … Tabloid
      },
      seconds(10), std::chrono::milliseconds(200));
  if (shot) keepScreenshot(*shot, "settings-sizes.png");
  EXPECT_TRUE(listed) << rows.size();
  ::kill(program.pid(), SIGTERM);
  program.wait(seconds(10));
}

TEST_F(OneClickOnScreen, TheScanSettingsSheetsCancel) {
  auto program = start({QX_SETTINGS_ON_SCREEN, "-AppKitWindowBackend", "gtk", "-bundle", LUMIRO_BUNDLE});
  const Rect frame = shownWindow("Lumiro", "sheet shown\n");
  ASSERT_FALSE(frame.isEmpty()) << output() << testsupport::readFile(dir / "err.txt");
  const Rect cancel = reportedButton("Cancel");
  ASSERT_FALSE(cancel.isEmpty()) << output();
  ASSERT_TRUE(drawn(frame, cancel));
  clickButton(frame, cancel);
  EXPECT_TRUE(waitForOutput("sheet ended\n")) << output();
  ::kill(program.pid(), SIGTERM);
  program.wait(seconds(10));
}

TEST_F(OneClickOnScreen, TheTaskEditorsCancel) {
  auto program = start({QX_TASK_EDITOR_ON_SCREEN, "-AppKitWindowBackend", "gtk", "-bundle", LUMIRO_BUNDLE});
  const Rect frame = shownWindow("Lumiro", "sheet shown\n");
  ASSERT_FALSE(frame.isEmpty()) << output() << testsupport::readFile(dir / "err.txt");
  const Rect cancel = reportedButton("Cancel");
  ASSERT_FALSE(cancel.isEmpty()) << output();
  ASSERT_TRUE(drawn(frame, cancel));
  clickButton(frame, cancel);
  EXPECT_TRUE(waitForOutput("sheet ended\n")) << output();
  ::kill(program.pid(), SIGTERM);
  program.wait(seconds(10));
}

// Where ▸ Choose… of the save sheet: one click opens the menu, the folder
// chooser comes in front with the keyboard, even where XDG_DATA_DIRS names
// only a private folder (GTK would abort without its settings schemas), and
// once it is gone one click on Save saves.
TEST_F(OneClickOnScreen, TheSaveSheetsWhereAndSaveAfterTheFolderChooser) {
  testsupport::makeDirectories(dir / "data");
  auto program = start({QX_SAVE_SHEET_ON_SCREEN, "-AppKitWindowBackend", "gtk", "-bundle", LUMIRO_BUNDLE, "-folder",
                        dir.path()},
                       {{"XDG_DATA_DIRS", dir / "data"}});
  const Rect frame = shownWindow("Pages", "sheet shown\n");
  ASSERT_FALSE(frame.isEmpty()) << output() << testsupport::readFile(dir / "err.txt");
  const Rect where = reportedButton("Pictures"), save = reportedButton("Save");
  ASSERT_FALSE(where.isEmpty()) << output();
  ASSERT_TRUE(drawn(frame, save));
  clickButton(frame, where);
  // The menu under the pop-up: the folder, then "Choose…" below a separator.
  const Rect below(frame.minX() + where.minX() - 20, frame.minY() + where.maxY(), 300, 200);
  std::optional<imaging::Bitmap> shot;
  std::vector<std::pair<int, int>> rows;
  ASSERT_TRUE(testsupport::waitUntil(
      [&] {
        shot = screenshotWithMenus("where.png");
        rows = shot ? textRows(*shot, menuExtent(*shot, below)) : rows;
        return rows.size() == 2;
      },
      seconds(10), std::chrono::milliseconds(200)))
      << output();
  keepScreenshot(*shot, "one-click-where.png");
  click({frame.minX() + where.minX() + 40, (rows.back().first + rows.back().second) / 2.0});
  const std::string chooser = x.waitForWindow("Choose a Folder");
  ASSERT_FALSE(chooser.empty()) << testsupport::readFile(dir / "err.txt");
  // In front, with the keyboard: Escape closes it.
  EXPECT_TRUE(testsupport::waitUntil([&] { return focusedWindow() == chooser; }, seconds(10)));
  if (auto picture = screenshot("chooser.png")) keepScreenshot(*picture, "one-click-chooser.png");
  x.run({"xdotool", "key", "Escape"});
  ASSERT_TRUE(testsupport::waitUntil([&] { return x.waitForWindow("Choose a Folder", seconds(1)).empty(); }, seconds(10)));
  clickButton(frame, save);
  EXPECT_TRUE(waitForOutput("sheet ended\n")) << output() << testsupport::readFile(dir / "err.txt");
  EXPECT_TRUE(program.running());
  EXPECT_EQ(testsupport::readFile(dir / "err.txt").find("GLib-GIO-ERROR"), std::string::npos);
  ::kill(program.pid(), SIGTERM);
  program.wait(seconds(10));
}

}  // namespace

// Lumiro's drawn controls in a window on the GTK backend under a private X
// server: the screen shows what the headless rendering of the same tree
// shows, and clicks and typing through the X server reach the controls.
#include <sstream>
#include <thread>

#include "screen_fixture.h"

namespace {

using foundation::Point;
using foundation::Rect;
using namespace lumiro::screen;

class ControlsOnScreen : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    if (IsSkipped()) return;
    program = start({QX_CONTROLS_ON_SCREEN, "-AppKitWindowBackend", "gtk", "-render", dir / "render.png"});
    ASSERT_TRUE(waitForOutput("ready\n")) << output() << testsupport::readFile(dir / "err.txt");
    std::istringstream in(output());
    for (std::string word, name; in >> word;)
      if (word == "place") {
        double x0, y0, w, h;
        in >> name >> x0 >> y0 >> w >> h;
        places[name] = Rect(x0, y0, w, h);
      }
    id = x.waitForWindow("Lumiro Controls");
    ASSERT_FALSE(id.empty());
    frame = windowFrame(id);
    // The menu bar lies above the drawing area, which fills the rest.
    menuBarHeight = frame.height() - 240;
    content = Rect(frame.minX(), frame.minY() + menuBarHeight, frame.width(), 240);
  }

  // A point of a control's place (top-left window coordinates) on the screen.
  Point onScreen(const std::string& name, double dx = 0, double dy = 0) const {
    const Rect& r = places.at(name);
    return {content.minX() + r.midX() + dx, content.minY() + r.midY() + dy};
  }

  testsupport::ChildProcess program;
  std::map<std::string, Rect> places;
  std::string id;
  Rect frame, content;
  double menuBarHeight = 0;
};

TEST_F(ControlsOnScreen, TheScreenShowsTheTreeAndTheControlsAnswerTheXServer) {
  EXPECT_EQ(frame.width(), 360);
  EXPECT_GT(menuBarHeight, 10);
  auto render = readPNG(dir / "render.png");
  ASSERT_TRUE(render);
  ASSERT_EQ(render->width(), 360);

  // The window's pixels are the headless rendering's, but for the field's
  // insertion point (the field is first responder on screen).
  const Rect field = places.at("field");
  long outside = -1, inside = -1;
  testsupport::waitUntil(
      [&] {
        auto shot = screenshot();
        if (!shot) return false;
        outside = inside = 0;
        for (int y = 0; y < 240; ++y)
          for (int x0 = 0; x0 < 360; ++x0) {
            if (pixel(*shot, int(content.minX()) + x0, int(content.minY()) + y) == pixel(*render, x0, y)) continue;
            (field.contains((Point{x0 + 0.5, y + 0.5})) ? inside : outside)++;
          }
        return outside == 0;
      },
      seconds(10), std::chrono::milliseconds(100));
  EXPECT_EQ(outside, 0);
  EXPECT_LE(inside, long(field.height()));
  // Each control drew in its place (the edit button view draws nothing at rest).
  const RGB background = pixel(*render, 5, 5);
  auto shot = screenshot();
  ASSERT_TRUE(shot);
  for (auto& [name, r] : places) {
    long drawn = 0;
    for (int y = int(r.minY()); y < int(r.maxY()); ++y)
      for (int x0 = int(r.minX()); x0 < int(r.maxX()); ++x0)
        drawn += !(pixel(*shot, int(content.minX()) + x0, int(content.minY()) + y) == background);
    if (name == "edit")
      EXPECT_EQ(drawn, 0) << name;
    else
      EXPECT_GT(drawn, long(r.width())) << name;
  }

  // A click reaches the toggle's delegate and the button's action once.
  click(onScreen("edit"));
  ASSERT_TRUE(waitForOutput("edit-click 1\n"));
  click(onScreen("apply"));
  ASSERT_TRUE(waitForOutput("apply\n"));
  // Pressed inside, released outside: neither. The second toggle click
  // shows that the drags' events have all been handled by then.
  drag(onScreen("edit"), onScreen("edit", 0, 120));
  drag(onScreen("apply"), onScreen("apply", 0, 120));
  click(onScreen("edit"));
  ASSERT_TRUE(waitForOutput("edit-click 0\n"));
  EXPECT_EQ(lines("edit-click 1"), 1);
  EXPECT_EQ(lines("edit-click 0"), 1);
  EXPECT_EQ(lines("apply"), 1);

  // Typed through the X server into the field with the number formatter:
  // letters refused, the first four digits kept.
  click(onScreen("field"));
  x.run({"xdotool", "type", "--delay", "20", "12a3b45"});
  ASSERT_TRUE(waitForOutput("field 1234\n"));
  x.run({"xdotool", "type", "6"});  // and once more after the typing has landed
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(output().find("field 12345"), std::string::npos);
  EXPECT_EQ(output().find("field 12a"), std::string::npos);
  std::string last;
  std::istringstream in(output());
  for (std::string l; std::getline(in, l);)
    if (l.rfind("field ", 0) == 0) last = l;
  EXPECT_EQ(last, "field 1234");

  // The menu bar's File > Say Hello reaches the item's target.
  click({frame.minX() + 20, frame.minY() + menuBarHeight / 2});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the menu opens as a popup of its own
  click({frame.minX() + 30, frame.minY() + menuBarHeight + 16});
  EXPECT_TRUE(waitForOutput("menu hello\n"));
  EXPECT_EQ(lines("menu hello"), 1);
  EXPECT_TRUE(program.running());
}

// The headless setting keeps a program off a reachable display; asking for
// the screen without a display leaves it headless too.
TEST_F(ScreenTest, TheHeadlessSettingOrNoDisplayKeepsWindowsOffTheScreen) {
  auto headless = start({QX_CONTROLS_ON_SCREEN, "-AppKitWindowBackend", "headless"});
  ASSERT_TRUE(waitForOutput("ready\n"));
  EXPECT_EQ(output().rfind("headless\n", 0), 0u);
  EXPECT_NE(x.run({"xdotool", "search", "--name", "^Lumiro Controls$"}).exitCode, 0);
  headless.kill();
  headless.wait(seconds(5));

  testsupport::ChildProcess::Options options;
  options.unsetEnvironment = {"DISPLAY", "WAYLAND_DISPLAY"};
  options.stdoutPath = dir / "no-display.txt";
  testsupport::ChildProcess noDisplay({QX_CONTROLS_ON_SCREEN, "-AppKitWindowBackend", "gtk"}, options);
  EXPECT_TRUE(testsupport::waitUntil(
      [&] { return testsupport::readFile(dir / "no-display.txt").find("ready") != std::string::npos; }, seconds(20)));
  EXPECT_EQ(testsupport::readFile(dir / "no-display.txt").rfind("headless\n", 0), 0u);
}

}  // namespace

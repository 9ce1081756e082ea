// A window of Lumiro's drawn controls for the on-screen tests: it goes on
// screen through the GTK backend, prints where each control lies (top-left
// window coordinates, "place NAME X Y WIDTH HEIGHT"), writes the headless
// rendering of the same window to the path of "-render", prints "ready", and
// then one line for every call the controls make: "edit-click STATE",
// "apply", "field TEXT", and "menu hello" for the menu bar's File > Say
// Hello. Closing the window quits.
#include <cstdio>
#include <memory>
#include <string>

#include "appkit/application.h"
#include "appkit/gtk_backend.h"
#include "appkit/menu.h"
#include "appkit/text_field.h"
#include "appkit/view_rendering.h"
#include "appkit/window.h"
#include "foundation/user_defaults.h"
#include "lumiro/app/SCButtonView.h"
#include "lumiro/app/SCCheckbox.h"
#include "lumiro/app/SCNumberFormatter.h"
#include "lumiro/app/SCProgressIndicator.h"
#include "lumiro/app/SCRoundedButton.h"
#include "lumiro/app/SCSliderCell.h"
#include "lumiro/app/SCTextCells.h"
#include "screen_program.h"

using lumiro::screen_program::say;

namespace {

// The one object that main hands to the menu item, the button, the field and the edit button as
// target or delegate, and to applicationMain. What the controls call on it comes out as a line
// through say().
class Reporter : public foundation::Object,
                 public appkit::ActionTarget,
                 public appkit::ApplicationDelegate,
                 public appkit::TextFieldDelegate,
                 public SCButtonViewDelegate {
 public:
  // Set by main before the event loop starts; performEditClick uses it without a null check.
  std::shared_ptr<SCToggleEditButtonView> edit;

  // Says yes to this one name, so a further delegate method needs its name here too for a caller
  // that asks first.
  bool respondsToSelector(const std::string& selector) const override { return selector == "performEditClick"; }
  void performEditClick() override { say("edit-click " + std::to_string(edit->state() ? 1 : 0)); }
  // The strings must match those given to the button and the menu item in main, colon included:
  // "apply" alone falls through to false. An unknown action prints nothing.
  bool performAction(const std::string& action, foundation::Object*) override {
    if (action == "apply:")
      say("apply");
    else if (action == "hello:")
      say("menu hello");
    else
      return false;
    return true;
  }
  void controlTextDidChange(appkit::TextField& field) override { say("field " + field.editingString()); }
  bool applicationShouldTerminateAfterLastWindowClosed(appkit::Application&) override { return true; }
};

// Frames count y upwards from the bottom, so the top is the content height less the frame's maxY.
// With a content view 240 high, the edit button at y 180, 36 high, has maxY 216 and prints "place
// edit 20 24 40 36". This holds only for direct subviews of the content view, as a frame is in its
// parent's coordinates.
void place(const char* name, const appkit::View& view, const appkit::Window& window) {
  const auto f = view.frame();
  const double top = window.contentView()->bounds().height() - f.maxY();
  say(std::string("place ") + name + " " + std::to_string(int(f.minX())) + " " + std::to_string(int(top)) + " " +
      std::to_string(int(f.width())) + " " + std::to_string(int(f.height())));
}

}  // namespace

int main(int argc, char** argv) {
  auto& defaults = lumiro::screen_program::start(argc, argv);
  foundation::Error error;

  auto reporter = std::make_shared<Reporter>();
  auto mainMenu = std::make_shared<appkit::Menu>("Main");
  auto file = std::make_shared<appkit::Menu>("File");
  file->addItemWithTitle("Say Hello", "hello:")->setTarget(reporter);
  // The File item has an empty action, since it only carries the submenu.
  mainMenu->addItemWithTitle("File", "")->setSubmenu(file);
  appkit::Application::shared()->setMainMenu(mainMenu);
  auto window = appkit::Window::create(foundation::Rect(0, 0, 360, 240));
  window->setTitle("Lumiro Controls");
  window->setBackgroundColor(appkit::Color::colorWithCalibratedWhite(0.2, 1));
  auto content = window->contentView();

  auto edit = std::make_shared<SCToggleEditButtonView>(foundation::Rect(20, 180, 40, 36));
  edit->setIsEnabled(true);
  edit->setDelegate(reporter);
  reporter->edit = edit;
  content->addSubview(edit);

  auto apply = std::make_shared<SCRoundedButton>(foundation::Rect(90, 182, 110, 32));
  apply->setTitle("Apply");
  apply->setTarget(reporter);
  apply->setAction("apply:");
  content->addSubview(apply);

  auto field = std::make_shared<SCCustomTextField>(foundation::Rect(20, 130, 120, 24));
  field->setFormatter(std::make_shared<SCNumberFormatter>());
  field->setDelegate(reporter);
  field->setEditable(true);
  content->addSubview(field);

  auto check = std::make_shared<SCCheckbox>(foundation::Rect(170, 130, 160, 24));
  check->setTitle("Keep pages");
  content->addSubview(check);

  auto slider = std::make_shared<SCSlider>(foundation::Rect(20, 80, 300, 24));
  slider->setDoubleValue(0.4);
  content->addSubview(slider);

  // Determinate, so the bar stands for 60 against a maximum of 100.
  auto progress = std::make_shared<SCProgressIndicator>(foundation::Rect(20, 30, 300, 14));
  progress->setIndeterminate(false);
  progress->setMaxValue(100);
  progress->setDoubleValue(60);
  content->addSubview(progress);

  place("edit", *edit, *window);
  place("apply", *apply, *window);
  place("field", *field, *window);
  place("check", *check, *window);
  place("slider", *slider, *window);
  place("progress", *progress, *window);
  // Written before the field becomes first responder below, so the picture shows the window
  // without that focus. A failure is reported as a line and the window still comes up; without
  // "-render" nothing is written.
  if (auto render = defaults.stringForKey("render"))
    if (!appkit::writeWindowPNG(*window, *render, 1, &error)) say("render failed");
  window->makeKeyAndOrderFront();
  window->makeFirstResponder(field);
  // Printed after the places and the rendering, so whoever waits for it can read both. The event
  // loop has yet to start, so it does not promise that the window is already drawn.
  say("ready");
  // The local pointers keep the reporter and the controls alive until this returns.
  return appkit::applicationMain(argc, argv, reporter);
}

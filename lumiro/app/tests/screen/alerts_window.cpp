// A window that shows alerts on screen for the tests under Xvfb: the key "m"
// runs an application-modal alert with two added buttons ("Scan Next Page",
// "Done"; Escape on Done) and prints "modal CODE"; the key "s" begins a sheet
// with a default, an alternate and an other button and prints, once it is
// shown, "button TITLE X Y WIDTH HEIGHT" for each of its buttons (top-left
// window coordinates), then "sheet CODE" when it ends; the key "f" does so
// too, then shows a window "Elsewhere" in front for a second, closes it and
// prints "returned". The keys "o" and "c"
// run the modal alert and, once it is up, order the window out ("o") or
// open a second window "Others" and close this one ("c"); both print
// "moved" then, and "modal CODE" when the alert is answered. The key "w"
// runs a window of its own, "Chooser" (light blue, 360 x 200), modally: a
// click into it or Return ends the run, and "chooser CODE" is printed (the
// click answers 1, Return 2). It prints
// "ready" once on screen and "key K" for every other key. Closing the last
// window quits.
#include <cstdio>
#include <memory>
#include <string>

#include "appkit/alert.h"
#include "appkit/application.h"
#include "appkit/button.h"
#include "appkit/event.h"
#include "appkit/gtk_backend.h"
#include "appkit/view.h"
#include "appkit/window.h"
#include "foundation/run_loop.h"
#include "foundation/timer.h"
#include "foundation/user_defaults.h"
#include "screen_program.h"

using lumiro::screen_program::say;

namespace {

class Delegate : public appkit::ApplicationDelegate {
 public:
  bool applicationShouldTerminateAfterLastWindowClosed(appkit::Application&) override { return true; }
};

std::shared_ptr<appkit::Window> gOthers;  // the second window, once opened

// The modal window's content: a click or Return ends the run.
class ChooserView : public appkit::View {
 public:
  using View::View;
  bool acceptsFirstResponder() const override { return true; }
  void mouseDown(const appkit::Event&) override { appkit::Application::shared()->stopModalWithCode(1); }
  void keyDown(const appkit::Event& event) override {
    if (event.characters() == "\r") appkit::Application::shared()->stopModalWithCode(2);
  }
};

class KeyView : public appkit::View {
 public:
  using View::View;
  bool acceptsFirstResponder() const override { return true; }

  void keyDown(const appkit::Event& event) override {
    const std::string key = event.charactersIgnoringModifiers();
    if (key == "m" || key == "o" || key == "c") {
      auto alert = appkit::Alert::create();
      alert->addButtonWithTitle("Scan Next Page");
      const auto done = alert->addButtonWithTitle("Done");
      alert->setKeyEquivalentOfButton(done, "\x1b");
      alert->setMessageText("Scan the next page?");
      alert->setInformativeText("Place the next page on the scanner glass, then choose Scan Next Page.");
      if (key != "m") {
        // Runs once the alert is up, from within its modal run.
        std::weak_ptr<appkit::Window> weak = window();
        foundation::RunLoop::main()->perform(
            [weak, key] {
              auto w = weak.lock();
              if (!w) return;
              if (key == "o") {
                w->orderOut();
              } else {
                gOthers = appkit::Window::create(foundation::Rect(0, 0, 640, 420));
                gOthers->setTitle("Others");
                gOthers->setBackgroundColor(appkit::Color::colorWithCalibratedRed(0.1, 0.3, 0.1, 1));
                gOthers->orderFront();
                w->close();
              }
              say("moved");
            },
            {foundation::kCommonRunLoopModes});
      }
      const auto code = alert->runModal();
      say("modal " + std::to_string(code));
    } else if (key == "w") {
      auto chooser = appkit::Window::create(foundation::Rect(0, 0, 360, 200));
      chooser->setTitle("Chooser");
      chooser->setBackgroundColor(appkit::Color::colorWithCalibratedRed(0.55, 0.75, 1, 1));
      auto content = std::make_shared<ChooserView>(foundation::Rect(0, 0, 360, 200));
      chooser->setContentView(content);
      chooser->makeFirstResponder(content);
      const auto code = appkit::Application::shared()->runModalForWindow(chooser);
      chooser->close();
      say("chooser " + std::to_string(code));
    } else if (key == "s" || key == "f") {
      auto w = window();
      auto alert = appkit::Alert::alertWithMessageText("Keep the scanned pages?", "Save", "Don't Save", "Cancel",
                                                       "Pages that are not saved are lost when the window closes.");
      alert->setAlertStyle(appkit::Alert::Style::Informational);
      alert->beginSheetModalForWindow(w, [](appkit::ModalResponse code) { say("sheet " + std::to_string(code)); });
      lumiro::screen_program::sayButtonsOf(*alert->window(), *w);
      if (key == "f") {
        // Another window takes the focus for a while, as a file chooser
        // does, then goes.
        auto elsewhere = appkit::Window::create(foundation::Rect(0, 0, 300, 200));
        elsewhere->setTitle("Elsewhere");
        elsewhere->setBackgroundColor(appkit::Color::colorWithCalibratedRed(0.3, 0.1, 0.1, 1));
        elsewhere->makeKeyAndOrderFront();
        auto close = foundation::Timer::create(foundation::Date::now().addingTimeInterval(1), 0, false,
                                               [elsewhere](foundation::Timer&) {
                                                 elsewhere->close();
                                                 say("returned");
                                               });
        foundation::RunLoop::main()->addTimer(close, foundation::kCommonRunLoopModes);
      }
    } else {
      say("key " + key);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  lumiro::screen_program::start(argc, argv);
  auto delegate = std::make_shared<Delegate>();
  auto window = appkit::Window::create(foundation::Rect(0, 0, 640, 420));
  window->setTitle("Alerts");
  window->setBackgroundColor(appkit::Color::colorWithCalibratedWhite(0.2, 1));
  auto view = std::make_shared<KeyView>(foundation::Rect(0, 0, 640, 420));
  window->setContentView(view);
  window->makeKeyAndOrderFront();
  window->makeFirstResponder(view);
  say("ready");
  return appkit::applicationMain(argc, argv, delegate);
}

// A window that shows alerts on screen for the tests under Xvfb: the key "m"
// runs an application-modal alert with two added buttons ("Scan Next Page",
// "Done"; Escape on Done) and prints "modal CODE"; the key "s" begins a sheet
// with a default, an alternate and an other button and prints, once it is
// shown, "button TITLE X Y WIDTH HEIGHT" for each of its buttons (top-left
// window coordinates), then "sheet CODE" when it ends. It prints "ready"
// once on screen and "key K" for every other key. Closing the window quits.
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
#include "foundation/user_defaults.h"
#include "screen_program.h"

using lumiro::screen_program::say;

namespace {

class Delegate : public appkit::ApplicationDelegate {
 public:
  bool applicationShouldTerminateAfterLastWindowClosed(appkit::Application&) override { return true; }
};

class KeyView : public appkit::View {
 public:
  using View::View;
  bool acceptsFirstResponder() const override { return true; }

  void keyDown(const appkit::Event& event) override {
    const std::string key = event.charactersIgnoringModifiers();
    if (key == "m") {
      auto alert = appkit::Alert::create();
      alert->addButtonWithTitle("Scan Next Page");
      const auto done = alert->addButtonWithTitle("Done");
      alert->setKeyEquivalentOfButton(done, "\x1b");
      alert->setMessageText("Scan the next page?");
      alert->setInformativeText("Place the next page on the scanner glass, then choose Scan Next Page.");
      say("modal " + std::to_string(alert->runModal()));
    } else if (key == "s") {
      auto w = window();
      auto alert = appkit::Alert::alertWithMessageText("Keep the scanned pages?", "Save", "Don't Save", "Cancel",
                                                       "Pages that are not saved are lost when the window closes.");
      alert->setAlertStyle(appkit::Alert::Style::Informational);
      alert->beginSheetModalForWindow(w, [](appkit::ModalResponse code) { say("sheet " + std::to_string(code)); });
      auto sheet = alert->window();
      const auto parent = w->frame(), frame = sheet->frame();
      for (const auto& view : sheet->contentView()->subviews())
        if (auto* b = dynamic_cast<appkit::Button*>(view.get())) {
          const auto f = b->frame();
          const double x = frame.minX() - parent.minX() + f.minX();
          const double top = parent.height() - (frame.minY() - parent.minY() + f.maxY());
          say("button " + b->title() + " " + std::to_string(int(x)) + " " + std::to_string(int(top)) + " " +
              std::to_string(int(f.width())) + " " + std::to_string(int(f.height())));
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

// What the small programs of the on-screen tests share: their lines to the
// test on standard output, their start (the arguments as defaults, the
// bundle of "-bundle" as the main bundle, the GTK backend when
// "-AppKitWindowBackend gtk" asks for it), and where the buttons of a sheet
// lie once it shows.
#pragma once

#include <cstdio>
#include <string>

#include "appkit/button.h"
#include "appkit/pop_up_button.h"
#include "appkit/gtk_backend.h"
#include "appkit/window.h"
#include "foundation/notification_center.h"
#include "foundation/run_loop.h"
#include "foundation/bundle.h"
#include "foundation/user_defaults.h"

namespace lumiro::screen_program {

// One line to the test, at once.
inline void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Reads the arguments; says "headless" when no window backend started.
inline foundation::UserDefaults& start(int argc, char** argv) {
  auto& defaults = foundation::UserDefaults::standard();
  defaults.setArguments(argc, argv);
  if (auto bundle = defaults.stringForKey("bundle"))
    foundation::Bundle::setMainBundleForTesting(foundation::Bundle::bundleWithPath(*bundle));
  if (!appkit::startGtkBackendIfWanted()) say("headless");
  return defaults;
}

// Says where each button of the sheet lies ("button TITLE X Y WIDTH HEIGHT",
// top-left coordinates of its window's content; a pop-up button's title is
// the one it shows).
inline void sayButtonsOf(const appkit::Window& sheet, const appkit::Window& parent) {
  const auto p = parent.frame(), frame = sheet.frame();
  std::function<void(const appkit::View&)> walk = [&](const appkit::View& view) {
    for (const auto& sub : view.subviews()) {
      if (sub->isHidden()) continue;
      if (auto* b = dynamic_cast<const appkit::Button*>(sub.get())) {
        const auto* popUp = dynamic_cast<const appkit::PopUpButton*>(b);
        const auto shown = popUp ? popUp->popUpCell().menuItem() : nullptr;
        const std::string title = popUp ? (shown ? shown->title() : std::string()) : b->title();
        const auto f = b->convertRectToView(b->bounds(), nullptr);
        const double x = frame.minX() - p.minX() + f.minX();
        const double top = p.height() - (frame.minY() - p.minY() + f.maxY());
        say("button " + title + " " + std::to_string(int(x)) + " " + std::to_string(int(top)) + " " +
            std::to_string(int(f.width())) + " " + std::to_string(int(f.height())));
      }
      walk(*sub);
    }
  };
  walk(*sheet.contentView());
}

// From now on, every sheet that begins on the window says where its buttons
// lie once it is placed, then "sheet shown"; and "sheet ended" when it goes.
inline void reportSheetsOf(const std::shared_ptr<appkit::Window>& window) {
  std::weak_ptr<appkit::Window> weak = window;
  auto& center = foundation::NotificationCenter::defaultCenter();
  center.addObserverForName(appkit::kWindowWillBeginSheetNotification, window.get(), [weak](const auto&) {
    // Placed over its window once it shows.
    foundation::RunLoop::main()->perform(
        [weak] {
          auto w = weak.lock();
          auto sheet = w ? w->attachedSheet() : nullptr;
          if (!sheet) return;
          sayButtonsOf(*sheet, *w);
          say("sheet shown");
        },
        {foundation::kCommonRunLoopModes});
  });
  center.addObserverForName(appkit::kWindowDidEndSheetNotification, window.get(),
                            [](const auto&) { say("sheet ended"); });
}

}  // namespace lumiro::screen_program

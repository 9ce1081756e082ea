// What the small programs of the on-screen tests share: their lines to the
// test on standard output, and their start (the arguments as defaults, the
// bundle of "-bundle" as the main bundle, the GTK backend when
// "-AppKitWindowBackend gtk" asks for it).
#pragma once

#include <cstdio>
#include <string>

#include "appkit/gtk_backend.h"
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

}  // namespace lumiro::screen_program

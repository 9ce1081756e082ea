// What the shell's tests share: the built bundles, an isolated desktop (a
// temporary home whose XDG folders are the only ones searched, with a private
// session bus), and running the main run loop until something happens.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "foundation/date.h"
#include "foundation/run_loop.h"
#include "testsupport/main_loop.h"
#include "testsupport/testsupport.h"

namespace shell_test {

inline std::string lumiroBundle() { return LUMIRO_BUNDLE; }
inline std::string tolvaneBundle() { return std::string(LUMIRO_BUNDLE) + "/Contents/Helpers/Tolvane.app"; }
inline std::string lumiroProgram() { return lumiroBundle() + "/Contents/MacOS/Lumiro"; }
inline std::string tolvaneProgram() { return tolvaneBundle() + "/Contents/MacOS/Tolvane"; }

class IsolatedDesktop {
 public:
  IsolatedDesktop()
      : dataDirs_("XDG_DATA_DIRS", home_.root() + "/system-data"),
        configDirs_("XDG_CONFIG_DIRS", home_.root() + "/system-config"),
        currentDesktop_("XDG_CURRENT_DESKTOP", std::nullopt),
        busAddress_("DBUS_SESSION_BUS_ADDRESS", bus_.address()),
        urlLog_("QX_TOLVANE_URL_LOG", home_.root() + "/tolvane-urls.txt") {
    testsupport::makeDirectories(home_.root() + "/system-data/applications");
    testsupport::makeDirectories(home_.root() + "/system-config");
  }
  const testsupport::TempHome& home() const { return home_; }
  bool busOK() const { return bus_.ok(); }
  std::string path(const std::string& relative) const { return home_.root() + "/" + relative; }

  // The URLs the Tolvane stand-in recorded, one a line.
  std::string tolvaneURLs() const {
    std::string file = home_.root() + "/tolvane-urls.txt";
    return testsupport::fileExists(file) ? testsupport::readFile(file) : std::string();
  }

 private:
  testsupport::TempHome home_;
  testsupport::DBusBus bus_;
  testsupport::ScopedEnv dataDirs_, configDirs_, currentDesktop_, busAddress_, urlLog_;
};

using testsupport::runMainLoopUntil;

inline void spinMainLoop(std::chrono::milliseconds duration) { runMainLoopUntil([] { return false; }, duration); }

}  // namespace shell_test

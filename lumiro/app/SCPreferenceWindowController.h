// The Preferences window controller (SCPreferenceWindowController), as far as
// the application shell uses it: made with the window nib "Preferences",
// shown, and switched to a pane by its toolbar identifier. The controller
// itself comes with the Preferences window.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace appkit {
class Window;
}

class SCPreferenceWindowController {
 public:
  virtual ~SCPreferenceWindowController() = default;

  // Loads the window on first use.
  virtual std::shared_ptr<appkit::Window> window() = 0;
  // The identifiers of the panes the toolbar offers, in toolbar order.
  virtual std::vector<std::string> selectableToolbarIdentifiers() = 0;
  virtual void setSelectedToolbarItemIndex(std::size_t index) = 0;
  virtual void showPreferences() = 0;
  // True while a Scan to Computer task test runs.
  virtual bool isTestingWorkflow() = 0;
};

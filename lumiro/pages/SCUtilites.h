// Class operations every page uses: a new unique identifier, and the undo
// manager shared by the undo handlers of all pages (the main window's).
#pragma once

#include <memory>
#include <string>

namespace foundation {
class UndoManager;
}

class SCUtilites {
 public:
  // A new UUID: 36 characters, upper-case hexadecimal digits in groups of 8,
  // 4, 4, 4 and 12 joined by "-".
  static std::string uniqueIdentifier();
  // The undo manager of the application delegate's "scanWindow", read by
  // key-value coding; nullptr without a delegate or such a window.
  static std::shared_ptr<foundation::UndoManager> sharedUndoManager();
};

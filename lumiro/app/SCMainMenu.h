// Lumiro's menu bar, built in code: the application menu and the File, Edit,
// Image, View and Window menus, with the command tags the main window's
// validation reads, key equivalents, and each item's target.
#pragma once

#include <memory>

#include "appkit/event.h"
#include "appkit/menu.h"
#include "appkit/responder.h"

namespace appkit {
class Window;
}
class SCApplicationController;
class SCMainWindowController;

// Tags the main window controller validates and rotateImage reads.
enum SCMenuCommandTag : long {
  kSCRotateLeftMenuTag = 11,
  kSCRotateRightMenuTag = 12,
  kSCCurrentItemMenuTag = 13,  // a command that needs a current page
  kSCRotateAllLeftMenuTag = 16,
  kSCRotateAllRightMenuTag = 17,
  kSCUndoMenuTag = 18,
  kSCRedoMenuTag = 19,
};

// Control is the shortcut modifier of this desktop.
inline constexpr unsigned kSCMenuShortcutModifier = appkit::kEventModifierControl;

// The page commands' target: forwards actions and validation to the main
// window controller while it lives.
// - Not retained: the controller.
class SCMainWindowCommands : public foundation::Object,
                             public appkit::ActionTarget,
                             public appkit::MenuItemValidator {
 public:
  explicit SCMainWindowCommands(const std::shared_ptr<SCMainWindowController>& controller);
  bool performAction(const std::string& action, foundation::Object* sender) override;
  bool validateMenuItem(appkit::MenuItem& item) override;

 private:
  std::weak_ptr<SCMainWindowController> controller_;
};

// What the menu bar's items are sent to. Items of an empty entry go along
// the responder chain instead.
struct SCMainMenuTargets {
  std::shared_ptr<SCApplicationController> applicationController;  // Preferences, updates; gets the outlets
  std::shared_ptr<SCMainWindowCommands> windowCommands;              // the page commands
  std::shared_ptr<appkit::Window> window;                           // undo, redo, full screen, close, minimise
};

// Contract.
// - Titles come from the "MainMenu" string table. The update item is hidden
//   unless Lumiro was installed from the store.
// - The targets are not retained by the items: the caller keeps them.
// - The About, Hide and Quit items are handed to the application controller
//   as its outlets (before its awakeFromNib gives them the bundle's name).
std::shared_ptr<appkit::Menu> SCMakeMainMenu(const SCMainMenuTargets& targets);

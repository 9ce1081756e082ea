// Lumiro's menu bar and the target of its page commands.
#include "lumiro/app/SCMainMenu.h"

#include <string>

#include "appkit/window.h"
#include "foundation/bundle.h"
#include "lumiro/app/SCApplicationController.h"
#include "lumiro/app/SCMainWindowController.h"

namespace {

// The English text is returned as it stands when there is no main bundle; otherwise it goes into
// the lookup beside the key, so callers give both for each title.
std::string title(const std::string& key, const std::string& english) {
  auto bundle = foundation::Bundle::mainBundle();
  return bundle ? bundle->localizedString(key, english, "MainMenu") : english;
}

// The code point splits into the bits 1111, 011100 and 101000, which after the UTF-8 lead and
// continuation marks become the bytes EF, 9C and A8.
std::string forwardDelete() {
  // U+F728 in UTF-8.
  return "\xEF\x9C\xA8";
}

// Fills one menu. Items appear in the order of the calls, so the sequence of item and separator
// calls below is the layout the user sees.
class MenuBuilder {
 public:
  explicit MenuBuilder(std::shared_ptr<appkit::Menu> menu) : menu_(std::move(menu)) {}

  // The title is looked up first, then the item is added with its action, and target and tag are
  // set afterwards. A null target is passed on as it is; a command that needs no tag keeps 0,
  // which is none of the values in SCMenuCommandTag.
  std::shared_ptr<appkit::MenuItem> item(const std::string& key, const std::string& english, const std::string& action,
                                         const std::shared_ptr<foundation::Object>& target,
                                         std::string keyEquivalent = {}, unsigned extraModifiers = 0, long tag = 0) {
    auto entry = menu_->addItemWithTitle(title(key, english), action, std::move(keyEquivalent));
    // The key was moved into the item, so the item is asked for it and not the emptied parameter.
    // Items without a key keep their own mask. Redo, for example, passes Shift and ends up with
    // Control and Shift together on "z".
    if (!entry->keyEquivalent().empty()) entry->setKeyEquivalentModifierMask(kSCMenuShortcutModifier | extraModifiers);
    entry->setTarget(target);
    entry->setTag(tag);
    return entry;
  }
  void separator() { menu_->addItem(appkit::MenuItem::separatorItem()); }

 private:
  std::shared_ptr<appkit::Menu> menu_;
};

// The holder in the bar takes the title already looked up for the menu, so the two cannot differ,
// and has no action of its own. The menu is attached while still empty; callers fill it later
// through the returned pointer to the same object.
std::shared_ptr<appkit::Menu> submenu(appkit::Menu& bar, const std::string& key, const std::string& english) {
  auto menu = std::make_shared<appkit::Menu>(title(key, english));
  auto holder = bar.addItemWithTitle(menu->title(), "");
  holder->setSubmenu(menu);
  return menu;
}

}  // namespace

SCMainWindowCommands::SCMainWindowCommands(const std::shared_ptr<SCMainWindowController>& controller)
    : controller_(controller) {}

bool SCMainWindowCommands::performAction(const std::string& action, foundation::Object* sender) {
  // Locking keeps the controller alive until the call returns. Once it is gone the action is
  // reported as not handled.
  auto controller = controller_.lock();
  return controller && controller->performAction(action, sender);
}

bool SCMainWindowCommands::validateMenuItem(appkit::MenuItem& item) {
  // A command whose controller is gone counts as not valid, without an error.
  auto controller = controller_.lock();
  return controller && controller->validateMenuItem(item);
}

std::shared_ptr<appkit::Menu> SCMakeMainMenu(const SCMainMenuTargets& targets) {
  using appkit::kEventModifierShift;
  auto bar = std::make_shared<appkit::Menu>("Main Menu");
  // An empty entry in the targets converts to a null Object pointer here and reaches the items in
  // that form.
  const std::shared_ptr<foundation::Object> app = targets.applicationController;
  const std::shared_ptr<foundation::Object> pages = targets.windowCommands;
  const std::shared_ptr<foundation::Object> window = targets.window;
  const std::shared_ptr<foundation::Object> chain;  // the responder chain

  auto bundle = foundation::Bundle::mainBundle();
  // Without a bundle this is an empty value; it is not a string then, so the application menu
  // falls back to the fixed name.
  const foundation::Value name = bundle ? bundle->objectForInfoDictionaryKey("CFBundleName") : foundation::Value();
  {
    auto menu = std::make_shared<appkit::Menu>(name.isString() ? name.stringValue() : "Lumiro");
    bar->addItemWithTitle(menu->title(), "")->setSubmenu(menu);
    MenuBuilder m(menu);
    auto about = m.item("MENU_ABOUT", "About", "orderFrontStandardAboutPanel:", chain);
    m.separator();
    m.item("MENU_PREFERENCES", "Preferences\u2026", "showPreference:", app, ",");
    auto updates = m.item("MENU_CHECK_FOR_UPDATES", "Check for Updates\u2026", "checkForUpdates:", app);
    // The null test comes first, so without an application controller the item is hidden and
    // nothing is dereferenced.
    updates->setHidden(!targets.applicationController || !targets.applicationController->isInstalledFromAppStore());
    m.separator();
    auto hide = m.item("MENU_HIDE", "Hide", "hide:", chain, "h");
    m.separator();
    auto quit = m.item("MENU_QUIT", "Quit", "terminate:", chain, "q");
    // Without a controller the three items stay in the menu under the titles given above; only the
    // hand-over is skipped.
    if (auto controller = targets.applicationController) {
      controller->setAboutAppMenuItem(about);
      controller->setHideMenuItem(hide);
      controller->setQuitAppMenuItem(quit);
    }
  }
  {
    MenuBuilder m(submenu(*bar, "MENU_FILE", "File"));
    m.item("MENU_NEW_SCAN", "New Scan", "scanNewItem:", pages, "n");
    m.item("MENU_ADD_NEW_ITEM", "Add New Item...", "addNewItem:", pages, "n", kEventModifierShift);
    m.separator();
    m.item("MENU_SAVE_AS", "Save As\u2026", "saveAs:", pages, "s");
    m.item("MENU_PRINT", "Print\u2026", "print:", pages, "p");
    m.separator();
    m.item("MENU_CLOSE", "Close", "performClose:", chain, "w");
  }
  {
    MenuBuilder m(submenu(*bar, "MENU_EDIT", "Edit"));
    // Undo and Redo go to the window itself, not to the page commands, and share the key "z": only
    // the Shift modifier tells them apart.
    m.item("MENU_UNDO", "Undo", "undo:", window, "z", 0, kSCUndoMenuTag);
    m.item("MENU_REDO", "Redo", "redo:", window, "z", kEventModifierShift, kSCRedoMenuTag);
    m.separator();
    m.item("MENU_DELETE", "Delete", "deleteSelectedItems:", pages, forwardDelete());
    m.item("MENU_DELETE_ALL", "Delete All", "deleteAllImages:", pages, forwardDelete(), kEventModifierShift);
  }
  {
    MenuBuilder m(submenu(*bar, "MENU_IMAGE", "Image"));
    // Left and right send the same action, so the tag is the only thing that tells the receiver
    // which way to turn. The two commands for all pages have an action each and carry their own
    // tags as well.
    m.item("MENU_ROTATE_LEFT", "Rotate Left", "rotateImage:", pages, "l", 0, kSCRotateLeftMenuTag);
    m.item("MENU_ROTATE_RIGHT", "Rotate Right", "rotateImage:", pages, "r", 0, kSCRotateRightMenuTag);
    m.item("MENU_ROTATE_ALL_LEFT", "Rotate All Left", "rotateAllImagesToLeft:", pages, "l", kEventModifierShift,
           kSCRotateAllLeftMenuTag);
    m.item("MENU_ROTATE_ALL_RIGHT", "Rotate All Right", "rotateAllImagesToRight:", pages, "r", kEventModifierShift,
           kSCRotateAllRightMenuTag);
    m.separator();
    m.item("MENU_CROP", "Crop", "cropMenuItemClicked:", pages, "k");
    m.item("MENU_ADJUST", "Adjust", "adjustMenuItemClicked:", pages, "j");
    m.item("MENU_STRAIGHTEN", "Straighten", "straightenMenuItemClicked:", pages, "t");
    m.separator();
    m.item("MENU_ITEM_INFO", "Show Item Info", "itemInfoMenuItemClicked:", pages, "i", 0, kSCCurrentItemMenuTag);
  }
  {
    MenuBuilder m(submenu(*bar, "MENU_VIEW", "View"));
    m.item("MENU_ZOOM_IN", "Zoom In", "zoomInCanvas:", pages, "+");
    m.item("MENU_ZOOM_OUT", "Zoom Out", "zoomOutCanvas:", pages, "-");
    m.separator();
    m.item("MENU_FULL_SCREEN", "Enter Full Screen", "toggleFullScreen:", chain, "f", kEventModifierShift);
  }
  {
    MenuBuilder m(submenu(*bar, "MENU_WINDOW", "Window"));
    m.item("MENU_MINIMIZE", "Minimize", "performMiniaturize:", chain, "m");
  }
  return bar;
}

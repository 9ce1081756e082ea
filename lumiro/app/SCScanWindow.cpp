// Lumiro's main window: its keys, the Option labels, full screen and the
// enabling of the window's menu items.
#include "lumiro/app/SCScanWindow.h"

#include "appkit/event.h"
#include "foundation/bundle.h"
#include "lumiro/app/SCMainWindowController.h"

namespace {

std::string text(const std::string& key) { return foundation::Bundle::mainBundle()->localizedString(key, {}); }

}  // namespace

std::shared_ptr<SCScanWindow> SCScanWindow::create(const foundation::Rect& contentRect, unsigned styleMask) {
  return appkit::Window::make<SCScanWindow>(contentRect, styleMask);
}

// Returns true when the key is used up and must go no further. Both sendEvent and keyDown ask it,
// so a key that reaches keyDown by another way gets the same treatment.
bool SCScanWindow::handleKey(const appkit::Event& event) {
  if (event.type() != appkit::EventType::KeyDown) return false;
  if (event.keyCode() == appkit::keycodes::kEscape) {
    auto controller = scanWindowController();
    // Escape is consumed only if the controller reports that it hid a view; otherwise it travels
    // on as a normal key.
    return controller && controller->hidePreviousOpenedView();
  }
  // Deleting pages under a sheet would change what the sheet asks about.
  if (event.keyCode() == appkit::keycodes::kForwardDelete) return attachedSheet() != nullptr;
  return false;
}

// Escape and forward delete are the window's before any view sees them.
void SCScanWindow::sendEvent(const appkit::Event& event) {
  if (handleKey(event)) return;
  appkit::Window::sendEvent(event);
}

void SCScanWindow::keyDown(const appkit::Event& event) {
  if (handleKey(event)) return;
  appkit::Window::keyDown(event);
}

void SCScanWindow::flagsChanged(const appkit::Event& event) {
  auto controller = scanWindowController();
  if (controller) {
    // Any change of the modifiers first takes the alternate labels back.
    if (optionKeyDown_) {
      controller->updateRotateImage();
      controller->setDeleteButtonTitle(text("BUTTON_DELETE"));
      controller->setDeleteButtonTooltip(text("TOOLTIP_DELETE"));
      optionKeyDown_ = false;
    }
    if (event.modifierFlags() & appkit::kEventModifierOption) {
      optionKeyDown_ = true;
      controller->toggleRotateImage();
      const auto& remove = controller->layout().removeButton;
      // A disabled button keeps its normal title, yet the reset above runs regardless, which
      // merely sets the same texts again.
      if (remove && remove->isEnabled()) {
        controller->setDeleteButtonTitle(text("DELETE_ALL"));
        controller->setDeleteButtonTooltip(text("DELETE_ALL"));
      }
    }
  }
  appkit::Window::flagsChanged(event);
}

void SCScanWindow::toggleFullScreen(const void* sender) {
  auto controller = scanWindowController();
  // The block holds only for calls with a sender, such as a menu item; a call with null gets
  // through even while an attached window is visible.
  if (sender && controller && controller->isAttachedWindowVisible()) return;
  appkit::Window::toggleFullScreen(sender);
}

// Closing needs just the style bit, while miniaturizing and zooming are also ruled out for a
// window already in the Dock. Actions not named here count as enabled.
bool SCScanWindow::itemEnabledByDefault(const appkit::MenuItem& item) const {
  const std::string& action = item.action();
  if (action == "performClose:") return (styleMask() & appkit::kWindowStyleClosable) != 0;
  if (action == "performMiniaturize:")
    return (styleMask() & appkit::kWindowStyleMiniaturizable) != 0 && !isMiniaturized();
  if (action == "performZoom:") return (styleMask() & appkit::kWindowStyleResizable) != 0 && !isMiniaturized();
  return true;
}

bool SCScanWindow::validateMenuItem(appkit::MenuItem& item) {
  if (!itemEnabledByDefault(item)) return false;
  // Undo and redo are recognised by tag, not by action, and the controller decides on them;
  // without a controller they are disabled.
  if (item.tag() == kSCUndoTag || item.tag() == kSCRedoTag) {
    auto controller = scanWindowController();
    return controller && controller->validateMenuItem(item);
  }
  if (item.action() == kSCToggleFullScreenAction) return !isMiniaturized();
  return true;
}

// Lumiro's main window: Escape closes what the window controller has open
// (a popover menu, an edit section, a side-bar pane), forward delete does
// nothing while a sheet shows, the Option key shows the footer's alternate
// labels, and full screen waits while a popover menu shows.
#pragma once

#include <memory>

#include "appkit/menu.h"
#include "appkit/window.h"

class SCMainWindowController;

// Contract.
// - The window controller is not retained; without one the keys and menu
//   items get the platform window's handling.
// - Main thread only.
class SCScanWindow : public appkit::Window, public appkit::MenuItemValidator {
 public:
  static std::shared_ptr<SCScanWindow> create(const foundation::Rect& contentRect,
                                              unsigned styleMask = appkit::kWindowStyleDefault);

  std::shared_ptr<SCMainWindowController> scanWindowController() const { return scanWindowController_.lock(); }
  void setScanWindowController(const std::shared_ptr<SCMainWindowController>& controller) {
    scanWindowController_ = controller;
  }
  bool isOptionKeyDown() const { return optionKeyDown_; }
  void setOptionKeyDown(bool down) { optionKeyDown_ = down; }

  void sendEvent(const appkit::Event& event) override;
  void keyDown(const appkit::Event& event) override;
  void flagsChanged(const appkit::Event& event) override;
  // A request with a sender is ignored while a popover menu shows.
  void toggleFullScreen(const void* sender = nullptr) override;
  // Off when the window's own validation says so; Undo and Redo as the
  // window controller says; full screen unless miniaturised.
  bool validateMenuItem(appkit::MenuItem& item) override;
  // The window's own validation: closing needs the close button,
  // miniaturising and zooming a window that is not miniaturised.
  virtual bool itemEnabledByDefault(const appkit::MenuItem& item) const;

 protected:
  friend class appkit::Window;
  using appkit::Window::Window;

 private:
  // True when the key was consumed.
  bool handleKey(const appkit::Event& event);

  std::weak_ptr<SCMainWindowController> scanWindowController_;
  bool optionKeyDown_ = false;
};

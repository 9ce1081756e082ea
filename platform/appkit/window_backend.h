// The seam between our windows and a window system. Headless (the default)
// there is no backend: windows are states and draw only when rendered. An
// on-screen backend (the GTK one, gtk_backend.h) gives each visible window a
// peer that follows its title, size, visibility and key state and repaints
// its view tree, and feeds the window system's events back as Events.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/geometry.h"

namespace appkit {

class Cursor;
class Menu;
class View;
class Window;

// What a backend keeps for one window while it is on screen.
class WindowPeer {
 public:
  virtual ~WindowPeer() = default;
  virtual void titleChanged() = 0;
  virtual void frameChanged() = 0;
  virtual void visibilityChanged() = 0;
  virtual void keyChanged() = 0;
  // The window entered or left full screen.
  virtual void fullScreenChanged() {}
  // The rectangle (window coordinates, y-up) must be painted again.
  virtual void needsDisplay(const foundation::Rect& rect) = 0;
};

// Contract.
// - Main thread only. Windows ask for their peer when they are first shown
//   and let go of it when they close or go away.
class WindowBackend {
 public:
  virtual ~WindowBackend() = default;
  virtual const char* name() const = 0;
  virtual std::unique_ptr<WindowPeer> createPeer(Window& window) = 0;
  // The current cursor changed.
  virtual void cursorChanged(const Cursor& cursor) = 0;
  // The application's main menu changed (nullptr: it has none).
  virtual void mainMenuChanged(Menu* menu) = 0;
  // Shows the menu, its top left corner at a point of the view (its
  // coordinates), and lets the user choose; onChoice gets the chosen item's
  // index later, from the main run loop. False when the backend cannot show
  // menus.
  virtual bool popUpMenu(Menu& menu, View& view, foundation::Point location,
                         std::function<void(long index)> onChoice) = 0;
};

// The backend in force, nullptr when headless.
std::shared_ptr<WindowBackend> windowBackend();
void setWindowBackend(std::shared_ptr<WindowBackend> backend);

}  // namespace appkit

// Window controllers: loading, showing and closing their window.
#include "appkit/window_controller.h"

#include "appkit/window.h"

namespace appkit {

// Builds the window lazily: callers go through window(), which runs the load hooks once and ends
// in setWindow(), where both directions of the link are kept. showWindow() and setDocumentEdited()
// trigger that load, while close() does not.
WindowController::~WindowController() = default;

std::shared_ptr<WindowController> WindowController::withWindow(const std::shared_ptr<Window>& window) {
  auto controller = std::make_shared<WindowController>();
  controller->setWindow(window);
  return controller;
}

std::shared_ptr<Window> WindowController::window() {
  // While loading_ is set, a hook that calls window() gets what is there so far, perhaps null,
  // instead of recursing.
  if (!window_ && !loading_) {
    loading_ = true;
    windowWillLoad();
    loadWindow();
    loading_ = false;
    if (window_) windowDidLoad();
  }
  return window_;
}

void WindowController::setWindow(const std::shared_ptr<Window>& window) {
  if (window_ == window) return;
  // The old window must drop its link first, or it would still name this controller.
  if (window_) window_->windowController_.reset();
  window_ = window;
  if (window_) {
    // shared_from_this() needs a controller already owned by a shared_ptr, so a constructor cannot
    // set a window.
    window_->windowController_ = std::static_pointer_cast<WindowController>(shared_from_this());
    window_->setReleasedWhenClosed(false);
  }
}

void WindowController::loadWindow() { setWindow(Window::create(foundation::Rect(0, 0, 480, 270))); }

void WindowController::showWindow(const void* sender) {
  if (auto w = window()) w->makeKeyAndOrderFront(sender);
}

void WindowController::close() {
  if (window_) window_->close();
}

void WindowController::setDocumentEdited(bool edited) {
  if (auto w = window()) w->setDocumentEdited(edited);
}

}  // namespace appkit

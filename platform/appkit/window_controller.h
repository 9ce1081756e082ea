// Window controllers: the owner of one window, which it builds on first use
// (where a program would load it from an interface file), shows and closes.
#pragma once

#include <memory>
#include <string>

#include "appkit/responder.h"

namespace appkit {

class Window;

// Contract.
// - The controller holds its window; the window knows its controller without
//   retaining it. A window given to a controller is not released when closed.
// - window() loads the window on first use: windowWillLoad, loadWindow,
//   windowDidLoad. A subclass builds its window in loadWindow (calling
//   setWindow); the default builds a plain titled window.
// - Main thread only.
class WindowController : public Responder {
 public:
  WindowController() = default;
  explicit WindowController(std::string windowNibName) : windowNibName_(std::move(windowNibName)) {}
  ~WindowController() override;

  // Hands the controller an existing window (no loading happens then).
  static std::shared_ptr<WindowController> withWindow(const std::shared_ptr<Window>& window);

  const std::string& windowNibName() const { return windowNibName_; }
  std::shared_ptr<Window> window();
  void setWindow(const std::shared_ptr<Window>& window);
  bool isWindowLoaded() const { return window_ != nullptr; }

  // Loads the window and makes it key and frontmost.
  virtual void showWindow(const void* sender = nullptr);
  // Closes the window when it was loaded.
  virtual void close();
  void setDocumentEdited(bool edited);

 protected:
  virtual void windowWillLoad() {}
  virtual void loadWindow();
  virtual void windowDidLoad() {}

 private:
  std::string windowNibName_;
  std::shared_ptr<Window> window_;
  bool loading_ = false;
};

}  // namespace appkit

// The main window as the program builds it, for the window tests that drive
// it through its own window class.
#pragma once

#include <memory>

#include "appkit/application.h"
#include "lumiro/app/SCMainWindowController.h"
#include "lumiro/app/SCMainWindowLayout.h"
#include "lumiro/app/SCScanWindow.h"
#include "window_test_support.h"

namespace window_test {

struct OpenedScanWindow {
  std::shared_ptr<SCScanWindow> window;
  std::shared_ptr<SCMainWindowController> controller;
};

// A scan window of the program's layout with its controller, awake, key and
// shown; the delegate answers it as the application's scan window.
inline OpenedScanWindow openScanWindow(const std::shared_ptr<ScanWindowDelegate>& delegate) {
  auto window = SCScanWindow::create(foundation::Rect(0, 0, 1024, 700));
  delegate->window = window;
  appkit::Application::shared()->setDelegate(delegate);
  auto controller = SCMainWindowController::create(window, SCBuildMainWindowLayout(*window));
  window->setScanWindowController(controller);
  controller->awakeFromNib();
  window->makeKeyAndOrderFront();
  return {window, controller};
}

}  // namespace window_test

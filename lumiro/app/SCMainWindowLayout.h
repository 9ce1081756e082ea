// The layout of Lumiro's main window, built in code: the footer with its
// seven button views and the canvas area with the scanner hint, in the
// window's start state (the footer disabled). The main window controller
// becomes the buttons' and the hint's delegate.
#pragma once

#include <memory>

#include "appkit/window.h"
#include "lumiro/app/SCButtonView.h"
#include "lumiro/app/SCUserAssistingView.h"

struct SCMainWindowLayout {
  static constexpr double kFooterHeight = 50;
  static constexpr double kButtonWidth = 40;
  static constexpr double kButtonHeight = 36;

  std::shared_ptr<appkit::View> footer;
  std::shared_ptr<SCAddButtonView> addButton;
  std::shared_ptr<SCRemoveButtonView> removeButton;
  std::shared_ptr<SCBatchButtonView> batchButton;
  std::shared_ptr<SCPushInButtonView> rotateButton;
  std::shared_ptr<SCToggleEditButtonView> editButton;
  std::shared_ptr<SCToggleInfoButtonView> infoButton;
  std::shared_ptr<SCNormalButtonView> sendButton;
  std::shared_ptr<appkit::View> canvasArea;
  std::shared_ptr<SCUserAssistingView> assistingView;
};

// Builds the layout into the window's content view (which it replaces) at
// the window's size; the views follow the window's size. The hint's
// background is the canvas grey of the user default
// "CanvasBackgroundColorFactor" (50 unless set): factor / 256.
SCMainWindowLayout SCBuildMainWindowLayout(appkit::Window& window);

// The canvas grey for a factor.
appkit::Color SCCanvasBackgroundColor(double factor);

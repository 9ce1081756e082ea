// The sheet a save of the save sheet's kind shows over its window while it
// writes: which page it is at, a bar that moves a step per page, and Cancel.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "appkit/button.h"
#include "appkit/progress_indicator.h"
#include "appkit/text_field.h"
#include "appkit/view.h"
#include "appkit/window.h"

// Contract: main thread only. Cancel calls the handler once and disables
// itself; the controller ends the sheet when the save ends.
class SOSaveProgressView : public appkit::View {
 public:
  static std::shared_ptr<SOSaveProgressView> create(std::size_t pageCount, std::function<void()> cancel);
  SOSaveProgressView(std::size_t pageCount, std::function<void()> cancel);  // use create

  // `done` pages are in their files.
  void setCompletedPages(std::size_t done);
  // Shows the sheet on the window (queued behind a sheet it already has).
  void beginOn(const std::shared_ptr<appkit::Window>& parent);
  // Ends the sheet (when it showed) and lets the window go; call it once.
  void end();

  const std::shared_ptr<appkit::TextField>& statusField() const { return status_; }
  const std::shared_ptr<appkit::ProgressIndicator>& progressIndicator() const { return bar_; }
  const std::shared_ptr<appkit::Button>& cancelButton() const { return cancel_; }
  const std::shared_ptr<appkit::Window>& sheet() const { return sheet_; }

  bool performAction(const std::string& action, foundation::Object* sender) override;
  // Draws the bar of the progress indicator, which keeps the value.
  void drawRect(const foundation::Rect& dirtyRect) override;

 private:
  static std::string statusText(std::size_t page, std::size_t count);

  std::size_t pageCount_;
  std::function<void()> cancelHandler_;
  std::shared_ptr<appkit::TextField> status_;
  std::shared_ptr<appkit::ProgressIndicator> bar_;
  std::shared_ptr<appkit::Button> cancel_;
  std::shared_ptr<appkit::Window> sheet_;
  std::weak_ptr<appkit::Window> parent_;
};

// The General pane of Preferences (SCAppearanceController, view "Appearance"):
// the direction of the main window's rotate button and the grey of the page
// canvas.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "appkit/button.h"
#include "appkit/slider.h"
#include "appkit/view_controller.h"

class SCScanWindowController;

// Contract.
// - The view is built in code on first use; awakeFromNib reads
//   "SelectedRotationTag" and the tool tips.
// - A rotation direction is stored under "SelectedRotationTag" at once and
//   the main window's rotate button told; the slider keeps its value in
//   "CanvasBackgroundColorFactor" and hands it to the main window.
// - Main thread only.
class SCAppearanceController : public appkit::ViewController {
 public:
  SCAppearanceController();

  // 0 rotates left, 1 right.
  std::int64_t rotationDirectionTag() const { return rotationDirectionTag_; }
  void setRotationDirectionTag(std::int64_t tag);
  const std::string& rotateLeftImageTooltip() const { return rotateLeftImageTooltip_; }
  const std::string& rotateRightImageTooltip() const { return rotateRightImageTooltip_; }

  void leftRotationButtonClicked(const void* sender = nullptr) { (void)sender; setRotationDirectionTag(0); }
  void rightRotationButtonClicked(const void* sender = nullptr) { (void)sender; setRotationDirectionTag(1); }
  // The slider's value, as a single-precision number, to the main window.
  void setBackgroundColor(const appkit::Control& sender);

  std::shared_ptr<appkit::Button> leftRotationButton() const { return leftButton_; }
  std::shared_ptr<appkit::Button> rightRotationButton() const { return rightButton_; }
  std::shared_ptr<appkit::Slider> backgroundSlider() const { return slider_; }

  bool performAction(const std::string& action, foundation::Object* sender) override;

 protected:
  void loadView() override;
  void awakeFromNib() override;

 private:
  std::shared_ptr<SCScanWindowController> mainWindowController() const;

  std::int64_t rotationDirectionTag_ = 0;
  std::string rotateLeftImageTooltip_, rotateRightImageTooltip_;
  std::shared_ptr<appkit::Button> leftButton_, rightButton_;
  std::shared_ptr<appkit::Slider> slider_;
};

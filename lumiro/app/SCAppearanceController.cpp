// The General pane of Preferences.
#include "lumiro/app/SCAppearanceController.h"

#include "appkit/application.h"
#include "appkit/text_field.h"
#include "foundation/user_defaults.h"
#include "lumiro/app/SCApplicationController.h"
#include "lumiro/app/SCScanWindowController.h"
#include "lumiro/app/SCScanWorkflowErrors.h"

namespace {

using foundation::Rect;

// These two keys name the stored settings. awakeFromNib reads both and each change writes one, so
// renaming a key loses what users have saved under the old name.
constexpr const char* kSelectedRotationTagKey = "SelectedRotationTag";
constexpr const char* kCanvasBackgroundColorFactorKey = "CanvasBackgroundColorFactor";
constexpr const char* kLeftRotationAction = "leftRotationButtonClicked:";
constexpr const char* kRightRotationAction = "rightRotationButtonClicked:";
constexpr const char* kBackgroundAction = "setBackgroundColor:";

std::shared_ptr<appkit::TextField> label(const std::string& key, const Rect& frame,
                                         appkit::TextAlignment alignment = appkit::TextAlignment::Right) {
  auto field = appkit::TextField::labelWithString(SCLocalizedString(key));
  field->setFrame(frame);
  field->setAlignment(alignment);
  return field;
}

}  // namespace

SCAppearanceController::SCAppearanceController() : appkit::ViewController("Appearance") {}

// shared_from_this supplies the targets, so a shared_ptr must already own the controller when the
// view is built.
void SCAppearanceController::loadView() {
  auto view = std::make_shared<appkit::View>(Rect(0, 0, 420, 130));
  view->addSubview(label("Rotate:", Rect(20, 88, 110, 18)));
  leftButton_ = std::make_shared<appkit::Button>(Rect(140, 82, 80, 28));
  rightButton_ = std::make_shared<appkit::Button>(Rect(226, 82, 80, 28));
  // Titled: the footer's rotate glyphs are light ink for a dark ground.
  for (auto& [button, title, action] :
       {std::tuple{leftButton_, "Left", kLeftRotationAction}, std::tuple{rightButton_, "Right", kRightRotationAction}}) {
    // Each button holds its own on state. setRotationDirectionTag writes both after a click, so
    // the pair acts as a choice of one and clicking the lit button leaves it lit.
    button->setButtonType(appkit::ButtonType::PushOnPushOff);
    button->setTitle(SCLocalizedString(title));
    button->setTarget(std::static_pointer_cast<foundation::Object>(shared_from_this()));
    button->setAction(action);
    view->addSubview(button);
  }
  view->addSubview(label("Background:", Rect(20, 44, 110, 18)));
  slider_ = std::make_shared<appkit::Slider>(Rect(140, 42, 240, 22));
  // The grey is factor / 256: the slider covers black to white.
  slider_->setMinValue(0);
  // At 255 the grey is 255 / 256, about 0.996, so the right end stops just short of full white.
  slider_->setMaxValue(255);
  slider_->setContinuous(true);
  slider_->setTarget(std::static_pointer_cast<foundation::Object>(shared_from_this()));
  slider_->setAction(kBackgroundAction);
  slider_->setToolTip(SCLocalizedString("Choose the lightness or darkness of the Canvas background"));
  view->addSubview(slider_);
  view->addSubview(label("Black", Rect(136, 20, 80, 16), appkit::TextAlignment::Left));
  view->addSubview(label("White", Rect(304, 20, 80, 16)));
  setView(view);
}

void SCAppearanceController::awakeFromNib() {
  // Going through the setter brings the field, both buttons and the main window into line; it also
  // writes the value just read back to the defaults.
  setRotationDirectionTag(foundation::UserDefaults::standard().integerForKey(kSelectedRotationTagKey));
  rotateLeftImageTooltip_ = SCLocalizedString("TOOLTIP_ROTATE_L");
  rotateRightImageTooltip_ = SCLocalizedString("TOOLTIP_ROTATE_R");
  if (leftButton_) leftButton_->setToolTip(rotateLeftImageTooltip_);
  if (rightButton_) rightButton_->setToolTip(rotateRightImageTooltip_);
  if (slider_) slider_->setDoubleValue(foundation::UserDefaults::standard().doubleForKey(kCanvasBackgroundColorFactorKey));
}

// Tag 0 lights the left button and 1 the right; another value is stored as it is and turns both
// off. The field and the default are written before updateRotateImage, which is given no tag, so
// that a lookup from there finds the new direction.
void SCAppearanceController::setRotationDirectionTag(std::int64_t tag) {
  rotationDirectionTag_ = tag;
  foundation::UserDefaults::standard().setObject(foundation::Value(tag), kSelectedRotationTagKey);
  if (leftButton_) leftButton_->setState(tag == 0 ? 1 : 0);
  if (rightButton_) rightButton_->setState(tag == 1 ? 1 : 0);
  if (auto main = mainWindowController()) main->updateRotateImage();
}

void SCAppearanceController::setBackgroundColor(const appkit::Control& sender) {
  // Rounding to single precision first makes the stored and the displayed factor the same number:
  // 100.3 goes on to both as about 100.300003.
  const double factor = static_cast<float>(sender.doubleValue());
  // The slider's binding: the setting follows it.
  foundation::UserDefaults::standard().setObject(foundation::Value(factor), kCanvasBackgroundColorFactorKey);
  if (auto main = mainWindowController()) main->changeBackgroundColor(factor);
}

bool SCAppearanceController::performAction(const std::string& action, foundation::Object* sender) {
  if (action == kLeftRotationAction) {
    leftRotationButtonClicked(sender);
  } else if (action == kRightRotationAction) {
    rightRotationButtonClicked(sender);
  } else if (action == kBackgroundAction) {
    // A null sender, or one that is not a control, has no value to read: the setting stays, and
    // the action still counts as handled.
    if (auto* control = dynamic_cast<appkit::Control*>(sender)) setBackgroundColor(*control);
  } else {
    return appkit::ViewController::performAction(action, sender);
  }
  return true;
}

// Looked up on each call, not held. Null when the delegate is of another class or has no main
// window controller yet; callers then store the setting and skip the window.
std::shared_ptr<SCScanWindowController> SCAppearanceController::mainWindowController() const {
  auto delegate = std::dynamic_pointer_cast<SCApplicationController>(appkit::Application::shared()->delegate());
  return delegate ? delegate->scanWindowController() : nullptr;
}

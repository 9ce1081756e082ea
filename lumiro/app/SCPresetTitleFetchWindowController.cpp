// The preset name dialog.
#include "lumiro/app/SCPresetTitleFetchWindowController.h"

#include <algorithm>
#include <mutex>

#include "appkit/application.h"
#include "appkit/attributed_string.h"
#include "appkit/screen.h"
#include "appkit/window.h"
#include "scancapture/SCPConstants.h"
#include "scancapture/SCPScanPreset.h"
#include "lumiro/app/SCScanWorkflowErrors.h"

namespace {

using foundation::Rect;

// Both strings are set on the buttons in loadWindow and matched again in performAction, which is
// how a click reaches onOk or onCancel.
constexpr const char* kOkAction = "onOk:";
constexpr const char* kCancelAction = "onCancel:";

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

}  // namespace

SCPresetTitleFetchWindowController::SCPresetTitleFetchWindowController()
    : appkit::WindowController("SCPresetTitleFetchWindow") {}

SCPresetTitleFetchWindowController::~SCPresetTitleFetchWindowController() = default;

// Messages are localized at the first call and kept for the life of the process, so the returned
// reference stays usable. invalidTitleWarningLabel reads the codes with at(), which throws for a
// missing key, so codes 0 to 3 must all stay in the table.
const std::map<unsigned, std::string>& SCPresetTitleFetchWindowController::warningCodeToLabelMap() {
  static std::once_flag once;
  static std::map<unsigned, std::string> map;
  std::call_once(once, [] {
    map = {{0, SCLocalizedString("Enter a name for the preset.")},
           {1, SCLocalizedString("Preset names cannot consist of space characters only.")},
           {2, SCLocalizedString("A preset with this name already exists.")},
           {3, SCLocalizedString("This name is reserved for modified presets.")}};
  });
  return map;
}

void SCPresetTitleFetchWindowController::setTitle(std::string title) {
  // "valid" is computed from the title, so its change is announced by hand around the assignment.
  // The announcement goes out even when the result stays the same.
  willChangeValueForKey("valid");
  setAutomatically("title", title_, std::move(title));
  didChangeValueForKey("valid");
  updateControls();
}

void SCPresetTitleFetchWindowController::setInvalidTitles(std::vector<std::string> titles) {
  willChangeValueForKey("valid");
  setAutomatically("invalidTitles", invalidTitles_, std::move(titles));
  didChangeValueForKey("valid");
  updateControls();
}

// The operation only selects the label's text and plays no part in validity. The label is null
// until the window is built, and loadWindow then reads the current operation.
void SCPresetTitleFetchWindowController::setOperation(std::int32_t operation) {
  setAutomatically("operation", operation_, operation);
  if (label_) label_->setStringValue(presetNameFieldLabel());
}

// The comparison is exact, with no trimming or case folding: with "Photo" in the list, "Photo" is
// refused while "photo" is accepted. An empty title needs no test of its own, because any_of over
// no characters is false.
bool SCPresetTitleFetchWindowController::isValid() const {
  if (std::find(invalidTitles_.begin(), invalidTitles_.end(), title_) != invalidTitles_.end()) return false;
  if (title_ == SCPLocalizedString(kSCMCustomPresetName)) return false;
  return std::any_of(title_.begin(), title_.end(), [](char c) { return !isSpaceOrTab(c); });
}

std::string SCPresetTitleFetchWindowController::presetNameFieldLabel() const {
  if (operation_ == 0) return SCLocalizedString("Save Preset As:");
  if (operation_ == 1) return SCLocalizedString("Rename Preset To:");
  return {};
}

// The order of the tests decides the message. Empty comes first because all_of is true for an
// empty string and would otherwise give code 1. The reserved name gives code 3 even if it is also
// in the invalid titles. Once these cases are ruled out, a title that is still not valid can only
// be a taken one, code 2.
std::string SCPresetTitleFetchWindowController::invalidTitleWarningLabel() const {
  const auto& map = warningCodeToLabelMap();
  if (title_.empty()) return map.at(0);
  if (title_ == SCPLocalizedString(kSCMCustomPresetName)) return map.at(3);
  if (std::all_of(title_.begin(), title_.end(), isSpaceOrTab)) return map.at(1);
  if (isValid()) return {};
  return map.at(2);
}

std::string SCPresetTitleFetchWindowController::okButtonTitle() const { return SCLocalizedString("OK"); }
std::string SCPresetTitleFetchWindowController::cancelButtonTitle() const { return SCLocalizedString("Cancel"); }

// ------------------------------------------------------------------ window

void SCPresetTitleFetchWindowController::loadWindow() {
  auto window = appkit::Window::create(Rect(0, 0, 360, 128), appkit::kWindowStyleTitled);
  auto content = window->contentView();
  label_ = appkit::TextField::labelWithString(presetNameFieldLabel());
  label_->setFrame(Rect(20, 92, 320, 18));
  titleTextField_ = std::make_shared<appkit::TextField>(Rect(20, 64, 320, 22));
  titleTextField_->setStringValue(title_);
  // shared_from_this needs a controller already owned by a shared_ptr, so the window cannot be
  // built from the constructor.
  titleTextField_->setDelegate(std::static_pointer_cast<SCPresetTitleFetchWindowController>(shared_from_this()));
  warningTextField_ = appkit::TextField::labelWithString({});
  warningTextField_->setFrame(Rect(20, 44, 320, 16));
  warningTextField_->setTextColor(appkit::Color::redColor());
  okButton_ = std::make_shared<appkit::Button>(Rect(260, 10, 80, 26));
  okButton_->setTitle(okButtonTitle());
  okButton_->setAction(kOkAction);
  cancelButton_ = std::make_shared<appkit::Button>(Rect(172, 10, 80, 26));
  cancelButton_->setTitle(cancelButtonTitle());
  cancelButton_->setAction(kCancelAction);
  for (const auto& button : {okButton_, cancelButton_})
    button->setTarget(std::static_pointer_cast<foundation::Object>(shared_from_this()));
  for (const std::shared_ptr<appkit::View>& view :
       std::vector<std::shared_ptr<appkit::View>>{label_, titleTextField_, warningTextField_, okButton_, cancelButton_})
    content->addSubview(view);

  // One width for every message, so the line does not jump as it changes.
  const Rect field = warningTextField_->frame();
  // Measured only after the label exists, since the search uses its font and its laid-out size,
  // 320 by 16.
  warningWidth_ = warningWidthForField(*warningTextField_, field.size.width, field.size.height,
                                       appkit::Screen::mainScreen().frame().size.width);
  warningTextField_->setFrameSize({warningWidth_, field.size.height});
  setWindow(window);
  updateControls();
}

// Widens the line one point at a time until a message wraps to no more than the given height. The
// width carries over between messages and never shrinks: if one message fits at 320 and the next
// needs 341, the rest are measured from 341. The result therefore serves the most demanding
// message, whatever the table's order.
double SCPresetTitleFetchWindowController::warningWidthForField(const appkit::TextField& field, double width,
                                                                 double height, double maximum) {
  appkit::TextAttributes attributes;
  attributes.font = field.font();
  double widest = 0;
  double w = width;
  for (const auto& [code, message] : warningCodeToLabelMap()) {
    (void)code;
    const appkit::AttributedString string(message, attributes);
    double needed = string.sizeWithWidth(w).height;
    // A field lower than one line never fits: the screen's width ends the search.
    while (needed > height && w < maximum) {
      w += 1.0;
      needed = string.sizeWithWidth(w).height;
    }
    widest = std::max(widest, std::min(string.sizeWithWidth(w).width, w));
  }
  return std::max(width, std::max(widest, std::min(w, maximum)));
}

// The setters may run before the window is loaded, hence the null checks; loadWindow calls this
// again once the controls exist. The text field is left alone, so typing is not disturbed by its
// own change notification.
void SCPresetTitleFetchWindowController::updateControls() {
  if (warningTextField_) warningTextField_->setStringValue(invalidTitleWarningLabel());
  if (okButton_) okButton_->setEnabled(isValid());
  if (label_) label_->setStringValue(presetNameFieldLabel());
}

bool SCPresetTitleFetchWindowController::showPresetTitleFetchDialog() {
  // Fetching the window comes first because loading it is what creates the text field used next.
  auto window = this->window();
  // A title set beforehand becomes the initial text, replacing whatever the field still held from
  // an earlier run.
  titleTextField_->setStringValue(title_);
  updateControls();
  window->contentView()->setNeedsDisplay(true);
  window->makeFirstResponder(titleTextField_);
  // The call blocks until onOk stops the modal loop with 1 or onCancel with 0; the comparison
  // depends on those two codes.
  return appkit::Application::shared()->runModalForWindow(window) == 1;
}

void SCPresetTitleFetchWindowController::onOk(const void*) {
  // Validity is checked again because performAction can bring the action here without regard to
  // the button's enabled state. A refused title leaves the dialog running.
  if (!isValid()) return;
  appkit::Application::shared()->stopModalWithCode(1);
  // Stopping the modal loop does not hide the window, so it is ordered out separately. The check
  // keeps window() from loading one just to hide it.
  if (isWindowLoaded()) window()->orderOut(this);
}

// Edits made before cancelling stay in title_, as controlTextDidChange stored them while typing.
// The name is therefore meaningful only when the dialog returned true.
void SCPresetTitleFetchWindowController::onCancel(const void*) {
  appkit::Application::shared()->stopModalWithCode(0);
  if (isWindowLoaded()) window()->orderOut(this);
}

// Takes the text still being edited, so the warning and the OK button follow each change instead
// of waiting for editing to end.
void SCPresetTitleFetchWindowController::controlTextDidChange(appkit::TextField& field) {
  setTitle(field.editingString());
}

bool SCPresetTitleFetchWindowController::performAction(const std::string& action, foundation::Object* sender) {
  if (action == kOkAction)
    onOk(sender);
  else if (action == kCancelAction)
    onCancel(sender);
  else
    return appkit::WindowController::performAction(action, sender);
  // True means the action was recognized, even if onOk refused the title.
  return true;
}

const foundation::KeyValueClass& SCPresetTitleFetchWindowController::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<SCPresetTitleFetchWindowController>(
      appkit::WindowController::keyValueClass(), [](auto& c) {
        c.property("title", &SCPresetTitleFetchWindowController::title);
        c.property("operation", &SCPresetTitleFetchWindowController::operation);
        c.property("valid", &SCPresetTitleFetchWindowController::isValid);
        c.property("invalidTitleWarningLabel", &SCPresetTitleFetchWindowController::invalidTitleWarningLabel);
      });
  return cls;
}

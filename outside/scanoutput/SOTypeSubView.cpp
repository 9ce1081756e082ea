// The detail view of the output types and its option controls.
#include "scanoutput/SOTypeSubView.h"

#include <algorithm>

#include "appkit/text_field.h"
#include "scanoutput/SOConstants.h"
#include "scanoutput/SOMainController.h"
#include "scanoutput/SOFileFormatView.h"
#include "scanoutput/detail/output_formats.h"

namespace {

using foundation::Rect;

// Shows the option controls of one output type and writes their changes to the controller's
// parameters. selectTypeViewWithIdentifier rebuilds the content from scratch, reading the current
// values; performAction then stores a changed value under the key for identifier_. The three
// control pointers are set only for options the type has, so both methods rely on them matching
// the identifier.
constexpr const char* kQualityAction = "qualityChanged:";
constexpr const char* kMultiPageAction = "multiPageChanged:";
constexpr const char* kLanguageAction = "languageChanged:";

constexpr double kMargin = 12, kRow = 26, kLabelWidth = 110;

}  // namespace

SOTypeSubView::SOTypeSubView(std::weak_ptr<SOMainController> controller)
    : appkit::View(Rect(0, 0, 480, 161)), controller_(std::move(controller)) {
  contentBox_ = std::make_shared<appkit::Box>(bounds());
  contentBox_->setContentView(std::make_shared<appkit::View>());
  addSubview(contentBox_);
}

void SOTypeSubView::setFrameSize(foundation::Size size) {
  appkit::View::setFrameSize(size);
  if (contentBox_) contentBox_->setFrame(bounds());
}

void SOTypeSubView::selectTypeViewWithIdentifier(const std::string& identifier) {
  identifier_ = identifier;
  // The old controls are dropped before anything can return early, so an action cannot read a
  // control of the previous type.
  qualitySlider_.reset();
  multiPageCheckbox_.reset();
  languagePopUp_.reset();
  auto content = std::make_shared<appkit::View>();
  // The content goes into the box before its frame is read below, since the layout depends on the
  // size it has there.
  contentBox_->setContentView(content);
  auto controller = controller_.lock();
  const auto& formats = scanoutput_detail::kFormats;
  // An unknown identifier, or a controller that has gone, leaves the box empty, without even the
  // "No options." label.
  if (!controller || std::none_of(formats.begin(), formats.end(), [&](const auto& f) { return identifier == f.format; }))
    return;
  // An empty key means the type lacks that option, and its control is not built.
  const std::string qualityKey = SOFileFormatView::qualityKeyForFormat(identifier);
  const std::string multiPageKey = SOFileFormatView::multiPageKeyForFormat(identifier);
  const std::string languageKey = SOFileFormatView::languageKeyForFormat(identifier);
  const foundation::Dictionary& parameters = controller->parametersDictionary();
  // Needs the view to be owned by a shared_ptr already, so this method cannot be called from the
  // constructor.
  const auto self = std::static_pointer_cast<foundation::Object>(shared_from_this());
  const double width = content->frame().size.width;
  // The upper edge of the next row, moving down by 32 for each control placed. With a content
  // height of 160, rows start at 148, 116 and 84.
  double top = content->frame().size.height - kMargin;
  // Uses top without moving it, so a label must be added before the control that shares its row.
  auto addLabel = [&](const std::string& text) {
    auto label = appkit::TextField::labelWithString(text);
    label->setFrame(Rect(kMargin, top - kRow + 5, kLabelWidth - 8, 18));
    label->setAlignment(appkit::TextAlignment::Right);
    label->setAutoresizingMask(appkit::kViewMinYMargin);
    content->addSubview(label);
  };
  auto place = [&](const std::shared_ptr<appkit::Control>& control, const std::string& action) {
    // At a content width of 480 the control gets 480 - 24 - 110 = 346; in a narrow view it keeps
    // at least 80 and may run past the edge.
    control->setFrame(Rect(kMargin + kLabelWidth, top - kRow, std::max(80.0, width - 2 * kMargin - kLabelWidth), kRow));
    // The flexible margin is the one below, so rows stay at the top when the view grows, while the
    // controls stretch in width.
    control->setAutoresizingMask(appkit::kViewMinYMargin | appkit::kViewWidthSizable);
    control->setTarget(self);
    control->setAction(action);
    content->addSubview(control);
    top -= kRow + 6;
  };
  if (!qualityKey.empty()) {
    addLabel("Quality:");
    qualitySlider_ = std::make_shared<appkit::Slider>();
    qualitySlider_->setMinValue(0);
    qualitySlider_->setMaxValue(1);
    qualitySlider_->setDoubleValue(parameters.get(qualityKey).doubleValue(0.85));
    place(qualitySlider_, kQualityAction);
  }
  if (!languageKey.empty()) {
    addLabel("Language:");
    languagePopUp_ = std::make_shared<appkit::PopUpButton>();
    const std::string current = parameters.get(languageKey).stringValue("en");
    scanoutput_detail::OfferedLanguages offered = scanoutput_detail::offeredLanguages(current);
    for (std::size_t i = 0; i < offered.keys.size(); ++i) {
      auto item = std::make_shared<appkit::MenuItem>(offered.titles[i], "");
      // The key travels with the item, so performAction stores the key and does not depend on the
      // displayed title.
      item->setRepresentedObject(offered.keys[i]);
      languagePopUp_->menu()->addItem(item);
      // Selected only once the item is in the menu, as the index does not exist before.
      if (current == offered.keys[i]) languagePopUp_->selectItemAtIndex(static_cast<long>(i));
    }
    place(languagePopUp_, kLanguageAction);
  }
  if (!multiPageKey.empty()) {
    multiPageCheckbox_ = std::make_shared<appkit::Button>();
    multiPageCheckbox_->setButtonType(appkit::ButtonType::Switch);
    multiPageCheckbox_->setTitle("Combine into single document");
    // A missing value counts as true, so the box starts out checked.
    multiPageCheckbox_->setState(parameters.get(multiPageKey).boolValue(true) ? 1 : 0);
    place(multiPageCheckbox_, kMultiPageAction);
  }
  if (qualityKey.empty() && languageKey.empty() && multiPageKey.empty()) addLabel("No options.");
}

bool SOTypeSubView::performAction(const std::string& action, foundation::Object* sender) {
  auto controller = controller_.lock();
  // An action whose control does not exist for the current type, or that comes after the
  // controller has gone, falls through to the base class.
  if (action == kQualityAction && controller && qualitySlider_) {
    controller->setParameterValue(SOFileFormatView::qualityKeyForFormat(identifier_), qualitySlider_->doubleValue(), true);
  } else if (action == kMultiPageAction && controller && multiPageCheckbox_) {
    controller->setParameterValue(SOFileFormatView::multiPageKeyForFormat(identifier_), multiPageCheckbox_->state() == 1,
                                  true);
  } else if (action == kLanguageAction && controller && languagePopUp_) {
    // An item without a key changes nothing, yet the action is still reported as handled.
    if (auto item = languagePopUp_->selectedItem())
      if (const foundation::Value* key = item->representedObject().value())
        controller->setParameterValue(SOFileFormatView::languageKeyForFormat(identifier_), key->stringValue("en"), true);
  } else {
    return appkit::View::performAction(action, sender);
  }
  return true;
}

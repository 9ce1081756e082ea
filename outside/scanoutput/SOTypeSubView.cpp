// The detail view of the output types and its option controls.
#include "scanoutput/SOTypeSubView.h"

#include "appkit/text_field.h"
#include "scanoutput/SOConstants.h"
#include "scanoutput/SOMainController.h"
#include "scanoutput/SOOutputTypes.h"

namespace {

using foundation::Rect;

constexpr const char* kQualityAction = "qualityChanged:";
constexpr const char* kMultiPageAction = "multiPageChanged:";
constexpr const char* kLanguageAction = "languageChanged:";

// Recognition languages offered: the framework's key and the menu title.
struct Language {
  const char* key;
  const char* name;
};
constexpr Language kLanguages[] = {
    {"en", "English"},  {"de", "German"},   {"fr", "French"},  {"es", "Spanish"},  {"it", "Italian"},
    {"pt", "Portuguese"}, {"nl", "Dutch"},  {"sv", "Swedish"}, {"da", "Danish"},   {"fi", "Finnish"},
    {"nb", "Norwegian"}, {"pl", "Polish"},  {"cs", "Czech"},   {"ru", "Russian"},  {"tr", "Turkish"},
    {"el", "Greek"},    {"hu", "Hungarian"}, {"ja", "Japanese"}, {"ko", "Korean"}, {"zh-hans", "Chinese (Simplified)"},
    {"zh-hant", "Chinese (Traditional)"},
};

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
  qualitySlider_.reset();
  multiPageCheckbox_.reset();
  languagePopUp_.reset();
  auto content = std::make_shared<appkit::View>();
  contentBox_->setContentView(content);
  const SOOutputType* type = SOOutputTypeForKey(identifier);
  auto controller = controller_.lock();
  if (!type || !controller) return;
  const foundation::Dictionary& parameters = controller->parametersDictionary();
  const auto self = std::static_pointer_cast<foundation::Object>(shared_from_this());
  const double width = content->frame().size.width;
  double top = content->frame().size.height - kMargin;
  auto addLabel = [&](const std::string& text) {
    auto label = appkit::TextField::labelWithString(text);
    label->setFrame(Rect(kMargin, top - kRow + 4, kLabelWidth, 18));
    label->setAutoresizingMask(appkit::kViewMinYMargin);
    content->addSubview(label);
  };
  auto place = [&](const std::shared_ptr<appkit::Control>& control, const std::string& action) {
    control->setFrame(Rect(kMargin + kLabelWidth, top - kRow, std::max(80.0, width - 2 * kMargin - kLabelWidth), kRow));
    control->setAutoresizingMask(appkit::kViewMinYMargin | appkit::kViewWidthSizable);
    control->setTarget(self);
    control->setAction(action);
    content->addSubview(control);
    top -= kRow + 6;
  };
  if (type->qualityKey) {
    addLabel("Quality:");
    qualitySlider_ = std::make_shared<appkit::Slider>();
    qualitySlider_->setMinValue(0);
    qualitySlider_->setMaxValue(1);
    qualitySlider_->setDoubleValue(parameters.get(type->qualityKey).doubleValue(0.85));
    place(qualitySlider_, kQualityAction);
  }
  if (type->languageKey) {
    addLabel("Language:");
    languagePopUp_ = std::make_shared<appkit::PopUpButton>();
    const std::string current = parameters.get(type->languageKey).stringValue("en");
    for (const Language& language : kLanguages) {
      auto item = std::make_shared<appkit::MenuItem>(language.name, "");
      item->setRepresentedObject(std::string(language.key));
      languagePopUp_->menu()->addItem(item);
      if (current == language.key) languagePopUp_->selectItemAtIndex(languagePopUp_->numberOfItems() - 1);
    }
    if (languagePopUp_->indexOfSelectedItem() < 0) languagePopUp_->selectItemAtIndex(0);
    place(languagePopUp_, kLanguageAction);
  }
  if (type->multiPageKey) {
    multiPageCheckbox_ = std::make_shared<appkit::Button>();
    multiPageCheckbox_->setButtonType(appkit::ButtonType::Switch);
    multiPageCheckbox_->setTitle("Combine into single document");
    multiPageCheckbox_->setState(parameters.get(type->multiPageKey).boolValue(true) ? 1 : 0);
    place(multiPageCheckbox_, kMultiPageAction);
  }
  if (!type->qualityKey && !type->languageKey && !type->multiPageKey) addLabel("No options.");
}

bool SOTypeSubView::performAction(const std::string& action, foundation::Object* sender) {
  const SOOutputType* type = SOOutputTypeForKey(identifier_);
  auto controller = controller_.lock();
  if (action == kQualityAction && type && controller && qualitySlider_) {
    controller->setParameterValue(type->qualityKey, qualitySlider_->doubleValue());
  } else if (action == kMultiPageAction && type && controller && multiPageCheckbox_) {
    controller->setParameterValue(type->multiPageKey, multiPageCheckbox_->state() == 1);
  } else if (action == kLanguageAction && type && controller && languagePopUp_) {
    if (auto item = languagePopUp_->selectedItem())
      if (const foundation::Value* key = item->representedObject().value())
        controller->setParameterValue(type->languageKey, key->stringValue("en"));
  } else {
    return appkit::View::performAction(action, sender);
  }
  return true;
}

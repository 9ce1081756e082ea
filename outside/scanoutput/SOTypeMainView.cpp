// The output type pop-up of the format controller.
#include "scanoutput/SOTypeMainView.h"

#include "scanoutput/SOConstants.h"
#include "scanoutput/SOMainController.h"
#include "scanoutput/SOOutputTypes.h"
#include "scanoutput/SOTypeSubView.h"

namespace {
constexpr const char* kTypeChosenAction = "typeChosen:";
constexpr double kButtonWidth = 220, kButtonHeight = 26;
}  // namespace

SOTypeMainView::SOTypeMainView(std::weak_ptr<SOMainController> controller)
    : appkit::View(foundation::Rect(0, 0, kButtonWidth, kButtonHeight)), controller_(std::move(controller)) {
  typeButton_ = std::make_shared<appkit::PopUpButton>(foundation::Rect(0, 0, kButtonWidth, kButtonHeight));
  typeButton_->setAction(kTypeChosenAction);
  addSubview(typeButton_);
}

std::string SOTypeMainView::typeSubViewIdentifierForTag(long tag) const {
  const auto& types = SOOutputTypes();
  if (tag < 0 || static_cast<std::size_t>(tag) >= types.size()) return {};
  return types[static_cast<std::size_t>(tag)].key;
}

std::optional<std::string> SOTypeMainView::outputTypeKeyForLocalizedName(const std::string& name) const {
  if (const SOOutputType* type = SOOutputTypeForLocalizedName(name)) return std::string(type->key);
  return std::nullopt;
}

void SOTypeMainView::reloadTypes() {
  auto controller = controller_.lock();
  const bool ocr = controller && controller->isOCREnabled();
  const std::string current =
      controller ? controller->parametersDictionary().get(kCurrentSelectedFileFormat).stringValue("") : "";
  // The menu object stays: a pop-up that took it over keeps showing it.
  auto menu = typeButton_->menu();
  menu->removeAllItems();
  long selected = 0;
  const auto& types = SOOutputTypes();
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (types[i].needsOCR && !ocr) continue;
    auto item = std::make_shared<appkit::MenuItem>(types[i].localizedName, "");
    item->setTag(static_cast<long>(i));
    if (current == types[i].key) selected = menu->numberOfItems();
    menu->addItem(item);
  }
  typeButton_->selectItemAtIndex(selected);
}

bool SOTypeMainView::performAction(const std::string& action, foundation::Object* sender) {
  if (action != kTypeChosenAction) return appkit::View::performAction(action, sender);
  auto controller = controller_.lock();
  auto item = typeButton_->selectedItem();
  if (!controller || !item) return true;
  std::string identifier = typeSubViewIdentifierForTag(item->tag());
  controller->setParameterValue(kCurrentSelectedFileFormat, identifier, false);
  controller->typeSubView()->selectTypeViewWithIdentifier(identifier);
  return true;
}

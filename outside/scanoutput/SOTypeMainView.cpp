// The output type pop-up of the format controller.
#include "scanoutput/SOTypeMainView.h"

#include "scanoutput/SOConstants.h"
#include "scanoutput/SOMainController.h"
#include "scanoutput/detail/output_formats.h"
#include "scanoutput/SOTypeSubView.h"

namespace {
// Fills a pop-up with the output types and records the user's choice. reloadTypes reads the
// current type and the recognition setting from the controller; performAction goes the other way,
// storing the chosen type and switching the detail view. Item tags tie the two together, since
// they index kFormats even when some types are left out.
constexpr const char* kTypeChosenAction = "typeChosen:";
constexpr double kButtonWidth = 220, kButtonHeight = 26;
}  // namespace

SOTypeMainView::SOTypeMainView(std::weak_ptr<SOMainController> controller)
    : appkit::View(foundation::Rect(0, 0, kButtonWidth, kButtonHeight)), controller_(std::move(controller)) {
  typeButton_ = std::make_shared<appkit::PopUpButton>(foundation::Rect(0, 0, kButtonWidth, kButtonHeight));
  typeButton_->setAction(kTypeChosenAction);
  addSubview(typeButton_);
}

// The tag of an item is the index of its format in the table.
std::string SOTypeMainView::typeSubViewIdentifierForTag(long tag) const {
  const auto& formats = scanoutput_detail::kFormats;
  if (tag < 0 || static_cast<std::size_t>(tag) >= formats.size()) return {};
  return formats[static_cast<std::size_t>(tag)].format;
}

std::optional<std::string> SOTypeMainView::outputTypeKeyForLocalizedName(const std::string& name) const {
  for (const auto& f : scanoutput_detail::kFormats)
    if (name == f.title) return std::string(f.format);
  return std::nullopt;
}

void SOTypeMainView::reloadTypes() {
  auto controller = controller_.lock();
  // With the controller gone, the recognition types are left out and no type counts as current.
  const bool ocr = controller && controller->isOCREnabled();
  const std::string current =
      controller ? controller->parametersDictionary().get(kCurrentSelectedFileFormat).stringValue("") : "";
  // The menu object stays: a pop-up that took it over keeps showing it.
  auto menu = typeButton_->menu();
  menu->removeAllItems();
  long selected = 0;
  const auto& formats = scanoutput_detail::kFormats;
  for (std::size_t i = 0; i < formats.size(); ++i) {
    if (formats[i].recognizes && !ocr) continue;
    auto item = std::make_shared<appkit::MenuItem>(formats[i].title, "");
    item->setTag(static_cast<long>(i));
    // The item count before adding is the index the new item will get. It can differ from i: if
    // one earlier row was skipped, row 3 sits at index 2 but keeps tag 3.
    if (current == formats[i].format) selected = menu->numberOfItems();
    menu->addItem(item);
  }
  // If the current type is not offered, index 0 is selected, but the stored parameter is not
  // changed.
  typeButton_->selectItemAtIndex(selected);
}

bool SOTypeMainView::performAction(const std::string& action, foundation::Object* sender) {
  if (action != kTypeChosenAction) return appkit::View::performAction(action, sender);
  auto controller = controller_.lock();
  auto item = typeButton_->selectedItem();
  if (!controller || !item) return true;
  std::string identifier = typeSubViewIdentifierForTag(item->tag());
  // Passes false because choosing a type does not mark the parameters as edited.
  controller->setParameterValue(kCurrentSelectedFileFormat, identifier, false);
  controller->typeSubView()->selectTypeViewWithIdentifier(identifier);
  return true;
}

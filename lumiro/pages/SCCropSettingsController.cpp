// The crop panel: the ratio list and pop-up, orientation, the custom ratio
// fields, and the reactions to the current page's settings.
#include "lumiro/pages/SCCropSettingsController.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "appkit/array_controller.h"
#include "appkit/button.h"
#include "appkit/pop_up_button.h"
#include "foundation/bundle.h"
#include "lumiro/app/SCPopUpButton.h"
#include "lumiro/app/SCRoundedButton.h"
#include "lumiro/pages/SCAspectRatio.h"
#include "lumiro/pages/SCBounds.h"
#include "lumiro/pages/SCColorAdjustmentController.h"
#include "lumiro/pages/SCGeometrySettings.h"
#include "lumiro/pages/SCIgnoredKeyPath.h"
#include "lumiro/pages/SCImage.h"
#include "lumiro/pages/SCImageProperties.h"
#include "lumiro/pages/SCScanDocument.h"
#include "lumiro/pages/SCScanDocumentManager.h"
#include "lumiro/pages/SCStraightenController.h"

using foundation::Rect;
using foundation::Size;

namespace {

std::string localized(const char* key) { return foundation::Bundle::mainBundle()->localizedString(key, {}); }

// Null counts as not custom, so callers can pass a missing selection or a page without a ratio.
bool isCustom(const std::shared_ptr<SCAspectRatio>& r) { return r && dynamic_cast<const SCCustomRatio*>(r.get()); }

// Null is equal to nothing, not even to another null. A page that has no ratio yet therefore never
// blocks a pick or a selection as "already the same".
bool same(const std::shared_ptr<SCAspectRatio>& a, const std::shared_ptr<SCAspectRatio>& b) {
  return a && b && a->isEqual(*b);
}

// A side typed into a custom field: a finite number above 0, read in single
// precision; nothing for anything else.
std::optional<double> customSide(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  // strtod leaves end at begin when it finds no number. Text after a number is ignored: "4 in"
  // reads as 4.
  if (end == begin) return std::nullopt;
  // The range check runs on the narrowed value, so a number that is fine as a double can still be
  // refused: 1e-60 narrows to 0 and fails the test for above 0.
  const float side = static_cast<float>(value);
  if (!std::isfinite(side) || !(side > 0)) return std::nullopt;
  return static_cast<double>(side);
}

std::string sideText(double side) {
  char text[32];
  // %g keeps six significant digits and drops trailing zeros: 4 shows as "4", 5.83 as "5.83" and
  // 1234567 as "1.23457e+06", a form customSide can read back.
  std::snprintf(text, sizeof text, "%g", static_cast<double>(static_cast<float>(side)));
  return text;
}

}  // namespace

// The mutex is not recursive and stays held during the setup, so nothing that
// performInitializationFromNib calls may ask for defaultController again on the same thread.
std::shared_ptr<SCCropSettingsController> SCCropSettingsController::defaultController() {
  static std::mutex lock;
  static std::shared_ptr<SCCropSettingsController> shared;
  std::lock_guard<std::mutex> guard(lock);
  if (!shared) {
    // The shared pointer must own the object before the setup runs, because
    // performInitializationFromNib calls shared_from_this.
    shared.reset(new SCCropSettingsController());
    shared->performInitializationFromNib();
  }
  return shared;
}

// The observed page and manager are held weakly and may already be gone, hence the locks.
// Observers are removed by the raw pointer, since shared_from_this no longer works in a
// destructor. The ratio controller is null if the setup never ran.
SCCropSettingsController::~SCCropSettingsController() {
  if (auto page = observedPage_.lock()) removeObserversFromScanDocument(page);
  if (auto manager = observedManager_.lock()) manager->removeObserver(this);
  if (availableRatios_) availableRatios_->removeObserver(this);
}

// Builds the controls and then starts observing. followDocumentManager has to come last: it loads
// the page at once, and loading writes to the pop-up, the two text fields, the section box and the
// ratio controller.
void SCCropSettingsController::performInitializationFromNib() {
  auto self = std::static_pointer_cast<SCCropSettingsController>(shared_from_this());
  section_ = SCEditSection::make(localized("Crop"), 70, 34);
  selector_ = std::make_shared<SCPopUpButton>(Rect(10, 6, SCEditSection::kSectionWidth - 20, 24));
  selector_->menu()->setDelegate(self);
  selector_->setTarget(self);
  selector_->setAction("ratioSelectorDidChange:");
  resetButton_ = std::make_shared<SCRoundedButton>(Rect(10, 38, 100, 24));
  resetButton_->setTitle(localized("Reset"));
  resetButton_->setTarget(self);
  resetButton_->setAction("resetCropRect:");
  applyButton_ = std::make_shared<SCRoundedButton>(Rect(SCEditSection::kSectionWidth - 110, 38, 100, 24));
  applyButton_->setTitle(localized("Apply"));
  applyButton_->setTarget(self);
  applyButton_->setAction("done:");
  applyButton_->setIgnoresMultipleClicks(true);
  for (const auto& v : std::initializer_list<std::shared_ptr<appkit::View>>{selector_, resetButton_, applyButton_})
    section_->content->addSubview(v);
  // The custom fields sit in the section's auxiliary view, which showCustomRow shows while a
  // custom ratio is selected and hides otherwise.
  customWidth_ = std::make_shared<appkit::TextField>(Rect(10, 5, 90, 22));
  customHeight_ = std::make_shared<appkit::TextField>(Rect(SCEditSection::kSectionWidth - 100, 5, 90, 22));
  customWidth_->setDelegate(self);
  customHeight_->setDelegate(self);
  section_->auxiliary->addSubview(customWidth_);
  section_->auxiliary->addSubview(SCPanelLabel("x", Rect(SCEditSection::kSectionWidth / 2 - 4, 8, 10, 16)));
  section_->auxiliary->addSubview(customHeight_);

  availableRatios_ = std::make_shared<appkit::ArrayController>();
  // This observation is how a pick reaches the page: a changed selection ends in userDidPickRatio.
  // Code that changes the selection on the panel's own behalf must do so inside
  // ignoreKVONotificationsForKeyPath, or the change is handled as a pick and written to the page.
  availableRatios_->addObserver(std::static_pointer_cast<foundation::KeyValueObserver>(self), "selectedObjects");
  followDocumentManager();
}

// ---- the page list and the current page

std::shared_ptr<SCScanDocumentManager> SCCropSettingsController::documentManager() const {
  return SCPanelDocumentManager(givenManager_);
}

void SCCropSettingsController::setDocumentManager(const std::shared_ptr<SCScanDocumentManager>& manager) {
  givenManager_ = manager;
  followDocumentManager();
}

// Moves the "currentDocument" observation to the manager now in force and reloads the list. It can
// run repeatedly, even with the same manager, because the old registration is removed before a new
// one is added.
void SCCropSettingsController::followDocumentManager() {
  auto self = std::static_pointer_cast<foundation::KeyValueObserver>(
      std::static_pointer_cast<SCCropSettingsController>(shared_from_this()));
  if (auto old = observedManager_.lock()) old->removeObserver(this, "currentDocument");
  auto manager = documentManager();
  observedManager_ = manager;
  if (manager)
    manager->addObserver(self, "currentDocument", foundation::ObservingOptions::Old | foundation::ObservingOptions::New);
  // Loaded directly, so the panel shows the manager's present page without waiting for the next
  // change of it.
  loadPage(editedDocument());
}

std::shared_ptr<SCScanDocument> SCCropSettingsController::editedDocument() const {
  auto manager = documentManager();
  return manager ? manager->currentDocument() : nullptr;
}

// Looked up afresh on each call and null without a manager or a page, so callers test the result
// before using it.
std::shared_ptr<SCGeometrySettings> SCCropSettingsController::settings() const {
  auto page = editedDocument();
  return page ? page->geometrySettings() : nullptr;
}

// Registers for the three settings the panel mirrors and remembers the page. loadPage compares the
// remembered page first, so that one page is not registered twice. The ratio is observed with its
// new value because observeValueForKeyPath reads it from the change.
void SCCropSettingsController::addObserversToScanDocument(const std::shared_ptr<SCScanDocument>& page) {
  if (!page) return;
  auto self = std::static_pointer_cast<foundation::KeyValueObserver>(
      std::static_pointer_cast<SCCropSettingsController>(shared_from_this()));
  page->addObserver(self, "geometrySettings.constrained");
  page->addObserver(self, "geometrySettings.aspectRatio", foundation::ObservingOptions::New);
  page->addObserver(self, "geometrySettings.bounds.rotationAngle");
  observedPage_ = page;
}

void SCCropSettingsController::removeObserversFromScanDocument(const std::shared_ptr<SCScanDocument>& page) {
  if (!page) return;
  page->removeObserver(this);
  // The remembered page is cleared only if it is the one being left, so removing observers from
  // another page keeps the current registration known.
  if (observedPage_.lock() == page) observedPage_.reset();
}

// The image size after the page's rotation and straighten angles, worked out on a newly made
// SCBounds so that the page's own bounds is not touched. Missing settings or bounds count as
// angles of 0; a missing image or missing properties give an empty size.
Size SCCropSettingsController::originalSizeOfDocument(const std::shared_ptr<SCScanDocument>& page) {
  if (!page || !page->originalImage()) return {};
  auto properties = page->originalImage()->properties();
  if (!properties) return {};
  auto settings = page->geometrySettings();
  const double rotation = settings && settings->bounds() ? settings->bounds()->rotationAngle() : 0;
  const double straighten = settings && settings->bounds() ? settings->bounds()->straightenAngle() : 0;
  return SCBounds::boundsWithSize(properties->sizeRespectingOrientation(), rotation, straighten)->adjustedSize();
}

// Builds the list for a page (or without one) and selects its ratio.
void SCCropSettingsController::loadPage(const std::shared_ptr<SCScanDocument>& page) {
  // Reloading the same page keeps its registrations. With no page, the old one is still released,
  // since it differs from null.
  if (auto old = observedPage_.lock(); old && old != page) removeObserversFromScanDocument(old);
  if (page && observedPage_.lock() != page) addObserversToScanDocument(page);
  imageSizeRatio_ = page ? SCImageSizeRatio::imageSizeRatioWithSize(originalSizeOfDocument(page)) : nullptr;
  auto settings = page ? page->geometrySettings() : nullptr;
  const auto current = settings ? settings->aspectRatio() : nullptr;
  // A custom ratio of the page fills the custom row as a copy, so the row and the page hold
  // separate objects and are matched by isEqual. Otherwise the row starts with the sides of the
  // image, or is absent when there is no image ratio.
  if (isCustom(current))
    customRatio_ = current->copy();
  else
    customRatio_ = imageSizeRatio_ ? SCCustomRatio::customRatioWithSize(imageSizeRatio_->size()) : nullptr;
  updateCustomRatioTextFields();

  // Positions matter here: the index of an entry is also its row in the pop-up. The placeholders
  // take up rows of their own and are later swapped for separators in place, which keeps the two
  // numberings equal.
  std::vector<std::shared_ptr<SCAspectRatio>> list;
  if (imageSizeRatio_) list.push_back(imageSizeRatio_);
  list.push_back(SCAspectRatio::placeholderRatio());
  for (Size s : {Size{4, 6}, Size{5, 7}, Size{6, 8}, Size{8, 10}, Size{5.83, 8.27}, Size{8.27, 11.69}, Size{8.5, 11},
                 Size{8.5, 14}})
    list.push_back(SCStandardRatio::standardRatioWithSize(s));
  list.push_back(SCAspectRatio::placeholderRatio());
  list.push_back(SCStandardRatio::standardRatioWithSize({1, 1}));
  if (customRatio_) list.push_back(customRatio_);
  // The new list starts without a selection; the page's ratio, if there is one, is selected below
  // once the entries have been turned to suit it.
  setEntries(list, std::nullopt);
  showCustomRow(false);
  if (current) {
    // The turning comes before the search. selectRatio looks for an equal entry and overwrites the
    // custom row when it finds none, so a page ratio listed only the other way round could end up
    // there.
    constrainOrientedRatiosAccordingToRatio(current);
    selectRatio(current);
  }
  updateOrientationItems();
}

// ---- the list

std::vector<std::shared_ptr<SCAspectRatio>> SCCropSettingsController::entries() const {
  std::vector<std::shared_ptr<SCAspectRatio>> out;
  // An object that is not a ratio becomes null instead of being dropped, so that indexes here
  // still match those of the controller. Users of the list check for null.
  for (const auto& o : availableRatios_->arrangedObjects()) out.push_back(std::dynamic_pointer_cast<SCAspectRatio>(o));
  return out;
}

std::shared_ptr<SCAspectRatio> SCCropSettingsController::selectedRatio() const {
  auto selected = availableRatios_->selectedObjects();
  return selected.empty() ? nullptr : std::dynamic_pointer_cast<SCAspectRatio>(selected.back());
}

// Returns a separate list, so callers may replace entries in the controller while looping over it.
std::vector<std::shared_ptr<SCAspectRatio>> SCCropSettingsController::orientedRatios() const {
  std::vector<std::shared_ptr<SCAspectRatio>> out;
  for (const auto& r : entries())
    if (r && r->isOriented()) out.push_back(r);
  return out;
}

// Looks for the very object first and for an equal one second. Two rows can hold equal ratios, and
// the first pass makes sure that replacing a known entry hits its own row. Gives -1 when neither
// pass finds one.
long SCCropSettingsController::indexOfRatio(const std::shared_ptr<SCAspectRatio>& ratio) const {
  const auto list = entries();
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i] == ratio) return static_cast<long>(i);
  for (std::size_t i = 0; i < list.size(); ++i)
    if (same(list[i], ratio)) return static_cast<long>(i);
  return -1;
}

void SCCropSettingsController::setEntries(const std::vector<std::shared_ptr<SCAspectRatio>>& list,
                                          std::optional<std::size_t> selection) {
  // Both the new content and the new selection can change "selectedObjects". Neither is a pick by
  // the user, so the two run with that path ignored.
  ignoreKVONotificationsForKeyPath("selectedObjects", [&] {
    availableRatios_->setContent(foundation::ObjectArray(list.begin(), list.end()));
    availableRatios_->setSelectionIndexes(selection ? std::vector<std::size_t>{*selection}
                                                    : std::vector<std::size_t>{});
  });
  // The menu is built from the controller's entries and selection, so this has to follow both
  // stores.
  rebuildMenu();
}

// Swaps one entry in place, so the other rows keep their indexes. Nothing happens when the old
// ratio is null or not listed, or when the new one is null. Callers that also keep the ratio in a
// member must update the member after this call, because the old object is needed to find the row.
void SCCropSettingsController::replaceRatio(const std::shared_ptr<SCAspectRatio>& oldRatio,
                                            const std::shared_ptr<SCAspectRatio>& newRatio) {
  ignoreKVONotificationsForKeyPath("selectedObjects", [&] {
    const long index = oldRatio ? indexOfRatio(oldRatio) : -1;
    if (index < 0 || !newRatio) return;
    const auto& sel = availableRatios_->selectionIndexes();
    const bool wasSelected = std::find(sel.begin(), sel.end(), static_cast<std::size_t>(index)) != sel.end();
    auto list = entries();
    list[static_cast<std::size_t>(index)] = newRatio;
    // The selection is kept by position. With row 3 selected, replacing row 3 selects the new
    // entry there, while replacing row 5 leaves row 3 selected.
    std::optional<std::size_t> keep;
    if (wasSelected) keep = static_cast<std::size_t>(index);
    else if (!sel.empty()) keep = sel.back();
    setEntries(list, keep);
    // setEntries made new menu items, and the check mark of the replaced row went with the old
    // one.
    if (wasSelected) updateSelectedItemState();
  });
}

void SCCropSettingsController::invertOrientedRatios() {
  for (const auto& r : orientedRatios()) replaceRatio(r, r->inverseRatio());
}

// Turns the oriented entries to the side of 1 that the given ratio is on. For 1.5, an entry of
// 0.67 is inverted and one of 1.33 stays. A given ratio of exactly 1 counts with the larger ones,
// and an entry of exactly 1 is never turned.
void SCCropSettingsController::constrainOrientedRatiosAccordingToRatio(const std::shared_ptr<SCAspectRatio>& ratio) {
  if (!ratio) return;
  const double x = ratio->floatValue();
  for (const auto& r : orientedRatios()) {
    const double v = r->floatValue();
    if ((x < 1 && v > 1) || (x >= 1 && v < 1)) replaceRatio(r, r->inverseRatio());
  }
}

// Makes the list show a ratio without writing it to the page; userDidPickRatio goes the other way.
// A null ratio, or one that is already selected, leaves the selection alone and just refreshes the
// check mark.
void SCCropSettingsController::selectRatio(const std::shared_ptr<SCAspectRatio>& ratio) {
  ignoreKVONotificationsForKeyPath("selectedObjects", [&] {
    const auto current = selectedRatio();
    if (!ratio || same(ratio, current)) return;
    std::shared_ptr<SCAspectRatio> found;
    for (const auto& r : entries())
      if (same(r, ratio)) {
        found = r;
        break;
      }
    // A ratio that matches no row takes over the custom row. If there is no custom row, as on a
    // page without an image ratio, replaceRatio does nothing, the index below is -1 and the
    // selection stays as it was.
    if (!found) {
      auto custom = SCCustomRatio::customRatioWithSize(ratio->size());
      if (!custom) return;
      replaceRatio(customRatio_, custom);
      customRatio_ = custom;
      updateCustomRatioTextFields();
      found = custom;
    }
    // The custom fields appear or vanish only when the selection crosses between custom and other
    // ratios. Editing is aborted first, so a half-typed value is not left behind in a row that is
    // being hidden.
    if (isCustom(found) != isCustom(current)) {
      abortCustomEditing();
      showCustomRow(isCustom(found));
    }
    const long index = indexOfRatio(found);
    // The controller and the pop-up keep separate selections, so both are set here to the same
    // index.
    if (index >= 0) availableRatios_->setSelectionIndexes({static_cast<std::size_t>(index)});
    if (index >= 0) selector_->selectItemAtIndex(index);
  });
  updateSelectedItemState();
}

void SCCropSettingsController::updateSelectedItemState() {
  auto s = settings();
  // The check mark says that the ratio is being enforced: a selected ratio on an unconstrained
  // page is shown without it.
  if (auto item = selector_->selectedItem()) item->setState(s && s->constrained() ? 1 : 0);
}

// Overwrites whatever the fields hold. controlTextDidEndEditing relies on this to put the last
// accepted sides back after unusable input.
void SCCropSettingsController::updateCustomRatioTextFields() {
  customWidth_->setStringValue(customRatio_ ? sideText(customRatio_->size().width) : "");
  customHeight_->setStringValue(customRatio_ ? sideText(customRatio_->size().height) : "");
}

void SCCropSettingsController::abortCustomEditing() {
  customWidth_->abortEditing();
  customHeight_->abortEditing();
}

void SCCropSettingsController::showCustomRow(bool shows) {
  section_->box->setShowsAuxiliaryView(shows, section_->box->isExpanded());
}

// A pick the user made in the list.
void SCCropSettingsController::userDidPickRatio() {
  auto picked = selectedRatio();
  auto s = settings();
  // A pick equal to the page's ratio changes nothing, its constrained flag included. Placeholders
  // are recognised by identity, as the list holds the one object that placeholderRatio returns.
  if (!picked || !s || same(picked, s->aspectRatio()) || picked == SCAspectRatio::placeholderRatio()) return;
  if (isCustom(picked) || isCustom(s->aspectRatio())) {
    abortCustomEditing();
    showCustomRow(isCustom(picked));
  }
  // The path is ignored because the list already shows the pick; handled as an outside change, it
  // would go through the turning and selecting again.
  ignoreKVONotificationsForKeyPath("geometrySettings.aspectRatio", [&] { s->setAspectRatio(picked); });
  // Not ignored, and done after the ratio is stored, so the observer that refreshes the check mark
  // and the orientation items already sees the new ratio.
  s->setConstrained(true);
  updateSelectedItemState();
  updateOrientationItems();
}

// ---- orientation

bool SCCropSettingsController::isConstraintTypeEnabled() const {
  auto s = settings();
  return s && s->constrained() && s->aspectRatio() && s->aspectRatio()->isOriented();
}

int SCCropSettingsController::portraitMenuItemCellState() const {
  // Both this test and the landscape one include 1, so an oriented ratio of exactly 1 marks both
  // items.
  return isConstraintTypeEnabled() && settings()->aspectRatio()->floatValue() <= 1 ? 1 : 0;
}

int SCCropSettingsController::landscapeMenuItemCellState() const {
  return isConstraintTypeEnabled() && settings()->aspectRatio()->floatValue() >= 1 ? 1 : 0;
}

void SCCropSettingsController::constraintTypeChanged(appkit::MenuItem& item) {
  const long tag = item.tag();
  if (tag != kSCPortraitMenuItemTag && tag != kSCLandscapeMenuItemTag) return;
  auto s = settings();
  if (s && s->aspectRatio()) {
    const double value = s->aspectRatio()->floatValue();
    // Inverts only when the ratio lies on the wrong side of 1. Choosing Landscape at 0.67 stores
    // the inverse and turns the listed ratios to match; choosing it at 1.5, or at exactly 1,
    // leaves the ratio alone.
    if ((tag == kSCLandscapeMenuItemTag && value < 1) || (tag == kSCPortraitMenuItemTag && value > 1)) {
      auto inverse = s->aspectRatio()->inverseRatio();
      ignoreKVONotificationsForKeyPath("geometrySettings.aspectRatio", [&] { s->setAspectRatio(inverse); });
      constrainOrientedRatiosAccordingToRatio(inverse);
    }
  }
  updateOrientationItems();
  item.setState(1);
}

void SCCropSettingsController::updateOrientationItems() {
  auto menu = selector_->menu();
  // Either item can be missing, since the menu is emptied and refilled by rebuildMenu.
  if (auto item = menu->itemWithTag(kSCPortraitMenuItemTag)) item->setState(portraitMenuItemCellState());
  if (auto item = menu->itemWithTag(kSCLandscapeMenuItemTag)) item->setState(landscapeMenuItemCellState());
}

// ---- the pop-up

void SCCropSettingsController::rebuildMenu() {
  auto menu = selector_->menu();
  menu->removeAllItems();
  const auto list = entries();
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto item = std::make_shared<appkit::MenuItem>(list[i] ? list[i]->localizedStringValue().value_or("") : "", "");
    // The index ties the item to its entry. The orientation items get none, which is how
    // menuNeedsUpdate and performAction tell the two kinds apart.
    item->setRepresentedObject(static_cast<std::int64_t>(i));
    menu->addItem(item);
  }
  menuNeedsUpdate(*menu);
  menu->addItem(appkit::MenuItem::separatorItem());
  auto self = std::static_pointer_cast<SCCropSettingsController>(shared_from_this());
  for (auto [tag, title] : {std::pair{kSCPortraitMenuItemTag, "Portrait"}, std::pair{kSCLandscapeMenuItemTag, "Landscape"}}) {
    auto item = std::make_shared<appkit::MenuItem>(localized(title), "constraintTypeChanged:");
    item->setTag(tag);
    item->setTarget(self);
    menu->addItem(item);
  }
  updateOrientationItems();
  const auto& sel = availableRatios_->selectionIndexes();
  // Emptying the menu lost the pop-up's selection, so it is taken again from the controller.
  if (!sel.empty()) selector_->selectItemAtIndex(static_cast<long>(sel.back()));
}

// Replaces the items that stand for placeholders with separators. It can run again on the same
// menu, because separators and items without an index are skipped.
void SCCropSettingsController::menuNeedsUpdate(appkit::Menu& menu) {
  const auto list = entries();
  for (long i = 0; i < menu.numberOfItems(); ++i) {
    auto item = menu.itemAtIndex(i);
    const auto& represented = item->representedObject();
    if (item->isSeparatorItem() || represented.isNil()) continue;
    const std::int64_t index = represented.as<std::int64_t>();
    // Guards against an item whose index no longer fits the present list.
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) continue;
    if (list[static_cast<std::size_t>(index)] != SCAspectRatio::placeholderRatio()) continue;
    auto separator = appkit::MenuItem::separatorItem();
    separator->setTag(kSCRatioSeparatorTag);
    separator->setRepresentedObject(represented);
    // Removed and inserted at the same position, so the item count and the rows below do not shift
    // during the loop.
    menu.removeItemAtIndex(i);
    menu.insertItem(separator, i);
  }
}

// The entries only: the menu's own items (the orientation ones) stay.
long SCCropSettingsController::numberOfItemsInMenu(appkit::Menu&) {
  // For an AppKit menu delegate a negative count means that the number of items is left as it is.
  return -1;
}

// ---- custom ratio fields

void SCCropSettingsController::controlTextDidEndEditing(appkit::TextField&) {
  // Both fields are read whichever one ended editing, as a ratio needs two valid sides. With "5"
  // and "abc" the fields return to the last accepted pair and the page is not changed.
  const auto width = customSide(customWidth_->stringValue());
  const auto height = customSide(customHeight_->stringValue());
  auto custom = width && height ? SCCustomRatio::customRatioWithSize({*width, *height}) : nullptr;
  if (!custom) {
    updateCustomRatioTextFields();
    return;
  }
  replaceRatio(customRatio_, custom);
  customRatio_ = custom;
  // Left observable, so the aspectRatio observer selects the matching row. Without a page, just
  // the list entry changes.
  if (auto s = settings()) s->setAspectRatio(custom);
}

bool SCCropSettingsController::didFailToFormatString(appkit::TextField&, const std::string&, const std::string&) {
  // True accepts the text as typed; unusable input is dealt with when editing ends.
  return true;
}

bool SCCropSettingsController::doCommandBySelector(appkit::TextField& field, const std::string& command) {
  // True marks the command as handled, so Tab in an empty field goes no further.
  return command == "insertTab:" && field.editingString().empty();
}

void SCCropSettingsController::done() {
  // Text still being edited is taken into the fields before the section collapses.
  customWidth_->validateEditing();
  customHeight_->validateEditing();
  section_->box->setExpanded(false);
}

void SCCropSettingsController::resetCropRect() {
  auto s = settings();
  if (!s) return;
  // No path is ignored here, so the settings this changes come back through the observers and
  // update the list.
  s->resetCropSettings();
  SCNameUndoAction(section_->box, "Reset Crop");
}

// Returns true for each action it knows, even if there was nothing to do, and false for the rest.
bool SCCropSettingsController::performAction(const std::string& action, foundation::Object* sender) {
  if (action == "ratioSelectorDidChange:") {
    auto item = selector_->selectedItem();
    if (!item) return true;
    if (item->tag() == kSCPortraitMenuItemTag || item->tag() == kSCLandscapeMenuItemTag) {
      constraintTypeChanged(*item);
      // An orientation item is not a ratio, so the pop-up goes back to the selected entry's row.
      const auto& sel = availableRatios_->selectionIndexes();
      if (!sel.empty()) selector_->selectItemAtIndex(static_cast<long>(sel.back()));
      return true;
    }
    // Sets the controller's selection with notifications on; userDidPickRatio then stores the
    // ratio on the page.
    if (!item->representedObject().isNil())
      availableRatios_->setSelectionIndexes({static_cast<std::size_t>(item->representedObject().as<std::int64_t>())});
    return true;
  }
  if (action == "constraintTypeChanged:") {
    if (auto* item = dynamic_cast<appkit::MenuItem*>(sender)) constraintTypeChanged(*item);
    return true;
  }
  if (action == "done:") {
    done();
    return true;
  }
  if (action == "resetCropRect:") {
    resetCropRect();
    return true;
  }
  return false;
}

// ---- observation

void SCCropSettingsController::ignoreKVONotificationsForKeyPath(const std::string& keyPath,
                                                               const std::function<void()>& block) {
  SCRunIgnoringKeyPath(ignoredKeyPath_, keyPath, block);
}

void SCCropSettingsController::observeValueForKeyPath(const std::string& keyPath, foundation::Object* object,
                                                      const foundation::KeyValueChange& change,
                                                      const foundation::ObservationContext&) {
  // One path can be ignored at a time, and it is compared by its text alone, whichever object sent
  // the change.
  if (ignoredKeyPath_ && *ignoredKeyPath_ == keyPath) return;
  if (object == availableRatios_.get()) {
    if (keyPath == "selectedObjects") userDidPickRatio();
    return;
  }
  if (keyPath == "currentDocument") {
    loadPage(editedDocument());
    return;
  }
  auto s = settings();
  if (!s) return;
  if (keyPath == "geometrySettings.constrained") {
    updateSelectedItemState();
    updateOrientationItems();
  } else if (keyPath == "geometrySettings.aspectRatio") {
    auto ratio = change.newValue.objectAs<SCAspectRatio>();
    // The change may carry no ratio object; the page's present ratio is used then.
    if (!ratio) ratio = s->aspectRatio();
    if (ratio && ratio->isOriented()) {
      // If the inverse of the new ratio is listed, the entries face the other way. They are turned
      // before the selection: with 4 x 6 listed and 6 x 4 arriving, the turned list has a row to
      // match, and the custom row is left alone.
      bool inverseListed = false;
      for (const auto& r : orientedRatios()) inverseListed = inverseListed || same(r, ratio->inverseRatio());
      if (inverseListed) invertOrientedRatios();
    }
    selectRatio(ratio);
    updateOrientationItems();
  } else if (keyPath == "geometrySettings.bounds.rotationAngle") {
    // Each change of the rotation angle is treated as one quarter turn: the image's ratio is
    // inverted in its row, not measured again.
    if (imageSizeRatio_) {
      auto inverse = imageSizeRatio_->inverseRatio();
      replaceRatio(imageSizeRatio_, inverse);
      imageSizeRatio_ = inverse;
    }
    invertOrientedRatios();
    // The custom row turns along only while the page uses it, so 5 x 7 becomes 7 x 5 in the list
    // and in the fields. Otherwise the entered sides stay.
    if (customRatio_ && same(s->aspectRatio(), customRatio_)) {
      auto inverse = customRatio_->inverseRatio();
      replaceRatio(customRatio_, inverse);
      customRatio_ = inverse;
      updateCustomRatioTextFields();
    }
    updateOrientationItems();
  }
}

const foundation::KeyValueClass& SCCropSettingsController::keyValueClass() const {
  // Built once, on first use, and shared by later calls. The three properties are computed from
  // the page's settings through their getters; no setters are given.
  static const auto cls = foundation::KeyValueClass::describe<SCCropSettingsController>(
      Object::keyValueClass(), [](auto& c) {
        c.property("constraintTypeEnabled", &SCCropSettingsController::isConstraintTypeEnabled);
        c.property("portraitMenuItemCellState", &SCCropSettingsController::portraitMenuItemCellState);
        c.property("landscapeMenuItemCellState", &SCCropSettingsController::landscapeMenuItemCellState);
      });
  return cls;
}

// The scan settings sheet: its window built in code, the preset pop-up and
// the preset commands over the capture framework's preset manager.
#include "lumiro/app/SCScanSettingsController.h"

#include "appkit/application.h"
#include "appkit/layout_constraint.h"
#include "appkit/window.h"
#include "foundation/strings.h"
#include "lumiro/app/SCScanWorkflowErrors.h"
#include "scancapture/SCPConstants.h"

namespace {

using foundation::Rect;

// These strings tie the controls made in loadWindow to the branches of performAction. An action
// without a branch there goes to the base class.
constexpr const char* kSaveAction = "savePreset:";
constexpr const char* kSaveAsAction = "savePresetAs:";
constexpr const char* kRenameAction = "renamePreset:";
constexpr const char* kDeleteAction = "deletePreset:";
constexpr const char* kDoneAction = "doneEditing:";
constexpr const char* kCancelAction = "cancelEditing:";
constexpr const char* kChoosePresetAction = "choosePreset:";

// loadWindow and fitWindowToEditor both add these strip heights to the editor's: an editor 300
// points high gives 44 + 300 + 52 = 396.
constexpr double kPresetViewHeight = 44;
constexpr double kButtonsViewHeight = 52;

}  // namespace

std::shared_ptr<SCScanSettingsController> SCScanSettingsController::create(
    const std::shared_ptr<SCPPresetManager>& presetManager, const foundation::Dictionary& deviceCapabilities) {
  if (!presetManager || deviceCapabilities.empty()) return nullptr;
  auto controller = std::shared_ptr<SCScanSettingsController>(new SCScanSettingsController(presetManager, deviceCapabilities));
  // The observers are added here and not in the constructor, because a weak pointer can be taken
  // only once a shared_ptr owns the controller. With weak captures the manager's observers do not
  // keep the controller alive, and a notification after its end does nothing.
  std::weak_ptr<SCScanSettingsController> weak = controller;
  controller->currentPresetObservation_ =
      presetManager->observe("currentPreset", foundation::ObservingOptions::New, [weak](const foundation::KeyValueChange&) {
        if (auto self = weak.lock()) self->currentPresetDidChange();
      });
  // A change of the list only rebuilds the pop-up; a change of the current preset also gives the
  // editor its new preset.
  controller->availablePresetsObservation_ = presetManager->observe(
      "availablePresets", foundation::ObservingOptions::None, [weak](const foundation::KeyValueChange&) {
        if (auto self = weak.lock()) self->refreshPresetPopUp();
      });
  return controller;
}

SCScanSettingsController::SCScanSettingsController(std::shared_ptr<SCPPresetManager> presetManager,
                                                   foundation::Dictionary capabilities)
    : appkit::WindowController("ScanSettingsEditor"),
      presetManager_(std::move(presetManager)),
      deviceCapabilities_(std::move(capabilities)) {}

SCScanSettingsController::~SCScanSettingsController() {
  currentPresetObservation_.reset();
  availablePresetsObservation_.reset();
  editorHeightObservation_.reset();
  // The pop-up is handed out as a shared pointer and may outlive the controller, so its menu must
  // let go of the delegate. It is null if the window was never loaded.
  if (presetPopUp_) presetPopUp_->menu()->setDelegate({});
}

std::string SCScanSettingsController::localizedSaveMenuItemTitle() { return SCLocalizedString("Save"); }
std::string SCScanSettingsController::localizedSaveAsMenuItemTitle() { return SCLocalizedString("Save As\u2026"); }
std::string SCScanSettingsController::localizedRenameMenuItemTitle() { return SCLocalizedString("Rename\u2026"); }
std::string SCScanSettingsController::localizedDeleteMenuItemTitle() { return SCLocalizedString("Delete"); }
std::string SCScanSettingsController::localizedDoneButton() { return SCLocalizedString("Done"); }
std::string SCScanSettingsController::localizedCancelButton() { return SCLocalizedString("Cancel"); }
std::string SCScanSettingsController::localizedPresetLabel() { return SCLocalizedString("Presets:"); }
std::string SCScanSettingsController::localizedPresetPopUpTooltip() { return SCLocalizedString("Choose a preset"); }
std::string SCScanSettingsController::localizedPresetSettingsPopUpTooltip() {
  return SCLocalizedString(
      "Modify or create a preset. To modify the current preset, adjust its settings, and then choose Save. To create "
      "a new preset, choose Save As.");
}

const std::shared_ptr<SCPresetEditorController>& SCScanSettingsController::presetEditorController() {
  // Made on first use, by loadWindow or by an earlier caller. The scanner's capabilities reach it
  // only in loadWindow.
  if (!presetEditorController_) presetEditorController_ = SCPresetEditorController::create(kSCRegularPresetEditorLayout);
  return presetEditorController_;
}

const std::shared_ptr<SCPresetTitleFetchWindowController>& SCScanSettingsController::presetTitleFetchController() {
  // Save As and Rename share this one dialog, so each of them sets the operation, the title and
  // the refused titles before showing it.
  if (!presetTitleFetchController_) presetTitleFetchController_ = std::make_shared<SCPresetTitleFetchWindowController>();
  return presetTitleFetchController_;
}

// ------------------------------------------------------------------ window

void SCScanSettingsController::loadWindow() {
  auto editor = presetEditorController();
  // The editor first gets the scanner, then the preset.
  editor->setDeviceCapabilities(deviceCapabilities_);
  editor->setEditedPreset(presetManager_->currentPreset());
  auto editorView = editor->view();
  // The 40 points are the 20-point margins of the "H:|-20-[thePresetOptionsView]-20-|" constraint
  // below. An editor 480 wide gives a window 520 wide, and the two have to change together.
  const double width = editorView->frame().width() + 40;

  auto window = appkit::Window::create(Rect(0, 0, width, kPresetViewHeight + editorView->frame().height() + kButtonsViewHeight),
                                       appkit::kWindowStyleTitled);
  window->setTitle(SCLocalizedString("Scan Settings"));
  auto content = window->contentView();
  auto self = std::static_pointer_cast<foundation::Object>(shared_from_this());

  // The top strip: the preset pop-up and the commands pull-down.
  presetView_ = std::make_shared<SCIntrinsicContentSizeDetectedView>(Rect(0, 0, width, kPresetViewHeight));
  auto label = appkit::TextField::labelWithString(localizedPresetLabel());
  label->setAlignment(appkit::TextAlignment::Right);
  label->setFrame(Rect(20, 14, 90, 17));
  presetView_->addSubview(label);
  presetPopUp_ = std::make_shared<appkit::PopUpButton>(Rect(116, 10, 220, 24));
  presetPopUp_->setTarget(self);
  presetPopUp_->setAction(kChoosePresetAction);
  presetPopUp_->setToolTip(localizedPresetPopUpTooltip());
  // MenuDelegate is a second base class beside the window controller, so the pointer needs a
  // dynamic cast across to it.
  presetPopUp_->menu()->setDelegate(std::dynamic_pointer_cast<appkit::MenuDelegate>(shared_from_this()));
  presetView_->addSubview(presetPopUp_);
  commandsPopUp_ = std::make_shared<appkit::PopUpButton>(Rect(342, 10, 56, 24));
  commandsPopUp_->popUpCell().setPullsDown(true);
  commandsPopUp_->setToolTip(localizedPresetSettingsPopUpTooltip());
  // A pull-down shows its first item as the face of the button, so the commands begin at index 1.
  commandsPopUp_->addItemWithTitle("\u2026");
  const std::pair<std::string, std::pair<const char*, long>> commands[] = {
      {localizedSaveMenuItemTitle(), {kSaveAction, kSCSavePresetItemTag}},
      {localizedSaveAsMenuItemTitle(), {kSaveAsAction, kSCSavePresetAsItemTag}},
      {localizedRenameMenuItemTitle(), {kRenameAction, kSCRenamePresetItemTag}},
      {localizedDeleteMenuItemTitle(), {kDeleteAction, kSCDeletePresetItemTag}}};
  // The tags identify the commands whatever the language of their titles. The target is this
  // controller, so a choice arrives in performAction.
  for (const auto& [title, command] : commands) {
    auto item = std::make_shared<appkit::MenuItem>(title, command.first);
    item->setTag(command.second);
    item->setTarget(self);
    commandsPopUp_->menu()->addItem(item);
  }
  presetView_->addSubview(commandsPopUp_);

  // The bottom strip: Cancel (Escape) and Done (Return).
  buttonsView_ = std::make_shared<SCIntrinsicContentSizeDetectedView>(Rect(0, 0, width, kButtonsViewHeight));
  // With a width of 520, Done spans 410 to 500 and Cancel 312 to 402: 20 points to the right edge
  // and 8 between the buttons.
  doneButton_ = std::make_shared<appkit::Button>(Rect(width - 20 - 90, 14, 90, 28));
  doneButton_->setTitle(localizedDoneButton());
  doneButton_->setKeyEquivalent("\r");
  doneButton_->setAction(kDoneAction);
  cancelButton_ = std::make_shared<appkit::Button>(Rect(width - 20 - 90 - 8 - 90, 14, 90, 28));
  cancelButton_->setTitle(localizedCancelButton());
  cancelButton_->setKeyEquivalent("\x1b");
  cancelButton_->setAction(kCancelAction);
  for (const auto& button : {doneButton_, cancelButton_}) {
    button->setTarget(self);
    buttonsView_->addSubview(button);
  }

  for (const std::shared_ptr<appkit::View>& v : std::vector<std::shared_ptr<appkit::View>>{presetView_, editorView, buttonsView_}) {
    // Otherwise the frames given above would be turned into constraints of their own and conflict
    // with the ones added below.
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    content->addSubview(v);
  }
  // The keys are the names used in the format strings; a view renamed in one place has to be
  // renamed in the other.
  const std::map<std::string, std::shared_ptr<appkit::View>> views{
      {"thePresetView", presetView_}, {"thePresetOptionsView", editorView}, {"theButtonsView", buttonsView_}};
  // The vertical chain hangs from the top and is not tied to the bottom edge, so it does not set
  // the window's height. fitWindowToEditor does that.
  for (const char* format : {"V:|-0-[thePresetView]-0-[thePresetOptionsView]-0-[theButtonsView]",
                             "H:|-0-[thePresetView]-0-|", "H:|-20-[thePresetOptionsView]-20-|", "H:|-0-[theButtonsView]-0-|"})
    content->addConstraints(appkit::LayoutConstraint::constraintsWithVisualFormat(format, {}, views));
  // The window is handed over before the call of fitWindowToEditor at the end, which returns at
  // once while no window is loaded.
  setWindow(window);
  // The editor's height changes with its more-options view: the window follows.
  std::weak_ptr<SCScanSettingsController> weak = std::static_pointer_cast<SCScanSettingsController>(shared_from_this());
  editorHeightObservation_ = editor->observe("currentMoreOptionView", foundation::ObservingOptions::None,
                                             [weak](const foundation::KeyValueChange&) {
                                               if (auto strong = weak.lock()) strong->fitWindowToEditor();
                                             });
  // Preset notifications that came before this point skipped the pop-up, since it did not exist,
  // so it gets its first items here.
  refreshPresetPopUp();
  fitWindowToEditor();
}

void SCScanSettingsController::fitWindowToEditor() {
  // This also covers presetEditorController_, used below without a null check: loadWindow makes
  // the editor before the window.
  if (!isWindowLoaded()) return;
  auto window = this->window();
  const double height = kPresetViewHeight + presetEditorController_->view()->frame().height() + kButtonsViewHeight;
  Rect frame = window->frame();
  // The origin is the bottom left corner, so a taller window has to move down. From y 200 and
  // height 396 to height 456, y becomes 200 + 396 - 456 = 140, and the top stays at 596. The
  // origin is changed first, because the sum needs the old height.
  if (frame.height() != height) {
    // Keep the top edge where it is.
    frame.origin.y += frame.height() - height;
    frame.size.height = height;
    window->setFrame(frame);
  }
  // Layout runs even when the height is unchanged, so that the editor's swapped views are placed
  // now and not in a later pass.
  window->contentView()->setNeedsLayout(true);
  window->contentView()->layoutSubtreeIfNeeded();
}

std::vector<std::string> SCScanSettingsController::availablePresetTitles() const {
  std::vector<std::string> titles;
  // These are the names the user sees, not the internal ones, and the placeholder's entry is not
  // left out.
  for (const auto& preset : presetManager_->availablePresets()) titles.push_back(preset->localizedName());
  return titles;
}

void SCScanSettingsController::refreshPresetPopUp() {
  // The observers are active from create() on, so this can run before the window is loaded.
  if (!presetPopUp_) return;
  presetPopUp_->removeAllItems();
  const auto current = presetManager_->currentPreset();
  long selected = -1;
  for (const auto& preset : presetManager_->availablePresets()) {
    const bool placeholder = preset->name() == kSCMPlaceholderPresetName;
    // The placeholder marks where a separator belongs. It keeps its raw name as title because
    // menuNeedsUpdate finds it by that title; a localized one would stay in the menu as an
    // ordinary item.
    presetPopUp_->addItemWithTitle(placeholder ? std::string(kSCMPlaceholderPresetName) : preset->localizedName());
    // The item carries the internal name, which presetChosen hands to the manager, so the choice
    // does not depend on the language.
    presetPopUp_->lastItem()->setRepresentedObject(foundation::PropertyValue(preset->name()));
    // The item was just appended, so its index is the count less one. For presets A, placeholder,
    // B with B current, selected becomes 2.
    if (current && !placeholder && preset->name() == current->name()) selected = presetPopUp_->numberOfItems() - 1;
  }
  // Each placeholder is replaced by one separator at the same index, so the index found above
  // still holds. If no item matched, it is still -1 and nothing is selected here.
  menuNeedsUpdate(*presetPopUp_->menu());
  if (selected >= 0) presetPopUp_->selectItemAtIndex(selected);
}

void SCScanSettingsController::menuNeedsUpdate(appkit::Menu& menu) {
  for (long i = 0; i < menu.numberOfItems(); ++i) {
    if (menu.itemAtIndex(i)->title() != kSCMPlaceholderPresetName) continue;
    // Removing and inserting at the same index keeps the count, so the loop skips no item. A
    // second run finds no placeholder title left and changes nothing, which matters because both
    // refreshPresetPopUp and the menu may call this.
    menu.removeItemAtIndex(i);
    menu.insertItem(appkit::MenuItem::separatorItem(), i);
  }
}

void SCScanSettingsController::currentPresetDidChange() {
  // The member is tested instead of calling presetEditorController(), so a notification does not
  // create an editor before one is needed.
  if (presetEditorController_) presetEditorController_->setEditedPreset(presetManager_->currentPreset());
  refreshPresetPopUp();
}

void SCScanSettingsController::presetChosen() {
  auto item = presetPopUp_ ? presetPopUp_->selectedItem() : nullptr;
  if (!item || item->isSeparatorItem()) return;
  // Only the manager is told. The editor and the pop-up follow through the "currentPreset"
  // observation, as they do when the preset changes elsewhere.
  if (const std::string* name = item->representedObject().string()) presetManager_->selectPresetWithName(*name);
}

// ------------------------------------------------------------------ commands

void SCScanSettingsController::savePreset(foundation::Object*) { presetManager_->savePreset(); }

void SCScanSettingsController::savePresetAs(foundation::Object*) {
  auto current = presetManager_->currentPreset();
  if (!current) return;
  auto dialog = presetTitleFetchController();
  dialog->setOperation(0);
  // The proposal is a name not yet taken, so it is not among the refused titles set next and can
  // be accepted as it stands.
  dialog->setTitle(revisedStringForPresetWithName(current->localizedName()));
  dialog->setInvalidTitles(availablePresetTitles());
  // The manager is called only if the dialog reports success, and the title is read back from the
  // dialog since the user may have edited it.
  if (dialog->showPresetTitleFetchDialog()) presetManager_->savePresetWithName(dialog->title());
}

void SCScanSettingsController::renamePreset(foundation::Object*) {
  auto current = presetManager_->currentPreset();
  if (!current) return;
  auto dialog = presetTitleFetchController();
  dialog->setOperation(1);
  dialog->setTitle(current->localizedName());
  // The current name is among them: the unchanged name is refused.
  dialog->setInvalidTitles(availablePresetTitles());
  if (dialog->showPresetTitleFetchDialog()) presetManager_->renamePresetWithName(dialog->title());
}

// No question is asked here before the preset is deleted. The pop-up is not refreshed here either;
// that is left to the manager's notifications.
void SCScanSettingsController::deletePreset(foundation::Object*) { presetManager_->deletePreset(); }

void SCScanSettingsController::doneEditing(foundation::Object*) {
  // The manager takes over the edits before the sheet ends, so they are settled when the return
  // code 1 is delivered.
  presetManager_->updateCustomPresetIfNeeded();
  // The sheet ends before the window goes: a sheet ordered out first would
  // lose its end handler.
  closeWindowWithReturnCode(1);
  if (isWindowLoaded()) window()->orderOut(this);
}

void SCScanSettingsController::cancelEditing(foundation::Object*) {
  // The reset stands before the window checks, so it happens even if no window was ever loaded.
  presetManager_->resetPreset();
  closeWindowWithReturnCode(0);
  if (isWindowLoaded()) window()->orderOut(this);
}

void SCScanSettingsController::closeWindowWithReturnCode(int returnCode) {
  if (!isWindowLoaded()) return;
  auto window = this->window();
  // Without a parent the window is not a sheet and no code is delivered; the callers then just
  // order it out.
  if (auto parent = window->sheetParent()) parent->endSheet(window, returnCode);
}

std::string SCScanSettingsController::revisedStringForPresetWithName(const std::string& name) const {
  const auto taken = availablePresetTitles();
  // A number is added even if the plain name is free. With "Photo" and "Photo-1" taken, "Photo"
  // gives "Photo-2", while "Photo-1" gives "Photo-1-1". The list of taken names is finite and read
  // once, so the loop finds a free number.
  for (long counter = 1;; ++counter) {
    std::string proposal = foundation::format("%@-%@", name, counter);
    if (std::find(taken.begin(), taken.end(), proposal) == taken.end()) return proposal;
  }
}

bool SCScanSettingsController::performAction(const std::string& action, foundation::Object* sender) {
  if (action == kSaveAction)
    savePreset(sender);
  else if (action == kSaveAsAction)
    savePresetAs(sender);
  else if (action == kRenameAction)
    renamePreset(sender);
  else if (action == kDeleteAction)
    deletePreset(sender);
  else if (action == kDoneAction)
    doneEditing(sender);
  else if (action == kCancelAction)
    cancelEditing(sender);
  else if (action == kChoosePresetAction)
    presetChosen();
  else
    return appkit::WindowController::performAction(action, sender);
  // A recognised command counts as handled even if it did nothing, such as Rename without a
  // current preset.
  return true;
}

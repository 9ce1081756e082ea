// The scan task editor sheet: the window layout "ScanTaskEditor" built in
// code, the preset, output type and destination choices, and the watch over
// the destination folder.
#include "lumiro/app/SCScanTaskEditorController.h"

#include <algorithm>
#include <map>

#include "appkit/alert.h"
#include "appkit/open_panel.h"
#include "appkit/text_field.h"
#include "appkit/window.h"
#include "desktop/application_registry.h"
#include "foundation/dispatch.h"
#include "foundation/file_coordinator.h"
#include "foundation/file_manager.h"
#include "foundation/notification_center.h"
#include "foundation/strings.h"
#include "lumiro/app/SCFilePresenter.h"
#include "lumiro/app/SCPresetEditorController.h"
#include "lumiro/app/SCPresetMenuSeparators.h"
#include "lumiro/app/SCPresetTitleFetchWindowController.h"
#include "lumiro/app/SCScanWorkflow.h"
#include "lumiro/app/SCScanWorkflowErrors.h"
#include "lumiro/app/SHPDestinationPreset.h"
#include "lumiro/app/SHPDestinationPresetDisplay.h"
#include "lumiro/app/URLVerificationExtension.h"
#include "lumiro/pages/URLAdditions.h"
#include "scancapture/SCPConstants.h"
#include "scancapture/SCPPresetManager.h"
#include "scancapture/SCPScanDevice.h"
#include "scancapture/SCPScanPreset.h"
#include "scanoutput/SOConstants.h"
#include "scanoutput/SOMainController.h"
#include "scanoutput/SOTypeMainView.h"
#include "scanoutput/SOTypeSubView.h"

namespace {

using foundation::Rect;

// Actions of the layout.
constexpr const char* kTogglePresets = "togglePresets:";
// An action name works only through the table in performAction, so a new command needs a constant
// here, a row there and a control or menu item that carries it.
constexpr const char* kSavePreset = "savePreset:";
constexpr const char* kSavePresetAs = "savePresetAs:";
constexpr const char* kRenamePreset = "renamePreset:";
constexpr const char* kDeletePreset = "deletePreset:";
constexpr const char* kPresetChanged = "presetChanged:";
constexpr const char* kFormatTypeChanged = "formatTypeChanged:";
constexpr const char* kSelectScanToDestination = "selectScanToDestination:";
constexpr const char* kOpenScanToPanel = "openScanToPanel:";
constexpr const char* kDoneEditing = "doneEditing:";
constexpr const char* kCancelEditing = "cancelEditing:";

// Geometry of the layout (points).
constexpr double kWindowWidth = 480;
// The folded window is 112 + 52 = 164 points high. Both loadWindow and layOutDetails add up these
// constants, so a changed value moves the folded and the unfolded layout together.
constexpr double kGeneralHeight = 112;
constexpr double kBottomHeight = 52;
constexpr double kTypeViewHeight = 161.0;
// The type detail view would overlap the preset options by 30 points where
// those end in empty space; ours end with their last row, so it follows them.
constexpr double kTypeViewOverlap = 0;
// Label width and row height feed the row helper in loadWindow. Three rows of 26 + 6 points below
// a margin of 16 use up the 112 points of the general area exactly.
constexpr double kLabelWidth = 110;
constexpr double kRowHeight = 26;

// Gives null for a missing item and for one without a destination behind it, such as "Other..." or
// a separator. Callers take null as "leave the destination alone".
std::shared_ptr<SHPDestinationPreset> presetOfItem(const std::shared_ptr<appkit::MenuItem>& item) {
  return item ? item->representedObject().objectAs<SHPDestinationPreset>() : nullptr;
}

// A folder URL compared as the task file stores it: symbolic links resolved,
// standardised.
std::string comparablePath(const foundation::Url& url) { return url.resolvingSymlinks().standardized().path(); }

}  // namespace

// The live registrations of the controller. The value observations end with reset(), while the
// window notice needs an explicit removal; its token stays empty until awakeFromNib has run, and
// the destructor tests for that.
struct SCScanTaskEditorController::Observers {
  foundation::KeyValueObservation currentPreset;
  foundation::KeyValueObservation presenterValid;
  foundation::KeyValueObservation presenterURL;
  std::optional<foundation::ObserverToken> windowWillClose;
};

// The null check belongs here because the other methods use scanTask_ without testing it. The
// controller must also be owned by a shared_ptr, since its callbacks and targets are built from
// shared_from_this().
std::shared_ptr<SCScanTaskEditorController> SCScanTaskEditorController::scanTaskEditorControllerWithTask(
    const std::shared_ptr<SCScanWorkflow>& task) {
  if (!task) return nullptr;
  return std::make_shared<SCScanTaskEditorController>(task);
}

// Only stores the task. shared_from_this() does not work yet inside a constructor, so delegates
// and observers are attached later, in loadWindow and in the accessors that create their objects
// on first use.
SCScanTaskEditorController::SCScanTaskEditorController(std::shared_ptr<SCScanWorkflow> task)
    : appkit::WindowController("ScanTaskEditor"), scanTask_(std::move(task)), observers_(std::make_unique<Observers>()) {}

// The helpers can outlive the controller if somebody else holds them, so each one that was created
// loses its delegate here. The parts are tested through their members and not through the
// accessors, which would create them anew and call shared_from_this() during destruction.
SCScanTaskEditorController::~SCScanTaskEditorController() {
  if (observers_->windowWillClose) foundation::NotificationCenter::defaultCenter().removeObserver(*observers_->windowWillClose);
  observers_->currentPreset.reset();
  stopObservingDestination();
  if (destinationManager_) destinationManager_->setDelegate(nullptr);
  if (presetEditorController_) presetEditorController_->setDelegate({});
  if (presetsMenu_) presetsMenu_->setDelegate(nullptr);
}

// ------------------------------------------------------------------ owned parts

std::shared_ptr<SCPPresetManager> SCScanTaskEditorController::presetManager() {
  // Created on first use. The member is set before the rest runs because matchingPresetNames reads
  // it and returns an empty list while it is null.
  if (presetManager_) return presetManager_;
  presetManager_ = SCPPresetManager::create();
  // The scanner's own presets, as the main window lists them, fitted to its
  // capabilities.
  if (const auto& device = scanTask_->scanDevice()) presetManager_->updateWithDevice(device);
  std::shared_ptr<SCPScanPreset> taskPreset = scanTask_->scanPreset();
  // Several presets may hold the same scan settings. If the task's preset is called "Draft" and
  // both "Grey" and "Draft" match, "Draft" is selected; if only "Grey" and "Photo" match, the
  // first of them in the manager's order is taken.
  std::vector<std::string> names = matchingPresetNames(taskPreset);
  if (taskPreset && std::find(names.begin(), names.end(), taskPreset->name()) != names.end()) {
    presetManager_->selectPresetWithName(taskPreset->name());
  } else if (!names.empty()) {
    presetManager_->selectPresetWithName(names.front());
  } else {
    // No listed preset has the task's settings, so they are put into the last used preset, which
    // is then selected. The update comes first so that the selection shows the task's values.
    presetManager_->updateLastUsedPresetWithPreset(taskPreset);
    presetManager_->selectPresetWithName(kSCMLastUsedPresetName);
  }
  // The baseline for doneEditing, taken after the selection above. Taken earlier it would describe
  // another preset, and an untouched sheet could look edited.
  if (auto current = presetManager_->currentPreset()) initialScanPresetParameters_ = current->propertyListRepresentation();
  // The callback holds the controller weakly: the controller owns the manager and the observation,
  // and a strong reference back could keep them all alive.
  std::weak_ptr<SCScanTaskEditorController> weak = std::static_pointer_cast<SCScanTaskEditorController>(shared_from_this());
  // The Initial option runs the callback during this call as well. When the manager is first asked
  // for from awakeFromNib the pop-up already exists, so this first run is what fills the presets
  // menu. The callback uses presetManager_ directly, which is set by now.
  observers_->currentPreset = presetManager_->observe(
      "currentPreset", foundation::ObservingOptions::Initial | foundation::ObservingOptions::New,
      [weak](const foundation::KeyValueChange&) {
        auto self = weak.lock();
        if (!self || !self->presetManager_) return;
        if (self->presetEditorController_) self->presetEditorController_->setEditedPreset(self->presetManager_->currentPreset());
        self->reloadPresetsPopUp();
      });
  return presetManager_;
}

// Compares scan settings and not names, so a renamed or copied preset still matches. The result is
// empty without a preset or before the manager exists.
std::vector<std::string> SCScanTaskEditorController::matchingPresetNames(
    const std::shared_ptr<SCPScanPreset>& preset) const {
  std::vector<std::string> names;
  if (!preset || !presetManager_) return names;
  // Placeholder entries only mark where a separator goes in the menu and must not be offered as a
  // match.
  for (const auto& candidate : presetManager_->availablePresets())
    if (candidate->name() != kSCMPlaceholderPresetName && candidate->isScanSettingsEqualToSettingsFromPreset(*preset))
      names.push_back(candidate->name());
  return names;
}

// The member is assigned before the delegate is set, so a delegate method that calls this accessor
// again gets the same manager and does not build a second one.
std::shared_ptr<SCDestinationManager> SCScanTaskEditorController::destinationManager() {
  if (!destinationManager_) {
    destinationManager_ = std::make_shared<SCDestinationManager>();
    destinationManager_->setDelegate(std::static_pointer_cast<SCScanTaskEditorController>(shared_from_this()));
  }
  return destinationManager_;
}

// The view is loaded at once because layOutDetails reads its frame height before the view is ever
// placed in the window. Layout, delegate and the task editor flag are set before that load.
std::shared_ptr<SCPresetEditorController> SCScanTaskEditorController::presetEditorController() {
  if (!presetEditorController_) {
    presetEditorController_ = SCPresetEditorController::create(kSCSmallPresetEditorLayout);
    presetEditorController_->setDelegate(shared_from_this());
    presetEditorController_->setScanTaskEditorUI(true);
    presetEditorController_->loadViewIfNeeded();
  }
  return presetEditorController_;
}

std::shared_ptr<SOMainController> SCScanTaskEditorController::outputManager() {
  if (outputManager_) return outputManager_;
  outputManager_ = SOMainController::initWithUIType(0);
  // A task without an output preset starts from an empty dictionary. This is a local copy, so the
  // language defaults below do not reach the task itself.
  foundation::Dictionary parameters = scanTask_->outputPreset().value_or(foundation::Dictionary{});
  // The language defaults for the text recognition formats are applied only while the dictionary
  // lacks the kParametersEdited key. The test is for the key's presence, whatever its value.
  if (!parameters.contains(kParametersEdited)) SOMainController::updateParametersWithOSLangaugeForOCRFormats(parameters);
  outputManager_->setEnableOCR(scanTask_->scanDevice() && scanTask_->scanDevice()->isOCRSupported());
  outputManager_->setParametersDictionary(parameters);
  // Read back from the controller and not taken from the local dictionary, because the controller
  // adds defaults of its own. Comparing with the local one would make every task look changed in
  // doneEditing.
  initialOutputParameters_ = outputManager_->parametersDictionary();
  return outputManager_;
}

// One dialog controller serves both "Save As" and "Rename", so each of them sets operation, title
// and invalid titles anew before showing it.
std::shared_ptr<SCPresetTitleFetchWindowController> SCScanTaskEditorController::presetTitleFetchController() {
  if (!presetTitleFetchController_) presetTitleFetchController_ = std::make_shared<SCPresetTitleFetchWindowController>();
  return presetTitleFetchController_;
}

std::shared_ptr<SOTypeSubView> SCScanTaskEditorController::typeSubView() { return outputManager()->typeSubView(); }

// This is the localised menu title, good for display and for looking up the type key, but not a
// stable identifier to store.
std::string SCScanTaskEditorController::selectedFileType() const {
  return outputTypePopUp_ ? outputTypePopUp_->titleOfSelectedItem() : std::string();
}

// Goes from the localised title to the type key and from there to the extension. It is empty when
// the output controller does not exist yet or the title has no key. Being const, it cannot call
// the accessor that would create the controller.
std::string SCScanTaskEditorController::selectedFileExtension() const {
  if (!outputManager_) return {};
  std::optional<std::string> key = outputManager_->typeMainView()->outputTypeKeyForLocalizedName(selectedFileType());
  return key ? SOMainController::getFileExtensionForFormat(*key) : std::string();
}

// ------------------------------------------------------------------ texts

std::string SCScanTaskEditorController::localizedSaveMenuItemTitle() const { return SCLocalizedString("Save"); }
std::string SCScanTaskEditorController::localizedSaveAsMenuItemTitle() const { return SCLocalizedString("Save As\u2026"); }
std::string SCScanTaskEditorController::localizedRenameMenuItemTitle() const { return SCLocalizedString("Rename\u2026"); }
std::string SCScanTaskEditorController::localizedDeleteMenuItemTitle() const { return SCLocalizedString("Delete"); }
std::string SCScanTaskEditorController::localizedPresetsLabel() const { return SCLocalizedString("Presets:"); }
std::string SCScanTaskEditorController::localizedOutputTypeLabel() const { return SCLocalizedString("Output Type:"); }
std::string SCScanTaskEditorController::localizedScanToLabel() const { return SCLocalizedString("Scan To:"); }
std::string SCScanTaskEditorController::localizedSaveButtonTitle() const { return SCLocalizedString("Save"); }
std::string SCScanTaskEditorController::localizedCancelButtonTitle() const { return SCLocalizedString("Cancel"); }
std::string SCScanTaskEditorController::localizedPresetsPopUpTooltip() const {
  return SCLocalizedString(
      "Choose, modify, or create a preset. To modify the current preset, adjust its settings and choose \"Save\". "
      "To create a new preset, choose \"Save As\".");
}
std::string SCScanTaskEditorController::localizedOutputTypeTooltip() const {
  return SCLocalizedString("Choose a file format for the scan data");
}
std::string SCScanTaskEditorController::localizedScanToTooltip() const {
  return SCLocalizedString("Choose a folder to save the scan data or an application to open it");
}
// Depends on the button's state: 1 means pushed in, with the details shown. Before the button
// exists the answer is "Show Details", which is also what loadWindow needs for the folded sheet.
std::string SCScanTaskEditorController::localizedDetailsToggleButton() const {
  return SCLocalizedString(detailsToggleButton_ && detailsToggleButton_->state() == 1 ? "Hide Details" : "Show Details");
}

// ------------------------------------------------------------------ window

void SCScanTaskEditorController::loadWindow() {
  const double height = kGeneralHeight + kBottomHeight;
  auto window = appkit::Window::create(Rect(0, 0, kWindowWidth, height), appkit::kWindowStyleTitled);
  auto content = window->contentView();
  const auto self = std::static_pointer_cast<foundation::Object>(shared_from_this());

  generalSettingsView_ = std::make_shared<appkit::View>(Rect(0, height - kGeneralHeight, kWindowWidth, kGeneralHeight));
  generalSettingsView_->setAutoresizingMask(appkit::kViewWidthSizable | appkit::kViewMinYMargin);
  content->addSubview(generalSettingsView_);
  // The tooltip texts wait for tooltips in the platform layer.
  auto row = [&](int index, const std::string& label, const std::string& tooltip, const std::string& action) {
    // Rows count from the top while y grows upwards: index 0 gives 112 - 16 - 32 = 64, index 1
    // gives 32 and index 2 gives 0.
    const double y = kGeneralHeight - 16 - (index + 1) * (kRowHeight + 6);
    auto text = appkit::TextField::labelWithString(label);
    text->setFrame(Rect(16, y + 5, kLabelWidth, 17));
    text->setAlignment(appkit::TextAlignment::Right);
    generalSettingsView_->addSubview(text);
    // The pop-up starts at 16 + 110 + 8 = 134 and is 480 - 110 - 56 = 314 wide, so it ends at 448
    // and leaves 32 points to the right edge.
    auto popUp = std::make_shared<appkit::PopUpButton>(Rect(16 + kLabelWidth + 8, y, kWindowWidth - kLabelWidth - 56, kRowHeight));
    popUp->setTarget(self);
    popUp->setAction(action);
    popUp->setToolTip(tooltip);
    generalSettingsView_->addSubview(popUp);
    return popUp;
  };
  presetsPopUp_ = row(0, localizedPresetsLabel(), localizedPresetsPopUpTooltip(), kPresetChanged);
  // This menu object is kept for the life of the pop-up. Reloading empties and refills it and does
  // not replace it, so the delegate set in awakeFromNib stays attached.
  presetsMenu_ = presetsPopUp_->menu();
  outputTypePopUp_ = row(1, localizedOutputTypeLabel(), localizedOutputTypeTooltip(), kFormatTypeChanged);
  scanToPopUp_ = row(2, localizedScanToLabel(), localizedScanToTooltip(), kSelectScanToDestination);

  lineSeparator_ = std::make_shared<appkit::Box>(Rect(16, height - kGeneralHeight - 2, kWindowWidth - 32, 1));
  lineSeparator_->setBoxType(appkit::BoxType::Separator);
  lineSeparator_->setHidden(true);
  content->addSubview(lineSeparator_);

  detailsToggleButton_ = std::make_shared<appkit::Button>(Rect(16, 14, 120, 24));
  // With this type a click flips the button's state, and togglePresets relies on that state to
  // know whether to show or hide the details.
  detailsToggleButton_->setButtonType(appkit::ButtonType::PushOnPushOff);
  detailsToggleButton_->setTitle(localizedDetailsToggleButton());
  cancelButton_ = std::make_shared<appkit::Button>(Rect(kWindowWidth - 196, 14, 84, 24));
  cancelButton_->setTitle(localizedCancelButtonTitle());
  // The Escape key. The Save button below answers to Return.
  cancelButton_->setKeyEquivalent("\x1b");
  saveButton_ = std::make_shared<appkit::Button>(Rect(kWindowWidth - 100, 14, 84, 24));
  saveButton_->setTitle(localizedSaveButtonTitle());
  saveButton_->setKeyEquivalent("\r");
  for (auto [button, action] : {std::pair{detailsToggleButton_, kTogglePresets}, std::pair{cancelButton_, kCancelEditing},
                                std::pair{saveButton_, kDoneEditing}}) {
    button->setTarget(self);
    button->setAction(action);
    content->addSubview(button);
  }
  // A flexible left margin keeps both buttons at their distance from the right edge if the window
  // gets wider.
  cancelButton_->setAutoresizingMask(appkit::kViewMinXMargin);
  saveButton_->setAutoresizingMask(appkit::kViewMinXMargin);
  // The window has to be set before awakeFromNib, which registers for this window's close notice
  // and adds the type detail view to its content.
  setWindow(window);
  awakeFromNib();
}

void SCScanTaskEditorController::awakeFromNib() {
  std::weak_ptr<SCScanTaskEditorController> weak = std::static_pointer_cast<SCScanTaskEditorController>(shared_from_this());
  // Passing the window limits the notice to this sheet; otherwise the closing of another window
  // would end the folder watch.
  observers_->windowWillClose = foundation::NotificationCenter::defaultCenter().addObserverForName(
      appkit::kWindowWillCloseNotification, window().get(), [weak](const foundation::Notification&) {
        if (auto self = weak.lock()) self->windowWillClose();
      });
  presetsMenu_->setDelegate(std::static_pointer_cast<SCScanTaskEditorController>(shared_from_this()));
  const auto& device = scanTask_->scanDevice();
  // Without a device the editor gets an empty capabilities dictionary. The capabilities are handed
  // over before the preset that is to be edited.
  presetEditorController()->setDeviceCapabilities(device ? device->capabilities() : foundation::Dictionary{});
  presetEditorController()->setEditedPreset(presetManager()->currentPreset());
  // The folder the task file names, read while it is still there: once it
  // moved, reading the file again gives the default folder.
  std::shared_ptr<SHPDestinationPreset> stored = scanTask_->destinationPresetWithCurrentSettings();
  // Stays empty when the task sends its scans to an application. destinationPresenterURLChanged
  // then never rewrites the task because of a moved folder.
  if (stored && stored->type() == SHPDestinationTypeSaveToFolder) storedDestinationDirectory_ = stored->directory();
  std::shared_ptr<SHPDestinationPreset> destination = scanTask_->destinationPreset();
  // The sheet works on a copy, so that a folder followed while the sheet is open does not alter
  // the task's own preset unnoticed. The task gets the result in doneEditing.
  destinationManager()->setCurrentPreset(destination ? destination->copy() : nullptr);
  setDestinationPresenter(presenterForPreset(destinationManager()->currentPreset()));
  initializeUI();
}

void SCScanTaskEditorController::initializeUI() {
  auto subView = typeSubView();
  // A bordered box, whose title names the output type.
  subView->contentBox()->setBoxType(appkit::BoxType::Primary);
  subView->contentBox()->setBorderWidth(1);
  updateOutputTypeBoxTitle();
  // The pop-up takes over the menu of the output controller's own type button. Its titles are
  // therefore the localised names that outputTypeKeyForLocalizedName understands, and its tags are
  // those that typeSubViewIdentifierForTag expects.
  outputTypePopUp_->setMenu(outputManager()->typeMainView()->typeButton()->menu());
  // A negative index, meaning nothing is selected, becomes 0, so the first type is chosen.
  outputTypePopUp_->selectItemAtIndex(std::max(0L, outputManager()->typeMainView()->typeButton()->indexOfSelectedItem()));
  // Selecting an item in code does not send the pop-up's action, so the handler is called by hand
  // to bring up the matching detail view, the box title and the destinations.
  formatTypeChanged(outputTypePopUp_.get());
  // The detail view stays in the window from now on and is only hidden or shown, whereas
  // layOutDetails adds and removes the preset view.
  subView->setHidden(true);
  window()->contentView()->addSubview(subView);
  setUpScanToPopUp();
}

void SCScanTaskEditorController::updateOutputTypeBoxTitle() {
  auto box = typeSubView()->contentBox();
  // With the type "PDF" selected, an English title reads "Output Type (PDF)".
  box->setTitle(foundation::format("%@ (%@)", SCLocalizedString("Output Type"), selectedFileType()));
}

// ------------------------------------------------------------------ presets

void SCScanTaskEditorController::reloadPresetsPopUp() {
  // Returning early matters because the currentPreset observation can fire before the window is
  // built; there is no menu to fill then.
  if (!presetsPopUp_ || !presetManager_) return;
  const auto self = std::static_pointer_cast<foundation::Object>(shared_from_this());
  presetsMenu_->removeAllItems();
  for (const auto& preset : presetManager_->availablePresets()) {
    // A placeholder item keeps the raw name, by which it can be recognised and turned into a
    // separator when the menu opens, and carries no preset, so presetChanged ignores it.
    const bool placeholder = preset->name() == kSCMPlaceholderPresetName;
    auto item = std::make_shared<appkit::MenuItem>(placeholder ? std::string(kSCMPlaceholderPresetName) : preset->localizedName(), "");
    if (!placeholder) item->setRepresentedObject(preset);
    presetsMenu_->addItem(item);
  }
  // One more placeholder divides the presets from the four commands below.
  presetsMenu_->addItem(std::make_shared<appkit::MenuItem>(kSCMPlaceholderPresetName, ""));
  // The commands carry their own action and target. Choosing one therefore calls its method and
  // not presetChanged, which belongs to the pop-up itself.
  for (auto [title, action] : {std::pair{localizedSaveMenuItemTitle(), kSavePreset},
                               std::pair{localizedSaveAsMenuItemTitle(), kSavePresetAs},
                               std::pair{localizedRenameMenuItemTitle(), kRenamePreset},
                               std::pair{localizedDeleteMenuItemTitle(), kDeletePreset}}) {
    auto item = presetsMenu_->addItemWithTitle(title, action);
    item->setTarget(self);
  }
  // Emptying the menu lost the selection. It is restored by localised name, the same text that was
  // used as the item's title above.
  if (auto current = presetManager_->currentPreset()) presetsPopUp_->selectItemWithTitle(current->localizedName());
}

// Called for presetsMenu_, whose delegate is this controller; here the placeholder items become
// separators.
void SCScanTaskEditorController::menuNeedsUpdate(appkit::Menu& menu) { SCReplacePlaceholderPresetItems(menu); }

// Tries -1, -2 and so on until no item has that title: with "Text" and "Text-1" in the menu,
// "Text" gives "Text-2". The loop ends because the menu holds a finite number of titles. The plain
// name is not tried.
std::string SCScanTaskEditorController::revisedStringForPresetWithName(const std::string& name) const {
  const std::vector<std::string> titles = presetsPopUp_ ? presetsPopUp_->itemTitles() : std::vector<std::string>{};
  for (long n = 1;; ++n) {
    std::string candidate = foundation::format("%@-%ld", name, n);
    if (std::find(titles.begin(), titles.end(), candidate) == titles.end()) return candidate;
  }
}

// Choosing the command made "Save" the selected item of the pop-up, so the current preset has to
// be selected again afterwards.
void SCScanTaskEditorController::savePreset(const void*) {
  presetManager()->savePreset();
  reloadPresetsPopUp();
  if (auto current = presetManager()->currentPreset()) presetsPopUp_->selectItemWithTitle(current->localizedName());
}

void SCScanTaskEditorController::savePresetAs(const void*) {
  auto current = presetManager()->currentPreset();
  if (!current) return;
  auto dialog = presetTitleFetchController();
  dialog->setOperation(0);
  // Proposes a free name, so that accepting the dialog as it stands does not collide with a title
  // in the menu.
  dialog->setTitle(revisedStringForPresetWithName(current->localizedName()));
  dialog->setInvalidTitles(presetsPopUp_->itemTitles());
  // Puts the preset's name back in the pop-up before the dialog appears; otherwise "Save As" would
  // stand there as the chosen preset while the user types.
  presetsPopUp_->selectItemWithTitle(current->localizedName());
  if (dialog->showPresetTitleFetchDialog()) presetManager()->savePresetWithName(dialog->title());
  // Runs after a cancelled dialog too, which leaves the menu in step with the manager in both
  // cases.
  reloadPresetsPopUp();
}

void SCScanTaskEditorController::renamePreset(const void*) {
  auto current = presetManager()->currentPreset();
  if (!current) return;
  auto dialog = presetTitleFetchController();
  dialog->setOperation(1);
  dialog->setTitle(current->localizedName());
  // These titles include the preset's present name as well as those of the commands, since they
  // come straight from the menu.
  dialog->setInvalidTitles(presetsPopUp_->itemTitles());
  presetsPopUp_->selectItemWithTitle(current->localizedName());
  if (dialog->showPresetTitleFetchDialog()) presetManager()->renamePresetWithName(dialog->title());
  reloadPresetsPopUp();
}

// The choice of the next preset is left to the manager; the reload selects whichever one it then
// reports as current.
void SCScanTaskEditorController::deletePreset(const void*) {
  presetManager()->deletePreset();
  reloadPresetsPopUp();
}

void SCScanTaskEditorController::presetChanged(const void*) {
  auto item = presetsPopUp_->selectedItem();
  auto preset = item ? item->representedObject().objectAs<SCPScanPreset>() : nullptr;
  // Selecting goes by the internal name, not the localised title. An item without a preset leaves
  // the manager's selection as it was, and the editor is simply given the current preset again.
  if (preset) presetManager()->selectPresetWithName(preset->name());
  presetEditorController()->setEditedPreset(presetManager()->currentPreset());
}

// ------------------------------------------------------------------ output type and destinations

void SCScanTaskEditorController::formatTypeChanged(const void*) {
  // The steps build on each other: the new type decides whether the destination still fits, and
  // only then is the list rebuilt, so that its selection shows the destination that is really in
  // force.
  if (auto item = outputTypePopUp_->selectedItem())
    typeSubView()->selectTypeViewWithIdentifier(outputManager()->typeMainView()->typeSubViewIdentifierForTag(item->tag()));
  updateOutputTypeBoxTitle();
  validateCurrentDestination();
  setUpScanToPopUp();
}

void SCScanTaskEditorController::addPresetsToScanToPopUp(const std::vector<std::shared_ptr<SHPDestinationPreset>>& presets) {
  // Read once for the whole group; it cannot change while the items are being added.
  const std::string extension = selectedFileExtension();
  long added = 0;
  for (const auto& preset : presets) {
    // Null entries and destinations that do not take the selected type are left out. An
    // application that opens only images is thus missing from the list while a text format is
    // selected.
    if (!preset || !isApplicableForFileType(*preset, extension)) continue;
    auto item = std::make_shared<appkit::MenuItem>(humanReadableName(*preset), "");
    item->setImage(icon(*preset));
    item->setRepresentedObject(preset);
    scanToPopUp_->menu()->addItem(item);
    ++added;
  }
  // The separator follows only a group that added something, so an empty group leaves no double
  // line.
  if (added > 0) scanToPopUp_->menu()->addItem(appkit::MenuItem::separatorItem());
}

void SCScanTaskEditorController::setUpScanToPopUp() {
  // Before the output types are in place there is no type to offer places for.
  if (!scanToPopUp_ || !outputTypePopUp_ || outputTypePopUp_->numberOfItems() == 0) return;
  scanToPopUp_->removeAllItems();
  auto manager = destinationManager();
  // Three groups in a fixed order: the reveal presets, the custom ones and the open presets. Every
  // call filters them again by the file type selected at that moment.
  addPresetsToScanToPopUp(manager->defaultRevealPresets());
  addPresetsToScanToPopUp(manager->customPresets());
  addPresetsToScanToPopUp(manager->defaultOpenPresets());
  // This item has an action of its own and no represented preset, so it opens the panel and never
  // becomes a destination itself.
  auto other = scanToPopUp_->menu()->addItemWithTitle(SCLocalizedString("Other..."), kOpenScanToPanel);
  other->setTarget(std::static_pointer_cast<foundation::Object>(shared_from_this()));
  selectCurrentDestinationItem();
}

void SCScanTaskEditorController::selectCurrentDestinationItem() {
  if (!scanToPopUp_) return;
  // The title must come from humanReadableName, as in addPresetsToScanToPopUp, or the item would
  // not be found.
  scanToPopUp_->selectItemWithTitle(humanReadableName(*destinationManager()->currentPreset()));
}

// Replaces a destination that does not take the selected type by the manager's default. Changing
// the type can thus change the destination: an application that cannot open the new format gives
// way to the default preset.
void SCScanTaskEditorController::validateCurrentDestination() {
  auto manager = destinationManager();
  if (!isApplicableForFileType(*manager->currentPreset(), selectedFileExtension()))
    manager->setCurrentPreset(manager->defaultPreset());
}

void SCScanTaskEditorController::selectScanToDestination(const void*) {
  // The manager reports the change to its delegate, this controller, which then updates the
  // selection and the folder watch.
  if (auto preset = presetOfItem(scanToPopUp_->selectedItem())) destinationManager()->setCurrentPreset(preset);
  validateCurrentDestination();
}

// Folders, application bundles (folders too) and the desktop entries of
// applications that are no bundles (files) may be chosen.
void SCScanTaskEditorController::openScanToPanel(const void*) {
  // "Other..." has just become the selected item. Going back to the current destination first
  // means that a cancelled panel leaves the pop-up correct.
  selectCurrentDestinationItem();
  auto panel = appkit::OpenPanel::openPanel();
  panel->setCanChooseFiles(true);
  panel->setCanChooseDirectories(true);
  panel->setAllowsMultipleSelection(false);
  panel->setCanCreateDirectories(true);
  panel->setPrompt(SCLocalizedString("Choose"));
  std::weak_ptr<SCScanTaskEditorController> weak = std::static_pointer_cast<SCScanTaskEditorController>(shared_from_this());
  // The answer arrives later, perhaps after the controller is gone, hence the weak reference. The
  // panel is captured because its URLs are read only then.
  panel->beginSheetModalForWindow(window(), [weak, panel](appkit::ModalResponse response) {
    auto self = weak.lock();
    if (!self || response != appkit::kModalResponseOK || panel->URLs().empty()) return;
    self->panelDidChoose(panel->URLs().back());
  });
}

// A place that does not fit the type changes nothing: the current destination stays and an alert
// explains why.
void SCScanTaskEditorController::panelDidChoose(const foundation::Url& url) {
  const std::string extension = selectedFileExtension();
  if (sc_isApplicableDestinationForFileType(url, extension)) {
    destinationManager()->setCurrentPreset(SHPDestinationPreset::presetWithURL(url));
    return;
  }
  std::string name = foundation::FileManager::defaultManager().displayName(url.path());
  // For a desktop entry the application's own name reads better than the file's name, so it
  // replaces the display name when the registry knows a non-empty one.
  if (auto app = desktop::ApplicationRegistry::shared().applicationForDesktopFile(url.path()); app && !app->name.empty())
    name = app->name;
  auto alert = appkit::Alert::create();
  alert->setMessageText(SCLocalizedString("Choose another application"));
  alert->addButtonWithTitle(SCLocalizedString("OK"));
  alert->setInformativeText(foundation::format(
      SCLocalizedString("%@ cannot open files of the \"%@\" type. Choose another application or choose a folder to save files."),
      name, selectedFileType()));
  alert->beginSheetModalForWindow(window(), [](appkit::ModalResponse) {});
}

void SCScanTaskEditorController::destinationManagerDidUpdateAvailableDestinations(SCDestinationManager&) {
  setUpScanToPopUp();
}

// Keeps the folder watch tied to the current destination: a new folder gets its own presenter, and
// an application ends the watch, as presenterForPreset returns null for it.
void SCScanTaskEditorController::destinationManagerDidChangeCurrentDestination(SCDestinationManager& manager) {
  selectCurrentDestinationItem();
  setDestinationPresenter(presenterForPreset(manager.currentPreset()));
}

// ------------------------------------------------------------------ the destination folder on disk

std::shared_ptr<SCFilePresenter> SCScanTaskEditorController::presenterForPreset(
    const std::shared_ptr<SHPDestinationPreset>& preset) const {
  // Only folders are watched; an application's place is the registry's.
  if (!preset || preset->type() != SHPDestinationTypeSaveToFolder) return nullptr;
  return SCFilePresenter::presenterWithURL(preset->directory());
}

void SCScanTaskEditorController::setDestinationPresenter(std::shared_ptr<SCFilePresenter> presenter) {
  // Must come before the assignment, because it takes destinationPresenter_, still the old one
  // here, off the file coordinator. Passing null simply ends the watch.
  stopObservingDestination();
  destinationPresenter_ = std::move(presenter);
  startObservingDestination();
}

void SCScanTaskEditorController::startObservingDestination() {
  if (!destinationPresenter_) return;
  std::weak_ptr<SCScanTaskEditorController> weak = std::static_pointer_cast<SCScanTaskEditorController>(shared_from_this());
  // Weak as well, since the presenter holds the callbacks and would otherwise keep itself alive
  // through them.
  std::weak_ptr<SCFilePresenter> presenter = destinationPresenter_;
  // The reactions may replace the presenter, and with it these
  // observations: they run once the notice is over.
  observers_->presenterValid = destinationPresenter_->observe(
      "valid", foundation::ObservingOptions::New, [weak, presenter](const foundation::KeyValueChange&) {
        foundation::DispatchQueue::main()->async([weak, presenter] {
          auto self = weak.lock();
          auto p = presenter.lock();
          // The destination may have changed between the notice and this block. A notice from a
          // presenter that has been replaced is dropped, so it cannot act on the new folder.
          if (self && p && p == self->destinationPresenter_) self->destinationPresenterValidChanged(p->isValid());
        });
      });
  observers_->presenterURL = destinationPresenter_->observe(
      "URL", foundation::ObservingOptions::Old | foundation::ObservingOptions::New,
      [weak, presenter](const foundation::KeyValueChange& change) {
        // Both values are taken from the change while the notice is running and carried into the
        // block. Text that is no URL gives an empty optional.
        std::optional<foundation::Url> oldURL = foundation::Url::fromString(change.oldValue.stringValue());
        std::optional<foundation::Url> newURL = foundation::Url::fromString(change.newValue.stringValue());
        foundation::DispatchQueue::main()->async([weak, presenter, oldURL, newURL] {
          auto self = weak.lock();
          auto p = presenter.lock();
          if (self && p && p == self->destinationPresenter_) self->destinationPresenterURLChanged(oldURL, newURL);
        });
      });
  // Registered last, when both observations are in place, so that no change reported from here on
  // goes unheard.
  foundation::FileCoordinator::addFilePresenter(destinationPresenter_);
}

// Ends the observations before the presenter leaves the coordinator. The member itself keeps its
// value; setDestinationPresenter is what replaces it.
void SCScanTaskEditorController::stopObservingDestination() {
  observers_->presenterValid.reset();
  observers_->presenterURL.reset();
  if (destinationPresenter_) foundation::FileCoordinator::removeFilePresenter(destinationPresenter_.get());
}

void SCScanTaskEditorController::destinationPresenterValidChanged(bool valid) {
  // Only the change to invalid needs work: the sheet's destination and the task are both checked
  // again, and the list is rebuilt from the result.
  if (valid) return;
  validateCurrentDestination();
  scanTask_->validate();
  setUpScanToPopUp();
}

void SCScanTaskEditorController::destinationPresenterURLChanged(const std::optional<foundation::Url>& oldURL,
                                                                const std::optional<foundation::Url>& newURL) {
  // Without a new location there is nothing to follow.
  if (!newURL) return;
  // A folder in the trash still exists and has a URL, but counts as lost. This test comes before
  // the update below so that neither the task nor the sheet follows it there.
  if (sd_isFileInTrash(*newURL)) return destinationPresenterValidChanged(false);
  // The task's own folder moved: the task follows at once, whatever the
  // sheet ends with, so that Tolvane does not scan into a folder that is gone.
  if (oldURL && storedDestinationDirectory_ && comparablePath(*oldURL) == comparablePath(*storedDestinationDirectory_)) {
    if (auto taskPreset = scanTask_->destinationPreset()) taskPreset->setDirectory(*newURL);
    // Written immediately, so Cancel does not take this change back. The null argument means that
    // no error details are asked for.
    scanTask_->saveWorkflowAndConfigureError(nullptr);
    // Keeps the comparison working for a further move: after "Scans" became "Archive", a later
    // move of "Archive" is still recognised as the task's folder.
    storedDestinationDirectory_ = *newURL;
  }
  // The sheet's own preset follows even when the moved folder is not the one stored in the task.
  // It is altered in place and not set anew, so the list is rebuilt here to show the new name.
  destinationManager()->currentPreset()->setDirectory(*newURL);
  setUpScanToPopUp();
}

// Ends the watch as soon as the sheet closes, even if somebody still holds the controller.
void SCScanTaskEditorController::windowWillClose() { setDestinationPresenter(nullptr); }

// ------------------------------------------------------------------ details

void SCScanTaskEditorController::togglePresets(const void*) {
  // The title is computed and has no setter, so observers of this key are told by hand around the
  // change.
  willChangeValueForKey("localizedDetailsToggleButton");
  // The click has already flipped the state when the action arrives, so 1 means that the details
  // are to be shown now.
  layOutDetails(detailsToggleButton_->state() == 1);
  detailsToggleButton_->setTitle(localizedDetailsToggleButton());
  didChangeValueForKey("localizedDetailsToggleButton");
}

// Top to bottom: the general settings, the preset options, the type detail
// view and the buttons row; the window grows or shrinks below its top edge.
void SCScanTaskEditorController::layOutDetails(bool shown) {
  auto window = this->window();
  auto content = window->contentView();
  auto presetView = presetEditorController()->view();
  auto subView = typeSubView();
  const double presetHeight = presetView->frame().height();
  // With a preset view 200 points high the details take 200 + 161 - 0 = 361, and the window
  // becomes 112 + 361 + 52 = 525 points high. Folded, it is back at 164.
  const double detailsHeight = shown ? presetHeight + kTypeViewHeight - kTypeViewOverlap : 0;
  const double height = kGeneralHeight + detailsHeight + kBottomHeight;
  Rect frame = window->frame();
  // The origin is at the bottom, so keeping the top edge means moving y: with the top at 700 the
  // window starts at 536 when folded and at 175 when 525 high.
  window->setFrame(Rect(frame.minX(), frame.maxY() - height, frame.width(), height));
  const double width = content->frame().width();
  generalSettingsView_->setFrame(Rect(0, height - kGeneralHeight, width, kGeneralHeight));
  if (shown) {
    // The view is added only if it is not in the window already, as a second call with shown set
    // just lays it out again.
    if (presetView->superview() != content) content->addSubview(presetView);
    presetView->setFrame(Rect(0, height - kGeneralHeight - presetHeight, width, presetHeight));
    // Sits directly on the buttons row, from 52 to 213. The preset view above starts at 525 - 112
    // - 200 = 213 in the same example, so the two meet without a gap.
    subView->setFrame(Rect(0, kBottomHeight, width, kTypeViewHeight));
    // Gives the editor the current preset once more, so that the options just shown hold its
    // values.
    presetEditorController()->setEditedPreset(presetManager()->currentPreset());
  } else if (presetView->superview()) {
    presetView->removeFromSuperview();
  }
  subView->setHidden(!shown);
  lineSeparator_->setFrame(Rect(16, height - kGeneralHeight - 2, width - 32, 1));
  lineSeparator_->setHidden(!shown);
  content->setNeedsLayout(true);
  content->layoutSubtreeIfNeeded();
  content->setNeedsDisplay(true);
}

// ------------------------------------------------------------------ ending

void SCScanTaskEditorController::doneEditing(const void*) {
  auto current = presetManager()->currentPreset();
  // The task's scan preset is replaced only if the settings differ from the baseline taken in
  // presetManager().
  if (current && current->propertyListRepresentation() != initialScanPresetParameters_) scanTask_->setScanPreset(current);
  foundation::Dictionary parameters = outputManager()->parametersDictionary();
  // Stores the type by its key, not by its localised title. If the title has no key, the format
  // already in the parameters stays. This must precede the comparison below, or a change of type
  // alone could be missed.
  if (std::optional<std::string> key = outputManager()->typeMainView()->outputTypeKeyForLocalizedName(selectedFileType()))
    parameters.set(kCurrentSelectedFileFormat, *key);
  // The framework fills in its defaults: parameters nobody changed leave the
  // task's own dictionary in place, so an untouched task stays unmodified.
  if (parameters != initialOutputParameters_) scanTask_->setOutputPreset(parameters);
  // Unlike the two settings above, the destination is handed over without a comparison.
  scanTask_->setDestinationPreset(destinationManager()->currentPreset());
  closeWindowWithReturnCode(kSCScanTaskEditorSave);
}

// The sheet's choices are simply not handed to the task; only a followed move of its own folder
// has been saved before.
void SCScanTaskEditorController::cancelEditing(const void*) { closeWindowWithReturnCode(kSCScanTaskEditorCancel); }

// Does nothing when the window was not loaded or is not attached to a parent as a sheet. The code
// reaches whoever began the sheet as its modal response.
void SCScanTaskEditorController::closeWindowWithReturnCode(long code) {
  if (!isWindowLoaded()) return;
  auto window = this->window();
  if (auto parent = window->sheetParent()) parent->endSheet(window, static_cast<appkit::ModalResponse>(code));
}

// ------------------------------------------------------------------ dispatch

bool SCScanTaskEditorController::performAction(const std::string& action, foundation::Object* sender) {
  // Built once, on the first call, and shared by all controllers, which works because it holds
  // only names and member pointers.
  static const std::map<std::string, void (SCScanTaskEditorController::*)(const void*)> actions{
      {kTogglePresets, &SCScanTaskEditorController::togglePresets},
      {kSavePreset, &SCScanTaskEditorController::savePreset},
      {kSavePresetAs, &SCScanTaskEditorController::savePresetAs},
      {kRenamePreset, &SCScanTaskEditorController::renamePreset},
      {kDeletePreset, &SCScanTaskEditorController::deletePreset},
      {kPresetChanged, &SCScanTaskEditorController::presetChanged},
      {kFormatTypeChanged, &SCScanTaskEditorController::formatTypeChanged},
      {kSelectScanToDestination, &SCScanTaskEditorController::selectScanToDestination},
      {kOpenScanToPanel, &SCScanTaskEditorController::openScanToPanel},
      {kDoneEditing, &SCScanTaskEditorController::doneEditing},
      {kCancelEditing, &SCScanTaskEditorController::cancelEditing},
  };
  auto it = actions.find(action);
  // Names that are not in the table go to the base class, whose answer tells whether the action
  // was handled.
  if (it == actions.end()) return appkit::WindowController::performAction(action, sender);
  (this->*(it->second))(sender);
  return true;
}

// Adds the computed button title to the keys of the base class. It has a getter only;
// togglePresets announces its changes.
const foundation::KeyValueClass& SCScanTaskEditorController::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<SCScanTaskEditorController>(
      appkit::WindowController::keyValueClass(), [](auto& c) {
        c.property("localizedDetailsToggleButton", &SCScanTaskEditorController::localizedDetailsToggleButton);
      });
  return cls;
}

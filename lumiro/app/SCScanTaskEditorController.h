// The sheet in which the user edits one Scan to Computer task
// (SCScanTaskEditorController, window "ScanTaskEditor"): its scan preset, its
// output type with the type's options, and where the output files go. The
// task's destination folder is watched while the sheet is up: a folder moved
// or renamed is followed at once, one moved into the Trash gives way to the
// default folder.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appkit/box.h"
#include "appkit/button.h"
#include "appkit/menu.h"
#include "appkit/pop_up_button.h"
#include "appkit/view.h"
#include "appkit/window_controller.h"
#include "foundation/key_value.h"
#include "foundation/url.h"
#include "foundation/value.h"
#include "lumiro/app/SCDestinationManager.h"

class SCFilePresenter;
class SCPPresetManager;
class SCPScanPreset;
class SCPresetEditorController;
class SCPresetTitleFetchWindowController;
class SCScanWorkflow;
class SHPDestinationPreset;
class SOMainController;
class SOTypeSubView;

// Return codes of the sheet.
inline constexpr long kSCScanTaskEditorSave = 1;
inline constexpr long kSCScanTaskEditorCancel = 0;

// Contract.
// - Made for one task; the caller runs window() as a sheet (on the main
//   window) and gets 1 (Save) or 0 (Cancel). Save has handed the task its
//   new presets (the task's setters decide whether it counts as modified);
//   saving it and configuring Tolvane is the caller's. Cancel leaves the task
//   alone. Afterwards the caller reads scanTask() and lets the editor go.
// - One exception to "Cancel touches nothing": when the task's stored
//   destination folder is moved or renamed while the sheet is up, the task
//   takes the new folder and is saved and configured at once.
// - The caller may end an open sheet as Cancel (closeWindowWithReturnCode(0)),
//   for instance when the selected scanner changes.
// - Observable: "localizedDetailsToggleButton" (announced after every toggle).
// - Main thread only.
class SCScanTaskEditorController : public appkit::WindowController,
                                   public appkit::MenuDelegate,
                                   public SCDestinationManagerDelegate {
 public:
  // An editor for the task, or nullptr when there is none.
  static std::shared_ptr<SCScanTaskEditorController> scanTaskEditorControllerWithTask(
      const std::shared_ptr<SCScanWorkflow>& task);
  explicit SCScanTaskEditorController(std::shared_ptr<SCScanWorkflow> task);
  ~SCScanTaskEditorController() override;

  const std::shared_ptr<SCScanWorkflow>& scanTask() const { return scanTask_; }
  // Each made on first use.
  std::shared_ptr<SCPPresetManager> presetManager();
  std::shared_ptr<SCDestinationManager> destinationManager();
  std::shared_ptr<SCPresetEditorController> presetEditorController();
  std::shared_ptr<SOMainController> outputManager();
  std::shared_ptr<SCPresetTitleFetchWindowController> presetTitleFetchController();

  // The output framework's type detail view.
  std::shared_ptr<SOTypeSubView> typeSubView();
  // The localized name of the selected output type.
  std::string selectedFileType() const;
  const foundation::Dictionary& initialScanPresetParameters() const { return initialScanPresetParameters_; }
  const std::shared_ptr<SCFilePresenter>& destinationPresenter() const { return destinationPresenter_; }
  void setDestinationPresenter(std::shared_ptr<SCFilePresenter> presenter);

  // Outlets (valid once the window is loaded).
  std::shared_ptr<appkit::PopUpButton> presetsPopUp() const { return presetsPopUp_; }
  std::shared_ptr<appkit::Menu> presetsMenu() const { return presetsMenu_; }
  std::shared_ptr<appkit::PopUpButton> scanToPopUp() const { return scanToPopUp_; }
  std::shared_ptr<appkit::PopUpButton> outputTypePopUp() const { return outputTypePopUp_; }
  std::shared_ptr<appkit::Box> lineSeparator() const { return lineSeparator_; }
  std::shared_ptr<appkit::Button> detailsToggleButton() const { return detailsToggleButton_; }
  std::shared_ptr<appkit::View> generalSettingsView() const { return generalSettingsView_; }
  std::shared_ptr<appkit::Button> saveButton() const { return saveButton_; }
  std::shared_ptr<appkit::Button> cancelButton() const { return cancelButton_; }

  // Texts of the layout.
  std::string localizedSaveMenuItemTitle() const;
  std::string localizedSaveAsMenuItemTitle() const;
  std::string localizedRenameMenuItemTitle() const;
  std::string localizedDeleteMenuItemTitle() const;
  std::string localizedPresetsLabel() const;
  std::string localizedOutputTypeLabel() const;
  std::string localizedScanToLabel() const;
  std::string localizedSaveButtonTitle() const;
  std::string localizedCancelButtonTitle() const;
  std::string localizedPresetsPopUpTooltip() const;
  std::string localizedOutputTypeTooltip() const;
  std::string localizedScanToTooltip() const;
  std::string localizedDetailsToggleButton() const;

  // ---- Actions of the layout
  void togglePresets(const void* sender = nullptr);
  void savePreset(const void* sender = nullptr);
  void savePresetAs(const void* sender = nullptr);
  void renamePreset(const void* sender = nullptr);
  void deletePreset(const void* sender = nullptr);
  void presetChanged(const void* sender = nullptr);
  void formatTypeChanged(const void* sender = nullptr);
  void selectScanToDestination(const void* sender = nullptr);
  void openScanToPanel(const void* sender = nullptr);
  void doneEditing(const void* sender = nullptr);
  void cancelEditing(const void* sender = nullptr);

  // ---- Steps
  void updateOutputTypeBoxTitle();
  void setUpScanToPopUp();
  void validateCurrentDestination();
  // The name followed by "-1", "-2", ... until no item of the presets pop-up
  // has that title.
  std::string revisedStringForPresetWithName(const std::string& name) const;
  // Ends the sheet with the code, when the window is a sheet.
  void closeWindowWithReturnCode(long code);

  // appkit::MenuDelegate: placeholder items of the presets menu become separators.
  void menuNeedsUpdate(appkit::Menu& menu) override;
  // SCDestinationManagerDelegate
  void destinationManagerDidUpdateAvailableDestinations(SCDestinationManager& manager) override;
  void destinationManagerDidChangeCurrentDestination(SCDestinationManager& manager) override;

  bool performAction(const std::string& action, foundation::Object* sender) override;
  const foundation::KeyValueClass& keyValueClass() const override;

 protected:
  void loadWindow() override;

 private:
  struct Observers;
  void awakeFromNib();
  void initializeUI();
  // The available presets whose scan settings are those of the preset.
  std::vector<std::string> matchingPresetNames(const std::shared_ptr<SCPScanPreset>& preset) const;
  std::shared_ptr<SCFilePresenter> presenterForPreset(const std::shared_ptr<SHPDestinationPreset>& preset) const;
  void addPresetsToScanToPopUp(const std::vector<std::shared_ptr<SHPDestinationPreset>>& presets);
  void selectCurrentDestinationItem();
  // What the open panel gave: the new destination, or the alert when it
  // cannot take files of the selected type.
  void panelDidChoose(const foundation::Url& url);
  void reloadPresetsPopUp();
  void startObservingDestination();
  void stopObservingDestination();
  void destinationPresenterValidChanged(bool valid);
  void destinationPresenterURLChanged(const std::optional<foundation::Url>& oldURL,
                                      const std::optional<foundation::Url>& newURL);
  void windowWillClose();
  void layOutDetails(bool shown);
  std::string selectedFileExtension() const;

  std::shared_ptr<SCScanWorkflow> scanTask_;
  std::shared_ptr<SCPPresetManager> presetManager_;
  std::shared_ptr<SCDestinationManager> destinationManager_;
  std::shared_ptr<SCPresetEditorController> presetEditorController_;
  std::shared_ptr<SOMainController> outputManager_;
  std::shared_ptr<SCPresetTitleFetchWindowController> presetTitleFetchController_;
  foundation::Dictionary initialScanPresetParameters_;
  foundation::Dictionary initialOutputParameters_;
  std::optional<foundation::Url> storedDestinationDirectory_;
  std::shared_ptr<SCFilePresenter> destinationPresenter_;
  std::unique_ptr<Observers> observers_;

  std::shared_ptr<appkit::PopUpButton> presetsPopUp_, scanToPopUp_, outputTypePopUp_;
  std::shared_ptr<appkit::Menu> presetsMenu_;
  std::shared_ptr<appkit::Box> lineSeparator_;
  std::shared_ptr<appkit::Button> detailsToggleButton_, saveButton_, cancelButton_;
  std::shared_ptr<appkit::View> generalSettingsView_;
};

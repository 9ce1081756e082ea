// The scan settings sheet (SCScanSettingsController, window
// "ScanSettingsEditor"): the options of the preset manager's current preset
// in the regular preset editor, the preset pop-up, the preset commands (Save,
// Save As…, Rename…, Delete) and Done (keep the changes) or Cancel (revert).
#pragma once

#include <memory>
#include <string>

#include "appkit/button.h"
#include "appkit/menu.h"
#include "appkit/pop_up_button.h"
#include "appkit/text_field.h"
#include "appkit/window_controller.h"
#include "foundation/key_value.h"
#include "foundation/value.h"
#include "lumiro/app/SCPlainViews.h"
#include "lumiro/app/SCPresetEditorController.h"
#include "lumiro/app/SCPresetTitleFetchWindowController.h"
#include "scancapture/SCPPresetManager.h"

// Tags of the commands menu's items.
inline constexpr long kSCSavePresetItemTag = 1;
inline constexpr long kSCSavePresetAsItemTag = 2;
inline constexpr long kSCRenamePresetItemTag = 3;
inline constexpr long kSCDeletePresetItemTag = 4;

// Contract.
// - create() gives nullptr without a preset manager or without capabilities
//   (no current scanner); no window is made then.
// - The editor follows the manager's current preset for the controller's life.
// - Done and Cancel order the window out and end its sheet with 1 or 0 when
//   it is one; cancelEditing() also resets the preset when the window is no
//   longer shown.
// - Main thread only.
class SCScanSettingsController : public appkit::WindowController, public appkit::MenuDelegate {
 public:
  static std::shared_ptr<SCScanSettingsController> create(const std::shared_ptr<SCPPresetManager>& presetManager,
                                                          const foundation::Dictionary& deviceCapabilities);
  ~SCScanSettingsController() override;

  const std::shared_ptr<SCPPresetManager>& presetManager() const { return presetManager_; }
  const foundation::Dictionary& deviceCapabilities() const { return deviceCapabilities_; }
  const std::shared_ptr<SCPresetEditorController>& presetEditorController();
  // The name dialog, made on first use and reused; tests answer it through
  // its own controls.
  const std::shared_ptr<SCPresetTitleFetchWindowController>& presetTitleFetchController();

  static std::string localizedSaveMenuItemTitle();
  static std::string localizedSaveAsMenuItemTitle();
  static std::string localizedRenameMenuItemTitle();
  static std::string localizedDeleteMenuItemTitle();
  static std::string localizedDoneButton();
  static std::string localizedCancelButton();
  static std::string localizedPresetLabel();
  static std::string localizedPresetPopUpTooltip();
  static std::string localizedPresetSettingsPopUpTooltip();

  void savePreset(foundation::Object* sender = nullptr);
  void savePresetAs(foundation::Object* sender = nullptr);
  void renamePreset(foundation::Object* sender = nullptr);
  void deletePreset(foundation::Object* sender = nullptr);
  void doneEditing(foundation::Object* sender = nullptr);
  void cancelEditing(foundation::Object* sender = nullptr);
  void closeWindowWithReturnCode(int returnCode);
  // The first of name-1, name-2, … that no available preset is called.
  std::string revisedStringForPresetWithName(const std::string& name) const;

  // MenuDelegate of the preset menu.
  void menuNeedsUpdate(appkit::Menu& menu) override;

  // Outlets.
  std::shared_ptr<SCIntrinsicContentSizeDetectedView> presetView() const { return presetView_; }
  std::shared_ptr<SCIntrinsicContentSizeDetectedView> buttonsView() const { return buttonsView_; }
  std::shared_ptr<appkit::PopUpButton> presetPopUp() const { return presetPopUp_; }
  std::shared_ptr<appkit::PopUpButton> commandsPopUp() const { return commandsPopUp_; }
  std::shared_ptr<appkit::Button> doneButton() const { return doneButton_; }
  std::shared_ptr<appkit::Button> cancelButton() const { return cancelButton_; }

  bool performAction(const std::string& action, foundation::Object* sender) override;

 protected:
  void loadWindow() override;

 private:
  SCScanSettingsController(std::shared_ptr<SCPPresetManager> presetManager, foundation::Dictionary capabilities);
  void currentPresetDidChange();
  void refreshPresetPopUp();
  void presetChosen();
  void fitWindowToEditor();
  std::vector<std::string> availablePresetTitles() const;

  std::shared_ptr<SCPPresetManager> presetManager_;
  foundation::Dictionary deviceCapabilities_;
  std::shared_ptr<SCPresetEditorController> presetEditorController_;
  std::shared_ptr<SCPresetTitleFetchWindowController> presetTitleFetchController_;
  foundation::KeyValueObservation currentPresetObservation_, availablePresetsObservation_, editorHeightObservation_;

  std::shared_ptr<SCIntrinsicContentSizeDetectedView> presetView_, buttonsView_;
  std::shared_ptr<appkit::PopUpButton> presetPopUp_, commandsPopUp_;
  std::shared_ptr<appkit::Button> doneButton_, cancelButton_;
};

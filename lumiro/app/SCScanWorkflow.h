// A Scan to Computer task of a scanner: its scan, output and destination
// presets, its task file in the app-group folder that Lumiro and Tolvane
// share, the hand-off of configure and test requests to Tolvane, the
// migration of old task folders and the conversion of old workflow packages.
// Main thread only (the resource tables load once, safe against concurrent
// first use). Shared by Lumiro and Tolvane; no user-interface code.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "automator/SCAutomatorWorkflow.h"
#include "foundation/error.h"
#include "foundation/key_value.h"
#include "foundation/url.h"
#include "foundation/value.h"
#include "lumiro/app/SCScanWorkflowErrors.h"
#include "lumiro/app/SHPDestinationPreset.h"

namespace foundation {
class Bundle;
}
class SCPScanDevice;
class SCPScanPreset;

// The app-group identifier of the folder both programs share.
inline constexpr const char* kSCScanToComputerAppGroupIdentifier = "Q7XM3KD2VA.ScanToComputerAppGroup";
// Keys of a task file (and of a factory file).
inline constexpr const char* kSCScanPresetKey = "ScanPreset";
inline constexpr const char* kSCOutputPresetKey = "OutputPreset";
inline constexpr const char* kSCDestinationPresetKey = "DestinationPreset";
// The prefix a device folder name drops unless a folder with it exists.
inline constexpr const char* kSCDeviceFolderPrefix = "QX ";

// The image a task's row shows while an old workflow package is around.
inline constexpr const char* kSCCautionImageName = "Caution";

// Action bundle identifiers and parameter keys of old workflows.
inline constexpr const char* kSCScanActionBundleID = "com.qx.Automator.Scan_Items_from_QX_Devices";
inline constexpr const char* kSCOpenFinderItemsActionBundleID = "com.apple.Automator.OpenFinderItems";
inline constexpr const char* kSCMoveFilesActionBundleID = "com.apple.Automator.MoveFiles";
inline constexpr const char* kSCScaleImageActionBundleID = "com.apple.Automator.ScaleImage";
inline constexpr const char* kSCScanActionParametersKey = "ScanActionParameters";
inline constexpr const char* kSCChangeTypeActionParametersKey = "ChangeTypeActionParameters";
inline constexpr const char* kSCAppPathKey = "appPath";
inline constexpr const char* kSCToDirectoryKey = "toDirectory";
inline constexpr const char* kSCScaleMethodKey = "scaleMethod";
inline constexpr const char* kSCPercentageValueKey = "percentageValue";

// Observable: "installed" and "hasAutomatorWorkflowRepresentation" (announced
// around every write and removal), "scanPreset", "outputPreset",
// "destinationPreset", "modified", and "original" (affected by the presets).
class SCScanWorkflow : public foundation::Object {
 public:
  // ---- Creation ----

  // A task, or nullptr (logged) when an ID is missing or the device lacks a
  // model name, serial number (the empty string counts) or URI.
  static std::shared_ptr<SCScanWorkflow> workflowWithActionID(const std::optional<std::string>& actionID,
                                                              const std::optional<std::string>& shortcutNameID,
                                                              const std::shared_ptr<SCPScanDevice>& device);
  // The factory task of the action: presets from the factory file only.
  static std::shared_ptr<SCScanWorkflow> originalWorkflowWithActionID(const std::optional<std::string>& actionID,
                                                                      const std::shared_ptr<SCPScanDevice>& device);
  SCScanWorkflow(std::string actionID, std::string shortcutNameID, std::shared_ptr<SCPScanDevice> device);
  ~SCScanWorkflow() override;

  // ---- Locations and tables (class) ----

  // The bundle that holds this code: resources, tables, string table and Tolvane.
  static std::shared_ptr<foundation::Bundle> bundle();
  // <app-group container>/Library/Application Support
  static foundation::Url groupContainerApplicationSupportDirectoryURL();
  // ... + "QX/ScanShortcuts/"
  static foundation::Url installedWorkflowsContainerURL();
  // ... + "Orvan-Kovash/ScanShortcuts/" of the group folder, and of the
  // user's own Application Support folder.
  static foundation::Url legacyInstalledWorkflowsContainerURL();
  static foundation::Url legacyUserInstalledWorkflowsContainerURL();
  // The task root + name (one path component; see deviceDirectoryName).
  static foundation::Url installationDirectoryURLWithDirectoryName(const std::string& name);
  // The device folder name: "model#serial", each part made safe as part of
  // one path component ("/" and NUL become "_", a part "." or ".." becomes
  // "_" or "__"; every other name stays byte for byte), then the "QX " rule:
  // the name without its leading "QX " unless a folder of the full name
  // exists under the task root.
  static std::string deviceDirectoryName(const std::string& modelName, const std::string& serialNumber);
  // Bundle folder + "Contents/Helpers/Tolvane.app".
  static foundation::Url premiumEventHandlerURL();
  static const foundation::Dictionary& actionIDToWorkflowNameMap();
  static const foundation::Dictionary& shortcutNameIDToWorkflowIDMap();
  static const foundation::Dictionary& workflowNameToActionsBundleIDMap();

  // ---- Identity and derived values ----

  const std::string& actionID() const { return actionID_; }
  const std::string& shortcutNameID() const { return shortcutNameID_; }
  const std::shared_ptr<SCPScanDevice>& scanDevice() const { return device_; }
  const std::optional<std::string>& workflowName() const;
  std::optional<std::string> name() const;
  foundation::Url installationDirectoryURL() const;
  std::optional<foundation::Url> customWorkflowURL() const;
  std::optional<foundation::Url> factoryWorkflowURL() const;
  bool isInstalled() const;
  bool isWorkflowExists() const;
  bool isOriginal() const;

  // ---- Presets (loaded on first read; setting none drops the cache) ----

  std::shared_ptr<SCPScanPreset> scanPreset();
  void setScanPreset(std::shared_ptr<SCPScanPreset> preset);
  std::optional<foundation::Dictionary> outputPreset();
  void setOutputPreset(std::optional<foundation::Dictionary> preset);
  std::shared_ptr<SHPDestinationPreset> destinationPreset();
  void setDestinationPreset(std::shared_ptr<SHPDestinationPreset> preset);
  // The destination as stored in the task file or factory file, ignoring the cache.
  std::shared_ptr<SHPDestinationPreset> destinationPresetWithCurrentSettings() const;
  // The task file's dictionary (an old package is converted when there is
  // none); the factory file's with its "ScanPreset" normalised; the dictionary
  // a save writes.
  std::optional<foundation::Dictionary> customScanWorkflowDictionaryRepresentation() const;
  std::optional<foundation::Dictionary> factoryScanWorkflowDictionaryRepresentation() const;
  foundation::Dictionary dictionaryRepresentation();
  bool isModified() const { return modified_; }
  void setModified(bool modified);
  // Equal presets (identity fields take no part).
  bool isEqual(SCScanWorkflow& other);

  // ---- Operations ----

  bool saveWorkflowError(foundation::Error* error = nullptr);
  bool saveWorkflowAndConfigureError(foundation::Error* error = nullptr);
  bool restoreWorkflowAndReturnError(foundation::Error* error = nullptr);
  bool prepareForEditingError(foundation::Error* error = nullptr);
  bool executeError(foundation::Error* error = nullptr);
  void validate();

  // The "qxevent" URL for the device and the action with parameters.
  std::optional<foundation::Url> actionURLWithParameters(const foundation::Dictionary& parameters) const;

  // ---- Migration and conversion of old task folders and workflows ----

  static void collectScanTasks();
  static void convertAutomatorWorkflows();
  static void convertAutomatorWorkflowAtURL(const foundation::Url& packageURL);
  static std::optional<SCAutomatorWorkflow> workflowWithContentOfURL(const foundation::Url& url);
  static std::optional<foundation::Dictionary> scanPresetDictionaryRepFromAutomatorWorkflow(const SCAutomatorWorkflow& w);
  static std::optional<foundation::Dictionary> outputPresetDictionaryRepFromAutomatorWorkflow(const SCAutomatorWorkflow& w);
  static std::optional<foundation::Dictionary> destinationPresetDictionaryRepFromAutomatorWorkflow(const SCAutomatorWorkflow& w);
  static std::optional<foundation::Dictionary> openInAppActionDictionaryRepFromAutomatorWorkflow(const SCAutomatorWorkflow& w);
  static std::optional<foundation::Dictionary> moveFilesActionDictionaryRepFromAutomatorWorkflow(const SCAutomatorWorkflow& w);
  static std::optional<foundation::Dictionary> parametersOfActionWithBundleID(const std::string& bundleID,
                                                                             const SCAutomatorWorkflow& w);
  static bool isValidAutomatorWorkflow(const SCAutomatorWorkflow& w, const std::string& defaultWorkflowName);
  static bool isConvertibleAutomatorAction(const SCAutomatorAction& action);

  // Old workflow packages of the task (none without workflow name).
  std::optional<foundation::Url> automatorWorkflowInstallURL() const;
  std::optional<foundation::Url> legacyAutomatorWorkflowInstallURL() const;
  std::optional<foundation::Url> actualAutomatorWorkflowInstallURL() const;
  bool hasAutomatorWorkflowRepresentation() const;
  bool removeAutomatorWorkflowAndReturnError(foundation::Error* error = nullptr);
  bool openInAutomatorError(foundation::Error* error = nullptr);

  // ---- Row values of the task list (observable, as the keys "isLeaf",
  // "canRestore", "canTest", "canEdit" and "icon")

  bool isLeaf() const { return true; }
  // Not the factory settings, or an old workflow package still around.
  bool canRestore() const { return !isOriginal() || hasAutomatorWorkflowRepresentation(); }
  bool canTest() const { return true; }
  bool canEdit() const { return true; }
  // kSCCautionImageName while an old workflow package is around, else none.
  std::optional<std::string> icon() const;

  std::string description() const override;
  const foundation::KeyValueClass& keyValueClass() const override;

 private:
  void dropCachedPresets();
  bool openWithTolvane(const foundation::Dictionary& parameters, foundation::Error* error,
                       SCScanWorkflowErrorCode code, const std::string& titleKey, const std::string& textKey);

  std::string actionID_;
  std::string shortcutNameID_;
  std::shared_ptr<SCPScanDevice> device_;
  mutable std::optional<std::optional<std::string>> workflowName_;  // outer: not yet looked up
  // Held values; none means not loaded (or dropped), and the next read loads.
  std::shared_ptr<SCPScanPreset> scanPreset_;
  std::optional<foundation::Dictionary> outputPreset_;
  std::shared_ptr<SHPDestinationPreset> destinationPreset_;
  bool modified_ = false;
};

// A group of a scanner's tasks, as the task list shows them.
class SCScanWorkflowGroup : public foundation::Object {
 public:
  // nullptr when the name ID is missing or there are no tasks.
  static std::shared_ptr<SCScanWorkflowGroup> groupWithNameID(
      const std::optional<std::string>& nameID, const std::vector<std::shared_ptr<SCScanWorkflow>>& workflows);
  SCScanWorkflowGroup(std::string nameID, std::vector<std::shared_ptr<SCScanWorkflow>> workflows);

  static const foundation::Dictionary& groupNameIDToGroupNameMap();

  const std::string& groupNameID() const { return groupNameID_; }
  const std::vector<std::shared_ptr<SCScanWorkflow>>& workflows() const { return workflows_; }
  // The group name key's text in "ScanShortcuts"; none for an unknown ID.
  std::optional<std::string> name() const;
  // The path of the image resource "Computer", looked up on every read.
  std::string iconPath() const;

  // Row values of the task list (observable keys "isLeaf", "canRestore",
  // "canTest", "canEdit", "icon", with "name" and "workflows").
  bool isLeaf() const { return false; }
  bool canRestore() const { return false; }
  bool canTest() const { return false; }
  bool canEdit() const { return false; }

  std::string description() const override;
  const foundation::KeyValueClass& keyValueClass() const override;

 private:
  std::string groupNameID_;
  std::vector<std::shared_ptr<SCScanWorkflow>> workflows_;
};

// The shortcuts of one device: its own folder of workflow copies,
//   <Application Support>/Orvan-Kovash/ScanShortcuts/<model>#<serial>
// filled from Veskit 3's workflows with those of the device's model that it
// lacks (an existing copy, which the user may have edited, is never
// replaced), and, in Harrowel's build, running the shortcut of a scan event.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/error.h"
#include "foundation/value.h"
#include "legacyshortcuts/KWBBuild.h"
#include "legacyshortcuts/QXScanWorkflow.h"

// The folder that holds the device folders.
std::string KWBScanShortcutsFolder();
// "<model>#<serial>" made one path component: "/" and NUL become "_".
// Nothing when the name would be longer than 255 bytes. Every device folder
// name is made here, so none can leave the shortcuts folder.
std::optional<std::string> KWBDeviceFolderName(const std::string& modelName, const std::string& serialNumber);
// The device's folder; nothing when its name cannot be made.
std::optional<std::string> KWBDeviceWorkflowsFolder(const std::string& modelName, const std::string& serialNumber);
// A file-system failure (kCocoaErrorDomain) of the copy step as the library
// reports it: a KWBErrorDomain error of the same code, with the texts of
// 512 (and, for a folder that cannot be made, 513, naming the folder).
foundation::Error KWBCopyStepError(const foundation::Error& failure, const std::string& folder, bool creatingFolder);
// The folder Veskit 3's workflows come from: its application's
// "Contents/Workflows", else the machine's Image Capture support folder;
// nothing when neither exists.
std::optional<std::string> KWBWorkflowSourceFolder();

// Contract: main thread only.
class KWBDeviceWorkflowsManager {
 public:
  // With all four strings (and a device folder name that can be made),
  // stores them and copies the workflows at once; a copy failure is handed
  // out through error and the manager returned all the same. Otherwise no
  // manager, and error 3 (COPY_WORKFLOWS texts).
  static std::shared_ptr<KWBDeviceWorkflowsManager> initWithDeviceURI(const std::optional<std::string>& deviceURI,
                                                                      const std::optional<std::string>& modelName,
                                                                      const std::optional<std::string>& serialNumber,
                                                                      const std::optional<std::string>& connectionType,
                                                                      foundation::Error* error = nullptr);

  // Makes the model's information the current one (clears it for a model
  // without) and copies its missing workflows; the first failure ends it.
  std::optional<foundation::Error> copyWorkflows();
  // False for no path; true when something is there already; otherwise
  // makes the folder and its missing parents.
  static bool createDirectory(const std::optional<std::string>& path, foundation::Error* error = nullptr);
  // True when the shortcut information has an entry for the model.
  static bool isKWBSupportedDevice(const std::optional<std::string>& modelName);

  const std::string& copiedWorkflowsPath() const { return copiedWorkflowsPath_; }
  void setCopiedWorkflowsPath(const std::string& path) { copiedWorkflowsPath_ = path; }
  const std::string& deviceURI() const { return deviceURI_; }
  void setDeviceURI(const std::string& deviceURI) { deviceURI_ = deviceURI; }
  const std::string& modelName() const { return modelName_; }
  void setModelName(const std::string& modelName) { modelName_ = modelName; }
  const std::string& serialNumber() const { return serialNumber_; }
  void setSerialNumber(const std::string& serialNumber) { serialNumber_ = serialNumber; }
  const std::string& connectionType() const { return connectionType_; }
  void setConnectionType(const std::string& connectionType) { connectionType_ = connectionType; }

#if defined(KWB_BUILD_HARROWEL)
  // Runs the shortcut of the properties' "scanActionID" with the properties
  // (plus "deviceURI", "modelName" and, where the model overrides output
  // types, "OutputType") as its parameters; nothing once it is launched.
  std::optional<foundation::Error> executeScanEventWithProperties(const foundation::Dictionary& properties);
  // The workflow of the action ID in the folder (as named, else the ".app"
  // of the same base name): error 1 without a name for the ID, 2 when
  // neither is there, 3 when no workflow can be made.
  static std::shared_ptr<QXScanWorkflow> scanWorkflowForScanID(const std::optional<std::string>& actionID,
                                                               const std::optional<std::string>& folder,
                                                               foundation::Error* error = nullptr);
#endif

 private:
  std::string deviceURI_;
  std::string modelName_;
  std::string serialNumber_;
  std::string connectionType_;
  std::string copiedWorkflowsPath_;
};

// Device workflow folders: their names, the copy step and, in Harrowel's
// build, the shortcut of a scan event.
#include "legacyshortcuts/KWBDeviceWorkflowsManager.h"

#include <set>
#include <vector>

#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "foundation/standard_paths.h"
#include "legacyshortcuts/KWBErrors.h"
#include "legacyshortcuts/KWBUtils.h"
#include "legacyshortcuts/SSFInterfaceObject.h"

using foundation::Dictionary;

namespace {

// Compared with std::string::size(), so it counts bytes: a name with accented letters reaches it
// with fewer characters.
constexpr std::size_t kMaxFileNameBytes = 255;

// Because a dangling link counts too, copyWorkflows never writes in the place of one that the user
// left in the device folder.
bool itemExists(const std::string& path) {
  // A symbolic link counts, whatever it points at.
  return foundation::FileManager::defaultManager().attributesOfItem(path).has_value();
}

// The names of the current model's workflows, as the build looks them up.
std::set<std::string> wantedWorkflowNames() {
  std::set<std::string> names;
  auto& shared = SSFInterfaceObject::sharedSSFInterfaceObject();
  // Read from the shared object, so the caller has to make the model's information current first,
  // as copyWorkflows does. Without information, or without the mapper in it, the set is empty and
  // nothing gets copied.
  auto information = shared.scanShortcutsInfoDic();
  const Dictionary* mapper = information ? information->get("ScanIDToWorkflowIDMapper").dictionary() : nullptr;
  if (!mapper) return names;
  for (const auto& [scanID, workflowID] : *mapper) {
#if defined(KWB_BUILD_BRANNOCK)
    (void)workflowID;
    // This build looks a name up by the mapper's key, the scan ID; the other build uses the
    // mapper's value instead.
    auto name = shared.workflowNameForScanID(scanID);
#else
    (void)scanID;
    const std::string* id = workflowID.string();
    auto name = id ? shared.workflowNameForScanActionID(*id) : std::nullopt;
#endif
    // Several IDs may lead to one workflow; the set keeps its name once.
    if (name) names.insert(*name);
  }
  return names;
}

}  // namespace

// The texts depend on the code and on the step: a missing permission gets title and description
// only while the folder is being made. The same code from copying an item falls through to the
// last line and carries no texts.
foundation::Error KWBCopyStepError(const foundation::Error& failure, const std::string& folder, bool creatingFolder) {
  const std::int64_t code = failure.code();
  if (code == foundation::kFileWriteUnknownError) return KWBError(code, "ERROR", "ERROR_UNKNOWN_DESC");
  if (code == foundation::kFileWriteNoPermissionError && creatingFolder) {
    foundation::Error error = KWBError(code, "ERROR_CREATING_DIR_TITLE");
    // Set here rather than through KWBError's description key, because the text needs the folder's
    // path filled in first.
    error.userInfo().set(KWBErrorDesc, KWBFormatWithValue(KWBLocalizedString("ERROR_CREATING_DIR_DESC"), folder));
    return error;
  }
  return KWBError(code);
}

std::string KWBScanShortcutsFolder() {
  return foundation::standard_paths::applicationSupportDirectory() + "/Orvan-Kovash/ScanShortcuts";
}

std::optional<std::string> KWBDeviceFolderName(const std::string& modelName, const std::string& serialNumber) {
  std::string name = modelName + "#" + serialNumber;
  // Checked before the replacement below, which swaps byte for byte and so keeps the length. A
  // model of 200 bytes, "#" and a serial number of 54 make 255 and pass; one byte more gives
  // nothing.
  if (name.size() > kMaxFileNameBytes) return std::nullopt;
  // For example, "MX/20" with "A1" becomes "MX_20#A1". The "#" is there even when both strings are
  // empty, so the name is never empty, "." or "..".
  for (char& c : name)
    if (c == '/' || c == '\0') c = '_';
  return name;
}

std::optional<std::string> KWBDeviceWorkflowsFolder(const std::string& modelName, const std::string& serialNumber) {
  auto name = KWBDeviceFolderName(modelName, serialNumber);
  if (!name) return std::nullopt;
  return KWBScanShortcutsFolder() + "/" + *name;
}

std::optional<std::string> KWBWorkflowSourceFolder() {
  auto& files = foundation::FileManager::defaultManager();
  // The order is the preference: the first folder that exists wins, even if it holds no workflow,
  // and the two are never merged.
  for (const char* folder : {"/Applications/Orvan-Kovash/Veskit 3.app/Contents/Workflows/",
                             "/Library/Image Capture/Support/Orvan-Kovash/Workflows/"}) {
    std::string path = foundation::standard_paths::systemPath(folder);
    if (files.isDirectory(path)) return path;
  }
  return std::nullopt;
}

std::shared_ptr<KWBDeviceWorkflowsManager> KWBDeviceWorkflowsManager::initWithDeviceURI(
    const std::optional<std::string>& deviceURI, const std::optional<std::string>& modelName,
    const std::optional<std::string>& serialNumber, const std::optional<std::string>& connectionType,
    foundation::Error* error) {
  // The folder name is tried here as well, so that a manager is made only for a device whose
  // folder can be named.
  if (!deviceURI || !modelName || !serialNumber || !connectionType ||
      !KWBDeviceFolderName(*modelName, *serialNumber)) {
    foundation::setError(error, KWBError(kKWBCreateFailedError, "COPY_WORKFLOWS_TITLE", "COPY_WORKFLOWS_DESC"));
    return nullptr;
  }
  auto manager = std::make_shared<KWBDeviceWorkflowsManager>();
  manager->deviceURI_ = *deviceURI;
  manager->modelName_ = *modelName;
  manager->serialNumber_ = *serialNumber;
  manager->connectionType_ = *connectionType;
  // By the time a file operation can fail, copyWorkflows has stored the folder's path, so the
  // manager can still run shortcuts copied earlier. Callers have to look at the error even when
  // they get a manager.
  if (auto failure = manager->copyWorkflows()) foundation::setError(error, *failure);
  return manager;
}

std::optional<foundation::Error> KWBDeviceWorkflowsManager::copyWorkflows() {
  auto destination = KWBDeviceWorkflowsFolder(modelName_, serialNumber_);
  // Needed although initWithDeviceURI checks too: the setters can change the model or serial
  // number before a later call.
  if (!destination) return KWBError(kKWBCreateFailedError, "COPY_WORKFLOWS_TITLE", "COPY_WORKFLOWS_DESC");
  copiedWorkflowsPath_ = *destination;
  auto& files = foundation::FileManager::defaultManager();
  std::vector<foundation::DirectoryEntry> entries;
  // Without a source folder, or when it cannot be listed, the list stays empty: the device folder
  // is still made and no error is returned.
  if (auto source = KWBWorkflowSourceFolder())
    if (auto listed = files.contentsOfDirectory(*source, true)) entries = std::move(*listed);

  // A model without information copies nothing: another model's
  // workflows do not belong in its folder.
  auto& shared = SSFInterfaceObject::sharedSSFInterfaceObject();
  if (auto information = SSFInterfaceObject::scanShortcutsInformationForModelName(modelName_))
    shared.setScanShortcutsInfoDic(information);
  else
    shared.clearScanShortcutsInfoDic();
  // Has to follow the switch of the shared information above, or the names would be those of the
  // model used before.
  const std::set<std::string> wanted = wantedWorkflowNames();
  // These point into entries, which must not change until the copy loop is over.
  std::vector<const foundation::DirectoryEntry*> selected;
  for (const auto& entry : entries) {
    const std::string extension = foundation::path::pathExtension(entry.name);
    if (entry.name.empty() || entry.name.front() == '.' || (extension != "workflow" && extension != "app")) continue;
    // The wanted names are compared in their ".workflow" form, so "Scan.app" is selected when
    // "Scan.workflow" is wanted. If the source has both, both are copied, each under its own name.
    const std::string asWorkflow =
        extension == "app"
            ? foundation::path::appendingPathExtension(foundation::path::deletingPathExtension(entry.name), "workflow")
            : entry.name;
    if (wanted.contains(asWorkflow)) selected.push_back(&entry);
  }

  foundation::Error failure;
  if (!createDirectory(*destination, &failure) && failure.domain() == foundation::kCocoaErrorDomain)
    return KWBCopyStepError(failure, *destination, true);
  for (const auto* entry : selected) {
    const std::string item = *destination + "/" + entry->name;
    // The order of the tests matters: copyItem is not even tried for an item that is there, which
    // keeps the user's edits.
    if (!itemExists(item) && !files.copyItem(entry->path, item, &failure) &&
        failure.domain() == foundation::kCocoaErrorDomain)
      return KWBCopyStepError(failure, *destination, false);
    // Reached for items that were there before as well as for new copies, so each selected
    // workflow in the folder gets the current date.
    executeTouchCmdOnPath(item);
  }
  return std::nullopt;
}

bool KWBDeviceWorkflowsManager::createDirectory(const std::optional<std::string>& path, foundation::Error* error) {
  // No error is set in this case, so a caller cannot count on one for each false.
  if (!path || path->empty()) return false;
  if (itemExists(*path)) return true;
  return foundation::FileManager::defaultManager().createDirectory(*path, true, error);
}

// Only asks: unlike copyWorkflows, it does not set the information it finds as the current one.
bool KWBDeviceWorkflowsManager::isKWBSupportedDevice(const std::optional<std::string>& modelName) {
  return SSFInterfaceObject::scanShortcutsInformationForModelName(modelName).has_value();
}

#if defined(KWB_BUILD_HARROWEL)
std::optional<foundation::Error> KWBDeviceWorkflowsManager::executeScanEventWithProperties(
    const Dictionary& properties) {
  const std::string* text = properties.get("scanActionID").string();
  const std::optional<std::string> actionID = text ? std::optional<std::string>(*text) : std::nullopt;
  Dictionary parameters = properties;
  // Set after the event's properties were taken over, so the manager's own URI and model name
  // replace any that the event carried.
  parameters.set("deviceURI", deviceURI_);
  parameters.set("modelName", modelName_);
  auto& shared = SSFInterfaceObject::sharedSSFInterfaceObject();
  // When the model gives no type for the ID, an OutputType that came with the event stays. The
  // lookups here and in scanWorkflowForScanID use the shared information, not a copy kept by this
  // manager.
  if (shared.shouldOverrideOutputType())
    if (auto type = shared.outputTypeForScanID(actionID)) parameters.set(OutputType, *type);
  foundation::Error error;
  auto workflow = scanWorkflowForScanID(actionID, copiedWorkflowsPath_, &error);
  if (!workflow) return error;
  workflow->setParameters(parameters);
  // Returns after the launch, not after the run; the end of the run is told by
  // kKWBScanPagesCompleteNotification.
  return workflow->executeWithFiles(nullptr);
}

std::shared_ptr<QXScanWorkflow> KWBDeviceWorkflowsManager::scanWorkflowForScanID(
    const std::optional<std::string>& actionID, const std::optional<std::string>& folder, foundation::Error* error) {
  auto& shared = SSFInterfaceObject::sharedSSFInterfaceObject();
  auto name = shared.workflowNameForScanActionID(actionID);
  // The name is joined to the folder below, so it has to be a single component: one with a "/"
  // could lead out of the device folder.
  if (!name || !foundation::path::isSingleFileName(*name) || !folder) {
    foundation::setError(error, KWBError(kKWBInvalidScanLinkIDError, "ERROR_INVALID_SCAN_LINK_ID_TITLE",
                                         "ERROR_INVALID_SCAN_LINK_ID_DESC"));
    return nullptr;
  }
  std::string path = *folder + "/" + *name;
  if (!itemExists(path)) {
    // With "Scan.workflow" missing, "Scan.app" is tried in the same folder.
    path = foundation::path::appendingPathExtension(foundation::path::deletingPathExtension(path), "app");
    if (!itemExists(path)) {
      foundation::Error missing = KWBError(kKWBMissingWorkflowError);
      missing.userInfo().set(kKWBExecScanErrParameterTask,
                             KWBLocalizedString(shared.workflowIDForScanID(actionID).value_or(*actionID), "ScanShortcuts"));
      foundation::setError(error, std::move(missing));
      return nullptr;
    }
  }
  auto workflow = QXScanWorkflow::initWithPath(path, actionID);
  if (!workflow)
    foundation::setError(error, KWBError(kKWBCreateFailedError, "ERROR_WORKFLOW_CREATE_FAIL_TITLE",
                                         "ERROR_WORKFLOW_CREATE_FAIL_DESC"));
  return workflow;
}
#endif

// Where tasks live: the app-group folder, the task root and device folders,
// the legacy roots and their migration, Tolvane's location, and the resource
// tables of the bundle that holds this code.
#include <map>
#include <mutex>

#include "foundation/bundle.h"
#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "foundation/property_list.h"
#include "foundation/standard_paths.h"
#include "foundation/strings.h"
#include "lumiro/app/SCScanWorkflow.h"
#include "lumiro/pages/SSLog.h"

using foundation::Dictionary;
using foundation::Url;
namespace path = foundation::path;

namespace {

// Any function of this library: its address tells which bundle holds the code.
void bundleAnchor() {}

// One part of a device folder name, safe inside a single path component.
// Ordinary names stay byte for byte, so Lumiro (names from the device) and
// Tolvane (names from a URL) agree on the folder.
std::string safeNamePart(std::string part) {
  if (part == ".") return "_";
  if (part == "..") return "__";
  for (char& c : part) {
    if (c == '/' || c == '\0') c = '_';
  }
  return part;
}

Dictionary loadTable(const char* name) {
  std::string file = SCScanWorkflow::bundle()->pathForResource(name, "plist");
  if (file.empty()) {
    SSLog(3, "Resource %@.plist is missing", name);
    return {};
  }
  foundation::Error error;
  std::optional<foundation::Value> plist = foundation::readPropertyListFile(file, &error);
  if (!plist || !plist->dictionary()) {
    SSLog(3, "Resource %@ cannot be read: %@", file, error.localizedDescription());
    return {};
  }
  return *plist->dictionary();
}

// Each table is read from the bundle once per process; entries of a std::map
// stay where they are, so the references handed out remain valid.
const Dictionary& onceLoadedTable(const char* name) {
  static std::mutex mutex;
  static std::map<std::string, Dictionary> tables;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = tables.find(name);
  if (it == tables.end()) it = tables.emplace(name, loadTable(name)).first;
  return it->second;
}

}  // namespace

std::shared_ptr<foundation::Bundle> SCScanWorkflow::bundle() {
  return foundation::Bundle::bundleForAddress(reinterpret_cast<const void*>(&bundleAnchor));
}

Url SCScanWorkflow::groupContainerApplicationSupportDirectoryURL() {
  std::string container;
  if (std::optional<std::string> group =
          foundation::standard_paths::groupContainerDirectory(kSCScanToComputerAppGroupIdentifier)) {
    container = *group;
  } else {
    // No container look-up: three levels above the sandbox home.
    container = path::appendingPathComponents(
        path::standardizingPath(foundation::standard_paths::homeDirectory() + "/../../.."),
        {"Group Containers", kSCScanToComputerAppGroupIdentifier});
  }
  return Url::fileURL(path::appendingPathComponents(container, {"Library", "Application Support"}), true);
}

Url SCScanWorkflow::installedWorkflowsContainerURL() {
  return groupContainerApplicationSupportDirectoryURL().appendingPathComponent("QX", true).appendingPathComponent(
      "ScanShortcuts", true);
}

Url SCScanWorkflow::legacyInstalledWorkflowsContainerURL() {
  return groupContainerApplicationSupportDirectoryURL()
      .appendingPathComponent("Orvan-Kovash", true)
      .appendingPathComponent("ScanShortcuts", true);
}

Url SCScanWorkflow::legacyUserInstalledWorkflowsContainerURL() {
  return Url::fileURL(path::appendingPathComponents(foundation::standard_paths::applicationSupportDirectory(),
                                                    {"Orvan-Kovash", "ScanShortcuts"}),
                      true);
}

Url SCScanWorkflow::installationDirectoryURLWithDirectoryName(const std::string& name) {
  // The name becomes exactly one component below the task root.
  return installedWorkflowsContainerURL().appendingPathComponent(safeNamePart(name), true);
}

std::string SCScanWorkflow::deviceDirectoryName(const std::string& modelName, const std::string& serialNumber) {
  std::string name = foundation::format("%@#%@", safeNamePart(modelName), safeNamePart(serialNumber));
  if (foundation::hasPrefix(name, kSCDeviceFolderPrefix)) {
    std::string full = installedWorkflowsContainerURL().appendingPathComponent(name, true).path();
    if (!foundation::FileManager::defaultManager().fileExists(full)) name.erase(0, 3);
  }
  return name;
}

Url SCScanWorkflow::premiumEventHandlerURL() {
  return Url::fileURL(path::appendingPathComponents(bundle()->bundlePath(), {"Contents", "Helpers", "Tolvane.app"}),
                      true);
}

const Dictionary& SCScanWorkflow::actionIDToWorkflowNameMap() {
  return onceLoadedTable("ActionIDToWorkflowNameMap");
}

const Dictionary& SCScanWorkflow::shortcutNameIDToWorkflowIDMap() {
  return onceLoadedTable("ShortcutNameIDToWorkflowIDMap");
}

const Dictionary& SCScanWorkflow::workflowNameToActionsBundleIDMap() {
  return onceLoadedTable("WorkflowNameToDefaultActionBundleIDsMap");
}

const Dictionary& SCScanWorkflowGroup::groupNameIDToGroupNameMap() {
  return onceLoadedTable("GroupNameIDToGroupNameMap");
}

void SCScanWorkflow::collectScanTasks() {
  // Every failure leaves things where they are; the next launch tries again.
  auto& fm = foundation::FileManager::defaultManager();
  std::string root = installedWorkflowsContainerURL().path();
  fm.createDirectory(path::deletingLastPathComponent(root), true);
  fm.moveItem(legacyUserInstalledWorkflowsContainerURL().path(), root);

  std::string legacyGroupRoot = legacyInstalledWorkflowsContainerURL().path();
  std::optional<std::vector<std::string>> names = fm.namesInDirectory(legacyGroupRoot);
  if (!names || names->empty()) return;
  fm.createDirectory(root, true);
  for (const std::string& name : *names)
    fm.moveItem(path::appendingPathComponent(legacyGroupRoot, name), path::appendingPathComponent(root, name));
}

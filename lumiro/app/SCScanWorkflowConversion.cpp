// Conversion of old workflow packages into task files, and the removal and
// opening of a task's package.
#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "foundation/property_list.h"
#include "lumiro/app/SCScanWorkflow.h"
#include "lumiro/app/WorkspaceAdditions.h"
#include "lumiro/pages/SSLog.h"
#include "scancapture/SCPScanPreset.h"

using foundation::Dictionary;
using foundation::Error;
using foundation::Url;
using foundation::Value;
namespace path = foundation::path;

// ---- Reading a workflow ----

std::optional<SCAutomatorWorkflow> SCScanWorkflow::workflowWithContentOfURL(const Url& url) {
  if (!url.isFileURL()) return std::nullopt;
  Error error;
  std::optional<SCAutomatorWorkflow> workflow = SCAutomatorWorkflow::read(url.path(), &error);
  if (!workflow) SSLog(7, "Cannot read workflow %@: %@", url.path(), error.localizedDescription());
  return workflow;
}

// Walks the actions in workflow order and gives the parameters of the first match, so a second
// action with the same ID goes unseen. A match without parameters still gives a present, empty
// dictionary; destinationPresetDictionaryRepFromAutomatorWorkflow depends on that when it tests
// for an action's presence.
std::optional<Dictionary> SCScanWorkflow::parametersOfActionWithBundleID(const std::string& bundleID,
                                                                         const SCAutomatorWorkflow& w) {
  for (const SCAutomatorAction& action : w.actions) {
    if (action.isBundleAction && action.bundleIdentifier == bundleID) return action.parameters;
  }
  return std::nullopt;
}

namespace {
// Scan and output settings both sit as dictionaries inside the parameters of the scan action,
// under different keys. A missing action and a value that is not a dictionary both come out as
// nullopt.
std::optional<Dictionary> scanActionParameter(const SCAutomatorWorkflow& w, const char* key) {
  std::optional<Dictionary> parameters = SCScanWorkflow::parametersOfActionWithBundleID(kSCScanActionBundleID, w);
  if (!parameters) return std::nullopt;
  if (const Dictionary* value = parameters->get(key).dictionary()) return *value;
  return std::nullopt;
}

std::optional<std::string> stringParameter(const SCAutomatorWorkflow& w, const char* bundleID, const char* key) {
  std::optional<Dictionary> parameters = SCScanWorkflow::parametersOfActionWithBundleID(bundleID, w);
  if (!parameters) return std::nullopt;
  const std::string* value = parameters->get(key).string();
  if (!value || value->empty()) return std::nullopt;
  return *value;
}
}  // namespace

// The raw parameters pass through an SCPScanPreset and come back as its property list, so the task
// file holds the preset's form and not the action's. Parameters that give no preset yield nullopt,
// which makes convertAutomatorWorkflowAtURL give up on the package.
std::optional<Dictionary> SCScanWorkflow::scanPresetDictionaryRepFromAutomatorWorkflow(const SCAutomatorWorkflow& w) {
  std::optional<Dictionary> parameters = scanActionParameter(w, kSCScanActionParametersKey);
  if (!parameters) return std::nullopt;
  std::shared_ptr<SCPScanPreset> preset = SCPScanPreset::presetWithParameters(*parameters);
  if (!preset) return std::nullopt;
  return preset->propertyListRepresentation();
}

std::optional<Dictionary> SCScanWorkflow::outputPresetDictionaryRepFromAutomatorWorkflow(const SCAutomatorWorkflow& w) {
  return scanActionParameter(w, kSCChangeTypeActionParametersKey);
}

std::optional<Dictionary> SCScanWorkflow::openInAppActionDictionaryRepFromAutomatorWorkflow(const SCAutomatorWorkflow& w) {
  std::optional<std::string> appPath = stringParameter(w, kSCOpenFinderItemsActionBundleID, kSCAppPathKey);
  if (!appPath) return std::nullopt;
  return SHPDestinationPreset::presetWithURL(Url::fileURL(*appPath))->dictionaryRepresentation();
}

std::optional<Dictionary> SCScanWorkflow::moveFilesActionDictionaryRepFromAutomatorWorkflow(const SCAutomatorWorkflow& w) {
  std::optional<std::string> target = stringParameter(w, kSCMoveFilesActionBundleID, kSCToDirectoryKey);
  if (!target) return std::nullopt;
  // The tilde is expanded before the path is standardized: with the home folder /Users/a,
  // "~/Pictures/../Scans" ends as /Users/a/Scans.
  std::string folder = path::standardizingPath(path::expandingTildeInPath(*target));
  std::shared_ptr<SHPDestinationPreset> preset = SHPDestinationPreset::presetWithURL(Url::fileURL(folder, true));
  // Only the default folder (or a vanished target it stands in for) is a
  // plain default destination; any other folder is the user's own choice.
  if (preset->destinationDirectoryType() == SHPDestinationDirectoryChosen) return std::nullopt;
  return preset->dictionaryRepresentation();
}

// The open action is asked for first, so it decides the destination even when a move action is
// present too. Once an action is found its answer is final: an open action with an empty path
// gives nullopt and does not fall back to the move action.
std::optional<Dictionary> SCScanWorkflow::destinationPresetDictionaryRepFromAutomatorWorkflow(const SCAutomatorWorkflow& w) {
  if (parametersOfActionWithBundleID(kSCOpenFinderItemsActionBundleID, w))
    return openInAppActionDictionaryRepFromAutomatorWorkflow(w);
  if (parametersOfActionWithBundleID(kSCMoveFilesActionBundleID, w))
    return moveFilesActionDictionaryRepFromAutomatorWorkflow(w);
  return std::nullopt;
}

bool SCScanWorkflow::isConvertibleAutomatorAction(const SCAutomatorAction& action) {
  // Actions other than scaling pass, even ones without an identifier; isValidAutomatorWorkflow
  // turns those away itself. The -1 handed in below equals neither 1 nor 100.0, so it cannot pass
  // for a matching value.
  if (action.bundleIdentifier != kSCScaleImageActionBundleID) return true;
  // A scale action is part of a plain workflow only when it scales nothing.
  return action.parameters.get(kSCScaleMethodKey).integerValue(-1) == 1 &&
         action.parameters.get(kSCPercentageValueKey).doubleValue(-1) == 100.0;
}

bool SCScanWorkflow::isValidAutomatorWorkflow(const SCAutomatorWorkflow& w, const std::string& defaultWorkflowName) {
  const foundation::Array* expected = workflowNameToActionsBundleIDMap().get(defaultWorkflowName).array();
  if (!expected) return false;
  foundation::Array identifiers;
  for (const SCAutomatorAction& action : w.actions) {
    if (!action.isBundleAction || !action.bundleIdentifier || !isConvertibleAutomatorAction(action)) return false;
    identifiers.push_back(Value(*action.bundleIdentifier));
  }
  // Count and order must match as well: with an expected list of [A, B], a workflow of [B, A] or
  // [A, B, B] is not valid.
  return identifiers == *expected;
}

// ---- Converting ----

void SCScanWorkflow::convertAutomatorWorkflowAtURL(const Url& packageURL) {
  auto& fm = foundation::FileManager::defaultManager();
  std::string package = packageURL.path();
  // The task file lies beside the package under the same base name: Photo.workflow and Photo.app
  // both map to Photo.plist.
  std::string target = path::appendingPathExtension(path::deletingPathExtension(package), "plist");
  // An existing task file is left alone. This matters on later runs, where a package that was kept
  // would otherwise overwrite the settings its task has gained meanwhile.
  if (fm.fileExists(target)) return;
  std::optional<SCAutomatorWorkflow> workflow = workflowWithContentOfURL(packageURL);
  if (!workflow) return;

  Dictionary task;
  std::optional<Dictionary> scan = scanPresetDictionaryRepFromAutomatorWorkflow(*workflow);
  if (!scan) return;
  task.set(kSCScanPresetKey, *scan);
  // Turns true only when there are output settings, the actions are the default ones for this name
  // and a destination could be expressed. Otherwise, as with files moved to a folder of the user's
  // choice, the task file is still written but the package stays beside it.
  bool plainDefault = false;
  if (std::optional<Dictionary> output = outputPresetDictionaryRepFromAutomatorWorkflow(*workflow)) {
    task.set(kSCOutputPresetKey, *output);
    if (isValidAutomatorWorkflow(*workflow, path::lastPathComponent(path::deletingPathExtension(package)))) {
      if (std::optional<Dictionary> destination = destinationPresetDictionaryRepFromAutomatorWorkflow(*workflow)) {
        task.set(kSCDestinationPresetKey, *destination);
        plainDefault = true;
      }
    }
  }
  // The package goes only once its settings are safely in the task file.
  Error error;
  if (!foundation::writePropertyListFile(target, task, foundation::PropertyListFormat::XML, &error)) {
    SSLog(7, "Cannot write converted task %@: %@", target, error.localizedDescription());
    return;
  }
  if (plainDefault && !fm.removeItem(package, &error))
    SSLog(7, "Cannot delete converted workflow %@: %@", package, error.localizedDescription());
}

void SCScanWorkflow::convertAutomatorWorkflows() {
  // Must come first: it moves tasks from the legacy folders into the container listed next, so
  // their packages can be converted in the same run.
  collectScanTasks();
  auto& fm = foundation::FileManager::defaultManager();
  std::optional<std::vector<foundation::DirectoryEntry>> folders =
      fm.contentsOfDirectory(installedWorkflowsContainerURL().path());
  if (!folders) return;
  for (const foundation::DirectoryEntry& folder : *folders) {
    // The task file is written into this folder, so one that cannot be written to is passed over
    // with its packages untouched.
    if (!folder.isDirectory || !folder.isWritable) continue;
    std::optional<std::vector<foundation::DirectoryEntry>> items = fm.contentsOfDirectory(folder.path);
    if (!items) continue;
    for (const foundation::DirectoryEntry& item : *items) {
      if (item.isPackage) convertAutomatorWorkflowAtURL(Url::fileURL(item.path, true));
    }
  }
}

// ---- A task's package ----

std::optional<Url> SCScanWorkflow::automatorWorkflowInstallURL() const {
  if (!workflowName()) return std::nullopt;
  return installationDirectoryURL().appendingPathComponent(*workflowName() + ".workflow", true);
}

std::optional<Url> SCScanWorkflow::legacyAutomatorWorkflowInstallURL() const {
  if (!workflowName()) return std::nullopt;
  return installationDirectoryURL().appendingPathComponent(*workflowName() + ".app", true);
}

// The .app form wins when it exists on disk. The .workflow URL is returned without a check, so a
// URL from here does not mean that a package is there; hasAutomatorWorkflowRepresentation answers
// that.
std::optional<Url> SCScanWorkflow::actualAutomatorWorkflowInstallURL() const {
  std::optional<Url> app = legacyAutomatorWorkflowInstallURL();
  if (app && foundation::FileManager::defaultManager().fileExists(app->path())) return app;
  return automatorWorkflowInstallURL();
}

// Looks for the document inside the package and not just for the package folder, so an empty or
// half-deleted package counts as absent. The answer is read from disk at every call.
bool SCScanWorkflow::hasAutomatorWorkflowRepresentation() const {
  std::optional<Url> package = actualAutomatorWorkflowInstallURL();
  return package && foundation::FileManager::defaultManager().fileExists(
                        path::appendingPathComponent(package->path(), kSCAutomatorDocumentPath));
}

// Having no package counts as success, so callers need not check first. The error is filled in
// only on failure.
bool SCScanWorkflow::removeAutomatorWorkflowAndReturnError(Error* error) {
  Error underlying;
  bool removed = true;
  // The value is worked out from the disk, with no setter to announce a change. This pair tells
  // observers, so it must enclose the removal and be closed on failure too.
  willChangeValueForKey("hasAutomatorWorkflowRepresentation");
  if (hasAutomatorWorkflowRepresentation())
    removed = foundation::FileManager::defaultManager().removeItem(actualAutomatorWorkflowInstallURL()->path(), &underlying);
  didChangeValueForKey("hasAutomatorWorkflowRepresentation");
  if (removed) return true;
  foundation::setError(error, SCScanWorkflowError(SCScanWorkflowRemoveError,
                                                  "Cannot delete outdated Automator workflow in \"%@\" scan task", name(),
                                                  "The existing file \"%@\" could not be deleted.",
                                                  SCFilePathOfError(&underlying), std::make_shared<Error>(underlying),
                                                  true));
  return false;
}

bool SCScanWorkflow::openInAutomatorError(Error* error) {
  std::optional<Url> package = actualAutomatorWorkflowInstallURL();
  std::optional<std::string> packagePath = package ? std::optional<std::string>(package->path()) : std::nullopt;
  Error underlying;
  // Without a package there is nothing to open; the caller still gets an
  // error to show rather than a silent refusal.
  if (hasAutomatorWorkflowRepresentation() &&
      sc_openFileWithApplicationNamed(*packagePath, "Automator", &underlying))
    return true;
  // An empty domain means that no underlying error was filled in, as when there was no package to
  // open, so none is attached.
  foundation::setError(error, SCScanWorkflowError(SCScanWorkflowOpenError, "Cannot open workflow", std::nullopt,
                                                  "ERROR_OPENING_WORKFLOW_IN_AUTOMATOR_DESC", packagePath,
                                                  underlying.domain().empty() ? nullptr
                                                                              : std::make_shared<Error>(underlying)));
  return false;
}

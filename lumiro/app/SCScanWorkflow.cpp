// Scan tasks: identity, lazily loaded presets, the task file, and the save,
// restore, configure, test and validate operations.
#include "lumiro/app/SCScanWorkflow.h"

#include "foundation/bundle.h"
#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "foundation/property_list.h"
#include "foundation/strings.h"
#include "lumiro/app/WorkspaceAdditions.h"
#include "lumiro/pages/SSLog.h"
#include "lumiro/pages/StringAdditions.h"
#include "lumiro/pages/URLAdditions.h"
#include "scancapture/SCPScanDevice.h"
#include "scancapture/SCPScanPreset.h"

using foundation::Dictionary;
using foundation::Error;
using foundation::Url;
using foundation::Value;

namespace {

// An absent string becomes an empty Value, so a missing field can go to the log or to an observer
// without a separate case.
Value orNull(const std::optional<std::string>& s) { return s ? Value(*s) : Value(); }

// None stands for three cases alike: no URL, a file that cannot be read as a property list, and a
// list whose root is not a dictionary. Callers therefore treat a damaged task file just like a
// missing one and go on to their fallback.
std::optional<Dictionary> readDictionary(const std::optional<Url>& url) {
  if (!url) return std::nullopt;
  std::optional<Value> plist = foundation::readPropertyListFile(url->path());
  if (!plist || !plist->dictionary()) return std::nullopt;
  return *plist->dictionary();
}

// The result is borrowed from dict, so the caller must keep that optional in a local variable for
// as long as it uses the pointer. Null means no dictionary, no such key, or a value of another
// type.
const Dictionary* dictionaryAt(const std::optional<Dictionary>& dict, const char* key) {
  return dict ? dict->get(key).dictionary() : nullptr;
}

// Two missing presets count as equal, and one missing against one present as different; only when
// both exist are the settings compared. The test comes first because both pointers are
// dereferenced after it.
bool sameScanSettings(const std::shared_ptr<SCPScanPreset>& a, const std::shared_ptr<SCPScanPreset>& b) {
  if (!a || !b) return !a && !b;
  return a->isScanSettingsEqualToSettingsFromPreset(*b);
}

// Follows the same rule for missing values as sameScanSettings, so isEqual() treats scan and
// destination presets alike.
bool sameDestination(const std::shared_ptr<SHPDestinationPreset>& a, const std::shared_ptr<SHPDestinationPreset>& b) {
  if (!a || !b) return !a && !b;
  return a->isEqual(*b);
}

}  // namespace

// ---- Creation ----

SCScanWorkflow::SCScanWorkflow(std::string actionID, std::string shortcutNameID, std::shared_ptr<SCPScanDevice> device)
    : actionID_(std::move(actionID)), shortcutNameID_(std::move(shortcutNameID)), device_(std::move(device)) {}

SCScanWorkflow::~SCScanWorkflow() = default;

std::shared_ptr<SCScanWorkflow> SCScanWorkflow::workflowWithActionID(const std::optional<std::string>& actionID,
                                                                     const std::optional<std::string>& shortcutNameID,
                                                                     const std::shared_ptr<SCPScanDevice>& device) {
  // The ID, model and serial tests ask only for presence, so an empty text passes them, while the
  // URI must not be empty. The device is tested before its members are read; the log call below
  // repeats that test because any one of these conditions may have led there.
  if (!actionID || !shortcutNameID || !device || !device->modelName() || !device->serialNumber() ||
      device->uri().empty()) {
    SSLog(7, "Cannot create SCScanWorkflow; ActionID %@, NameID %@, modelName %@, serialNumber %@, uri %@",
          orNull(actionID), orNull(shortcutNameID), device ? orNull(device->modelName()) : Value(),
          device ? orNull(device->serialNumber()) : Value(),
          device && !device->uri().empty() ? Value(device->uri()) : Value());
    return nullptr;
  }
  return std::make_shared<SCScanWorkflow>(*actionID, *shortcutNameID, device);
}

std::shared_ptr<SCScanWorkflow> SCScanWorkflow::originalWorkflowWithActionID(const std::optional<std::string>& actionID,
                                                                             const std::shared_ptr<SCPScanDevice>& device) {
  // The shortcut name ID plays no part in finding the factory file or in isEqual(), so none is
  // asked of the caller.
  std::shared_ptr<SCScanWorkflow> task = workflowWithActionID(actionID, std::string(), device);
  if (!task) return nullptr;
  std::optional<Dictionary> factory = readDictionary(task->factoryWorkflowURL());
  // The members are assigned directly instead of through the setters, which would mark the new
  // task as modified and announce changes. The task file is not read here; whatever the factory
  // file holds goes straight into the cache.
  if (const Dictionary* scan = dictionaryAt(factory, kSCScanPresetKey))
    task->scanPreset_ = SCPScanPreset::presetWithParameters(*scan);
  if (const Dictionary* output = dictionaryAt(factory, kSCOutputPresetKey)) task->outputPreset_ = *output;
  const Dictionary* destination = dictionaryAt(factory, kSCDestinationPresetKey);
  // The destination is always filled in here: a factory file that is missing or has no destination
  // gives the default-directory preset. A later destinationPreset() then finds a cached value and
  // does not turn to the task file.
  task->destinationPreset_ = destination ? SHPDestinationPreset::initWithDictionaryRepresentation(*destination)
                                         : SHPDestinationPreset::saveToDefaultDirectoryPreset();
  return task;
}

// ---- Identity and derived values ----

const std::optional<std::string>& SCScanWorkflow::workflowName() const {
  // The outer optional tells "not looked up yet" from "looked up, no name". An action ID that is
  // not in the table thus costs one lookup, and later calls return the remembered none.
  if (!workflowName_) {
    const std::string* name = actionIDToWorkflowNameMap().get(actionID_).string();
    // An empty name in the table counts as no name. Both branches have the type optional<string>,
    // so even a none fills the outer optional; assigning a bare nullopt would clear it, and the
    // dereference below would have no value to return.
    workflowName_ = name && !name->empty() ? std::optional<std::string>(*name) : std::nullopt;
  }
  return *workflowName_;
}

// None when the table does not know the shortcut name ID; otherwise the table's entry is the key
// for the localized text.
std::optional<std::string> SCScanWorkflow::name() const {
  const std::string* key = shortcutNameIDToWorkflowIDMap().get(shortcutNameID_).string();
  if (!key) return std::nullopt;
  return bundle()->localizedString(*key, {}, "ScanShortcuts");
}

Url SCScanWorkflow::installationDirectoryURL() const {
  return installationDirectoryURLWithDirectoryName(
      deviceDirectoryName(device_->modelName().value_or(""), device_->serialNumber().value_or("")));
}

// The URL says where the task file belongs, not that it exists: a save needs it before the first
// write. With a workflow name X the file is X.plist in the device's folder. None when the action
// has no workflow name.
std::optional<Url> SCScanWorkflow::customWorkflowURL() const {
  if (!workflowName()) return std::nullopt;
  return installationDirectoryURL().appendingPathComponent(*workflowName() + ".plist");
}

// Unlike customWorkflowURL(), this also gives none when the bundle has no such resource, so a URL
// from here came from a successful lookup.
std::optional<Url> SCScanWorkflow::factoryWorkflowURL() const {
  if (!workflowName()) return std::nullopt;
  std::string path = bundle()->pathForResource(*workflowName(), "plist", "Workflows");
  if (path.empty()) return std::nullopt;
  return Url::fileURL(path, false);
}

// Tests only that the file exists, not that it can be read. A damaged task file still counts as
// installed, and restoring can remove it, although the presets no longer load from it.
bool SCScanWorkflow::isInstalled() const {
  std::optional<Url> url = customWorkflowURL();
  return url && foundation::FileManager::defaultManager().fileExists(url->path());
}

bool SCScanWorkflow::isWorkflowExists() const {
  if (isInstalled()) return true;
  std::optional<Url> factory = factoryWorkflowURL();
  return factory && foundation::FileManager::defaultManager().fileExists(factory->path());
}

// Builds a new factory task on each call, which reads the factory file again, and compares it with
// the presets held now, so unsaved edits count. The const_cast is needed because isEqual() uses
// getters that fill the preset caches on first read.
bool SCScanWorkflow::isOriginal() const {
  std::shared_ptr<SCScanWorkflow> original = originalWorkflowWithActionID(actionID_, device_);
  return original && const_cast<SCScanWorkflow*>(this)->isEqual(*original);
}

// ---- Presets ----

std::optional<Dictionary> SCScanWorkflow::customScanWorkflowDictionaryRepresentation() const {
  std::optional<Url> url = customWorkflowURL();
  if (!url) return std::nullopt;
  // A readable task file wins, and the old package is then not looked at. The conversion below is
  // expected to write to the same URL, hence the second read; if that yields nothing, the caller
  // gets none and takes the factory file.
  if (std::optional<Dictionary> dict = readDictionary(url)) return dict;
  // No readable task file: an old workflow package of the task may stand in.
  if (hasAutomatorWorkflowRepresentation()) {
    convertAutomatorWorkflowAtURL(*actualAutomatorWorkflowInstallURL());
    return readDictionary(url);
  }
  return std::nullopt;
}

std::optional<Dictionary> SCScanWorkflow::factoryScanWorkflowDictionaryRepresentation() const {
  std::optional<Dictionary> dict = readDictionary(factoryWorkflowURL());
  if (!dict) return std::nullopt;
  // The scan settings go through a preset object and back, so they take the form
  // propertyListRepresentation() produces. If no preset can be made from them, the dictionary
  // stays as read. The pointer refers into dict, so it must not be used after the entry is
  // replaced.
  if (const Dictionary* scan = dict->get(kSCScanPresetKey).dictionary()) {
    if (std::shared_ptr<SCPScanPreset> preset = SCPScanPreset::presetWithParameters(*scan))
      dict->set(kSCScanPresetKey, preset->propertyListRepresentation());
  }
  return dict;
}

// The fallback works by file, not by key: once a task file is readable, the factory file is not
// asked, even if the task file has no scan preset. In that case the result is null and the next
// call reads the file again. Loading sets the member directly, so reading does not mark the task
// as modified.
std::shared_ptr<SCPScanPreset> SCScanWorkflow::scanPreset() {
  if (!scanPreset_) {
    std::optional<Dictionary> source = customScanWorkflowDictionaryRepresentation();
    if (!source) source = factoryScanWorkflowDictionaryRepresentation();
    if (const Dictionary* scan = dictionaryAt(source, kSCScanPresetKey))
      scanPreset_ = SCPScanPreset::initWithParameters(*scan);
  }
  return scanPreset_;
}

void SCScanWorkflow::setScanPreset(std::shared_ptr<SCPScanPreset> preset) {
  // An equal preset is dropped and the object already held stays, so a caller must not assume that
  // its own object was taken over. The comparison sees only the cache: while nothing is loaded,
  // setting even the stored values marks the task as modified. Null always gets past this test,
  // which is how the cache is dropped.
  if (scanPreset_ && preset && scanPreset_->propertyListRepresentation() == preset->propertyListRepresentation())
    return;
  setAutomatically("scanPreset", scanPreset_, std::move(preset));
  setModified(true);
}

// Loads by file, as scanPreset() does. The caller gets a copy, so changing it has no effect on the
// task until it is passed to setOutputPreset().
std::optional<Dictionary> SCScanWorkflow::outputPreset() {
  if (!outputPreset_) {
    std::optional<Dictionary> source = customScanWorkflowDictionaryRepresentation();
    if (!source) source = factoryScanWorkflowDictionaryRepresentation();
    if (const Dictionary* output = dictionaryAt(source, kSCOutputPresetKey)) outputPreset_ = *output;
  }
  return outputPreset_;
}

void SCScanWorkflow::setOutputPreset(std::optional<Dictionary> preset) {
  if (outputPreset_ && preset && *outputPreset_ == *preset) return;
  setAutomatically("outputPreset", outputPreset_, std::move(preset));
  setModified(true);
}

std::shared_ptr<SHPDestinationPreset> SCScanWorkflow::destinationPreset() {
  // destinationPresetWithCurrentSettings() ends in a default-directory preset, so a task whose
  // files name no destination still has one to show and save.
  if (!destinationPreset_) destinationPreset_ = destinationPresetWithCurrentSettings();
  return destinationPreset_;
}

void SCScanWorkflow::setDestinationPreset(std::shared_ptr<SHPDestinationPreset> preset) {
  if (destinationPreset_ && preset && destinationPreset_->isEqual(*preset)) return;
  setAutomatically("destinationPreset", destinationPreset_, std::move(preset));
  setModified(true);
}

std::shared_ptr<SHPDestinationPreset> SCScanWorkflow::destinationPresetWithCurrentSettings() const {
  // Key by key: a task file without a destination takes the factory's.
  const Dictionary* destination = nullptr;
  // Both optionals live until the end of the function because destination points into one of them.
  // Declaring factory inside the if block would leave the pointer dangling when the preset is
  // built.
  std::optional<Dictionary> custom = customScanWorkflowDictionaryRepresentation();
  std::optional<Dictionary> factory;
  destination = dictionaryAt(custom, kSCDestinationPresetKey);
  if (!destination) {
    factory = factoryScanWorkflowDictionaryRepresentation();
    destination = dictionaryAt(factory, kSCDestinationPresetKey);
  }
  if (destination) return SHPDestinationPreset::initWithDictionaryRepresentation(*destination);
  return SHPDestinationPreset::saveToDefaultDirectoryPreset();
}

// Uses the getters, not the members, so presets that were never loaded or were dropped are read
// from the files first. A save after changing one preset therefore keeps the other two. A preset
// that is still missing leaves its key out.
Dictionary SCScanWorkflow::dictionaryRepresentation() {
  Dictionary dict;
  if (std::shared_ptr<SCPScanPreset> scan = scanPreset()) dict.set(kSCScanPresetKey, scan->propertyListRepresentation());
  if (std::optional<Dictionary> output = outputPreset()) dict.set(kSCOutputPresetKey, *output);
  if (std::shared_ptr<SHPDestinationPreset> destination = destinationPreset())
    dict.set(kSCDestinationPresetKey, destination->dictionaryRepresentation());
  return dict;
}

void SCScanWorkflow::setModified(bool modified) {
  // Without this test each repeated edit would announce "modified" again to its observers.
  if (modified_ == modified) return;
  setAutomatically("modified", modified_, modified);
}

// Takes a non-const task because the getters may load presets on both sides. Comparison stops at
// the first difference, so the later presets may remain unloaded.
bool SCScanWorkflow::isEqual(SCScanWorkflow& other) {
  return sameScanSettings(scanPreset(), other.scanPreset()) && outputPreset() == other.outputPreset() &&
         sameDestination(destinationPreset(), other.destinationPreset());
}

void SCScanWorkflow::dropCachedPresets() {
  // Each setter marks the task as modified, even when it is given none. A caller that wants an
  // unmodified task must clear the flag afterwards, as restoreWorkflowAndReturnError() does.
  setScanPreset(nullptr);
  setOutputPreset(std::nullopt);
  setDestinationPreset(nullptr);
}

// ---- Operations ----

bool SCScanWorkflow::saveWorkflowError(Error* error) {
  auto& fm = foundation::FileManager::defaultManager();
  const std::string saveTitle = "Cannot save \"%@\" scan task settings";
  Url folder = installationDirectoryURL();
  Error underlying;
  // The folder comes first because the file write below needs it. The error text names the path
  // taken from the underlying error, which may be a parent of the task folder.
  if (!fm.createDirectory(folder.path(), true, &underlying)) {
    foundation::setError(
        error, SCScanWorkflowError(SCScanWorkflowFolderCreationError, saveTitle, name(),
                                   "The \"%@\" folder, which is required to save the scan task, could not be created.",
                                   SCFilePathOfError(&underlying), std::make_shared<Error>(underlying), true));
    return false;
  }
  std::optional<Url> file = customWorkflowURL();
  if (!file) {
    foundation::setError(error, SCScanWorkflowError(SCScanWorkflowNotFoundError, "TASK_NOT_FOUND_TITLE", std::nullopt,
                                                    "TASK_NOT_FOUND_DESC", std::nullopt));
    return false;
  }
  // A failure is only noted at first and reported after didChangeValueForKey, so every willChange
  // has its didChange; returning early would leave the announcement open.
  bool failed = false;
  // The dictionary is built before the file is touched, since building it may read the current
  // task file for presets not yet loaded.
  std::optional<foundation::Data> data =
      foundation::writePropertyList(dictionaryRepresentation(), foundation::PropertyListFormat::XML, &underlying);
  willChangeValueForKey("installed");
  // Without serialised data the write is skipped and an existing file stays as it was. The
  // underlying error then comes from the serialising step, otherwise from the write.
  if (!data || !foundation::writeFileAtomically(file->path(), data->data(), data->size(), &underlying)) failed = true;
  didChangeValueForKey("installed");
  if (failed) {
    // The edits stay, and so does `modified`: the user can correct the
    // folder's permissions and save again without redoing them.
    foundation::setError(error, SCScanWorkflowError(SCScanWorkflowWriteError, saveTitle, name(),
                                                    "It was not possible to change the contents of the \"%@\" folder.",
                                                    folder.path(), std::make_shared<Error>(underlying), true));
    return false;
  }
  // Cleared only once the file is written, so every failed save above leaves the flag as it was.
  setModified(false);
  return true;
}

// None when the device's URI cannot be parsed as a URL; openWithTolvane() turns that into an error
// for the user.
std::optional<Url> SCScanWorkflow::actionURLWithParameters(const Dictionary& parameters) const {
  std::optional<Url> deviceURL = Url::fromString(device_->uri());
  if (!deviceURL) return std::nullopt;
  return sd_actionURLWithScheme(kSCActionURLSchemeEvent, *deviceURL, actionID_, parameters);
}

bool SCScanWorkflow::openWithTolvane(const Dictionary& parameters, Error* error, SCScanWorkflowErrorCode code,
                                     const std::string& titleKey, const std::string& textKey) {
  // True means only that the URL was handed over, not that the request was carried out. An
  // underlying error is attached only when there was a URL to open; without one, openURL was never
  // called and there is nothing to attach.
  std::optional<Url> url = actionURLWithParameters(parameters);
  Error underlying;
  if (url && openURL(url, premiumEventHandlerURL(), &underlying)) return true;
  SSLog(7, "Cannot hand %@ to %@: %@", url ? Value(url->absoluteString()) : Value(), premiumEventHandlerURL().path(),
        underlying.localizedDescription());
  foundation::setError(error, SCScanWorkflowError(code, titleKey, name(), textKey, name(),
                                                  url ? std::make_shared<Error>(underlying) : nullptr));
  return false;
}

bool SCScanWorkflow::saveWorkflowAndConfigureError(Error* error) {
  // The save comes first, so a failed one sends no request. Once it succeeds, the file is written
  // and "modified" is cleared, and a later hand-off failure does not undo either. False from this
  // method therefore does not mean that nothing was saved.
  if (!saveWorkflowError(error)) return false;
  const std::string title = "Cannot configure scan task";
  const std::string text = "There was an error configuring the \"%@\" scan task. Please contact technical support.";
  Dictionary parameters{{"configure", "yes"},
                        {"serial-number", device_->serialNumber().value_or("")},
                        {"model-name", device_->modelName().value_or("")}};
  std::shared_ptr<SHPDestinationPreset> destination = destinationPreset();
  // Only a folder the user chose needs a bookmark; for other destination types the request goes
  // out without that parameter.
  if (destination && destination->destinationDirectoryType() == SHPDestinationDirectoryChosen) {
    std::optional<foundation::Data> bookmark = sd_bookmarkData(destination->directory());
    // The bookmark is binary data, while the parameters travel in a URL, so it is serialised to
    // text. An absent and an empty text are both treated as failure.
    std::optional<std::string> bookmarkText = bookmark ? sd_stringBySerializingData(Value(*bookmark)) : std::nullopt;
    if (!bookmarkText || bookmarkText->empty()) {
      // Tolvane cannot be told the folder: the task file is written, but the
      // user must learn that the task is not configured.
      SSLog(7, "Cannot make a bookmark of %@", destination->directory().path());
      foundation::setError(error, SCScanWorkflowError(SCScanWorkflowHandOffError, title, name(), text, name()));
      return false;
    }
    parameters.set("bookmark", *bookmarkText);
  }
  return openWithTolvane(parameters, error, SCScanWorkflowHandOffError, title, text);
}

bool SCScanWorkflow::executeError(Error* error) {
  // Either a task file or a factory file is enough to run a test. Nothing is saved here and the
  // request carries no presets, so edits not yet saved are not part of what is sent.
  if (!isWorkflowExists()) {
    foundation::setError(error, SCScanWorkflowError(SCScanWorkflowNotFoundError, "TASK_NOT_FOUND_TITLE", std::nullopt,
                                                    "TASK_NOT_FOUND_DESC", std::nullopt));
    return false;
  }
  return openWithTolvane({{"test-mode", "yes"}}, error, SCScanWorkflowHandOffError, "ERROR_TESTING_SHORTCUT_TITLE",
                         "ERROR_TESTING_SHORTCUT_DESC");
}

bool SCScanWorkflow::restoreWorkflowAndReturnError(Error* error) {
  Error underlying;
  // Starts as true so that a task without a file of its own counts as restored, and the call still
  // drops any unsaved edits.
  bool removed = true;
  willChangeValueForKey("installed");
  // isInstalled() is true only when there is a URL, which is what allows the dereference.
  if (isInstalled()) removed = foundation::FileManager::defaultManager().removeItem(customWorkflowURL()->path(), &underlying);
  didChangeValueForKey("installed");
  if (!removed) {
    foundation::setError(error, SCScanWorkflowError(SCScanWorkflowRemoveError,
                                                    "Cannot restore default settings of \"%@\" scan task", name(),
                                                    "The existing file \"%@\" could not be deleted.",
                                                    SCFilePathOfError(&underlying), std::make_shared<Error>(underlying),
                                                    true));
    return false;
  }
  // Runs only after the file is gone, so a failed removal keeps the edits. The order matters:
  // dropping the presets sets "modified", and the next line clears it again. The next read loads
  // the presets anew.
  dropCachedPresets();
  setModified(false);
  return true;
}

// This is more than a check: validate() may rewrite the task file and send a configure request,
// and it leaves the task marked as modified.
bool SCScanWorkflow::prepareForEditingError(Error* error) {
  if (!isWorkflowExists()) {
    foundation::setError(error, SCScanWorkflowError(SCScanWorkflowNotFoundError, "TASK_NOT_FOUND_TITLE", std::nullopt,
                                                    "TASK_NOT_FOUND_DESC", std::nullopt));
    return false;
  }
  validate();
  return true;
}

void SCScanWorkflow::validate() {
  // Reads the stored destination instead of the cached one, so an unsaved choice in this object
  // does not hide that the folder on record is missing.
  std::shared_ptr<SHPDestinationPreset> stored = destinationPresetWithCurrentSettings();
  if (stored->destinationDirectoryType() == SHPDestinationDirectoryDefaultStandIn) {
    // The stored folder is gone: store the default folder and tell Tolvane.
    if (std::shared_ptr<SCScanWorkflow> fresh = workflowWithActionID(actionID_, shortcutNameID_, device_)) {
      // A separate task object starts with empty caches, so its save writes the stored scan and
      // output settings with only the destination replaced. Saving through this object would also
      // write its unsaved edits.
      fresh->setDestinationPreset(SHPDestinationPreset::saveToDefaultDirectoryPreset());
      // The error is not passed on, so editing goes ahead even if the save or the hand-off fails.
      fresh->saveWorkflowAndConfigureError(nullptr);
    }
  }
  // Marks the task modified, so the editor's Save always writes.
  setDestinationPreset(nullptr);
}

// ---- Description and observing ----

std::string SCScanWorkflow::description() const {
  return foundation::format("%@: {actionID: '%@', shortcutNameID: '%@', workflowName: '%@', device: '%@'}",
                            foundation::Object::description(), actionID_, shortcutNameID_, orNull(workflowName()),
                            device_ ? device_->uri() : std::string());
}

std::optional<std::string> SCScanWorkflow::icon() const {
  if (!hasAutomatorWorkflowRepresentation()) return std::nullopt;
  return std::string(kSCCautionImageName);
}

const foundation::KeyValueClass& SCScanWorkflow::keyValueClass() const {
  using T = SCScanWorkflow;
  using foundation::PropertyValue;
  // The description is built once, on first use, and shared by all tasks; C++ guarantees that
  // initialising a local static runs only once.
  static const auto cls = foundation::KeyValueClass::describe<T>(Object::keyValueClass(), [](auto& c) {
    c.property("actionID", &T::actionID);
    c.property("shortcutNameID", &T::shortcutNameID);
    c.property("name", std::function<PropertyValue(const T&)>([](const T& t) { return PropertyValue(orNull(t.name())); }));
    c.property("installed", &T::isInstalled);
    c.property("original", &T::isOriginal);
    c.property("modified", &T::isModified, &T::setModified);
    c.property("hasAutomatorWorkflowRepresentation", &T::hasAutomatorWorkflowRepresentation);
    // The cast is needed because the getter loads on first read, so an observer reading this key
    // can cause file access. No setter is registered for the preset keys; changes go through the
    // C++ setters, which announce them.
    c.property("scanPreset", std::function<PropertyValue(const T&)>(
                                 [](const T& t) { return PropertyValue(const_cast<T&>(t).scanPreset()); }));
    c.property("outputPreset", std::function<PropertyValue(const T&)>([](const T& t) {
                 std::optional<Dictionary> output = const_cast<T&>(t).outputPreset();
                 return output ? PropertyValue(Value(*output)) : PropertyValue();
               }));
    c.property("destinationPreset", std::function<PropertyValue(const T&)>(
                                        [](const T& t) { return PropertyValue(const_cast<T&>(t).destinationPreset()); }));
    c.property("isLeaf", &T::isLeaf);
    c.property("canRestore", &T::canRestore);
    c.property("canTest", &T::canTest);
    c.property("canEdit", &T::canEdit);
    c.property("icon", std::function<PropertyValue(const T&)>([](const T& t) { return PropertyValue(orNull(t.icon())); }));
    // These two keys depend on files, not on a member with a setter. Code that writes or removes
    // such a file must therefore announce the change itself, as the save and restore methods do
    // for "installed".
    c.manual("installed");
    c.manual("hasAutomatorWorkflowRepresentation");
    // The dependencies form a chain: a new scan preset affects "original", which in turn affects
    // "canRestore" below. A further preset that isEqual() compares would have to be added to this
    // list, or rows would keep showing an old state.
    c.affectedBy("original", {"scanPreset", "outputPreset", "destinationPreset"});
    c.affectedBy("canRestore", {"original", "hasAutomatorWorkflowRepresentation"});
    c.affectedBy("icon", {"hasAutomatorWorkflowRepresentation"});
  });
  return cls;
}

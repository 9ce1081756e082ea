// Preset storage: framework defaults key "Presets" -> device URI ->
// {"LastUsed": parameters, "Custom": parameters, "Saved": {name: parameters}}.
#include "scancapture/SCPPresetManager.h"

#include <algorithm>

#include "foundation/notification_center.h"
#include "scancapture/SCPConstants.h"
#include "scancapture/detail/defaults.h"

namespace {
// Stores scan presets per device and keeps one of them selected. The saving, renaming and deleting
// methods read the device's dictionary with store, change their copy and put it back with
// writeStore; presetWithName builds presets from the same dictionary and fits them to
// capabilities_. deviceKey_ decides whose entry is used, and updateWithDevice changes it. current_
// is a working copy: edits to it reach the defaults only when one of the saving or renaming
// methods runs.
constexpr const char* kPresetsKey = "Presets";
constexpr const char* kLastUsedKey = "LastUsed";
constexpr const char* kCustomKey = "Custom";
constexpr const char* kSavedKey = "Saved";
}  // namespace

std::shared_ptr<SCPPresetManager> SCPPresetManager::create() {
  auto m = std::shared_ptr<SCPPresetManager>(new SCPPresetManager());
  m->current_ = m->presetWithName(kSCMStandardPresetName);
  return m;
}

foundation::Dictionary SCPPresetManager::store() const {
  auto all = scancapture_detail::frameworkDefaults().dictionaryForKey(kPresetsKey).value_or(foundation::Dictionary{});
  if (const auto* d = all.get(deviceKey_).dictionary()) return *d;
  return {};
}

// Reads the whole table again and replaces one entry, so the presets of other devices survive.
void SCPPresetManager::writeStore(const foundation::Dictionary& deviceStore) {
  auto& defaults = scancapture_detail::frameworkDefaults();
  auto all = defaults.dictionaryForKey(kPresetsKey).value_or(foundation::Dictionary{});
  all.set(deviceKey_, deviceStore);
  defaults.setObject(all, kPresetsKey);
  defaults.synchronize();
}

bool SCPPresetManager::isReserved(const std::string& name) const {
  return name.empty() || name == kSCMStandardPresetName || name == kSCMLastUsedPresetName ||
         name == kSCMCustomPresetName || name == kSCMPlaceholderPresetName;
}

void SCPPresetManager::setCurrent(std::shared_ptr<SCPScanPreset> preset) {
  // The list is announced too, because updateWithDevice and deletePreset have altered what it
  // yields by the time they get here.
  willChangeValueForKey("availablePresets");
  setAutomatically("currentPreset", current_, std::move(preset));
  didChangeValueForKey("availablePresets");
}

// The current preset is looked up again by name under the new device, so its unsaved edits are
// dropped. With "Receipts" selected and no such entry for the new device, the standard preset is
// chosen. deviceKey_ and capabilities_ must be set before the lookup, since presetWithName reads
// both.
void SCPPresetManager::updateWithDevice(const std::shared_ptr<SCPScanDevice>& device) {
  deviceKey_ = device && !device->uri().empty() ? device->uri() : "AnyDevice";
  std::string name = current_ ? current_->name() : kSCMStandardPresetName;
  capabilities_ = device ? device->capabilities() : foundation::Dictionary{};
  auto preset = presetWithName(name);
  if (preset->name() != name) preset = presetWithName(kSCMStandardPresetName);
  setCurrent(preset);
  foundation::NotificationCenter::defaultCenter().postNotificationName(kSCMPresetDidFinishUpdatingNotificationName, this);
}

void SCPPresetManager::updateWithDeviceCapabilities(const foundation::Dictionary& capabilities) {
  capabilities_ = capabilities;
  if (current_) {
    // Fitting a copy of current_ carries its unsaved edits over and leaves the preset object that
    // others may hold as it was. Other presets are fitted when presetWithName next builds them.
    auto fitted = current_->copy();
    fitted->updateWithDeviceCapabilities(capabilities_);
    setCurrent(fitted);
  }
  foundation::NotificationCenter::defaultCenter().postNotificationName(kSCMPresetDidFinishUpdatingNotificationName, this);
}

std::shared_ptr<SCPScanPreset> SCPPresetManager::presetWithName(const std::string& name) const {
  auto s = store();
  std::shared_ptr<SCPScanPreset> p;
  const foundation::Dictionary* params = nullptr;
  if (name == kSCMLastUsedPresetName) params = s.get(kLastUsedKey).dictionary();
  else if (name == kSCMCustomPresetName) params = s.get(kCustomKey).dictionary();
  else if (const auto* saved = s.get(kSavedKey).dictionary()) params = saved->get(name).dictionary();
  if (params) {
    p = SCPScanPreset::presetWithParameters(*params);
    // The name asked for wins over any name inside the stored parameters.
    p->setName(name);
  } else {
    p = SCPScanPreset::create(kSCMStandardPresetName);
  }
  p->updateWithDeviceCapabilities(capabilities_);
  return p;
}

void SCPPresetManager::selectPresetWithName(const std::string& name) { setCurrent(presetWithName(name)); }

std::vector<std::shared_ptr<SCPScanPreset>> SCPPresetManager::availablePresets() const {
  std::vector<std::shared_ptr<SCPScanPreset>> out{presetWithName(kSCMStandardPresetName)};
  auto s = store();
  if (s.contains(kLastUsedKey)) out.push_back(presetWithName(kSCMLastUsedPresetName));
  // deletePreset can leave an empty dictionary behind; without the test for it, a placeholder
  // would head a group with no presets. With last used, "A", "B" and custom stored, the list has
  // seven entries: standard, last used, placeholder, A, B, placeholder, custom.
  if (const auto* saved = s.get(kSavedKey).dictionary(); saved && !saved->empty()) {
    out.push_back(SCPScanPreset::create(kSCMPlaceholderPresetName));
    for (const auto& key : saved->keys()) out.push_back(presetWithName(key));
  }
  if (s.contains(kCustomKey)) {
    out.push_back(SCPScanPreset::create(kSCMPlaceholderPresetName));
    out.push_back(presetWithName(kSCMCustomPresetName));
  }
  return out;
}

std::vector<std::string> SCPPresetManager::availablePresetNamesForPreset(const std::shared_ptr<SCPScanPreset>& preset) const {
  std::vector<std::string> names{kSCMStandardPresetName, kSCMLastUsedPresetName, kSCMCustomPresetName,
                                 kSCMPlaceholderPresetName};
  if (const auto* saved = store().get(kSavedKey).dictionary())
    for (const auto& key : saved->keys())
      if (!preset || key != preset->name()) names.push_back(key);
  return names;
}

void SCPPresetManager::saveLastUsedPreset() {
  if (current_) updateLastUsedPresetWithPreset(current_);
}

void SCPPresetManager::updateLastUsedPresetWithPreset(const std::shared_ptr<SCPScanPreset>& preset) {
  if (!preset) return;
  auto s = store();
  auto params = preset->propertyListRepresentation();
  params.set(kSCMPresetNameKey, kSCMLastUsedPresetName);
  s.set(kLastUsedKey, params);
  writeStore(s);
}

void SCPPresetManager::savePreset() {
  if (!current_) return;
  auto s = store();
  auto params = current_->propertyListRepresentation();
  // Saving never writes to a standard or last-used entry: either preset goes to the custom one,
  // and current_ takes that name to match.
  if (isReserved(current_->name())) {
    params.set(kSCMPresetNameKey, kSCMCustomPresetName);
    s.set(kCustomKey, params);
    current_->setName(kSCMCustomPresetName);
  } else {
    auto saved = s.get(kSavedKey).dictionary() ? *s.get(kSavedKey).dictionary() : foundation::Dictionary{};
    saved.set(current_->name(), params);
    s.set(kSavedKey, saved);
  }
  // A first save adds the preset to the list: those showing it read it again.
  willChangeValueForKey("availablePresets");
  writeStore(s);
  didChangeValueForKey("availablePresets");
  current_->setModified(false);
}

bool SCPPresetManager::savePresetWithName(const std::string& name) {
  if (isReserved(name) || !current_) return false;
  auto copy = current_->copy();
  copy->setName(name);
  copy->setModified(false);
  // Selected before saving, because savePreset writes current_ under its own name. A saved preset
  // that already has this name is replaced.
  setCurrent(copy);
  savePreset();
  return true;
}

bool SCPPresetManager::renamePresetWithName(const std::string& name) {
  if (isReserved(name) || !current_ || isReserved(current_->name())) return false;
  auto s = store();
  auto saved = s.get(kSavedKey).dictionary() ? *s.get(kSavedKey).dictionary() : foundation::Dictionary{};
  // Unlike savePresetWithName, this refuses a name already in use, the stored preset's own
  // included.
  if (saved.contains(name)) return false;
  saved.erase(current_->name());
  // Taken from current_, so unsaved edits are stored along with the new name.
  auto params = current_->propertyListRepresentation();
  params.set(kSCMPresetNameKey, name);
  saved.set(name, params);
  s.set(kSavedKey, saved);
  writeStore(s);
  current_->setName(name);
  return true;
}

void SCPPresetManager::deletePreset() {
  if (!current_) return;
  auto s = store();
  if (current_->name() == kSCMCustomPresetName) {
    s.erase(kCustomKey);
  } else if (!isReserved(current_->name())) {
    auto saved = s.get(kSavedKey).dictionary() ? *s.get(kSavedKey).dictionary() : foundation::Dictionary{};
    saved.erase(current_->name());
    s.set(kSavedKey, saved);
  }
  // Written before selecting, because presetWithName reads the store. For the standard and
  // last-used presets nothing was erased, and the call just selects the standard one.
  writeStore(s);
  selectPresetWithName(kSCMStandardPresetName);
}

void SCPPresetManager::resetPreset() {
  // Looking the name up again builds a fresh preset from the stored parameters, or from the
  // defaults for the standard one.
  if (current_) selectPresetWithName(current_->name());
}

void SCPPresetManager::updateCustomPresetIfNeeded() {
  if (!current_ || !current_->isModified()) return;
  // Saved and custom presets stay as they are, still marked modified. A changed standard preset is
  // copied, renamed and written over the previous custom one.
  if (current_->name() != kSCMStandardPresetName && current_->name() != kSCMLastUsedPresetName) return;
  auto copy = current_->copy();
  copy->setName(kSCMCustomPresetName);
  setCurrent(copy);
  savePreset();
}

const foundation::KeyValueClass& SCPPresetManager::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<SCPPresetManager>(Object::keyValueClass(), [](auto& c) {
    c.property("currentPreset", &SCPPresetManager::currentPreset);
    // Computed on each read with no field behind it, so setCurrent and savePreset send its change
    // notices by hand.
    c.property("availablePresets", &SCPPresetManager::availablePresets);
  });
  return cls;
}

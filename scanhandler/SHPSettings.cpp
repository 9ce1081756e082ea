// The settings of one URL request: the record, the task binding and the
// adjusted scan preset.
#include "scanhandler/SHPSettings.h"

#include "foundation/file_manager.h"
#include "lumiro/app/SCScanWorkflow.h"
#include "lumiro/app/SHPDestinationPreset.h"
#include "lumiro/pages/SSLog.h"
#include "lumiro/pages/StringAdditions.h"
#include "lumiro/pages/URLAdditions.h"
#include "scancapture/SCPConstants.h"
#include "scancapture/SCPPresetManager.h"
#include "scancapture/SCPScanDevice.h"
#include "scancapture/SCPScanPreset.h"

using foundation::Dictionary;
using foundation::Value;

namespace {

// Turns the parameters of one action request into a scan configuration. The parameter record is
// built on first use, and updateForDevice then pairs a copy of the device with the task for the
// action ID. Output and destination presets come straight from that task, so they are empty until
// a task is bound, while scanPreset falls back to a standard preset. Scan presets are copied
// before the request's parameters are applied to them, which keeps the task's stored preset as it
// was.
constexpr int kLogError = 3;
constexpr int kLogWarning = 4;
constexpr int kLogDebug = 7;

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

// The folder a "bookmark" parameter names: XML property-list text holding
// bookmark data that resolves to an existing folder; nothing otherwise.
std::optional<foundation::Url> bookmarkedFolder(const Dictionary& parameters) {
  // Each step may yield nothing: no string under the key, text that does not deserialize, a value
  // that is not data, or a bookmark that does not resolve to a file URL. All of them end as "no
  // folder", never as an error.
  const std::string* text = parameters.get("bookmark").string();
  if (!text) return std::nullopt;
  std::optional<Value> data = sd_deserializedData(*text);
  if (!data || !data->data()) return std::nullopt;
  std::optional<foundation::Url> url = sd_URLByResolvingBookmarkData(*data->data());
  if (!url || !url->isFileURL()) return std::nullopt;
  // A bookmark of a file, or of something that is gone, names no folder.
  if (!foundation::FileManager::defaultManager().isDirectory(url->path())) return std::nullopt;
  return url;
}

}  // namespace

std::shared_ptr<SHPSettings> SHPSettings::settingsWithActionID(const std::optional<std::string>& actionID,
                                                               Dictionary parameters) {
  if (!actionID) return nullptr;
  return std::make_shared<SHPSettings>(*actionID, std::move(parameters));
}

SHPSettings::SHPSettings(std::string actionID, Dictionary parameters)
    : actionID_(std::move(actionID)), parameters_(std::move(parameters)) {}

// Built once and then kept, so a serial number or model name written later by updateForDevice
// stays in this record. The raw parameters are not changed by that, and rebuilding the record from
// them would lose those values.
SHSettings& SHPSettings::settings() {
  if (!settings_) {
    settings_.emplace();
    settings_->applySettingsFromDictinary(parameters_);
  }
  return *settings_;
}

unsigned SHPSettings::scanMode() {
  if (settings().isConfigurationModeEnabled()) return kSHScanModeConfigure;
  if (settings().isTestModeEnabled()) return kSHScanModeTest;
  return kSHScanModeDeviceRequest;
}

// ---- binding to a device and its task

void SHPSettings::updateForDevice(const std::shared_ptr<SCPScanDevice>& device) {
  // The copy goes through the property list so that filling in missing names below does not alter
  // the caller's device. Without a device the copy is null, and the task is still looked up with
  // the action ID alone.
  std::shared_ptr<SCPScanDevice> copy =
      device ? SCPScanDevice::initWithArchive(device->propertyListRepresentation()) : nullptr;
  if (copy) {
    // Empty text counts as missing. With "" on the device and "A1" in the request, the copy gets
    // "A1"; with "B2" on the device, the request takes "B2". This has to come before the task
    // lookup, which receives the completed copy.
    if (hasText(copy->serialNumber()))
      setDeviceSerialNumber(copy->serialNumber());
    else
      copy->setSerialNumber(deviceSerialNumber());
    if (hasText(copy->modelName()))
      setDeviceModelName(copy->modelName());
    else
      copy->setModelName(deviceModelName());
  }
  // The task's folder is named after the model and serial number, made safe
  // as one path component by the task model itself.
  scanWorkflow_ = SCScanWorkflow::workflowWithActionID(actionID_, std::string(), copy);

  std::optional<foundation::Url> folder = bookmarkedFolder(parameters_);
  // Outside configuration mode a missing or unusable bookmark leaves the task's own folder alone.
  // In configuration mode the empty value is passed on as well, replacing the folder.
  if (folder || scanMode() == kSHScanModeConfigure) {
    if (std::shared_ptr<SHPDestinationPreset> destination = destinationPreset()) destination->setDirectory(folder);
  }
}

void SHPSettings::updateForDeviceWithURL(const foundation::Url& deviceURL) {
  auto device = SCPScanDevice::create();
  device->setUri(deviceURL.absoluteString());
  device->setModelName(deviceModelName());
  device->setSerialNumber(deviceSerialNumber());
  updateForDevice(device);
}

void SHPSettings::validate() {
  if (scanWorkflow_) scanWorkflow_->validate();
}

void SHPSettings::savePresets() {
  if (!scanWorkflow_) {
    SSLog(kLogError, "Settings: Failed to save presets. Error: '%@'",
          foundation::format("Scan task not found for action ID '%@' (model name '%@', serial number '%@')", actionID_,
                             deviceModelName().value_or(""), deviceSerialNumber().value_or("")));
    return;
  }
  foundation::Error error;
  // The error is read only after a failed save, so its content does not matter on success.
  if (scanWorkflow_->saveWorkflowError(&error)) {
    SSLog(kLogDebug, "Settings: Presets were successfully saved.");
    return;
  }
  SSLog(kLogError, "Settings: Failed to save presets. Error: '%@'", error);
}

// ---- presets

std::optional<Dictionary> SHPSettings::outputPreset() {
  if (!scanWorkflow_) return std::nullopt;
  return scanWorkflow_->outputPreset();
}

std::shared_ptr<SHPDestinationPreset> SHPSettings::destinationPreset() {
  return scanWorkflow_ ? scanWorkflow_->destinationPreset() : nullptr;
}

std::shared_ptr<SCPScanPreset> SHPSettings::scanPreset() {
  std::shared_ptr<SCPScanPreset> preset = scanWorkflow_ ? scanWorkflow_->scanPreset() : nullptr;
  if (!preset) {
    SSLog(kLogWarning, "ScanJob: Failed to retrieve scan preset for %@. Attempting to use standard preset.", actionID_);
    // The standard preset gets the same adjustments as a task's preset. If it cannot be found
    // either, the result is null, which callers have to expect.
    preset = SCPPresetManager::create()->presetWithName(kSCMStandardPresetName);
  }
  return adjustedScanPreset(preset);
}

// Serves as the baseline when a colour mode of 1 or a document type of 0 is requested. Without a
// bound task the lookup is made with a null device.
std::shared_ptr<SCPScanPreset> SHPSettings::defaultScanPreset() {
  auto original = SCScanWorkflow::originalWorkflowWithActionID(actionID_, scanWorkflow_ ? scanWorkflow_->scanDevice()
                                                                                         : nullptr);
  return original ? original->scanPreset() : nullptr;
}

// The names on the right must match the keys of the operations table in adjustedScanPreset. A name
// without a match there is skipped silently, so a new parameter needs an entry in both.
const std::map<std::string, std::string>& SHPSettings::parameterKeyToAdjustingSelectorMap() {
  static const std::map<std::string, std::string> map{
      {"plex", "adjustDuplexOfScanPreset"},
      {"mode", "adjustColorModeOfScanPreset"},
      {"document-type", "adjustCropModeOfScanPreset"},
  };
  return map;
}

std::shared_ptr<SCPScanPreset> SHPSettings::adjustedScanPreset(const std::shared_ptr<SCPScanPreset>& preset) {
  if (!preset) return nullptr;
  std::shared_ptr<SCPScanPreset> copy = SCPScanPreset::presetWithParameters(preset->propertyListRepresentation());
  if (!copy) return nullptr;
  using Adjustment = void (SHPSettings::*)(SCPScanPreset&);
  static const std::map<std::string, Adjustment> operations{
      {"adjustDuplexOfScanPreset", &SHPSettings::adjustDuplexOfScanPreset},
      {"adjustColorModeOfScanPreset", &SHPSettings::adjustColorModeOfScanPreset},
      {"adjustCropModeOfScanPreset", &SHPSettings::adjustCropModeOfScanPreset},
  };
  // The map is walked in key order, "document-type", "mode", "plex", not in the order it is
  // written.
  for (const auto& [key, name] : parameterKeyToAdjustingSelectorMap()) {
    // Only the presence of the key is tested here; the adjusting method reads the value from the
    // settings record. An absent key therefore leaves the preset's option untouched, whatever the
    // record holds for it.
    if (!parameters_.contains(key)) continue;
    auto operation = operations.find(name);
    if (operation != operations.end()) (this->*(operation->second))(*copy);
  }
  return copy;
}

void SHPSettings::adjustDuplexOfScanPreset(SCPScanPreset& preset) {
  auto duplex = preset.option(kSCMDuplexOptionName);
  // Only mode 1 selects duplex, and it also sets the bindings option to 0. Another value, such as
  // 2, selects false for duplex and leaves the bindings as they were.
  if (settings().plexMode() == 1) {
    if (duplex) duplex->selectChoiceWithValue(Value(true));
    if (auto bindings = preset.option(kSCMBindingsOptionName)) bindings->selectChoiceWithValue(Value(0));
  } else if (duplex) {
    duplex->selectChoiceWithValue(Value(false));
  }
}

void SHPSettings::adjustColorModeOfScanPreset(SCPScanPreset& preset) {
  std::optional<Value> choice;
  switch (settings().colorMode()) {
    case 1: {
      // 0 is the fallback. It is replaced only when the factory preset exists, has a mode option
      // and has a current choice for it.
      choice = Value(0);
      if (auto original = defaultScanPreset())
        if (auto mode = original->option(kSCMModeOptionName))
          if (auto current = mode->currentChoice()) choice = current->value();
      break;
    }
    case 2: choice = Value(kSCMModeColor); break;
    case 3: choice = Value(kSCMModeGrayscale); break;
    case 4: choice = Value(kSCMModeBlackAndWhite); break;
    default: break;  // "auto" leaves the preset's mode
  }
  if (!choice) return;
  if (auto mode = preset.option(kSCMModeOptionName)) mode->selectChoiceWithValue(*choice);
}

void SHPSettings::adjustCropModeOfScanPreset(SCPScanPreset& preset) {
  const std::uint64_t documentType = settings().documentType();
  if (documentType == 0) {
    if (auto original = defaultScanPreset())
      if (auto crop = original->option(kSCMCropOptionName))
        if (auto current = crop->currentChoice(); current && !current->value().isNull()) {
          if (auto own = preset.option(kSCMCropOptionName)) own->selectChoiceWithValue(current->value());
          // Leaves even when the preset has no crop option of its own; its document type then
          // stays unchanged. Type 0 is set below only when the factory preset offers no usable
          // crop choice.
          return;
        }
    preset.setDocumentType(0);
    return;
  }
  preset.setDocumentType(static_cast<int>(documentType));
}

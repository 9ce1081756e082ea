// SHPSettings: the settings of one request that came as an action URL: its
// action ID and raw parameters, the parameter record built from them, and the
// device's task, whose stored presets give the scan preset (adjusted only by
// "plex", "mode" and "document-type"), the output parameters and the
// destination (whose folder only "bookmark" can change).
//
// Parameters that could name a place to write or a program to run ("path",
// "application-id", "name", "source", "format", "destination",
// "resolution") are kept in the record but nothing here hands them on: the
// task's own presets decide where files go and what opens them.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "foundation/url.h"
#include "foundation/value.h"
#include "scanhandler/ISHPSettings.h"
#include "scanhandler/SHSettings.h"

class SCScanWorkflow;

// Main thread only.
class SHPSettings : public ISHPSettings {
 public:
  // nullptr without an action ID.
  static std::shared_ptr<SHPSettings> settingsWithActionID(const std::optional<std::string>& actionID,
                                                           foundation::Dictionary parameters);
  SHPSettings(std::string actionID, foundation::Dictionary parameters);

  const foundation::Dictionary& parameters() const { return parameters_; }
  // Built from the parameters on first use.
  SHSettings& settings();
  const std::shared_ptr<SCScanWorkflow>& scanWorkflow() const { return scanWorkflow_; }
  void setScanWorkflow(std::shared_ptr<SCScanWorkflow> workflow) { scanWorkflow_ = std::move(workflow); }
  std::optional<std::string> deviceModelName() { return settings().deviceModelName(); }
  void setDeviceModelName(std::optional<std::string> name) { settings().setDeviceModelName(std::move(name)); }

  // ---- ISHPSettings
  std::optional<std::string> actionID() const override { return actionID_; }
  std::uint64_t scanType() override { return settings().scanType(); }
  // Configure wins over test.
  unsigned scanMode() override;
  // The task's scan preset (else the standard preset, with a warning),
  // adjusted: a fresh copy on every call.
  std::shared_ptr<SCPScanPreset> scanPreset() override;
  // The task's own; none without a task.
  std::optional<foundation::Dictionary> outputPreset() override;
  std::shared_ptr<SHPDestinationPreset> destinationPreset() override;
  bool isMultiPageScan() override { return settings().isMultiPageScan(); }
  double scanNextPageTimeout() override { return settings().scanNextPageTimeout(); }
  std::optional<std::string> deviceSerialNumber() override { return settings().deviceSerialNumber(); }
  void setDeviceSerialNumber(std::optional<std::string> serial) override {
    settings().setDeviceSerialNumber(std::move(serial));
  }

  // Binds the request to a copy of the device and its task: serial number
  // and model name go from the device to the request where it has them, and
  // the other way where it lacks them; a "bookmark" that resolves to an
  // existing folder (or, in configuration mode, none) becomes the
  // destination folder. Each call replaces the task.
  bool implementsUpdateForDevice() const override { return true; }
  void updateForDevice(const std::shared_ptr<SCPScanDevice>& device) override;
  // A device made from the URL and the request's model name and serial number.
  void updateForDeviceWithURL(const foundation::Url& deviceURL);
  // The task's validation.
  bool implementsValidate() const override { return true; }
  void validate() override;
  // Writes the task file; the outcome is logged.
  void savePresets();

  // ---- the scan preset
  // A copy of the preset with the adjustments of the parameters present.
  std::shared_ptr<SCPScanPreset> adjustedScanPreset(const std::shared_ptr<SCPScanPreset>& preset);
  void adjustDuplexOfScanPreset(SCPScanPreset& preset);
  void adjustColorModeOfScanPreset(SCPScanPreset& preset);
  void adjustCropModeOfScanPreset(SCPScanPreset& preset);
  // Parameter key -> the name of the adjusting operation.
  static const std::map<std::string, std::string>& parameterKeyToAdjustingSelectorMap();
  // The factory preset of the action for the task's device.
  std::shared_ptr<SCPScanPreset> defaultScanPreset();

 private:
  std::string actionID_;
  foundation::Dictionary parameters_;
  std::optional<SHSettings> settings_;
  std::shared_ptr<SCScanWorkflow> scanWorkflow_;
};

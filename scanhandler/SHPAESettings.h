// SHPAESettings: the settings of a scan started by script: the scan preset
// and output parameters the script gave, and fixed answers for the rest.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/value.h"
#include "scanhandler/ISHPSettings.h"

class SHPAESettings : public ISHPSettings {
 public:
  // nullptr unless both are given.
  static std::shared_ptr<SHPAESettings> settingsWithScanPreset(std::shared_ptr<SCPScanPreset> scanPreset,
                                                               std::optional<foundation::Dictionary> outputPreset);
  SHPAESettings(std::shared_ptr<SCPScanPreset> scanPreset, foundation::Dictionary outputPreset);

  std::optional<std::string> actionID() const override { return std::nullopt; }
  std::uint64_t scanType() override { return 0; }
  unsigned scanMode() override { return kSHScanModeScripting; }
  // The script's preset itself.
  std::shared_ptr<SCPScanPreset> scanPreset() override { return scanPreset_; }
  std::optional<foundation::Dictionary> outputPreset() override { return outputPreset_; }
  std::shared_ptr<SHPDestinationPreset> destinationPreset() override { return nullptr; }
  bool isMultiPageScan() override { return false; }
  double scanNextPageTimeout() override { return 0.0; }
  std::optional<std::string> deviceSerialNumber() override { return std::nullopt; }
  void setDeviceSerialNumber(std::optional<std::string>) override {}

 private:
  std::shared_ptr<SCPScanPreset> scanPreset_;
  foundation::Dictionary outputPreset_;
};

// The settings of a scripted scan.
#include "scanhandler/SHPAESettings.h"

#include "scancapture/SCPScanPreset.h"

// Pairs a script's scan preset with its output parameters. The factory tests presence only, so an
// empty dictionary still passes, and dereferencing the optional for the constructor relies on that
// test.
std::shared_ptr<SHPAESettings> SHPAESettings::settingsWithScanPreset(std::shared_ptr<SCPScanPreset> scanPreset,
                                                                     std::optional<foundation::Dictionary> outputPreset) {
  if (!scanPreset || !outputPreset) return nullptr;
  return std::make_shared<SHPAESettings>(std::move(scanPreset), std::move(*outputPreset));
}

SHPAESettings::SHPAESettings(std::shared_ptr<SCPScanPreset> scanPreset, foundation::Dictionary outputPreset)
    : scanPreset_(std::move(scanPreset)), outputPreset_(std::move(outputPreset)) {}

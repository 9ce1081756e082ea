// ISHPSettings: what a scan job reads of the settings of one request, whether
// it came as an action URL (SHPSettings) or from a script (SHPAESettings).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/value.h"

class SCPScanDevice;
class SCPScanPreset;
class SHPDestinationPreset;

// What started the request.
enum SHScanMode : unsigned {
  kSHScanModeDeviceRequest = 0,  // a scan requested at the device
  kSHScanModeTest = 1,           // a test of a task ("test-mode")
  kSHScanModeConfigure = 2,      // the configuration of a task ("configure")
  kSHScanModeScripting = 3,      // a scan started by script
};

class ISHPSettings {
 public:
  virtual ~ISHPSettings() = default;

  virtual std::optional<std::string> actionID() const = 0;
  // 0 a scan requested, 1 a new page requested.
  virtual std::uint64_t scanType() = 0;
  virtual unsigned scanMode() = 0;
  // A fresh preset on every call; callers may change it.
  virtual std::shared_ptr<SCPScanPreset> scanPreset() = 0;
  // The output framework's parameters.
  virtual std::optional<foundation::Dictionary> outputPreset() = 0;
  virtual std::shared_ptr<SHPDestinationPreset> destinationPreset() = 0;
  virtual bool isMultiPageScan() = 0;
  virtual double scanNextPageTimeout() = 0;
  virtual std::optional<std::string> deviceSerialNumber() = 0;
  virtual void setDeviceSerialNumber(std::optional<std::string> serialNumber) = 0;

  // Optional: binding to a device's task, and the task's validation. Callers
  // ask first whether the settings implement them.
  virtual bool implementsUpdateForDevice() const { return false; }
  virtual void updateForDevice(const std::shared_ptr<SCPScanDevice>& device) { (void)device; }
  virtual bool implementsValidate() const { return false; }
  virtual void validate() {}
};

// Host-assisted scanning: how a scanner that sends its scans to a computer
// is set up for it. Its scan-to-host settings are the values the device
// holds for scans it starts itself (resolution, colour mode, sides, ...),
// which a program on the computer applies to such a scan.
#pragma once

#include <memory>

#include "core/device/ADMDeviceSettings.h"
#include "core/runtime/DMProtocolHelpers.h"
#include "foundation/error.h"

class IDMHostAssistedScanConfiguration {
 public:
  virtual ~IDMHostAssistedScanConfiguration();
  // "IDMHostAssistedScanConfiguration".
  static const DMObjCProtocol* protocol();

  // Asks the device, synchronously on the calling thread; nothing (and an
  // error) when it does not answer or holds no such settings.
  virtual std::shared_ptr<IDMDeviceSettings> retrieveScanToHostSettingsWithError(foundation::Error* error) = 0;
};

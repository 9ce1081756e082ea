// The simulated device's scanner side: its host-assisted scan configuration
// and its event arbitrator, over the same fixture as its status (see
// QXSimulatedDevice.h). Further fixture keys:
//   "ScanToHostSettings"  {name: value}: the scan-to-host settings; without
//                         it the device holds none
//   "EventArbitrator"     {"Error": {"Domain": string, "Code": integer},
//                          "Delay": seconds}: every event executed fails with
//                         that error (none: it is taken), its completion
//                         coming after the delay (default 0)
// Every event executed is recorded, for tests, as the property list
// <folder>/<name>.events/<n>.plist (n = 1, 2, ...): {"actionID",
// "actionParameters", "name", "properties", "parameters" (the arbitrator's)}.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/device/ADMDeviceSettings.h"
#include "core/device/ADMFunctionalService.h"
#include "devicemodel/IDMDeviceEvents.h"
#include "devicemodel/IDMHostAssistedScanConfiguration.h"

// Settings of a fixture: supported are the keys it holds, in its order.
class QXSimulatedDeviceSettings final : public foundation::Object, public IDMDeviceSettings {
 public:
  explicit QXSimulatedDeviceSettings(foundation::Dictionary values) : values_(std::move(values)) {}
  std::vector<std::string> supportedKeys() const override;
  foundation::PropertyValue valueForKey(std::string_view key) const override;

 private:
  foundation::Dictionary values_;
};

// Contract: the fixture is read afresh for every request; the device
// answers at once.
class QXSimulatedHostAssistedScanConfiguration final : public ADMServiceInterfaceImp,
                                                       public IDMHostAssistedScanConfiguration {
 public:
  std::shared_ptr<IDMDeviceSettings> retrieveScanToHostSettingsWithError(foundation::Error* error) override;
};

// Contract: the event is recorded before executeActionForEvent returns; the
// completion comes on a queue of the device's own after the fixture's delay.
// A device without a fixture completes with the status error "unavailable".
class QXSimulatedEventArbitrator final : public ADMServiceInterfaceImp, public IDMEventArbitrator {
 public:
  std::optional<foundation::Dictionary> parameters() const override { return ADMServiceInterfaceImp::parameters(); }
  void setParameters(const std::optional<foundation::Dictionary>& parameters) override {
    ADMServiceInterfaceImp::setParameters(parameters);
  }
  void executeActionForEvent(const std::shared_ptr<IDMDeviceEvent>& event, Completion completion) override;

  // Where the device's events are recorded; nothing where its fixture is.
  static std::optional<std::string> eventsFolderForServiceInfo(const ADMServiceInfo& serviceInfo);
};

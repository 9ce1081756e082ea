// The simulated device: a mock device plug-in for the URI scheme "qxsim"
// whose status answers come from a fixture property list, so that tests and
// demonstrations have a device with scripted values, delays, errors and
// silence where no real peer gives them.
//
// "qxsim://<name>" is described by "<folder>/<name>.plist" (so is a device of
// Core's universal form, "qxsim://QXDMF/v=1&deviceName=<name>&...", which
// also gives its description a model name and connection type), the folder being
// QX_SIMULATED_DEVICES_PATH, else Library/Caches/DMF/SimulatedDevices under
// the machine-wide root. The fixture is read afresh for every request:
//   "Available"     boolean, default YES: whether the device answers reads
//   "SerialNumber"  string
//   "ModelName"     string
//   "Delay"         seconds before each answer, default 0
//   "Silent"        boolean: the device never answers
//   "Error"         {"Domain": string, "Code": integer}: every read fails so
// A missing or unreadable fixture is a device that does not answer.
#pragma once

#include <optional>
#include <string>

#include "core/device/ADMFunctionalService.h"
#include "devicemodel/ADMDeviceStatus.h"
#include "foundation/error.h"
#include "foundation/value.h"

inline constexpr const char* kQXSimulatedDeviceScheme = "qxsim";
inline constexpr const char* kQXSimulatedDevicesPathVariable = "QX_SIMULATED_DEVICES_PATH";

// One answer of the simulated device.
struct QXSimulatedAnswer {
  std::optional<foundation::Dictionary> values;  // the fixture, when the device answered
  std::optional<foundation::Error> error;        // why it did not
};

// Contract.
// - A read starts on the calling thread; the device answers on a queue of
//   its own after the fixture's delay, and the answer is handed to the
//   calling thread's run loop in the status read mode. The caller waits at
//   most the status time limit; an answer after that is dropped.
class QXSimulatedDeviceStatus final : public ADMServiceInterfaceImp, public ADMDeviceStatus {
 public:
  bool isAvailable() const override;
  std::optional<std::string> deviceSerialNumber() override;
  std::optional<std::string> humanReadableModelName() override;

  // The fixture of a description's URI; nothing for another scheme or a
  // name that is no plain file name.
  static std::optional<std::string> fixturePathForServiceInfo(const ADMServiceInfo& serviceInfo);

 private:
  QXSimulatedAnswer read() const;
};

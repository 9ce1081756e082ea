// The device status interface of the umbrella: whether a device answers now,
// its serial number and its model name as it reports them. Each read asks
// the device and takes at most the status time limit.
#pragma once

#include <optional>
#include <string>

#include "core/device/ADMServiceInfo.h"
#include "core/runtime/DMProtocolHelpers.h"

// The setting (an environment variable, in seconds) that bounds every device
// read of a status object, and its default. A status object's parameter
// "DMParameterOperationTimeout" overrides it for that object.
inline constexpr const char* kDMStatusTimeLimitVariable = "QX_DMF_STATUS_TIME_LIMIT";
inline constexpr double kDMDefaultStatusTimeLimit = 2.0;

// Errors of device reads.
inline constexpr const char* kDMDeviceStatusErrorDomain = "com.qx.dmf.DeviceStatus.ErrorDomain";
inline constexpr int kDMDeviceStatusErrorTimedOut = -3101;  // no answer within the time limit
inline constexpr int kDMDeviceStatusErrorUnavailable = -3102;  // the device answered that it is not available

// Contract.
// - Every read is synchronous on the calling thread, on any thread: the
//   device is asked and the thread's run loop turns in a private mode until
//   the answer came or the time limit passed (then the answer is nothing,
//   and one that comes later is dropped).
// - Reads ask the device afresh; nothing is cached between them.
class ADMDeviceStatus {
 public:
  virtual ~ADMDeviceStatus();
  // "ADMDeviceStatus".
  static const DMObjCProtocol* protocol();

  // Whether the device answered a status read.
  virtual bool isAvailable() const = 0;
  // The serial number the device reports; nothing when it does not answer.
  virtual std::optional<std::string> deviceSerialNumber() = 0;
  // The model name the device reports; nothing when it does not answer.
  virtual std::optional<std::string> humanReadableModelName() = 0;
};

// The time limit of a status object's reads: its parameters' timeout when
// positive, else the setting, else the default.
double DMDeviceStatusTimeLimit(const std::optional<foundation::Dictionary>& parameters);

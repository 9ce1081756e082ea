// The device object of a device plug-in (the class its bundle maps to
// "IDMDevice"): what Core asks a device for while it resolves a service or
// builds a URI from USB identifiers, and the handler the device asks whether
// to go on.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime/ADMClassLoader.h"
#include "core/runtime/DMProtocolHelpers.h"
#include "foundation/value.h"

class IDMDevice;

// Given to a device for one request; the device does not keep it.
class IDMDeviceHandler {
 public:
  virtual ~IDMDeviceHandler();
  // True when the request no longer matters (the caller gave up).
  virtual bool isCanceledForDevice(IDMDevice& device) = 0;
  // Optional: the same, with the seconds left (negative once passed).
  // Answered only when answersTimeLeftForResolving() says so.
  virtual bool answersTimeLeftForResolving() const { return false; }
  virtual bool isCanceledForDevice(IDMDevice& device, double* timeLeftForResolving);

  static const DMObjCProtocol* protocol();
};

class IDMDevice {
 public:
  virtual ~IDMDevice();

  // Takes the service dictionary of the service (its "params" name the device); false
  // when the device cannot be served from it.
  virtual bool initFromInfo(const std::optional<foundation::Dictionary>& serviceInfo, IDMDeviceHandler* handler) = 0;
  // The device's serviceInfo: "modelName", "vendorName" and "params" holding
  // "SerialNumber" (parameters: the names asked for; none: all it knows);
  // none while the device is not found. Stops early when the handler says
  // the request was canceled.
  virtual std::optional<foundation::Dictionary> retrieveParameters(
      const std::optional<std::vector<std::string>>& parameters, IDMDeviceHandler* handler) = 0;
  virtual bool isReachable() = 0;
  // The device's IEEE 1284 device ID, read within the time limit.
  virtual std::optional<std::string> newRetrievedDeviceIDWithTimeout(double seconds) = 0;
  virtual std::optional<std::string> name() = 0;
  virtual std::optional<std::string> model() = 0;

  static const DMObjCProtocol* protocol();

  // A device of the class, initialised from the service dictionary; nullptr when the class
  // makes no IDMDevice or the device refuses the service dictionary.
  static std::shared_ptr<IDMDevice> newDevice(const DMClassRef& cls, const std::optional<foundation::Dictionary>& serviceInfo,
                                              IDMDeviceHandler* handler);
};

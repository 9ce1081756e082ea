// What a device service tells about the device behind it. The URI generator
// reads a service only through this interface, so names may come from the
// model information or the device itself when the service dictionary lacks them.
#pragma once

#include <optional>
#include <string>

#include "foundation/value.h"

class ADMDeviceInfo {
 public:
  virtual ~ADMDeviceInfo() = default;

  // None where the service does not know the value.
  virtual std::optional<std::string> connectionType() const = 0;
  // The connection parameters ("params" of the service dictionary); empty when none.
  virtual foundation::Dictionary connectionParams() const = 0;
  virtual std::optional<std::string> vendorName() const = 0;
  virtual std::optional<std::string> modelName() const = 0;
  virtual std::optional<std::string> deviceName() const = 0;
};

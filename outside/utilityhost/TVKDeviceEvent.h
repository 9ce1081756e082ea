// TVKDeviceEvent: how the device utility host's library sees an event that a
// device raised (an alert with its supply details and the device it came
// from). Event stores hand their events to the host through this interface.
#pragma once

#include <optional>

#include "foundation/value.h"

class TVKDeviceEvent {
 public:
  virtual ~TVKDeviceEvent();

  // The alert's identifier, as the device reported it (text or number).
  virtual foundation::Value alertID() const = 0;
  // The kind of alert, where the device names one.
  virtual foundation::Value alertType() const = 0;
  // Extra properties of the alert (supply details), nothing when it has none.
  virtual std::optional<foundation::Dictionary> properties() const = 0;
  // The device's model name and serial number, under the host's keys.
  virtual foundation::Dictionary deviceProperties() const = 0;
};

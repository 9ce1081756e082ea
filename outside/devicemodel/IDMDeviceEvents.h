// Device events and their arbitration: an event a device raised (a scan
// started at its panel, say), and the arbitrator that hands an event to the
// registered handler of the next lower priority. A handler that takes an
// event itself and wants the others to see it asks the arbitrator with its
// own priority as the highest one allowed.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/runtime/DMProtocolHelpers.h"
#include "foundation/error.h"
#include "foundation/value.h"

// The arbitrator's parameter (an integer): handlers of this priority and
// above are passed over.
inline constexpr const char* kDMMaxEventHandlerPriorityKey = "DMMaxEventHandlerPriority";

// The types of scan events, as scan event handlers name them.
inline constexpr const char* kDMScanRequestedScanEventType = "com.qx.dmf.event.scan.requested";
inline constexpr const char* kDMScanNewPageRequestedScanEventType = "com.qx.dmf.event.scan.newpagerequested";
inline constexpr const char* kDMScanPagesCompleteScanEventType = "com.qx.dmf.event.scan.pagescomplete";

// One event of a device.
class IDMDeviceEvent {
 public:
  virtual ~IDMDeviceEvent();
  // "IDMDeviceEvent".
  static const DMObjCProtocol* protocol();

  // The action the device asks for; nothing when it names none.
  virtual std::optional<std::string> actionID() const = 0;
  // The parameters of the action as the device sent them.
  virtual std::optional<foundation::Dictionary> actionParameters() const = 0;
  virtual std::string name() const = 0;
  virtual foundation::Dictionary properties() const = 0;
};

// Contract.
// - executeActionForEvent returns at once; the completion is called exactly
//   once, on a thread of the arbitrator's choice (never the caller's, within
//   the call), with nothing when a handler took the event and an error when
//   none did or the one that did failed.
// - The parameters (kDMMaxEventHandlerPriorityKey) are read when an event is
//   executed; set them first.
class IDMEventArbitrator {
 public:
  using Completion = std::function<void(const std::optional<foundation::Error>& error)>;

  virtual ~IDMEventArbitrator();
  // "IDMEventArbitrator".
  static const DMObjCProtocol* protocol();

  virtual std::optional<foundation::Dictionary> parameters() const = 0;
  virtual void setParameters(const std::optional<foundation::Dictionary>& parameters) = 0;
  virtual void executeActionForEvent(const std::shared_ptr<IDMDeviceEvent>& event, Completion completion) = 0;
};

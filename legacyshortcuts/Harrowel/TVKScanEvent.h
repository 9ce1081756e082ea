// A scan event as Harrowel hands it on to the umbrella's event arbitrator:
// one "qxevent" URL, read without renaming.
#pragma once

#include "devicemodel/IDMDeviceEvents.h"
#include "foundation/url.h"

inline constexpr const char* kTVKScanEventName = "com.qx.dmf.event.scan";
inline constexpr const char* kTVKEventNameProperty = "com.qx.dmf.event.eventname";

class TVKScanEvent final : public IDMDeviceEvent {
 public:
  explicit TVKScanEvent(foundation::Url url) : url_(std::move(url)) {}

  // The URL's scan action ID.
  std::optional<std::string> actionID() const override;
  // The URL's query parameters as they stand.
  std::optional<foundation::Dictionary> actionParameters() const override;
  std::string name() const override { return kTVKScanEventName; }
  foundation::Dictionary properties() const override { return {{kTVKEventNameProperty, kTVKScanEventName}}; }
  const foundation::Url& url() const { return url_; }

 private:
  foundation::Url url_;
};

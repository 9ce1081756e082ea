// SHResolveInfo: the state of one requested device URL in the device
// resolver (wanted driver type, fallback, dates, the retained fallback device
// and the IDs of its pending blocks), and of one deferred found report.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/date.h"
#include "foundation/key_value.h"
#include "imagecapture/device.h"

class SHResolveInfo : public foundation::Object {
 public:
  // An empty one: type 0 until set, no dates, no device, no blocks.
  static std::shared_ptr<SHResolveInfo> resolveInfo();

  // The ICA DM type wanted: 1 (the maker's device module) or 2 (the system's
  // driver for network scanners).
  unsigned type() const { return type_; }
  void setType(unsigned type) { type_ = type; }
  // A device of the other type may be reported once the deferral has passed.
  bool resolveWithFallback() const { return resolveWithFallback_; }
  void setResolveWithFallback(bool on) { resolveWithFallback_ = on; }
  // When the request ends as not resolved.
  const std::optional<foundation::Date>& timeoutDate() const { return timeoutDate_; }
  void setTimeoutDate(std::optional<foundation::Date> date) { timeoutDate_ = date; }
  // When the retained fallback device (or a deferred found report) is due.
  const std::optional<foundation::Date>& reportingDate() const { return reportingDate_; }
  void setReportingDate(std::optional<foundation::Date> date) { reportingDate_ = date; }
  // The retained fallback device, or null.
  const std::shared_ptr<imagecapture::Device>& device() const { return device_; }
  void setDevice(std::shared_ptr<imagecapture::Device> device) { device_ = std::move(device); }
  // The delayed execution queue's IDs of the pending timeout and report.
  const std::optional<std::string>& resolutionTimeoutBlockID() const { return resolutionTimeoutBlockID_; }
  void setResolutionTimeoutBlockID(std::optional<std::string> blockID) { resolutionTimeoutBlockID_ = std::move(blockID); }
  const std::optional<std::string>& resolutionReportingBlockID() const { return resolutionReportingBlockID_; }
  void setResolutionReportingBlockID(std::optional<std::string> blockID) {
    resolutionReportingBlockID_ = std::move(blockID);
  }

  // Counts starts and renewals of the request, so that the resolver can tell
  // whether a delegate renewed it from inside a report.
  std::uint64_t generation() const { return generation_; }
  void renew() { ++generation_; }

  std::string description() const override;
  const foundation::KeyValueClass& keyValueClass() const override;

 private:
  unsigned type_ = 0;
  bool resolveWithFallback_ = false;
  std::optional<foundation::Date> timeoutDate_;
  std::optional<foundation::Date> reportingDate_;
  std::shared_ptr<imagecapture::Device> device_;
  std::optional<std::string> resolutionTimeoutBlockID_;
  std::optional<std::string> resolutionReportingBlockID_;
  std::uint64_t generation_ = 0;
};

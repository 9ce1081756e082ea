// Test helper: a device service read straight from a service dictionary, as the
// URI generator reads one.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "core/device/ADMDeviceInfo.h"
#include "core/device/DMServiceKeys.h"

class SpecDeviceInfo final : public ADMDeviceInfo {
 public:
  explicit SpecDeviceInfo(foundation::Dictionary serviceSpec) : spec_(std::move(serviceSpec)) {}

  std::optional<std::string> connectionType() const override { return text(kConnectionTypeProp); }
  foundation::Dictionary connectionParams() const override {
    const foundation::Dictionary* params = spec_.get(kParamsProp).dictionary();
    return params ? *params : foundation::Dictionary{};
  }
  std::optional<std::string> vendorName() const override { return text(kVendorNameProp); }
  std::optional<std::string> modelName() const override { return text(kModelNameProp); }
  std::optional<std::string> deviceName() const override { return text(kDeviceNameProp); }

 private:
  std::optional<std::string> text(const char* key) const {
    const std::string* s = spec_.get(key).string();
    return s ? std::optional<std::string>(*s) : std::nullopt;
  }
  foundation::Dictionary spec_;
};

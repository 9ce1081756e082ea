// Test helper: an I/O provider whose device class is a device the test
// drives (its name, vendor and whether it is found), for descriptions that
// need a device without a network.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/device/ADMDeviceBase.h"
#include "core/device/DMServiceKeys.h"
#include "core/runtime/ADMIOProvider.h"
#include "foundation/class_registry.h"

// What every DMTestDevice answers; set by the test.
struct DMTestDeviceState {
  std::mutex lock;
  std::optional<std::string> name = "Office 100 Series";
  std::optional<std::string> vendor = "QX";
  bool present = true;
  std::atomic<int> made{0};
  std::optional<foundation::Dictionary> lastSpec;

  static DMTestDeviceState& shared() {
    static DMTestDeviceState state;
    return state;
  }
  void reset() {
    std::lock_guard guard(lock);
    name = "Office 100 Series";
    vendor = "QX";
    present = true;
    made = 0;
    lastSpec.reset();
  }
};

class DMTestDevice final : public ADMDeviceBase {
 public:
  bool initFromInfo(const std::optional<foundation::Dictionary>& serviceSpec, IDMDeviceHandler* handler) override {
    DMTestDeviceState& state = DMTestDeviceState::shared();
    ++state.made;
    std::lock_guard guard(state.lock);
    state.lastSpec = serviceSpec;
    return state.present && ADMDeviceBase::initFromInfo(serviceSpec, handler);
  }
  std::optional<foundation::Dictionary> retrieveParameters(const std::optional<std::vector<std::string>>&,
                                                           IDMDeviceHandler*) override {
    DMTestDeviceState& state = DMTestDeviceState::shared();
    std::lock_guard guard(state.lock);
    foundation::Dictionary answer{{kModelNameProp, "Office 100"},
                                  {kParamsProp, foundation::Dictionary{{kSerialNumberParam, "CN1"}}}};
    if (state.vendor) answer.set(kVendorNameProp, *state.vendor);
    if (state.name) answer.set(kDeviceNameProp, *state.name);
    return answer;
  }
  std::optional<std::string> newRetrievedDeviceIDWithTimeout(double) override {
    DMTestDeviceState& state = DMTestDeviceState::shared();
    std::lock_guard guard(state.lock);
    if (!state.present) return std::nullopt;
    return "MFG:" + state.vendor.value_or("") + ";MDL:Office 100;";
  }
  std::optional<std::string> name() override {
    DMTestDeviceState& state = DMTestDeviceState::shared();
    std::lock_guard guard(state.lock);
    return state.name;
  }
};

inline const foundation::ClassRegistration<DMTestDevice> kDMTestDeviceClass{
    {.name = "DMTestDevice", .superclass = "ADMDeviceBase", .protocols = {"IDMDevice"}}};

class DMTestIOProvider final : public ADMIOProvider {
 public:
  DMClassRef implementorClassForProtocolWithName(std::string_view protocolName) override {
    return protocolName == "IDMDevice" ? kDMTestDeviceClass.description() : nullptr;
  }
};

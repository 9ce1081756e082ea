// Test helper: a discovery delegate that keeps the services found and
// removed, for the tests of the plug-ins' discovery sessions.
#pragma once

#include <memory>
#include <mutex>

#include "core/device/ADMBaseDiscovery.h"

class DMDiscoveryEvents final : public ADMDiscoveryDelegate {
 public:
  void discoveryDidFindService(ADMDiscovery&, const std::shared_ptr<ADMServiceInfo>& service) override {
    std::lock_guard guard(lock_);
    found_.push_back(service);
  }
  void discoveryDidRemoveService(ADMDiscovery&, const std::shared_ptr<ADMServiceInfo>& service) override {
    std::lock_guard guard(lock_);
    removed_.push_back(service);
  }
  DMServiceInfoList found() {
    std::lock_guard guard(lock_);
    return found_;
  }
  DMServiceInfoList removed() {
    std::lock_guard guard(lock_);
    return removed_;
  }
  void clear() {
    std::lock_guard guard(lock_);
    found_.clear();
    removed_.clear();
  }

 private:
  std::mutex lock_;
  DMServiceInfoList found_, removed_;
};

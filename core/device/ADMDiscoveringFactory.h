// The base of the factories that discover: it owns one discovery engine for
// the channel names its subclass names, forwards the discovery interface to
// it and hands on its events, to its own delegate and as notifications.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/device/ADMBaseDiscovery.h"
#include "core/device/ADMBaseFactory.h"

// Contract.
// - The model is made on first use from channelNamesToDiscover(); while the
//   subclass names none, every discovery operation does nothing and the
//   synchronous discovery answers none.
// - The factory must be owned by a shared pointer to receive its model's
//   events (the model holds it unowned).
// - Each event reaches the factory's delegate with the factory as the
//   discovery, then the default centre posts its notification (object: the
//   factory; a found or removed service under "DMServiceInfoKey"; a refused
//   start's error record as the user info), on the thread the event arrived
//   on, outside the factory's lock.
// - The factory's lock is never held while the model stops its sessions.
class ADMDiscoveringFactory : public ADMBaseFactory, public ADMDiscovery, public ADMDiscoveryDelegate {
 public:
  ADMDiscoveringFactory() = default;
  ~ADMDiscoveringFactory() override;

  // The owner's parameters with "DMSkipReachabilityCheckKey" YES when absent.
  foundation::Dictionary discoveryParameters() const;
  std::shared_ptr<ADMBaseDiscovery> discoveryModel();
  // A non-empty list makes a new model for those names that takes over the
  // old one's filter, scheduling, parameters to resolve and parameters; none
  // or an empty list leaves the next use to make one. The old model ends
  // without a stop report. The new one is not started.
  void resetChannelNamesToDiscover(const std::optional<std::vector<std::string>>& names);
  // The names to discover; none here.
  virtual std::optional<std::vector<std::string>> channelNamesToDiscover() { return std::nullopt; }
  static std::string channelNameForProtocol(const std::string& protocol) {
    return ADMBaseDiscovery::channelNameForProtocol(protocol);
  }
  void lock() { lock_.lock(); }
  void unlock() { lock_.unlock(); }

  // ADMDiscovery
  void scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                         const std::optional<std::string>& mode) override;
  void removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                         const std::optional<std::string>& mode) override;
  void setParametersToResolve(const std::optional<std::vector<std::string>>& parameters,
                              const std::string& connectionType) override;
  void scheduleDiscovery() override;
  void scheduleDiscoveryForConnectionTypes(const DMConnectionTypes& types) override;
  void stop() override;
  std::optional<DMServiceInfoList> performDiscoveryWithTimeout(double seconds) override;
  std::optional<DMServiceInfoList> performDiscoveryForConnectionTypes(const DMConnectionTypes& types,
                                                                      double seconds) override;
  std::optional<std::vector<std::string>> availableConnectionTypes() const override;
  std::shared_ptr<ADMDiscoveryFilter> filter() const override;
  void setFilter(std::shared_ptr<ADMDiscoveryFilter> filter) override;
  std::shared_ptr<ADMDiscoveryDelegate> delegate() const override;
  void setDelegate(std::weak_ptr<ADMDiscoveryDelegate> delegate) override;
  std::optional<foundation::Dictionary> parameters() const override;
  void setParameters(const std::optional<foundation::Dictionary>& parameters) override;

  // The model's events.
  void discoveryWillStart(ADMDiscovery& discovery) override;
  void discoveryDidStop(ADMDiscovery& discovery) override;
  void discoveryDidFindService(ADMDiscovery& discovery, const std::shared_ptr<ADMServiceInfo>& service) override;
  void discoveryDidRemoveService(ADMDiscovery& discovery, const std::shared_ptr<ADMServiceInfo>& service) override;
  void discoveryDidNotDiscover(ADMDiscovery& discovery, const foundation::Dictionary& error) override;
  void discoveryFilterDidChange(ADMDiscovery& discovery) override;

 private:
  // The model as it is, without making one.
  std::shared_ptr<ADMBaseDiscovery> currentModel() const;
  std::weak_ptr<ADMDiscoveryDelegate> asModelDelegate();
  void post(const char* name, foundation::PropertyDictionary userInfo = {});

  mutable std::recursive_mutex lock_;
  std::shared_ptr<ADMBaseDiscovery> discoveryModel_;
  std::weak_ptr<ADMDiscoveryDelegate> delegate_;
  std::optional<foundation::Dictionary> parameters_;
};

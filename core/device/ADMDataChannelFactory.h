// The channel factory: the public face ADMDataChannelFactory, whose plain
// constructor hands out the working factory ADMChannelFactoryImp, which makes
// unopened channels by name for a service through the service's I/O provider
// and keeps the channel names and run-loop binding its discovery uses.
// Discovery itself is not here yet: its operations do nothing and answer
// none, as the facade's do.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/device/ADMChannelsTracker.h"
#include "core/device/ADMDuplexDataChannel.h"
#include "foundation/key_value.h"
#include "foundation/run_loop.h"
#include "foundation/value.h"

// Channel names; the first seven are the factory's supported names, in order.
inline constexpr const char* kDMPrintChannelName = "Print";
inline constexpr const char* kDMConfigUploadChannelName = "QX-CONFIGURATION-UPLOAD";
inline constexpr const char* kDMConfigDownloadChannelName = "QX-CONFIGURATION-DOWNLOAD";
inline constexpr const char* kDMScanChannelName = "Scan";
inline constexpr const char* kDMEchoChannelName = "Echo";
inline constexpr const char* kDMEWSChannelName = "Embedded Web Server";
inline constexpr const char* kDMIPPChannelName = "IPP";
inline constexpr const char* kDMZTNChannelName = "ZTN";
inline constexpr const char* kDMSSLChannelName = "SSL";
inline constexpr const char* kDMKARVChannelName = "KARV";
inline constexpr const char* kDMESCLChannelName = "eSCL Scan";

class ADMServiceInfo;
class ADMDiscoveryDelegate;

using DMServiceInfoList = std::vector<std::shared_ptr<ADMServiceInfo>>;
using DMServiceFilter = std::function<bool(const ADMServiceInfo&)>;

class ADMDataChannelFactory : public foundation::Object {
 public:
  // The class's `new`: the working factory.
  static std::shared_ptr<ADMDataChannelFactory> create();
  static std::string interfaceID() { return "DATA_CHANNEL"; }
  static std::shared_ptr<IDMChannelsTracker> channelsTrackerWithChannelType(const std::string& type);

  // A new, unopened channel owned by the caller; none here.
  virtual std::shared_ptr<IDMDuplexDataChannelBase> newDuplexDataChannelWithServiceInfo(
      const std::shared_ptr<ADMServiceInfo>& serviceInfo, const std::optional<std::string>& channelName);
  virtual void scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>&, const std::optional<std::string>&) {}
  virtual void removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>&, const std::optional<std::string>&) {}
  virtual std::optional<foundation::Dictionary> parameters() const { return std::nullopt; }
  virtual void setParameters(const std::optional<foundation::Dictionary>&) {}
  virtual std::shared_ptr<ADMDiscoveryDelegate> delegate() const { return nullptr; }
  virtual void setDelegate(std::weak_ptr<ADMDiscoveryDelegate>) {}
  virtual void scheduleDiscovery() {}
  virtual void scheduleDiscoveryForConnectionTypes(const std::vector<std::string>&) {}
  virtual void stop() {}
  virtual std::optional<DMServiceInfoList> performDiscoveryWithTimeout(double) { return std::nullopt; }
  virtual std::optional<DMServiceInfoList> performDiscoveryForConnectionTypes(const std::vector<std::string>&, double) {
    return std::nullopt;
  }
  virtual std::optional<std::vector<std::string>> availableConnectionTypes() const { return std::nullopt; }
  virtual void scheduleDiscoveryForServiceNames(const std::vector<std::string>&) {}
  virtual void scheduleDiscoveryForConnectionTypes(const std::vector<std::string>&, const std::vector<std::string>&) {}
  virtual std::optional<DMServiceInfoList> performDiscoveryWithTimeout(double, const std::vector<std::string>&) {
    return std::nullopt;
  }
  virtual std::optional<DMServiceInfoList> performDiscoveryForConnectionTypes(const std::vector<std::string>&, double,
                                                                              const std::vector<std::string>&) {
    return std::nullopt;
  }
  virtual std::optional<std::vector<std::string>> supportedChannelNames() const { return std::nullopt; }
  virtual void setServiceNamesToDiscover(const std::vector<std::string>&) {}
  virtual void setParametersToResolve(const std::vector<std::string>&, const std::string&) {}
  virtual DMServiceFilter filter() const { return {}; }
  virtual void setFilter(DMServiceFilter) {}
};

// Contract: channelNames, runLoop and modes are read and written under the
// factory's recursive lock.
class ADMChannelFactoryImp final : public ADMDataChannelFactory {
 public:
  std::shared_ptr<IDMDuplexDataChannelBase> newDuplexDataChannelWithServiceInfo(
      const std::shared_ptr<ADMServiceInfo>& serviceInfo, const std::optional<std::string>& channelName) override;
  void scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                         const std::optional<std::string>& mode) override;
  void removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                         const std::optional<std::string>& mode) override;
  void scheduleDiscoveryForServiceNames(const std::vector<std::string>& names) override;
  void scheduleDiscoveryForConnectionTypes(const std::vector<std::string>& types,
                                           const std::vector<std::string>& names) override;
  using ADMDataChannelFactory::scheduleDiscoveryForConnectionTypes;
  std::optional<DMServiceInfoList> performDiscoveryWithTimeout(double seconds,
                                                               const std::vector<std::string>& names) override;
  std::optional<DMServiceInfoList> performDiscoveryForConnectionTypes(const std::vector<std::string>& types,
                                                                      double seconds,
                                                                      const std::vector<std::string>& names) override;
  using ADMDataChannelFactory::performDiscoveryForConnectionTypes;
  using ADMDataChannelFactory::performDiscoveryWithTimeout;
  std::optional<std::vector<std::string>> supportedChannelNames() const override;
  void setServiceNamesToDiscover(const std::vector<std::string>& names) override;

  std::vector<std::string> channelNamesToDiscover();
  // True when the names differ from the current set (the discovery is then
  // rebuilt for them).
  bool resetChannelNamesToDiscover(const std::vector<std::string>& names);
  std::set<std::string> channelNames();
  void setChannelNames(std::set<std::string> names);
  void setRunLoop(std::shared_ptr<foundation::RunLoop> runLoop, std::set<std::string> modes);
  std::shared_ptr<foundation::RunLoop> runLoop() const;
  std::set<std::string> modes() const;

 private:
  mutable std::recursive_mutex lock_;
  std::optional<std::set<std::string>> channelNames_;
  std::shared_ptr<foundation::RunLoop> runLoop_;
  std::set<std::string> modes_;
};

// The channel factory: the public face ADMDataChannelFactory, whose plain
// constructor hands out the working factory ADMChannelFactoryImp, which makes
// unopened channels by name for a service through the service's I/O provider
// and keeps the channel names and run-loop binding its discovery uses.
// It discovers through the discovering factory base, for its channel names.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/device/ADMChannelsTracker.h"
#include "core/device/ADMDiscoveringFactory.h"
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

// The facade names no channels, so its discovery does nothing and answers
// none; the working factory discovers its channel names.
class ADMDataChannelFactory : public ADMDiscoveringFactory {
 public:
  // The class's `new`: the working factory.
  static std::shared_ptr<ADMDataChannelFactory> create();
  static std::string interfaceID() { return "DATA_CHANNEL"; }
  static std::shared_ptr<IDMChannelsTracker> channelsTrackerWithChannelType(const std::string& type);

  // A new, unopened channel owned by the caller; none here.
  virtual std::shared_ptr<IDMDuplexDataChannelBase> newDuplexDataChannelWithServiceInfo(
      const std::shared_ptr<ADMServiceInfo>& serviceInfo, const std::optional<std::string>& channelName);
  // The service-name forms of discovery: nothing, and none, here.
  virtual void scheduleDiscoveryForServiceNames(const std::vector<std::string>&) {}
  virtual void scheduleDiscoveryForConnectionTypes(const DMConnectionTypes&, const std::vector<std::string>&) {}
  virtual std::optional<DMServiceInfoList> performDiscoveryWithTimeout(double, const std::vector<std::string>&) {
    return std::nullopt;
  }
  virtual std::optional<DMServiceInfoList> performDiscoveryForConnectionTypes(const DMConnectionTypes&, double,
                                                                              const std::vector<std::string>&) {
    return std::nullopt;
  }
  using ADMDiscoveringFactory::performDiscoveryForConnectionTypes;
  using ADMDiscoveringFactory::performDiscoveryWithTimeout;
  using ADMDiscoveringFactory::scheduleDiscoveryForConnectionTypes;
  virtual std::optional<std::vector<std::string>> supportedChannelNames() const { return std::nullopt; }
  virtual void setServiceNamesToDiscover(const std::vector<std::string>&) {}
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
  void scheduleDiscoveryForConnectionTypes(const DMConnectionTypes& types,
                                           const std::vector<std::string>& names) override;
  std::optional<DMServiceInfoList> performDiscoveryWithTimeout(double seconds,
                                                               const std::vector<std::string>& names) override;
  std::optional<DMServiceInfoList> performDiscoveryForConnectionTypes(const DMConnectionTypes& types, double seconds,
                                                                      const std::vector<std::string>& names) override;
  using ADMDataChannelFactory::performDiscoveryForConnectionTypes;
  using ADMDataChannelFactory::performDiscoveryWithTimeout;
  using ADMDataChannelFactory::scheduleDiscoveryForConnectionTypes;
  std::optional<std::vector<std::string>> supportedChannelNames() const override;
  void setServiceNamesToDiscover(const std::vector<std::string>& names) override;

  std::optional<std::vector<std::string>> channelNamesToDiscover() override;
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

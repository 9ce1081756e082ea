// The channel factory.
#include "core/device/ADMDataChannelFactory.h"

#include "core/device/ADMServiceInfo.h"
#include "core/runtime/ADMClassLoader.h"

// Turns a service and a channel name into an unopened channel, and tells the discovery base which
// names to look for. create() hands out the working subclass, whose discovery calls that take
// names first replace the stored name set and then run the inherited form without names. An
// unchanged name set leaves the base's discovery as it is. The name set, run loop and modes share
// one recursive lock, which is released before each call into the base class.
std::shared_ptr<ADMDataChannelFactory> ADMDataChannelFactory::create() { return std::make_shared<ADMChannelFactoryImp>(); }

std::shared_ptr<IDMChannelsTracker> ADMDataChannelFactory::channelsTrackerWithChannelType(const std::string& type) {
  return ADMChannelsTrackerImp::channelsTrackerWithChannelType(type);
}

std::shared_ptr<IDMDuplexDataChannelBase> ADMDataChannelFactory::newDuplexDataChannelWithServiceInfo(
    const std::shared_ptr<ADMServiceInfo>&, const std::optional<std::string>&) {
  return nullptr;
}

std::shared_ptr<IDMDuplexDataChannelBase> ADMChannelFactoryImp::newDuplexDataChannelWithServiceInfo(
    const std::shared_ptr<ADMServiceInfo>& serviceInfo, const std::optional<std::string>& channelName) {
  if (!serviceInfo || !channelName) return nullptr;
  std::shared_ptr<ADMIOProvider> io = serviceInfo->ioProvider();
  if (!io) return nullptr;
  // The service's I/O provider picks the concrete class at run time. Conformance is checked before
  // an instance is made, because the result is used only through IDMDuplexDataChannelBase.
  DMClassRef cls = io->implementorClassForProtocolWithName("ADMDuplexDataChannel");
  if (!cls || !DMClassConformsToProtocol(cls, "IDMDuplexDataChannelBase")) return nullptr;
  auto channel = DMNewInstanceOf<IDMDuplexDataChannelBase>(cls);
  // A channel that refuses its service or name is dropped here, so the caller gets null and not a
  // half-initialised object.
  if (!channel || !channel->initWithServiceInfo(serviceInfo, channelName)) return nullptr;
  return channel;
}

std::optional<std::vector<std::string>> ADMChannelFactoryImp::supportedChannelNames() const {
  return std::vector<std::string>{kDMPrintChannelName, kDMConfigUploadChannelName, kDMConfigDownloadChannelName,
                                  kDMScanChannelName,  kDMEchoChannelName,         kDMEWSChannelName,
                                  kDMIPPChannelName};
}

std::set<std::string> ADMChannelFactoryImp::channelNames() {
  std::lock_guard guard(lock_);
  // The supported names are filled in on first use only. An empty set stored by setChannelNames()
  // counts as set, so the defaults do not come back.
  if (!channelNames_) {
    std::vector<std::string> names = *supportedChannelNames();
    channelNames_ = std::set<std::string>(names.begin(), names.end());
  }
  return *channelNames_;
}

void ADMChannelFactoryImp::setChannelNames(std::set<std::string> names) {
  std::lock_guard guard(lock_);
  // Only stores the names; unlike resetChannelNamesToDiscover(), it does not rebuild the base's
  // discovery.
  channelNames_ = std::move(names);
}

std::optional<std::vector<std::string>> ADMChannelFactoryImp::channelNamesToDiscover() {
  std::set<std::string> names = channelNames();
  return std::vector<std::string>(names.begin(), names.end());
}

bool ADMChannelFactoryImp::resetChannelNamesToDiscover(const std::vector<std::string>& names) {
  // Order and duplicates do not count: "Scan", "Print", "Scan" equals a current set of "Print" and
  // "Scan", and the call returns false.
  std::set<std::string> wanted(names.begin(), names.end());
  {
    std::lock_guard guard(lock_);
    // channelNames() takes lock_ again on this thread, which is why the mutex is recursive. It
    // also fills in the defaults, so asking a fresh factory for exactly the seven supported names
    // changes nothing.
    if (wanted == channelNames()) return false;
    channelNames_ = wanted;
  }
  ADMDiscoveringFactory::resetChannelNamesToDiscover(std::vector<std::string>(wanted.begin(), wanted.end()));
  return true;
}

void ADMChannelFactoryImp::setServiceNamesToDiscover(const std::vector<std::string>& names) {
  resetChannelNamesToDiscover(names);
}

void ADMChannelFactoryImp::setRunLoop(std::shared_ptr<foundation::RunLoop> runLoop, std::set<std::string> modes) {
  std::lock_guard guard(lock_);
  runLoop_ = std::move(runLoop);
  modes_ = std::move(modes);
}

std::shared_ptr<foundation::RunLoop> ADMChannelFactoryImp::runLoop() const {
  std::lock_guard guard(lock_);
  return runLoop_;
}

std::set<std::string> ADMChannelFactoryImp::modes() const {
  std::lock_guard guard(lock_);
  return modes_;
}

void ADMChannelFactoryImp::scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                                             const std::optional<std::string>& mode) {
  {
    std::lock_guard guard(lock_);
    // Modes belong to one run loop, so binding another discards the old ones.
    if (runLoop != runLoop_) {
      runLoop_ = runLoop;
      modes_.clear();
    }
    if (mode) modes_.insert(*mode);
  }
  ADMDiscoveringFactory::scheduleInRunLoop(runLoop, mode);
}

void ADMChannelFactoryImp::removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                                             const std::optional<std::string>& mode) {
  {
    std::lock_guard guard(lock_);
    // The run loop stays bound even when its last mode is erased.
    if (runLoop == runLoop_ && mode) modes_.erase(*mode);
  }
  ADMDiscoveringFactory::removeFromRunLoop(runLoop, mode);
}

void ADMChannelFactoryImp::scheduleDiscoveryForServiceNames(const std::vector<std::string>& names) {
  // The result is ignored: discovery starts whether or not the names changed.
  resetChannelNamesToDiscover(names);
  scheduleDiscovery();
}

void ADMChannelFactoryImp::scheduleDiscoveryForConnectionTypes(const DMConnectionTypes& types,
                                                               const std::vector<std::string>& names) {
  resetChannelNamesToDiscover(names);
  // This is the inherited overload without names, made visible by the header's using declarations,
  // so the call does not recurse.
  scheduleDiscoveryForConnectionTypes(types);
}

std::optional<DMServiceInfoList> ADMChannelFactoryImp::performDiscoveryWithTimeout(
    double seconds, const std::vector<std::string>& names) {
  resetChannelNamesToDiscover(names);
  return performDiscoveryWithTimeout(seconds);
}

std::optional<DMServiceInfoList> ADMChannelFactoryImp::performDiscoveryForConnectionTypes(
    const DMConnectionTypes& types, double seconds, const std::vector<std::string>& names) {
  resetChannelNamesToDiscover(names);
  return performDiscoveryForConnectionTypes(types, seconds);
}

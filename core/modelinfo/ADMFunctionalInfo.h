// Typed views of a model's functional interface: the interface for one
// connection type (ADMFunctionalInfo), the services that realise it
// (ADMCommunicationInfo) and the protocols a service speaks with their
// features (ADMProtocolInfo). Each view is built at most once per object and
// kept; all of them hold their tree nodes, not copies.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/modelinfo/ADMInfo.h"

class ADMCommunicationInfo;
class ADMProtocolInfo;
using ADMCommunicationInfoList = std::vector<std::shared_ptr<ADMCommunicationInfo>>;

// Contract: the recursive lock guards the cache and every list it builds.
class ADMFunctionalInfo {
 public:
  using Cached = std::variant<std::shared_ptr<ADMCommunicationInfo>, ADMCommunicationInfoList>;

  // Over a FunctionalInterface node for a connection type (lower-cased);
  // none unless both are given.
  static std::shared_ptr<ADMFunctionalInfo> initWithInfo(std::shared_ptr<ADMInfo> info,
                                                         std::optional<std::string_view> connectionType);
  ADMFunctionalInfo(std::shared_ptr<ADMInfo> info, std::string connectionType);

  void cacheObject(Cached object, const std::string& key);
  std::optional<Cached> cachedObjectForKey(const std::string& key);
  std::shared_ptr<ADMInfo> specificInfo() const;
  // The services of the connection type's list, in their order; kept once
  // found, looked for again while empty.
  ADMCommunicationInfoList communicationInfoList();
  // The protocol's own list for the connection type when it has entries,
  // else communicationInfoList.
  ADMCommunicationInfoList prefferedCommunicationInfosForProtocolName(std::optional<std::string_view> protocolName);
  // The ServiceList entry of that name.
  std::shared_ptr<ADMCommunicationInfo> communicationInfoNamed(std::string_view serviceName);
  // The services a list node names, by reference into ServiceList.
  ADMCommunicationInfoList communicationInfoListForInterfacesList(const std::shared_ptr<ADMInfo>& list);

  const std::string& connectionType() const { return connectionType_; }
  const std::shared_ptr<ADMInfo>& info() const { return info_; }

 private:
  std::string connectionType_;
  std::shared_ptr<ADMInfo> info_;
  ADMCommunicationInfoList communicationInfoList_;
  std::map<std::string, Cached, std::less<>> communicationInfoCache_;
  std::recursive_mutex lock_;
};

// Contract: the monitor lock guards only cache reads and writes; two threads
// may build the same protocol view at once, the later store winning.
class ADMCommunicationInfo {
 public:
  // Over a Service node; none for none.
  static std::shared_ptr<ADMCommunicationInfo> initWithInfo(std::shared_ptr<ADMInfo> info);
  explicit ADMCommunicationInfo(std::shared_ptr<ADMInfo> info) : info_(std::move(info)) {}

  std::shared_ptr<ADMInfo> specificInfo() const;
  std::shared_ptr<ADMProtocolInfo> protocolInfoNamed(std::string_view protocolName);
  std::optional<std::string> implementorClassName() const;
  const std::shared_ptr<ADMInfo>& info() const { return info_; }

 private:
  std::shared_ptr<ADMInfo> info_;
  std::map<std::string, std::shared_ptr<ADMProtocolInfo>, std::less<>> protocolsCache_;
  std::mutex lock_;
};

class ADMProtocolInfo {
 public:
  // Over a Protocol node; none for none.
  static std::shared_ptr<ADMProtocolInfo> initWithInfo(std::shared_ptr<ADMInfo> info);
  explicit ADMProtocolInfo(std::shared_ptr<ADMInfo> info) : info_(std::move(info)) {}

  std::optional<std::string> implementorClassName() const;
  // Property name to text of a feature's Property children; none for none.
  std::optional<foundation::Dictionary> supportedPropertiesForFeature(std::string_view featureName) const;
  // Feature name to its text, or "" for a feature with children; none for none.
  std::optional<foundation::Dictionary> supportedFeatures() const;
  const std::shared_ptr<ADMInfo>& info() const { return info_; }

 private:
  std::shared_ptr<ADMInfo> info_;
};

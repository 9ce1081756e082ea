// Functional interfaces, their services and protocols.
#include "core/modelinfo/ADMFunctionalInfo.h"

#include "core/modelinfo/DMModelInfoKeys.h"
#include "foundation/strings.h"

namespace {

std::shared_ptr<ADMInfo> child(const std::shared_ptr<ADMInfo>& node, std::string_view name) {
  return node ? node->infoNamed(name) : nullptr;
}

std::shared_ptr<ADMInfo> childNamed(const std::shared_ptr<ADMInfo>& node, std::string_view element,
                                    std::string_view nameValue, std::string_view attribute = kDMName) {
  return node ? node->infoNamed(element, nameValue, attribute) : nullptr;
}

std::shared_ptr<ADMInfo> childAtIndex(const std::shared_ptr<ADMInfo>& node, std::string_view element,
                                      std::uint64_t index) {
  return node ? node->infoNamed(std::optional<std::string_view>(element), index) : nullptr;
}

}  // namespace

// MARK: - Functional interfaces

std::shared_ptr<ADMFunctionalInfo> ADMFunctionalInfo::initWithInfo(std::shared_ptr<ADMInfo> info,
                                                                   std::optional<std::string_view> connectionType) {
  if (!info || !connectionType) return nullptr;
  return std::make_shared<ADMFunctionalInfo>(std::move(info), foundation::lowercase(*connectionType));
}

ADMFunctionalInfo::ADMFunctionalInfo(std::shared_ptr<ADMInfo> info, std::string connectionType)
    : connectionType_(std::move(connectionType)), info_(std::move(info)) {}

void ADMFunctionalInfo::cacheObject(Cached object, const std::string& key) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  communicationInfoCache_[key] = std::move(object);
}

std::optional<ADMFunctionalInfo::Cached> ADMFunctionalInfo::cachedObjectForKey(const std::string& key) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = communicationInfoCache_.find(key);
  if (it == communicationInfoCache_.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<ADMInfo> ADMFunctionalInfo::specificInfo() const { return child(info_, kDMSpecificInfoKey); }

std::shared_ptr<ADMCommunicationInfo> ADMFunctionalInfo::communicationInfoNamed(std::string_view serviceName) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::string key(serviceName);
  if (std::optional<Cached> cached = cachedObjectForKey(key))
    if (auto* info = std::get_if<std::shared_ptr<ADMCommunicationInfo>>(&*cached)) return *info;
  auto info = ADMCommunicationInfo::initWithInfo(childNamed(child(info_, kDMServiceListKey), "Service", serviceName));
  if (info) cacheObject(info, key);
  return info;
}

ADMCommunicationInfoList ADMFunctionalInfo::communicationInfoListForInterfacesList(
    const std::shared_ptr<ADMInfo>& list) {
  ADMCommunicationInfoList infos;
  if (!list) return infos;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (std::uint64_t i = 0; i < list->count(); ++i) {
    std::optional<std::string> name = DMInfoPropertyValue(childAtIndex(list, "Service", i), kDMName);
    if (!name) continue;
    if (auto info = communicationInfoNamed(*name)) infos.push_back(std::move(info));
  }
  return infos;
}

ADMCommunicationInfoList ADMFunctionalInfo::communicationInfoList() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (communicationInfoList_.empty())
    communicationInfoList_ = communicationInfoListForInterfacesList(
        childNamed(child(info_, "ConnectionList"), "Connection", connectionType_, "type"));
  return communicationInfoList_;
}

ADMCommunicationInfoList ADMFunctionalInfo::prefferedCommunicationInfosForProtocolName(
    std::optional<std::string_view> protocolName) {
  if (!protocolName) return {};
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::string key = foundation::format("%@_PreferredInfos", *protocolName);
  ADMCommunicationInfoList preferred;
  if (std::optional<Cached> cached = cachedObjectForKey(key)) {
    if (auto* list = std::get_if<ADMCommunicationInfoList>(&*cached)) preferred = *list;
  } else {
    std::shared_ptr<ADMInfo> connection =
        childNamed(child(info_, "ProtocolSpecificConnectionList"), "Connection", connectionType_, "type");
    preferred = communicationInfoListForInterfacesList(childNamed(connection, kDMProtocolKey, *protocolName));
    cacheObject(preferred, key);
  }
  return preferred.empty() ? communicationInfoList() : preferred;
}

// MARK: - Services

std::shared_ptr<ADMCommunicationInfo> ADMCommunicationInfo::initWithInfo(std::shared_ptr<ADMInfo> info) {
  if (!info) return nullptr;
  return std::make_shared<ADMCommunicationInfo>(std::move(info));
}

std::shared_ptr<ADMInfo> ADMCommunicationInfo::specificInfo() const { return child(info_, kDMSpecificInfoKey); }

std::optional<std::string> ADMCommunicationInfo::implementorClassName() const {
  return DMInfoStringValue(child(info_, "ClassName"));
}

std::shared_ptr<ADMProtocolInfo> ADMCommunicationInfo::protocolInfoNamed(std::string_view protocolName) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (auto it = protocolsCache_.find(protocolName); it != protocolsCache_.end()) return it->second;
  }
  auto info = ADMProtocolInfo::initWithInfo(
      childNamed(child(specificInfo(), kDMProtocolsListKey), kDMProtocolKey, protocolName));
  if (info) {
    std::lock_guard<std::mutex> guard(lock_);
    protocolsCache_[std::string(protocolName)] = info;
  }
  return info;
}

// MARK: - Protocols

std::shared_ptr<ADMProtocolInfo> ADMProtocolInfo::initWithInfo(std::shared_ptr<ADMInfo> info) {
  if (!info) return nullptr;
  return std::make_shared<ADMProtocolInfo>(std::move(info));
}

std::optional<std::string> ADMProtocolInfo::implementorClassName() const {
  return DMInfoStringValue(child(info_, "ImplementorClass"));
}

std::optional<foundation::Dictionary> ADMProtocolInfo::supportedFeatures() const {
  std::shared_ptr<ADMInfo> list = child(info_, "FeaturesList");
  foundation::Dictionary features;
  for (std::uint64_t i = 0; list && i < list->count(); ++i) {
    std::shared_ptr<ADMInfo> feature = childAtIndex(list, kDMFeatureKey, i);
    std::optional<std::string> name = DMInfoPropertyValue(feature, kDMName);
    if (!name) continue;
    if (feature->count() > 0) features.set(*name, "");
    else if (std::optional<std::string> text = feature->stringValue()) features.set(*name, *text);
  }
  if (features.empty()) return std::nullopt;
  return features;
}

std::optional<foundation::Dictionary> ADMProtocolInfo::supportedPropertiesForFeature(std::string_view featureName) const {
  std::shared_ptr<ADMInfo> feature = childNamed(child(info_, "FeaturesList"), kDMFeatureKey, featureName);
  foundation::Dictionary properties;
  for (std::uint64_t i = 0; feature && i < feature->count(); ++i) {
    std::shared_ptr<ADMInfo> property = childAtIndex(feature, "Property", i);
    std::optional<std::string> name = DMInfoPropertyValue(property, kDMName);
    std::optional<std::string> text = DMInfoStringValue(property);
    if (name && text) properties.set(*name, *text);
  }
  if (properties.empty()) return std::nullopt;
  return properties;
}

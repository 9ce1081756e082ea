// Device URIs built from names, addresses and USB identifiers.
#include "core/device/ADMServiceURI.h"

#include "core/device/DMServiceKeys.h"
#include "core/device/detail/DMServiceURIForms.h"

namespace {

const std::string* given(const std::optional<std::string>& value) {
  return value && !value->empty() ? &*value : nullptr;
}

}  // namespace

// MARK: - Facade

std::shared_ptr<ADMServiceURI> ADMServiceURI::USBServiceURIWithProductName(
    const std::optional<std::string>& productName, const std::optional<std::string>& vendor,
    const std::optional<std::string>& serialNumber, const std::optional<std::string>& scheme) {
  return ADMServiceURIImp::initWithUSBProductName(productName, vendor, serialNumber, scheme);
}

std::shared_ptr<ADMServiceURI> ADMServiceURI::bonjourServiceURIWithServiceName(
    const std::optional<std::string>& serviceName, const std::optional<std::string>& serviceType,
    const std::optional<std::string>& domain, const std::optional<std::string>& scheme) {
  return ADMServiceURIImp::initWithBonjourServiceURIWithServiceName(serviceName, serviceType, domain, scheme);
}

std::shared_ptr<ADMServiceURI> ADMServiceURI::networkServiceURIWithHostName(const std::optional<std::string>& hostName,
                                                                            const std::optional<std::string>& scheme) {
  return ADMServiceURIImp::initWithNetworkHostName(hostName, scheme);
}

std::shared_ptr<ADMServiceURI> ADMServiceURI::networkServiceURIWithIPAddress(const std::optional<std::string>& address,
                                                                             const std::optional<std::string>& scheme) {
  return ADMServiceURIImp::initWithNetworkIPAddress(address, scheme);
}

// MARK: - Implementation

std::shared_ptr<ADMServiceURIImp> ADMServiceURIImp::withText(const std::string& text) {
  auto url = foundation::Url::fromString(text);
  if (!url) return nullptr;
  return std::make_shared<ADMServiceURIImp>(std::move(*url));
}

std::shared_ptr<ADMServiceURIImp> ADMServiceURIImp::initWithUSBProductName(
    const std::optional<std::string>& productName, const std::optional<std::string>& vendor,
    const std::optional<std::string>& serialNumber, const std::optional<std::string>& scheme) {
  const std::string* product = given(productName);
  const std::string* maker = given(vendor);
  const std::string* serial = given(serialNumber);
  if (!product || !maker || !serial) return nullptr;
  if (const std::string* universal = given(scheme))
    return withText(DMUniversalURI(*universal, DMUSBURIPairs(*maker, *product, *serial)));
  return withText(DMUSBURI(*maker, *product, *serial));
}

std::shared_ptr<ADMServiceURIImp> ADMServiceURIImp::initWithBonjourServiceURIWithServiceName(
    const std::optional<std::string>& serviceName, const std::optional<std::string>& serviceType,
    const std::optional<std::string>& domain, const std::optional<std::string>& scheme) {
  const std::string* name = given(serviceName);
  if (!name) return nullptr;
  const std::string* typeGiven = given(serviceType);
  const std::string* domainGiven = given(domain);
  std::string type = typeGiven ? *typeGiven : kDMPDLDatastreamBonjourServiceType;
  std::string bonjourDomain = domainGiven ? *domainGiven : kDMDefaultBonjourDomain;
  if (const std::string* universal = given(scheme))
    return withText(DMUniversalURI(*universal, DMURIPairs({{kConnectionTypeProp, kRendezvousConnectionType},
                                                           {kBonjourServiceNameParam, DMURIEscaped(*name)},
                                                           {kBonjourServiceTypeParam, type},
                                                           {kBonjourServiceDomainParam, bonjourDomain}})));
  return withText(DMBonjourURI(*name, type, bonjourDomain));
}

std::shared_ptr<ADMServiceURIImp> ADMServiceURIImp::initWithNetworkHostName(const std::optional<std::string>& hostName,
                                                                           const std::optional<std::string>& scheme) {
  const std::string* host = given(hostName);
  if (!host) return nullptr;
  if (const std::string* universal = given(scheme))
    return withText(
        DMUniversalURI(*universal, DMURIPairs({{kConnectionTypeProp, kSocketConnectionType}, {kHostNameParam, *host}})));
  return withText(DMSocketURIWithHostName(*host));
}

std::shared_ptr<ADMServiceURIImp> ADMServiceURIImp::initWithNetworkIPAddress(const std::optional<std::string>& address,
                                                                            const std::optional<std::string>& scheme) {
  const std::string* ip = given(address);
  if (!ip) return nullptr;
  if (const std::string* universal = given(scheme))
    return withText(DMUniversalURI(
        *universal, DMURIPairs({{kConnectionTypeProp, kSocketConnectionType}, {kIPAddressParam, DMURIIPAddress(*ip)}})));
  return withText(DMSocketURIWithIPAddress(*ip));
}

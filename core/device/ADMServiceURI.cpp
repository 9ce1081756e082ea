// Device URIs built from names, addresses and USB identifiers.
#include "core/device/ADMServiceURI.h"

#include "core/device/DMServiceKeys.h"
#include "core/device/IDMDevice.h"
#include "core/device/detail/DMServiceURIForms.h"
#include "core/runtime/ADMLogger.h"
#include "core/runtime/ADMPlugInManager.h"

namespace {

// Turns USB identifiers, USB names, Bonjour names, host names and IP addresses into service URIs.
// The facade's static methods forward to ADMServiceURIImp, which checks the input, composes a text
// and passes it to withText() for parsing; a null result means failure throughout. This helper
// treats an absent and an empty string alike, and its pointer refers to the caller's optional, so
// it is good only as long as that argument lives. A given scheme selects the universal form made
// of key and value pairs, otherwise the form specific to the connection is used. Building from
// numeric USB identifiers differs: it first asks a device for its names.
const std::string* given(const std::optional<std::string>& value) {
  return value && !value->empty() ? &*value : nullptr;
}

}  // namespace

// MARK: - Facade

std::shared_ptr<ADMServiceURI> ADMServiceURI::USBServiceURIWithPID(std::uint16_t productID, std::uint16_t vendorID,
                                                                   std::uint32_t locationID) {
  return ADMServiceURIImp::initWithUSBPID(productID, vendorID, locationID);
}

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

std::shared_ptr<ADMServiceURIImp> ADMServiceURIImp::initWithUSBPID(std::uint16_t productID, std::uint16_t vendorID,
                                                                   std::uint32_t locationID) {
  // The identifiers are widened to 64 bits, so a location of 0xFFFFFFFF is stored as 4294967295
  // and not as a negative number. They sit one level down, under kParamsProp.
  const foundation::Dictionary info{{kParamsProp, foundation::Dictionary{
                                                      {kUSBProductIDParam, static_cast<std::int64_t>(productID)},
                                                      {kUSBVendorIDParam, static_cast<std::int64_t>(vendorID)},
                                                      {kUSBLocationIDParam, static_cast<std::int64_t>(locationID)},
                                                  }}};
  // The device class is chosen by connection type alone; the identifiers reach it through info
  // when the device is created.
  DMClassRef cls = ADMPlugInManager::sharedManager()->implementorForProtocol(
      IDMDevice::protocol(), foundation::Dictionary{{kDMServiceConnectionType, kUSBConnectionType}});
  // Without an implementor for USB there is nobody to ask, and the call ends without a log entry.
  if (!cls) return nullptr;
  std::optional<foundation::Dictionary> answer;
  // If no device can be created the answer stays empty and fails the check below like an
  // incomplete one. No list of wanted parameters and no handler are passed, so this query has no
  // cancellation callback.
  if (auto device = IDMDevice::newDevice(cls, info, nullptr)) answer = device->retrieveParameters(std::nullopt, nullptr);
  // The answer must name all three: the URI stands for one device.
  const std::string* model = answer ? answer->get(kModelNameProp).string() : nullptr;
  const std::string* vendor = answer ? answer->get(kVendorNameProp).string() : nullptr;
  // The serial number is read from the nested kParamsProp dictionary, while model and vendor are
  // read from the top level of the answer.
  const std::string* serial = answer ? answer->get(kParamsProp)[kSerialNumberParam].string() : nullptr;
  // A missing value and an empty one count the same: an answer with model and vendor but a serial
  // of "" gives no URI.
  if (!model || !vendor || !serial || model->empty() || vendor->empty() || serial->empty()) {
    if (DMIsLoggingEnabled())
      DMFLog("errors", "Could not retrieve parameters to create serviceURI fordevice with pid:%hu vid:%hu lid:%u",
             productID, vendorID, locationID);
    // The failure is returned whether or not logging is enabled.
    return nullptr;
  }
  // There is no scheme parameter on this path, so the result has the USB form and not the
  // universal one.
  return withText(DMUSBURI(*vendor, *model, *serial));
}

// Every URI built in this class passes through here, so text that does not parse as a URL yields
// null and not an object with an unusable address.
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
  // All three parts are required and none has a default, unlike the Bonjour type and domain.
  if (!product || !maker || !serial) return nullptr;
  // A scheme of "" counts as not given and leads to the plain USB form below.
  if (const std::string* universal = given(scheme))
    return withText(DMUniversalURI(*universal, DMUSBURIPairs(*maker, *product, *serial)));
  // Vendor comes first here, although this method takes the product name first. All are strings,
  // so the compiler would not notice a swap.
  return withText(DMUSBURI(*maker, *product, *serial));
}

std::shared_ptr<ADMServiceURIImp> ADMServiceURIImp::initWithBonjourServiceURIWithServiceName(
    const std::optional<std::string>& serviceName, const std::optional<std::string>& serviceType,
    const std::optional<std::string>& domain, const std::optional<std::string>& scheme) {
  const std::string* name = given(serviceName);
  // The service name is the one part without a default.
  if (!name) return nullptr;
  const std::string* typeGiven = given(serviceType);
  const std::string* domainGiven = given(domain);
  // Type and domain fall back independently: a call that gives a domain but no type keeps its
  // domain and gets the default type.
  std::string type = typeGiven ? *typeGiven : kDMPDLDatastreamBonjourServiceType;
  std::string bonjourDomain = domainGiven ? *domainGiven : kDMDefaultBonjourDomain;
  // In the pair form the service name goes through DMURIEscaped, while type and domain are handed
  // over as they are. In the plain form below all three are passed to DMBonjourURI unchanged.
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
  // Host names and IP addresses share the socket connection type in the pair form; the key,
  // kHostNameParam or kIPAddressParam, tells a reader which of the two follows.
  if (const std::string* universal = given(scheme))
    return withText(
        DMUniversalURI(*universal, DMURIPairs({{kConnectionTypeProp, kSocketConnectionType}, {kHostNameParam, *host}})));
  return withText(DMSocketURIWithHostName(*host));
}

std::shared_ptr<ADMServiceURIImp> ADMServiceURIImp::initWithNetworkIPAddress(const std::optional<std::string>& address,
                                                                            const std::optional<std::string>& scheme) {
  // Nothing here checks that the text is an IP address; it is rejected just when it is absent or
  // empty, or when the finished URI does not parse.
  const std::string* ip = given(address);
  if (!ip) return nullptr;
  // The pair form passes the address through DMURIIPAddress first, whereas
  // DMSocketURIWithIPAddress below receives it as given.
  if (const std::string* universal = given(scheme))
    return withText(DMUniversalURI(
        *universal, DMURIPairs({{kConnectionTypeProp, kSocketConnectionType}, {kIPAddressParam, DMURIIPAddress(*ip)}})));
  return withText(DMSocketURIWithIPAddress(*ip));
}

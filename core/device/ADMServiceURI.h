// The factory of device URIs: from USB identifiers (through the USB device
// plug-in), USB names, Bonjour names, host names and IP addresses. Without a
// scheme each builds the plain form of its connection type; with one, the
// universal form SCHEME://QXDMF/v=1&... A device URI is a URL as well.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/url.h"

// The facade: its objects are ADMServiceURIImp. It answers none itself.
class ADMServiceURI {
 public:
  virtual ~ADMServiceURI() = default;

  // Each answers none when a required value is missing (none or empty) or the
  // text built is no valid URL.
  static std::shared_ptr<ADMServiceURI> USBServiceURIWithPID(std::uint16_t productID, std::uint16_t vendorID,
                                                             std::uint32_t locationID);
  static std::shared_ptr<ADMServiceURI> USBServiceURIWithProductName(const std::optional<std::string>& productName,
                                                                     const std::optional<std::string>& vendor,
                                                                     const std::optional<std::string>& serialNumber,
                                                                     const std::optional<std::string>& scheme = {});
  // Type "_pdl-datastream._tcp." and domain "local." when not given.
  static std::shared_ptr<ADMServiceURI> bonjourServiceURIWithServiceName(const std::optional<std::string>& serviceName,
                                                                         const std::optional<std::string>& serviceType,
                                                                         const std::optional<std::string>& domain,
                                                                         const std::optional<std::string>& scheme = {});
  static std::shared_ptr<ADMServiceURI> networkServiceURIWithHostName(const std::optional<std::string>& hostName,
                                                                      const std::optional<std::string>& scheme = {});
  static std::shared_ptr<ADMServiceURI> networkServiceURIWithIPAddress(const std::optional<std::string>& address,
                                                                       const std::optional<std::string>& scheme = {});

  // The absolute URL text, and the URI as a URL.
  virtual std::optional<std::string> stringRepresentation() const { return std::nullopt; }
  virtual std::optional<foundation::Url> URLRepresentation() const { return std::nullopt; }

  std::string description() const { return stringRepresentation().value_or("(null)"); }
};

class ADMServiceURIImp final : public ADMServiceURI {
 public:
  static std::shared_ptr<ADMServiceURIImp> initWithUSBPID(std::uint16_t productID, std::uint16_t vendorID,
                                                          std::uint32_t locationID);
  static std::shared_ptr<ADMServiceURIImp> initWithUSBProductName(const std::optional<std::string>& productName,
                                                                  const std::optional<std::string>& vendor,
                                                                  const std::optional<std::string>& serialNumber,
                                                                  const std::optional<std::string>& scheme);
  static std::shared_ptr<ADMServiceURIImp> initWithBonjourServiceURIWithServiceName(
      const std::optional<std::string>& serviceName, const std::optional<std::string>& serviceType,
      const std::optional<std::string>& domain, const std::optional<std::string>& scheme);
  static std::shared_ptr<ADMServiceURIImp> initWithNetworkHostName(const std::optional<std::string>& hostName,
                                                                   const std::optional<std::string>& scheme);
  static std::shared_ptr<ADMServiceURIImp> initWithNetworkIPAddress(const std::optional<std::string>& address,
                                                                    const std::optional<std::string>& scheme);

  std::optional<std::string> stringRepresentation() const override { return url_.absoluteString(); }
  std::optional<foundation::Url> URLRepresentation() const override { return url_; }
  const foundation::Url& url() const { return url_; }

  explicit ADMServiceURIImp(foundation::Url url) : url_(std::move(url)) {}  // use the initialisers

 private:
  // The URI of a built text; none when it is no valid URL.
  static std::shared_ptr<ADMServiceURIImp> withText(const std::string& text);

  foundation::Url url_;
};

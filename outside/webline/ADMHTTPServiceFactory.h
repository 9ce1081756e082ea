// Makes Webline access objects for a device service and a channel.
#pragma once

#include <memory>
#include <string>

#include "foundation/value.h"
#include "webline/ADMHTTPAccess.h"

class ADMServiceInfo;  // the device service's description

class ADMHTTPServiceFactory {
 public:
  // An access that reaches each request URL's host and port, the route a
  // network device's channel takes, with the parameters' timeout and TLS
  // requirement. Nothing for an empty channel name.
  std::shared_ptr<ADMHTTPAccess> HTTPAccessProviderWithServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo,
                                                                   const std::string& channelName,
                                                                   const foundation::Dictionary& parameters);
};

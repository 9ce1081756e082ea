// The I/O provider of every description without a mock provider: the class
// implementing a protocol comes from the device plug-in bundle of the
// service's connection type ("ippusb" services use the Bonjour plug-ins), and
// channels go to the transport proxy client when the environment asks.
#pragma once

#include <string_view>

#include "core/runtime/ADMIOProvider.h"
#include "foundation/key_value.h"
#include "foundation/value.h"

// The transport proxy service's process name, inside which the switch is off.
inline constexpr const char* kDMTransportProxyXPC = "com.qx.devicemodel.TransportProxy";

class ADMDefaultIOProvider final : public foundation::Object, public ADMIOProvider {
 public:
  ADMDefaultIOProvider() = default;
  explicit ADMDefaultIOProvider(foundation::Dictionary serviceSpec) { initIOProviderWithServiceSpec(std::move(serviceSpec)); }
  void initIOProviderWithServiceSpec(foundation::Dictionary serviceSpec);

  DMClassRef implementorClassForProtocolWithName(std::string_view protocolName) override;
  const foundation::Dictionary& serviceSpec() const { return serviceSpec_; }
  // The plug-in matching of the service dictionary: {"DMServiceConnectionType": type}.
  foundation::Dictionary matchingDictionary() const;

  // "DMF_USE_TRANSPORT_PROXY" is "YES" and this is not the proxy's own
  // process; read on every call.
  static bool shouldPassToTransportProxy();

 private:
  foundation::Dictionary serviceSpec_;
};

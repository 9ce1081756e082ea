// The default I/O provider.
#include "core/device/ADMDefaultIOProvider.h"

#include <cstdlib>

#include "core/device/DMServiceKeys.h"
#include "core/runtime/ADMPlugInManager.h"
#include "core/runtime/DMProcessName.h"

using foundation::Dictionary;

// Chooses implementing classes in two stages: the proxy switch is checked first, and only if it
// does not apply is a plug-in looked up, with a matching dictionary built afresh from the stored
// service spec.
void ADMDefaultIOProvider::initIOProviderWithServiceSpec(Dictionary serviceSpec) { serviceSpec_ = std::move(serviceSpec); }

Dictionary ADMDefaultIOProvider::matchingDictionary() const {
  // The scheme is tested before the connection type, so a spec with the kDMIPPUSBScheme scheme
  // matches kRendezvousConnectionType even if it names another type.
  const std::string* scheme = serviceSpec_.get(kParamsProp)[kURISchemeParam].string();
  if (scheme && *scheme == kDMIPPUSBScheme) return Dictionary{{kDMServiceConnectionType, kRendezvousConnectionType}};
  return Dictionary{{kDMServiceConnectionType, serviceSpec_.get(kConnectionTypeProp).stringValue()}};
}

DMClassRef ADMDefaultIOProvider::implementorClassForProtocolWithName(std::string_view protocolName) {
  if (protocolName == "ADMDuplexDataChannel" && shouldPassToTransportProxy())
    return DMClassFromString("ADMDataChannelProxy");
  // A name with no known protocol yields null here, before the plug-in manager is asked.
  const DMObjCProtocol* protocol = DMObjCProtocolNamed(protocolName);
  if (!protocol) return nullptr;
  return ADMPlugInManager::sharedManager()->implementorForProtocol(protocol, matchingDictionary());
}

bool ADMDefaultIOProvider::shouldPassToTransportProxy() {
  const char* value = std::getenv("DMF_USE_TRANSPORT_PROXY");
  return value && std::string_view(value) == "YES" && DMProcessName() != kDMTransportProxyXPC;
}

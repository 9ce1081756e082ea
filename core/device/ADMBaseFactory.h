// The provider registry: one provider maker per protocol (interface), filled
// by the libraries that implement providers when Core posts the makers
// notification, once, before the first lookup; and the lookup of the mock
// implementations that mock plug-ins supply for a URI scheme.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/device/ADMServiceInfo.h"
#include "core/runtime/DMProtocolHelpers.h"
#include "foundation/key_value.h"

inline constexpr const char* kDMRegisterServiceProviderMakersNotification =
    "com_qx_dmf_DMRegisterProtocolsMakersNotification";
inline constexpr const char* kDMRegisterFunctionalFactoriesNotification = "kDMRegisterFunctionalFactoriesNotification";
inline constexpr const char* kDMParameterOperationTimeoutKey = "DMParameterOperationTimeout";
inline constexpr const char* kDMParameterPollingIntervalKey = "DMParameterPollingInterval";

// Turns a service description into a provider (any object), or none.
using DMServiceProviderMaker =
    std::function<std::shared_ptr<foundation::Object>(const std::shared_ptr<ADMServiceInfo>& serviceInfo)>;

// Contract.
// - The registry is keyed by the protocol's identity (its description's
//   address) and guarded by the class lock of ADMBaseFactory; a lookup copies
//   it under the lock and calls the maker outside it, on the caller's thread.
// - The first lookup (also for no protocol) posts the makers notification on
//   the default centre, synchronously; observers register during it. Another
//   thread that looks up meanwhile waits until the post has ended. A lookup
//   from inside the post, on the posting thread, answers from the makers
//   registered so far and logs at "errors".
class ADMBaseFactory : public foundation::Object {
 public:
  // A mock plug-in's implementation of the protocol for the description's URI
  // scheme; none without both, without URI or scheme, or when no mock plug-in
  // serves the scheme.
  std::shared_ptr<foundation::Object> implementerWithInterface(const DMObjCProtocol* protocol,
                                                               const std::shared_ptr<ADMServiceInfo>& serviceInfo) const;
  // Accepted and ignored here; factories that collect provider classes
  // override it.
  virtual void registerProviderClass(const DMClassRef& cls);

  // "<protocol name>-Provider"; none for no protocol.
  static std::optional<std::string> providerRegisterationNameForProtocol(const DMObjCProtocol* protocol);
  // A copy of the registry.
  static std::map<const DMObjCProtocol*, DMServiceProviderMaker> registeredServiceProviderMakers();
  // Nothing unless both are given; a later maker replaces the earlier.
  static void registerProviderMaker(DMServiceProviderMaker maker, const DMObjCProtocol* protocol);
  static std::shared_ptr<foundation::Object> serviceProviderForProtocol(
      const DMObjCProtocol* protocol, const std::shared_ptr<ADMServiceInfo>& serviceInfo);
};

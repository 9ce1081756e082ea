// A discovery session of a device plug-in (the class its bundle maps to
// "IDMServiceDiscovery"): it looks for the services of one channel name on
// one connection type and reports each one found or gone to its delegate.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime/DMProtocolHelpers.h"
#include "foundation/value.h"

class ADMServiceInfo;  // a device service's description
class IDMServiceDiscovery;

// Parameter of a session: whether its discovery runs on the main run loop.
inline constexpr const char* kDMDiscoveryScheduledOnMainThreadKey = "DMDiscoveryScheduledOnMainThreadKey";

// The receiver of a session's reports, called on the session's thread.
class IDMServiceDiscoveryDelegate {
 public:
  virtual ~IDMServiceDiscoveryDelegate();
  virtual void serviceDiscoveryDidFindService(IDMServiceDiscovery& session,
                                              const std::shared_ptr<ADMServiceInfo>& service) = 0;
  virtual void serviceDiscoveryDidDisappearService(IDMServiceDiscovery& session,
                                                   const std::shared_ptr<ADMServiceInfo>& service) = 0;
};

// Core calls, in order: initWithServiceName, setParametersToResolve,
// setDelegate, startServiceDiscovery (true: Core keeps the session); later
// willInterrupt, setDelegate(nullptr) and stop.
class IDMServiceDiscovery {
 public:
  virtual ~IDMServiceDiscovery();
  virtual bool initWithServiceName(const std::string& serviceName, const std::string& connectionType,
                                   const foundation::Dictionary& parameters) = 0;
  virtual void setParametersToResolve(const std::optional<std::vector<std::string>>& parameters) = 0;
  // Not retained: the delegate outlives the session's reports (Core clears
  // it before it stops the session).
  virtual IDMServiceDiscoveryDelegate* delegate() const = 0;
  virtual void setDelegate(IDMServiceDiscoveryDelegate* delegate) = 0;
  // error: where to put an error record, or nullptr.
  virtual bool startServiceDiscovery(std::optional<foundation::Dictionary>* error) = 0;
  virtual void willInterrupt() = 0;
  virtual void stop() = 0;

  static const DMObjCProtocol* protocol();
};

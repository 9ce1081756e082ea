// The interfaces of functional services: ADMInterface (what every service
// answers) and ADMInterfaceInitialization (a service made for one service
// description). A class whose instances are made from a service description
// registers the initializer of ADMInterfaceInitialization::initializerFor<T>
// under kDMInitWithServiceInfo.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/runtime/ADMClassLoader.h"
#include "core/runtime/DMProtocolHelpers.h"
#include "foundation/key_value.h"
#include "foundation/property_value.h"
#include "foundation/value.h"

class ADMServiceInfo;  // a device service's description

// How an instance is made from a service description: nullptr when it cannot
// serve that service.
using DMInitWithServiceInfo = std::shared_ptr<foundation::Object>(const std::shared_ptr<ADMServiceInfo>&);

class ADMInterfaceInitialization {
 public:
  virtual ~ADMInterfaceInitialization();
  // Takes the service the instance serves; false when it cannot serve it.
  virtual bool initWithServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo) = 0;

  static const DMObjCProtocol* protocol();

  // The initializer that makes a T and gives it the service.
  template <class T>
  static std::function<DMInitWithServiceInfo> initializerFor() {
    return [](const std::shared_ptr<ADMServiceInfo>& serviceInfo) -> std::shared_ptr<foundation::Object> {
      auto instance = std::make_shared<T>();
      if (!instance->initWithServiceInfo(serviceInfo)) return nullptr;
      return instance;
    };
  }
};

class ADMInterface {
 public:
  virtual ~ADMInterface();
  virtual bool isAvailable() const = 0;
  // The last failure as an error record of Core's device code; none when
  // the last request succeeded.
  virtual std::optional<foundation::PropertyDictionary> lastError() const = 0;
  virtual std::shared_ptr<ADMServiceInfo> serviceInfo() const = 0;
  virtual std::optional<foundation::Dictionary> parameters() const = 0;
  virtual void setParameters(const std::optional<foundation::Dictionary>& parameters) = 0;

  static const DMObjCProtocol* protocol();
};

// A new instance of the class for the service, through its registered
// initializer; nullptr when the class has none or refuses the service.
std::shared_ptr<foundation::Object> DMNewInstanceWithServiceInfo(const DMClassRef& cls,
                                                                 const std::shared_ptr<ADMServiceInfo>& serviceInfo);

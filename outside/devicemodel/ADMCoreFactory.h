// The umbrella's factories of functional device interfaces. ADMCoreFactory
// hands out one factory per area, owned by the caller, who keeps the
// interfaces it makes and lets the factory go. Makers take a (resolved)
// service description and answer nothing when the device lacks the interface.
#pragma once

#include <memory>

#include "core/device/ADMBaseFactory.h"
#include "devicemodel/ADMDeviceStatus.h"

// Device status and information.
class ADMStatusFactory : public ADMBaseFactory {
 public:
  // The interface for the description: a mock plug-in's implementer when
  // one serves the URI's scheme; otherwise, for ADMDeviceStatus, the IPP
  // status of a printer reached by IPP. Nothing for other protocols and
  // devices, or without protocol or description.
  virtual std::shared_ptr<foundation::Object> interfaceForProtocol(const DMObjCProtocol* protocol,
                                                                   const std::shared_ptr<ADMServiceInfo>& serviceInfo);
  // The status interface itself (interfaceForProtocol for ADMDeviceStatus).
  std::shared_ptr<ADMDeviceStatus> deviceStatusWithServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo);
};

// Device configuration; its makers come with the devices that offer them.
class ADMConfigureFactory : public ADMBaseFactory {};

class IDMHostAssistedScanConfiguration;
class IDMEventArbitrator;

// Scanners: the host-assisted scan configuration (IDMHostAssistedScanConfiguration.h).
class ADMScanFactory : public ADMBaseFactory {
 public:
  std::shared_ptr<IDMHostAssistedScanConfiguration> hostAssistedScanConfigurationWithServiceInfo(
      const std::shared_ptr<ADMServiceInfo>& serviceInfo);
};

// Device events: the event arbitrator (IDMDeviceEvents.h).
class ADMEventMonitorFactory : public ADMBaseFactory {
 public:
  std::shared_ptr<IDMEventArbitrator> eventArbitratorWithServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo);
};

class ADMCoreFactory {
 public:
  static std::shared_ptr<ADMConfigureFactory> newConfigureFactory();
  static std::shared_ptr<ADMStatusFactory> newStatusFactory();
  static std::shared_ptr<ADMScanFactory> newScanFactory();
  static std::shared_ptr<ADMEventMonitorFactory> newEventMonitorFactory();
};

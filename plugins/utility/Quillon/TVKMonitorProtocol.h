// How the status monitor and its polling monitor talk: the polling monitor
// (TVKMonitorProtocol) is made with its host (TVKMonitorHostProtocol, not
// retained), the printer connection and the monitor configuration, and is
// started and stopped by the host; it reports states back through the host.
#pragma once

#include <memory>
#include <string>

#include "foundation/property_value.h"

class TVKUniversalAlertWindowController;

class TVKMonitorProtocol {
 public:
  virtual ~TVKMonitorProtocol() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual bool isStarted() const = 0;
};

class TVKMonitorHostProtocol {
 public:
  virtual ~TVKMonitorHostProtocol() = default;
  virtual void setDeviceState(const std::string& state) = 0;
  virtual void setSuppliesState(const std::string& state) = 0;
  virtual void updateWindowTitle() = 0;
  // The alert window's controller, or nothing.
  virtual std::shared_ptr<TVKUniversalAlertWindowController> alertWindowController() const = 0;
  virtual void postDeviceStatusDidChangeNotificationWithUserInfo(const foundation::PropertyDictionary& userInfo) = 0;
};

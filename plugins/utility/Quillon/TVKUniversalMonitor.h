// Quillon's front, the monitor class the host makes: it keeps nothing and
// answers the monitor the device's configuration chooses, the large-format
// variant for that family, else the universal monitor.
#pragma once

#include <memory>

#include "utilityhost/TVKMonitor.h"

class TVKUniversalMonitor : public TVKMonitor {
 public:
  // The monitor for the connection (never a TVKUniversalMonitor):
  // 1. the configuration of the model and connection type in the database
  //    "Config/QXPU_Universal.cdb" of Quillon's bundle;
  // 2. its "MonitorClassName", when it has one with a text: a monitor of
  //    that registered class derived from TVKMonitor, else none;
  // 3. otherwise the model "reflash" (exactly so) or a model of the
  //    large-format family: TVKPlotwellMonitor;
  // 4. otherwise TVKUniversalMonitorImp.
  static std::shared_ptr<TVKMonitor> monitorWithPrinterConnection(const std::shared_ptr<TVKPrinterConnection>& connection);
};

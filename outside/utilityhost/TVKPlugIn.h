// The host's plug-ins: bundles in its PlugIns folder whose Info.plist names
// the classes the host makes of them ("TVKMonitorClassName" for the device
// monitor; task pages to come).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/bundle.h"
#include "foundation/error.h"
#include "utilityhost/TVKMonitor.h"

inline constexpr const char* kTVKMonitorClassNameKey = "TVKMonitorClassName";

class TVKPlugIn {
 public:
  // Loads the bundle's code; nothing (and the error) when it is no bundle
  // or its code does not load.
  static std::shared_ptr<TVKPlugIn> plugInWithPath(const std::string& path, foundation::Error* error = nullptr);
  // Every "*.plugin" of the folder, in name order; a bundle that does not
  // load is logged and left out.
  static std::vector<std::shared_ptr<TVKPlugIn>> plugInsInFolder(const std::string& folder);

  const std::shared_ptr<foundation::Bundle>& bundle() const { return bundle_; }
  std::optional<std::string> monitorClassName() const;
  // The monitor the plug-in makes for the connection; nothing when it names
  // no monitor class or that class makes none.
  std::shared_ptr<TVKMonitor> newMonitorWithPrinterConnection(const std::shared_ptr<TVKPrinterConnection>& connection) const;

 private:
  std::shared_ptr<foundation::Bundle> bundle_;
};

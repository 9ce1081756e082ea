// The simulated device for the host's tests: its mock plug-in's folder and
// fixtures written by the test (the device "qxsim://<name>").
#pragma once

#include <string>

#include "foundation/property_list.h"
#include "testsupport/testsupport.h"

class SimulatedDevices {
 public:
  SimulatedDevices()
      : plugIns_("DMF_MOCK_PLUGINS_PATH", QX_SIMULATED_DEVICE_PLUGINS), fixtures_("QX_SIMULATED_DEVICES_PATH", dir_.path()) {}
  std::string write(const std::string& name, const foundation::Dictionary& fixture) const {
    foundation::writePropertyListFile(dir_ / (name + ".plist"), fixture);
    return "qxsim://" + name;
  }

 private:
  testsupport::TempDir dir_{"qx-simulated"};
  testsupport::ScopedEnv plugIns_;
  testsupport::ScopedEnv fixtures_;
};

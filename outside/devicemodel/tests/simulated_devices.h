// The simulated device for tests: the mock plug-ins folder that holds its
// plug-in, and a folder of fixtures written by the test.
#pragma once

#include <string>

#include "foundation/property_list.h"
#include "testsupport/testsupport.h"

class SimulatedDevices {
 public:
  SimulatedDevices()
      : plugIns_("DMF_MOCK_PLUGINS_PATH", QX_SIMULATED_DEVICE_PLUGINS), fixtures_("QX_SIMULATED_DEVICES_PATH", dir_.path()) {}

  // Writes (or replaces) the fixture of qxsim://<name>; answers that URI.
  std::string write(const std::string& name, const foundation::Dictionary& fixture) const {
    foundation::writePropertyListFile(dir_ / (name + ".plist"), fixture);
    return "qxsim://" + name;
  }
  const std::string& folder() const { return dir_.path(); }

 private:
  testsupport::TempDir dir_{"qx-simulated"};
  testsupport::ScopedEnv plugIns_;
  testsupport::ScopedEnv fixtures_;
};

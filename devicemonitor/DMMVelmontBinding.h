// For plug-ins that bind Velmont at run time rather than link it: the
// shared device monitor manager when Velmont is there, found by its
// run-time name in the class registry (Velmont linked or loaded already),
// else by opening Velmont's framework once (the setting QX_VELMONT_FRAMEWORK,
// by default the build's). Nothing when Velmont is missing; the plug-in then
// goes on without it.
#pragma once

#include <memory>

#include "devicemonitor/DMMDeviceMonitorManager.h"

std::shared_ptr<DMMDeviceMonitorManager> DMMBindDeviceMonitorManager();

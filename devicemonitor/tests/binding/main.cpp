// A plug-in's view of Velmont, bound at run time without linking it: prints
// "bound" and the model name a settings proxy reads (or "none"), or
// "missing" when Velmont cannot be found.
#include <cstdio>

#include "devicemonitor/DMMVelmontBinding.h"

int main() {
  auto manager = DMMBindDeviceMonitorManager();
  if (!manager) {
    std::printf("missing\n");
    return 0;
  }
  auto proxy = manager->settingsProxyForDevice("SN-BOUND");
  std::optional<std::string> model = proxy->modelName();
  std::printf("bound %s\n", model ? model->c_str() : "none");
  return 0;
}

// A loadable test bundle: its shared object exports one function.
#include <string>

#include "foundation/bundle.h"

extern "C" __attribute__((visibility("default"))) const char* qx_test_plugin_identifier() {
  static std::string id = foundation::Bundle::bundleForAddress(
                              reinterpret_cast<const void*>(&qx_test_plugin_identifier))->bundleIdentifier();
  return id.c_str();
}

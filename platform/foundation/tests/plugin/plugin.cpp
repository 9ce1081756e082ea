// A loadable test bundle: its shared object exports one function and
// registers two classes when it is loaded, one of a name the test program
// registers too.
#include <string>

#include "foundation/bundle.h"
#include "foundation/class_registry.h"
#include "foundation/key_value.h"

extern "C" __attribute__((visibility("default"))) const char* qx_test_plugin_identifier() {
  static std::string id = foundation::Bundle::bundleForAddress(
                              reinterpret_cast<const void*>(&qx_test_plugin_identifier))->bundleIdentifier();
  return id.c_str();
}

namespace {

class PlugInDevice : public foundation::Object {
 public:
  std::string description() const override { return "plug-in device"; }
};

class SharedName : public foundation::Object {
 public:
  std::string description() const override { return "from the plug-in"; }
};

const foundation::ClassRegistration<PlugInDevice> kDevice{
    {.name = "QXTestPlugInDevice", .superclass = "QXTestDeviceBase", .protocols = {"IQXTestDevice"}}};
const foundation::ClassRegistration<SharedName> kShared{{.name = "QXTestSharedName"}};

}  // namespace

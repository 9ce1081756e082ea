// Test plug-in of a bundle version chosen by its Info.plist: a class of its
// own name and one named like a class of Core.
#include "foundation/class_registry.h"
#include "foundation/key_value.h"

namespace {
class Versioned final : public foundation::Object {};
const foundation::ClassRegistration<Versioned> kVersioned{{.name = "QXTestVersioned"}};
const foundation::ClassRegistration<Versioned> kCoreNamed{{.name = "ADMPlugInManager"}};
}  // namespace

// Classes by name for Core and its plug-ins: of several loaded classes of one
// name (bundles of different versions), the one whose bundle has Core's own
// bundle version; bundles loaded under one lock; and the questions the
// plug-in manager asks of a class.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

#include "foundation/bundle.h"
#include "foundation/class_registry.h"
#include "foundation/error.h"
#include "foundation/key_value.h"

// A class: its registered description; nullptr stands for none.
using DMClass = foundation::ClassDescription;
using DMClassRef = std::shared_ptr<const DMClass>;

// The name under which a class registers how its instances are made from a
// service description (ADMInterfaceInitialization).
inline constexpr const char* kDMInitWithServiceInfo = "initWithServiceInfo";

// Contract.
// - classFromString answers, for a name, the first registered class of that
//   name whose bundle's "CFBundleVersion" equals Core's, and remembers it;
//   without one, the first class registered under the name, not remembered
//   (a bundle of Core's version may still be loaded).
// - The cache and each version comparison are guarded by the class lock of
//   ADMClassLoader; the walk over the classes runs outside it.
class ADMClassLoader {
 public:
  static DMClassRef classFromString(std::string_view name);
  // Core's bundle version, read once.
  static const std::string& bundleVersion();
  // The bundle's load (its shared object opened, its classes registered),
  // made under the class lock.
  static bool loadBundle(foundation::Bundle& bundle, foundation::Error* error);
};

DMClassRef DMClassFromString(std::string_view name);

// A static object that makes one of Core's own classes known by name (with
// Core's bundle, as every class of a loaded bundle is known), for classes
// that are not made by name and so need no factory: the plug-in manager,
// say, whose bundle's plug-ins folder is asked for.
class DMCoreClassRegistration {
 public:
  DMCoreClassRegistration(std::string name, std::string superclass, const std::type_info& type);
  DMCoreClassRegistration(const DMCoreClassRegistration&) = delete;
  DMCoreClassRegistration& operator=(const DMCoreClassRegistration&) = delete;
  const DMClassRef& description() const { return description_; }

 private:
  DMClassRef description_;
};

// True when the class (or a superclass) adopts the protocol, or adopts a
// protocol that extends it (as DMRegisterObjCProtocol describes them).
// False for no class.
bool DMClassConformsToProtocol(const DMClassRef& cls, std::string_view protocol);
// True when the class registers how its instances are made from a service
// description.
bool DMClassInstancesRespondToInitWithServiceInfo(const DMClassRef& cls);
// The bundle whose shared object registered the class; nullptr for none.
std::shared_ptr<foundation::Bundle> DMClassBundle(const DMClassRef& cls);

// A new instance of the class as a T (an interface it implements); nullptr
// for no class, a class without a factory, or an instance that is no T.
template <class T>
std::shared_ptr<T> DMNewInstanceOf(const DMClassRef& cls) {
  if (!cls) return nullptr;
  return std::dynamic_pointer_cast<T>(cls->make());
}

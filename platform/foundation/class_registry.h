// The registry of classes known by name: for each class its superclass, the
// interfaces it adopts, how to make an instance, and the bundle whose code
// registered it. Static registration objects fill it as each program and
// shared object starts, so a bundle's classes appear when Bundle::load opens
// its shared object. Keyed unarchiving makes objects through it; plug-in
// loading looks classes up in it.
//
// A class registers itself once, in the source file that holds its code (a
// registration in a file nothing else references is dropped by the linker
// when the file sits in a static library):
//
//   static const foundation::ClassRegistration<Bounds> kBoundsClass{
//       {.name = "Bounds", .superclass = "NSObject", .protocols = {"NSCoding", "NSCopying"}}};
//
// Several classes may share a name (two bundles of different versions, say);
// lookups by name answer them in registration order. Registrations last as
// long as the process: shared objects are never unloaded.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace foundation {

class Bundle;
class Object;
class Coding;
class KeyValueClass;

// What a class registers.
struct ClassInfo {
  std::string name;
  // Empty for a root class.
  std::string superclass;
  // The interfaces the class itself adopts (its superclasses' are inherited).
  std::vector<std::string> protocols;
  // Makes a plain new instance. Left empty, ClassRegistration<T> fills in
  // std::make_shared<T>() when T is default-constructible and not abstract.
  std::function<std::shared_ptr<Object>()> factory;
  // Further ways to make an instance, by name, each a std::function of the
  // signature its users agree on, e.g. "initWithServiceInfo" ->
  // std::function<std::shared_ptr<Object>(const ServiceInfo&)>.
  std::map<std::string, std::any, std::less<>> initializers;
  // The key-value description of the class's instances, so that their keys
  // can be looked at without an instance (a scripting definition is checked
  // against them); empty when the class does not tell.
  std::function<const KeyValueClass&()> keyValueClass;
};

// One registered class. Immutable once registered; safe to use from any thread.
class ClassDescription {
 public:
  const std::string& name() const { return info_.name; }
  const std::string& superclassName() const { return info_.superclass; }
  const std::vector<std::string>& protocols() const { return info_.protocols; }

  // The superclass: of the classes registered under its name, the one from
  // the same bundle, else the first registered; nullptr for a root class or
  // a superclass nobody registered.
  std::shared_ptr<const ClassDescription> superclass() const;
  // True when this class or one of its superclasses has the name.
  bool isSubclassOf(std::string_view className) const;
  // True when this class or one of its superclasses adopts the interface.
  bool conformsTo(std::string_view protocol) const;

  // A new instance from the factory; nullptr when the class has none.
  bool canMake() const { return static_cast<bool>(info_.factory); }
  std::shared_ptr<Object> make() const;

  // An initializer registered under the name with exactly the signature F;
  // nullptr when there is none (or it has another signature).
  template <class F>
  const std::function<F>* initializer(std::string_view name) const {
    auto it = info_.initializers.find(name);
    return it == info_.initializers.end() ? nullptr : std::any_cast<std::function<F>>(&it->second);
  }
  bool hasInitializer(std::string_view name) const { return info_.initializers.contains(name); }
  // The key-value description its registration gave, else that of the
  // nearest superclass that gave one; nullptr when none did.
  const KeyValueClass* keyValueClass() const;

  // Whether instances archive themselves (the class adopts Coding).
  bool supportsCoding() const { return coding_; }
  // The C++ type that registered the class.
  const std::type_info& type() const { return *type_; }

  // The bundle whose code holds the registration: the bundle around the
  // shared object (<bundle>/Contents/MacOS/<file>), or the main bundle for
  // code outside any bundle. Found once, on first request.
  std::shared_ptr<Bundle> bundle() const;
  // The path of the program or shared object that holds the registration.
  std::string imagePath() const;

  std::string description() const;

  ClassDescription(ClassInfo info, const std::type_info& type, bool coding, const void* address);

 private:
  // The first class of the chain (this one, then its superclasses) for which
  // test holds; nullptr when none does.
  template <class Test>
  const ClassDescription* firstInChain(Test test) const;

  ClassInfo info_;
  const std::type_info* type_;
  bool coding_;
  const void* address_;
  mutable std::once_flag bundleOnce_;
  mutable std::shared_ptr<Bundle> bundle_;
};

using ClassList = std::vector<std::shared_ptr<const ClassDescription>>;

class ClassRegistry {
 public:
  // Adds a class (ClassRegistration calls this); answers its description.
  static std::shared_ptr<const ClassDescription> add(ClassInfo info, const std::type_info& type, bool coding,
                                                     const void* address);

  // Every class, in registration order.
  static ClassList allClasses();
  // The classes of a name, in registration order.
  static ClassList classesNamed(std::string_view name);
  // The first class registered under the name; nullptr when none.
  static std::shared_ptr<const ClassDescription> classNamed(std::string_view name);
  // The class registered for an object's dynamic type; nullptr when its type
  // was not registered (a subclass of a registered class is not its class).
  static std::shared_ptr<const ClassDescription> classOf(const Object& object);
  static std::shared_ptr<const ClassDescription> classForType(const std::type_info& type);
  // The classes that adopt the interface (themselves or by a superclass).
  static ClassList classesConformingTo(std::string_view protocol);
};

// The readable name of a C++ type ("lumiro::Page"), for messages.
std::string demangledTypeName(const std::type_info& type);

namespace detail {
template <class T>
std::function<std::shared_ptr<Object>()> defaultFactory() {
  if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
    return [] { return std::shared_ptr<Object>(std::make_shared<T>()); };
  } else {
    return {};
  }
}
}  // namespace detail

// A static object that registers the class T under info.name when the program
// or shared object holding it starts.
template <class T>
class ClassRegistration {
 public:
  explicit ClassRegistration(ClassInfo info) {
    static_assert(std::is_base_of_v<Object, T>, "registered classes derive from foundation::Object");
    if (!info.factory) info.factory = detail::defaultFactory<T>();
    description_ = ClassRegistry::add(std::move(info), typeid(T), std::is_base_of_v<Coding, T>, this);
  }
  ClassRegistration(const ClassRegistration&) = delete;
  ClassRegistration& operator=(const ClassRegistration&) = delete;

  const std::shared_ptr<const ClassDescription>& description() const { return description_; }

 private:
  std::shared_ptr<const ClassDescription> description_;
};

}  // namespace foundation

// The class registry: classes of the program and of a loaded bundle, their
// superclasses, interfaces, factories, initializers and owning bundles, and
// several classes under one name.
#include <gtest/gtest.h>

#include "foundation/bundle.h"
#include "foundation/class_registry.h"
#include "foundation/key_value.h"

using namespace foundation;

namespace {

class DeviceBase : public Object {
 public:
  virtual std::string kind() const = 0;
  static const KeyValueClass& keyValueDescription() {
    static const auto cls =
        KeyValueClass::describe<DeviceBase>(KeyValueClass::root(), [](auto& c) { c.property("kind", &DeviceBase::kind); });
    return cls;
  }
  const KeyValueClass& keyValueClass() const override { return keyValueDescription(); }
};

class Device : public DeviceBase {
 public:
  Device() = default;
  explicit Device(std::string uri) : uri(std::move(uri)) {}
  std::string kind() const override { return "device"; }
  std::string uri;
};

class SharedName : public Object {
 public:
  std::string description() const override { return "from the program"; }
};

using MakeFromURI = std::shared_ptr<Object>(const std::string&);

const ClassRegistration<DeviceBase> kDeviceBase{
    {.name = "QXTestDeviceBase",
     .superclass = "NSObject",
     .protocols = {"IQXTestDevice"},
     .keyValueClass = &DeviceBase::keyValueDescription}};
const ClassRegistration<Device> kDevice{
    {.name = "QXTestDevice",
     .superclass = "QXTestDeviceBase",
     .protocols = {"NSCopying"},
     .initializers = {{"initWithURI", std::function<MakeFromURI>([](const std::string& uri) {
                         return std::shared_ptr<Object>(std::make_shared<Device>(uri));
                       })}}}};
const ClassRegistration<SharedName> kShared{{.name = "QXTestSharedName"}};

}  // namespace

TEST(ClassRegistry, DescribesRegisteredClasses) {
  auto device = ClassRegistry::classNamed("QXTestDevice");
  ASSERT_TRUE(device);
  EXPECT_EQ(device, kDevice.description());
  EXPECT_EQ(device->superclassName(), "QXTestDeviceBase");
  EXPECT_EQ(device->superclass(), kDeviceBase.description());
  EXPECT_TRUE(device->isSubclassOf("QXTestDevice"));
  EXPECT_TRUE(device->isSubclassOf("QXTestDeviceBase"));
  EXPECT_TRUE(device->isSubclassOf("NSObject"));  // named, though nobody registered it
  EXPECT_FALSE(device->isSubclassOf("QXTestSharedName"));
  EXPECT_TRUE(device->conformsTo("NSCopying"));
  EXPECT_TRUE(device->conformsTo("IQXTestDevice"));  // through the superclass
  EXPECT_FALSE(kDeviceBase.description()->conformsTo("NSCopying"));
  // Keys are known without an instance, also those a superclass declared.
  ASSERT_TRUE(device->keyValueClass());
  EXPECT_TRUE(device->keyValueClass()->property("kind"));
  EXPECT_FALSE(kShared.description()->keyValueClass());

  // The abstract base has no factory; the class makes instances of its type.
  EXPECT_FALSE(kDeviceBase.description()->canMake());
  EXPECT_EQ(kDeviceBase.description()->make(), nullptr);
  auto made = std::dynamic_pointer_cast<Device>(device->make());
  ASSERT_TRUE(made);
  EXPECT_EQ(ClassRegistry::classOf(*made), device);
  EXPECT_EQ(ClassRegistry::classOf(Object()), nullptr);

  auto* init = device->initializer<MakeFromURI>("initWithURI");
  ASSERT_TRUE(init);
  EXPECT_EQ(std::dynamic_pointer_cast<Device>((*init)("usb://x"))->uri, "usb://x");
  EXPECT_TRUE(device->hasInitializer("initWithURI"));
  EXPECT_EQ(device->initializer<std::shared_ptr<Object>(int)>("initWithURI"), nullptr);  // another signature
  EXPECT_EQ(device->initializer<MakeFromURI>("initWithServiceInfo"), nullptr);

  // Classes of the program belong to the main bundle.
  EXPECT_EQ(device->bundle(), Bundle::mainBundle());
  EXPECT_EQ(device->imagePath(), executablePath());
  EXPECT_EQ(ClassRegistry::classNamed("QXNoSuchClass"), nullptr);
}

TEST(ClassRegistry, LoadingABundleRegistersItsClasses) {
  auto bundle = Bundle::bundleWithPath(std::string(QX_TEST_BUNDLES) + "/TestPlugin.plugin");
  ASSERT_TRUE(bundle);
  if (!bundle->isLoaded()) {  // (another test of this program may have loaded it)
    EXPECT_EQ(ClassRegistry::classNamed("QXTestPlugInDevice"), nullptr);
    EXPECT_EQ(ClassRegistry::classesNamed("QXTestSharedName").size(), 1u);
  }
  Error error;
  ASSERT_TRUE(bundle->load(&error)) << error.description();

  auto device = ClassRegistry::classNamed("QXTestPlugInDevice");
  ASSERT_TRUE(device);
  EXPECT_EQ(device->bundle(), bundle);
  EXPECT_EQ(device->imagePath(), bundle->executablePath());
  // Its superclass lives in the program; its interfaces come through it.
  EXPECT_EQ(device->superclass(), kDeviceBase.description());
  EXPECT_TRUE(device->conformsTo("IQXTestDevice"));
  ASSERT_TRUE(device->make());
  EXPECT_EQ(device->make()->description(), "plug-in device");

  // One name, two classes, in registration order, each with its bundle.
  auto shared = ClassRegistry::classesNamed("QXTestSharedName");
  ASSERT_EQ(shared.size(), 2u);
  EXPECT_EQ(shared[0], kShared.description());
  EXPECT_EQ(shared[0]->bundle(), Bundle::mainBundle());
  EXPECT_EQ(shared[1]->bundle(), bundle);
  EXPECT_EQ(shared[1]->make()->description(), "from the plug-in");
  EXPECT_EQ(ClassRegistry::classNamed("QXTestSharedName"), shared[0]);

  auto conforming = ClassRegistry::classesConformingTo("IQXTestDevice");
  std::vector<std::string> names;
  for (auto& c : conforming) names.push_back(c->name());
  EXPECT_EQ(names, (std::vector<std::string>{"QXTestDeviceBase", "QXTestDevice", "QXTestPlugInDevice"}));
}

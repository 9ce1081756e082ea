// The plug-in manager and the class loader over real bundles: test shared
// objects laid into bundles in temporary plug-ins folders, loaded with dlopen.
#include "core/runtime/ADMPlugInManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "core/runtime/ADMIOProvider.h"
#include "core/runtime/ADMInterface.h"
#include "core/runtime/detail/DMPlugInTesting.h"
#include "core/runtime/tests/DMLogCapture.h"
#include "core/runtime/tests/DMTestBundle.h"
#include "foundation/property_list.h"
#include "foundation/strings.h"
#include "testsupport/testsupport.h"

using foundation::Array;
using foundation::Dictionary;

namespace {

const DMObjCProtocol kDeviceProtocol{"IDMDevice", {}, {}};
const DMObjCProtocol kServiceProtocol{"IQXTestService", {}, {}};
const DMProtocolRegistration kServiceRegistration{&kServiceProtocol};

// Lays the test shared object `object` into folder/name.plugin with an
// Info.plist of the given keys.
std::string makeBundle(const std::string& folder, const std::string& name, const std::string& object,
                       const Dictionary& keys, const std::string& version = QX_CORE_VERSION) {
  return DMMakeTestBundle(folder, name, std::string(QX_TEST_PLUGIN_OBJECTS) + "/" + object + ".so", keys, version);
}

Dictionary servesDevices(const foundation::Value& connectionType, const std::string& deviceClass) {
  return {{kDMServiceConnectionType, connectionType},
          {kDMPlugInProtocol2ImplementorMap, Dictionary{{"IDMDevice", deviceClass}}}};
}

// The implementor cache lives as long as the process: each test asks with
// names of its own, so tests also pass when run together, repeatedly.
std::string unique(const std::string& name) {
  static int counter = 0;
  return name + "-" + std::to_string(++counter);
}

bool isLoaded(const std::string& bundle) { return foundation::Bundle::bundleWithPath(bundle)->isLoaded(); }

class RegularPlugIns : public ::testing::Test {
 protected:
  void SetUp() override { DMPlugInManagerSetRegularPlugInsPathForTesting(folder.path()); }
  void TearDown() override { DMPlugInManagerSetRegularPlugInsPathForTesting(std::nullopt); }

  DMClassRef implementor(const Dictionary& matching) {
    return ADMPlugInManager::sharedManager()->implementorForProtocol(&kDeviceProtocol, matching);
  }

  testsupport::TempDir folder{"qx-plugins"};
};

TEST_F(RegularPlugIns, TheFirstMatchingBundleInNameOrderWinsAndTheRestStayUnloaded) {
  const std::string type = unique("USB");
  const std::string second = makeBundle(folder.path(), "B-Second", "device_b", servesDevices(type, "QXTestDeviceB"));
  const std::string first = makeBundle(folder.path(), "A-First", "device_a", servesDevices(type, "QXTestDeviceA"));
  const Dictionary usb{{kDMServiceConnectionType, type}};
  DMClassRef found = implementor(usb);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name(), "QXTestDeviceA");
  EXPECT_TRUE(isLoaded(first));
  EXPECT_FALSE(isLoaded(second));
  EXPECT_EQ(implementor(usb), found);
  EXPECT_FALSE(isLoaded(second));
}

TEST_F(RegularPlugIns, BundlesWithoutTheProtocolOrThatDoNotLoadArePassedOver) {
  const std::string type = unique("Skip");
  makeBundle(folder.path(), "A-NoMap", "device_a",
             {{kDMServiceConnectionType, type}, {kDMPlugInProtocol2ImplementorMap, Dictionary{{"Other", "QXTestDeviceA"}}}});
  const std::string broken = makeBundle(folder.path(), "B-Broken", "broken", servesDevices(type, "QXTestBroken"));
  makeBundle(folder.path(), "C-Unknown", "device_a", servesDevices(type, "QXTestNoSuchClass"));
  makeBundle(folder.path(), "D-Good", "device_b", servesDevices(type, "QXTestDeviceB"));
  makeBundle(folder.path(), "E-Other", "device_a", servesDevices("Else", "QXTestDeviceA"));
  testsupport::writeFile(folder / "F-NotABundle", "text");

  // The search and the loading of every matching bundle each log the one
  // that fails and go on.
  DMLogCapture log;
  auto failures = [&] {
    std::size_t n = 0;
    for (const std::string& line : log.messages())
      n += line.rfind("Could not load plugin: Bundle <" + std::filesystem::canonical(broken).string() + "> error: ",
                      0) == 0;
    return n;
  };
  DMClassRef found = implementor({{kDMServiceConnectionType, type}});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name(), "QXTestDeviceB");
  EXPECT_FALSE(isLoaded(broken));
  EXPECT_EQ(failures(), 1u);
  EXPECT_TRUE(ADMPlugInManager::sharedManager()->loadPlugInMatching({{kDMServiceConnectionType, type}}));
  EXPECT_EQ(failures(), 2u);
  EXPECT_FALSE(isLoaded(broken));
}

TEST_F(RegularPlugIns, MissesAreSearchedAgain) {
  const std::string type = unique("Late");
  const Dictionary late{{kDMServiceConnectionType, type}};
  EXPECT_FALSE(implementor(late));
  makeBundle(folder.path(), "Late", "device_a", servesDevices(type, "QXTestDeviceA"));
  DMClassRef found = implementor(late);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name(), "QXTestDeviceA");
  EXPECT_FALSE(ADMPlugInManager::sharedManager()->implementorForProtocol(nullptr, late));
}

TEST_F(RegularPlugIns, EachMatchingDictionaryHasItsOwnEntry) {
  const std::string typeA = unique("Two-A"), typeB = unique("Two-B");
  makeBundle(folder.path(), "Both", "device_a", servesDevices(Array{typeA, typeB}, "QXTestDeviceA"));
  const Dictionary a{{kDMServiceConnectionType, typeA}};
  const Dictionary b{{kDMServiceConnectionType, typeB}};
  // Equal dictionaries in another order share one entry.
  const Dictionary ab{{"extra", 1}, {kDMServiceConnectionType, typeA}};
  makeBundle(folder.path(), "Extra", "device_b",
             {{"extra", 1}, {kDMServiceConnectionType, typeA}, {kDMPlugInProtocol2ImplementorMap, Dictionary{{"IDMDevice", "QXTestDeviceB"}}}});
  DMClassRef forA = implementor(a);
  DMClassRef forB = implementor(b);
  DMClassRef forAB = implementor(ab);
  ASSERT_TRUE(forA && forB && forAB);
  EXPECT_EQ(forAB->name(), "QXTestDeviceB");  // only "Extra" holds "extra"

  // All three now answer from the cache, with the folder empty.
  testsupport::TempDir empty;
  DMPlugInManagerSetRegularPlugInsPathForTesting(empty.path());
  EXPECT_EQ(implementor(a), forA);
  EXPECT_EQ(implementor(b), forB);
  EXPECT_EQ(implementor(Dictionary{{kDMServiceConnectionType, typeA}, {"extra", 1}}), forAB);
  EXPECT_FALSE(implementor({{kDMServiceConnectionType, typeA}, {"extra", 2}}));
}

TEST_F(RegularPlugIns, ConcurrentRequestsGetOneClass) {
  const std::string type = unique("Concurrent");
  makeBundle(folder.path(), "Shared", "device_a", servesDevices(type, "QXTestDeviceA"));
  std::vector<DMClassRef> found(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < found.size(); ++i)
    threads.emplace_back([&, i] { found[i] = implementor({{kDMServiceConnectionType, type}}); });
  for (auto& t : threads) t.join();
  ASSERT_TRUE(found[0]);
  for (const DMClassRef& cls : found) EXPECT_EQ(cls, found[0]);
}

class MockPlugIns : public ::testing::Test {
 protected:
  void SetUp() override {
    ::chmod(folder.path().c_str(), 0755);
    bundle = makeBundle(folder.path(), "QXMock", "mock", mockKeys(scheme, "QXTestMockIOProvider"));
  }

  static Dictionary mockKeys(const std::string& scheme, const std::string& provider) {
    return {{kDMMockScheme, scheme},
            {kDMMockIOProvider, provider},
            {kDMMockFactories, Dictionary{{"Functional", Dictionary{{"IQXTestService", "QXTestMockService"}}},
                                          {"Plain", Dictionary{{"IQXTestPlain", "QXTestPlainService"}}}}}};
  }
  DMClassRef implementor(const DMObjCProtocol* protocol, const std::string& scheme) {
    return ADMPlugInManager::sharedManager()->implementorForProtocol(protocol, {{kDMMockScheme, scheme}});
  }

  testsupport::TempHome home;  // the machine-wide folders under a private root
  testsupport::TempDir folder{"qx-mocks"};
  const std::string scheme = unique("qxmock");
  std::string bundle;
};

TEST_F(MockPlugIns, ServeTheirIOProviderAndFactoriesFromAPrivateFolder) {
  testsupport::ScopedEnv path(kDMMockPlugInsPathVariable, folder.path());
  EXPECT_EQ(ADMPlugInManager::sharedManager()->mockPlugInsPath(), folder.path());
  DMClassRef providerClass = implementor(ADMIOProvider::protocol(), scheme);
  ASSERT_TRUE(providerClass);
  EXPECT_EQ(providerClass->name(), "QXTestMockIOProvider");
  auto provider = DMNewInstanceOf<ADMIOProvider>(providerClass);
  ASSERT_TRUE(provider);
  DMClassRef serviceClass = provider->implementorClassForProtocolWithName("IQXTestService");
  ASSERT_TRUE(serviceClass);
  EXPECT_EQ(implementor(&kServiceProtocol, scheme), serviceClass);
  auto service = std::dynamic_pointer_cast<ADMInterface>(DMNewInstanceWithServiceInfo(serviceClass, nullptr));
  ASSERT_TRUE(service);
  EXPECT_TRUE(service->isAvailable());
  // A factory whose instances are not made from a service description is refused.
  const DMObjCProtocol plain{"IQXTestPlain", {}, {}};
  EXPECT_FALSE(implementor(&plain, scheme));
  EXPECT_FALSE(implementor(ADMIOProvider::protocol(), "othermock"));
}

TEST_F(MockPlugIns, FoldersOthersCanWriteAreRefused) {
  testsupport::ScopedEnv path(kDMMockPlugInsPathVariable, folder.path());
  const std::string resolved = std::filesystem::canonical(folder.path()).string();
  for (mode_t mode : {0775, 0757}) {
    DMLogCapture log;
    ::chmod(folder.path().c_str(), mode);
    EXPECT_FALSE(implementor(ADMIOProvider::protocol(), scheme));
    EXPECT_FALSE(isLoaded(bundle));
    EXPECT_EQ(log.count("Mock plug-ins folder " + resolved + " is not used: it is writable by group or others"), 1u);
  }
  // A bundle or shared object that others can change is refused on its own.
  ::chmod(folder.path().c_str(), 0755);
  const std::string object = bundle + "/Contents/MacOS/QXMock";
  ::chmod(object.c_str(), 0777);
  DMLogCapture log;
  EXPECT_FALSE(implementor(ADMIOProvider::protocol(), scheme));
  EXPECT_EQ(log.count("Mock plug-in " + std::filesystem::canonical(bundle).string() + " is not used: " +
                      std::filesystem::canonical(object).string() + " is writable by group or others"),
            1u);
  EXPECT_FALSE(isLoaded(bundle));
  ::chmod(object.c_str(), 0755);
  EXPECT_TRUE(implementor(ADMIOProvider::protocol(), scheme));
}

TEST_F(MockPlugIns, AVariableNamingAFileFallsBackToTheMachineWideFolder) {
  const std::string machineWide = home.systemRoot() + "/Library/Caches/DMF/MockPlugIns";
  testsupport::makeDirectories(machineWide);
  const std::string machineScheme = unique("qxmachine");
  makeBundle(machineWide, "Machine", "mock", mockKeys(machineScheme, "QXTestMockIOProvider"));
  testsupport::writeFile(folder / "file", "");
  testsupport::ScopedEnv path(kDMMockPlugInsPathVariable, folder / "file");
  EXPECT_EQ(ADMPlugInManager::sharedManager()->mockPlugInsPath(), machineWide);
  EXPECT_TRUE(implementor(ADMIOProvider::protocol(), machineScheme));
}

TEST_F(MockPlugIns, OnlyBundlesWithAnIOProviderAreLoaded) {
  const std::string half = unique("qxhalf");
  const std::string incomplete = makeBundle(folder.path(), "Incomplete", "mock", {{kDMMockScheme, half}});
  testsupport::ScopedEnv path(kDMMockPlugInsPathVariable, folder.path());
  EXPECT_FALSE(ADMPlugInManager::sharedManager()->loadPlugInMatching({{kDMMockScheme, half}}));
  EXPECT_FALSE(isLoaded(incomplete));
  EXPECT_TRUE(ADMPlugInManager::sharedManager()->loadPlugInMatching({{kDMMockScheme, scheme}}));
  EXPECT_TRUE(isLoaded(bundle));
}

TEST_F(MockPlugIns, RegisteredImplementorsAnswerWithoutTheFolderUntilUnregistered) {
  // The classes come from the loaded bundle; the folder then holds nothing.
  ASSERT_TRUE(foundation::Bundle::bundleWithPath(bundle)->load());
  testsupport::TempDir empty{"qx-mocks"};
  ::chmod(empty.path().c_str(), 0755);
  testsupport::ScopedEnv path(kDMMockPlugInsPathVariable, empty.path());
  auto manager = ADMPlugInManager::sharedManager();

  manager->registerMockImplementors(mockKeys("qxreg", "QXTestMockIOProvider"));
  manager->registerMockImplementors(mockKeys("QXRegS", "QXTestMockIOProvider"));  // kept in lower case
  DMClassRef provider = implementor(ADMIOProvider::protocol(), "qxreg");
  ASSERT_TRUE(provider);
  EXPECT_EQ(provider->name(), "QXTestMockIOProvider");
  ASSERT_TRUE(implementor(&kServiceProtocol, "qxreg"));
  EXPECT_EQ(implementor(&kServiceProtocol, "qxreg")->name(), "QXTestMockService");
  const DMObjCProtocol plain{"IQXTestPlain", {}, {}};
  EXPECT_FALSE(implementor(&plain, "qxreg"));  // not made from a service description

  manager->unregisterMockImplementorsForScheme("QXReg");
  EXPECT_FALSE(implementor(ADMIOProvider::protocol(), "qxreg"));
  EXPECT_FALSE(implementor(&kServiceProtocol, "qxreg"));
  // "qxregs" only begins with "qxreg": its entries stay.
  EXPECT_TRUE(implementor(ADMIOProvider::protocol(), "qxregs"));
  manager->unregisterMockImplementorsForScheme("");
  EXPECT_TRUE(implementor(ADMIOProvider::protocol(), "qxregs"));

  // Unregistered, a scheme is looked up in the mock folder again.
  manager->registerMockImplementors(mockKeys(scheme, "QXTestMockIOProvider"));
  manager->unregisterMockImplementorsForScheme(foundation::uppercase(scheme));
  EXPECT_FALSE(implementor(ADMIOProvider::protocol(), scheme));
  {
    testsupport::ScopedEnv withBundle(kDMMockPlugInsPathVariable, folder.path());
    EXPECT_TRUE(implementor(ADMIOProvider::protocol(), scheme));
  }

  // An I/O provider that does not conform registers nothing, factories neither.
  manager->registerMockImplementors(mockKeys("qxbad", "QXTestNonConformingProvider"));
  EXPECT_FALSE(implementor(ADMIOProvider::protocol(), "qxbad"));
  EXPECT_FALSE(implementor(&kServiceProtocol, "qxbad"));
  manager->registerMockImplementors({{kDMMockScheme, "qxnone"}});
  EXPECT_FALSE(implementor(ADMIOProvider::protocol(), "qxnone"));
}

// Classes stay registered and remembered for the process: this test runs
// once per process (as ctest runs every test).
TEST(ADMClassLoader, PrefersClassesOfCoresBundleVersion) {
  testsupport::TempDir folder{"qx-versions"};
  const std::string old = makeBundle(folder.path(), "Old", "versioned", {}, "0.9");
  ASSERT_TRUE(foundation::Bundle::bundleWithPath(old)->load());

  DMClassRef core = DMClassFromString("ADMPlugInManager");
  ASSERT_TRUE(core);
  EXPECT_EQ(core->bundle()->bundlePath(), std::string(QX_PRODUCTS_DIR) + "/Core.framework");
  EXPECT_EQ(ADMClassLoader::bundleVersion(), QX_CORE_VERSION);

  // Only a class of another version: it answers, but is not remembered...
  DMClassRef older = DMClassFromString("QXTestVersioned");
  ASSERT_TRUE(older);
  EXPECT_EQ(older->bundle()->bundlePath(), std::filesystem::canonical(old).string());
  // ...so a bundle of Core's version loaded later is found.
  const std::string current = makeBundle(folder.path(), "Current", "versioned", {});
  ASSERT_TRUE(foundation::Bundle::bundleWithPath(current)->load());
  DMClassRef newer = DMClassFromString("QXTestVersioned");
  ASSERT_TRUE(newer);
  EXPECT_EQ(newer->bundle()->bundlePath(), std::filesystem::canonical(current).string());
  EXPECT_EQ(DMClassFromString("QXTestVersioned"), newer);
  EXPECT_EQ(DMClassFromString("ADMPlugInManager"), core);

  EXPECT_FALSE(DMClassFromString(""));
  EXPECT_FALSE(DMClassFromString("QXTestNoSuchClass"));
}

}  // namespace

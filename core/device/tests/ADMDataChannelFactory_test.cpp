// The channel factory: the working factory behind the facade, its channel
// names and run-loop binding, and channel classes from plug-in bundles laid
// into a temporary plug-ins folder.
#include "core/device/ADMDataChannelFactory.h"

#include <gtest/gtest.h>

#include "core/device/ADMBaseDiscovery.h"
#include "core/device/ADMDefaultIOProvider.h"
#include "core/device/ADMServiceInfo.h"
#include "core/runtime/ADMPlugInManager.h"
#include "core/runtime/detail/DMPlugInTesting.h"
#include "core/runtime/tests/DMTestBundle.h"
#include "foundation/property_list.h"
#include "testsupport/testsupport.h"

using foundation::Dictionary;

namespace {

void makeBundle(const std::string& folder, const std::string& name, const std::string& connectionType,
                const std::string& channelClass) {
  DMMakeTestBundle(folder, name, QX_TEST_CHANNEL_PLUGIN,
                   {{kDMServiceConnectionType, connectionType},
                    {kDMPlugInProtocol2ImplementorMap, Dictionary{{"ADMDuplexDataChannel", channelClass}}}},
                   QX_CORE_VERSION);
}

class Factory : public ::testing::Test {
 protected:
  void SetUp() override {
    makeBundle(folder.path(), "A-Rendezvous", "Rendezvous", "QXTestChannel");
    makeBundle(folder.path(), "B-Wrong", "QXWrong", "QXTestNotAChannel");
    makeBundle(folder.path(), "C-Missing", "QXMissing", "QXTestNoSuchClass");
    DMPlugInManagerSetRegularPlugInsPathForTesting(folder.path());
  }
  void TearDown() override {
    // The factory's discoveries may still be starting their sessions.
    EXPECT_TRUE(ADMBaseDiscovery::waitForRunningStarts(10));
    DMPlugInManagerSetRegularPlugInsPathForTesting(std::nullopt);
  }
  static std::shared_ptr<ADMServiceInfo> service(const std::string& type, Dictionary params = {}) {
    return ADMServiceInfo::serviceInfoWithSpec(Dictionary{{kConnectionTypeProp, type}, {kParamsProp, params}});
  }
  testsupport::TempDir folder{"qx-channel-plugins"};
  std::shared_ptr<ADMDataChannelFactory> factory = ADMDataChannelFactory::create();
};

TEST_F(Factory, TheFacadeHandsOutTheWorkingFactory) {
  EXPECT_TRUE(std::dynamic_pointer_cast<ADMChannelFactoryImp>(factory));
  EXPECT_EQ(ADMDataChannelFactory::interfaceID(), "DATA_CHANNEL");
  const std::vector<std::string> names{"Print", "QX-CONFIGURATION-UPLOAD", "QX-CONFIGURATION-DOWNLOAD", "Scan",
                                       "Echo",  "Embedded Web Server",     "IPP"};
  EXPECT_EQ(factory->supportedChannelNames(), names);
  auto imp = std::static_pointer_cast<ADMChannelFactoryImp>(factory);
  EXPECT_EQ(imp->channelNames(), std::set<std::string>(names.begin(), names.end()));
  std::vector<std::string> shuffled(names.rbegin(), names.rend());
  EXPECT_FALSE(imp->resetChannelNamesToDiscover(shuffled));  // the same set: nothing rebuilt
  EXPECT_TRUE(imp->resetChannelNamesToDiscover({"IPP"}));
  EXPECT_EQ(imp->channelNamesToDiscover(), std::vector<std::string>{"IPP"});
  // The run loop and modes it was last scheduled in.
  auto main = foundation::RunLoop::main();
  imp->scheduleInRunLoop(main, std::string("a"));
  imp->scheduleInRunLoop(main, std::string("b"));
  EXPECT_EQ(imp->modes(), (std::set<std::string>{"a", "b"}));
  imp->removeFromRunLoop(main, std::string("a"));
  EXPECT_EQ(imp->modes(), std::set<std::string>{"b"});
  auto current = foundation::RunLoop::current();
  if (current != main) {
    imp->scheduleInRunLoop(current, std::string("c"));
    EXPECT_EQ(imp->runLoop(), current);
    EXPECT_EQ(imp->modes(), std::set<std::string>{"c"});
  }
  // No plug-in of this folder discovers: a discovery finds nothing.
  EXPECT_EQ(imp->performDiscoveryWithTimeout(0.01, {"Print"}), DMServiceInfoList{});
}

TEST_F(Factory, ChannelClassesComeFromThePlugInOfTheConnectionType) {
  auto ippusb = factory->newDuplexDataChannelWithServiceInfo(service("USB", {{kURISchemeParam, "ippusb"}}),
                                                             std::string("IPP"));
  ASSERT_TRUE(ippusb);
  auto* object = dynamic_cast<foundation::Object*>(ippusb.get());
  ASSERT_TRUE(object);
  EXPECT_EQ(foundation::ClassRegistry::classOf(*object)->name(), "QXTestChannel");
  EXPECT_EQ(ippusb->name(), "IPP");
  EXPECT_FALSE(ippusb->isOpened());
  EXPECT_EQ(factory->newDuplexDataChannelWithServiceInfo(service("QXWrong"), std::string("IPP")), nullptr);
  EXPECT_EQ(factory->newDuplexDataChannelWithServiceInfo(service("QXMissing"), std::string("IPP")), nullptr);
  EXPECT_EQ(factory->newDuplexDataChannelWithServiceInfo(service("QXNobody"), std::string("IPP")), nullptr);
  EXPECT_EQ(factory->newDuplexDataChannelWithServiceInfo(service("Rendezvous"), std::nullopt), nullptr);
  EXPECT_EQ(factory->newDuplexDataChannelWithServiceInfo(nullptr, std::string("IPP")), nullptr);
}

}  // namespace

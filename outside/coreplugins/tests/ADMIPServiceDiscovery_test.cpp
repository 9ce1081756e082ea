// The "IP" plug-in's discovery session through Core's discovery, against a
// real snmpd on loopback serving a device ID.
#include "coreplugins/IP/ADMIPServiceDiscovery.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "core/device/ADMBaseDiscovery.h"
#include "core/device/DMServiceKeys.h"
#include "coreplugins/tests/discovery_events.h"
#include "coreplugins/IP/DMSNMPDeviceID.h"
#include "testsupport/main_loop.h"
#include "testsupport/snmp_agent.h"

using foundation::Dictionary;

namespace {

std::string deviceIDOverride(const std::string& id) {
  return std::string(".") + kDMDeviceIDObject + " octet_str \"" + id + "\"";
}

class IPDiscovery : public ::testing::Test {
 protected:
  void start(const std::string& deviceID) {
    agent = std::make_unique<testsupport::SnmpAgent>(std::vector<std::string>{deviceIDOverride(deviceID)}, kCommunity);
    ASSERT_TRUE(agent->ok());
    port = std::make_unique<testsupport::ScopedEnv>("QX_DMF_SNMP_PORT", std::to_string(agent->port()));
    discovery = ADMBaseDiscovery::initWithChannelNames(std::vector<std::string>{"Print"});
    discovery->setParameters(Dictionary{{kDMSkipReachabilityCheckProp, false}});
    discovery->setDelegate(events);
  }
  void TearDown() override {
    if (discovery) discovery->invalidate();
  }

  static constexpr const char* kCommunity = "qx-discovery-test";
  testsupport::ScopedEnv community{"QX_DMF_SNMP_COMMUNITY", kCommunity};
  testsupport::ScopedEnv targets{"QX_DMF_IP_DISCOVERY_TARGETS", "127.0.0.1"};
  testsupport::ScopedEnv interval{"QX_DMF_IP_DISCOVERY_INTERVAL", "0.1"};
  testsupport::ScopedEnv misses{"QX_DMF_IP_DISCOVERY_MISSES", "2"};
  std::unique_ptr<testsupport::SnmpAgent> agent;
  std::unique_ptr<testsupport::ScopedEnv> port;
  std::shared_ptr<ADMBaseDiscovery> discovery;
  std::shared_ptr<DMDiscoveryEvents> events = std::make_shared<DMDiscoveryEvents>();
  const std::vector<std::string> ip{kSocketConnectionType};
};

TEST_F(IPDiscovery, FindsTheMakersDeviceWithNameAndSerialNumberAndRemovesItOnceSilent) {
  start("MFG:QX;MDL:Office 100;DES:Office 100 Series;SN:CN1;");
  auto found = discovery->performDiscoveryForConnectionTypes(ip, 0.5);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  const auto& service = found->front();
  EXPECT_EQ(service->deviceName(), "Office 100 Series");
  EXPECT_EQ(service->modelName(), "Office 100");
  EXPECT_EQ(service->vendorName(), "QX");
  EXPECT_EQ(service->connectionType(), "IP");
  Dictionary params = service->connectionParams();
  EXPECT_EQ(params.get(kSerialNumberParam).stringValue(), "CN1");
  EXPECT_EQ(params.get(kIPAddressParam).stringValue(), "127.0.0.1");
  EXPECT_EQ(service->uri(), "socket://127.0.0.1/?bidi");

  // Asynchronously: found once, removed once the agent has gone.
  discovery->scheduleInRunLoop(foundation::RunLoop::main(), foundation::kDefaultRunLoopMode);
  events->clear();
  discovery->scheduleDiscoveryForConnectionTypes(ip);
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return events->found().size() == 1; }));
  agent.reset();
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return events->removed().size() == 1; }));
  EXPECT_TRUE(events->removed().front()->isEqual(events->found().front().get()));
  EXPECT_EQ(events->found().size(), 1u);
}

TEST_F(IPDiscovery, AnotherMakersDeviceIsNotReported) {
  start("MFG:Acme;MDL:Z 1;DES:Z;SN:9;");
  auto found = discovery->performDiscoveryForConnectionTypes(ip, 0.4);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->empty());
  EXPECT_EQ(events->found().size(), 0u);
}

TEST(DMIPDiscoverySettings, ComeFromTheEnvironmentWithDefaults) {
  {
    testsupport::ScopedEnv targets("QX_DMF_IP_DISCOVERY_TARGETS", std::nullopt);
    testsupport::ScopedEnv interval("QX_DMF_IP_DISCOVERY_INTERVAL", "0");
    auto settings = DMIPDiscoverySettings::fromEnvironment();
    EXPECT_TRUE(settings.targets.empty());
    EXPECT_EQ(settings.interval, 10.0);
    EXPECT_EQ(settings.missedProbes, 3);
  }
  testsupport::ScopedEnv targets("QX_DMF_IP_DISCOVERY_TARGETS", " 10.0.0.1,printer.local  fe80::1%eth0,");
  testsupport::ScopedEnv misses("QX_DMF_IP_DISCOVERY_MISSES", "5");
  auto settings = DMIPDiscoverySettings::fromEnvironment();
  EXPECT_EQ(settings.targets, (std::vector<std::string>{"10.0.0.1", "printer.local", "fe80::1%eth0"}));
  EXPECT_EQ(settings.missedProbes, 5);
}

}  // namespace

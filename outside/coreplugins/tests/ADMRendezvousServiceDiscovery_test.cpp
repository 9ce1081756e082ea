// The "Rendezvous" plug-in's discovery session through Core's discovery,
// against a private avahi-daemon (testsupport::AvahiDaemon) to which the
// test publishes services through libavahi-client.
#include "coreplugins/Rendezvous/ADMRendezvousServiceDiscovery.h"

#include <gtest/gtest.h>

#include "core/device/ADMBaseDiscovery.h"
#include "core/device/DMServiceKeys.h"
#include "coreplugins/tests/discovery_events.h"
#include "coreplugins/tests/dnssd_publisher.h"
#include "core/runtime/tests/DMLogCapture.h"
#include "testsupport/main_loop.h"
#include "testsupport/testsupport.h"

using foundation::Dictionary;

namespace {

std::shared_ptr<ADMBaseDiscovery> ippDiscovery(const std::shared_ptr<DMDiscoveryEvents>& events) {
  auto discovery = ADMBaseDiscovery::initWithChannelNames(std::vector<std::string>{"IPP"});
  discovery->setParameters(Dictionary{{kDMSkipReachabilityCheckProp, false}});
  discovery->setDelegate(events);
  return discovery;
}

const std::vector<std::string> kRendezvous{kRendezvousConnectionType};

TEST(RendezvousDiscovery, FindsAPublishedServiceOfTheMakerAndItsWithdrawal) {
  testsupport::AvahiDaemon daemon;
  ASSERT_TRUE(daemon.ok());
  DNSSDPublisher ours, theirs;
  ASSERT_TRUE(ours.publish("QX Office 100", "_ipp._tcp", 6310,
                           {"usb_MFG=QX", "usb_MDL=Office 100", "SN=CN7", "rp=ipp/print"}));
  ASSERT_TRUE(theirs.publish("Acme Z", "_ipp._tcp", 6311, {"usb_MFG=Acme", "usb_MDL=Z"}));
  auto events = std::make_shared<DMDiscoveryEvents>();
  auto discovery = ippDiscovery(events);

  auto found = discovery->performDiscoveryForConnectionTypes(kRendezvous, 1.0);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);  // only the maker's
  const auto& service = found->front();
  EXPECT_EQ(service->connectionType(), "Rendezvous");
  EXPECT_EQ(service->deviceName(), "QX Office 100");
  EXPECT_EQ(service->vendorName(), "QX");
  EXPECT_EQ(service->modelName(), "Office 100");
  Dictionary params = service->connectionParams();
  EXPECT_EQ(params.get(kBonjourServiceNameParam).stringValue(), "QX Office 100");
  EXPECT_EQ(params.get(kBonjourServiceTypeParam).stringValue(), "_ipp._tcp.");
  EXPECT_EQ(params.get(kBonjourServiceDomainParam).stringValue(), "local.");
  EXPECT_EQ(params.get(kSerialNumberParam).stringValue(), "CN7");
  EXPECT_EQ(params.get(kIPPortParam).integerValue(), 6310);
  EXPECT_EQ(params.get("BonjourServiceTXTRecord")["rp"].stringValue(), "ipp/print");
  EXPECT_FALSE(params.get(kIPAddressParam).stringValue().empty());

  discovery->scheduleInRunLoop(foundation::RunLoop::main(), foundation::kDefaultRunLoopMode);
  events->clear();
  discovery->scheduleDiscoveryForConnectionTypes(kRendezvous);
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return !events->found().empty(); }));
  ours.withdraw();
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return events->removed().size() == 1; }));
  EXPECT_EQ(events->removed().front()->deviceName(), "QX Office 100");
  discovery->invalidate();
}

TEST(RendezvousDiscovery, WithoutADaemonTheSessionDoesNotStartAndSaysWhy) {
  testsupport::TempDir folder("qx-no-bus");
  testsupport::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + folder / "none");
  DMLogCapture log("errors");
  auto discovery = ippDiscovery(std::make_shared<DMDiscoveryEvents>());
  auto found = discovery->performDiscoveryForConnectionTypes(kRendezvous, 0.05);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->empty());
  std::size_t why = 0;
  for (const auto& line : log.messages())
    why += line.starts_with("Rendezvous discovery: no DNS-SD daemon to ask for 'IPP' services: ");
  EXPECT_EQ(why, 1u);
}

TEST(DMRendezvousSettings, TypesPerChannelNameFromTheEnvironment) {
  EXPECT_EQ(DMRendezvousSettings::fromEnvironment().types.at("Embedded Web Server"),
            std::vector<std::string>{"_http._tcp"});
  testsupport::ScopedEnv types("QX_DMF_RENDEZVOUS_TYPES", "Print=_pdl-datastream._tcp,_printer._tcp;Bad;Scan=");
  auto settings = DMRendezvousSettings::fromEnvironment();
  EXPECT_EQ(settings.types.at("Print"), (std::vector<std::string>{"_pdl-datastream._tcp", "_printer._tcp"}));
  EXPECT_TRUE(settings.types.at("Scan").empty());
  EXPECT_FALSE(settings.types.contains("IPP"));
}

}  // namespace

// The printer factory's discovery: the working factory finds the services
// that offer the "IPP" channel (here a printer published to a private
// avahi-daemon); the public face finds nothing.
#include "ipp/ADMIPPServiceFactory.h"

#include <gtest/gtest.h>

#include "core/device/ADMServiceInfo.h"
#include "core/device/DMServiceKeys.h"
#include "coreplugins/tests/dnssd_publisher.h"
#include "testsupport/testsupport.h"

namespace {

TEST(ADMIPPServiceFactory, TheWorkingFactoryDiscoversIPPServicesAndTheFaceNothing) {
  testsupport::AvahiDaemon daemon;
  ASSERT_TRUE(daemon.ok());
  DNSSDPublisher printer;
  ASSERT_TRUE(printer.publish("QX Office 100", "_ipp._tcp", 6310, {"usb_MFG=QX", "usb_MDL=Office 100", "rp=ipp/print"}));
  const std::vector<std::string> rendezvous{kRendezvousConnectionType};

  auto factory = ADMIPPServiceFactory::create();
  EXPECT_EQ(factory->channelNamesToDiscover(), std::vector<std::string>{"IPP"});
  auto found = factory->performDiscoveryForConnectionTypes(rendezvous, 1.0);
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front()->deviceName(), "QX Office 100");
  EXPECT_EQ(found->front()->connectionParams().get(kIPPortParam).integerValue(), 6310);

  auto face = std::make_shared<ADMIPPServiceFactory>();
  EXPECT_FALSE(face->channelNamesToDiscover());
  EXPECT_FALSE(face->performDiscoveryForConnectionTypes(rendezvous, 0.2));
  EXPECT_FALSE(face->IPPPrinterWithServiceInfo(found->front()));
}

}  // namespace

// Core's device access through the umbrella: its names keep their values,
// the IPP library linked with the umbrella has registered its printer maker
// before the first lookup, mock plug-ins serve their schemes, and an "IPP"
// channel opens and closes against the printer emulator.
#include <gtest/gtest.h>

#include <string>

#include "core/runtime/ADMPlugInManager.h"
#include "devicemodel/QXDeviceModel.h"
#include "simulated_devices.h"
#include "testsupport/ipp_peers.h"

using foundation::Dictionary;

TEST(QXDeviceModel, ReExportsCoresNamesWithTheirValues) {
  // Each constant is paired with its literal text, so a changed value fails here even if all code
  // using the constant still agrees with itself.
  const std::vector<std::pair<std::string, std::string>> names{
      {kURIProp, "URI"},
      {kModelNameProp, "modelName"},
      {kDMSkipReachabilityCheckProp, "DMSkipReachabilityCheckKey"},
      {kUSBConnectionType, "USB"},
      {kRendezvousConnectionType, "Rendezvous"},
      {kIPPConnectionType, "IPP"},
      {kHostNameParam, "HostName"},
      {kIPPortParam, "IPPort"},
      {kIPPResourcePathParam, "IPPResourcePath"},
      {kBonjourServiceTypeParam, "BonjourServiceType"},
      {kBonjourServiceNameParam, "BonjourServiceName"},
      // The key that descriptions hold: the URI parser and discovery write it.
      {kBonjourDomainNameParam, "BonjourServiceDomain"},
      {kUSBLocationIDParam, "USBLocationID"},
      {kDMIPPChannelName, "IPP"},
      {kDMIPPUSBScheme, "ippusb"},
      {kDMParameterOperationTimeoutKey, "DMParameterOperationTimeout"},
      {kDMErrorObject, "DMErrorObject"},
      {kDMRegisterServiceProviderMakersNotification, "com_qx_dmf_DMRegisterProtocolsMakersNotification"}};
  for (const auto& [name, value] : names) EXPECT_EQ(name, value);

  // The pairs above pin only the constant; this checks that the URI parser stores the domain under
  // it. The root dot stays in "local.", while the closing slash is dropped.
  auto description = ADMServiceInfo::serviceInfoWithURI(std::string("dnssd://Office._ipp._tcp.local./"));
  ASSERT_TRUE(description);
  EXPECT_EQ(description->connectionParams().get(kBonjourDomainNameParam).stringValue(), "local.");
}

TEST(QXDeviceModel, TheIPPPrinterMakerIsRegisteredBeforeTheFirstLookup) {
  auto description = ADMServiceInfo::serviceInfoWithURI(std::string("ipp://127.0.0.1:631/ipp/print"));
  ASSERT_TRUE(description);
  // Nothing in this test registers a maker, so a provider found here comes from registration done
  // by the linked library.
  EXPECT_TRUE(std::dynamic_pointer_cast<IDMIPPPrinter>(
      ADMBaseFactory::serviceProviderForProtocol(IDMIPPPrinter::protocol(), description)));
}

TEST(QXDeviceModel, MockPlugInsServeTheirSchemes) {
  // Its constructor points the environment at the plug-ins and fixtures folders, so it must stand
  // before the first lookup of a simulated device.
  SimulatedDevices devices;
  EXPECT_FALSE(ADMServiceInfo::serviceInfoWithURI(std::string("qxnosuchscheme://x"))) << "no plug-in claims it";
  auto description = ADMServiceInfo::serviceInfoWithURI(devices.write("office", Dictionary{{"SerialNumber", "S"}}));
  ASSERT_TRUE(description);
  ADMStatusFactory factory;
  auto status = factory.implementerWithInterface(ADMDeviceStatus::protocol(), description);
  ASSERT_TRUE(status);
  // The class is looked up from the object itself, and its bundle shows that the implementation
  // came from the plug-in.
  EXPECT_EQ(foundation::ClassRegistry::classOf(*status)->name(), "QXSimulatedDeviceStatus");
  EXPECT_EQ(foundation::ClassRegistry::classOf(*status)->bundle()->bundleIdentifier(), "com.qx.devicemodel.simulated");
}

TEST(QXDeviceModel, AnIPPChannelOpensAndClosesAgainstTheEmulator) {
  testsupport::IppEvePrinter emulator;
  ASSERT_TRUE(emulator.ok());
  // Host and port are enough for a channel; no resource path is given here.
  auto description = ADMServiceInfo::serviceInfoWithSpec(
      Dictionary{{kConnectionTypeProp, kIPPConnectionType},
                 {kParamsProp, Dictionary{{kHostNameParam, "127.0.0.1"}, {kIPPortParam, emulator.port()}}}});
  ASSERT_TRUE(description);
  auto channel = ADMDataChannelFactory::create()->newDuplexDataChannelWithServiceInfo(description, kDMIPPChannelName);
  ASSERT_TRUE(channel);
  EXPECT_TRUE(channel->open());
  // The channel is closed while the emulator still runs, so the stop below affects only the second
  // channel.
  channel->close();
  emulator.stop();
  // Making a channel does not need the printer: with the emulator gone the object still comes
  // back, and only open() reports the failure.
  auto refused = ADMDataChannelFactory::create()->newDuplexDataChannelWithServiceInfo(description, kDMIPPChannelName);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->open());
}

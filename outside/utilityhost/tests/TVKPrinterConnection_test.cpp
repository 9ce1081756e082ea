// The printer connection: connection types, names and the values the device
// is asked for (once), online state, the kept status interface and the
// feature cache; model families.
#include <gtest/gtest.h>

#include "devicemodel/QXDeviceModel.h"
#include "simulated_device.h"
#include "utilityhost/TVKModelFamily.h"
#include "utilityhost/testhost/TVKTestHost.h"

using foundation::Dictionary;

// The type follows from the description: usb is USB, while ipp, socket and dnssd all count as
// network. A simulated device is neither and falls to the "other" type.
TEST(TVKPrinterConnection, ConnectionTypesByTheDescriptions) {
  struct Case {
    std::string uri;
    int type;
  };
  for (const Case& c : {Case{"usb://QX/Ossa%205000?serial=CN1", kTVKConnectionTypeUSB},
                        Case{"ipp://127.0.0.1:631/ipp/print", kTVKConnectionTypeNetwork},
                        Case{"socket://10.0.0.5/?bidi", kTVKConnectionTypeNetwork},
                        Case{"dnssd://Office._ipp._tcp.local./", kTVKConnectionTypeNetwork}}) {
    SCOPED_TRACE(c.uri);
    auto connection = TVKTestHost::connectionForURI(c.uri);
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->connectionType(), c.type);
  }
  SimulatedDevices devices;
  // write() stores the simulated device's values under a name and returns the URI that reaches it.
  auto simulated = TVKTestHost::connectionForURI(devices.write("sim", Dictionary{}));
  ASSERT_TRUE(simulated);
  EXPECT_EQ(simulated->connectionType(), kTVKConnectionTypeOther);
  // No description gives no connection rather than an empty one.
  EXPECT_FALSE(TVKPrinterConnection::connectionWithServiceInfo(nullptr, true));
}

// Each case removes one more source: the description's name wins even when model and host are
// given, a Bonjour name is taken from the URI and unescaped ("Front%20Desk" becomes "Front Desk"),
// then the host name serves, and the model when there is nothing else.
TEST(TVKPrinterConnection, NamesComeFromTheDescriptionFirst) {
  auto named = TVKTestHost::connectionForSpec(
      Dictionary{{kDeviceNameProp, "Office"}, {kModelNameProp, "QX Ossa 5000"}, {kConnectionTypeProp, kIPPConnectionType},
                 {kParamsProp, Dictionary{{kHostNameParam, "10.0.0.7"}, {kSerialNumberParam, "CN7"}}}});
  EXPECT_EQ(named->printerName(), "Office");
  EXPECT_EQ(named->modelName(), "QX Ossa 5000");
  EXPECT_EQ(named->serialNumber(), "CN7");
  // The info dictionary must agree with the accessors, as both describe the same device.
  EXPECT_EQ(named->deviceInfo().get(kTVKDeviceInfoNameKey).stringValue(), "Office");
  EXPECT_EQ(named->deviceInfo().get(kTVKDeviceInfoSerialNumberKey).stringValue(), "CN7");
  auto bonjour = TVKTestHost::connectionForURI("dnssd://Front%20Desk._ipp._tcp.local./");
  EXPECT_EQ(bonjour->printerName(), "Front Desk");
  auto host = TVKTestHost::connectionForSpec(Dictionary{{kParamsProp, Dictionary{{kHostNameParam, "10.0.0.8"}}}});
  EXPECT_EQ(host->printerName(), "10.0.0.8");
  auto model = TVKTestHost::connectionForSpec(Dictionary{{kModelNameProp, "M"}, {kParamsProp, Dictionary{}}});
  EXPECT_EQ(model->printerName(), "M");
  // Only printerName() falls back to other values; deviceName() stays empty when the description
  // has no name.
  EXPECT_FALSE(model->deviceName());
}

TEST(TVKPrinterConnection, AsksTheDeviceOnceForWhatTheDescriptionLacks) {
  SimulatedDevices devices;
  const std::string uri = devices.write("sim", Dictionary{{"ModelName", "QX Plotwell T500"}, {"SerialNumber", "SIM9"}});
  // Opened offline on purpose: the values below must be readable even so.
  auto connection = TVKTestHost::connectionForURI(uri, false);
  EXPECT_FALSE(connection->isOnline());
  // This first call does the reading, so it has to come before the values are rewritten below.
  EXPECT_EQ(connection->modelName(), "QX Plotwell T500");
  EXPECT_EQ(connection->serialNumber(), "SIM9");
  EXPECT_EQ(connection->printerName(), "QX Plotwell T500") << "no name but the model";
  // Overwrites the same simulated device, so a second read would answer "Other" and expose a value
  // that was not kept.
  devices.write("sim", Dictionary{{"ModelName", "Other"}});
  EXPECT_EQ(connection->modelName(), "QX Plotwell T500") << "read once";
  auto status = connection->statusInterfaceForProtocol(ADMDeviceStatus::protocol());
  ASSERT_TRUE(status);
  // Compares pointers: a second request must return the same status object, not an equal new one.
  EXPECT_EQ(status, connection->statusInterfaceForProtocol(ADMDeviceStatus::protocol())) << "kept";
  EXPECT_FALSE(connection->statusInterfaceForProtocol(nullptr));
  connection->setOnline(true);
  EXPECT_TRUE(connection->isOnline());

  // "CN1" differs from the device's own "SIM9", so the value read back can only come from the
  // cache.
  connection->cacheFeature("CN1", "com.qx.utility.DeviceInformation.SerialNumber");
  EXPECT_EQ(connection->cachedFeatureForKey("com.qx.utility.DeviceInformation.SerialNumber"), foundation::Value("CN1"));
  // Caching an empty value clears the entry, so the lookup finds nothing afterwards.
  connection->cacheFeature(foundation::Value(), "com.qx.utility.DeviceInformation.SerialNumber");
  EXPECT_FALSE(connection->cachedFeatureForKey("com.qx.utility.DeviceInformation.SerialNumber"));
}

// Letter case does not matter and the word may stand anywhere in the name, but it must be
// complete: "Plotwel" is one letter short. No model at all belongs to no family.
TEST(TVKModelFamily, PlotwellModelsAreOfTheLargeFormatFamily) {
  EXPECT_TRUE(isPlotwellFamily("QX Plotwell T500"));
  EXPECT_TRUE(isPlotwellFamily("PLOTWELL"));
  EXPECT_FALSE(isPlotwellFamily("QX Ossa 5000"));
  EXPECT_FALSE(isPlotwellFamily("Plotwel"));
  EXPECT_FALSE(isPlotwellFamily(std::nullopt));
}

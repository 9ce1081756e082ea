// The stand-in device plug-ins, loaded by Core from Core.framework's PlugIns:
// the USB device over a fake sysfs tree, the IP device against a real snmpd
// on loopback.
#include <gtest/gtest.h>

#include <chrono>

#include "core/device/ADMDeviceBase.h"
#include "core/device/ADMServiceURI.h"
#include "core/device/DMServiceKeys.h"
#include "core/device/IDMDevice.h"
#include "core/runtime/ADMPlugInManager.h"
#include "core/runtime/detail/DMPlugInTesting.h"
#include "core/runtime/tests/DMLogCapture.h"
#include "coreplugins/IP/DMSNMPDeviceID.h"
#include "testsupport/fake_usb.h"
#include "testsupport/snmp_agent.h"
#include "usb/registry.h"

using foundation::Dictionary;
using foundation::Value;

namespace {

// Asks the shared plug-in manager for the class that implements the device protocol for this
// connection type. The result is null when no plug-in serves the type, as with "Bluetooth" below.
DMClassRef deviceClassFor(const char* connectionType) {
  return ADMPlugInManager::sharedManager()->implementorForProtocol(
      IDMDevice::protocol(), Dictionary{{kDMServiceConnectionType, connectionType}});
}

TEST(CorePlugIns, LoadFromCoresPlugInsFolderAndAreCached) {
  auto manager = ADMPlugInManager::sharedManager();
  EXPECT_EQ(manager->regularPlugInsPath(), std::string(QX_PRODUCTS_DIR) + "/Core.framework/Contents/PlugIns");
  DMClassRef usb = deviceClassFor("USB");
  ASSERT_TRUE(usb);
  EXPECT_EQ(usb->name(), "ADMUSBDevice");
  ASSERT_TRUE(usb->bundle());
  // The class has to come from the plug-in's own bundle in the folder, not from code linked into
  // the test.
  EXPECT_EQ(usb->bundle()->bundlePath(), manager->regularPlugInsPath() + "/USB.plugin");
  EXPECT_TRUE(usb->bundle()->isLoaded());
  EXPECT_TRUE(DMClassConformsToProtocol(usb, "IDMDevice"));
  DMClassRef ip = deviceClassFor("IPP");  // the IP plug-in serves IPP and LPD services too
  ASSERT_TRUE(ip);
  EXPECT_EQ(ip->name(), "ADMIPDevice");

  // Asked again, the answer comes from the cache: the folder is not read.
  testsupport::TempDir empty;
  // With the path on an empty folder, a new search would find nothing, so an unchanged USB class
  // can only be a remembered one.
  DMPlugInManagerSetRegularPlugInsPathForTesting(empty.path());
  EXPECT_EQ(deviceClassFor("USB"), usb);
  EXPECT_FALSE(deviceClassFor("Bluetooth"));
  // The manager is shared by the whole process. If the override stayed, later tests would look for
  // plug-ins in a temporary folder that is gone.
  DMPlugInManagerSetRegularPlugInsPathForTesting(std::nullopt);
}

// Puts a registry over the fake tree in place of the shared one, which is how the plug-in gets to
// see these devices. TearDown takes it away again so that no later test reads a deleted tree.
class USBDevicePlugIn : public ::testing::Test {
 protected:
  void SetUp() override {
    // Product and serial number hold a space, a slash, a question mark and an ampersand, all of
    // which would break a URI if copied in as they are.
    sysfs.add({.name = "1-4", .bus = 1, .device = 5, .portPath = "4", .vendorID = 0x0a5f, .productID = 0x00d1,
               .manufacturer = "QX", .product = "Model X/2?&", .serial = "CN 1&2"});
    sysfs.add({.name = "1-5", .bus = 1, .device = 6, .portPath = "5", .vendorID = 0x0a5f, .productID = 0x00d2,
               .manufacturer = "QX", .product = "Model Y"});  // no serial number in sysfs or from the device
    // Device requests go to usbfs nodes in a private folder, where there are none.
    usb::Registry::setShared(std::make_shared<usb::Registry>(sysfs.root(), usbfs.path()));
  }
  void TearDown() override { usb::Registry::setShared(nullptr); }

  testsupport::FakeUSBSysfs sysfs;
  testsupport::TempDir usbfs;
};

TEST_F(USBDevicePlugIn, BuildsTheEscapedUSBURIFromIdentifiers) {
  // The arguments run product, vendor, location. The names in the URI come from the device found
  // there.
  auto uri = ADMServiceURI::USBServiceURIWithPID(0x00d1, 0x0a5f, 0x01400000);
  ASSERT_TRUE(uri);
  // Slash becomes %2F, question mark %3F, ampersand %26 and space %20. The only bare question mark
  // left is the one that starts the query.
  EXPECT_EQ(uri->stringRepresentation(), "usb://QX/Model%20X%2F2%3F%26?serial=CN%201%262");
}

TEST_F(USBDevicePlugIn, UnknownDevicesAndMissingSerialNumbersGiveNone) {
  // Has to exist before the calls, since the messages they log are counted afterwards.
  DMLogCapture log;
  EXPECT_FALSE(ADMServiceURI::USBServiceURIWithPID(0x00d1, 0x0a5f, 0x01700000));  // nothing there
  EXPECT_FALSE(ADMServiceURI::USBServiceURIWithPID(0x00d2, 0x0a5f, 0x01500000));  // no serial number
  EXPECT_FALSE(ADMServiceURI::USBServiceURIWithPID(0x0001, 0x0a5f, 0x01400000));  // another product there
  // The message prints the identifiers in decimal: 0x00d1 is 209, 0x0a5f is 2655 and 0x01700000 is
  // 24117248. The text is matched exactly, including the run-together "fordevice".
  EXPECT_EQ(log.count("Could not retrieve parameters to create serviceURI fordevice with pid:209 vid:2655 lid:24117248"),
            1u);
  EXPECT_EQ(log.count("Could not retrieve parameters to create serviceURI fordevice with pid:210 vid:2655 lid:22020096"),
            1u);
  // A device does sit at this location, but its product is 0x00d1 and not 1, so a matching
  // location alone is not enough.
  EXPECT_EQ(log.count("Could not retrieve parameters to create serviceURI fordevice with pid:1 vid:2655 lid:20971520"),
            1u);
}

TEST_F(USBDevicePlugIn, AnswersItsDevice) {
  // Only the location is given. The model, vendor and serial number checked below are looked up
  // from it.
  auto device = IDMDevice::newDevice(
      deviceClassFor("USB"), Dictionary{{"params", Dictionary{{"USBLocationID", 0x01400000}}}}, nullptr);
  ASSERT_TRUE(device);
  EXPECT_TRUE(device->isReachable());
  EXPECT_EQ(device->model(), "Model X/2?&");
  EXPECT_EQ(device->name(), "Model X/2?&");
  auto answer = device->retrieveParameters(std::nullopt, nullptr);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->get("vendorName"), Value("QX"));
  EXPECT_EQ(answer->get("params")["SerialNumber"], Value("CN 1&2"));
  EXPECT_EQ(answer->get("params")["USBProductID"], Value(0x00d1));
  EXPECT_FALSE(device->newRetrievedDeviceIDWithTimeout(1.0));  // no printer interface

  // Without a location no device object is made at all. A location where nothing is plugged in
  // does give an object, but one that is unreachable and has no parameters.
  EXPECT_FALSE(IDMDevice::newDevice(deviceClassFor("USB"), Dictionary{{"params", Dictionary{}}}, nullptr));
  EXPECT_FALSE(IDMDevice::newDevice(deviceClassFor("USB"), std::nullopt, nullptr));
  auto gone = IDMDevice::newDevice(deviceClassFor("USB"),
                                   Dictionary{{"params", Dictionary{{"USBLocationID", 0x01900000}}}}, nullptr);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->isReachable());
  EXPECT_FALSE(gone->retrieveParameters(std::nullopt, nullptr));
}

// A handler that gives up after a number of questions.
class CountingHandler final : public IDMDeviceHandler {
 public:
  explicit CountingHandler(int answersBeforeCancel) : left_(answersBeforeCancel) {}
  bool isCanceledForDevice(IDMDevice&) override {
    ++asked;
    // Compares first and counts down afterwards. With 1 answer allowed, the first question sees 1
    // and goes on, the second sees 0 and cancels.
    return left_-- <= 0;
  }
  // Includes the question that was answered with a cancel, so it ends one above the number of
  // answers allowed.
  int asked = 0;

 private:
  int left_;
};

// The fields come back under other keys: MFG as vendorName, MDL as modelName, DES as deviceName
// and SN as SerialNumber inside params.
const std::string kDeviceID = "MFG:QX;MDL:Office 100;DES:Office 100 Series;SN:CN1;";

// A device object made without asking the device first.
std::shared_ptr<IDMDevice> ipDevice(const std::string& address) {
  // The skip key lets an object be made even for a silent address, so that the tests can call
  // isReachable themselves and time it.
  return IDMDevice::newDevice(
      deviceClassFor("IP"),
      Dictionary{{"params", Dictionary{{"IPAddress", address}}}, {"DMSkipReachabilityCheckKey", true}}, nullptr);
}

TEST(IPDevicePlugIn, AsksTheDeviceOverSNMP) {
  // The agent holds a single object, the device ID string, and is given a community that differs
  // from the default.
  testsupport::SnmpAgent agent({std::string(".") + kDMDeviceIDObject + " octet_str \"" + kDeviceID + "\""},
                               "private-community");
  ASSERT_TRUE(agent.ok()) << testsupport::readFile(agent.log());
  // The port and time limit reach the plug-in through the environment, so they must be set before
  // the first request goes out.
  testsupport::ScopedEnv port("QX_DMF_SNMP_PORT", std::to_string(agent.port()));
  testsupport::ScopedEnv limit("QX_DMF_SNMP_TIME_LIMIT", "2");
  {
    // The community is a setting: with the default one the device stays silent.
    testsupport::ScopedEnv community("QX_DMF_SNMP_COMMUNITY", std::nullopt);
    // Failure is expected here, so the limit is cut to keep the wait short. At the end of the
    // block the 2 seconds set outside apply again.
    testsupport::ScopedEnv shortLimit("QX_DMF_SNMP_TIME_LIMIT", "0.3");
    EXPECT_FALSE(ipDevice("127.0.0.1")->isReachable());
  }
  testsupport::ScopedEnv community("QX_DMF_SNMP_COMMUNITY", "private-community");
  auto device = ipDevice("127.0.0.1");
  ASSERT_TRUE(device);
  EXPECT_TRUE(device->isReachable());
  // The device ID comes back as the raw string, not split into its fields.
  EXPECT_EQ(device->newRetrievedDeviceIDWithTimeout(1.0), kDeviceID);
  auto answer = device->retrieveParameters(std::nullopt, nullptr);
  ASSERT_TRUE(answer);
  // Compares the whole dictionary, so an extra key in the answer fails the test just as a missing
  // one does.
  EXPECT_EQ(Value(*answer), Value(Dictionary{{"modelName", "Office 100"},
                                             {"vendorName", "QX"},
                                             {"deviceName", "Office 100 Series"},
                                             {"params", Dictionary{{"SerialNumber", "CN1"}}}}));
  EXPECT_EQ(device->model(), "Office 100");
  EXPECT_EQ(device->name(), "Office 100 Series");
  // A host name works as well as a numeric address.
  EXPECT_TRUE(ipDevice("localhost")->isReachable());
  // Made without the skip key, so the device must answer during creation for an object to come
  // back.
  EXPECT_TRUE(IDMDevice::newDevice(deviceClassFor("IP"),
                                   Dictionary{{"params", Dictionary{{"IPAddress", "127.0.0.1"}}}}, nullptr))
      << "found when it answers";
}

TEST(IPDevicePlugIn, OneToldItsModelAndVendorDoesNotAsk) {
  // Nobody answers at this port: an answer could only come from the service dictionary.
  testsupport::ScopedEnv port("QX_DMF_SNMP_PORT", std::to_string(testsupport::freeLoopbackUDPPort()));
  // Ten times the bound checked below, so a call that waited for the network would show up as a
  // failure instead of passing slowly.
  testsupport::ScopedEnv limit("QX_DMF_SNMP_TIME_LIMIT", "5");
  auto device = std::dynamic_pointer_cast<ADMDeviceBase>(IDMDevice::newDevice(
      deviceClassFor("IP"),
      Dictionary{{"params", Dictionary{{"IPAddress", "127.0.0.1"}}}, {"modelName", "X 500"},
                 {"vendorName", "Orvan-Kovash"}, {"DMSkipReachabilityCheckKey", true}},
      nullptr));
  ASSERT_TRUE(device);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(device->model(), "X 500");
  EXPECT_EQ(device->vendor(), "Orvan-Kovash");
  // Both getters have to answer from the dictionary within this half second together.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
}

TEST(IPDevicePlugIn, SilentDevicesAreUnreachableOnceTheTimeLimitHasPassed) {
  testsupport::ScopedEnv port("QX_DMF_SNMP_PORT", std::to_string(testsupport::freeLoopbackUDPPort()));
  testsupport::ScopedEnv limit("QX_DMF_SNMP_TIME_LIMIT", "0.6");
  auto device = ipDevice("127.0.0.1");
  ASSERT_TRUE(device);
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(device->isReachable());
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // The lower bound shows that the device is given its full time and not dropped early, with 0.05
  // seconds of slack for the clocks. The upper bound leaves room for a busy machine.
  EXPECT_GE(elapsed, 0.55);
  EXPECT_LT(elapsed, 3.0);

  // Between requests the handler is asked whether to go on.
  testsupport::ScopedEnv longer("QX_DMF_SNMP_TIME_LIMIT", "30");
  // Allows one more request and cancels at the second question.
  CountingHandler handler(1);
  started = std::chrono::steady_clock::now();
  EXPECT_FALSE(device->retrieveParameters(std::nullopt, &handler));
  elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Exactly two: the first question is answered with "go on", and nothing is asked after the
  // cancel.
  EXPECT_EQ(handler.asked, 2);
  // Far below the 30 second limit, so it was the handler that ended the call.
  EXPECT_LT(elapsed, 5.0);

  // Without the skip, a silent device is not found at all.
  testsupport::ScopedEnv shortLimit("QX_DMF_SNMP_TIME_LIMIT", "0.3");
  // The same silent address as above, but creation itself now asks the device and gives up after
  // 0.3 seconds.
  EXPECT_FALSE(IDMDevice::newDevice(deviceClassFor("IP"),
                                    Dictionary{{"params", Dictionary{{"IPAddress", "127.0.0.1"}}}}, nullptr));

  // Text that is no host name or address never reaches the SNMP layer.
  EXPECT_FALSE(ipDevice("tcp:127.0.0.1")->isReachable());
  // An empty address gives no object, whereas the malformed one above gives an object that is
  // never reachable.
  EXPECT_FALSE(ipDevice("")) << "no address";
}

}  // namespace

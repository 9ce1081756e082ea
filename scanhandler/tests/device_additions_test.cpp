// Device URLs of fake USB (over a fake sysfs tree), FireWire and Bonjour
// scanners, and the maker test with its ICA DM types.
#include <gtest/gtest.h>

#include "fake_usb.h"
#include "foundation/property_list.h"
#include "imagecapture/fake_scanner.h"
#include "scanhandler/ICDeviceAdditions.h"

using imagecapture::FakeScannerSpec;
using imagecapture::FakeScanners;
using imagecapture::TransportType;

namespace {

// TXT record values are raw bytes, so the text is copied without a terminating null.
foundation::Data bytes(const std::string& text) { return foundation::Data(text.begin(), text.end()); }

// Sets up two driver bundles, one with the maker's identifier and one with a foreign one, and a
// fake USB tree that serves as the shared registry.
class DeviceAdditions : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::makeDirectories(moduleBundle + "/Contents");
    ASSERT_TRUE(foundation::writePropertyListFile(moduleBundle + "/Contents/Info.plist",
                                                  foundation::Dictionary{{"CFBundleIdentifier", "com.qx.scan.module"}}));
    testsupport::makeDirectories(otherBundle + "/Contents");
    ASSERT_TRUE(foundation::writePropertyListFile(otherBundle + "/Contents/Info.plist",
                                                  foundation::Dictionary{{"CFBundleIdentifier", "org.sane.backend"}}));
    // Bus 20, port 1: location 0x14100000. sysfs lacks the serial number,
    // which the device gives as string 3.
    tree.add({.name = "20-1", .bus = 20, .device = 3, .portPath = "1", .manufacturer = "QX",
              .product = "Ossa 300", .manufacturerIndex = 1, .productIndex = 2, .serialIndex = 3,
              .strings = {{3, shtest::stringDescriptor("SN 7")}}});
    // The device URL of a USB scanner is looked up in this shared registry, so it must be in place
    // before a test asks for one. TearDown resets it, as it outlives the fixture.
    SHUSBRegistry::setShared(tree.registry());
  }
  void TearDown() override {
    FakeScanners::removeAll();
    SHUSBRegistry::setShared(nullptr);
  }
  std::shared_ptr<imagecapture::ScannerDevice> add(FakeScannerSpec spec) { return FakeScanners::add(spec); }

  // Declared ahead of the bundle paths, which are built from it: members are initialized in the
  // order of their declaration.
  testsupport::TempDir dir;
  std::string moduleBundle = dir / "QXScanner.bundle";
  std::string otherBundle = dir / "Other.bundle";
  shtest::FakeUSBTree tree;
};

TEST_F(DeviceAdditions, GivesTheURLOfEachTransport) {
  // The top byte of the location is the bus, 0x14 = 20, and the next hex digit is the port, 1.
  // That leads to the device "20-1" in the fake tree.
  auto usb = add({.name = "Ossa", .transport = TransportType::USB, .usbLocationID = 0x14100000});
  auto url = sd_deviceURL(*usb);
  ASSERT_TRUE(url);
  // Maker and model come from the USB device, "Ossa 300", and not from the scanner's own name,
  // "Ossa". The serial number is read from string descriptor 3.
  EXPECT_EQ(url->absoluteString(), "usb://QX/Ossa%20300?serial=SN%207");

  // This location means bus 2, port 3, where the tree has no device, so there is no URL.
  auto unplugged = add({.name = "Gone", .transport = TransportType::USB, .usbLocationID = 0x02300000});
  EXPECT_FALSE(sd_deviceURL(*unplugged));

  // The GUID is written in decimal as the host.
  auto firewire = add({.name = "FW", .transport = TransportType::FireWire, .fwGUID = 1234567890123ull});
  ASSERT_TRUE(sd_deviceURL(*firewire));
  EXPECT_EQ(sd_deviceURL(*firewire)->absoluteString(), "firewire://1234567890123");

  // The service type already ends in a dot, so "local." is appended directly. The spaces of the
  // service name are escaped.
  auto network = add({.name = "Net", .transport = TransportType::TCPIP, .bonjourServiceName = "QX Office 4",
                      .bonjourServiceType = "_uscan._tcp."});
  ASSERT_TRUE(sd_deviceURL(*network));
  EXPECT_EQ(sd_deviceURL(*network)->absoluteString(), "dnssd://QX%20Office%204._uscan._tcp.local./?bidi");

  // A service name without a type is not enough to form a Bonjour URL.
  auto untyped = add({.name = "NoType", .transport = TransportType::TCPIP, .bonjourServiceName = "QX"});
  EXPECT_FALSE(sd_deviceURL(*untyped));
  auto other = add({.name = "Other", .transport = TransportType::Other});
  EXPECT_FALSE(sd_deviceURL(*other));

  EXPECT_TRUE(sd_isLocalDeviceURL(*foundation::Url::fromString("usb://QX/Ossa?serial=1")));
  EXPECT_TRUE(sd_isLocalDeviceURL(*foundation::Url::fromString("firewire://12")));
  // The scheme is compared with case, so "USB" does not count as local.
  EXPECT_FALSE(sd_isLocalDeviceURL(*foundation::Url::fromString("USB://QX/Ossa")));
  EXPECT_FALSE(sd_isLocalDeviceURL(*foundation::Url::fromString("dnssd://x._uscan._tcp.local./?bidi")));
}

TEST_F(DeviceAdditions, TellsTheMakersDevicesAndTheirDriverType) {
  struct Case {
    FakeScannerSpec spec;
    unsigned type;
  };
  // Builds a network scanner in which the service type, the TXT record and the module path can
  // each be missing.
  auto network = [&](std::optional<std::string> type, std::optional<foundation::Dictionary> txt,
                     std::string module) {
    FakeScannerSpec spec;
    spec.transport = TransportType::TCPIP;
    spec.bonjourServiceName = "Office";
    spec.bonjourServiceType = std::move(type);
    spec.bonjourTXTRecord = std::move(txt);
    spec.modulePath = std::move(module);
    return spec;
  };
  // Type 1 stands for the maker's own module, 2 for a network scanner of the maker under another
  // driver, and 0 for the rest. The module is looked at before the TXT record: with the maker's
  // bundle, "mfg" set to Acme still gives 1. A service type other than _uscan rules out type 2,
  // but a missing one does not. The USB vendor name counts for USB devices alone.
  const Case cases[] = {
      {{.transport = TransportType::USB, .modulePath = moduleBundle}, 1},
      {{.transport = TransportType::USB, .modulePath = otherBundle}, 0},
      {{.transport = TransportType::USB}, 0},
      {network("_uscan._tcp.", foundation::Dictionary{{"mfg", bytes("Orvan")}, {"ty", bytes("Acme 1")}}, otherBundle), 2},
      // "mfg" alone decides when present.
      {network("_uscan._tcp.", foundation::Dictionary{{"mfg", bytes("Acme")}, {"ty", bytes("QX 5")}}, otherBundle), 0},
      {network("_uscan._tcp.", foundation::Dictionary{{"ty", bytes("The Brindle 20")}}, otherBundle), 2},
      {network("_ipp._tcp.", foundation::Dictionary{{"mfg", bytes("QX")}}, otherBundle), 0},
      {network(std::nullopt, foundation::Dictionary{{"mfg", bytes("QX")}}, otherBundle), 2},
      {network("_uscan._tcp.", std::nullopt, otherBundle), 0},
      {network("_uscan._tcp.", foundation::Dictionary{{"mfg", bytes("QX")}}, ""), 0},  // no module
      {network("_uscan._tcp.", foundation::Dictionary{{"mfg", bytes("Acme")}}, moduleBundle), 1},
      // Devices whose driver names the maker are driven by the maker's
      // module, unless only a generic network driver serves them.
      {{.vendorName = "QX", .transport = TransportType::USB, .modulePath = "/usr/lib/sane/libsane-qx.so.1"}, 1},
      {{.vendorName = "Orvan-Kovash", .transport = TransportType::Other}, 1},
      {{.vendorName = "Acme", .transport = TransportType::USB}, 0},
      {{.transport = TransportType::USB, .usbVendorName = "QX Imaging"}, 1},
      {{.transport = TransportType::Other, .usbVendorName = "QX Imaging"}, 0},
      {[&] {
         // The driver names the maker here, which alone would give 1. The flag for the system's
         // network driver turns that off, and the TXT record then leads to 2.
         auto spec = network("_uscan._tcp.", foundation::Dictionary{{"mfg", bytes("QX")}, {"ty", bytes("Brindle 5")}},
                             "/usr/lib/sane/libsane-airscan.so.1");
         spec.vendorName = "QX";
         spec.systemNetworkDriver = true;
         return spec;
       }(),
       2},
  };
  int i = 0;
  for (const Case& c : cases) {
    auto device = add(c.spec);
    EXPECT_EQ(ICADMType(*device), c.type) << "case " << i;
    // The two functions must agree: a device is the maker's exactly when its type is not 0.
    EXPECT_EQ(sd_isQXDevice(*device), c.type != 0) << "case " << i;
    ++i;
  }
}

TEST(DeviceModelNames, KnowTheMakersPrefixesAndFamilies) {
  // Case does not matter. "QX" has to open the name, so "aqx" fails, while a family name may stand
  // further in, as in "Acme Ossa" and "my broadleaf". An empty name does not match.
  const std::pair<const char*, bool> cases[] = {
      {"QX-3000", true},  {"qx scanner", true},    {"ORVAN 12", true},   {"Acme Ossa", true},
      {"PLENAR x", true}, {"my broadleaf", true},  {"Plotwell", true},   {"Acme 3000", false},
      {"aqx", false},     {"", false},             {"Tabor", true},      {"Glimmer-2", true},
  };
  for (auto [name, expected] : cases) EXPECT_EQ(sd_isQXModelName(name), expected) << name;
}

}  // namespace

// Devices described from SANE's records: maker and model, USB identity from a
// fake sysfs tree, network scanners' identity from their announcement and their
// eSCL capabilities (never the protocol as maker), and the description file.
#include <gtest/gtest.h>

#include <chrono>

#include "foundation/property_list.h"
#include "imagecapture/detail/sane_device_info.h"
#include "testsupport/escl_scanner.h"
#include "testsupport/testsupport.h"

using namespace imagecapture;
using imagecapture::detail::deviceInfoForSaneRecord;

namespace {

// Gives SANE device records, each made of a name, vendor, model and type, to
// deviceInfoForSaneRecord and checks the DeviceInfo it builds. The fixture supplies a fake sysfs
// tree and keeps the machine's SANE configuration and system bus out of the way. Tests then add
// one source of knowledge at a time: a configuration folder, a scanner that answers over HTTP, an
// Avahi daemon or a description file. The helper here reads one TXT value as text and gives
// "(none)" for a missing record, a missing key or a value that is not data, so absence can be
// compared like a value.
std::string text(const std::optional<foundation::Dictionary>& txt, const char* key) {
  if (!txt) return "(none)";
  const foundation::Value* v = txt->find(key);
  if (!v || !v->data()) return "(none)";
  return std::string(v->data()->begin(), v->data()->end());
}

class SaneDeviceInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Bus 1 device 4 at port path 1.4: the maker's scanner; bus 2 device 9:
    // another maker's, whose strings sysfs lacks.
    addNode("1-1.4", {{"busnum", "1"}, {"devnum", "4"}, {"devpath", "1.4"}, {"idVendor", "3f2a"}, {"idProduct", "0107"},
                      {"manufacturer", "QX"}, {"product", "Brindle 2400"}, {"serial", "BR24-0042"}});
    // Has no manufacturer, product or serial file, and its product ID is not a hexadecimal number.
    addNode("2-3", {{"busnum", "2"}, {"devnum", "9"}, {"devpath", "3"}, {"idVendor", "04a9"}, {"idProduct", "zz"}});
    testsupport::makeDirectories(sysfs / "1-1.4:1.0");  // an interface: no busnum
  }
  // Writes one file for each attribute, with the line end that sysfs values carry, so the reader
  // has to strip it.
  void addNode(const std::string& name, const std::vector<std::pair<std::string, std::string>>& attributes) {
    for (const auto& [file, value] : attributes) testsupport::writeFile(sysfs / (name + "/" + file), value + "\n");
  }
  testsupport::TempDir sysfs{"qx-sysfs"};
  // Tests that need a configuration folder set this variable again with a local ScopedEnv, which
  // is destroyed before this member.
  testsupport::ScopedEnv noDescriptions{"SANE_CONFIG_DIR", std::nullopt};
  // Never the machine's own Avahi daemon.
  testsupport::ScopedEnv noSystemBus{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/qx-system-bus"};
};

TEST_F(SaneDeviceInfoTest, RecordsGiveMakerTransportAndIdentity) {
  // The numbers in the SANE name are padded, 001:004, while sysfs has 1 and 4, so they have to
  // match as numbers and not as text.
  auto usb = deviceInfoForSaneRecord({"qxscan:libusb:001:004", "QX", "Brindle 2400", "flatbed scanner"}, sysfs.path());
  EXPECT_EQ(usb.name, "QX Brindle 2400");
  EXPECT_EQ(usb.vendorName, "QX");
  EXPECT_EQ(usb.transport, TransportType::USB);
  EXPECT_EQ(usb.usbVendorID, 0x3f2a);
  EXPECT_EQ(usb.usbProductID, 0x0107);
  EXPECT_EQ(usb.usbVendorName, "QX");
  EXPECT_EQ(usb.usbProductName, "Brindle 2400");
  EXPECT_EQ(usb.usbSerialNumber, "BR24-0042");
  EXPECT_EQ(usb.serialNumber, "BR24-0042");
  // The bus number fills the top byte and the port path follows with one hexadecimal digit for
  // each port: bus 1 gives 01, path 1.4 gives 14, and zeros fill the rest.
  EXPECT_EQ(usb.usbLocationID, 0x01140000u);
  EXPECT_FALSE(usb.systemNetworkDriver);

  // A USB device that sysfs does not list, and one without strings or with a
  // broken product ID, keep what they have.
  auto missing = deviceInfoForSaneRecord({"qxscan:libusb:003:001", "QX", "Tabor", ""}, sysfs.path());
  EXPECT_EQ(missing.transport, TransportType::USB);
  // Without a matching node the IDs and the location stay zero. The transport is still USB, as the
  // name alone tells that.
  EXPECT_EQ(missing.usbVendorID, 0);
  EXPECT_EQ(missing.usbLocationID, 0u);
  auto bare = deviceInfoForSaneRecord({"other:libusb:002:009", "Acme", "X1", ""}, sysfs.path());
  // The vendor ID is read as hexadecimal and is kept although the product ID beside it cannot be
  // read and becomes zero.
  EXPECT_EQ(bare.usbVendorID, 0x04a9);
  EXPECT_EQ(bare.usbProductID, 0);
  EXPECT_TRUE(bare.usbSerialNumber.empty());
  EXPECT_EQ(bare.vendorName, "Acme");

  // SANE's test backend names no maker.
  auto test = deviceInfoForSaneRecord({"test:0", "Noname", "frontend-tester", "virtual device"}, sysfs.path());
  EXPECT_EQ(test.vendorName, "");
  // "Noname" counts as no maker, so it appears neither here nor at the front of the name.
  EXPECT_EQ(test.name, "frontend-tester");
  EXPECT_EQ(test.transport, TransportType::Other);
  // The second record has the same SANE name and blanks for the rest. Equal UUIDs show that the
  // identity does not hang on the descriptive fields.
  EXPECT_EQ(test.uuid, deviceInfoForSaneRecord({"test:0", "", "", ""}, sysfs.path()).uuid);

  // Generic network backends: the system's driver. airscan names the
  // protocol where the maker belongs and the network name as the model; a
  // device that neither announces itself nor answers keeps its name alone.
  auto airscan = deviceInfoForSaneRecord({"airscan:e0:QX Ossa 300 [office]", "eSCL", "QX Ossa 300 [office]",
                                          "ip=192.0.2.7"},
                                         sysfs.path());
  EXPECT_EQ(airscan.transport, TransportType::TCPIP);
  EXPECT_TRUE(airscan.systemNetworkDriver);
  // The record has "eSCL" in the vendor field. That is a protocol, so the maker stays empty and
  // does not get into the name either.
  EXPECT_EQ(airscan.vendorName, "");
  EXPECT_EQ(airscan.name, "QX Ossa 300 [office]");
  EXPECT_EQ(airscan.bonjourServiceName, std::optional<std::string>("QX Ossa 300 [office]"));
  EXPECT_EQ(airscan.bonjourServiceType, std::optional<std::string>("_uscan._tcp."));
  EXPECT_EQ(text(airscan.bonjourTXTRecord, "mfg"), "(none)");
  // The address in the record's last field is not made into a URL; with no configuration entry and
  // no announcement there is none to give.
  EXPECT_EQ(airscan.esclURL, "");
  auto wsd = deviceInfoForSaneRecord({"airscan:w1:Someone", "WSD", "Plenar", ""}, sysfs.path());
  // A WSD device gets no service type, since _uscan._tcp. stands for eSCL.
  EXPECT_FALSE(wsd.bonjourServiceType);
  EXPECT_EQ(wsd.vendorName, "");
  EXPECT_EQ(wsd.name, "Plenar");
  EXPECT_EQ(text(wsd.bonjourTXTRecord, "mfg"), "(none)");
  // Nothing answers at port 1 of loopback.
  auto escl = deviceInfoForSaneRecord({"escl:http://127.0.0.1:1", "ESCL", "QX Tabor 9", ""}, sysfs.path());
  EXPECT_TRUE(escl.systemNetworkDriver);
  EXPECT_EQ(escl.vendorName, "");
  // The record's URL has no path, so /eSCL is added to reach the scanner's resources.
  EXPECT_EQ(escl.esclURL, "http://127.0.0.1:1/eSCL");
  EXPECT_EQ(escl.bonjourServiceName, std::optional<std::string>("QX Tabor 9"));
  auto net = deviceInfoForSaneRecord({"net:host:qx:0", "QX", "Ferrant", ""}, sysfs.path());
  EXPECT_EQ(net.transport, TransportType::TCPIP);
  // The net backend reaches a SANE server on another host. The transport is the network, but the
  // device does not count as one of the system's own network drivers.
  EXPECT_FALSE(net.systemNetworkDriver);
}

// What every way of finding the test scanner must give.
void expectTheScannersIdentity(const DeviceInfo& info, const testsupport::EsclScanner& scanner) {
  EXPECT_EQ(info.name, "QX Ossa 300");
  EXPECT_EQ(info.modelName, "QX Ossa 300");
  EXPECT_EQ(info.vendorName, "QX");
  EXPECT_EQ(info.serialNumber, "OS300-0042");
  EXPECT_EQ(info.uuid, "5A1C3E9E-7B1D-4C7A-9D2E-0C5E8F3A4B21");
  EXPECT_EQ(info.esclURL, scanner.url());
  EXPECT_TRUE(info.systemNetworkDriver);
  // These keys are expected even from scanners that were not announced, so the record has to be
  // filled from the device's own answer in that case.
  EXPECT_EQ(text(info.bonjourTXTRecord, "mfg"), "QX");
  EXPECT_EQ(text(info.bonjourTXTRecord, "ty"), "QX Ossa 300");
}

TEST_F(SaneDeviceInfoTest, ScannersWrittenIntoAirscanConfAreAskedWhoTheyAre) {
  testsupport::EsclScanner scanner;
  testsupport::TempDir conf{"qx-sane-conf"};
  testsupport::ScopedEnv env{"SANE_CONFIG_DIR", conf.path()};
  // The configuration ties the device name to the test scanner's URL. The SANE record carries the
  // name alone, so the lookup has to go through this file.
  testsupport::writeFile(conf / "airscan.conf", scanner.airscanConfiguration("QX Ossa Office"));
  auto info = deviceInfoForSaneRecord({"airscan:e0:QX Ossa Office", "eSCL", "QX Ossa Office", "ip=127.0.0.1"}, sysfs.path());
  expectTheScannersIdentity(info, scanner);
  EXPECT_EQ(info.bonjourServiceName, std::optional<std::string>("QX Ossa Office"));
  // Asked once: the next listing takes the answer kept for the device.
  auto again = deviceInfoForSaneRecord({"airscan:e0:QX Ossa Office", "eSCL", "QX Ossa Office", ""}, sysfs.path());
  EXPECT_EQ(again.serialNumber, "OS300-0042");
  // One request for two lookups shows that the second was served from the kept answer. The count
  // has to be taken here, before the lookups below, which may ask again under other device names.
  EXPECT_EQ(scanner.requests().size(), 1u);
  // A device named by its URL, and SANE's own eSCL backend.
  expectTheScannersIdentity(
      deviceInfoForSaneRecord({"airscan:escl:Desk:" + scanner.url(), "eSCL", "Desk", ""}, sysfs.path()), scanner);
  expectTheScannersIdentity(
      deviceInfoForSaneRecord({"escl:http://127.0.0.1:" + std::to_string(scanner.port()), "ESCL", "QX Ossa 300", ""},
                              sysfs.path()),
      scanner);
}

TEST_F(SaneDeviceInfoTest, AScannerThatDoesNotAnswerKeepsItsNameWithinTheLimit) {
  testsupport::EsclScanner scanner;
  // The scanner is there but does not answer the request for its capabilities, so the lookup has
  // to give up by itself.
  scanner.setFault(testsupport::EsclScanner::Fault::SilentCapabilities);
  testsupport::TempDir conf{"qx-sane-conf"};
  testsupport::ScopedEnv env{"SANE_CONFIG_DIR", conf.path()};
  testsupport::writeFile(conf / "airscan.conf", scanner.airscanConfiguration("QX Ossa Office"));
  auto start = std::chrono::steady_clock::now();
  auto info = deviceInfoForSaneRecord({"airscan:e0:QX Ossa Office", "eSCL", "QX Ossa Office", ""}, sysfs.path());
  // Five seconds is an upper bound for the whole lookup. A steady clock measures it, so a change
  // of the system time cannot upset the result.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(info.name, "QX Ossa Office");
  EXPECT_EQ(info.vendorName, "");
  EXPECT_EQ(info.serialNumber, "");
  EXPECT_EQ(text(info.bonjourTXTRecord, "mfg"), "(none)");
}

TEST_F(SaneDeviceInfoTest, AnnouncedScannersTakeTheirTXTRecordFromAvahiAndTheRestFromTheDevice) {
  testsupport::AvahiDaemon avahi;
  // Needs a daemon of its own in a separate namespace. Where that cannot be set up, the test is
  // skipped rather than failed.
  if (!avahi.ok()) GTEST_SKIP() << "no Avahi daemon or no namespaces here";
  testsupport::EsclScanner scanner;
  ASSERT_TRUE(avahi.publish("QX Ossa 300 [office]", "_uscan._tcp", scanner.port(), scanner.txtRecord()));
  auto info = deviceInfoForSaneRecord({"airscan:e0:QX Ossa 300 [office]", "eSCL", "QX Ossa 300 [office]", ""},
                                      sysfs.path());
  expectTheScannersIdentity(info, scanner);
  // This key is not part of the shared check above. It shows that the published TXT record itself
  // reached the result.
  EXPECT_EQ(text(info.bonjourTXTRecord, "rs"), "eSCL");
  EXPECT_EQ(info.bonjourServiceName, std::optional<std::string>("QX Ossa 300 [office]"));
  // A service the daemon does not know keeps what the backend said.
  auto other = deviceInfoForSaneRecord({"airscan:e0:Elsewhere", "eSCL", "Elsewhere", ""}, sysfs.path());
  EXPECT_EQ(other.name, "Elsewhere");
  EXPECT_EQ(text(other.bonjourTXTRecord, "rs"), "(none)");
}

TEST_F(SaneDeviceInfoTest, TheDescriptionFileOverridesWhatSaneSays) {
  testsupport::TempDir conf{"qx-sane-conf"};
  // The variable holds a list of folders separated by colons; the description file is in the first
  // of them.
  testsupport::ScopedEnv env{"SANE_CONFIG_DIR", conf.path() + ":/etc/sane.d"};
  foundation::Dictionary entry{{"name", "QX Ossa Test"}, {"serialNumber", "T0"}, {"transport", "TCP/IP"},
                               {"bonjourServiceName", "QX Ossa Test"}, {"bonjourServiceType", "_uscan._tcp."},
                               {"modulePath", "/somewhere/QX.bundle"}};
  // Entries are keyed by the full SANE device name, so this one applies to test:0 alone.
  ASSERT_TRUE(foundation::writePropertyListFile(conf / "qx-devices.plist",
                                                foundation::Value(foundation::Dictionary{{"test:0", entry}})));
  auto info = deviceInfoForSaneRecord({"test:0", "Noname", "frontend-tester", ""}, sysfs.path());
  EXPECT_EQ(info.name, "QX Ossa Test");
  EXPECT_EQ(info.serialNumber, "T0");
  // SANE's record alone would give Other here, as the test backend is neither USB nor a network
  // device; the file's value wins.
  EXPECT_EQ(info.transport, TransportType::TCPIP);
  EXPECT_EQ(info.modulePath, "/somewhere/QX.bundle");
  // No entry matches test:1, so the file's presence changes nothing for it.
  auto other = deviceInfoForSaneRecord({"test:1", "Noname", "frontend-tester", ""}, sysfs.path());
  EXPECT_EQ(other.name, "frontend-tester");
}

}  // namespace

// Device URIs: the forms taken apart, written back from services, built by
// the factory, and round trips of values holding URL delimiters.
#include <gtest/gtest.h>

#include "core/device/ADMServiceInfo.h"
#include "core/device/ADMServiceURI.h"
#include "core/device/ADMServiceURIGenerator.h"
#include "core/device/ADMServiceURIParser.h"
#include "core/device/tests/service_device_info.h"
#include "core/runtime/tests/DMLogCapture.h"

using foundation::Array;
using foundation::Dictionary;
using foundation::Value;

namespace {

// Pairs a URI with the exact dictionary it must give. A row without one stands for text that is
// malformed as well as for well-formed URIs that are refused, such as those naming the vendor
// "Acme".
struct ParseRow {
  const char* uri;
  std::optional<Dictionary> components;  // none: the parse fails
};

// The scheme selects the form and the connection type. The "myapp" form instead carries its
// connection type as a pair: without it, or with "qxdmf" in lower case, the parse fails. Its
// version pair is dropped, a pair without "=" such as "flag" is ignored, and "k=v=w" gives k the
// value "v". Remaining pairs land both at the top level and in params, except the connection type,
// which stays at the top. A USB service described by Bonjour pairs gets the URIScheme "ippusb".
TEST(ADMServiceURIParser, Forms) {
  const ParseRow rows[] = {
      {"usb://QX/Model%20Z%20100?serial=CN123",
       Dictionary{{"vendorName", "QX"},
                  {"modelName", "Model Z 100"},
                  {"params", Dictionary{{"SerialNumber", "CN123"}, {"URIScheme", "usb"}}},
                  {"connectionType", "USB"}}},
      {"usb://QX/Model",
       Dictionary{{"vendorName", "QX"}, {"modelName", "Model"}, {"params", Dictionary{{"URIScheme", "usb"}}},
                  {"connectionType", "USB"}}},
      {"USB://QX/M?x=1&SERIAL=a&serial=b",  // scheme as written, last serial wins
       Dictionary{{"vendorName", "QX"},
                  {"modelName", "M"},
                  {"params", Dictionary{{"SerialNumber", "b"}, {"URIScheme", "USB"}}},
                  {"connectionType", "USB"}}},
      {"usb://QX/?serial=1", std::nullopt},
      {"usb://%20/Model", std::nullopt},  // blank vendor
      {"usb://QX", std::nullopt},
      {"usb://Acme/Model?serial=1", std::nullopt},
      {"usb://orvan%20kovash/Model?serial=1",
       Dictionary{{"vendorName", "orvan kovash"},
                  {"modelName", "Model"},
                  {"params", Dictionary{{"SerialNumber", "1"}, {"URIScheme", "usb"}}},
                  {"connectionType", "USB"}}},
      {"usb://QX/Model?serial=%FF", std::nullopt},  // no UTF-8
      {"dnssd://Office%20Printer._pdl-datastream._tcp.local./?bidi",
       Dictionary{{"params", Dictionary{{"BonjourServiceName", "Office Printer"},
                                        {"BonjourServiceType", "_pdl-datastream._tcp."},
                                        {"BonjourServiceDomain", "local."},
                                        {"RendezvousAddress", "Office%20Printer.local."},
                                        {"URIScheme", "dnssd"}}},
                  {"deviceName", "Office Printer"},
                  {"serviceName", "PRINT"},
                  {"connectionType", "Rendezvous"}}},
      {"dnssd://Office%20Printer._pdl-datastream._tcp.local/?bidi", std::nullopt},
      {"mdns://a.b._scanner._tcp.local./",
       Dictionary{{"params", Dictionary{{"BonjourServiceName", "a.b"},
                                        {"BonjourServiceType", "_scanner._tcp."},
                                        {"BonjourServiceDomain", "local."},
                                        {"RendezvousAddress", "a.b.local."},
                                        {"URIScheme", "mdns"}}},
                  {"deviceName", "a.b"},
                  {"connectionType", "Rendezvous"}}},
      {"socket://192.168.1.20:9100/?bidi",
       Dictionary{{"params", Dictionary{{"IPAddress", "192.168.1.20"},
                                        {"AllIPAddresses", Array{"192.168.1.20"}},
                                        {"IPPort", "9100"},
                                        {"URIScheme", "socket"}}},
                  {"connectionType", "IP"}}},
      {"ipp://printer.local:631/ipp/print",
       Dictionary{{"deviceName", "printer.local"},
                  {"params", Dictionary{{"HostName", "printer.local"}, {"IPPort", "631"}, {"URIScheme", "ipp"}}},
                  {"connectionType", "IPP"}}},
      {"lpd://[fe80::1]:515",
       Dictionary{{"params", Dictionary{{"IPAddress", "fe80::1"},
                                        {"AllIPAddresses", Array{"fe80::1"}},
                                        {"IPPort", "515"},
                                        {"URIScheme", "lpd"}}},
                  {"connectionType", "LPD"}}},
      {"socket://[fe80::1%25en0]:9100",
       Dictionary{{"params", Dictionary{{"IPAddress", "fe80::1%en0"},
                                        {"AllIPAddresses", Array{"fe80::1%en0"}},
                                        {"IPPort", "9100"},
                                        {"URIScheme", "socket"}}},
                  {"connectionType", "IP"}}},
      {"socket://[v1.fe80::1+en0]",  // "v1." dropped, "+" stands for the zone's "%"
       Dictionary{{"params", Dictionary{{"IPAddress", "fe80::1%en0"},
                                        {"AllIPAddresses", Array{"fe80::1%en0"}},
                                        {"URIScheme", "socket"}}},
                  {"connectionType", "IP"}}},
      {"socket://x[fe80::1]", std::nullopt},
      {"socket://fe80::1]", std::nullopt},
      {"socket://[]:1:2", std::nullopt},
      {"socket://host._ipp._tcp.local./",
       Dictionary{{"params", Dictionary{{"BonjourServiceName", "host"},
                                        {"BonjourServiceType", "_ipp._tcp."},
                                        {"BonjourServiceDomain", "local."},
                                        {"RendezvousAddress", "host.local."},
                                        {"URIScheme", "socket"}}},
                  {"deviceName", "host"},
                  {"serviceName", "PRINT"},
                  {"connectionType", "IP"}}},
      {"socket://10.0.0.5/?bidi&vendor=QX&product=Model%20X",
       Dictionary{{"params", Dictionary{{"IPAddress", "10.0.0.5"},
                                        {"AllIPAddresses", Array{"10.0.0.5"}},
                                        {"URIScheme", "socket"}}},
                  {"vendorName", "QX"},
                  {"modelName", "Model X"},
                  {"connectionType", "IP"}}},
      {"socket://10.0.0.5/?vendor=Acme", std::nullopt},
      {"socket:///?bidi", std::nullopt},
      {"bluetooth://00-11-22-33-44-55?product=P%26Q",
       Dictionary{{"params", Dictionary{{"MACAddress", "00-11-22-33-44-55"}, {"URIScheme", "bluetooth"}}},
                  {"modelName", "P&Q"},
                  {"connectionType", "Bluetooth"}}},
      {"bluetooth://?x", std::nullopt},
      // Forms that are no URL authority, read by the forms' own rules.
      {"bluetooth://00:11:22:33:44:55",
       Dictionary{{"params", Dictionary{{"MACAddress", "00:11:22:33:44:55"}, {"URIScheme", "bluetooth"}}},
                  {"connectionType", "Bluetooth"}}},
      {"socket://fe80::1/?bidi",
       Dictionary{{"params", Dictionary{{"IPAddress", "fe80::1"},
                                        {"AllIPAddresses", Array{"fe80::1"}},
                                        {"URIScheme", "socket"}}},
                  {"connectionType", "IP"}}},
      // Digits of other scripts are no letters: an address, not a host name.
      {"socket://%D9%A1.1/",
       Dictionary{{"params", Dictionary{{"IPAddress", "\xd9\xa1.1"},
                                        {"AllIPAddresses", Array{"\xd9\xa1.1"}},
                                        {"URIScheme", "socket"}}},
                  {"connectionType", "IP"}}},
      {"socket://%EF%BC%91%EF%BC%90.0.0.1:9100",
       Dictionary{{"params", Dictionary{{"IPAddress", "\xef\xbc\x91\xef\xbc\x90.0.0.1"},
                                        {"AllIPAddresses", Array{"\xef\xbc\x91\xef\xbc\x90.0.0.1"}},
                                        {"IPPort", "9100"},
                                        {"URIScheme", "socket"}}},
                  {"connectionType", "IP"}}},
      // Characters no URI holds, and broken escapes, are still refused.
      {"socket://10.0.0.5 /?bidi", std::nullopt},
      {"bluetooth://00:11:22:33:44:5%G5", std::nullopt},
      {"socket://10.0.0.5/?bidi%", std::nullopt},
      {"bluetooth://00:11:22:33:44:55\x7f", std::nullopt},
      {"myapp://QXDMF/v=1&connectionType=USB&BonjourServiceName=Dev&BonjourServiceType=_ipp._tcp."
       "&BonjourServiceDomain=local.",
       Dictionary{{"connectionType", "USB"},
                  {"BonjourServiceName", "Dev"},
                  {"BonjourServiceType", "_ipp._tcp."},
                  {"BonjourServiceDomain", "local."},
                  {"URIScheme", "ippusb"},
                  {"params", Dictionary{{"BonjourServiceName", "Dev"},
                                        {"BonjourServiceType", "_ipp._tcp."},
                                        {"BonjourServiceDomain", "local."},
                                        {"URIScheme", "ippusb"}}}}},
      {"myapp://qxdmf/v=1&connectionType=USB", std::nullopt},
      {"myapp://QXDMF/v=1&HostName=h", std::nullopt},
      {"myapp://QXDMF", std::nullopt},
      {"myapp://QXDMF/v=2&connectionType=IP&HostName=h&flag&k=v=w",
       Dictionary{{"connectionType", "IP"},
                  {"HostName", "h"},
                  {"k", "v"},
                  {"params", Dictionary{{"HostName", "h"}, {"k", "v"}, {"URIScheme", "myapp"}}}}},
      {"myapp://QXDMF/v=1&connectionType=USB&vendorName=Acme", std::nullopt},
      {"ippusb://Printer%20Name._ipp._tcp.local.",
       Dictionary{{"params", Dictionary{{"BonjourServiceName", "Printer Name"},
                                        {"BonjourServiceType", "_ipp._tcp."},
                                        {"BonjourServiceDomain", "local."},
                                        {"RendezvousAddress", "Printer%20Name.local."},
                                        {"URIScheme", "ippusb"}}},
                  {"deviceName", "Printer Name"},
                  {"serviceName", "PRINT"},
                  {"connectionType", "USB"}}},
      {"ippusb://Printer._pdl-datastream._tcp.local.", std::nullopt},
      {"", std::nullopt},
      {"not a url", std::nullopt},
      {"printer", std::nullopt},
  };
  for (const ParseRow& row : rows) {
    // The constructor just takes the URI; the components exist after parse() has succeeded.
    ADMServiceURIParser parser(row.uri);
    bool parsed = parser.parse();
    // An EXPECT, so that one wrong row does not hide the results of the rows after it.
    EXPECT_EQ(parsed, row.components.has_value()) << row.uri;
    if (parsed && row.components) {
      // The next line dereferences the optional, so an empty one has to end the test here.
      ASSERT_TRUE(parser.components()) << row.uri;
      // Whole dictionaries are compared, so a surplus key fails the row just as a missing one
      // does.
      EXPECT_EQ(Value(*parser.components()), Value(*row.components))
          << row.uri << "\n  got " << Value(*parser.components()).description();
    }
  }
}

TEST(ADMServiceURIParser, ReusedParserAndStandardURIs) {
  // A parser without a URI is a valid state: it is not standard and has no components, and it
  // becomes usable through parseURI.
  ADMServiceURIParser parser;
  EXPECT_FALSE(parser.isStandardURI());
  EXPECT_FALSE(parser.components());
  EXPECT_TRUE(parser.parseURI("usb://QX/Model?serial=1"));
  EXPECT_EQ(parser.uri(), "usb://QX/Model?serial=1");
  EXPECT_TRUE(parser.isStandardURI());
  // The components of the earlier parse do not leak into the next one.
  EXPECT_TRUE(parser.parseURI("myapp://QXDMF/v=1&connectionType=IP&HostName=h"));
  // The USB parse before it had set a vendor name. The "myapp" URI names none, so a vendor found
  // here would be left over from that parse.
  EXPECT_FALSE(parser.components()->contains("vendorName"));
  EXPECT_TRUE(parser.isStandardURI());  // by its connection type
  // Holds if the parse refuses the URI or if the parsed URI is not standard, so the test does not
  // settle which of the two happens. The order matters: parseURI has to replace the previous URI
  // before isStandardURI is asked.
  EXPECT_FALSE(parser.parseURI("myapp://QXDMF/v=1&connectionType=QXIP&HostName=h") && parser.isStandardURI());
  EXPECT_FALSE(ADMServiceURIParser("other://QXDMF/v=1").isStandardURI());
  // Answered without calling parse(): a known scheme is enough, and its case does not matter.
  EXPECT_TRUE(ADMServiceURIParser("LPD://host").isStandardURI());
  // Adding a connection type changes this count. The six are the types that the scheme forms in
  // the table above can produce, plus none for "QXIP".
  EXPECT_EQ(ADMServiceURIParser::knownConnectionTypes().size(), 6u);
  EXPECT_EQ(ADMServiceURIParser::knownConnectionTypes().count("QXIP"), 0u);
}

TEST(ADMServiceURIParser, RefusalsAreLogged) {
  // Has to exist before the parsers run, since the messages are counted from this capture.
  DMLogCapture log;
  EXPECT_FALSE(ADMServiceURIParser("usb://Acme/Model?serial=1").parse());
  EXPECT_FALSE(ADMServiceURIParser("usb://QX/").parse());
  EXPECT_FALSE(ADMServiceURIParser("myapp://elsewhere/v=1").parse());
  // The vendor appears in lower case, "acme", while the URI is quoted as it was written. That
  // matters to whoever searches the log for a vendor.
  EXPECT_EQ(log.count("ServiceInfo: vendor 'acme' is not supported, service info for uri "
                      "'usb://Acme/Model?serial=1' was not created."),
            1u);
  // A missing model is reported as an invalid URI, with a message that differs from the one for an
  // unsupported vendor.
  EXPECT_EQ(log.count("ServiceInfo: service info has been created with not valid URI 'usb://QX/'."), 1u);
  // With an authority other than "QXDMF" the "myapp" form is not recognised, so its scheme is
  // reported as an unknown connection type.
  EXPECT_EQ(log.count("ServiceInfo: unknown connection type 'myapp' of 'myapp://elsewhere/v=1' URI, service info "
                      "is not created."),
            1u);
}

// One service and the two URIs written from it. In the table both are present or both are absent:
// a service that lacks what the plain form needs gets no universal form either.
struct GenerateRow {
  Dictionary serviceSpec;
  std::optional<std::string> plain;
  std::optional<std::string> pairs;
};

TEST(ADMServiceURIGenerator, Forms) {
  const GenerateRow rows[] = {
      {{{"connectionType", "USB"},
        {"vendorName", "QX"},
        {"modelName", "Model Z 100"},
        {"params", Dictionary{{"SerialNumber", "CN123"}}}},
       "usb://QX/Model%20Z%20100?serial=CN123",
       "&connectionType=USB&vendorName=QX&modelName=Model%20Z%20100&SerialNumber=CN123"},
      {{{"connectionType", "USB"}, {"vendorName", "QX"}, {"modelName", "M"}}, std::nullopt, std::nullopt},
      {{{"connectionType", "USB"}, {"modelName", "M"}, {"params", Dictionary{{"SerialNumber", "1"}}}},
       std::nullopt,
       std::nullopt},
      {{{"connectionType", "USB"},
        {"params", Dictionary{{"URIScheme", "ippusb"}, {"BonjourServiceName", "Printer Name"}}}},
       "ippusb://Printer%20Name._ipp._tcp.local.",
       "&connectionType=USB&BonjourServiceName=Printer%20Name&BonjourServiceType=_ipp._tcp."
       "&BonjourServiceDomain=local."},
      {{{"connectionType", "USB"},
        {"params", Dictionary{{"URIScheme", "ippusb"},
                              {"BonjourServiceName", "P"},
                              {"BonjourServiceType", "_ipps._tcp."},
                              {"SerialNumber", "S 1"}}}},
       "ippusb://P._ipps._tcp.local.",
       "&connectionType=USB&BonjourServiceName=P&BonjourServiceType=_ipps._tcp.&BonjourServiceDomain=local."
       "&SerialNumber=S%201"},
      {{{"connectionType", "USB"}, {"params", Dictionary{{"URIScheme", "ippusb"}}}}, std::nullopt, std::nullopt},
      {{{"connectionType", "Rendezvous"}, {"params", Dictionary{{"BonjourServiceName", "Office Printer"}}}},
       "dnssd://Office%20Printer._pdl-datastream._tcp.local./?bidi",
       "&connectionType=Rendezvous&BonjourServiceName=Office%20Printer&BonjourServiceDomain=local."},
      {{{"connectionType", "Rendezvous"},
        {"deviceName", "Desk"},
        {"params", Dictionary{{"BonjourServiceType", "_ipp._tcp."}, {"BonjourServiceDomain", "example.com."}}}},
       "dnssd://Desk._ipp._tcp.example.com./?bidi",
       "&connectionType=Rendezvous&BonjourServiceName=Desk&BonjourServiceDomain=example.com."},
      {{{"connectionType", "Rendezvous"}}, std::nullopt, std::nullopt},
      {{{"connectionType", "IP"}, {"params", Dictionary{{"HostName", "printer.local"}, {"IPAddress", "10.0.0.5"}}}},
       "socket://printer.local/?bidi",
       "&connectionType=IP&HostName=printer.local"},
      {{{"connectionType", "IP"}, {"params", Dictionary{{"IPAddress", "10.0.0.5"}, {"IPPort", "9100"}}}},
       "socket://10.0.0.5/?bidi",
       "&connectionType=IP&IPAddress=10.0.0.5"},
      {{{"connectionType", "IP"}, {"params", Dictionary{{"IPAddress", "fe80::1%en0"}}}},
       "socket://[fe80::1%25en0]/?bidi",
       "&connectionType=IP&IPAddress=fe80::1%25en0"},
      {{{"connectionType", "IP"}}, std::nullopt, std::nullopt},
      {{{"connectionType", "Bluetooth"}, {"params", Dictionary{{"MACAddress", "00-11-22-33-44-55"}}}},
       "bluetooth://00-11-22-33-44-55",
       "&connectionType=Bluetooth&MACAddress=00-11-22-33-44-55"},
      {{{"connectionType", "Bluetooth"}}, std::nullopt, std::nullopt},
      {{{"connectionType", "IPP"}, {"params", Dictionary{{"HostName", "h"}}}}, std::nullopt, std::nullopt},
      {{{"connectionType", "LPD"}, {"params", Dictionary{{"HostName", "h"}}}}, std::nullopt, std::nullopt},
      {{{"connectionType", "QXIP"}, {"params", Dictionary{{"HostName", "h"}}}}, std::nullopt, std::nullopt},
      {{}, std::nullopt, std::nullopt},
  };
  // One generator serves all rows, so nothing of one service may carry over into the URI of the
  // next.
  ADMServiceURIGenerator generator;
  for (const GenerateRow& row : rows) {
    SpecDeviceInfo info(row.serviceSpec);
    std::string what = Value(row.serviceSpec).description();
    EXPECT_EQ(generator.generateURIForServiceInfo(&info), row.plain) << what;
    std::optional<std::string> universal;
    if (row.pairs) universal = "myapp://QXDMF/v=1" + *row.pairs;
    EXPECT_EQ(generator.generateUniversalURIForServiceInfo(&info, "myapp"), universal) << what;
  }
  // A null service is allowed and gives no URI.
  EXPECT_FALSE(generator.generateURIForServiceInfo(nullptr));
  // A host name is all that an IP service needs, so the missing result below is due to the empty
  // scheme.
  SpecDeviceInfo host(Dictionary{{"connectionType", "IP"}, {"params", Dictionary{{"HostName", "h"}}}});
  EXPECT_FALSE(generator.generateUniversalURIForServiceInfo(&host, ""));
}

TEST(ADMServiceURIGenerator, MissingValuesAreLogged) {
  DMLogCapture log;
  ADMServiceURIGenerator generator;
  // Vendor and model are present, so the serial number is the one value missing and the message
  // must name it.
  SpecDeviceInfo noSerial(Dictionary{{"connectionType", "USB"}, {"vendorName", "QX"}, {"modelName", "M"}});
  EXPECT_FALSE(generator.generateURIForServiceInfo(&noSerial));
  SpecDeviceInfo noName(Dictionary{{"connectionType", "Rendezvous"}});
  EXPECT_FALSE(generator.generateURIForServiceInfo(&noName));
  std::size_t serialLines = 0;
  // The message goes on with the connection parameters in printed form, so only its beginning is
  // compared: rfind with position 0 matches at the start of the line or not at all. Each match
  // adds 1.
  for (const std::string& line : log.messages())
    serialLines += line.rfind("ServiceInfo: cannot generate an USB URI with unknown serial number (connection "
                              "parameters ", 0) == 0;
  EXPECT_EQ(serialLines, 1u);
  // This message has no variable part, so it can be counted as a whole.
  EXPECT_EQ(log.count("ServiceInfo: cannot generate an MDNS URI with unknown Bonjour name"), 1u);
}

// What the generator writes reads back the same, also for values that hold
// the delimiters of the forms.
TEST(ADMServiceURIGenerator, RoundTrips) {
  ADMServiceURIGenerator generator;
  // The model and serial number hold the characters that separate the parts of a URI: slash,
  // question mark, ampersand, equals sign and hash, besides a space and a two-byte UTF-8 letter.
  // Left unescaped, the "&" in "CN&1/2?3=4#5" would end the value after "CN".
  const Dictionary usb{{"connectionType", "USB"},
                       {"vendorName", "Orvan-Kovash"},
                       {"modelName", "Model/X?Y&Z=1 \xc3\xa9"},
                       {"params", Dictionary{{"SerialNumber", "CN&1/2?3=4#5"}}}};
  SpecDeviceInfo info(usb);
  // Both forms are tested because they put the values in different places: the plain form has the
  // model in the path, the universal form has it in a pair.
  for (bool universal : {false, true}) {
    auto uri = universal ? generator.generateUniversalURIForServiceInfo(&info, "myapp")
                         : generator.generateURIForServiceInfo(&info);
    ASSERT_TRUE(uri);
    ADMServiceURIParser parser(*uri);
    // The vendor has to be one the parser supports, or the parse would be refused and the round
    // trip could not be checked.
    ASSERT_TRUE(parser.parse()) << *uri;
    Dictionary parts = *parser.components();
    // Capitals and hyphen come back as written; comparing vendors without regard to case must not
    // change the stored name.
    EXPECT_EQ(parts.get("vendorName"), Value("Orvan-Kovash")) << *uri;
    EXPECT_EQ(parts.get("modelName"), Value("Model/X?Y&Z=1 \xc3\xa9")) << *uri;
    EXPECT_EQ(parts.get("params")["SerialNumber"], Value("CN&1/2?3=4#5")) << *uri;
    EXPECT_EQ(parts.get("connectionType"), Value("USB"));
  }

  // The Bonjour name is part of the host in the plain form, so here the delimiters have to survive
  // in a place where a bare slash or question mark would end the host.
  SpecDeviceInfo bonjour(Dictionary{{"connectionType", "Rendezvous"},
                                    {"params", Dictionary{{"BonjourServiceName", "Desk & Co/1?=2"}}}});
  for (bool universal : {false, true}) {
    auto uri = universal ? generator.generateUniversalURIForServiceInfo(&bonjour, "myapp")
                         : generator.generateURIForServiceInfo(&bonjour);
    ASSERT_TRUE(uri);
    ADMServiceURIParser parser(*uri);
    ASSERT_TRUE(parser.parse()) << *uri;
    EXPECT_EQ(parser.components()->get("params")["BonjourServiceName"], Value("Desk & Co/1?=2")) << *uri;
    EXPECT_EQ(parser.components()->get("connectionType"), Value("Rendezvous"));
  }

  // The IPP-over-USB URI of the parse example comes back as it was.
  ADMServiceURIParser ippusb("ippusb://Printer%20Name._ipp._tcp.local.");
  ASSERT_TRUE(ippusb.parse());
  // The parsed components serve directly as a service. That works because the parse leaves
  // URIScheme "ippusb" in the parameters; without it, this USB service would be refused for want
  // of a serial number.
  SpecDeviceInfo parsed(*ippusb.components());
  EXPECT_EQ(generator.generateURIForServiceInfo(&parsed), "ippusb://Printer%20Name._ipp._tcp.local.");
}

// What a printer or Core writes reads back through a service description:
// the forms of the table, and the generator's Bluetooth and socket URIs.
TEST(ADMServiceURIParser, PeerFormsReadBackThroughServiceInfo) {
  struct Row {
    std::string uri;
    const char* key;  // a connection parameter the parse gives
    const char* value;
  };
  // Not const, because URIs written by the generator are appended below and then pass through the
  // same checks.
  std::vector<Row> rows = {
      {"bluetooth://00:11:22:33:44:55", "MACAddress", "00:11:22:33:44:55"},
      {"bluetooth://00-11-22-33-44-55", "MACAddress", "00-11-22-33-44-55"},
      {"socket://fe80::1/?bidi", "IPAddress", "fe80::1"},
      {"socket://[fe80::1%25en0]:9100", "IPAddress", "fe80::1%en0"},
      {"socket://192.168.1.20:9100/?bidi", "IPPort", "9100"},
      {"ipp://printer.local:631/ipp/print", "HostName", "printer.local"},
      {"dnssd://Office%20Printer._pdl-datastream._tcp.local./?bidi", "BonjourServiceName", "Office Printer"},
      {"usb://QX/Model%20Z%20100?serial=CN123", "SerialNumber", "CN123"},
      {"socket://%D9%A1.1/", "IPAddress", "\xd9\xa1.1"},
  };
  ADMServiceURIGenerator generator;
  for (const char* mac : {"00:11:22:33:44:55", "00-11-22-33-44-55"}) {
    SpecDeviceInfo device(Dictionary{{"connectionType", "Bluetooth"}, {"params", Dictionary{{"MACAddress", mac}}}});
    // A missing URI turns into an empty string, which the parser refuses, so a generator failure
    // still fails the test in the loop below.
    rows.push_back({generator.generateURIForServiceInfo(&device).value_or(""), "MACAddress", mac});
  }
  // An address without a zone, one with a zone and an IPv4 address: the generator brackets the
  // first two and writes the zone's "%" as "%25", and the description must give back the plain
  // address.
  for (const char* address : {"fe80::1", "fe80::1%en0", "10.0.0.5"}) {
    SpecDeviceInfo device(Dictionary{{"connectionType", "IP"}, {"params", Dictionary{{"IPAddress", address}}}});
    rows.push_back({generator.generateURIForServiceInfo(&device).value_or(""), "IPAddress", address});
  }
  // Nine fixed rows take the indexes 0 to 8, so index 9 is the first generated one, with the colon
  // form of the MAC address. Adding a fixed row above shifts this index.
  EXPECT_EQ(rows[9].uri, "bluetooth://00:11:22:33:44:55");
  for (const auto& row : rows) {
    // Names the URI in every failure message of this pass, as the checks below do not print it
    // themselves.
    SCOPED_TRACE(row.uri);
    auto service = ADMServiceInfo::serviceInfoWithURI(row.uri);
    ASSERT_TRUE(service);
    EXPECT_EQ(service->uri(), row.uri);
    EXPECT_EQ(service->connectionParams().get(row.key), Value(row.value));
    ADMServiceURIParser parser(row.uri);
    EXPECT_TRUE(parser.isStandardURI());
  }
}

// IPv6 addresses with a zone ID: "%25" in the URI, "%" in the address.
TEST(ADMServiceURIGenerator, IPv6ZonesRoundTrip) {
  ADMServiceURIGenerator generator;
  // The value is the bare address, without brackets or escapes; adding those is up to the
  // generator.
  SpecDeviceInfo zoned(Dictionary{{"connectionType", "IP"}, {"params", Dictionary{{"IPAddress", "fe80::1%en0"}}}});
  // The plain form puts the address in brackets, "[fe80::1%25en0]", while the universal form
  // writes it as a pair value without brackets. Both escape the "%", since "%en" would be a broken
  // escape and make the parser refuse the URI.
  for (bool universal : {false, true}) {
    auto text = universal ? generator.generateUniversalURIForServiceInfo(&zoned, "myapp")
                          : generator.generateURIForServiceInfo(&zoned);
    ASSERT_TRUE(text);
    ADMServiceURIParser again(*text);
    ASSERT_TRUE(again.parse()) << *text;
    EXPECT_EQ(again.components()->get("params")["IPAddress"], Value("fe80::1%en0")) << *text;
  }
}

// The factory is called while the table is being filled, so uri is already its result: null where
// text is none.
struct FactoryRow {
  std::shared_ptr<ADMServiceURI> uri;
  std::optional<std::string> text;
};

TEST(ADMServiceURI, FactoryForms) {
  using U = ADMServiceURI;
  // The optional last argument selects the universal form. A required value that is missing or
  // empty gives null, whereas a missing Bonjour type or domain is replaced by
  // "_pdl-datastream._tcp." or "local.". Unlike the generator, the factory writes the Bonjour type
  // into the universal form too. "bad host" is present but refused because of its space: a host is
  // not escaped the way a product name is, where "Model X" becomes "Model%20X".
  const FactoryRow rows[] = {
      {U::USBServiceURIWithProductName("Model X", "QX", "CN1"), "usb://QX/Model%20X?serial=CN1"},
      {U::USBServiceURIWithProductName("Model X", "QX", "CN1", "myapp"),
       "myapp://QXDMF/v=1&connectionType=USB&vendorName=QX&modelName=Model%20X&SerialNumber=CN1"},
      {U::USBServiceURIWithProductName("Model X", std::nullopt, "CN1"), std::nullopt},
      {U::USBServiceURIWithProductName(std::nullopt, "QX", "CN1"), std::nullopt},
      {U::USBServiceURIWithProductName("Model X", "QX", ""), std::nullopt},
      {U::bonjourServiceURIWithServiceName("Office Printer", std::nullopt, std::nullopt),
       "dnssd://Office%20Printer._pdl-datastream._tcp.local./?bidi"},
      {U::bonjourServiceURIWithServiceName("Office Printer", "_ipp._tcp.", "example.com."),
       "dnssd://Office%20Printer._ipp._tcp.example.com./?bidi"},
      {U::bonjourServiceURIWithServiceName("Office Printer", std::nullopt, std::nullopt, "myapp"),
       "myapp://QXDMF/v=1&connectionType=Rendezvous&BonjourServiceName=Office%20Printer"
       "&BonjourServiceType=_pdl-datastream._tcp.&BonjourServiceDomain=local."},
      {U::bonjourServiceURIWithServiceName(std::nullopt, "_ipp._tcp.", "local."), std::nullopt},
      {U::networkServiceURIWithHostName("printer.local"), "socket://printer.local/?bidi"},
      {U::networkServiceURIWithHostName("printer.local", "myapp"),
       "myapp://QXDMF/v=1&connectionType=IP&HostName=printer.local"},
      {U::networkServiceURIWithHostName(std::nullopt), std::nullopt},
      {U::networkServiceURIWithHostName("bad host"), std::nullopt},  // no valid URL
      {U::networkServiceURIWithIPAddress("10.0.0.5"), "socket://10.0.0.5/?bidi"},
      {U::networkServiceURIWithIPAddress("fe80::1"), "socket://[fe80::1]/?bidi"},
      {U::networkServiceURIWithIPAddress("fe80::1%en0"), "socket://[fe80::1%25en0]/?bidi"},
      {U::networkServiceURIWithIPAddress("fe80::1%en0", "myapp"),
       "myapp://QXDMF/v=1&connectionType=IP&IPAddress=fe80::1%25en0"},
      {U::networkServiceURIWithIPAddress(""), std::nullopt},
  };
  for (const FactoryRow& row : rows) {
    // Comparing presence first reports a null result for an expected URI, and also a URI where
    // none was expected.
    EXPECT_EQ(row.uri != nullptr, row.text.has_value()) << row.text.value_or("(nil)");
    // Rows without an object or without a text have nothing more to compare, and going on would
    // dereference a null pointer or an empty optional.
    if (!row.uri || !row.text) continue;
    EXPECT_EQ(row.uri->stringRepresentation(), row.text);
    ASSERT_TRUE(row.uri->URLRepresentation());
    // The URL object must give back the very same text, so no normalising or second escaping may
    // happen on the way.
    EXPECT_EQ(row.uri->URLRepresentation()->absoluteString(), *row.text);
    // Closes the circle between factory and parser: what the factory writes has to be readable,
    // whichever of the two forms was chosen.
    EXPECT_TRUE(ADMServiceURIParser(*row.text).parse()) << *row.text;
  }
  // The facade itself answers nothing.
  ADMServiceURI facade;
  EXPECT_FALSE(facade.stringRepresentation());
  EXPECT_FALSE(facade.URLRepresentation());
}

}  // namespace

// What eSCL scanners and airscan's configuration say, read as tables of
// documents: capabilities and status answers, and hand-written devices.
#include <gtest/gtest.h>

#include "imagecapture/detail/airscan_config.h"
#include "imagecapture/detail/escl_client.h"

using namespace imagecapture::detail;

namespace {

// Feeds hand-written XML and configuration text to parseEsclCapabilities, parseEsclStatus and
// parseAirscanDevices and compares the fields that come back. The tests share no state and open no
// scanner or file. The two XML parsers give an optional, empty for a document they refuse, while
// the configuration parser gives a list that is empty when no entry qualifies. The attributes in
// this constant go into the root tag of documents that use the scan and pwg prefixes.
constexpr const char* kNS =
    "xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\" xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\"";

TEST(EsclDocuments, CapabilitiesGiveTheIdentity) {
  struct Case {
    std::string xml;
    bool parsed;
    std::string makeAndModel, serialNumber, uuid;
  };
  const std::string head = std::string("<scan:ScannerCapabilities ") + kNS + ">";
  const Case cases[] = {
      {head + "<pwg:Version>2.6</pwg:Version><pwg:MakeAndModel> QX Ossa 300 </pwg:MakeAndModel>"
              "<pwg:SerialNumber>OS-1</pwg:SerialNumber><scan:UUID>abc</scan:UUID></scan:ScannerCapabilities>",
       true, "QX Ossa 300", "OS-1", "abc"},
      // Another prefix for the same namespaces, and the fields deeper down.
      {"<e:ScannerCapabilities xmlns:e=\"http://schemas.hp.com/imaging/escl/2011/05/03\"><x><MakeAndModel>M</MakeAndModel>"
       "</x></e:ScannerCapabilities>",
       true, "M", "", ""},
      // Control characters never reach a name.
      {head + "<pwg:MakeAndModel>QX\x7f Ossa\t</pwg:MakeAndModel></scan:ScannerCapabilities>", true, "QX Ossa", "", ""},
      {"<scan:ScannerStatus " + std::string(kNS) + "><pwg:State>Idle</pwg:State></scan:ScannerStatus>", false, "", "", ""},
      {"<not xml", false, "", "", ""},
      {"", false, "", "", ""},
  };
  // The rows run from accepted documents to refused ones: a well-formed status document under the
  // wrong root, text that is not XML, and the empty string.
  for (const auto& c : cases) {
    auto identity = parseEsclCapabilities(c.xml);
    // An assertion rather than an expectation, since a row with the wrong outcome has nothing to
    // compare. The document is added to the message to tell which row failed.
    ASSERT_EQ(identity.has_value(), c.parsed) << c.xml;
    if (!identity) continue;
    EXPECT_EQ(identity->makeAndModel, c.makeAndModel) << c.xml;
    EXPECT_EQ(identity->serialNumber, c.serialNumber) << c.xml;
    EXPECT_EQ(identity->uuid, c.uuid) << c.xml;
  }
}

// The document holds two states, Processing for the scanner and Completed inside a JobInfo. Taking
// the job's would report a busy scanner as done.
TEST(EsclDocuments, StatusGivesTheScannersStateNotItsJobs) {
  auto status = parseEsclStatus("<scan:ScannerStatus " + std::string(kNS) +
                                "><pwg:State>Processing</pwg:State><scan:AdfState>ScannerAdfEmpty</scan:AdfState>"
                                "<scan:Jobs><scan:JobInfo><pwg:JobState>Completed</pwg:JobState></scan:JobInfo>"
                                "</scan:Jobs></scan:ScannerStatus>");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->state, "Processing");
  EXPECT_EQ(status->adfState, "ScannerAdfEmpty");
  // The root is right but holds no State element, so there is no status to give.
  EXPECT_FALSE(parseEsclStatus("<scan:ScannerStatus " + std::string(kNS) + "/>"));
  // A State element under a capabilities root does not count: the root decides first.
  EXPECT_FALSE(parseEsclStatus("<ScannerCapabilities><State>Idle</State></ScannerCapabilities>"));
}

TEST(EsclDocuments, AirscanConfigurationNamesDevicesByHand) {
  auto devices = parseAirscanDevices(
      "# a comment\n"
      "[options]\n"
      "discovery = disable\n"
      "[devices]\n"
      "\"Office; 2nd floor\" = http://10.0.0.5:8080/eSCL ; the one by the door\n"
      "Basement = http://10.0.0.6/WSDScanner, WSD\n"
      "  \"Old one\" = disable\n"
      "no value =\n"
      "= http://nameless\n"
      "[debug]\n"
      "trace = ~/trace\n");
  // Five lines stand under [devices]; the one with an empty value and the one with an empty name
  // are dropped, which leaves three. The quoted semicolon stays in the first name, while the
  // unquoted one starts a comment.
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].name, "Office; 2nd floor");
  EXPECT_EQ(devices[0].url, "http://10.0.0.5:8080/eSCL");
  // No protocol follows this URL, so escl is filled in. The second entry says WSD and comes back
  // in lower case.
  EXPECT_EQ(devices[0].protocol, "escl");
  EXPECT_EQ(devices[1].name, "Basement");
  EXPECT_EQ(devices[1].protocol, "wsd");
  EXPECT_EQ(devices[2].name, "Old one");
  // A disabled device stays in the list with an empty URL, so a caller can tell it from one that
  // is not mentioned.
  EXPECT_EQ(devices[2].url, "");
  EXPECT_TRUE(parseAirscanDevices("Office = http://x\n").empty());  // outside [devices]
}

}  // namespace

// What Harrowel reads from "qxevent" URLs, the scan settings it makes of
// them, the event it hands on, and its status URLs, exactly.
#include <gtest/gtest.h>

#include "devicemodel/IDMDeviceEvents.h"
#include "legacyshortcuts/Harrowel/TVKLegacyScanEventHandler.h"
#include "legacyshortcuts/Harrowel/TVKScanEvent.h"
#include "legacyshortcuts/Harrowel/TVKURLExtensions.h"
#include "legacyshortcuts/tests/shortcuts_test_support.h"

using foundation::Dictionary;
using foundation::Url;

namespace {

using Text = std::optional<std::string>;

// Follows a "qxevent" URL from its raw parts to the results made of it, comparing exact values for
// tables of URLs. Three readers take the device URI, the action ID and the settings independently,
// so one may give nothing while another succeeds. The legacy handler turns the raw settings into
// scan settings and the URL into a status URL, while TVKScanEvent keeps the settings as they came.
TEST(HarrowelEventURL, TheReadersTakeWhatTheURLHolds) {
  // In each row nullopt means that the reader finds nothing. For settings this differs from an
  // empty dictionary: a URL without a query gives nullopt, a URL ending in a bare "?" gives an
  // empty dictionary.
  struct Case {
    const char* url;
    Text device, action;
    std::optional<Dictionary> settings;
  } cases[] = {
      {"qxevent://qxsim%3A%2F%2Foffice/com.qx.dmf.action.scan.ScanToFile?plex=duplex", "qxsim://office",
       "com.qx.dmf.action.scan.ScanToFile", Dictionary{{"plex", "duplex"}}},
      {"qxevent://usb%3A%2F%2FQX%2FFenwick%2520300%3Fserial%3DF1//com.qx.dmf.action.scan.A//",
       "usb://QX/Fenwick%20300?serial=F1", "com.qx.dmf.action.scan.A", std::nullopt},
      {"http://qxsim%3A%2F%2Foffice/com.qx.dmf.action.scan.ScanToFile?a=1", std::nullopt, std::nullopt,
       Dictionary{{"a", "1"}}},
      {"qxevent://qxsim%3A%2F%2Foffice/", "qxsim://office", std::nullopt, std::nullopt},
      {"qxevent://qxsim%3A%2F%2Foffice", "qxsim://office", std::nullopt, std::nullopt},
      {"qxevent://qxsim%3A%2F%2Foffice/com.qx.dmf.action.other.X", "qxsim://office", std::nullopt, std::nullopt},
      {"qxevent://qxsim%3A%2F%2Foffice/scan.com.qx.dmf.action.scan.X", "qxsim://office", std::nullopt, std::nullopt},
      {"qxevent://not%20a%20url/com.qx.dmf.action.scan.X", std::nullopt, "com.qx.dmf.action.scan.X", std::nullopt},
      {"qxevent:///com.qx.dmf.action.scan.X", std::nullopt, "com.qx.dmf.action.scan.X", std::nullopt},
      {"qxevent://h/com.qx.dmf.action.scan.X?a=1&a=2&b=%20x&c=%C3%28&d==e&f&g=&=h&%E2%82%AC=%E2%82%AC", "h",
       "com.qx.dmf.action.scan.X", Dictionary{{"a", "2"}, {"b", " x"}, {"g", ""}, {"", "h"}, {"€", "€"}}},
      {"qxevent://h/com.qx.dmf.action.scan.X?", "h", "com.qx.dmf.action.scan.X", Dictionary{}},
  };
  for (const Case& c : cases) {
    auto url = Url::fromString(c.url);
    ASSERT_TRUE(url) << c.url;
    // The host is unescaped once, so %2520 becomes %20 and not a space. The result has to be a URL
    // itself: "not a url" with its spaces gives nothing, while "h" passes. Under the http scheme
    // there is no device either.
    EXPECT_EQ(com_qx_deviceURI(*url), c.device) << c.url;
    // The ID has to start with the scan action prefix; the same prefix further along the path does
    // not count. Extra slashes before and after the ID are dropped.
    EXPECT_EQ(com_qx_scanActionID(*url), c.action) << c.url;
    // In the long query the later a wins, so a is 2. The entry c is left out because %C3%28 is not
    // valid UTF-8, and so are d with two equals signs and f with none. An empty value and an empty
    // name are both kept.
    EXPECT_EQ(com_qx_scanSettings(*url), c.settings) << c.url;
  }
}

TEST(HarrowelEventURL, ScanSettingsAreRenamedAndMapped) {
  const std::string base = "qxevent://qxsim%3A%2F%2Foffice/com.qx.dmf.action.scan.ScanToFile";
  // Keys are renamed, plex to scanPlexMode and scan-type to scanEventType, and known values are
  // mapped under any key, as "other" shows. Value matching is case sensitive: "ScanRequested"
  // stays as it is. Plex words are capitalised one by one, with the tab between them kept.
  struct Case {
    std::string query;
    // The timeout defaults to the number 60.0, but one from the URL stays text, so 30 arrives as
    // "30". The action ID comes from the path and wins over a scanActionID in the query.
    Dictionary expected;
  } cases[] = {
      {"", {{"scan-next-page-timeout", 60.0}, {"scanActionID", "com.qx.dmf.action.scan.ScanToFile"}}},
      {"?plex=duplex&scan-type=scanrequested",
       {{"scanPlexMode", "Duplex"},
        {"scanEventType", kDMScanRequestedScanEventType},
        {"scan-next-page-timeout", 60.0},
        {"scanActionID", "com.qx.dmf.action.scan.ScanToFile"}}},
      {"?plex=LONG%20edge%09BOOK&scan-next-page-timeout=30",
       {{"scanPlexMode", "Long Edge\tBook"},
        {"scan-next-page-timeout", "30"},
        {"scanActionID", "com.qx.dmf.action.scan.ScanToFile"}}},
      {"?scan-type=scannewpagerequested&other=scanpagescomplete&scanActionID=elsewhere",
       {{"scanEventType", kDMScanNewPageRequestedScanEventType},
        {"other", kDMScanPagesCompleteScanEventType},
        {"scanActionID", "com.qx.dmf.action.scan.ScanToFile"},
        {"scan-next-page-timeout", 60.0}}},
      {"?scan-type=ScanRequested", {{"scanEventType", "ScanRequested"},
                                    {"scan-next-page-timeout", 60.0},
                                    {"scanActionID", "com.qx.dmf.action.scan.ScanToFile"}}},
  };
  for (const Case& c : cases) {
    auto settings = TVKLegacyScanEventHandler::scanSettingsForURL(Url::fromString(base + c.query));
    // Equal sizes rule out extra keys; the loop below then names the key whose value differs.
    EXPECT_EQ(settings.size(), c.expected.size()) << c.query;
    for (const auto& [key, value] : c.expected) EXPECT_EQ(settings.get(key), value) << c.query << " " << key;
  }
  // A key without a legacy name is returned unchanged.
  EXPECT_EQ(TVKLegacyScanEventHandler::scanSettingLegacyKeyForKey("resolution"), "resolution");
}

TEST(HarrowelEventURL, TheEventHandedOnCarriesTheRawQuery) {
  TVKScanEvent event(*Url::fromString("qxevent://qxsim%3A%2F%2Foffice/com.qx.dmf.action.scan.ScanToFile?plex=duplex"));
  EXPECT_EQ(event.actionID(), Text("com.qx.dmf.action.scan.ScanToFile"));
  // The parameters are not renamed or mapped here: scanSettingsForURL would make scanPlexMode and
  // "Duplex" of the same query.
  EXPECT_EQ(event.actionParameters(), (Dictionary{{"plex", "duplex"}}));
  EXPECT_EQ(event.name(), "com.qx.dmf.event.scan");
  // The properties hold just the event's name; the action and its parameters have to be read
  // through their own accessors.
  EXPECT_EQ(event.properties(), (Dictionary{{"com.qx.dmf.event.eventname", "com.qx.dmf.event.scan"}}));
}

class HarrowelStatusURL : public kwb_test::ShortcutsTest {};

TEST_F(HarrowelStatusURL, EscapedExactly) {
  // The same failure text closes both status URLs, and the event's own query, plex=duplex in the
  // first row, is not carried over.
  const std::string texts =
      "?message=Scan%20failed&reason=No%20program%20on%20this%20computer%20could%20handle%20the%20scan."
      "%20Check%20that%20the%20scanning%20software%20is%20installed.";
  // Host and path are escaped by different rules. The semicolon stays %3B in the host but is left
  // plain in the path, where ":" becomes %3A and "@" becomes %40. The last two rows lack an action
  // ID or a usable device URI, and either gap means no status URL.
  struct Case {
    const char* event;
    Text status;
  } cases[] = {
      {"qxevent://usb%3A%2F%2FQX%2FFenwick%2520300%3Fserial%3DF1/com.qx.dmf.action.scan.ScanToEmail?plex=duplex",
       "qxeventstatus://usb%3A%2F%2FQX%2FFenwick%2520300%3Fserial%3DF1/com.qx.dmf.action.scan.ScanToEmail" + texts},
      {"qxevent://qxsim%3A%2F%2Fa%3Bb/com.qx.dmf.action.scan.A;b/c:d@e",
       "qxeventstatus://qxsim%3A%2F%2Fa%3Bb/com.qx.dmf.action.scan.A;b/c%3Ad%40e" + texts},
      {"qxevent://qxsim%3A%2F%2Foffice/", std::nullopt},
      {"qxevent://not%20a%20url/com.qx.dmf.action.scan.A", std::nullopt},
  };
  for (const Case& c : cases) {
    auto status = TVKLegacyScanEventHandler::statusURLForEventURL(Url::fromString(c.event));
    // Comparing text rather than URL objects makes a difference in escaping alone count as a
    // failure.
    EXPECT_EQ(status ? Text(status->absoluteString()) : std::nullopt, c.status) << c.event;
  }
  EXPECT_FALSE(TVKLegacyScanEventHandler::statusURLForEventURL(std::nullopt));
}

}  // namespace

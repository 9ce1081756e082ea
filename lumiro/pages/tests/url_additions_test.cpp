// Action URLs, canonical device URLs and guessed names, as exact strings.
#include <gtest/gtest.h>

#include "lumiro/pages/URLAdditions.h"

using foundation::Dictionary;
using foundation::Url;

namespace {
Url url(const char* text) {
  auto u = Url::fromString(text);
  EXPECT_TRUE(u) << text;
  return u.value_or(Url());
}
}  // namespace

TEST(ActionURL, BuildsEscapedSortedTextAndLeavesOutNonStrings) {
  struct Case {
    const char* scheme;
    const char* device;
    const char* actionID;
    Dictionary parameters;
    const char* expected;
  };
  const Case cases[] = {
      {"qxevent", "dnssd://My%20Scanner._uscan._tcp.local./", "com.qx.dmf.action.scan.GeneralScan",
       Dictionary{{"test-mode", "yes"}, {"configure", "yes"}, {"count", 3}},
       "qxevent://dnssd%3A%2F%2FMy%2520Scanner._uscan._tcp.local.%2F/com.qx.dmf.action.scan.GeneralScan"
       "?configure=yes&test-mode=yes"},
      // No parameters: no question mark; no action ID: an empty path after the device.
      {"qxeventstatus", "usb://QX/Model%20X?serial=1", "", Dictionary{},
       "qxeventstatus://usb%3A%2F%2FQX%2FModel%2520X%3Fserial%3D1/"},
      {"qxscan", "ipp://10.0.0.7:631/ipp/print", "configurescantocomputer", Dictionary{{"bookmark", ""}},
       "qxscan://ipp%3A%2F%2F10.0.0.7%3A631%2Fipp%2Fprint/configurescantocomputer?bookmark="},
      // ";" and "/" stay in an action ID; keys and values escape the whole extra set.
      {"qxevent", "usb://a", "a/b;c?d#e", Dictionary{{"k&=", "v w+%"}, {"B", "1"}},
       "qxevent://usb%3A%2F%2Fa/a/b;c%3Fd%23e?B=1&k%26%3D=v%20w%2B%25"},
      // Only non-strings: no query.
      {"qxevent", "usb://a", "x", Dictionary{{"n", 1}, {"b", true}}, "qxevent://usb%3A%2F%2Fa/x"},
      // Sorted by the keys as given: " " (0x20) before "!" (0x21), though "%20" sorts after "!".
      {"qxevent", "usb://a", "x", Dictionary{{"a!", "1"}, {"a b", "2"}}, "qxevent://usb%3A%2F%2Fa/x?a%20b=2&a!=1"},
  };
  for (const Case& c : cases) {
    auto built = sd_actionURLWithScheme(c.scheme, url(c.device), c.actionID, c.parameters);
    ASSERT_TRUE(built) << c.expected;
    EXPECT_EQ(built->absoluteString(), c.expected);
  }
  EXPECT_FALSE(sd_actionURLWithScheme("qxevent", Url(), "x"));
  EXPECT_FALSE(sd_actionURLWithScheme("qx event", url("usb://a"), "x"));  // the text is no URL
}

TEST(ActionURL, ReadsBackWhatWasBuilt) {
  auto device = url("dnssd://My%20Scanner._uscan._tcp.local./");
  auto built = sd_actionURLWithScheme("qxevent", device, "com.qx.dmf.action.scan.GeneralScan",
                                      Dictionary{{"test-mode", "yes"}, {"configure", "yes"}, {"count", 3},
                                                 {"path", "/Users/me/Scans & more/=x"}});
  ASSERT_TRUE(built);
  ASSERT_TRUE(sd_isActionURL(*built));
  auto readDevice = sd_actionURLDeviceURL(*built);
  ASSERT_TRUE(readDevice);
  EXPECT_EQ(readDevice->absoluteString(), "dnssd://My%20Scanner._uscan._tcp.local./");
  EXPECT_EQ(sd_actionURLActionID(*built), "com.qx.dmf.action.scan.GeneralScan");
  auto parameters = sd_actionURLParameters(*built);
  ASSERT_TRUE(parameters);
  EXPECT_EQ(*parameters, (Dictionary{{"configure", "yes"}, {"path", "/Users/me/Scans & more/=x"}, {"test-mode", "yes"}}));

  // A link-local device with its zone travels too.
  auto zoned = sd_actionURLWithScheme("qxevent", url("socket://[fe80::1%25en0]/?bidi"), "a");
  ASSERT_TRUE(zoned);
  auto zonedDevice = sd_actionURLDeviceURL(*zoned);
  ASSERT_TRUE(zonedDevice);
  EXPECT_EQ(zonedDevice->absoluteString(), "socket://[fe80::1%25en0]/?bidi");
  EXPECT_EQ(zonedDevice->host(), "fe80::1%en0");

  auto noAction = sd_actionURLWithScheme("qxscan", device, "");
  ASSERT_TRUE(noAction);
  EXPECT_EQ(sd_actionURLActionID(*noAction), "");
  EXPECT_FALSE(sd_actionURLParameters(*noAction));  // no query at all
}

TEST(ActionURL, ReadsQueriesPairByPair) {
  struct Case {
    const char* text;
    Dictionary expected;
  };
  const Case cases[] = {
      {"qxevent://usb%3A%2F%2Fa/x?a=1&b&=2&c=&d=x=y&a=3", Dictionary{{"a", "3"}}},
      {"qxevent://usb%3A%2F%2Fa/x?", Dictionary{}},
      {"qxevent://usb%3A%2F%2Fa/x?&&=&k=%FF&%C3=v", Dictionary{}},  // escapes that give no UTF-8 text
      {"qxevent://usb%3A%2F%2Fa/x?k%3Dx=v%26w&z=%E2%9C%93", Dictionary{{"k=x", "v&w"}, {"z", "\u2713"}}},
  };
  for (const Case& c : cases) {
    auto parameters = sd_actionURLParameters(url(c.text));
    ASSERT_TRUE(parameters) << c.text;
    EXPECT_EQ(*parameters, c.expected) << c.text;
    EXPECT_EQ(parameters->size(), c.expected.size()) << c.text;
  }
}

TEST(ActionURL, ReadersAnswerNothingOutsideTheThreeSchemes) {
  for (const char* text : {"http://usb%3A%2F%2Fa/x?a=1", "qxutility://usb%3A%2F%2Fa/x?a=1", "QXEVENT2://a/x?a=1"}) {
    Url u = url(text);
    EXPECT_FALSE(sd_isActionURL(u)) << text;
    EXPECT_FALSE(sd_actionURLDeviceURL(u)) << text;
    EXPECT_FALSE(sd_actionURLActionID(u)) << text;
    EXPECT_FALSE(sd_actionURLParameters(u)) << text;
  }
  // An action URL without a host carries no device; its path still reads.
  Url hostless = url("qxevent:///x/y/");
  EXPECT_TRUE(sd_isActionURL(hostless));
  EXPECT_FALSE(sd_actionURLDeviceURL(hostless));
  EXPECT_EQ(sd_actionURLActionID(hostless), "x/y");
  EXPECT_FALSE(sd_actionURLDeviceURL(url("qxevent:x")));
}

TEST(DeviceURL, CanonicalFormAndGuessedName) {
  struct Case {
    const char* device;
    const char* canonical;
    const char* name;
  };
  const Case cases[] = {
      {"dnssd://Office%20Scanner._uscan._tcp.local./", "dnssd://Office%20Scanner._scanner._tcp.local./?bidi",
       "Office Scanner"},
      {"dnssd://Lab._ipp._tcp.local./", "dnssd://Lab._scanner._tcp.local./?bidi", "Lab"},
      // List order decides, not the position in the host.
      {"dnssd://A._ipp._tcp._http._tcp.local./", "dnssd://A._ipp._tcp._scanner._tcp.local./?bidi", "A._ipp._tcp"},
      {"dnssd://Desk%20MFP._pdl-datastream._tcp.local./", "dnssd://Desk%20MFP._scanner._tcp.local./?bidi",
       "Desk MFP"},
      // No known service type: the whole host is the name.
      {"dnssd://Just%20A%20Name/", "dnssd://Just%20A%20Name._scanner._tcp.local./?bidi", "Just A Name"},
      // A type at the very start leaves an empty name.
      {"dnssd://_uscan._tcp.local./", "dnssd://._scanner._tcp.local./?bidi", ""},
      {"usb://vendor/Model%20X", "usb://vendor/Model%20X", "Model X"},
      {"usb://QX/Laser%20200?serial=ABC", "usb://QX/Laser%20200?serial=ABC", "Laser 200"},
      {"ipp://10.0.0.7/ipp/print", "ipp://10.0.0.7/ipp/print", "QX Device"},
  };
  for (const Case& c : cases) {
    auto canonical = sd_canonicalDeviceURL(url(c.device));
    ASSERT_TRUE(canonical) << c.device;
    EXPECT_EQ(canonical->absoluteString(), c.canonical);
    EXPECT_EQ(sd_guessedDeviceName(url(c.device)), c.name) << c.device;
  }
  EXPECT_EQ(sd_possibleServiceTypes(),
            (std::vector<std::string>{"_http._tcp", "_http-alt._tcp", "_scanner._tcp", "_uscan._tcp", "_ipp._tcp",
                                      "_ipps._tcp", "_printer._tcp", "_pdl-datastream._tcp"}));
}

TEST(URLAdditions, AppendsPathComponentsInOrder) {
  Url base = url("file:///tmp/a/");
  EXPECT_EQ(URLByAppendingPathComponents(base, {}).absoluteString(), "file:///tmp/a/");
  EXPECT_EQ(URLByAppendingPathComponents(base, {"QX", "Scan Shortcuts", "t.plist"}).absoluteString(),
            "file:///tmp/a/QX/Scan%20Shortcuts/t.plist");
}

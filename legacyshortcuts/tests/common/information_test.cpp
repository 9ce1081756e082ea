// The shortcut information: a resource enciphered with the openssl command
// deciphers, every broken one makes no models without an error, the key
// setting replaces the build's key, and the build's own resource holds its
// models for both kinds of lookups.
#include <gtest/gtest.h>

#include "foundation/property_list.h"
#include "legacyshortcuts/KWBDeviceWorkflowsManager.h"
#include "legacyshortcuts/SSFInterfaceObject.h"
#include "legacyshortcuts/tests/shortcuts_test_support.h"

using foundation::Data;
using foundation::Dictionary;
using kwb_test::encipherWithOpenSSL;

namespace {

// Enciphers small property lists with one fixed key and IV, then hands the results, whole or
// damaged, to the decipher function and to a bundle on disk. The first test passes the key and IV
// as arguments; the second goes through the bundle loader, which takes them from settings or from
// the build. The last test deciphers nothing itself: it looks models up by name and drives the one
// shared interface object, so its checks build on the state that earlier steps left there.
const std::vector<unsigned char> kTestKey = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe, 0x01, 0x23, 0x45, 0x67,
                                             0x89, 0xab, 0xcd, 0xef, 0xf0, 0xe1, 0xd2, 0xc3, 0xb4, 0xa5, 0x96, 0x87};
const std::vector<unsigned char> kTestIV = {0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78};

Data bytes(const std::string& text) { return Data(text.begin(), text.end()); }

// Both formats carry the same tree: model name, then mapper dictionary, then one scan ID. The
// tests look up the outer model name and expect a dictionary there, so that shape has to stay. The
// std::string holds the zero bytes of the binary format as well as it holds text.
std::string plainInformation(foundation::PropertyListFormat format) {
  Dictionary models{{"QX Test 1", Dictionary{{"ScanIDToWorkflowIDMapper", Dictionary{{"A", "com.qx.a"}}}}}};
  auto data = foundation::writePropertyList(models, format);
  return std::string(data->begin(), data->end());
}

TEST(ShortcutsInformation, ResourcesMadeWithOpenSSLDecipherAndBrokenOnesHoldNoModels) {
  testsupport::TempDir dir{"qx-kwb-cipher"};
  const Data key(kTestKey.begin(), kTestKey.end()), iv(kTestIV.begin(), kTestIV.end());
  // The openssl command gets hex digits while the decipher function gets raw bytes; both come from
  // the same constants, so the two sides cannot drift apart.
  const std::string keyHex = kwb_test::hex(kTestKey), ivHex = kwb_test::hex(kTestIV);
  const std::string xml = encipherWithOpenSSL(dir.path(), plainInformation(foundation::PropertyListFormat::XML), keyHex, ivHex);
  const std::string binary =
      encipherWithOpenSSL(dir.path(), plainInformation(foundation::PropertyListFormat::Binary), keyHex, ivHex);
  // Well-formed XML with an array at its root: it deciphers and parses, and fails just because the
  // root is no dictionary.
  const std::string notADictionary = encipherWithOpenSSL(
      dir.path(), "<plist version=\"1.0\"><array><string>x</string></array></plist>", keyHex, ivHex);
  ASSERT_FALSE(xml.empty()) << "openssl enc failed";
  std::string damaged = xml;
  // The third byte from the end lies in the last 8-byte DES block, so the header, the length and
  // the earlier blocks stay as they were.
  damaged[damaged.size() - 3] ^= 0x5a;
  // These are the 16 bytes that the header case below overwrites with X, so what is left here is a
  // header with no body after it.
  std::string wrongHeaderOnly = xml.substr(0, 16);
  Data wrongKey = key;
  // Byte 5 goes from 0xba to 0xaa. Changing its lowest bit instead would leave the same DES key,
  // and the resource would still decipher.
  wrongKey[5] ^= 0x10;  // the low bit of each byte is parity, which DES ignores

  // The key is part of the row because two rows change it, one by value and one by cutting it from
  // 24 bytes to 16; the IV is the same for all. Cutting 5 bytes off the resource leaves a body
  // that is no longer a multiple of the 8-byte block.
  struct Case {
    const char* what;
    std::string resource;
    Data key;
    bool models;
  } cases[] = {
      {"XML body", xml, key, true},
      {"binary body", binary, key, true},
      {"the header is not read", "XXXXXXXXXXXXXXXX" + xml.substr(16), key, true},
      {"16 bytes", wrongHeaderOnly, key, false},
      {"10 bytes", xml.substr(0, 10), key, false},
      {"empty", "", key, false},
      {"wrong key", xml, wrongKey, false},
      {"damaged body", damaged, key, false},
      {"body cut short", xml.substr(0, xml.size() - 5), key, false},
      {"no dictionary inside", notADictionary, key, false},
      {"a key of the wrong size", xml, Data(key.begin(), key.begin() + 16), false},
  };
  for (const Case& c : cases) {
    // Failure shows as an empty optional rather than an empty dictionary, so has_value alone tells
    // the two outcomes apart.
    auto information = SSFDecipherScanShortcutsInformation(bytes(c.resource), c.key, iv);
    EXPECT_EQ(information.has_value(), c.models) << c.what;
    // A row that deciphers against expectation has already failed above, so its content is not
    // looked at.
    if (information && c.models) {
      EXPECT_TRUE(information->get("QX Test 1").dictionary()) << c.what;
    }
  }
}

TEST(ShortcutsInformation, TheKeySettingReplacesTheBuildsKey) {
  testsupport::TempDir dir{"qx-kwb-bundle"};
  const std::string resource = encipherWithOpenSSL(dir.path(), plainInformation(foundation::PropertyListFormat::XML),
                                                   kwb_test::hex(kTestKey), kwb_test::hex(kTestIV));
  testsupport::writeFile(dir / "Bundle.app/Contents/Resources/ScanShortcutsInformation.eplist", resource);
  testsupport::writeFile(dir / "Bundle.app/Contents/Info.plist",
                         *foundation::writeXMLPropertyListString(Dictionary{{"CFBundleIdentifier", "com.qx.test.b"}}));
  auto bundle = foundation::Bundle::bundleWithPath(dir / "Bundle.app");
  ASSERT_TRUE(bundle);
  // The loader answers an undecipherable resource with an empty dictionary, unlike the decipher
  // function with its optional.
  EXPECT_TRUE(SSFLoadScanShortcutsInformation(*bundle).empty()) << "the build's key does not fit";
  {
    // Key and IV have to be set together, since the resource was made with both. The settings end
    // with this block, so the checks after it start without them.
    testsupport::ScopedEnv keySetting(kSSF3DESKeySetting, kwb_test::hex(kTestKey));
    testsupport::ScopedEnv ivSetting(kSSF3DESIVSetting, kwb_test::hex(kTestIV));
    EXPECT_TRUE(SSFLoadScanShortcutsInformation(*bundle).get("QX Test 1").dictionary());
  }
  // An unusable setting leaves the build's key in force.
  testsupport::ScopedEnv keySetting(kSSF3DESKeySetting, "not hexadecimal");
  EXPECT_EQ(SSF3DESKey(), SSFBuiltIn3DESKey());
  // Triple DES takes three 8-byte keys, hence 24 bytes, and an IV of one 8-byte block.
  EXPECT_EQ(SSF3DESKey().size(), 24u);
  EXPECT_EQ(SSF3DESIV().size(), 8u);
}

class BuildResourceTest : public kwb_test::ShortcutsTest {};

TEST_F(BuildResourceTest, TheBuildsModelsAreSupportedAndOthersAreNot) {
  for (const char* model : {"QX Fenwick 300", "QX Fenwick 500", "QX Ossa 2200"})
    EXPECT_TRUE(KWBDeviceWorkflowsManager::isKWBSupportedDevice(std::string(model))) << model;
  // The model name is optional: an unknown, an empty and an absent name all count as unsupported.
  for (const std::optional<std::string>& model :
       {std::optional<std::string>("QX Unknown"), std::optional<std::string>(""), std::optional<std::string>()})
    EXPECT_FALSE(KWBDeviceWorkflowsManager::isKWBSupportedDevice(model)) << model.value_or("(none)");

  auto& shared = SSFInterfaceObject::sharedSSFInterfaceObject();
  // Both calls return the same object, so information set here would outlast the test if it were
  // not cleared at the end.
  EXPECT_EQ(&shared, &SSFInterfaceObject::sharedSSFInterfaceObject());
  shared.setScanShortcutsInfoDic(SSFInterfaceObject::scanShortcutsInformationForModelName(std::string("QX Fenwick 300")));
  EXPECT_EQ(shared.shortcutGroups(), (std::vector<std::string>{"Scan", "Copy"}));
  EXPECT_EQ(shared.scanIDsForGroup(std::string("Copy")), (foundation::Array{"Copy to Printer"}));
  // An unknown group and no group give no array at all, which differs from a group with an empty
  // array.
  EXPECT_FALSE(shared.scanIDsForGroup(std::string("Print")));
  EXPECT_FALSE(shared.scanIDsForGroup(std::nullopt));
  // Scan IDs (Brannock) and action IDs (Harrowel) both find their workflow.
  EXPECT_EQ(shared.workflowIDForScanID(std::string("Scan to File")), std::optional<std::string>(kwb_test::kScanToFile));
  EXPECT_EQ(shared.workflowIDForScanID(std::string(kwb_test::kScanToFile)),
            std::optional<std::string>(kwb_test::kScanToFile));
  EXPECT_FALSE(shared.shouldOverrideOutputType());
  // Passing nothing is ignored and is no way to reset; the call to clearScanShortcutsInfoDic
  // further down does that.
  shared.setScanShortcutsInfoDic(std::nullopt);
  EXPECT_TRUE(shared.shortcutGroups()) << "setting nothing keeps the information";

  // New information replaces the old without a clear in between: the override flag was false for
  // the previous model and is true for this one.
  shared.setScanShortcutsInfoDic(SSFInterfaceObject::scanShortcutsInformationForModelName(std::string("QX Fenwick 500")));
  EXPECT_TRUE(shared.shouldOverrideOutputType());
  EXPECT_EQ(shared.outputTypeForScanID(std::string("Scan to Picture")), std::optional<foundation::Value>("JPEG"));
  EXPECT_EQ(shared.outputTypeForScanID(std::string(kwb_test::kScanToFile)), std::optional<foundation::Value>("PDF"));
  // The override flag speaks for the model, not for each shortcut, so a caller must still expect
  // no output type for some IDs.
  EXPECT_FALSE(shared.outputTypeForScanID(std::string("com.qx.dmf.action.scan.ScanToEmail")));
  shared.clearScanShortcutsInfoDic();
  EXPECT_FALSE(shared.shortcutGroups());
  EXPECT_FALSE(shared.workflowIDForScanID(std::string("Scan to File")));
}

}  // namespace

// Bundles assembled by the build: identifier, Info.plist, resources, string
// tables with localizations, and loading a shared object by path.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/bundle.h"
#include "foundation/property_list.h"
#include "testsupport/testsupport.h"

using namespace foundation;

namespace {
std::string bundles() { return QX_TEST_BUNDLES; }
}

TEST(Bundle, AnswersInfoResourcesAndStrings) {
  // Clearing three variables and setting LANG to C.UTF-8 keeps the machine's own language settings
  // out, so the English strings expected below do not depend on who runs the test.
  testsupport::ScopedEnv lang("LANGUAGE", std::nullopt), all("LC_ALL", std::nullopt), msgs("LC_MESSAGES", std::nullopt),
      l("LANG", "C.UTF-8");
  auto b = Bundle::bundleWithPath(bundles() + "/TestResources.bundle");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->bundleIdentifier(), "com.qx.test.resources");
  EXPECT_EQ(b->objectForInfoDictionaryKey("CFBundleName").stringValue(), "Test Resources");
  EXPECT_EQ(Bundle::bundleWithPath(bundles() + "/TestResources.bundle/"), b);  // one object per bundle
  EXPECT_EQ(Bundle::bundleWithIdentifier("com.qx.test.resources"), b);

  EXPECT_NE(b->pathForResource("Scan", "plist", "Workflows").find("Resources/Workflows/Scan.plist"), std::string::npos);
  EXPECT_EQ(b->pathForResource("Missing", "plist"), "");
  EXPECT_EQ(b->pathsForResourcesOfType("plist", "Workflows").size(), 1u);

  EXPECT_EQ(b->localizedString("GREETING"), "Hello");
  // The second argument is the text to return when the key is missing and the third names the
  // table. An empty second argument lets the key itself come back, as the next checks show.
  EXPECT_EQ(b->localizedString("com.qx.shortcut.Scan", "", "ScanShortcuts"), "Scan to Folder");
  EXPECT_EQ(b->localizedString("Unknown key"), "Unknown key");
  EXPECT_EQ(b->localizedString("Unknown key", "Fallback"), "Fallback");
  EXPECT_FALSE(b->stringTable("NoSuchTable"));
}

TEST(Bundle, PrefersTheUsersLanguage) {
  testsupport::ScopedEnv lang("LANGUAGE", "de_DE:en");
  auto b = std::make_shared<Bundle>(bundles() + "/TestResources.bundle");  // fresh table cache
  EXPECT_EQ(b->localizedString("GREETING"), "Hallo");
  EXPECT_EQ(b->localizedString("Scanner is in use"), "Scanner is in use");  // from en
}

TEST(Bundle, LoadsItsSharedObjectAndFindsItselfByAddress) {
  auto b = Bundle::bundleWithPath(bundles() + "/TestPlugin.plugin");
  ASSERT_TRUE(b);
  // bundleWithPath hands out one object per bundle, so this holds only while no earlier test of
  // the program has loaded the plug-in; the class registry test loads the same one.
  EXPECT_FALSE(b->isLoaded());
  EXPECT_EQ(b->symbol("qx_test_plugin_identifier"), nullptr);
  Error error;
  ASSERT_TRUE(b->load(&error)) << error.description();
  // The cast must match the function's real signature in the plug-in, as the compiler cannot check
  // it.
  auto fn = reinterpret_cast<const char* (*)()>(b->symbol("qx_test_plugin_identifier"));
  ASSERT_NE(fn, nullptr);
  EXPECT_STREQ(fn(), "com.qx.test.plugin");

  auto noExe = Bundle::bundleWithPath(bundles() + "/TestResources.bundle");
  EXPECT_FALSE(noExe->load(&error));
  EXPECT_EQ(Bundle::bundleWithPath("/no/such/folder"), nullptr);
}

TEST(Bundle, ProcessNameIsTheWholeProgramName) {
  // "foundation_tests" has 16 characters, so the kernel's name for the process would end one
  // letter short.
  EXPECT_EQ(processName(), "foundation_tests");  // longer than the kernel's 15 characters
}

TEST(Bundle, AnExecutableNameThatLeavesMacOSIsNotLoaded) {
  testsupport::TempDir dir;
  auto plugin = Bundle::bundleWithPath(bundles() + "/TestPlugin.plugin");
  ASSERT_TRUE(plugin);
  // A loadable shared object sits where "../x.so" points from MacOS.
  std::string contents = dir / "Bad.plugin/Contents";
  std::filesystem::create_directories(contents + "/MacOS");
  // The copy is a real, loadable object, so a refusal below comes from the name and not from a
  // missing or broken file.
  std::filesystem::copy_file(plugin->executablePath(), contents + "/x.so");
  // One name climbs out of MacOS, one is the parent folder itself and one is absolute.
  for (const char* name : {"../x.so", "..", "/tmp/x.so"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(writePropertyListFile(contents + "/Info.plist", Value(Dictionary{{"CFBundleExecutable", name}})));
    // A new object for each round, since bundleWithPath could return the one made for the previous
    // Info.plist.
    auto bad = std::make_shared<Bundle>(dir / "Bad.plugin");
    EXPECT_EQ(bad->executablePath(), "");
    Error error;
    EXPECT_FALSE(bad->load(&error));
    EXPECT_FALSE(bad->isLoaded());
    EXPECT_TRUE(error.is(kCocoaErrorDomain, kFileReadInvalidFileNameError)) << error.description();
    EXPECT_NE(error.localizedDescription().find(name), std::string::npos);
  }
}

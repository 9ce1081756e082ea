// User defaults: search order, persistence in the preferences folder, and
// merging with another process's writes.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/property_list.h"
#include "foundation/user_defaults.h"
#include "testsupport/testsupport.h"

using namespace foundation;

// Checks UserDefaults against a temporary home, so the property lists it writes land below that
// home. Values are set on one object, pushed out with synchronize(), and then read back from the
// file itself or through a fresh object of the same domain, which has nothing else to take them
// from. The tests cover which source wins for a key, how two objects on one domain merge, and
// domain names that must reach no file.
TEST(UserDefaults, SearchOrderAndPersistence) {
  testsupport::TempHome home;
  UserDefaults d("com.qx.lumiro");
  d.registerDefaults({{"log-level", "error"}, {"CanvasBackgroundColorFactor", 0.5}});
  EXPECT_EQ(d.stringForKey("log-level"), "error");
  d.setObject("debug", "log-level");
  EXPECT_EQ(d.stringForKey("log-level"), "debug");
  // The "-name value" pairs become arguments, which win over the "debug" set above. A value may be
  // property-list text, so "<string>Photo</string>" reads as Photo.
  const char* argv[] = {"Lumiro", "-log-level", "info", "-PresetName", "<string>Photo</string>", "stray"};
  d.setArguments(6, argv);
  EXPECT_EQ(d.stringForKey("log-level"), "info");
  EXPECT_EQ(d.stringForKey("PresetName"), "Photo");
  ASSERT_TRUE(d.synchronize());

  auto file = readPropertyListFile(home.configHome() + "/com.qx.lumiro.plist");
  ASSERT_TRUE(file);
  EXPECT_EQ((*file)["log-level"].stringValue(), "debug");  // arguments are never written
  // Registered defaults stay in memory as well: the 0.5 is not in the file.
  EXPECT_TRUE((*file)["CanvasBackgroundColorFactor"].isNull());

  UserDefaults again("com.qx.lumiro");
  EXPECT_EQ(again.stringForKey("log-level"), "debug");
  EXPECT_FALSE(again.stringForKey("missing"));
  EXPECT_EQ(again.integerForKey("missing"), 0);
}

TEST(UserDefaults, SynchronizeKeepsOtherWritersKeys) {
  testsupport::TempHome home;
  UserDefaults a("com.qx.tolvane"), b("com.qx.tolvane");
  a.setObject(1, "one");
  ASSERT_TRUE(a.synchronize());
  // b was made before a wrote "one" and never set that key itself, so its write must merge with
  // the file.
  b.setObject(2, "two");
  b.removeObject("nothing");
  ASSERT_TRUE(b.synchronize());
  a.removeObject("one");
  ASSERT_TRUE(a.synchronize());
  UserDefaults c("com.qx.tolvane");
  EXPECT_TRUE(c.objectForKey("one").isNull());
  EXPECT_EQ(c.integerForKey("two"), 2);
  auto other = c.persistentDomain("com.qx.tolvane");
  ASSERT_TRUE(other);
  // Only "two" is left: a's last write dropped its own key and kept b's.
  EXPECT_EQ(other->size(), 1u);
  ASSERT_TRUE(c.setPersistentDomain({{"k", "v"}}, "com.qx.plugin"));
  EXPECT_EQ(c.persistentDomain("com.qx.plugin")->get("k").stringValue(), "v");
}

TEST(UserDefaults, DomainsThatAreNoFileNameWriteNothing) {
  testsupport::TempHome home;
  // A file beside the preferences folder, which "../outside" would name.
  ASSERT_TRUE(writePropertyListFile(home.configHome() + "/../outside.plist", Value(Dictionary{{"k", 1}})));
  for (const char* domain : {"../x", "../outside", "a/b", "", ".", ".."}) {
    SCOPED_TRACE(domain);
    EXPECT_EQ(UserDefaults::pathForDomain(domain), "");
    UserDefaults d(domain);
    // For "../outside" the planted file does hold k, so null shows that it was not read.
    EXPECT_TRUE(d.objectForKey("k").isNull());
    d.setObject("value", "key");
    Error error;
    EXPECT_FALSE(d.synchronize(&error));
    EXPECT_TRUE(error.is(kCocoaErrorDomain, kFileWriteInvalidFileNameError)) << error.description();
    UserDefaults other("com.qx.other");
    EXPECT_FALSE(other.setPersistentDomain({{"k", 2}}, domain, &error));
    EXPECT_TRUE(error.is(kCocoaErrorDomain, kFileWriteInvalidFileNameError));
    EXPECT_FALSE(other.persistentDomain(domain));
  }
  // Nothing but the planted file was written anywhere in the home.
  int plists = 0;
  for (auto& entry : std::filesystem::recursive_directory_iterator(home.root()))
    if (entry.path().extension() == ".plist") ++plists;
  EXPECT_EQ(plists, 1);
}

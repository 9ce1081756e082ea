// The application registry against real files in a temporary XDG tree, with
// xdg-mime as the second reader of the same files.
#include "desktop/application_registry.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "desktop/detail/desktop_entry.h"
#include "desktop_test_support.h"
#include "foundation/strings.h"

using namespace desktop;
using desktop_test::IsolatedDesktop;
using desktop_test::makeBundle;

namespace {

// The answer comes from the xdg-mime tool, not from our own reader, so a test that checks both
// proves that the files mean the same to other programs. The output is trimmed because the tool
// ends it with a newline, and the tests compare it with a bare file ID such as
// "com.qx.tolvane.desktop".
std::string xdgMimeDefault(const std::string& mimeType) {
  auto result = testsupport::run({"xdg-mime", "query", "default", mimeType});
  return foundation::trimmed(result.output);
}

// Keeps the order of the records, so comparing the result checks the order of preference as well
// as which applications were found.
std::vector<std::string> ids(const std::vector<ApplicationRecord>& records) {
  std::vector<std::string> out;
  for (auto& r : records) out.push_back(r.bundleIdentifier);
  return out;
}

// The registry is one shared object that outlives each test, so a test starts clean only because
// its files live in a new temporary tree. Members are built in the order of declaration: desktop
// must stay first, so that the XDG variables already point into that tree when shared() is called.
class ApplicationRegistryTest : public ::testing::Test {
 protected:
  IsolatedDesktop desktop;
  ApplicationRegistry& registry = ApplicationRegistry::shared();
  std::string apps() const { return desktop.home().root() + "/Apps"; }
};

TEST_F(ApplicationRegistryTest, RegistrationWritesAnEntryThatXdgMimeAndWeBothName) {
  // The second scheme is given in mixed case on purpose: the entry and the record below must both
  // hold it as "qxeventstatus".
  std::string bundle = makeBundle(apps(), "Tolvane", "com.qx.tolvane", {"qxevent", "QXEventStatus"}, "Tolvane");
  foundation::Error error;
  ASSERT_EQ(registry.registerApplication(bundle, true, &error), 0) << error.description();

  std::string entry = testsupport::readFile(desktop.userApplications() + "/com.qx.tolvane.desktop");
  EXPECT_NE(entry.find("Exec=" + bundle + "/Contents/MacOS/Tolvane %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("MimeType=x-scheme-handler/qxevent;x-scheme-handler/qxeventstatus;\n"), std::string::npos);
  EXPECT_NE(entry.find("X-QX-Bundle-Path=" + bundle + "\n"), std::string::npos);
  EXPECT_NE(entry.find("X-QX-Bundle-Identifier=com.qx.tolvane\n"), std::string::npos);

  // The same question goes to both readers. With no other handler for the scheme in the tree,
  // registering the bundle is enough to make it the default.
  EXPECT_EQ(xdgMimeDefault("x-scheme-handler/qxevent"), "com.qx.tolvane.desktop");
  auto found = registry.defaultApplicationForURLScheme("qxevent");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->desktopFileID, "com.qx.tolvane.desktop");
  EXPECT_EQ(found->bundlePath, bundle);
  // The version "1.2" is the one that makeBundle writes into each Info.plist. It is not among the
  // entry lines checked above.
  EXPECT_EQ(found->bundleVersion, "1.2");
  EXPECT_EQ(found->executable(), bundle + "/Contents/MacOS/Tolvane");
  EXPECT_EQ(found->urlSchemes(), (std::vector<std::string>{"qxevent", "qxeventstatus"}));

  auto byIdentifier = registry.applicationForBundleIdentifier("com.qx.tolvane");
  ASSERT_TRUE(byIdentifier);
  EXPECT_EQ(byIdentifier->name, "Tolvane");
  // Lookup by name ignores case, and lookup by path accepts a trailing slash. Lookup by
  // identifier, in the alias test below, does tell upper from lower case.
  EXPECT_TRUE(registry.applicationWithName("tolvane"));
  EXPECT_TRUE(registry.applicationForBundlePath(bundle + "/"));
  EXPECT_FALSE(registry.applicationForBundleIdentifier("com.qx.other"));
}

TEST_F(ApplicationRegistryTest, ABundleIsFoundByItsAliasesButItsOwnIdentifierComesFirst) {
  std::string viewer = makeBundle(apps(), "Viewer", "com.qx.viewer", {});
  auto info = foundation::readPropertyListFile(viewer + "/Contents/Info.plist");
  ASSERT_TRUE(info);
  // Three kinds of alias: a usable one, one with spaces that is no valid identifier and must be
  // dropped without failing the registration, and one that is the own identifier of a bundle
  // registered later.
  info->dictionary()->set("QXBundleIdentifierAliases",
                          foundation::Value(foundation::Array{foundation::Value("com.qx.OldViewer"),
                                                              foundation::Value("not an identifier"),
                                                              foundation::Value("com.qx.old")}));
  // The aliases have to be in Info.plist before the bundle is registered, since registration
  // copies them into the desktop entry that is checked below.
  foundation::writePropertyListFile(viewer + "/Contents/Info.plist", *info);
  ASSERT_EQ(registry.registerApplication(viewer, true), 0);
  // A bundle whose own identifier another one lists as alias.
  std::string old = makeBundle(apps(), "Old", "com.qx.old", {});
  // Viewer is registered first, so a search that took the first match of any kind would answer
  // com.qx.old with Viewer. The lookup further down expects this bundle instead.
  ASSERT_EQ(registry.registerApplication(old, true), 0);

  std::string entry = testsupport::readFile(desktop.userApplications() + "/com.qx.viewer.desktop");
  // The alias list keeps the order and the case of the property list, without the invalid middle
  // item.
  EXPECT_NE(entry.find("X-QX-Bundle-Identifier-Aliases=com.qx.OldViewer;com.qx.old;\n"), std::string::npos) << entry;
  auto aliased = registry.applicationForBundleIdentifier("com.qx.OldViewer");
  ASSERT_TRUE(aliased);
  EXPECT_EQ(aliased->bundlePath, viewer);
  // The record found through an alias still carries the bundle's own identifier, not the one that
  // was asked for.
  EXPECT_EQ(aliased->bundleIdentifier, "com.qx.viewer");
  EXPECT_EQ(registry.applicationForBundleIdentifier("com.qx.old")->bundlePath, old);
  // Differs from the listed alias "com.qx.OldViewer" only in case, and must not match.
  EXPECT_FALSE(registry.applicationForBundleIdentifier("com.qx.oldviewer"));
}

TEST_F(ApplicationRegistryTest, PathsThatNeedQuotingSurviveTheExecLine) {
  // The folder brings spaces and a dollar sign, the bundle name double quotes, and the executable
  // name a space. All of them end up in one Exec line, where each has to be quoted or escaped.
  std::string bundle = makeBundle(apps() + "/My Apps $x", "Scan \"Pad\"", "com.qx.scanpad", {"qxscan"}, "Scan Pad");
  ASSERT_EQ(registry.registerApplication(bundle, true), 0);
  auto found = registry.applicationForBundleIdentifier("com.qx.scanpad");
  ASSERT_TRUE(found);
  // The path must come back exactly as it is on disk, with the quoting undone, because it is used
  // to find the program file.
  EXPECT_EQ(found->executable(), bundle + "/Contents/MacOS/Scan Pad");
  EXPECT_EQ(found->name, "Scan \"Pad\"");
  EXPECT_EQ(xdgMimeDefault("x-scheme-handler/qxscan"), "com.qx.scanpad.desktop");
}

TEST_F(ApplicationRegistryTest, FirstRegisteredHandlerIsTheDefaultUntilChanged) {
  ASSERT_EQ(registry.registerApplication(makeBundle(apps(), "Tolvane", "com.qx.tolvane", {"qxevent"}), true), 0);
  // Registering a second handler must not take over the default: it joins the list behind the
  // first one.
  ASSERT_EQ(registry.registerApplication(makeBundle(apps(), "Harrowel", "com.qx.harrowel", {"qxevent"}), true), 0);
  // The default comes first in this list. After the change below the same two applications are
  // expected in the opposite order.
  EXPECT_EQ(ids(registry.applicationsForURLScheme("qxevent")),
            (std::vector<std::string>{"com.qx.tolvane", "com.qx.harrowel"}));
  EXPECT_EQ(xdgMimeDefault("x-scheme-handler/qxevent"), "com.qx.tolvane.desktop");

  ASSERT_TRUE(registry.setDefaultApplicationForURLScheme("qxevent", "com.qx.harrowel"));
  EXPECT_EQ(xdgMimeDefault("x-scheme-handler/qxevent"), "com.qx.harrowel.desktop");
  EXPECT_EQ(registry.defaultApplicationForURLScheme("qxevent")->bundleIdentifier, "com.qx.harrowel");
  EXPECT_EQ(ids(registry.applicationsForURLScheme("qxevent")),
            (std::vector<std::string>{"com.qx.harrowel", "com.qx.tolvane"}));

  // And the other way round: a default that xdg-mime records is ours too.
  ASSERT_EQ(testsupport::run({"xdg-mime", "default", "com.qx.tolvane.desktop", "x-scheme-handler/qxevent"}).exitCode, 0);
  // Nothing tells the registry that xdg-mime changed the file, so it has to see the current
  // mimeapps.list when it is asked and may not answer from an earlier reading.
  EXPECT_EQ(registry.defaultApplicationForURLScheme("qxevent")->bundleIdentifier, "com.qx.tolvane");
  std::string list = testsupport::readFile(desktop.home().configHome() + "/mimeapps.list");
  // The whole file is compared, which shows that each change of default replaced the one line for
  // the scheme and added no second one.
  EXPECT_EQ(list, "[Default Applications]\nx-scheme-handler/qxevent=com.qx.tolvane.desktop\n");

  // Both refusals leave the recorded default alone: the first names an application that is not
  // registered, the second a scheme with a space in it.
  EXPECT_FALSE(registry.setDefaultApplicationForURLScheme("qxevent", "com.qx.unknown"));
  EXPECT_FALSE(registry.setDefaultApplicationForURLScheme("bad scheme", "com.qx.tolvane"));
}

TEST_F(ApplicationRegistryTest, UpdateFlagDecidesWhetherAnExistingEntryIsRewritten) {
  std::string bundle = makeBundle(apps(), "Tolvane", "com.qx.tolvane", {"qxevent"});
  ASSERT_EQ(registry.registerApplication(bundle, false), 0);
  std::string entryPath = desktop.userApplications() + "/com.qx.tolvane.desktop";
  std::string original = testsupport::readFile(entryPath);
  // The added line serves as a marker. It survives a registration with the flag false and
  // disappears when the flag is true.
  testsupport::writeFile(entryPath, original + "Comment=edited\n");
  ASSERT_EQ(registry.registerApplication(bundle, false), 0);
  EXPECT_NE(testsupport::readFile(entryPath).find("Comment=edited"), std::string::npos);
  ASSERT_EQ(registry.registerApplication(bundle, true), 0);
  // Equality with the first text shows that an update writes the entry anew from the bundle and
  // does not merge it with what was there.
  EXPECT_EQ(testsupport::readFile(entryPath), original);

  // The same identifier at another path is registered again either way.
  std::string moved = makeBundle(apps() + "/elsewhere", "Tolvane", "com.qx.tolvane", {"qxevent"});
  // With the flag false an existing entry is kept only while it points to the same bundle. Here
  // the path differs, so the entry is rewritten, or lookups would go on leading to the old place.
  ASSERT_EQ(registry.registerApplication(moved, false), 0);
  EXPECT_EQ(registry.applicationForBundleIdentifier("com.qx.tolvane")->bundlePath, moved);
}

TEST_F(ApplicationRegistryTest, RegistrationFailuresReportTheirStatus) {
  std::string noPlist = apps() + "/Empty.app";
  // The folder exists but holds no Info.plist, which makes it a malformed bundle and not a missing
  // one.
  testsupport::makeDirectories(noPlist);
  std::string noExecutable = makeBundle(apps(), "NoExe", "com.qx.noexe", {"qxnone"});
  ::unlink((noExecutable + "/Contents/MacOS/run").c_str());
  // From Contents/MacOS the name climbs over MacOS, Contents and Climb.app and so leads to bin/sh
  // beside the bundle. An executable outside its own bundle is reported like one that does not
  // exist.
  std::string climbing = makeBundle(apps(), "Climb", "com.qx.climb", {}, "../../../bin/sh");
  struct Case {
    std::string path;
    int status;
  };
  // An empty path counts as an application that is not found, the same as a path that leads
  // nowhere. The identifier "../evil" has to be refused before anything is written, because an
  // entry's file name is the identifier followed by ".desktop".
  const std::vector<Case> cases = {
      {apps() + "/Missing.app", kDesktopApplicationNotFoundError},
      {"", kDesktopApplicationNotFoundError},
      {noPlist, kDesktopMalformedBundleError},
      {makeBundle(apps(), "BadID", "../evil", {"qxbad"}), kDesktopMalformedBundleError},
      {makeBundle(apps(), "NoID", "", {}), kDesktopMalformedBundleError},
      {noExecutable, kDesktopNoExecutableError},
      {climbing, kDesktopNoExecutableError},
  };
  for (auto& c : cases) {
    // A new error for each case, so that a code left by the case before cannot make a check pass.
    foundation::Error error;
    EXPECT_EQ(registry.registerApplication(c.path, true, &error), c.status) << c.path;
    EXPECT_EQ(error.code(), c.status);
    EXPECT_EQ(error.domain(), kDesktopErrorDomain);
  }
  // No failed registration may leave an entry behind, not even those that got as far as reading a
  // valid identifier.
  EXPECT_TRUE(registry.allApplications().empty());
}

TEST_F(ApplicationRegistryTest, OtherProgramsEntriesAndPrecedence) {
  // A mail program installed for the machine, and one the user installed
  // under the same file ID, which hides it.
  testsupport::writeFile(desktop.systemApplications() + "/mailer.desktop",
                         "[Desktop Entry]\nType=Application\nName=System Mailer\nExec=/bin/true %u\n"
                         "MimeType=x-scheme-handler/mailto;\n");
  // The file lies in a subfolder, so its ID is built from the relative path with the slash turned
  // into a hyphen: vendor/viewer.desktop becomes vendor-viewer.desktop.
  testsupport::writeFile(desktop.systemApplications() + "/vendor/viewer.desktop",
                         "[Desktop Entry]\nType=Application\nName=Viewer\nExec=/bin/true %F\nMimeType=image/png;\n"
                         "InitialPreference=5\n");
  testsupport::writeFile(desktop.systemApplications() + "/plain-viewer.desktop",
                         "[Desktop Entry]\nType=Application\nName=Plain\nExec=/bin/true %F\nMimeType=image/png;\n");
  // Claims image/png like the two viewers but is marked Hidden, so the counts below must come to
  // two and not three.
  testsupport::writeFile(desktop.systemApplications() + "/gone.desktop",
                         "[Desktop Entry]\nType=Application\nName=Gone\nExec=/bin/true\nHidden=true\n"
                         "MimeType=image/png;\n");
  auto mailer = registry.defaultApplicationForURLScheme("mailto");
  ASSERT_TRUE(mailer);
  EXPECT_EQ(mailer->name, "System Mailer");
  EXPECT_FALSE(mailer->isBundle());
  // An entry that does not come from a bundle has no identifier of its own and answers with its
  // file ID without ".desktop".
  EXPECT_EQ(mailer->bundleIdentifier, "mailer");
  EXPECT_EQ(xdgMimeDefault("x-scheme-handler/mailto"), "mailer.desktop");

  testsupport::writeFile(desktop.userApplications() + "/mailer.desktop",
                         "[Desktop Entry]\nType=Application\nName=My Mailer\nExec=/bin/true %u\n"
                         "MimeType=x-scheme-handler/mailto;\n");
  EXPECT_EQ(registry.defaultApplicationForURLScheme("mailto")->name, "My Mailer");
  // One and not two: the user's entry replaces the machine-wide one with the same file ID and is
  // not listed beside it.
  EXPECT_EQ(registry.applicationsForURLScheme("mailto").size(), 1u);

  // The highest InitialPreference wins without a recorded default; a
  // subfolder's entry has the ID "vendor-viewer.desktop"; hidden entries
  // do not count; removed associations are left out of the list.
  EXPECT_EQ(registry.defaultApplicationForMimeType("image/png")->desktopFileID, "vendor-viewer.desktop");
  EXPECT_EQ(registry.applicationsForMimeType("image/png").size(), 2u);
  // Takes the association away from plain-viewer without touching its entry file, which still
  // lists image/png.
  testsupport::writeFile(desktop.home().configHome() + "/mimeapps.list",
                         "[Removed Associations]\nimage/png=plain-viewer.desktop;\n");
  EXPECT_EQ(ids(registry.applicationsForMimeType("image/png")), (std::vector<std::string>{"vendor-viewer"}));

  // An entry file names its application when its ID is not hidden: through
  // a symbolic link too; not the hidden machine-wide mailer, not a copy
  // outside the application folders, not another kind of file.
  EXPECT_EQ(registry.applicationForDesktopFile(desktop.systemApplications() + "/vendor/viewer.desktop")->desktopFileID,
            "vendor-viewer.desktop");
  // The link lies outside the application folders and has another file name, so the lookup can
  // only succeed by following it to the real entry.
  std::filesystem::create_symlink(desktop.systemApplications() + "/vendor/viewer.desktop",
                                  desktop.home().root() + "/link.desktop");
  EXPECT_EQ(registry.applicationForDesktopFile(desktop.home().root() + "/link.desktop")->name, "Viewer");
  EXPECT_EQ(registry.applicationForDesktopFile(desktop.userApplications() + "/mailer.desktop")->name, "My Mailer");
  EXPECT_FALSE(registry.applicationForDesktopFile(desktop.systemApplications() + "/mailer.desktop"));
  std::filesystem::copy_file(desktop.systemApplications() + "/plain-viewer.desktop",
                             desktop.home().root() + "/copy.desktop");
  EXPECT_FALSE(registry.applicationForDesktopFile(desktop.home().root() + "/copy.desktop"));
  // Naming the file directly does not bring a hidden entry back.
  EXPECT_FALSE(registry.applicationForDesktopFile(desktop.systemApplications() + "/gone.desktop"));
}

TEST_F(ApplicationRegistryTest, StaleAndUnregisteredEntriesAreNotFound) {
  std::string bundle = makeBundle(apps(), "Tolvane", "com.qx.tolvane", {"qxevent"});
  ASSERT_EQ(registry.registerApplication(bundle, true), 0);
  ASSERT_TRUE(registry.unregisterApplication("com.qx.tolvane"));
  EXPECT_FALSE(registry.applicationForBundleIdentifier("com.qx.tolvane"));
  // Unregistering also removes the scheme's default, so that no line is left naming an entry that
  // is gone. The group header stays.
  EXPECT_EQ(testsupport::readFile(desktop.home().configHome() + "/mimeapps.list"), "[Default Applications]\n");
  // The second call finds nothing to remove and says so with false.
  EXPECT_FALSE(registry.unregisterApplication("com.qx.tolvane"));

  ASSERT_EQ(registry.registerApplication(bundle, true), 0);
  // The bundle is deleted without being unregistered, so its entry and its default stay on disk.
  // Both lookups must notice that the bundle is gone and find nothing.
  std::filesystem::remove_all(bundle);
  EXPECT_FALSE(registry.applicationForBundleIdentifier("com.qx.tolvane"));
  EXPECT_FALSE(registry.defaultApplicationForURLScheme("qxevent"));
}

TEST(BundleIdentifier, Validity) {
  // Letters of both cases, digits, dots, hyphens and underscores are accepted, and a single letter
  // is enough.
  for (const char* good : {"com.qx.tolvane", "a", "Q7XM3KD2VA.ScanToComputerAppGroup", "com.qx.test_app-2"})
    EXPECT_TRUE(isValidBundleIdentifier(good)) << good;
  // Dots and hyphens are fine inside an identifier but not at its start. The last example holds a
  // letter outside ASCII, written as its two UTF-8 bytes.
  for (const char* bad : {"", ".hidden", "-option", "a/b", "..", "a b", "a@1", "com.qx.\xc3\xa9"})
    EXPECT_FALSE(isValidBundleIdentifier(bad)) << bad;
  // Every character here is allowed, so it is the length alone that is refused.
  EXPECT_FALSE(isValidBundleIdentifier(std::string(256, 'a')));
}

}  // namespace

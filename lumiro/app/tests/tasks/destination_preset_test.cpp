// Destination presets: dictionary form both ways, defaults, directory types,
// sandbox bookmarks and security-scoped access, equality.
#include <sys/stat.h>

#include <filesystem>

#include "desktop/application_registry.h"
#include "foundation/bookmark.h"
#include "foundation/standard_paths.h"
#include "lumiro/app/SHPDestinationPreset.h"
#include "lumiro/pages/URLAdditions.h"
#include "task_test_support.h"

using foundation::Dictionary;
using foundation::Url;
using foundation::Value;

namespace {

// Each test gets its own fixture object and so its own temporary home. Folders and bundles made
// here cannot reach another test, and the base resets the standard user defaults before and after,
// which the mail tests rely on because they store a setting there.
class DestinationPresetTest : public taskstest::TaskEnvironment {
 protected:
  // Built from temporaryDirectory() at each call rather than kept, because the folder follows
  // TMPDIR, which the base SetUp points into the test's home. The result is dereferenced without a
  // check, so call this only while a temporary folder can be had.
  std::string scans() const { return *foundation::standard_paths::temporaryDirectory() + "/Scans"; }
  // An application bundle with an identifier, as presetWithURL sees one.
  std::string appBundle(const std::string& name, const std::string& identifier) {
    // Unlike makeApp of the base, this writes no executable and no URL schemes, so the bundle can
    // be told apart by its identifier alone. Both arguments go into the path or the XML unescaped
    // and must be plain text.
    std::string path = home_.root() + "/Applications/" + name + ".app";
    testsupport::writeFile(path + "/Contents/Info.plist",
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                           "<key>CFBundleIdentifier</key><string>" + identifier + "</string></dict></plist>");
    return path;
  }
};

TEST_F(DestinationPresetTest, DictionariesGiveTypeFolderAndDirectoryType) {
  std::string other = folder("Elsewhere");
  struct Case {
    const char* what;
    Dictionary dict;
    // 1 stands for a folder, 2 for mail and 3 for an application. A missing type, or one such as
    // 7, ends up as 1.
    unsigned type;
    // Mail and application presets expect the Scans folder instead of Pictures when no path is
    // given.
    std::string directory;
    // 0 is a chosen folder, 1 the default one, and 2 means that the folder asked for could not be
    // used and Pictures took its place. The path alone cannot tell 1 from 2, so both are checked.
    unsigned directoryType;
  } cases[] = {
      {"invalid type", {{"type", 7}}, 1, pictures(), 1},
      {"no type", {}, 1, pictures(), 1},
      {"mail", {{"type", 2}}, 2, scans(), 1},
      {"application", {{"type", 3}, {"app-id", "com.example.viewer"}}, 3, scans(), 1},
      {"missing folder", {{"path", home_.root() + "/gone"}, {"type", 1}}, 1, pictures(), 2},
      {"other folder", {{"path", other}, {"type", 1}}, 1, other, 0},
      {"Pictures itself", {{"path", pictures()}, {"type", 1}}, 1, pictures(), 1},
      {"Pictures with a trailing slash", {{"path", pictures() + "/"}, {"type", 1}}, 1, pictures(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto preset = SHPDestinationPreset::initWithDictionaryRepresentation(c.dict);
    EXPECT_EQ(preset->type(), c.type);
    EXPECT_EQ(preset->directory().path(), c.directory);
    EXPECT_EQ(preset->destinationDirectoryType(), c.directoryType);
  }
  // A Pictures folder that does not exist yet is still the default one.
  std::filesystem::remove_all(pictures());
  // In the "missing folder" row an absent path gave 2. Here the path is absent too, but it equals
  // the default, so the result stays 1.
  auto gone = SHPDestinationPreset::initWithDictionaryRepresentation({{"path", pictures()}, {"type", 1}});
  EXPECT_EQ(gone->directory().path(), pictures());
  EXPECT_EQ(gone->destinationDirectoryType(), 1u);
  // Pictures is put back first, so that the plain file is the only possible cause of the 2
  // expected below.
  testsupport::makeDirectories(pictures());
  testsupport::writeFile(home_.root() + "/plain-file", "x");
  // There is no type key here, yet the path is still looked at. A regular file counts like a
  // missing folder.
  auto file = SHPDestinationPreset::initWithDictionaryRepresentation({{"path", home_.root() + "/plain-file"}});
  EXPECT_EQ(file->directory().path(), pictures());
  EXPECT_EQ(file->destinationDirectoryType(), 2u);
}

TEST_F(DestinationPresetTest, MailUsesTheSettingWhenNoHandlerIsRegistered) {
  auto preset = SHPDestinationPreset::initWithDictionaryRepresentation({{"type", 2}});
  EXPECT_EQ(preset->appBundleIdentifier(), std::optional<std::string>("com.apple.mail"));
  // Stored only after the fallback com.apple.mail was checked, since from here on the setting
  // hides it. The next test shows that a registered handler in turn comes before the setting.
  foundation::UserDefaults::standard().setObject(Value("org.example.mailer"), kSHPDefaultMailApplicationKey);
  EXPECT_EQ(SHPDestinationPreset::sendByEmailPreset()->appBundleIdentifier(),
            std::optional<std::string>("org.example.mailer"));
  // An identifier given is kept.
  auto given = SHPDestinationPreset::initWithDictionaryRepresentation({{"type", 2}, {"app-id", "x.y"}});
  EXPECT_EQ(given->appBundleIdentifier(), std::optional<std::string>("x.y"));
}

TEST_F(DestinationPresetTest, MailIsTheRegisteredMailtoHandler) {
  // makeApp is needed here because registration as a mailto handler depends on the URL scheme
  // declared in Info.plist, which appBundle does not write.
  std::string mailer = makeApp("Mailer", "org.example.registered-mailer", {"mailto"});
  ASSERT_EQ(desktop::ApplicationRegistry::shared().registerApplication(mailer, true), 0);
  // A different identifier is stored on purpose: if the setting won over the registered handler,
  // the checks below would see org.example.setting.
  foundation::UserDefaults::standard().setObject(Value("org.example.setting"), kSHPDefaultMailApplicationKey);
  EXPECT_EQ(SHPDestinationPreset::defaultMailAppIdentifier(), "org.example.registered-mailer");
  // The bundle becomes a mail preset because its identifier equals that of the default mail
  // application. Any other application bundle would give type 3, as the viewer does in
  // PresetWithURLChoosesTheType.
  auto preset = SHPDestinationPreset::presetWithURL(dirURL(mailer));
  EXPECT_EQ(preset->type(), 2u);
  EXPECT_EQ(preset->appBundleIdentifier(), std::optional<std::string>("org.example.registered-mailer"));
}

TEST_F(DestinationPresetTest, ScansFolderIsPrivateToTheUser) {
  // The call also creates the folder, which the stat below depends on.
  Url url = SHPDestinationPreset::defaultDirectoryURL();
  EXPECT_EQ(url.path(), scans());
  struct stat st {};
  ASSERT_EQ(stat(url.path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // This looks at the parent of Scans, named after the effective user id. Its mode is what keeps
  // other users out of everything below it.
  ASSERT_EQ(stat((home_.root() + "/tmp/qx-" + std::to_string(geteuid())).c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions: 0700 is full access
  // for the owner and none for anybody else.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  // Left empty, it goes at the program's end; with a file in it, it stays.
  SHPDestinationPreset::removeDefaultDirectoryIfEmpty();
  EXPECT_FALSE(testsupport::fileExists(scans()));
  // Asked for again because the removal above deleted the folder, and the file written next needs
  // it.
  url = SHPDestinationPreset::defaultDirectoryURL();
  testsupport::writeFile(url.path() + "/Scan.pdf", "%PDF");
  SHPDestinationPreset::removeDefaultDirectoryIfEmpty();
  EXPECT_TRUE(testsupport::fileExists(url.path() + "/Scan.pdf"));

  // A private folder that others can enter is refused; scans then go to
  // the user's caches folder instead of a folder others control.
  chmod((home_.root() + "/tmp/qx-" + std::to_string(geteuid())).c_str(), 0777);
  EXPECT_EQ(SHPDestinationPreset::defaultDirectoryURL().path(), home_.cacheHome() + "/Scans");
}

TEST_F(DestinationPresetTest, PresetWithURLChoosesTheType) {
  // Must be set before the presets are made: no handler is registered in this test, so the setting
  // decides which of two otherwise equal bundles counts as the mailer.
  foundation::UserDefaults::standard().setObject(Value("org.example.mailer"), kSHPDefaultMailApplicationKey);
  std::string mailer = appBundle("Mailer", "org.example.mailer");
  std::string viewer = appBundle("Viewer", "org.example.viewer");
  std::string chosen = folder("Chosen");

  auto mail = SHPDestinationPreset::presetWithURL(dirURL(mailer));
  EXPECT_EQ(mail->type(), 2u);
  EXPECT_EQ(mail->appBundleIdentifier(), std::optional<std::string>("org.example.mailer"));
  EXPECT_EQ(mail->directory().path(), scans());

  auto app = SHPDestinationPreset::presetWithURL(dirURL(viewer));
  EXPECT_EQ(app->type(), 3u);
  EXPECT_EQ(app->appBundleIdentifier(), std::optional<std::string>("org.example.viewer"));

  auto dir = SHPDestinationPreset::presetWithURL(dirURL(chosen));
  EXPECT_EQ(dir->type(), 1u);
  EXPECT_EQ(dir->directory().path(), chosen);
  EXPECT_EQ(dir->destinationDirectoryType(), 0u);
  EXPECT_FALSE(dir->appBundleIdentifier());

  // Without a URL there is nothing to inspect, and the type falls back to 1, a folder.
  EXPECT_EQ(SHPDestinationPreset::destinationTypeForURL(std::nullopt), 1u);
  EXPECT_EQ(SHPDestinationPreset::openInQXScanPreset()->appBundleIdentifier(),
            std::optional<std::string>("com.qx.LumiroMac"));
}

TEST_F(DestinationPresetTest, OutsideASandboxTheFormHoldsPathAndType) {
  for (auto preset : {SHPDestinationPreset::saveToDefaultDirectoryPreset(), SHPDestinationPreset::sendByEmailPreset(),
                      SHPDestinationPreset::openInQXScanPreset()}) {
    Dictionary dict = preset->dictionaryRepresentation();
    // The path is written for mail and application presets as well, since they too have a
    // directory.
    EXPECT_EQ(dict.get("path").stringValue(), preset->directory().path());
    EXPECT_EQ(dict.get("type").integerValue(), preset->type());
    EXPECT_FALSE(dict.contains("bookmarks"));
    auto back = SHPDestinationPreset::initWithDictionaryRepresentation(dict);
    // Equality alone would only report false, so the description is added to show which field was
    // lost on the way.
    EXPECT_TRUE(back->isEqual(*preset)) << back->description();
  }
  // A folder preset has no application, so the key is left out instead of being stored with an
  // empty value.
  EXPECT_FALSE(SHPDestinationPreset::saveToDefaultDirectoryPreset()->dictionaryRepresentation().contains("app-id"));
}

TEST_F(DestinationPresetTest, SetDirectoryAndEquality) {
  std::string chosen = folder("Chosen");
  auto preset = std::make_shared<SHPDestinationPreset>();
  EXPECT_EQ(preset->destinationDirectoryType(), 1u);
  preset->setDirectory(dirURL(chosen));
  EXPECT_EQ(preset->destinationDirectoryType(), 0u);
  // Choosing Pictures by hand gives 1 again: the default is recognised by its path, not by how it
  // was set.
  preset->setDirectory(dirURL(pictures()));
  EXPECT_EQ(preset->destinationDirectoryType(), 1u);
  // Setting no folder also leads to Pictures, but with 2 instead of 1, so it is treated like a
  // folder that was lost.
  preset->setDirectory(std::nullopt);
  EXPECT_EQ(preset->directory().path(), pictures());
  EXPECT_EQ(preset->destinationDirectoryType(), 2u);

  // Only a carries a bookmark entry. It must still equal b, so bookmarks take no part in equality.
  SHPDestinationPreset a(dirURL(chosen), 1, std::nullopt, {{"x", Value(foundation::Data{1})}}, false);
  SHPDestinationPreset b(dirURL(chosen), 1, std::nullopt);
  // Same folder as a, but another type and an identifier, so sharing a folder does not make two
  // presets equal.
  SHPDestinationPreset c(dirURL(chosen), 3, std::string("p.q"));
  EXPECT_TRUE(a.isEqual(b));
  EXPECT_FALSE(a.isEqual(c));
  EXPECT_NE(a.description().find("directory: '" + chosen + "', type: '1', app-id: '(null)'"), std::string::npos);
}

TEST_F(DestinationPresetTest, InASandboxEachProgramKeepsItsOwnBookmark) {
  // Comes before any preset is made, because the dictionary form differs in a sandbox: bookmarks
  // take the place of the path.
  enterSandbox();
  std::string chosen = folder("Chosen");
  Dictionary stored;
  {
    // The inner scope destroys this preset before the access counts are taken, so that it cannot
    // add to them.
    auto fresh = SHPDestinationPreset::presetWithURL(dirURL(chosen));
    stored = fresh->dictionaryRepresentation();
  }
  EXPECT_FALSE(stored.contains("path"));
  const Dictionary* marks = stored.get("bookmarks").dictionary();
  ASSERT_TRUE(marks);
  // Bookmarks are keyed by the identifier of the program that made them, here that of the test
  // bundle.
  ASSERT_TRUE(marks->get(taskstest::kTestAppIdentifier).data());
  // Another program's bookmark stays beside ours.
  Dictionary withOther = stored;
  // A copy, since marks points into stored. Stored must keep only our own bookmark, as the stale
  // case further down uses it.
  Dictionary both = *marks;
  // These three bytes only have to come through unchanged. Restoring must pick our entry and leave
  // this one alone.
  both.set("com.qx.tolvane", Value(foundation::Data{1, 2, 3}));
  withOther.set("bookmarks", both);

  std::string folderPath = foundation::Url::fileURL(chosen).path();
  {
    auto restored = SHPDestinationPreset::initWithDictionaryRepresentation(withOther);
    EXPECT_EQ(restored->directory().path(), folderPath);
    EXPECT_TRUE(restored->isSecureAccessStarted());
    EXPECT_EQ(restored->destinationDirectoryType(), 0u);
    EXPECT_EQ(foundation::securityScopedAccessCount(folderPath), 1);
    // Access was started by this preset: the stored bookmarks come back unchanged.
    EXPECT_EQ(restored->dictionaryRepresentation(), withOther);
    {
      // The copy starts an access of its own, so the count goes from 1 to 2 and back to 1 when the
      // copy is destroyed. Each preset has to balance just what it started.
      auto copy = restored->copy();
      EXPECT_EQ(foundation::securityScopedAccessCount(folderPath), 2);
    }
    EXPECT_EQ(foundation::securityScopedAccessCount(folderPath), 1);
    // Moving to another folder gives up the access at once, without waiting for the preset to be
    // destroyed. The destructor must then not stop it a second time, so the count is still 0 after
    // the scope.
    restored->setDirectory(dirURL(pictures()));
    EXPECT_FALSE(restored->isSecureAccessStarted());
    EXPECT_EQ(foundation::securityScopedAccessCount(folderPath), 0);
  }
  EXPECT_EQ(foundation::securityScopedAccessCount(folderPath), 0);

  // A folder that went away leaves the bookmark unresolved: default folder, type 2.
  testsupport::run({"rm", "-rf", chosen});
  auto stale = SHPDestinationPreset::initWithDictionaryRepresentation(stored);
  EXPECT_EQ(stale->directory().path(), pictures());
  EXPECT_EQ(stale->destinationDirectoryType(), 2u);
  EXPECT_FALSE(stale->isSecureAccessStarted());
  // A path in the dictionary does not count in a sandbox.
  auto byPath = SHPDestinationPreset::initWithDictionaryRepresentation({{"path", folder("P")}, {"type", 1}});
  EXPECT_EQ(byPath->directory().path(), pictures());
  EXPECT_EQ(byPath->destinationDirectoryType(), 1u);
}

}  // namespace

// Which folders and application bundles take files of a type: fake
// applications with document types in a temporary folder, plain folders,
// packages and things that are no folder.
#include <gtest/gtest.h>

#include "lumiro/app/URLVerificationExtension.h"
#include "testsupport/testsupport.h"

namespace {

// An application bundle whose Info.plist holds the given
// CFBundleDocumentTypes entries (XML dictionaries).
std::string makeApplication(const testsupport::TempDir& dir, const std::string& name,
                            const std::string& documentTypes, bool flat = false) {
  std::string bundle = dir / name;
  // A flat bundle has its Info.plist at the top instead of in Contents. The test for Flat.bundle
  // needs this form to be recognised too.
  std::string contents = flat ? bundle : bundle + "/Contents";
  testsupport::makeDirectories(contents);
  // The document types go in as raw XML, so a test can pass several entries in a row or malformed
  // ones on purpose.
  testsupport::writeFile(contents + "/Info.plist",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>CFBundleIdentifier</key><string>com.example." + name + "</string>"
                         "<key>CFBundleDocumentTypes</key><array>" + documentTypes + "</array>"
                         "</dict></plist>\n");
  return bundle;
}

// Gives one document type with a single key and its list of values. Results can be joined with "+"
// to declare several types in one application.
std::string entry(const std::string& key, const std::vector<std::string>& values) {
  std::string out = "<dict><key>" + key + "</key><array>";
  for (const std::string& v : values) out += "<string>" + v + "</string>";
  return out + "</array></dict>";
}

bool applicable(const std::string& path, const std::string& type) {
  // The URL is built as that of a directory even for plain files and missing paths, so a refusal
  // has to come from looking at the disk.
  return sc_isApplicableDestinationForFileType(foundation::Url::fileURL(path, true), type);
}

TEST(URLVerification, ExtensionsContainFileType) {
  struct Case {
    // Letter case is ignored, but the rest must match in full: "tif" does not cover "tiff", and
    // "pdf " with its blank does not cover "pdf". "*" and "****" accept every type, while "**" is
    // no wildcard. An empty list accepts nothing.
    std::vector<std::string> list;
    std::string type;
    bool expected;
  } cases[] = {
      {{"tiff", "png"}, "PNG", true},  {{"TIFF"}, "tiff", true}, {{"tif"}, "tiff", false},
      {{"*"}, "anything", true},       {{"****"}, "pdf", true},  {{"**"}, "pdf", false},
      {{}, "pdf", false},              {{"pdf "}, "pdf", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sc_Extensions_containFileType(c.list, c.type), c.expected) << c.type;
}

TEST(URLVerification, ApplicationsByTheirDocumentTypes) {
  testsupport::TempDir dir;
  std::string byExtension = makeApplication(dir, "Viewer.app", entry("CFBundleTypeExtensions", {"jpg", "TIFF"}));
  std::string byOSType = makeApplication(dir, "Old.app", entry("CFBundleTypeOSTypes", {"****"}));
  // Two separate entries, and one that fits is enough: txt matches by extension, pdf by its MIME
  // type application/pdf, and png by neither.
  std::string byMime = makeApplication(dir, "Reader.app",
                                       entry("CFBundleTypeExtensions", {"txt"}) +
                                           entry("LSItemContentTypes", {"application/pdf"}));
  // A family pattern needs the extension to be turned into a MIME type first. png and jp2 give
  // image types and match, pdf belongs to another family, and an unknown extension has no type to
  // compare.
  std::string byFamily = makeApplication(dir, "Images.app", entry("LSItemContentTypes", {"image/*"}));
  std::string flat = makeApplication(dir, "Flat.bundle", entry("CFBundleTypeExtensions", {"png"}), true);
  // A string and an empty dictionary come before a well-formed entry, so reading has to go on past
  // both. The last entry matches no type asked for here.
  std::string odd = makeApplication(dir, "Odd.app", "<string>x</string><dict/>" + entry("LSItemContentTypes", {"x/y"}));
  struct Case {
    std::string app, type;
    bool expected;
  } cases[] = {
      {byExtension, "jpg", true},  {byExtension, "tiff", true}, {byExtension, "pdf", false},
      {byOSType, "pdf", true},     {byMime, "pdf", true},       {byMime, "txt", true},
      {byMime, "png", false},      {byFamily, "png", true},     {byFamily, "jp2", true},
      {byFamily, "pdf", false},    {byFamily, "unknownext", false},
      {flat, "png", true},         {flat, "jpg", false},
      {odd, "png", false},  // malformed entries are passed over; it is still an application
  };
  for (const Case& c : cases) EXPECT_EQ(applicable(c.app, c.type), c.expected) << c.app << " " << c.type;
}

TEST(URLVerification, FoldersPackagesAndNonFolders) {
  testsupport::TempDir dir;
  testsupport::makeDirectories(dir / "Plain");
  // The bundle has an Info.plist whose list of document types is empty, so it can be read but
  // offers nothing to match.
  testsupport::makeDirectories(dir / "Tool.app/Contents");
  testsupport::writeFile(dir / "Tool.app/Contents/Info.plist",
                         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                         "<key>CFBundleDocumentTypes</key><array/></dict></plist>");
  // There is no Info.plist at all here. The name alone has to keep this folder from counting as a
  // plain one, which would accept pdf.
  testsupport::makeDirectories(dir / "Kit.framework");
  // A plain folder holding a stray Info.plist stays a plain folder.
  testsupport::makeDirectories(dir / "Notes");
  // The file declares jpg only. Asking for pdf below therefore shows whether it was consulted: if
  // it were, the answer would be false.
  testsupport::writeFile(dir / "Notes/Info.plist",
                         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleDocumentTypes</key>"
                         "<array><dict><key>CFBundleTypeExtensions</key><array><string>jpg</string></array></dict>"
                         "</array></dict></plist>");
  testsupport::writeFile(dir / "file.pdf", "%PDF");
  // A plain folder takes files of whatever type, as nothing has to open them there; a package is
  // accepted only through the types it declares.
  EXPECT_TRUE(applicable(dir / "Plain", "pdf"));
  EXPECT_TRUE(applicable(dir / "Notes", "pdf"));
  EXPECT_FALSE(applicable(dir / "Tool.app", "pdf"));  // a package without document types
  EXPECT_FALSE(applicable(dir / "Kit.framework", "pdf"));
  EXPECT_FALSE(applicable(dir / "file.pdf", "pdf"));
  EXPECT_FALSE(applicable(dir / "missing", "pdf"));
  // A URL that is not a file URL is refused, even though its path "/" would name an existing
  // folder on disk.
  EXPECT_FALSE(sc_isApplicableDestinationForFileType(*foundation::Url::fromString("https://example.com/"), "pdf"));
}

}  // namespace

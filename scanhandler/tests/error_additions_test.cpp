// Handler errors: the mapping table, the texts with their folders, and the
// texts taken from a bundle's string table.
#include <gtest/gtest.h>

#include "foundation/property_list.h"
#include "scanhandler/SHErrorAdditions.h"
#include "scanhandler/detail/image_capture_errors.h"
#include "testsupport/testsupport.h"

using foundation::Error;

namespace {

// Checks three outcomes: the handler's code with the original error kept underneath, no error at
// all, and an error of the handler's own domain passed through as it is.
TEST(ScanHandlerError, MapsEveryDomainAndCode) {
  const std::string ic = shdetail::kImageCaptureErrorDomain;
  const std::string cocoa = foundation::kCocoaErrorDomain;
  struct Case {
    std::string domain;
    std::int64_t code;
    std::int64_t expected;  // 0: no error
  };
  // A code counts only together with its domain: -9924 becomes 6 in the image capture domain but 1
  // in an unknown one. In the same way 0 means no error only for image capture, while in the Cocoa
  // domain it gives the general code 1.
  const Case cases[] = {
      {ic, -9937, 6},  {ic, -9924, 6},  {ic, -9933, 0},     {ic, -9932, 0},     {ic, -9928, 4},
      {ic, -9927, 4},  {ic, -9923, 4},  {ic, -9926, 5},     {ic, -9925, 5},     {ic, -9999, 1},
      {ic, -1, 1},     {ic, 7, 1},      {ic, 0, 0},         {cocoa, 4, 8},      {cocoa, 513, 9},
      {cocoa, 640, 10}, {cocoa, 260, 1}, {cocoa, 0, 1},     {"POSIXErrorDomain", 28, 1},
      {"com.qx.other", -9924, 1},
  };
  for (const Case& c : cases) {
    Error in(c.domain, c.code);
    auto out = sd_errorForError(in);
    if (c.expected == 0) {
      EXPECT_FALSE(out) << c.domain << " " << c.code;
      continue;
    }
    ASSERT_TRUE(out) << c.domain << " " << c.code;
    EXPECT_TRUE(sd_isEqualToErrorWithDomain(*out, kSHErrorDomain, c.expected)) << c.domain << " " << c.code;
    ASSERT_TRUE(sd_underlyingError(*out));
    // The original domain and code must stay reachable, since several inputs share one mapped
    // code.
    EXPECT_TRUE(sd_underlyingError(*out)->is(c.domain, c.code));
  }
  Error own(kSHErrorDomain, 3, foundation::Dictionary{{foundation::kLocalizedDescriptionKey, "mine"}});
  auto same = sd_errorForError(own);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->localizedDescription(), "mine");
  // Wrapping the error again would have put the original underneath; an empty result shows that it
  // was passed through.
  EXPECT_FALSE(sd_underlyingError(*same));
}

TEST(ScanHandlerError, TextsOfTheCodes) {
  // The last two rows have no text of their own. They take the general text of code 1 but keep
  // their code, which the loop checks separately.
  const std::pair<std::int64_t, const char*> cases[] = {
      {1, "The scanner failed to complete the scan."},
      {2, "Document feeder is empty"},
      {3, "Scanner is offline"},
      {4, "Problems communicating with scanner"},
      {5, "Scanner is in use"},
      {6, "Scan canceled"},
      {7, "Installation Problem"},
      {11, "The scanner failed to complete the scan."},
      {-3, "The scanner failed to complete the scan."},
  };
  for (auto [code, text] : cases) {
    auto error = sd_errorWithCode(code);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), kSHErrorDomain);
    EXPECT_EQ(error->code(), code);
    EXPECT_EQ(error->localizedDescription(), text);
  }
  // Zero stands for success, so no error object is made for it.
  EXPECT_FALSE(sd_errorWithCode(0));
  EXPECT_EQ(sd_errorWithCode(2, std::string("given"))->localizedDescription(), "given");
  EXPECT_EQ(sd_errorForError(Error(shdetail::kImageCaptureErrorDomain, -9924))->localizedDescription(),
            "Scan canceled");
}

TEST(ScanHandlerError, FileErrorsNameTheFolder) {
  // The error carries the path of the file, while the texts name the folder: "/home/me/Scans/scan
  // 1.pdf" must appear as "/home/me/Scans".
  auto fileError = [](std::int64_t code) {
    return Error(foundation::kCocoaErrorDomain, code,
                 foundation::Dictionary{{foundation::kFilePathErrorKey, "/home/me/Scans/scan 1.pdf"}});
  };
  EXPECT_EQ(sd_errorForError(fileError(640))->localizedDescription(),
            "Disk \"/home/me/Scans\" is full. Try deleting items from \"/home/me/Scans\" or saving the image on "
            "another disk.");
  EXPECT_EQ(sd_errorForError(fileError(4))->localizedDescription(),
            "The scanned images could not be saved as \"/home/me/Scans\" doesn't exist.");
  EXPECT_EQ(sd_errorForError(fileError(513))->localizedDescription(),
            "The file(s) could not be saved as you do not have appropriate access privileges to \"/home/me/Scans\" "
            "folder. To view or change access privileges, open the folder's properties in your file manager.");
  // The folder-naming texts replace the file layer's own description, also
  // when the file error is the cause of another layer's failure (the output
  // framework's write errors carry it underneath).
  Error described(foundation::kCocoaErrorDomain, 640,
                  foundation::Dictionary{{foundation::kLocalizedDescriptionKey, "No space left"},
                                         {foundation::kFilePathErrorKey, "/mnt/full/Scan.tiff"}},
                  std::make_shared<Error>(Error::posix(28, "/mnt/full/Scan.tiff")));
  auto mapped = sd_errorForError(described);
  // Code 640 decides here, although the error has a description and a POSIX cause of its own.
  EXPECT_EQ(mapped->code(), 10);
  EXPECT_NE(mapped->localizedDescription().find("Disk \"/mnt/full\" is full."), std::string::npos);
  Error output("SOMOutputErrorDomain", 2003, foundation::Dictionary{{foundation::kLocalizedDescriptionKey, "write failed"}},
               std::make_shared<Error>(described));
  mapped = sd_errorForError(output);
  // The outer domain is not in the table, so the code comes from the file error beneath it: 640
  // gives 10 instead of the general 1.
  EXPECT_EQ(mapped->code(), 10);
  ASSERT_TRUE(mapped->underlyingError());
  // The underlying error is the file error that decided the mapping, not the output error that was
  // passed in.
  EXPECT_EQ(mapped->underlyingError()->code(), 640);
  Error unrelated("SOMOutputErrorDomain", 2003, {}, std::make_shared<Error>(Error::posix(5)));
  // A cause alone is not enough: a POSIX error underneath is not a file-layer error, so the
  // general code remains.
  EXPECT_EQ(sd_errorForError(unrelated)->code(), 1);
  // A description given to the maker wins over every other.
  EXPECT_EQ(sd_errorWithCode(10, &described, std::string("explicit"), nullptr)->localizedDescription(), "explicit");
}

TEST(ScanHandlerError, TextsComeFromTheBundleAndAreKeptPerIdentifier) {
  testsupport::TempDir dir;
  // The texts are kept per bundle identifier, so this bundle has one of its own and does not meet
  // texts stored for another.
  const std::string bundlePath = dir / "Localized.bundle";
  testsupport::makeDirectories(bundlePath + "/Contents/Resources");
  ASSERT_TRUE(foundation::writePropertyListFile(
      bundlePath + "/Contents/Info.plist",
      foundation::Dictionary{{"CFBundleIdentifier", "com.qx.test.scanhandler-errors"}}));
  // The keys are the English texts themselves, and a key must match its text exactly, quotes and
  // placeholders included. Only two are translated, so that the fall back to the key can be
  // checked too.
  testsupport::writeFile(bundlePath + "/Contents/Resources/Localizable.strings",
                         "\"Scan canceled\" = \"Scan abgebrochen\";\n"
                         "\"Disk \\\"%@\\\" is full. Try deleting items from \\\"%@\\\" or saving the image on another "
                         "disk.\" = \"Disk %@ full (%@)\";\n");
  auto bundle = foundation::Bundle::bundleWithPath(bundlePath);
  ASSERT_TRUE(bundle);

  EXPECT_EQ(sd_errorWithCode(6, bundle)->localizedDescription(), "Scan abgebrochen");
  EXPECT_EQ(sd_errorWithCode(5, bundle)->localizedDescription(), "Scanner is in use");  // no translation: the key
  auto cached = descriptionMap();
  // Checked first because the index operator used below would insert an empty entry for a missing
  // identifier.
  ASSERT_TRUE(cached.count("com.qx.test.scanhandler-errors"));
  EXPECT_EQ(cached["com.qx.test.scanhandler-errors"][6], "Scan abgebrochen");
  // Only codes 6 and 5 have been asked for, yet seven texts are stored: the first request fills
  // the table for the whole bundle.
  EXPECT_EQ(cached["com.qx.test.scanhandler-errors"].size(), 7u);

  Error full(foundation::kCocoaErrorDomain, 640, foundation::Dictionary{{foundation::kFilePathErrorKey, "/v/x.tif"}});
  // The translated text has two placeholders as well, and both receive the folder: "/v/x.tif"
  // gives "/v" twice.
  EXPECT_EQ(sd_errorForError(full, bundle)->localizedDescription(), "Disk /v full (/v)");
  // Codes outside the table take the main bundle's text.
  EXPECT_EQ(sd_localizedDescriptionForErrorCode(42, nullptr, bundle), "The scanner failed to complete the scan.");
}

}  // namespace

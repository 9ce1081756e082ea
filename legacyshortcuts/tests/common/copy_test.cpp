// Copying a device's workflows into its folder: which entries of Veskit 3's
// folder are copied, edited copies kept, the fallback source, a model
// without information, device folder names that cannot leave the shortcuts
// folder, and the errors of the copy step.
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/date.h"
#include "foundation/file_manager.h"
#include "legacyshortcuts/KWBDeviceWorkflowsManager.h"
#include "legacyshortcuts/KWBErrors.h"
#include "legacyshortcuts/SSFInterfaceObject.h"
#include "legacyshortcuts/tests/shortcuts_test_support.h"

using foundation::Dictionary;

namespace {

class CopyTest : public kwb_test::ShortcutsTest {
 protected:
  std::shared_ptr<KWBDeviceWorkflowsManager> manager(const std::string& model, const std::string& serial,
                                                     foundation::Error* error = nullptr) {
    return KWBDeviceWorkflowsManager::initWithDeviceURI(std::string("qxsim://dev"), model, serial, std::string("USB"),
                                                        error);
  }
  foundation::Date modified(const std::string& path) const {
    return foundation::FileManager::defaultManager().attributesOfItem(path)->modificationDate;
  }
};

TEST_F(CopyTest, TheModelsWorkflowsAreCopiedAndNothingElse) {
  const std::string source = veskitWorkflows();
  for (const char* name : {"Scan to File.workflow", "Scan to E-mail.workflow", "Scan to Text.workflow",
                           ".Scan to File.workflow", "Copy to Printer.workflow.bak"})
    kwb_test::makeWorkflowPackage(source + "/" + name);
  kwb_test::makeApplication(source + "/Copy to Printer.app", "exit 0");
  testsupport::writeFile(source + "/Scan to File.txt", "notes");

  foundation::Error error;
  auto fenwick = manager("QX Fenwick 300", "F300-1", &error);
  ASSERT_TRUE(fenwick);
  EXPECT_TRUE(error.domain().empty()) << error.description();
  const std::string folder = shortcutsFolder() + "/QX Fenwick 300#F300-1";
  EXPECT_EQ(fenwick->copiedWorkflowsPath(), folder);
  // Scan to Text belongs to another model; the application stands for the
  // model's "Copy to Printer" workflow.
  EXPECT_EQ(namesIn(folder),
            (std::vector<std::string>{"Copy to Printer.app", "Scan to E-mail.workflow", "Scan to File.workflow"}));
  EXPECT_TRUE(testsupport::fileExists(folder + "/Scan to File.workflow/Contents/document.wflow")) << "whole packages";
  EXPECT_TRUE(foundation::FileManager::defaultManager().isExecutableFile(folder + "/Copy to Printer.app/Contents/MacOS/run"));
}

TEST_F(CopyTest, AnEditedCopyIsKeptAndTouched) {
  kwb_test::makeWorkflowPackage(veskitWorkflows() + "/Scan to File.workflow", "com.qx.original");
  ASSERT_TRUE(manager("QX Ossa 2200", "O1"));
  const std::string copy = shortcutsFolder() + "/QX Ossa 2200#O1/Scan to File.workflow";
  kwb_test::makeWorkflowPackage(copy, "com.qx.edited");
  const foundation::Date past = foundation::Date::now().addingTimeInterval(-3600);
  ASSERT_TRUE(foundation::FileManager::defaultManager().setModificationDate(copy, past));

  ASSERT_TRUE(manager("QX Ossa 2200", "O1"));
  EXPECT_NE(testsupport::readFile(copy + "/Contents/Info.plist").find("com.qx.edited"), std::string::npos);
  EXPECT_GT(modified(copy).timeIntervalSince(past), 3000);
}

TEST_F(CopyTest, TheFallbackSourceServesWhenVeskitHasNoWorkflowsFolder) {
  kwb_test::makeWorkflowPackage(system(kwb_test::kFallbackWorkflows) + "/Scan to Text.workflow");
  ASSERT_TRUE(manager("QX Ossa 2200", "O2"));
  EXPECT_EQ(namesIn(shortcutsFolder() + "/QX Ossa 2200#O2"), (std::vector<std::string>{"Scan to Text.workflow"}));
  // Once Veskit's own folder exists it wins, even empty.
  testsupport::makeDirectories(veskitWorkflows());
  ASSERT_TRUE(manager("QX Ossa 2200", "O3"));
  EXPECT_TRUE(namesIn(shortcutsFolder() + "/QX Ossa 2200#O3").empty());
}

TEST_F(CopyTest, AModelWithoutInformationCopiesNothing) {
  kwb_test::makeWorkflowPackage(veskitWorkflows() + "/Scan to File.workflow");
  auto& shared = SSFInterfaceObject::sharedSSFInterfaceObject();
  ASSERT_TRUE(manager("QX Fenwick 300", "A"));
  ASSERT_TRUE(shared.scanShortcutsInfoDic());
  ASSERT_TRUE(manager("QX Unknown 1", "B"));
  EXPECT_FALSE(shared.scanShortcutsInfoDic()) << "not the previous model's information";
  EXPECT_TRUE(namesIn(shortcutsFolder() + "/QX Unknown 1#B").empty());
}

TEST_F(CopyTest, DeviceFolderNamesStayOneComponent) {
  struct Case {
    std::string model, serial;
    std::optional<std::string> name;
  } cases[] = {
      {"QX Fenwick 300", "../../x", "QX Fenwick 300#.._.._x"},
      {"QX/../..", "S1", "QX_.._..#S1"},
      {"..", "..", "..#.."},
      {std::string("QX\0Z", 4), "S", "QX_Z#S"},
      {std::string(200, 'm'), std::string(54, 's'), std::string(200, 'm') + "#" + std::string(54, 's')},
      {std::string(200, 'm'), std::string(55, 's'), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(KWBDeviceFolderName(c.model, c.serial), c.name) << c.model << " " << c.serial;

  kwb_test::makeWorkflowPackage(veskitWorkflows() + "/Scan to File.workflow");
  for (const auto& [model, serial] : std::vector<std::pair<std::string, std::string>>{
           {"QX Fenwick 300", "../../x"}, {"QX Fenwick 300", "/"}, {"A/B", "../x"}}) {
    auto device = manager(model, serial);
    ASSERT_TRUE(device) << model << serial;
    const std::filesystem::path folder(device->copiedWorkflowsPath());
    EXPECT_EQ(folder.parent_path(), shortcutsFolder()) << folder;
    EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
  }
  EXPECT_EQ(namesIn(home.dataHome() + "/Orvan-Kovash"), (std::vector<std::string>{"ScanShortcuts"}));
  EXPECT_FALSE(std::filesystem::exists(home.dataHome() + "/x"));

  foundation::Error error;
  EXPECT_FALSE(manager(std::string(300, 'm'), "S", &error)) << "a name over 255 bytes makes no manager";
  EXPECT_TRUE(error.is(KWBErrorDomain, kKWBCreateFailedError));
}

TEST_F(CopyTest, MissingDeviceInformationMakesNoManager) {
  const std::optional<std::string> some("x"), none;
  for (int missing = 0; missing < 4; ++missing) {
    foundation::Error error;
    EXPECT_FALSE(KWBDeviceWorkflowsManager::initWithDeviceURI(missing == 0 ? none : some, missing == 1 ? none : some,
                                                              missing == 2 ? none : some, missing == 3 ? none : some,
                                                              &error));
    EXPECT_TRUE(error.is(KWBErrorDomain, kKWBCreateFailedError));
    EXPECT_EQ(error.userInfo().get(KWBErrorTitle).toValue().stringValue(), "The shortcuts cannot be set up");
    EXPECT_FALSE(error.userInfo().get(KWBErrorDesc).toValue().stringValue().empty());
  }
  EXPECT_FALSE(testsupport::fileExists(shortcutsFolder()));
}

TEST_F(CopyTest, FolderAndCopyFailuresEndTheCopyStep) {
  // A file where the maker's folder belongs: the folder cannot be made.
  kwb_test::makeWorkflowPackage(veskitWorkflows() + "/Scan to File.workflow");
  testsupport::makeDirectories(home.dataHome());
  testsupport::writeFile(home.dataHome() + "/Orvan-Kovash", "in the way");
  foundation::Error error;
  auto device = manager("QX Fenwick 300", "F", &error);
  ASSERT_TRUE(device) << "the manager is made all the same";
  // The file system's own code, without texts (only 512 and 513 have some).
  EXPECT_TRUE(error.is(KWBErrorDomain, foundation::kFileWriteFileExistsError)) << error.description();
  EXPECT_TRUE(error.userInfo().empty());
  EXPECT_TRUE(namesIn(device->copiedWorkflowsPath()).empty());

  // How file-system failures are reported, and the folder in the 513 text.
  const foundation::Error unknown(foundation::kCocoaErrorDomain, foundation::kFileWriteUnknownError);
  for (bool creatingFolder : {true, false}) {
    auto reported = KWBCopyStepError(unknown, "/f", creatingFolder);
    EXPECT_TRUE(reported.is(KWBErrorDomain, foundation::kFileWriteUnknownError));
    EXPECT_EQ(reported.userInfo().get(KWBErrorTitle).toValue().stringValue(), "Error");
    EXPECT_EQ(reported.userInfo().get(KWBErrorDesc).toValue().stringValue(),
              "An unknown error occurred while the shortcuts were copied.");
  }
  const foundation::Error denied(foundation::kCocoaErrorDomain, foundation::kFileWriteNoPermissionError);
  auto folderError = KWBCopyStepError(denied, "/home/a/100% sure %d", true);
  EXPECT_EQ(folderError.code(), foundation::kFileWriteNoPermissionError);
  EXPECT_EQ(folderError.userInfo().get(KWBErrorDesc).toValue().stringValue(),
            "You do not have permission to create the folder “/home/a/100% sure %d”.");
  EXPECT_EQ(folderError.userInfo().get(KWBErrorTitle).toValue().stringValue(), "The shortcuts folder cannot be created");
  EXPECT_TRUE(KWBCopyStepError(denied, "/f", false).userInfo().empty()) << "513 from a copy has no texts";
  const foundation::Error full(foundation::kCocoaErrorDomain, foundation::kFileWriteOutOfSpaceError);
  EXPECT_TRUE(KWBCopyStepError(full, "/f", true).userInfo().empty());
  EXPECT_EQ(KWBFormatWithValue("%d of %@ and %@", "/p"), "%d of /p and %@");
  EXPECT_EQ(KWBFormatWithValue("no placeholder", "/p"), "no placeholder");
}

TEST_F(CopyTest, CreateDirectoryTakesWhatIsThere) {
  EXPECT_FALSE(KWBDeviceWorkflowsManager::createDirectory(std::nullopt));
  EXPECT_FALSE(KWBDeviceWorkflowsManager::createDirectory(std::string()));
  testsupport::writeFile(home.root() + "/file", "x");
  EXPECT_TRUE(KWBDeviceWorkflowsManager::createDirectory(home.root() + "/file"));
  EXPECT_TRUE(KWBDeviceWorkflowsManager::createDirectory(home.root() + "/a/b/c"));
  EXPECT_TRUE(std::filesystem::is_directory(home.root() + "/a/b/c"));
}

}  // namespace

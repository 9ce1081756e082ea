// Configure and test requests handed to Tolvane: the exact action URLs a
// Tolvane stand-in (a real second process in the test bundle's Helpers)
// receives, the task file it writes back, validation of a vanished folder,
// and the errors when Tolvane cannot be reached or the folder not bookmarked.
#include <signal.h>

#include "desktop/running_applications.h"
#include "foundation/property_list.h"
#include "lumiro/app/SCScanWorkflow.h"
#include "lumiro/pages/StringAdditions.h"
#include "lumiro/pages/URLAdditions.h"
#include "scancapture/SCPScanDevice.h"
#include "task_test_support.h"

using foundation::Dictionary;
using foundation::Error;

namespace {

const char* kDevicePart = "qxevent://usb%3A%2F%2FQX%2FModel5%3Fserial%3DSN1/ScanToFile";

class HandOffTest : public taskstest::TaskEnvironment {
 protected:
  void SetUp() override {
    TaskEnvironment::SetUp();
    record_ = home_.root() + "/record.txt";
    // Set before any hand-off, because a new process takes over the environment as it is when it
    // starts.
    recordEnv_ = std::make_unique<testsupport::ScopedEnv>("QX_STANDIN_RECORD", record_);
    idleEnv_ = std::make_unique<testsupport::ScopedEnv>("QX_STANDIN_IDLE", "5");
  }
  void TearDown() override {
    for (const auto& app : desktop::runningApplicationsWithBundleIdentifier("com.qx.tolvane"))
      ::kill(app.processIdentifier, SIGTERM);
    TaskEnvironment::TearDown();
  }
  // Every call builds a new device and a new workflow with the same URI, model and serial number.
  // Two calls therefore lead to the same task file, which the validation test uses to open a saved
  // task again.
  std::shared_ptr<SCScanWorkflow> task() {
    auto d = SCPScanDevice::create();
    d->setUri("usb://QX/Model5?serial=SN1");
    d->setModelName(std::string("QX Model 5"));
    d->setSerialNumber(std::string("SN1"));
    return SCScanWorkflow::workflowWithActionID("ScanToFile", "NameScanToFile", d);
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    if (!testsupport::fileExists(record_)) return out;
    for (const std::string& l : foundation::split(testsupport::readFile(record_), "\n"))
      if (!l.empty()) out.push_back(l);
    return out;
  }
  // The first recorded line that begins with prefix, waiting for it a while.
  std::string waitForLine(const std::string& prefix) {
    // Stays empty when ten seconds pass without a match, so the caller's comparison fails with the
    // expected text shown instead of hanging.
    std::string found;
    testsupport::waitUntil(
        [&] {
          for (const std::string& l : lines())
            if (foundation::hasPrefix(l, prefix)) {
              found = l;
              return true;
            }
          return false;
        },
        std::chrono::seconds(10));
    return found;
  }
  static std::string escaped(const std::string& text) {
    // Characters such as "&", "=" and "+" in the bookmark text would otherwise be read as part of
    // the query's own syntax.
    return *sd_stringByAddingPercentEscapesUsingEncoding(text, ";/?:@&=+,$#");
  }

  std::string record_;
  // Held as members so that the variables last through TearDown and are put back when the fixture
  // is destroyed.
  std::unique_ptr<testsupport::ScopedEnv> recordEnv_, idleEnv_;
};

TEST_F(HandOffTest, ConfigureWithTheDefaultFolderSendsThreeParameters) {
  auto t = task();
  Error error;
  ASSERT_TRUE(t->saveWorkflowAndConfigureError(&error)) << error.description();
  // The whole line is compared, so the order of the parameters counts too, and a bookmark sent for
  // the default folder would fail the test.
  EXPECT_EQ(waitForLine("url "),
            std::string("url ") + kDevicePart + "?configure=yes&model-name=QX%20Model%205&serial-number=SN1");
  // Tolvane's side read the task of that device and wrote it again.
  std::string configured = waitForLine("configured ");
  EXPECT_EQ(configured, "configured yes " + t->customWorkflowURL()->path() + " " + pictures());
}

TEST_F(HandOffTest, ConfigureWithAChosenFolderSendsItsBookmark) {
  auto t = task();
  std::string chosen = folder("Chosen");
  t->setDestinationPreset(SHPDestinationPreset::presetWithURL(dirURL(chosen)));
  ASSERT_TRUE(t->saveWorkflowAndConfigureError());
  // Made here a second time from the same folder, so the test needs bookmark data that comes out
  // equal for equal folders.
  std::string bookmarkText = *sd_stringBySerializingData(foundation::Value(*sd_bookmarkData(dirURL(chosen))));
  EXPECT_EQ(waitForLine("url "), std::string("url ") + kDevicePart + "?bookmark=" + escaped(bookmarkText) +
                                     "&configure=yes&model-name=QX%20Model%205&serial-number=SN1");
  EXPECT_EQ(waitForLine("configured "), "configured yes " + t->customWorkflowURL()->path() + " " + chosen);
  auto plist = foundation::readPropertyListFile(t->customWorkflowURL()->path());
  ASSERT_TRUE(plist);
  EXPECT_EQ((*plist)["DestinationPreset"]["path"].stringValue(), chosen);
  EXPECT_EQ((*plist)["DestinationPreset"]["type"].integerValue(), 1);
}

TEST_F(HandOffTest, TestSendsOnlyTestMode) {
  auto t = task();
  ASSERT_TRUE(t->executeError());
  EXPECT_EQ(waitForLine("url "), std::string("url ") + kDevicePart + "?test-mode=yes");
}

TEST_F(HandOffTest, ValidateStoresTheDefaultFolderForAVanishedOne) {
  auto t = task();
  std::string chosen = folder("Gone");
  t->setDestinationPreset(SHPDestinationPreset::presetWithURL(dirURL(chosen)));
  // Saved while the folder still exists. Removing it afterwards leaves a task file that names a
  // folder which is gone.
  ASSERT_TRUE(t->saveWorkflowError());
  testsupport::run({"rmdir", chosen});

  // A new object, as in a later session: it can learn of the lost folder only from the task file.
  auto editing = task();
  ASSERT_TRUE(editing->prepareForEditingError());
  EXPECT_TRUE(editing->isModified());
  EXPECT_EQ(waitForLine("url "),
            std::string("url ") + kDevicePart + "?configure=yes&model-name=QX%20Model%205&serial-number=SN1");
  auto plist = foundation::readPropertyListFile(t->customWorkflowURL()->path());
  EXPECT_EQ((*plist)["DestinationPreset"]["path"].stringValue(), pictures());
  EXPECT_EQ(editing->destinationPreset()->destinationDirectoryType(), 1u);

  // A folder that is still there changes nothing on disk.
  auto again = task();
  // Taken before the call and compared as bytes, so even rewriting the file with its entries in
  // another order would be noticed.
  std::string before = testsupport::readFile(t->customWorkflowURL()->path());
  ASSERT_TRUE(again->prepareForEditingError());
  EXPECT_EQ(testsupport::readFile(t->customWorkflowURL()->path()), before);
}

TEST_F(HandOffTest, AFolderThatCannotBeBookmarkedIsReported) {
  auto t = task();
  std::string chosen = folder("Fleeting");
  t->setDestinationPreset(SHPDestinationPreset::presetWithURL(dirURL(chosen)));
  // Removed after the preset was made but before saving, so that the bookmark is what fails. The
  // task file is written earlier in the same call, which is why the task still counts as
  // installed.
  testsupport::run({"rmdir", chosen});
  Error error;
  EXPECT_FALSE(t->saveWorkflowAndConfigureError(&error));
  EXPECT_EQ(error.code(), 4);
  EXPECT_EQ(error.userInfo().get(SCErrorTitle).stringValue(), "Cannot configure scan task");
  EXPECT_EQ(error.localizedDescription(),
            "There was an error configuring the \"Scan to File\" scan task. Please contact technical support.");
  EXPECT_TRUE(t->isInstalled());  // the task file itself is written
}

TEST_F(HandOffTest, WithoutTolvaneTheHandOffFails) {
  auto t = task();
  ASSERT_TRUE(t->saveWorkflowError());
  std::string bare = home_.root() + "/Bare.app";
  // This bundle holds nothing but an Info.plist, so there is no Contents/Helpers/Tolvane.app in it
  // to start.
  testsupport::writeFile(bare + "/Contents/Info.plist",
                         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                         "<string>com.qx.test.bare</string></dict></plist>");
  foundation::Bundle::setMainBundleForTesting(foundation::Bundle::bundleWithPath(bare));
  Error testError, configureError;
  bool tested = t->executeError(&testError);
  bool configured = t->saveWorkflowAndConfigureError(&configureError);
  // Put back before the first check. useTestBundle sets the main bundle just once per process, so
  // later tests would otherwise run with the bare one.
  foundation::Bundle::setMainBundleForTesting(foundation::Bundle::bundleWithPath(QX_TASKS_TEST_APP));
  EXPECT_FALSE(tested);
  EXPECT_EQ(testError.code(), 4);
  EXPECT_EQ(testError.userInfo().get(SCErrorTitle).stringValue(), "ERROR_TESTING_SHORTCUT_TITLE");
  EXPECT_FALSE(configured);
  EXPECT_EQ(configureError.code(), 4);
  // No waiting is needed here, since both calls have already returned with a failure.
  EXPECT_TRUE(lines().empty());
}

}  // namespace

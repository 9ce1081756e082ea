// Shortcut workflows: merged parameters and their observers, the parameters
// file (its key, its content, and what leaves it alone), the Automator
// check with its ".app" sibling, and launches of other kinds of items.
#include <gtest/gtest.h>

#include "foundation/property_list.h"
#include "legacyshortcuts/KWBErrors.h"
#include "legacyshortcuts/QXScanWorkflow.h"
#include "legacyshortcuts/tests/shortcuts_test_support.h"

using foundation::Dictionary;
using foundation::Value;

namespace {

// Drives workflow objects against packages, applications and broken directories made under the
// fixture's home, and checks what lands in the one parameters file there. A workflow gathers
// parameters in memory and writes them out through sendParameters or as part of a launch. A write
// replaces the whole file, so within a test the order of the sends decides what is read back.
class WorkflowTest : public kwb_test::ShortcutsTest {
 protected:
  std::string parametersFile() const { return home.configHome() + "/com.qx.workflow.scanparameters.plist"; }
  // A file that does not read and one whose root is no dictionary both give nullopt, so comparing
  // the result with an expected dictionary fails cleanly.
  std::optional<Dictionary> parametersWritten() const {
    auto value = foundation::readPropertyListFile(parametersFile());
    if (!value || !value->dictionary()) return std::nullopt;
    return *value->dictionary();
  }
};

TEST_F(WorkflowTest, ParametersMergeAndTheirObserversAreTold) {
  // A path is required. The workflow below gets a path at which this test creates no package, so
  // making the object does not depend on the package being there.
  EXPECT_FALSE(QXScanWorkflow::initWithPath(std::nullopt, std::string("id")));
  auto workflow = QXScanWorkflow::initWithPath(home.root() + "/Scan to File.workflow", std::string("Scan to File"));
  ASSERT_TRUE(workflow);
  EXPECT_TRUE(workflow->parameters().empty());
  int told = 0;
  auto observation = workflow->observe("parameters", foundation::ObservingOptions::New,
                                       [&](const foundation::KeyValueChange&) { ++told; });
  workflow->setParameters(Dictionary{{"a", 1}, {"b", 2}});
  // Merging goes key by key: a stays 1, b goes from 2 to 3 and c is added. The nullopt on the next
  // line neither clears nor changes anything.
  workflow->setParameters(Dictionary{{"b", 3}, {"c", 4}});
  workflow->setParameters(std::nullopt);
  EXPECT_EQ(workflow->parameters(), (Dictionary{{"a", 1}, {"b", 3}, {"c", 4}}));
  // Device URI and model name live in the same dictionary as the other parameters, so they are
  // written to the file along with them.
  workflow->setDeviceURI(std::string("qxsim://d"));
  workflow->setModelName(std::string("QX Fenwick 300"));
  EXPECT_EQ(workflow->parameters().get("deviceURI").stringValue(), "qxsim://d");
  EXPECT_EQ(workflow->parameters().get("modelName").stringValue(), "QX Fenwick 300");
  // For these setters nullopt means removal: the key disappears instead of staying with an empty
  // value.
  workflow->setDeviceURI(std::nullopt);
  EXPECT_FALSE(workflow->parameters().find("deviceURI"));
  // Six setter calls follow the registration and five are reported. The setParameters call with
  // nullopt is the one that leaves the dictionary as it was.
  EXPECT_EQ(told, 5);
  EXPECT_EQ(workflow->displayName(), "Scan to File");
  const std::string text = workflow->description();
  // Finding the text at position 0 makes this a prefix check; the printed parameters after it are
  // not compared.
  EXPECT_EQ(text.rfind("\nPath: " + home.root() + "/Scan to File.workflow\nID: Scan to File\nParameters: ", 0), 0u)
      << text;
}

// The entry's key is the package's bundle identifier, or WorkflowDeviceInformation when the
// package has none.
TEST_F(WorkflowTest, TheParametersFileHoldsOneEntryUnderTheWorkflowsIdentifier) {
  const std::string withIdentifier = home.root() + "/A.workflow", without = home.root() + "/B.workflow";
  kwb_test::makeWorkflowPackage(withIdentifier, "com.qx.workflow.a");
  kwb_test::makeWorkflowPackage(without, "");
  auto a = QXScanWorkflow::initWithPath(withIdentifier, std::string("A"));
  a->setParameters(Dictionary{{"scanPlexMode", "Duplex"}, {"scan-next-page-timeout", 60.0}});
  a->sendParameters();
  EXPECT_EQ(parametersWritten(),
            (Dictionary{{"com.qx.workflow.a", Dictionary{{"scanPlexMode", "Duplex"}, {"scan-next-page-timeout", 60.0}}}}));
  // The dictionary comparison above does not tell which format was written, so the raw text is
  // searched for the XML declaration.
  EXPECT_NE(testsupport::readFile(parametersFile()).find("<?xml"), std::string::npos) << "an XML property list";

  auto b = QXScanWorkflow::initWithPath(without, std::string("B"));
  // No parameters have been set on b yet, so this send writes nothing and the entry of a survives.
  b->sendParameters();
  EXPECT_TRUE(parametersWritten()->find("com.qx.workflow.a")) << "empty parameters leave the file";
  b->setParameters(Dictionary{{"k", "v"}});
  b->sendParameters();
  // Comparing the whole dictionary shows that the entry of a is gone: a send does not add to what
  // the file held.
  EXPECT_EQ(parametersWritten(), (Dictionary{{"WorkflowDeviceInformation", Dictionary{{"k", "v"}}}}));

  // No bundle there, or one whose information does not read: no write.
  for (const std::string& path : {home.root() + "/Missing.workflow", home.root() + "/Broken.workflow"}) {
    // This is written on both passes and concerns the second path; nothing is ever created at
    // Missing.workflow.
    testsupport::writeFile(home.root() + "/Broken.workflow/Contents/Info.plist", "garbage");
    auto other = QXScanWorkflow::initWithPath(path, std::string("X"));
    other->setParameters(Dictionary{{"other", true}});
    other->sendParameters();
    EXPECT_TRUE(parametersWritten()->find("WorkflowDeviceInformation")) << path;
  }
}

TEST_F(WorkflowTest, TheAutomatorCheckAdoptsTheApplicationSibling) {
  kwb_test::makeWorkflowPackage(home.root() + "/Real.workflow");
  testsupport::writeFile(home.root() + "/Sibling.app/Contents/document.wflow",
                         *foundation::writeXMLPropertyListString(Dictionary{{"actions", foundation::Array{}}}));
  testsupport::writeFile(home.root() + "/Odd.workflow/Contents/document.wflow", "<plist><array/></plist>");
  // The check looks for a dictionary in Contents/document.wflow, so Odd, with an array there, is
  // refused. For Sibling.workflow, which does not exist, the path ends as Sibling.app; the refused
  // rows keep their path.
  struct Case {
    std::string path;
    bool automator;
    std::string pathAfter;
  } cases[] = {
      {home.root() + "/Real.workflow", true, home.root() + "/Real.workflow"},
      {home.root() + "/Sibling.workflow", true, home.root() + "/Sibling.app"},
      {home.root() + "/Odd.workflow", false, home.root() + "/Odd.workflow"},
      {home.root() + "/None.workflow", false, home.root() + "/None.workflow"},
  };
  for (const Case& c : cases) {
    auto workflow = QXScanWorkflow::initWithPath(c.path, std::string("id"));
    // The check itself may change the path, so path() is compared after it and not before.
    EXPECT_EQ(workflow->isAutomatorWorkflow(), c.automator) << c.path;
    EXPECT_EQ(workflow->path(), c.pathAfter);
  }
}

TEST_F(WorkflowTest, OtherKindsOfItemsAreNotLaunched) {
  testsupport::makeDirectories(home.root() + "/Shortcut.folder/Contents");
  testsupport::writeFile(home.root() + "/Shortcut.folder/Contents/Info.plist",
                         *foundation::writeXMLPropertyListString(Dictionary{{"CFBundleIdentifier", "com.qx.f"}}));
  auto workflow = QXScanWorkflow::initWithPath(home.root() + "/Shortcut.folder", std::string("id"));
  workflow->setParameters(Dictionary{{"k", "v"}});
  auto error = workflow->executeWithFiles();
  ASSERT_TRUE(error);
  // The refusal is a Cocoa error with code -1 and no user info, so a caller gets no text to show
  // from it.
  EXPECT_TRUE(error->is(foundation::kCocoaErrorDomain, -1));
  EXPECT_TRUE(error->userInfo().empty());
  // A launch that fails has therefore already replaced the parameters file.
  EXPECT_EQ(parametersWritten(), (Dictionary{{"com.qx.f", Dictionary{{"k", "v"}}}})) << "written before the launch";
  // The extension is that of an application, yet a missing one ends in the same error as an item
  // of another kind.
  auto missingApp = QXScanWorkflow::initWithPath(home.root() + "/Missing.app", std::string("id"));
  EXPECT_TRUE(missingApp->executeWithFiles()->is(foundation::kCocoaErrorDomain, -1));
}

}  // namespace

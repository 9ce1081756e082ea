// Task folders: the app-group layout, device folder names with the "QX "
// rule and unsafe names, the resource tables, and the migration of old task
// folders.
#include <algorithm>

#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "foundation/standard_paths.h"
#include "foundation/strings.h"
#include "lumiro/app/SCScanWorkflow.h"
#include "task_test_support.h"

namespace {

// The expected paths are put together from the temporary home instead of being asked of
// SCScanWorkflow, so a change of the folder layout shows up as a failure here.
class LocationsTest : public taskstest::TaskEnvironment {
 protected:
  std::string groupSupport() const {
    return home_.dataHome() + "/group-containers/Q7XM3KD2VA.ScanToComputerAppGroup/Library/Application Support";
  }
  std::string taskRoot() const { return groupSupport() + "/QX/ScanShortcuts"; }
};

TEST_F(LocationsTest, FoldersOfTheAppGroup) {
  EXPECT_EQ(SCScanWorkflow::groupContainerApplicationSupportDirectoryURL().path(), groupSupport());
  EXPECT_EQ(SCScanWorkflow::installedWorkflowsContainerURL().path(), taskRoot());
  EXPECT_EQ(SCScanWorkflow::legacyInstalledWorkflowsContainerURL().path(), groupSupport() + "/Orvan-Kovash/ScanShortcuts");
  // This older root lies directly in the user's data folder, outside the group container.
  // Migration therefore has two sources to collect from.
  EXPECT_EQ(SCScanWorkflow::legacyUserInstalledWorkflowsContainerURL().path(),
            home_.dataHome() + "/Orvan-Kovash/ScanShortcuts");
  EXPECT_EQ(SCScanWorkflow::premiumEventHandlerURL().path(), std::string(QX_TASKS_TEST_APP) + "/Contents/Helpers/Tolvane.app");
}

TEST_F(LocationsTest, DeviceFolderNames) {
  struct Case {
    // The name is model, "#", serial, with each part cleaned by itself. In "../x" and "a/b" only
    // the slashes change, giving ".._x#a_b", as the dots are harmless inside a longer name. A part
    // that is just ".." or "." has its dots replaced, giving "__#_". For "QX /" the prefix goes
    // first, and the "/" left over becomes "_".
    std::string model, serial, expected;
  } cases[] = {
      {"Model 5", "SN1", "Model 5#SN1"},
      {"QX Model 5", "SN1", "Model 5#SN1"},       // prefix dropped
      {"QXModel", "SN1", "QXModel#SN1"},          // no blank: not the prefix
      {"Model", "", "Model#"},                    // an empty serial counts
      {"Ünïcode «x»", "s n", "Ünïcode «x»#s n"},  // ordinary names byte for byte
      {"../x", "a/b", ".._x#a_b"},
      {"..", ".", "__#_"},
      {std::string("a\0b", 3), "c", "a_b#c"},
      {"QX /", "..", "_#__"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model + " / " + c.serial);
    std::string name = SCScanWorkflow::deviceDirectoryName(c.model, c.serial);
    EXPECT_EQ(name, c.expected);
    std::string folder = SCScanWorkflow::installationDirectoryURLWithDirectoryName(name).path();
    // If a separator had survived in the name, the parent would no longer be the task root.
    EXPECT_EQ(foundation::path::deletingLastPathComponent(folder), taskRoot());
  }
  // The full name wins once a folder of that name exists.
  testsupport::makeDirectories(taskRoot() + "/QX Model 5#SN1");
  EXPECT_EQ(SCScanWorkflow::deviceDirectoryName("QX Model 5", "SN1"), "QX Model 5#SN1");
  // The exception holds for one full name at a time: no "QX Model 6#SN1" folder exists, so the
  // prefix is still dropped here.
  EXPECT_EQ(SCScanWorkflow::deviceDirectoryName("QX Model 6", "SN1"), "Model 6#SN1");
  // A name handed in whole is still one component below the root.
  for (std::string name : {"..", ".", "a/../../b"}) {
    // These names do not pass through deviceDirectoryName, so this method has to make them a
    // single component itself.
    std::string folder = SCScanWorkflow::installationDirectoryURLWithDirectoryName(name).path();
    EXPECT_EQ(foundation::path::deletingLastPathComponent(folder), taskRoot()) << name;
  }
}

TEST_F(LocationsTest, TablesComeFromTheBundle) {
  EXPECT_EQ(SCScanWorkflow::actionIDToWorkflowNameMap().get("ScanToFile").stringValue(), "Scan to File");
  EXPECT_EQ(SCScanWorkflow::shortcutNameIDToWorkflowIDMap().get("NameScanToFile").stringValue(), "SCAN_TO_FILE");
  EXPECT_EQ(SCScanWorkflowGroup::groupNameIDToGroupNameMap().get("GroupScanToComputer").stringValue(),
            "SCAN_TO_COMPUTER_GROUP");
  const foundation::Array* actions = SCScanWorkflow::workflowNameToActionsBundleIDMap().get("Scan to File").array();
  // Stops the test here when the entry is missing or no array, as the next line dereferences the
  // pointer.
  ASSERT_TRUE(actions);
  EXPECT_EQ(actions->size(), 2u);
  // Every task of the tables has its factory file.
  for (auto [action, name] : SCScanWorkflow::actionIDToWorkflowNameMap()) {
    // The workflow name doubles as the file name of its plist and as the key of the actions table,
    // so an entry added to one table needs its counterparts.
    EXPECT_FALSE(SCScanWorkflow::bundle()->pathForResource(name.stringValue(), "plist", "Workflows").empty())
        << name.stringValue();
    EXPECT_TRUE(SCScanWorkflow::workflowNameToActionsBundleIDMap().contains(name.stringValue()));
  }
}

// The tree below root as sorted relative paths, to compare states.
std::vector<std::string> tree(const std::string& root) {
  std::vector<std::string> out;
  // The minimum depth of 1 leaves out the root itself, so an empty folder gives an empty list.
  testsupport::RunResult r = testsupport::run({"find", root, "-mindepth", "1"});
  for (const std::string& line : foundation::split(r.output, "\n"))
    if (!line.empty()) out.push_back(line.substr(root.size()));
  // find reports entries in directory order, which may differ between two equal trees, so the
  // lists are sorted before they are compared.
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(LocationsTest, CollectScanTasksMovesOldFoldersOnce) {
  std::string userRoot = home_.dataHome() + "/Orvan-Kovash/ScanShortcuts";
  std::string groupRoot = groupSupport() + "/Orvan-Kovash/ScanShortcuts";
  // The three devices cover both old roots, and a task that is a folder with nested contents as
  // well as single files.
  testsupport::writeFile(userRoot + "/Model#1/Scan to File.plist", "<plist/>");
  testsupport::writeFile(groupRoot + "/Model#2/Scan to PDF.workflow/Contents/document.wflow", "x");
  testsupport::writeFile(groupRoot + "/Model#3/Scan to PDF.plist", "y");

  SCScanWorkflow::collectScanTasks();
  EXPECT_TRUE(testsupport::fileExists(taskRoot() + "/Model#1/Scan to File.plist"));
  EXPECT_TRUE(testsupport::fileExists(taskRoot() + "/Model#2/Scan to PDF.workflow/Contents/document.wflow"));
  EXPECT_EQ(testsupport::readFile(taskRoot() + "/Model#3/Scan to PDF.plist"), "y");
  // The user's old root is gone afterwards, while for the group's old root only its being empty is
  // asked.
  EXPECT_FALSE(testsupport::fileExists(userRoot));
  EXPECT_TRUE(tree(groupRoot).empty());

  // The whole home is listed, not just the task root, so a second run that left a stray folder
  // elsewhere would be noticed. Only paths are compared, not contents.
  std::vector<std::string> before = tree(home_.home());
  SCScanWorkflow::collectScanTasks();
  EXPECT_EQ(tree(home_.home()), before);

  // A legacy folder that turns up again does not replace the current one.
  testsupport::writeFile(groupRoot + "/Model#3/Scan to PDF.plist", "old");
  SCScanWorkflow::collectScanTasks();
  // The contents tell the two files apart: "y" was moved in the first run, "old" came later. The
  // late file stays where it is, so nothing is overwritten or lost.
  EXPECT_EQ(testsupport::readFile(taskRoot() + "/Model#3/Scan to PDF.plist"), "y");
  EXPECT_TRUE(testsupport::fileExists(groupRoot + "/Model#3/Scan to PDF.plist"));
}

TEST_F(LocationsTest, CollectScanTasksWithNothingToMove) {
  SCScanWorkflow::collectScanTasks();
  // The parent folder is made even when there is nothing to move, but the task root itself is not.
  EXPECT_TRUE(foundation::FileManager::defaultManager().isDirectory(groupSupport() + "/QX"));
  EXPECT_FALSE(testsupport::fileExists(taskRoot()));
}

}  // namespace

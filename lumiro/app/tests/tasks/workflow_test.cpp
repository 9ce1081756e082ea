// Scan tasks: creation, presets from the task file and the factory file,
// save and restore with their errors, and the device folder on disk.
#include "foundation/file_manager.h"
#include "foundation/property_list.h"
#include "lumiro/app/SCScanWorkflow.h"
#include "scancapture/SCPScanDevice.h"
#include "scancapture/SCPScanPreset.h"
#include "task_test_support.h"

using foundation::Dictionary;
using foundation::Error;
using foundation::Value;

namespace {

// Takes scan tasks through their life: a task is built from an action ID, a shortcut name ID and a
// device, its scan, output and destination presets are read or set, and it is saved, restored or
// built anew. The device's model name and serial number pick the folder of the task file, so tasks
// made from equal arguments share one file, and a second object shows what was really stored.
// Presets come from that file when there is one and from the factory settings otherwise. Tests
// that look at single keys parse the file themselves through readTaskFile().
class WorkflowTest : public taskstest::TaskEnvironment {
 protected:
  // Model name and serial number are optionals because an absent value and an empty one are
  // different cases: device("M", std::string()) has a serial number that happens to be empty,
  // device("M", std::nullopt) has none. The URI is not derived from the other two and stays the
  // same when only they are changed.
  static std::shared_ptr<SCPScanDevice> device(std::optional<std::string> model = std::string("QX Model 5"),
                                               std::optional<std::string> serial = std::string("SN1"),
                                               std::string uri = "usb://QX/Model5?serial=SN1") {
    auto d = SCPScanDevice::create();
    d->setUri(std::move(uri));
    d->setModelName(std::move(model));
    d->setSerialNumber(std::move(serial));
    return d;
  }
  std::string taskRoot() const {
    return home_.dataHome() + "/group-containers/Q7XM3KD2VA.ScanToComputerAppGroup/Library/Application Support/QX/ScanShortcuts";
  }
  // Reads from disk on each call, so it sees the last save and not the presets the task holds in
  // memory. The task needs a known action, because customWorkflowURL() has no value otherwise; a
  // file that cannot be parsed gives an empty dictionary.
  static Dictionary readTaskFile(const SCScanWorkflow& task) {
    auto plist = foundation::readPropertyListFile(task.customWorkflowURL()->path());
    return plist && plist->dictionary() ? *plist->dictionary() : Dictionary{};
  }
};

TEST_F(WorkflowTest, CreationNeedsIDsAndADeviceIdentity) {
  EXPECT_TRUE(SCScanWorkflow::workflowWithActionID("ScanToFile", "NameScanToFile", device()));
  // Empty is not absent: an empty shortcut name ID and an empty serial number are accepted, while
  // std::nullopt in either place is refused below. The URI differs, as an empty one is refused
  // too.
  EXPECT_TRUE(SCScanWorkflow::workflowWithActionID("ScanToFile", "", device("M", std::string())));
  EXPECT_FALSE(SCScanWorkflow::workflowWithActionID(std::nullopt, "NameScanToFile", device()));
  EXPECT_FALSE(SCScanWorkflow::workflowWithActionID("ScanToFile", std::nullopt, device()));
  EXPECT_FALSE(SCScanWorkflow::workflowWithActionID("ScanToFile", "n", device(std::nullopt)));
  EXPECT_FALSE(SCScanWorkflow::workflowWithActionID("ScanToFile", "n", device("M", std::nullopt)));
  EXPECT_FALSE(SCScanWorkflow::workflowWithActionID("ScanToFile", "n", device("M", "S", "")));
  EXPECT_FALSE(SCScanWorkflow::workflowWithActionID("ScanToFile", "n", nullptr));
  EXPECT_FALSE(SCScanWorkflowGroup::groupWithNameID("GroupScanToComputer", {}));
  auto task = SCScanWorkflow::workflowWithActionID("ScanToFile", "NameScanToFile", device());
  EXPECT_FALSE(SCScanWorkflowGroup::groupWithNameID(std::nullopt, {task}));
  auto group = SCScanWorkflowGroup::groupWithNameID("GroupScanToComputer", {task});
  ASSERT_TRUE(group);
  EXPECT_EQ(group->name(), std::optional<std::string>("Scan to Computer"));
  EXPECT_FALSE(SCScanWorkflowGroup::groupWithNameID("Other", {task})->name());
  EXPECT_TRUE(testsupport::fileExists(group->iconPath()));
}

TEST_F(WorkflowTest, FactorySettingsWithoutATaskFile) {
  auto task = SCScanWorkflow::workflowWithActionID("ScanToFile", "NameScanToFile", device());
  EXPECT_EQ(task->workflowName(), std::optional<std::string>("Scan to File"));
  EXPECT_EQ(task->name(), std::optional<std::string>("Scan to File"));
  EXPECT_FALSE(task->isInstalled());
  // Existing and installed are two things: the factory settings are enough for the task to exist,
  // a task file makes it installed.
  EXPECT_TRUE(task->isWorkflowExists());
  ASSERT_TRUE(task->scanPreset());
  EXPECT_EQ(task->scanPreset()->valueOf("resolution").integerValue(), 300);
  EXPECT_EQ(task->outputPreset()->get("CurrentSelectedFileFormat").stringValue(), "JPEG");
  EXPECT_EQ(task->destinationPreset()->type(), 1u);
  EXPECT_EQ(task->destinationPreset()->directory().path(), pictures());
  EXPECT_FALSE(task->isModified());
  EXPECT_TRUE(task->isOriginal());
  // No factory destination: the default folder preset.
  auto pdf = SCScanWorkflow::workflowWithActionID("ScanToPDF", "NameScanToPDF", device());
  EXPECT_TRUE(pdf->destinationPreset()->isEqual(*SHPDestinationPreset::saveToDefaultDirectoryPreset()));
  auto original = SCScanWorkflow::originalWorkflowWithActionID("ScanToFile", device());
  EXPECT_EQ(original->shortcutNameID(), "");
  // Equality leaves the shortcut name ID out: one task has an empty one, the other
  // "NameScanToFile".
  EXPECT_TRUE(original->isEqual(*task));
}

TEST_F(WorkflowTest, UnknownActionHasNoTaskFile) {
  auto task = SCScanWorkflow::workflowWithActionID("NoSuchAction", "NameScanToFile", device());
  EXPECT_FALSE(task->workflowName());
  EXPECT_FALSE(task->customWorkflowURL());
  EXPECT_FALSE(task->isWorkflowExists());
  Error error;
  EXPECT_FALSE(task->saveWorkflowError(&error));
  EXPECT_EQ(error.domain(), SCScanWorkflowErrorDomain);
  EXPECT_EQ(error.code(), 5);
  EXPECT_EQ(error.userInfo().get(SCErrorTitle).stringValue(), "Scan task not found");
  // Pointers to members put both operations through the same check. The Error is new in each
  // round, so a code left by the first cannot satisfy the second.
  for (auto op : {&SCScanWorkflow::executeError, &SCScanWorkflow::prepareForEditingError}) {
    Error e;
    EXPECT_FALSE((task.get()->*op)(&e));
    EXPECT_EQ(e.code(), 5);
  }
}

TEST_F(WorkflowTest, SaveWritesTheTaskFileAndAnnouncesInstalled) {
  auto task = SCScanWorkflow::workflowWithActionID("ScanToFile", "NameScanToFile", device());
  int installedNotices = 0;
  auto observation = task->observe("installed", foundation::ObservingOptions::None,
                                   [&](const foundation::KeyValueChange&) { ++installedNotices; });
  std::string chosen = folder("Chosen");
  task->setDestinationPreset(std::make_shared<SHPDestinationPreset>(dirURL(chosen), 1, std::nullopt));
  auto scan = task->scanPreset()->copy();
  scan->option("resolution")->selectChoiceWithValue(Value(600));
  task->setScanPreset(scan);
  EXPECT_TRUE(task->isModified());
  Error error;
  ASSERT_TRUE(task->saveWorkflowError(&error)) << error.description();
  EXPECT_FALSE(task->isModified());
  EXPECT_TRUE(task->isInstalled());
  EXPECT_EQ(installedNotices, 1);
  // The folder is made of model name and serial number: "QX Model 5" loses its "QX " and is joined
  // to "SN1" by a #, which gives "Model 5#SN1". The save also creates the folders that are not
  // there yet.
  EXPECT_EQ(task->customWorkflowURL()->path(), taskRoot() + "/Model 5#SN1/Scan to File.plist");
  EXPECT_NE(testsupport::readFile(task->customWorkflowURL()->path()).find("<?xml"), std::string::npos);
  Dictionary file = readTaskFile(*task);
  EXPECT_EQ(file.get("ScanPreset").dictionary()->get("resolution").integerValue(), 600);
  EXPECT_EQ(file.get("OutputPreset").dictionary()->get("CurrentSelectedFileFormat").stringValue(), "JPEG");
  EXPECT_EQ(file.get("DestinationPreset").dictionary()->get("path").stringValue(), chosen);

  auto again = SCScanWorkflow::workflowWithActionID("ScanToFile", "NameScanToFile", device());
  EXPECT_TRUE(again->isEqual(*task));
  EXPECT_FALSE(again->isOriginal());
  EXPECT_EQ(again->destinationPreset()->destinationDirectoryType(), 0u);
}

TEST_F(WorkflowTest, SettersCountOnlyChanges) {
  auto task = SCScanWorkflow::workflowWithActionID("ScanToFile", "NameScanToFile", device());
  task->setOutputPreset(task->outputPreset());
  // Copies are other objects with the same content, so presets must be compared by value for the
  // task to stay unmodified.
  task->setDestinationPreset(task->destinationPreset()->copy());
  task->setScanPreset(task->scanPreset()->copy());
  EXPECT_FALSE(task->isModified());
  int originalNotices = 0;
  auto observation = task->observe("original", foundation::ObservingOptions::None,
                                   [&](const foundation::KeyValueChange&) { ++originalNotices; });
  task->setOutputPreset(Dictionary{{"CurrentSelectedFileFormat", "PNG"}});
  EXPECT_TRUE(task->isModified());
  EXPECT_EQ(originalNotices, 1);
  EXPECT_FALSE(task->isOriginal());
  // None drops the value: the next read loads the factory's again.
  task->setOutputPreset(std::nullopt);
  EXPECT_EQ(task->outputPreset()->get("CurrentSelectedFileFormat").stringValue(), "JPEG");
}

TEST_F(WorkflowTest, ATaskFileWithoutDestinationTakesTheFactorys) {
  auto task = SCScanWorkflow::workflowWithActionID("ScanToEmail", "NameScanToEmail", device());
  std::string file = task->customWorkflowURL()->path();
  testsupport::makeDirectories(foundation::path::deletingLastPathComponent(file));
  // The task object is older than its file. That it still answers 75 shows presets are read at the
  // first request, not at creation.
  ASSERT_TRUE(foundation::writePropertyListFile(
      file, Dictionary{{"ScanPreset", Dictionary{{"resolution", 75}}}, {"OutputPreset", Dictionary{{"x", 1}}}}));
  EXPECT_EQ(task->scanPreset()->valueOf("resolution").integerValue(), 75);
  EXPECT_EQ(task->outputPreset(), (Dictionary{{"x", 1}}));
  EXPECT_EQ(task->destinationPreset()->type(), 2u);
  auto pdf = SCScanWorkflow::workflowWithActionID("ScanToPDF", "NameScanToPDF", device());
  // The same content under an action whose factory settings have no destination: the choice goes
  // from task file to factory to the default folder.
  testsupport::writeFile(pdf->customWorkflowURL()->path(), testsupport::readFile(file));
  EXPECT_TRUE(pdf->destinationPreset()->isEqual(*SHPDestinationPreset::saveToDefaultDirectoryPreset()));
  // A task file without a scan preset gives none: the factory's does not mix in.
  ASSERT_TRUE(foundation::writePropertyListFile(file, Dictionary{{"OutputPreset", Dictionary{{"x", 2}}}}));
  auto bare = SCScanWorkflow::workflowWithActionID("ScanToEmail", "NameScanToEmail", device());
  EXPECT_FALSE(bare->scanPreset());
}

TEST_F(WorkflowTest, AFailedSaveKeepsTheEdits) {
  auto task = SCScanWorkflow::workflowWithActionID("ScanToFile", "NameScanToFile", device());
  // A folder where the task file goes: the file cannot be written (even by root).
  testsupport::makeDirectories(task->customWorkflowURL()->path());
  task->setOutputPreset(Dictionary{{"CurrentSelectedFileFormat", "PNG"}});
  Error error;
  EXPECT_FALSE(task->saveWorkflowError(&error));
  EXPECT_EQ(error.code(), 1);
  EXPECT_EQ(error.userInfo().get(SCErrorTitle).stringValue(), "Cannot save \"Scan to File\" scan task settings");
  EXPECT_EQ(error.localizedDescription().rfind("It was not possible to change the contents of the \"" + taskRoot() +
                                                   "/Model 5#SN1\" folder.",
                                               0),
            0u)
      << error.localizedDescription();
  EXPECT_TRUE(error.underlyingError());
  // The modified flag and the edited value must outlive the failure, otherwise the second save
  // below would have nothing to write.
  EXPECT_TRUE(task->isModified());
  EXPECT_EQ(task->outputPreset()->get("CurrentSelectedFileFormat").stringValue(), "PNG");
  // Once the obstacle is gone the same edits save.
  testsupport::run({"rmdir", task->customWorkflowURL()->path()});
  EXPECT_TRUE(task->saveWorkflowError());
  EXPECT_EQ(readTaskFile(*task).get("OutputPreset").dictionary()->get("CurrentSelectedFileFormat").stringValue(), "PNG");
}

TEST_F(WorkflowTest, AFolderThatCannotBeMadeIsCodeZero) {
  testsupport::makeDirectories(foundation::path::deletingLastPathComponent(taskRoot()));
  // A plain file in the middle of the path stops the device folder from being created, whatever
  // rights the user has. Code 0 stands for this step, code 1 for a folder that is there but whose
  // file cannot be written.
  testsupport::writeFile(taskRoot(), "a file where the task root belongs");
  auto task = SCScanWorkflow::workflowWithActionID("ScanToFile", "NameScanToFile", device());
  Error error;
  EXPECT_FALSE(task->saveWorkflowError(&error));
  EXPECT_EQ(error.code(), 0);
  EXPECT_NE(error.localizedDescription().find("folder, which is required to save the scan task, could not be created."),
            std::string::npos);
}

TEST_F(WorkflowTest, RestoreReturnsToTheFactorySettings) {
  auto task = SCScanWorkflow::workflowWithActionID("ScanToFile", "NameScanToFile", device());
  EXPECT_TRUE(task->restoreWorkflowAndReturnError());  // nothing to remove
  EXPECT_TRUE(task->isOriginal());
  // The edit is saved first, so that the restore has a file to delete and a value in memory to
  // forget; JPEG at the end shows that both are gone.
  task->setOutputPreset(Dictionary{{"CurrentSelectedFileFormat", "PNG"}});
  ASSERT_TRUE(task->saveWorkflowError());
  EXPECT_TRUE(task->restoreWorkflowAndReturnError());
  EXPECT_FALSE(task->isInstalled());
  EXPECT_FALSE(task->isModified());
  EXPECT_EQ(task->outputPreset()->get("CurrentSelectedFileFormat").stringValue(), "JPEG");
}

TEST_F(WorkflowTest, DeviceFoldersFollowTheQXRuleAndStayInTheRoot) {
  auto prefixed = SCScanWorkflow::workflowWithActionID("ScanToFile", "n", device("QX Model 5", "SN1"));
  EXPECT_EQ(prefixed->installationDirectoryURL().path(), taskRoot() + "/Model 5#SN1");
  // A folder under the full model name takes precedence over the shortened one when it is already
  // on disk. The same task object now gives another path, so the folder is looked up at each call
  // and not remembered.
  testsupport::makeDirectories(taskRoot() + "/QX Model 5#SN1");
  EXPECT_EQ(prefixed->installationDirectoryURL().path(), taskRoot() + "/QX Model 5#SN1");
  auto plain = SCScanWorkflow::workflowWithActionID("ScanToFile", "n", device("Model 7", "SN1"));
  EXPECT_EQ(plain->installationDirectoryURL().path(), taskRoot() + "/Model 7#SN1");

  // A slash in either part becomes an underscore, so "../x" and "a/b" give the single folder name
  // ".._x#a_b". Left as they were, they would make the path "../x#a/b", which leads out of the
  // root to a folder "x#a" next to it.
  auto hostile = SCScanWorkflow::workflowWithActionID("ScanToFile", "n", device("../x", "a/b"));
  ASSERT_TRUE(hostile->saveWorkflowError());
  EXPECT_TRUE(testsupport::fileExists(taskRoot() + "/.._x#a_b/Scan to File.plist"));
  EXPECT_FALSE(testsupport::fileExists(foundation::path::deletingLastPathComponent(taskRoot()) + "/x#a"));
  // A part that is just ".." becomes "__", although the dots in ".._x" above are kept.
  auto dots = SCScanWorkflow::workflowWithActionID("ScanToFile", "n", device("..", ".."));
  ASSERT_TRUE(dots->saveWorkflowError());
  EXPECT_TRUE(testsupport::fileExists(taskRoot() + "/__#__/Scan to File.plist"));
}

}  // namespace

// Conversion of old workflow packages into task files, and the package
// operations of a task: which packages are converted and deleted, which are
// kept, ".app" before ".workflow", and opening in the registered editor.
#include <signal.h>

#include "desktop/application_registry.h"
#include "desktop/running_applications.h"
#include "foundation/property_list.h"
#include "lumiro/app/SCScanWorkflow.h"
#include "scancapture/SCPScanDevice.h"
#include "scancapture/SCPScanPreset.h"
#include "task_test_support.h"

using foundation::Dictionary;
using foundation::Error;
using foundation::Value;

namespace {

// Writes old workflow packages to disk, has them converted and checks both the resulting task file
// and whether the package is still there. package() puts a list of actions into the device folder,
// the conversion runs for one package or for all, and taskFile() reads the property list of the
// same name. task() looks at the same folder through the public task class. The tests' state lies
// on disk under a temporary home, so packages and settings must be in place before the conversion
// is called.
SCAutomatorAction bundleAction(const char* id, Dictionary parameters = {}) {
  return {true, std::string(id), std::move(parameters)};
}

class ConversionTest : public taskstest::TaskEnvironment {
 protected:
  // The last folder name pairs the model and serial number of the device made in task(). Changing
  // one without the other would make the task look in a different folder from the one package()
  // writes to.
  std::string deviceFolder() const {
    return home_.dataHome() +
           "/group-containers/Q7XM3KD2VA.ScanToComputerAppGroup/Library/Application Support/QX/ScanShortcuts/Model 5#SN1";
  }
  // Makes a new device and a new task at each call, so a test that has just changed the disk
  // doesn't read through an older object.
  std::shared_ptr<SCScanWorkflow> task(const char* action = "ScanToFile") {
    auto d = SCPScanDevice::create();
    d->setUri("usb://QX/Model5?serial=SN1");
    d->setModelName(std::string("QX Model 5"));
    d->setSerialNumber(std::string("SN1"));
    return SCScanWorkflow::workflowWithActionID(action, "NameScanToFile", d);
  }
  // Passing false leaves out the file format, one of the deviations for which a package is kept.
  static SCAutomatorAction scanAction(bool withOutput = true) {
    Dictionary p{{"ScanActionParameters", Dictionary{{"resolution", 150}, {"mode", 2}}}};
    if (withOutput) p.set("ChangeTypeActionParameters", Dictionary{{"CurrentSelectedFileFormat", "PNG"}});
    return bundleAction(kSCScanActionBundleID, p);
  }
  // The folder is stored as given, "~" included; expanding it is left to the conversion.
  static SCAutomatorAction moveTo(const std::string& folder) {
    return bundleAction(kSCMoveFilesActionBundleID, {{"toDirectory", folder}});
  }
  // A package in the device folder, named after a workflow.
  std::string package(const std::string& name, std::vector<SCAutomatorAction> actions) {
    SCAutomatorWorkflow w;
    w.actions = std::move(actions);
    std::string path = deviceFolder() + "/" + name;
    // An EXPECT because this function returns a value, and a fatal assertion needs a void one.
    EXPECT_TRUE(w.write(path));
    return path;
  }
  // The name goes without extension. A missing file and one whose root is not a dictionary both
  // give nullopt.
  std::optional<Dictionary> taskFile(const std::string& workflowName) const {
    auto plist = foundation::readPropertyListFile(deviceFolder() + "/" + workflowName + ".plist");
    if (!plist || !plist->dictionary()) return std::nullopt;
    return *plist->dictionary();
  }
};

// The base case: a scan with an output format, then a move to the default folder. All of it fits
// into a task file, so nothing is lost when the package is deleted. The other conversion tests
// vary this one.
TEST_F(ConversionTest, APlainDefaultWorkflowIsConvertedAndDeleted) {
  std::string p = package("Scan to File.workflow", {scanAction(), moveTo("~/Pictures")});
  SCScanWorkflow::convertAutomatorWorkflowAtURL(dirURL(p));
  auto file = taskFile("Scan to File");
  ASSERT_TRUE(file);
  EXPECT_EQ((*file)["ScanPreset"]["resolution"].integerValue(), 150);
  EXPECT_EQ((*file)["OutputPreset"]["CurrentSelectedFileFormat"].stringValue(), "PNG");
  EXPECT_EQ((*file)["DestinationPreset"]["type"].integerValue(), 1);
  // The package said "~/Pictures"; the task file holds the expanded path.
  EXPECT_EQ((*file)["DestinationPreset"]["path"].stringValue(), pictures());
  EXPECT_FALSE(testsupport::fileExists(p));
  auto t = task();
  EXPECT_FALSE(t->hasAutomatorWorkflowRepresentation());
  EXPECT_EQ(t->destinationPreset()->destinationDirectoryType(), 1u);
  EXPECT_EQ(t->scanPreset()->valueOf("resolution").integerValue(), 150);
}

TEST_F(ConversionTest, ChangedWorkflowsKeepTheirPackage) {
  // This folder has to exist. A move to a missing folder falls back to the default one and
  // converts fully, as a later test shows.
  std::string elsewhere = folder("Elsewhere");
  struct Case {
    const char* what;
    std::vector<SCAutomatorAction> actions;
  } cases[] = {
      {"extra action", {scanAction(), bundleAction("com.example.Rename"), moveTo("~/Pictures")}},
      {"script action", {scanAction(), SCAutomatorAction{false, std::nullopt, {}}, moveTo("~/Pictures")}},
      {"scaled to 50 percent",
       {scanAction(), bundleAction(kSCScaleImageActionBundleID, {{"scaleMethod", 1}, {"percentageValue", 50}}),
        moveTo("~/Pictures")}},
      {"other existing folder", {scanAction(), moveTo(elsewhere)}},
      {"no output parameters", {scanAction(false), moveTo("~/Pictures")}},
  };
  // Each case departs from the plain workflow in one point. The scan settings are still taken
  // over, but no destination is written and the package stays, because the task file alone would
  // not do what the package does.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string p = package("Scan to File.workflow", c.actions);
    SCScanWorkflow::convertAutomatorWorkflowAtURL(dirURL(p));
    auto file = taskFile("Scan to File");
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->contains("ScanPreset"));
    EXPECT_FALSE(file->contains("DestinationPreset"));
    EXPECT_TRUE(testsupport::fileExists(p));
    EXPECT_TRUE(task()->hasAutomatorWorkflowRepresentation());
    // The destination then comes from the factory file.
    EXPECT_EQ(task()->destinationPreset()->directory().path(), pictures());
    // An existing task file stops a conversion, so without this the next case would be checked
    // against the file of the one before.
    testsupport::run({"rm", "-rf", deviceFolder()});
  }
}

// Scaling to 100 percent changes nothing and doesn't count as a deviation, whereas 50 percent
// does. The missing target folder is replaced by the default one, so the package can go.
TEST_F(ConversionTest, ScaleAtFullSizeAndVanishedTargetsStillConvert) {
  std::string photo = package("Scan Photo.workflow",
                              {scanAction(),
                               bundleAction(kSCScaleImageActionBundleID, {{"scaleMethod", 1}, {"percentageValue", 100}}),
                               moveTo(home_.root() + "/no/longer/there")});
  SCScanWorkflow::convertAutomatorWorkflowAtURL(dirURL(photo));
  auto file = taskFile("Scan Photo");
  ASSERT_TRUE(file);
  EXPECT_EQ((*file)["DestinationPreset"]["path"].stringValue(), pictures());
  EXPECT_FALSE(testsupport::fileExists(photo));
  // Reads the written dictionary back through the preset class, to show that the file is also
  // valid input.
  auto read = SHPDestinationPreset::initWithDictionaryRepresentation(*(*file)["DestinationPreset"].dictionary());
  EXPECT_EQ(read->destinationDirectoryType(), 1u);
}

TEST_F(ConversionTest, OpenWithAnApplicationGivesItsDestination) {
  // The mail destination is recognised by comparing the application's identifier with this
  // setting. The mailer matches and gives type 2 below; the viewer doesn't and gives type 3.
  foundation::UserDefaults::standard().setObject(Value("org.example.mailer"), kSHPDefaultMailApplicationKey);
  std::string mailer = makeApp("Mailer", "org.example.mailer");
  std::string viewer = makeApp("Viewer", "org.example.viewer");
  package("Scan to E-mail.workflow", {scanAction(), bundleAction(kSCOpenFinderItemsActionBundleID, {{"appPath", mailer}})});
  package("Scan to Lumiro.workflow", {scanAction(), bundleAction(kSCOpenFinderItemsActionBundleID, {{"appPath", viewer}})});
  SCScanWorkflow::convertAutomatorWorkflows();
  auto mail = taskFile("Scan to E-mail");
  ASSERT_TRUE(mail);
  EXPECT_EQ((*mail)["DestinationPreset"]["type"].integerValue(), 2);
  EXPECT_EQ((*mail)["DestinationPreset"]["app-id"].stringValue(), "org.example.mailer");
  auto app = taskFile("Scan to Lumiro");
  ASSERT_TRUE(app);
  EXPECT_EQ((*app)["DestinationPreset"]["type"].integerValue(), 3);
  // The destination follows the application in the action, not the workflow's name: the package is
  // called Scan to Lumiro but opens the viewer.
  EXPECT_EQ((*app)["DestinationPreset"]["app-id"].stringValue(), "org.example.viewer");
  EXPECT_FALSE(testsupport::fileExists(deviceFolder() + "/Scan to E-mail.workflow"));
}

// The first package would convert if it were alone, but the task file beside it wins and must stay
// the same to the byte. The second has no scan action to take settings from, so no file is
// written. Neither package is deleted.
TEST_F(ConversionTest, ExistingTaskFilesAndWorkflowsWithoutScanAreLeftAlone) {
  std::string p = package("Scan to File.workflow", {scanAction(), moveTo("~/Pictures")});
  testsupport::writeFile(deviceFolder() + "/Scan to File.plist", "<plist version=\"1.0\"><dict/></plist>");
  std::string q = package("Scan to PDF.workflow", {moveTo("~/Pictures")});
  SCScanWorkflow::convertAutomatorWorkflows();
  EXPECT_EQ(testsupport::readFile(deviceFolder() + "/Scan to File.plist"), "<plist version=\"1.0\"><dict/></plist>");
  EXPECT_TRUE(testsupport::fileExists(p));
  EXPECT_FALSE(testsupport::fileExists(deviceFolder() + "/Scan to PDF.plist"));
  EXPECT_TRUE(testsupport::fileExists(q));
}

TEST_F(ConversionTest, ReadingATaskConvertsItsPackage) {
  // Written by hand rather than with package(), which would put it straight into the current
  // device folder.
  std::string legacy = home_.dataHome() + "/Orvan-Kovash/ScanShortcuts/Model 5#SN1/Scan to File.workflow";
  SCAutomatorWorkflow w;
  w.actions = {scanAction(), moveTo("~/Pictures")};
  ASSERT_TRUE(w.write(legacy));
  SCScanWorkflow::collectScanTasks();  // the old folder moves into the task root
  auto t = task();
  EXPECT_TRUE(t->hasAutomatorWorkflowRepresentation());
  // Asking for a preset is what sets off the conversion. The check above must therefore come
  // before this line, and the one after it finds the package gone.
  EXPECT_EQ(t->outputPreset()->get("CurrentSelectedFileFormat").stringValue(), "PNG");
  EXPECT_TRUE(t->isInstalled());
  EXPECT_FALSE(t->hasAutomatorWorkflowRepresentation());
}

TEST_F(ConversionTest, TheAppPackageComesFirst) {
  // The extra actions make both packages ones that a conversion keeps, so only the explicit
  // removals below can delete them.
  std::string wf = package("Scan to File.workflow", {scanAction(), bundleAction("x")});
  std::string app = package("Scan to File.app", {scanAction(), bundleAction("y")});
  auto t = task();
  EXPECT_EQ(t->actualAutomatorWorkflowInstallURL()->path(), app);
  // This URL names the ".workflow" package even while the ".app" is the one in use.
  EXPECT_EQ(t->automatorWorkflowInstallURL()->path(), wf);
  EXPECT_TRUE(t->hasAutomatorWorkflowRepresentation());
  int notices = 0;
  auto observation = t->observe("hasAutomatorWorkflowRepresentation", foundation::ObservingOptions::None,
                                [&](const foundation::KeyValueChange&) { ++notices; });
  // One call deletes one package, the one in use. The observer is notified although the property
  // stays true, since the other package takes over.
  EXPECT_TRUE(t->removeAutomatorWorkflowAndReturnError());
  EXPECT_EQ(notices, 1);
  EXPECT_FALSE(testsupport::fileExists(app));
  EXPECT_TRUE(testsupport::fileExists(wf));
  EXPECT_EQ(t->actualAutomatorWorkflowInstallURL()->path(), wf);
  EXPECT_TRUE(t->removeAutomatorWorkflowAndReturnError());
  EXPECT_FALSE(t->hasAutomatorWorkflowRepresentation());
  EXPECT_TRUE(t->removeAutomatorWorkflowAndReturnError());  // nothing left to delete
}

TEST_F(ConversionTest, OpeningGoesToTheRegisteredEditor) {
  auto t = task();
  // Three stages: no package, a package without a registered editor, and both. The first two share
  // code 3, so the error's title and its description tell them apart.
  Error missing;
  EXPECT_FALSE(t->openInAutomatorError(&missing));  // no package: still an error to show
  EXPECT_EQ(missing.code(), 3);
  EXPECT_EQ(missing.userInfo().get(SCErrorTitle).stringValue(), "Cannot open workflow");

  // With both packages present, the record at the end must name the ".app" alone.
  std::string app = package("Scan to File.app", {scanAction()});
  package("Scan to File.workflow", {scanAction()});
  Error unregistered;
  EXPECT_FALSE(t->openInAutomatorError(&unregistered));
  EXPECT_EQ(unregistered.code(), 3);
  EXPECT_NE(unregistered.localizedDescription().find(app), std::string::npos);

  std::string record = home_.root() + "/editor.txt";
  // Set before the editor is opened, because a process gets its environment when it starts.
  testsupport::ScopedEnv recordEnv("QX_STANDIN_RECORD", record);
  testsupport::ScopedEnv idle("QX_STANDIN_IDLE", "1");
  ASSERT_EQ(desktop::ApplicationRegistry::shared().registerApplication(QX_TASKS_TEST_EDITOR, true), 0);
  Error error;
  ASSERT_TRUE(t->openInAutomatorError(&error)) << error.description();
  // The stand-in makes its record, then writes its line: wait for the whole line.
  EXPECT_TRUE(testsupport::waitUntil(
      [&] { return testsupport::fileExists(record) && testsupport::readFile(record).ends_with("\n"); },
      std::chrono::seconds(10)));
  EXPECT_EQ(testsupport::readFile(record), "file " + app + "\n");
  // The editor was launched through the desktop, not as a ChildProcess of this test, so it is
  // found by its identifier and ended here.
  for (const auto& running : desktop::runningApplicationsWithBundleIdentifier("com.qx.test.editor"))
    ::kill(running.processIdentifier, SIGTERM);
}

}  // namespace

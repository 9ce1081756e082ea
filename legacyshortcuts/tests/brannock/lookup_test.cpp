// Brannock's build: names looked up by scan ID, and a failed run handed to
// the failure presenter on the main thread while its thread waits.
#include <gtest/gtest.h>

#include "automator/workflow_runner.h"
#include "foundation/thread.h"
#include "legacyshortcuts/KWBDeviceWorkflowsManager.h"
#include "legacyshortcuts/SSFInterfaceObject.h"
#include "legacyshortcuts/tests/shortcuts_test_support.h"
#include "testsupport/main_loop.h"

using foundation::Dictionary;
using std::chrono::seconds;

namespace {

class BrannockTest : public kwb_test::ShortcutsTest {};

TEST_F(BrannockTest, NamesAreLookedUpByScanID) {
  auto& shared = SSFInterfaceObject::sharedSSFInterfaceObject();
  shared.setScanShortcutsInfoDic(SSFInterfaceObject::scanShortcutsInformationForModelName(std::string("QX Fenwick 300")));
  EXPECT_EQ(shared.workflowNameForScanID(std::string("Scan to E-mail")),
            std::optional<std::string>("Scan to E-mail.workflow"));
  EXPECT_EQ(shared.workflowNameForScanID(std::string("Copy to Printer")),
            std::optional<std::string>("Copy to Printer.workflow"));
  EXPECT_FALSE(shared.workflowNameForScanID(std::string("Scan to Text"))) << "another model's";
  EXPECT_FALSE(shared.workflowNameForScanID(std::nullopt));
}

TEST_F(BrannockTest, AFailedRunIsShownOnTheMainThread) {
  testsupport::TempDir dir{"qx-kwb-brannock"};
  testsupport::ScopedEnv runner(automator::kWorkflowRunnerSetting, QX_AUTOMATOR_TEST_RUNNER);
  testsupport::ScopedEnv status("QX_AUTOMATOR_TEST_STATUS", "5");
  kwb_test::makeWorkflowPackage(home.root() + "/Scan to File.workflow");
  std::optional<foundation::Error> shown;
  bool onMain = false;
  QXScanWorkflow::setFailurePresenter([&](const foundation::Error& error) {
    shown = error;
    onMain = foundation::isMainThread();
    EXPECT_EQ(QXScanWorkflow::runningWorkflowCount(), 1u) << "the run waits for the presenter";
  });
  auto workflow = QXScanWorkflow::initWithPath(home.root() + "/Scan to File.workflow", std::string("Scan to File"));
  ASSERT_FALSE(workflow->executeWithFiles());
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return shown.has_value(); }, seconds(30)));
  EXPECT_TRUE(onMain);
  EXPECT_TRUE(shown->is(automator::kWorkflowErrorDomain, automator::kWorkflowFailedError));
  EXPECT_TRUE(testsupport::waitUntil([] { return QXScanWorkflow::runningWorkflowCount() == 0; }, seconds(10)));
  QXScanWorkflow::setFailurePresenter(nullptr);
  QXScanWorkflow::endRunningWorkflows();
}

}  // namespace

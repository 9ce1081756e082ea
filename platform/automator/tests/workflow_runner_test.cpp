// Running workflow packages through the runner program: what it is given,
// its exit status as the outcome, the errors before anything starts, and
// runs ended on request.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "automator/SCAutomatorWorkflow.h"
#include "automator/workflow_runner.h"
#include "testsupport/testsupport.h"

using std::chrono::seconds;

namespace {

// Runs workflows through a real child process, the test runner program, and compares three things:
// the returned outcome, the error and what the child recorded. The fixture prepares a valid
// package and an input file and points the settings at the runner and the record file. The tests
// then change single environment settings to choose the exit status, break the runner setting or
// hold the runs open.
class WorkflowRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SCAutomatorWorkflow workflow;
    workflow.actions.push_back({true, std::string("com.qx.Automator.Scan"), {}});
    ASSERT_TRUE(workflow.write(package()));
    testsupport::writeFile(dir / "input.plist", "parameters");
  }
  std::string package() const { return dir / "Scan to File.workflow"; }
  foundation::Url packageURL() const { return foundation::Url::fileURL(package(), true); }
  // No record file means that no runner started, so it reads as empty text and not as a failure.
  std::string record() const {
    return testsupport::fileExists(dir / "record.txt") ? testsupport::readFile(dir / "record.txt") : std::string();
  }

  // Must stay ahead of recordPath, whose initializer uses it: members are built in declaration
  // order and destroyed in reverse.
  testsupport::TempDir dir{"qx-automator"};
  testsupport::ScopedEnv runner{automator::kWorkflowRunnerSetting, QX_AUTOMATOR_TEST_RUNNER};
  testsupport::ScopedEnv recordPath{"QX_AUTOMATOR_TEST_RECORD", dir / "record.txt"};
};

TEST_F(WorkflowRunnerTest, TheRunnerGetsThePackageAndTheInputAndItsStatusIsTheOutcome) {
  foundation::Error error;
  ASSERT_TRUE(automator::runWorkflowAtURL(packageURL(), {dir / "input.plist"}, &error)) << error.description();
  const std::string text = record();
  // The runner writes "run", its pid, then its arguments. The pid is not known here, so the search
  // starts at the space after it; the newline at the end shows that nothing followed the input.
  EXPECT_NE(text.find(" " + package() + " " + (dir / "input.plist") + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("end "), std::string::npos);

  // Set only now, so that the run above ended with the default status 0.
  testsupport::ScopedEnv status("QX_AUTOMATOR_TEST_STATUS", "3");
  EXPECT_FALSE(automator::runWorkflowAtURL(packageURL(), {}, &error));
  EXPECT_TRUE(error.is(automator::kWorkflowErrorDomain, automator::kWorkflowFailedError));
  EXPECT_EQ(error.userInfo().get(automator::kWorkflowExitStatusKey).integerValue(), 3);
  EXPECT_EQ(automator::runningWorkflowCount(), 0u);
}

TEST_F(WorkflowRunnerTest, NothingStartsWithoutARunnerOrAPackage) {
  struct Case {
    const char* what;
    std::optional<std::string> runnerSetting;
    foundation::Url url;
    int code;
  };
  // Each case breaks one side only: the first four pair the valid package with a bad runner
  // setting, the last two a valid runner with a bad URL. The code thus tells which check refused.
  const Case cases[] = {
      {"no setting", std::nullopt, packageURL(), automator::kWorkflowNoRunnerError},
      {"a relative path", std::string("automator_test_runner"), packageURL(), automator::kWorkflowNoRunnerError},
      {"a folder", dir.path(), packageURL(), automator::kWorkflowNoRunnerError},
      {"a missing program", dir / "none", packageURL(), automator::kWorkflowNoRunnerError},
      {"a package without document", std::string(QX_AUTOMATOR_TEST_RUNNER),
       foundation::Url::fileURL(dir / "Empty.workflow", true), automator::kWorkflowInvalidPackageError},
      {"no file URL", std::string(QX_AUTOMATOR_TEST_RUNNER), *foundation::Url::fromString("http://x/a.workflow"),
       automator::kWorkflowInvalidPackageError},
  };
  // The folder exists but holds no document, so this case is about the document and not about a
  // missing package.
  testsupport::makeDirectories(dir / "Empty.workflow");
  for (const Case& c : cases) {
    // Replaces the fixture's valid runner for this pass of the loop only.
    testsupport::ScopedEnv setting(automator::kWorkflowRunnerSetting, c.runnerSetting);
    foundation::Error error;
    EXPECT_FALSE(automator::runWorkflowAtURL(c.url, {}, &error)) << c.what;
    EXPECT_TRUE(error.is(automator::kWorkflowErrorDomain, c.code)) << c.what << ": " << error.description();
    EXPECT_FALSE(error.localizedDescription().empty()) << c.what;
  }
  EXPECT_EQ(record(), "") << "the runner never started";
}

TEST_F(WorkflowRunnerTest, RunsInProgressEndWhenCancelled) {
  // Nothing is ever put into this folder, so each runner keeps waiting, up to its own limit of 120
  // s.
  testsupport::TempDir gate{"qx-automator-gate"};
  testsupport::ScopedEnv gateSetting("QX_AUTOMATOR_TEST_GATE", gate.path());
  auto run = [this] {
    foundation::Error error;
    bool ok = automator::runWorkflowAtURL(packageURL(), {}, &error);
    return std::make_pair(ok, error);
  };
  // runWorkflowAtURL() returns only when its run has ended, so each call needs its own thread. A
  // deferred task would not start before get(), and the count below would never reach 2.
  auto first = std::async(std::launch::async, run);
  auto second = std::async(std::launch::async, run);
  // The threads start in their own time; cancelling before both runs are counted would end fewer
  // than two.
  ASSERT_TRUE(testsupport::waitUntil([] { return automator::runningWorkflowCount() == 2; }, seconds(30)));
  EXPECT_EQ(automator::cancelRunningWorkflows(), 2u);
  for (auto* result : {&first, &second}) {
    // 30 s is well under the runner's 120 s, so a run that merely timed out cannot pass for a
    // cancelled one.
    ASSERT_EQ(result->wait_for(seconds(30)), std::future_status::ready);
    auto [ok, error] = result->get();
    EXPECT_FALSE(ok);
    // 128 plus the signal number is the shell's way to report death by a signal; 15 is SIGTERM,
    // giving 143. A runner that gave up waiting would report 4.
    EXPECT_EQ(error.userInfo().get(automator::kWorkflowExitStatusKey).integerValue(), 128 + 15);
  }
  EXPECT_EQ(automator::runningWorkflowCount(), 0u);
  EXPECT_EQ(automator::cancelRunningWorkflows(), 0u);
}

}  // namespace

// The user learns why a save did not happen: a refused destination and a
// failed save are shown in an alert, unless the delegate suppresses alerts;
// a destination the user declined is not.
#include <gtest/gtest.h>

#include "appkit/alert_responder.h"
#include "appkit/application.h"
#include "foundation/run_loop.h"
#include "scanoutput/SOConstants.h"
#include "scanoutput/SOMainController.h"
#include "testsupport/main_loop.h"
#include "testsupport/testsupport.h"

namespace {

// The answer is fixed, so once set as the delegate it covers the refused destination and the
// failed save alike.
struct Quiet : SOMainControllerDelegate {
  std::optional<bool> outputManagerControllerShouldSuppressAlerts(SOMainController&) override { return true; }
};
// The optional stays empty until the save ends, which is what the wait in failingSave tests; the
// result is copied, so it can be read after the callback returns.
struct Ended : SOSaveUpdatesDelegate {
  std::optional<SOSaveResult> result;
  void didEndSave(SOMainController&, const SOSaveResult& r) override { result = r; }
};

class FailureAlertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    appkit::Application::shared()->resetForTesting();
    // The scripted responder takes the place of a person at the alert and keeps what was shown, so
    // the tests can count alerts from zero.
    appkit::setAlertResponder(alerts);
  }
  void TearDown() override {
    appkit::setAlertResponder(nullptr);
    appkit::Application::shared()->resetForTesting();
  }
  // A save of a page whose file is not there.
  std::optional<SOSaveResult> failingSave(SOMainController& controller) {
    auto ended = std::make_shared<Ended>();
    controller.setSaveUpdateDelegate(ended);
    controller.initiateSaveOperationForImagesFromURLs({dir / "missing.png"}, dir.path());
    // If the wait runs out, this only records a failure and an empty optional is returned; callers
    // therefore assert the result before they look into it.
    EXPECT_TRUE(testsupport::runMainLoopUntil([&] { return ended->result.has_value(); }));
    return ended->result;
  }
  std::shared_ptr<appkit::ScriptedAlertResponder> alerts = std::make_shared<appkit::ScriptedAlertResponder>();
  testsupport::TempDir dir;
};

TEST_F(FailureAlertTest, RefusedAndFailedSavesAreShown) {
  auto controller = SOMainController::initWithUIType(3);
  foundation::Error error;
  EXPECT_FALSE(controller->confirmSaveDestination(dir / "no/such/Scan.pdf", 1, true, &error));
  EXPECT_EQ(error.code(), kSOMErrorNoDestination);
  ASSERT_EQ(alerts->shownCount(), 1u);
  // The alert has to name the folder that is missing, not just say that the save was refused.
  EXPECT_NE(alerts->shown()[0].informativeText.find(dir / "no/such"), std::string::npos);

  auto result = failingSave(*controller);
  ASSERT_TRUE(result && result->outputError);
  ASSERT_EQ(alerts->shownCount(), 2u);
  EXPECT_EQ(alerts->shown()[1].informativeText, result->outputError->localizedDescription());
  EXPECT_FALSE(alerts->shown()[1].sheet);  // application-modal

  // Declined by the user: silent.
  controller->setConfirmationHandler([](const std::string&, int) { return false; });
  // The folder exists here, so the handler alone refuses, and the count stays at the two alerts
  // from before.
  EXPECT_FALSE(controller->confirmSaveDestination(dir / "Scan.pdf", 1, true));
  EXPECT_EQ(alerts->shownCount(), 2u);
}

TEST_F(FailureAlertTest, ADelegateMaySuppressThem) {
  auto controller = SOMainController::initWithUIType(0);
  auto quiet = std::make_shared<Quiet>();
  controller->setDelegate(quiet);
  EXPECT_FALSE(controller->confirmSaveDestination(dir / "no/such/Scan.pdf", 1, true));
  auto result = failingSave(*controller);
  // Suppression hides the alert only: the error still reaches the save delegate.
  ASSERT_TRUE(result && result->outputError);
  EXPECT_EQ(alerts->shownCount(), 0u);
}

}  // namespace

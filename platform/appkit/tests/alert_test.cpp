// Alerts: buttons and their return codes, the scripted responder, sheets that
// end from the main run loop, and the default policy of headless runs.
#include "appkit/alert.h"

#include <gmock/gmock.h>
#include <optional>
#include <gtest/gtest.h>

#include "appkit/alert_responder.h"
#include "appkit/color.h"
#include "appkit/graphics_context.h"
#include "appkit/image.h"
#include "appkit/view_rendering.h"
#include "appkit/window.h"
#include "appkit_fixture.h"
#include "drawing_fixture.h"
#include "testsupport/testsupport.h"

namespace appkit::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using AlertTest = AppKitTest;

// Alerts made with a message text answer fixed codes by argument place (1, 0, -1), while alerts
// built with addButtonWithTitle count up from kAlertFirstButtonReturn in the order of the calls.
TEST(AlertButtons, ClassicAndAddedButtonsAnswerTheirCodes) {
  struct Case {
    const char* defaultButton;
    const char* alternateButton;
    const char* otherButton;
    std::vector<AlertButton> buttons;
  };
  // The code belongs to the place, not to how many buttons there are: with just Restore and
  // Discard, Discard still answers -1, because it was passed third. The last case ends up with a
  // lone OK that answers 1.
  const Case cases[] = {
      {"Save", "Don't Save", "Cancel", {{"Save", 1}, {"Don't Save", 0}, {"Cancel", -1}}},
      {"Restore", "", "Discard", {{"Restore", 1}, {"Discard", -1}}},
      {"", "", "", {{"OK", 1}}},
  };
  for (const auto& c : cases) {
    auto alert = Alert::alertWithMessageText("m", c.defaultButton, c.alternateButton, c.otherButton, "i");
    EXPECT_EQ(alert->buttons(), c.buttons) << c.defaultButton;
  }
  auto added = Alert::create();
  EXPECT_EQ(added->addButtonWithTitle("Scan"), kAlertFirstButtonReturn);
  EXPECT_EQ(added->addButtonWithTitle("Stop"), kAlertSecondButtonReturn);
  EXPECT_EQ(added->addButtonWithTitle("Later"), kAlertThirdButtonReturn);
}

// On screen Return presses the first button and Escape the one given it,
// else "Cancel", else the other button.
TEST(AlertButtons, KeyEquivalentsOfTheButtons) {
  struct Case {
    std::shared_ptr<Alert> alert;
    std::vector<std::string> keys;
  };
  // Builds an alert with its buttons in the given order. `escape` names a button by its return
  // code, not by its index, and must match a button already added, so it is set after the loop.
  auto added = [](std::vector<std::string> titles, std::optional<ModalResponse> escape = std::nullopt) {
    auto a = Alert::create();
    for (const auto& t : titles) a->addButtonWithTitle(t);
    if (escape) {
      EXPECT_TRUE(a->setKeyEquivalentOfButton(*escape, "\x1b"));
    }
    return a;
  };
  // The keys run parallel to the buttons. In the first case no title is Cancel, so Keep, the other
  // button, takes Escape; in the second the alternate button is titled Cancel and takes it
  // instead. In the last case Escape set on Stop replaces its Return, and Cancel no longer gets
  // Escape by its title.
  const Case cases[] = {
      {Alert::alertWithMessageText("m", "Save", "Don't Save", "Keep", ""), {"\r", "", "\x1b"}},
      {Alert::alertWithMessageText("m", "Save", "Cancel", "Keep", ""), {"\r", "\x1b", ""}},
      {Alert::alertWithMessageText("m", "OK", "", "", ""), {"\r"}},
      {added({"Scan Next Page", "Done"}), {"\r", ""}},
      {added({"Scan Next Page", "Done"}, kAlertSecondButtonReturn), {"\r", "\x1b"}},
      {added({"Continue", "Cancel", "Later"}), {"\r", "\x1b", ""}},
      {added({"Stop", "Cancel"}, kAlertFirstButtonReturn), {"\x1b", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.alert->buttonKeyEquivalents(), c.keys) << c.alert->buttons().front().title;
  // An alert just created has no buttons until one is added or it is shown, so no code can match
  // and the call reports false.
  EXPECT_FALSE(Alert::create()->setKeyEquivalentOfButton(1000, "\x1b"));
}

// Answers are used first in, first out, one for each alert shown, whichever way the alert's
// buttons were made.
TEST_F(AlertTest, ScriptedResponderAnswersInOrderAndRecords) {
  for (ModalResponse code : {kAlertDefaultReturn, kAlertAlternateReturn, kAlertOtherReturn}) responder->answer(code);
  responder->answer(kAlertFirstButtonReturn);

  std::vector<ModalResponse> results;
  for (int i = 0; i < 3; ++i) {
    auto alert = Alert::alertWithMessageText("Message " + std::to_string(i), "Yes", "No", "Maybe", "Details");
    alert->setAlertStyle(Alert::Style::Critical);
    results.push_back(alert->runModal());
  }
  auto added = Alert::create();
  added->setMessageText("Added");
  added->addButtonWithTitle("First");
  added->addButtonWithTitle("Second");
  results.push_back(added->runModal());
  EXPECT_THAT(results, ElementsAre(1, 0, -1, 1000));

  // The responder's records are in showing order, so index 1 is "Message 1", which took the second
  // answer. The size check is an ASSERT because the lines below index up to 3.
  auto shown = responder->shown();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[1].messageText, "Message 1");
  EXPECT_EQ(shown[1].informativeText, "Details");
  EXPECT_EQ(shown[1].style, Alert::Style::Critical);
  EXPECT_FALSE(shown[1].sheet);
  EXPECT_THAT(shown[1].buttonTitles(), ElementsAre("Yes", "No", "Maybe"));
  EXPECT_EQ(shown[1].answer, 0);
  EXPECT_THAT(shown[3].buttonTitles(), ElementsAre("First", "Second"));
  // Four answers were queued for four alerts. Nothing left over and nothing unscripted together
  // show that no alert skipped an answer or took two.
  EXPECT_EQ(responder->pendingAnswers(), 0u);
  EXPECT_EQ(responder->unscriptedCount(), 0u);
}

// An answer given by title is matched against the buttons of the alert being shown, so it can be
// queued before that alert exists.
TEST_F(AlertTest, ScriptByTitleAndUnscriptedAlerts) {
  responder->answerButton("Second");
  responder->answerButton("Missing");
  auto alert = Alert::create();
  alert->addButtonWithTitle("First");
  alert->addButtonWithTitle("Second");
  EXPECT_EQ(alert->runModal(), kAlertSecondButtonReturn);
  EXPECT_EQ(alert->runModal(), kAlertFirstButtonReturn);  // no such title: the default button
  // The title that matched nothing still used up its place in the script, so the second run does
  // not count as unscripted.
  EXPECT_EQ(responder->unscriptedCount(), 0u);

  auto bare = Alert::create();  // no button given: one "OK" is added
  EXPECT_EQ(bare->runModal(), kAlertFirstButtonReturn);
  // The added OK stays in the alert after the run. It answers kAlertFirstButtonReturn, as an added
  // button does, and not the 1 of an alert made with a message text.
  EXPECT_THAT(bare->buttons(), ElementsAre(AlertButton{"OK", kAlertFirstButtonReturn}));
  // The script was empty by then, so the default button was answered and the alert was counted as
  // unscripted.
  EXPECT_EQ(responder->unscriptedCount(), 1u);
}

TEST_F(AlertTest, SheetEndsFromTheMainRunLoopAfterBeginReturns) {
  auto window = Window::create({0, 0, 600, 400});
  window->setTitle("Main");
  window->makeKeyAndOrderFront();
  responder->answer(kAlertOtherReturn);
  auto alert = Alert::alertWithMessageText("Restore?", "Restore", "", "Cancel", "");
  // A weak pointer lets the test watch how long the alert lives without keeping it alive itself.
  std::weak_ptr<Alert> weakAlert = alert;
  int context = 0;
  bool ended = false;
  alert->beginSheetModalForWindow(
      window,
      [&](Alert& a, ModalResponse code, void* info) {
        ended = true;
        EXPECT_EQ(&a, weakAlert.lock().get());
        EXPECT_EQ(code, kAlertOtherReturn);
        EXPECT_EQ(info, &context);
        EXPECT_EQ(window->attachedSheet(), a.window()) << "still attached while the handler runs";
      },
      &context);
  alert.reset();  // the sheet keeps its alert alive
  // The answer was queued before the sheet began, yet the handler has not run: it waits for the
  // main run loop.
  EXPECT_FALSE(ended);
  // An ASSERT, because the next line dereferences what lock() returns.
  ASSERT_FALSE(weakAlert.expired());
  EXPECT_EQ(window->attachedSheet(), weakAlert.lock()->window());
  EXPECT_TRUE(runMainLoopUntil([&] { return ended; }));
  EXPECT_EQ(window->attachedSheet(), nullptr);
  // Once the handler has run and the sheet is detached, nothing holds the alert any more.
  EXPECT_TRUE(weakAlert.expired());

  auto shown = responder->shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].sheet);
  EXPECT_EQ(shown[0].parentWindowTitle, "Main");
  EXPECT_THAT(shown[0].buttonTitles(), ElementsAre("Restore", "Cancel"));
}

// A window shows one sheet at a time. The first alert is held and ended by hand, and the second
// waits its turn and then takes the scripted answer.
TEST_F(AlertTest, HeldSheetStaysUntilEndedAndQueuedAlertsFollow) {
  auto window = Window::create({0, 0, 600, 400});
  responder->hold();
  // This answer goes to the second alert, since the first is held: the codes at the end are 1 from
  // endSheet and 1000 from the script.
  responder->answer(kAlertFirstButtonReturn);
  std::vector<std::string> ends;
  auto first = Alert::alertWithMessageText("First", "OK", "", "", "");
  first->beginSheetModalForWindow(window, [&](ModalResponse code) { ends.push_back("first:" + std::to_string(code)); });
  auto second = Alert::create();
  second->setMessageText("Second");
  second->beginSheetModalForWindow(window,
                                   [&](ModalResponse code) { ends.push_back("second:" + std::to_string(code)); });
  // Runs the loop for a while with nothing to wait for, so that a held sheet ending on its own
  // would show up in the checks below.
  spinMainLoop(0.02);
  EXPECT_TRUE(ends.empty());
  EXPECT_EQ(window->attachedSheet(), first->window());
  EXPECT_EQ(responder->shownCount(), 1u) << "the queued alert is shown once the first has ended";

  window->endSheet(window->attachedSheet(), kAlertDefaultReturn);
  // The queued sheet is attached by the time endSheet returns; the main run loop has not run in
  // between.
  EXPECT_EQ(window->attachedSheet(), second->window());
  EXPECT_TRUE(runMainLoopUntil([&] { return ends.size() == 2; }));
  EXPECT_THAT(ends, ElementsAre("first:1", "second:1000"));
  EXPECT_EQ(responder->shown()[1].messageText, "Second");
}

TEST_F(AlertTest, SheetWithoutAWindowIsAnsweredFromTheRunLoop) {
  responder->answer(kAlertAlternateReturn);
  // 42 is no button's code, so it stands for "not answered yet" here and in the wait below.
  ModalResponse got = 42;
  Alert::alertWithMessageText("No window", "A", "B", "", "")->beginSheetModalForWindow(
      nullptr, [&](ModalResponse code) { got = code; });
  // Even with no window to attach to, the handler is not called from within the begin call.
  EXPECT_EQ(got, 42);
  EXPECT_TRUE(runMainLoopUntil([&] { return got != 42; }));
  EXPECT_EQ(got, kAlertAlternateReturn);
}

TEST_F(AlertTest, DefaultPolicyAnswersAndLogs) {
  // Takes away the fixture's scripted responder, so that the default policy answers.
  setAlertResponder(nullptr);
  struct Case {
    std::optional<std::string> configured;
    ModalResponse expected;
  };
  // The configured value may be a button's title or its code as text: "Don't Save" gives 0 and
  // "-1" gives Cancel. A value that fits no button, whether number or word, falls back to the
  // default button's 1.
  const Case cases[] = {
      {std::nullopt, kAlertDefaultReturn},
      {"Don't Save", kAlertAlternateReturn},
      {"-1", kAlertOtherReturn},
      {"7", kAlertDefaultReturn},       // no button answers 7
      {"Nonsense", kAlertDefaultReturn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured.value_or("(none)"));
    testsupport::ScopedEnv env("QX_ALERT_RESPONSE", c.configured);
    auto alert = Alert::alertWithMessageText("Save the pages?", "Save", "Don't Save", "Cancel", "2 unsaved");
    ::testing::internal::CaptureStderr();
    ModalResponse got = alert->runModal();
    // Ends the capture begun just before runModal. It has to happen in each pass, as googletest
    // allows one stderr capture at a time.
    std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, c.expected);
    EXPECT_THAT(logged, HasSubstr("\"Save the pages?\" \"2 unsaved\""));
    EXPECT_THAT(logged, HasSubstr("\"Save\"=1 \"Don't Save\"=0 \"Cancel\"=-1"));
    EXPECT_THAT(logged, HasSubstr("answered " + std::to_string(c.expected)));
  }

  // A configured answer given in code; the environment wins over it.
  testsupport::TempDir dir;
  const std::string logPath = dir / "alerts.log";
  FILE* log = std::fopen(logPath.c_str(), "w");
  ASSERT_NE(log, nullptr);
  // The policy gets the bare descriptor, so `log` must stay open until the last alert below has
  // been answered.
  auto policy = std::make_shared<DefaultAlertResponder>("Cancel", fileno(log));
  setAlertResponder(policy);
  auto window = Window::create({0, 0, 10, 10});
  window->setTitle("Pages");
  ModalResponse got = 42;
  Alert::alertWithMessageText("Quit?", "Save", "Quit", "Cancel", "")->beginSheetModalForWindow(
      window, [&](ModalResponse code) { got = code; });
  EXPECT_TRUE(runMainLoopUntil([&] { return got != 42; }));
  EXPECT_EQ(got, kAlertOtherReturn);
  {
    // The policy was made earlier with "Cancel", yet "Quit" decides: the environment is read when
    // an alert is answered, not when the policy is created.
    testsupport::ScopedEnv env("QX_ALERT_RESPONSE", "Quit");
    EXPECT_EQ(Alert::alertWithMessageText("Quit?", "Save", "Quit", "Cancel", "")->runModal(), kAlertAlternateReturn);
  }
  std::fclose(log);
  std::string text = testsupport::readFile(logPath);
  // A sheet's log entry also names the title of the window it is on.
  EXPECT_THAT(text, HasSubstr("sheet on \"Pages\") \"Quit?\""));
  EXPECT_THAT(text, HasSubstr("answered -1 \"Cancel\"\n"));
  EXPECT_THAT(text, HasSubstr("answered 0 \"Quit\"\n"));
}

// An alert given an icon shows it beside its texts, in place of its style's.
TEST_F(AlertTest, AnAlertShowsTheIconItWasGiven) {
  auto red = Image::imageWithSize({64, 64});
  // Drawing goes into the image between lockFocus and unlockFocus, so the fill has to stand
  // between the two.
  red->lockFocus();
  Color::colorWithCalibratedRed(1, 0, 0, 1).setFill();
  rectFill(foundation::Rect(0, 0, 64, 64));
  red->unlockFocus();
  // Counts the clearly red pixels in the first 110 columns and at most 120 rows of the rendered
  // alert, where the icon is expected. Without a rendering the expectation fails and the loop is
  // skipped, giving 0.
  auto redAt = [](Alert& alert) {
    auto shot = renderWindow(*alert.window());
    EXPECT_TRUE(shot);
    long n = 0;
    for (int y = 0; shot && y < std::min(120, shot->height()); ++y)
      for (int x = 0; x < 110; ++x) {
        const auto p = pixelAt(*shot, x, y);
        n += p[0] > 200 && p[1] < 60 && p[2] < 60;
      }
    return n;
  };
  // Shown as sheets that stay up, so that their panels are laid out.
  auto window = Window::create({0, 0, 600, 400});
  responder->hold();
  auto plain = Alert::alertWithMessageText("Message", "OK", "", "", "Text");
  plain->beginSheetModalForWindow(window, [](ModalResponse) {});
  // The baseline: the style's own icon has no pixel that counts as red, so red found later comes
  // from the given image.
  EXPECT_EQ(redAt(*plain), 0);
  // Frees the window; otherwise the second alert would be queued behind this one and not shown.
  window->endSheet(window->attachedSheet(), kAlertDefaultReturn);
  auto pictured = Alert::alertWithMessageText("Message", "OK", "", "", "Text");
  pictured->setIcon(red);
  EXPECT_EQ(pictured->icon(), red);
  pictured->beginSheetModalForWindow(window, [](ModalResponse) {});
  // The image has 64 * 64 = 4096 red pixels and the bound is 1800, which leaves room for scaling
  // and soft edges while ruling out a stray patch of red.
  EXPECT_GT(redAt(*pictured), 60 * 60 / 2);
  window->endSheet(window->attachedSheet(), kAlertDefaultReturn);
}

}  // namespace
}  // namespace appkit::testing

// The application's lifecycle: launching in order, terminating with each of
// the delegate's answers, the quit sheet, the last window closing, and the
// command line.
#include "appkit/application.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "appkit/alert.h"
#include "appkit/view.h"
#include "appkit/window.h"
#include "appkit_fixture.h"
#include "foundation/dispatch.h"
#include "foundation/notification_center.h"
#include "foundation/strings.h"

namespace appkit::testing {
namespace {

using foundation::Notification;
using foundation::NotificationCenter;
using ::testing::ElementsAre;

// Records every call; answers termination as told.
class RecordingDelegate : public ApplicationDelegate {
 public:
  // One list for all callbacks, so that a test can compare their order across different kinds of
  // call.
  std::vector<std::string> events;
  TerminateReply reply = TerminateReply::Now;
  bool terminateAfterLastWindow = false;
  // Runs inside applicationShouldTerminate, before the reply is returned. A test can use it to
  // queue work for the wait that follows or to reply early.
  std::function<void()> onShouldTerminate;
  std::function<void()> onDidFinish;

  // Records "app" when the notification's object is the shared application, so comparing the
  // events also checks the sender.
  void applicationWillFinishLaunching(const Notification& n) override {
    events.push_back("willFinish:" + std::string(n.object() == Application::shared().get() ? "app" : "?"));
  }
  void applicationDidFinishLaunching(const Notification&) override {
    events.push_back("didFinish");
    if (onDidFinish) onDidFinish();
  }
  // Takes the whole list in one call, joined by commas. Overriding it bypasses the inherited
  // version, which hands the files to openFile one by one.
  void openFiles(Application&, const std::vector<std::string>& paths) override {
    events.push_back("openFiles:" + foundation::join(paths, ","));
  }
  // The event is recorded first and `reply` is read last, so the hook runs at a point where it can
  // still change the answer.
  TerminateReply applicationShouldTerminate(Application&) override {
    events.push_back("shouldTerminate");
    if (onShouldTerminate) onShouldTerminate();
    return reply;
  }
  void applicationWillTerminate(const Notification&) override { events.push_back("willTerminate"); }
  bool applicationShouldTerminateAfterLastWindowClosed(Application&) override {
    events.push_back("afterLastWindow?");
    return terminateAfterLastWindow;
  }
  void applicationDidChangeScreenParameters(const Notification&) override { events.push_back("screens"); }
};

class ApplicationTest : public AppKitTest {
 protected:
  // The base must come first: it sets `app`, which is null until then, and resets it before the
  // delegate is installed.
  void SetUp() override {
    AppKitTest::SetUp();
    delegate = std::make_shared<RecordingDelegate>();
    app->setDelegate(delegate);
  }
  // Between the cases of one test: lets what the last case left queued run
  // out, then starts again from a fresh application with the same delegate.
  void freshApplication() {
    // Leftover blocks run against the old state, before the reset. The events are cleared
    // afterwards, so whatever those blocks recorded does not count for the next case.
    spinMainLoop(0.01);
    app->resetForTesting();
    delegate->events.clear();
    app->setDelegate(delegate);
  }
  std::shared_ptr<RecordingDelegate> delegate;
};

// Follows one complete run: the launch files arrive between the two launch callbacks, and
// terminating makes run() return the exit status, 0 when none was set.
TEST_F(ApplicationTest, LaunchesInOrderAndTerminatingEndsRun) {
  std::vector<std::string> posted;
  auto& center = NotificationCenter::defaultCenter();
  auto token = center.addObserverForName("", app.get(), [&](const Notification& n) { posted.push_back(n.name()); });

  app->setLaunchFiles({"/tmp/a.tif", "/tmp/b.png"});
  // The terminate call is queued rather than made at once, so it comes from the running loop after
  // launching has finished.
  delegate->onDidFinish = [&] { later([&] { app->terminate(nullptr); }); };
  EXPECT_EQ(runApplication(), 0);
  // The observer refers to the local `posted`, so it must be gone before the test returns.
  center.removeObserver(token);

  EXPECT_THAT(delegate->events, ElementsAre("willFinish:app", "openFiles:/tmp/a.tif,/tmp/b.png", "didFinish",
                                            "shouldTerminate", "willTerminate"));
  // Three notifications against five delegate calls: opening files and asking whether to terminate
  // go to the delegate alone.
  EXPECT_THAT(posted, ElementsAre(kApplicationWillFinishLaunchingNotification,
                                  kApplicationDidFinishLaunchingNotification, kApplicationWillTerminateNotification));
  EXPECT_TRUE(app->isTerminated());
  EXPECT_FALSE(app->isRunning());
  // A terminated application's run returns at once and launches nothing again.
  EXPECT_EQ(app->run(), 0);
  // Still the five events of the first run, so the second run() called the delegate for nothing.
  EXPECT_EQ(delegate->events.size(), 5u);
}

TEST_F(ApplicationTest, NoFilesMeansNoOpenCallAndDefaultOpenFilesUsesOpenFile) {
  app->finishLaunching();
  EXPECT_THAT(delegate->events, ElementsAre("willFinish:app", "didFinish"));
  app->finishLaunching({"/x"});  // only the first launch counts
  EXPECT_EQ(delegate->events.size(), 2u);

  // Overrides openFile alone, which leaves the inherited openFiles in place to split the list.
  struct OneByOne : ApplicationDelegate {
    std::vector<std::string> opened;
    bool openFile(Application&, const std::string& path) override {
      opened.push_back(path);
      return true;
    }
  };
  // Needed because an application launches once; without the reset the next finishLaunching would
  // do nothing.
  app->resetForTesting();
  auto oneByOne = std::make_shared<OneByOne>();
  app->setDelegate(oneByOne);
  app->finishLaunching({"/a", "/b"});
  EXPECT_THAT(oneByOne->opened, ElementsAre("/a", "/b"));
}

TEST_F(ApplicationTest, TerminateNowAndCancel) {
  struct Case {
    TerminateReply reply;
    bool terminates;
  };
  for (Case c : {Case{TerminateReply::Now, true}, Case{TerminateReply::Cancel, false}}) {
    SCOPED_TRACE(static_cast<int>(c.reply));
    freshApplication();
    delegate->reply = c.reply;
    bool stillRunning = false;
    // The outer block terminates from the running loop and the inner one looks at the result on a
    // later pass. After Cancel it finds the application running and stops it. After Now the run
    // has ended, so `stillRunning` stays false whenever the inner block gets its turn.
    later([&] {
      app->terminate(nullptr);
      later([&] {
        stillRunning = app->isRunning() && !app->isTerminated();
        // stop() ends the run without terminating, so isTerminated() still tells the two cases
        // apart.
        app->stop();
      });
    });
    runApplication();
    spinMainLoop(0.01);  // what the case left queued runs while its locals live
    EXPECT_EQ(app->isTerminated(), c.terminates);
    EXPECT_EQ(stillRunning, !c.terminates);
    // willTerminate is sent once a termination is certain; a cancelled one never announces it.
    EXPECT_EQ(std::count(delegate->events.begin(), delegate->events.end(), "willTerminate"), c.terminates ? 1 : 0);
  }
}

// After Later, terminate() does not return until the reply comes. It runs the loop meanwhile,
// which is how the reply queued below can arrive.
TEST_F(ApplicationTest, TerminateLaterWaitsForTheReply) {
  for (bool yes : {true, false}) {
    SCOPED_TRACE(yes);
    freshApplication();
    delegate->reply = TerminateReply::Later;
    bool defaultModeTimerFired = false;
    foundation::PerformHandle timer;
    bool mainQueueRan = false;
    bool awaitedWhileWaiting = false;
    // Runs before Later is returned, so both the timer and the main-queue block are already
    // waiting when the wait begins.
    delegate->onShouldTerminate = [&] {
      // While the reply is awaited the run loop is in the modal-panel mode:
      // main-queue blocks run, default-mode timers wait.
      timer = foundation::RunLoop::main()->performAfterDelay(0.0, [&] { defaultModeTimerFired = true; });
      foundation::DispatchQueue::main()->async([&] {
        mainQueueRan = true;
        // Read before the reply is given, because the reply ends the waiting state.
        awaitedWhileWaiting = app->isAwaitingTerminationReply();
        app->terminate(nullptr);  // ignored: an answer is awaited
        app->replyToApplicationShouldTerminate(yes);
      });
    };
    bool afterTerminateReturned = false;
    later([&] {
      app->terminate(nullptr);
      // Reached for either reply: terminate() returns to its caller even when the application is
      // going to end.
      afterTerminateReturned = true;
      // The timer had no delay and was due during the whole wait, so its not having fired shows
      // that the default mode did not run.
      EXPECT_FALSE(defaultModeTimerFired);
      // After a "no" the application carries on, and without this stop the fixture's watchdog
      // would end the run and fail the test.
      if (!yes) app->stop();
    });
    runApplication();
    spinMainLoop(0.01);  // what the case left queued runs while its locals live
    EXPECT_TRUE(afterTerminateReturned);
    EXPECT_TRUE(mainQueueRan);
    EXPECT_TRUE(awaitedWhileWaiting);
    EXPECT_FALSE(app->isAwaitingTerminationReply());
    EXPECT_EQ(app->isTerminated(), yes);
    // The timer's block refers to a local of this pass, so it must not be left pending.
    timer.cancel();
    // One call in spite of two terminate() calls: the one made during the wait did not ask the
    // delegate again.
    EXPECT_EQ(std::count(delegate->events.begin(), delegate->events.end(), "shouldTerminate"), 1);
    EXPECT_EQ(std::count(delegate->events.begin(), delegate->events.end(), "willTerminate"), yes ? 1 : 0);
  }
}

TEST_F(ApplicationTest, ReplyGivenBeforeAnsweringLaterCounts) {
  delegate->reply = TerminateReply::Later;
  // The reply comes before the delegate has even returned Later. It is kept and used, so
  // terminate() ends the application without waiting for another.
  delegate->onShouldTerminate = [&] { app->replyToApplicationShouldTerminate(true); };
  app->terminate(nullptr);  // outside run(): nothing to wait for
  EXPECT_TRUE(app->isTerminated());
  EXPECT_EQ(app->run(), 0);
}

// The quit flow of a program with unsaved work: Later, a sheet on the main
// window, and each button's outcome (0 quits, 1 saves and asks again, -1 stays).
TEST_F(ApplicationTest, QuitSheetAnswers) {
  struct Case {
    ModalResponse answer;
    bool terminates;
    int shouldTerminateCalls;
  };
  // "Don't Save" replies yes, so one question is enough. "Save" replies no, clears `unsaved` and
  // terminates again, and the second question gets Now, making two. "Cancel" replies no and asks
  // nothing more.
  for (Case c : {Case{kAlertAlternateReturn, true, 1}, Case{kAlertDefaultReturn, true, 2},
                 Case{kAlertOtherReturn, false, 1}}) {
    SCOPED_TRACE(c.answer);
    spinMainLoop(0.01);
    app->resetForTesting();
    // A new responder for each case, holding one answer, so its count of shown alerts starts from
    // zero.
    responder = std::make_shared<ScriptedAlertResponder>(std::initializer_list<ModalResponse>{c.answer});
    setAlertResponder(responder);

    struct Quitter : ApplicationDelegate {
      // Created along with the delegate, so after this case's reset of the application.
      std::shared_ptr<Window> window = Window::create({100, 100, 800, 600});
      bool unsaved = true;
      int asked = 0;
      TerminateReply applicationShouldTerminate(Application&) override {
        ++asked;
        // Refuses to quit while a sheet is up, so that a second request does not stack another
        // alert on the window.
        if (window->attachedSheet()) return TerminateReply::Cancel;
        if (!unsaved) return TerminateReply::Now;
        auto alert = Alert::alertWithMessageText("Quit?", "Save", "Don't Save", "Cancel", "Unsaved pages");
        alert->setAlertStyle(Alert::Style::Informational);
        // Returns at once. The handler runs later from the main run loop, while the application
        // waits for its reply, and it uses `this`, so the delegate has to outlive the sheet.
        alert->beginSheetModalForWindow(
            window,
            [this](Alert& a, ModalResponse code, void* context) {
              EXPECT_EQ(context, this);
              a.window()->orderOut();
              if (code == kAlertAlternateReturn) {
                Application::shared()->replyToApplicationShouldTerminate(true);
              } else if (code == kAlertDefaultReturn) {
                // The pending request is closed with a "no" first, because terminate() is ignored
                // while a reply is awaited.
                Application::shared()->replyToApplicationShouldTerminate(false);
                // Put off to the main queue because the sheet is still attached while this handler
                // runs. A terminate() from here would come before the pending request has
                // finished.
                foundation::DispatchQueue::main()->async([this] {  // "saved", then quit again
                  unsaved = false;
                  Application::shared()->terminate(nullptr);
                });
              } else {
                Application::shared()->replyToApplicationShouldTerminate(false);
              }
            },
            this);
        // Returned while the sheet is still up; the real answer is given by the handler through
        // replyToApplicationShouldTerminate.
        return TerminateReply::Later;
      }
    };
    auto quitter = std::make_shared<Quitter>();
    app->setDelegate(quitter);
    quitter->window->makeKeyAndOrderFront();
    later([&] {
      app->terminate(nullptr);
      // Queued after terminate() has returned, so the sheet has been answered by then. The other
      // two cases end the run themselves.
      if (!c.terminates) later([&] { app->stop(); });
    });
    runApplication();
    spinMainLoop(0.01);  // what the case left queued runs while its locals live
    EXPECT_EQ(app->isTerminated(), c.terminates);
    EXPECT_EQ(quitter->asked, c.shouldTerminateCalls);
    EXPECT_EQ(quitter->window->attachedSheet(), nullptr);
    // One alert even for "Save", whose second question is answered Now without a sheet. It is an
    // ASSERT because the next line takes the first record.
    ASSERT_EQ(responder->shownCount(), 1u);
    auto shown = responder->shown()[0];
    EXPECT_EQ(shown.messageText, "Quit?");
    EXPECT_EQ(shown.informativeText, "Unsaved pages");
    EXPECT_TRUE(shown.sheet);
    EXPECT_THAT(shown.buttonTitles(), ElementsAre("Save", "Don't Save", "Cancel"));
  }
}

TEST_F(ApplicationTest, TerminateIsRefusedWhileASheetIsUp) {
  // A held sheet stays attached, so a delegate that refuses quitting under a
  // sheet keeps the application running.
  struct Guard : ApplicationDelegate {
    std::shared_ptr<Window> window = Window::create({0, 0, 300, 200});
    TerminateReply applicationShouldTerminate(Application&) override {
      // Depends on the sheet alone, so the answer changes as soon as the sheet is detached.
      return window->attachedSheet() ? TerminateReply::Cancel : TerminateReply::Now;
    }
  };
  auto guard = std::make_shared<Guard>();
  app->setDelegate(guard);
  responder->hold();
  // 99 is no button's code, so the check after the run proves that the handler was called.
  ModalResponse ended = 99;
  Alert::create()->beginSheetModalForWindow(guard->window, [&](ModalResponse code) { ended = code; });
  later([&] {
    // The first request meets the sheet and is cancelled. endSheet detaches it before returning,
    // so the second request, right after it, is answered Now.
    app->terminate(nullptr);
    EXPECT_FALSE(app->isTerminated());
    guard->window->endSheet(guard->window->attachedSheet(), kAlertFirstButtonReturn);
    app->terminate(nullptr);
  });
  runApplication();
  // The handler receives the code passed to endSheet, as if that button had been pressed.
  EXPECT_EQ(ended, kAlertFirstButtonReturn);
  EXPECT_TRUE(app->isTerminated());
}

// The delegate is asked once the last visible window has closed, and its answer decides whether
// the application ends.
TEST_F(ApplicationTest, LastWindowClosed) {
  struct Case {
    bool delegateSays;
    int windows;
    bool asks;
    bool terminates;
  };
  // In the third case one of two windows stays open, so the delegate is not asked, although it
  // would have said yes.
  for (Case c : {Case{true, 1, true, true}, Case{false, 1, true, false}, Case{true, 2, false, false}}) {
    SCOPED_TRACE(::testing::Message() << c.delegateSays << " " << c.windows);
    freshApplication();
    delegate->terminateAfterLastWindow = c.delegateSays;
    std::vector<std::shared_ptr<Window>> windows;
    for (int i = 0; i < c.windows; ++i) {
      windows.push_back(Window::create({0, 0, 200, 100}));
      windows.back()->setReleasedWhenClosed(false);
      windows.back()->makeKeyAndOrderFront();
    }
    // Closes just the first window from the running loop. The question follows on a later pass, so
    // the stop is put off by two more rounds to let it come first.
    later([&] {
      windows[0]->close();
      EXPECT_EQ(std::count(delegate->events.begin(), delegate->events.end(), "afterLastWindow?"), 0)
          << "asked from the run loop, not within close()";
      // A few passes later: stop when the close did not end the application.
      later([&] { later([&] { app->stop(); }); });
    });
    runApplication();
    spinMainLoop(0.01);  // what the case left queued runs while its locals live
    EXPECT_EQ(std::count(delegate->events.begin(), delegate->events.end(), "afterLastWindow?"), c.asks ? 1 : 0);
    EXPECT_EQ(app->isTerminated(), c.terminates);
  }
}

TEST_F(ApplicationTest, ClosingAnAlertPanelOrAHiddenWindowIsNoLastWindow) {
  // The delegate would agree to quit, so the application survives here just because it is never
  // asked.
  delegate->terminateAfterLastWindow = true;
  app->finishLaunching();
  // Never ordered in, so closing it takes no window off the screen.
  auto hidden = Window::create({0, 0, 10, 10});
  hidden->close();
  auto alert = Alert::create();
  // The panel really is put on screen before it closes; it is left out because it belongs to an
  // alert, not because it was hidden.
  alert->window()->orderFront();
  alert->window()->close();
  // The question comes from the run loop, so without these passes the count of zero below would
  // prove nothing.
  spinMainLoop(0.02);
  EXPECT_EQ(std::count(delegate->events.begin(), delegate->events.end(), "afterLastWindow?"), 0);
  EXPECT_FALSE(app->isTerminated());
}

TEST_F(ApplicationTest, ScreenChangesReachTheDelegate) {
  int notes = 0;
  auto& center = NotificationCenter::defaultCenter();
  // No sender is given, so the notification is counted whichever object posts it.
  auto token = center.addObserverForName(kApplicationDidChangeScreenParametersNotification, nullptr,
                                         [&](const Notification&) { ++notes; });
  Screen::setMainScreenFrame({0, 0, 1280, 800}, {0, 0, 1280, 775});
  Screen::setMainScreenFrame({0, 0, 1280, 800}, {0, 0, 1280, 775});  // unchanged: no news
  // Removed before the test returns, since the observer refers to the local `notes`.
  center.removeObserver(token);
  // The run loop has not run since the change, so the delegate was told from within
  // setMainScreenFrame.
  EXPECT_THAT(delegate->events, ElementsAre("screens"));
  EXPECT_EQ(notes, 1);
  EXPECT_EQ(Screen::mainScreen().visibleFrame(), foundation::Rect(0, 0, 1280, 775));
}

TEST(CommandLine, FilesAreTheNonOptionArguments) {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // In the root directory the joined path would begin with two slashes, so "/" is treated apart
  // from other directories.
  const std::string here = std::string(cwd) == "/" ? "" : cwd;
  struct Case {
    std::vector<const char*> argv;
    std::vector<std::string> files;
  };
  // Relative paths are completed with the working directory. A key with one dash takes the next
  // argument as its value, so "-IdleTerminationDelay 0.5 /a" leaves "/a", while "--verbose" takes
  // none. Arguments shaped like URLs are dropped, but "C:odd" counts as a file. After "--"
  // everything is a file, even "-key" and "qxscan:x".
  const Case cases[] = {
      {{"prog"}, {}},
      {{"prog", "/abs/a.tif", "rel/b.png"}, {"/abs/a.tif", here + "/rel/b.png"}},
      {{"prog", "-psn_0_1", "--verbose", "/a"}, {"/a"}},
      {{"prog", "qxevent://device/action", "mailto:x@y", "/a"}, {"/a"}},
      {{"prog", "--", "-dash.tif", "qxscan:x"}, {here + "/-dash.tif", here + "/qxscan:x"}},
      {{"prog", "C:odd", ""}, {here + "/C:odd"}},
      // A setting's value is no file, as the user defaults read it.
      {{"prog", "-IdleTerminationDelay", "0.5", "/a"}, {"/a"}},
      {{"prog", "-NSDocumentPath", "/not/a/file.tif"}, {}},
      {{"prog", "/a", "-flag"}, {"/a"}},
      {{"prog", "--", "-key", "value"}, {here + "/-key", here + "/value"}},
  };
  for (const auto& c : cases) {
    // The case with nothing but the program name has no argv[1], hence the size check.
    SCOPED_TRACE(c.argv.size() > 1 ? c.argv[1] : "none");
    EXPECT_EQ(filesFromCommandLine(static_cast<int>(c.argv.size()), c.argv.data()), c.files);
  }
}

TEST_F(ApplicationTest, ApplicationMainRunsWithTheCommandLineFiles) {
  // Removes the fixture's delegate, so the events checked below come from the one handed to
  // applicationMain.
  app->setDelegate(nullptr);
  auto owned = std::make_shared<RecordingDelegate>();
  std::weak_ptr<RecordingDelegate> weak = owned;
  // Terminates from within didFinish, without waiting for a later pass. The status is set first,
  // so that it is in place when the run ends and applicationMain returns 3.
  owned->onDidFinish = [] {
    Application::shared()->setExitStatus(3);
    Application::shared()->terminate(nullptr);
  };
  const char* argv[] = {"prog", "/tmp/one.jpg"};
  EXPECT_EQ(applicationMain(2, argv, owned), 3);
  EXPECT_THAT(owned->events, ElementsAre("willFinish:app", "openFiles:/tmp/one.jpg", "didFinish",
                                         "shouldTerminate", "willTerminate"));
}


// Modal runs nest: each stop ends the innermost run with its code, the
// window is the modal window meanwhile, and default-mode timers wait.
TEST_F(ApplicationTest, ModalRunsNestAndEndWithTheirCodes) {
  auto outer = Window::create(foundation::Rect(0, 0, 100, 100));
  auto inner = Window::create(foundation::Rect(0, 0, 50, 50));
  auto loop = foundation::RunLoop::main();
  bool defaultTimerRan = false;
  // Queued for the default mode alone, so it shows whether either modal run lets that mode
  // through.
  loop->perform([&] { defaultTimerRan = true; }, {foundation::kDefaultRunLoopMode});
  ModalResponse innerCode = 0;
  // Queued before the outer run starts, because runModalForWindow does not return until it is
  // stopped. The block is then run by that modal loop.
  loop->perform(
      [&] {
        EXPECT_EQ(app->modalWindow(), outer);
        // Queued in the same way ahead of the nested run, which is the loop that picks it up, so
        // stopModalWithCode ends the inner run and not the outer.
        loop->perform(
            [&] {
              EXPECT_EQ(app->modalWindow(), inner);
              app->stopModalWithCode(7);
            },
            {foundation::kModalPanelRunLoopMode});
        innerCode = app->runModalForWindow(inner);
        // When the inner run returns, the outer window is the modal one again.
        EXPECT_EQ(app->modalWindow(), outer);
        // Stops without a code, so the outer run returns kModalResponseStop, untouched by the
        // inner run's 7.
        app->stopModal();
      },
      {foundation::kModalPanelRunLoopMode});
  EXPECT_EQ(app->runModalForWindow(outer), kModalResponseStop);
  EXPECT_EQ(innerCode, 7);
  // Ending a modal run does not take its window off the screen.
  EXPECT_TRUE(outer->isVisible());
  EXPECT_EQ(app->modalWindow(), nullptr);
  EXPECT_FALSE(defaultTimerRan);
  // The block was held back, not lost: it runs once the loop is in its default mode.
  spinMainLoop(0.01);
  EXPECT_TRUE(defaultTimerRan);
}

// While a window runs modally, clicks and keys for other windows are
// dropped; the modal window and sheets on it get theirs.
TEST_F(ApplicationTest, AModalRunKeepsClicksAndKeysFromOtherWindows) {
  struct Counting : View {
    using View::View;
    int downs = 0;
    void mouseDown(const Event&) override { ++downs; }
    // Accepts a click even when the window is not key, so a missing click is due to the modal run
    // and not to the usual first-click rule.
    bool acceptsFirstMouse(const Event*) const override { return true; }
  };
  // Makes a window filled by a counting view and hands the view back through `view`, so the test
  // can read its count later.
  auto make = [](foundation::Rect frame, std::shared_ptr<Counting>& view) {
    auto w = Window::create(frame);
    view = std::make_shared<Counting>(foundation::Rect({0, 0}, frame.size));
    w->setContentView(view);
    return w;
  };
  std::shared_ptr<Counting> mainView, panelView, sheetView;
  auto mainWindow = make({0, 0, 300, 200}, mainView);
  auto panel = make({0, 0, 200, 100}, panelView);
  auto sheet = make({0, 0, 100, 50}, sheetView);
  mainWindow->makeKeyAndOrderFront();
  // Posts a press and a release to the queue; nothing is delivered until the loop runs. The point
  // (10, 10) lies inside all three windows, the smallest being 100 by 50.
  auto click = [&](const std::shared_ptr<Window>& w) {
    app->postEvent(Event::mouseEvent(EventType::LeftMouseDown, {10, 10}, 0, w, 1));
    app->postEvent(Event::mouseEvent(EventType::LeftMouseUp, {10, 10}, 0, w, 1));
  };
  auto loop = foundation::RunLoop::main();
  loop->perform(
      [&] {
        // The sheet is not the modal window itself but is attached to it, and this is what
        // entitles it to its clicks.
        panel->beginSheet(sheet, {});
        click(mainWindow);
        click(panel);
        click(sheet);
        // Empties the queue while the panel is still modal. Stopping earlier would leave clicks to
        // be delivered after the run, when the main window may have them again.
        while (app->queuedEventCount() > 0)
          loop->runMode(foundation::kModalPanelRunLoopMode, foundation::Date::now().addingTimeInterval(0.005), true);
        app->stopModal();
      },
      {foundation::kModalPanelRunLoopMode});
  app->runModalForWindow(panel);
  // More passes after the modal run: had the main window's click been put off and not dropped, it
  // would arrive now.
  spinMainLoop(0.01);
  EXPECT_EQ(mainView->downs, 0);
  EXPECT_EQ(panelView->downs, 1);
  EXPECT_EQ(sheetView->downs, 1);
  // Afterwards the main window gets its clicks again.
  click(mainWindow);
  // The same click as before now counts, so the earlier zero came from the modal run and not from
  // the window or the view.
  spinMainLoop(0.01);
  EXPECT_EQ(mainView->downs, 1);
}

}  // namespace
}  // namespace appkit::testing
